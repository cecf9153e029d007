// The small installation the guard-post window tests run against: two posts, three
// checkpoints, a few events, a guard, and records and photos made to order.
#pragma once

#include "common/MyLib.h"
#include "tests/support/fixturedb.h"

#include "tests/support/testenv.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QSize>
#include <QTest>

namespace guardsite {

inline const QString GuardCard = QStringLiteral("000000099999");
inline const QString GuardPassword = QStringLiteral("1111");
inline const QString IvanovCard = QStringLiteral("000000012345");
inline const QString PetrovCard = QStringLiteral("000000054321");

// Devices 123 and 120 belong to the post "all", 555 to "south". The event code shares its
// last digit with the device number (position 8 of a record holds both).
inline QByteArray record(int device, int code, const QString& card, const char* status,
                         const QByteArray& time = "21.12.2026 08:15:00") {
    const QByteArray r = paddedNumber(device, 6, false).toLatin1().left(5) + ' ' +
                         paddedNumber(code, 2, false).toLatin1() + ' ' + card.toLatin1() + ' ' +
                         status + ' ' + time;
    Q_ASSERT(r.size() == 44);
    return r;
}

inline FixtureDb::Person person(const QString& card, const QString& n1, const QString& n2 = {},
                                const QString& n3 = {}, const QString& foto = {}) {
    FixtureDb::Person p;
    p.card = card;
    p.name1 = n1;
    p.name2 = n2;
    p.name3 = n3;
    p.foto = foto;
    return p;
}

// Posts, checkpoints, events and the guard (password 1111, access level 1); the options point
// at the test's server.
inline void addSite(FixtureDb& f, quint16 serverPort) {
    f.addPost(1, "Главный вход", "all");
    f.addPost(2, "Склад", "south");
    f.addCheckpoint(1, 123, "Проходная 1", 1);
    f.addCheckpoint(2, 120, "Проходная 2", 1);
    f.addCheckpoint(3, 555, "Ворота склада", 2);
    f.addEvent(1, "Проход разрешен");
    f.addEvent(3, "Карта заблокирована");
    f.addEvent(13, "Нет прав доступа");
    f.addEvent(20, "Повторный проход");
    f.setServer("127.0.0.1", serverPort);
    FixtureDb::Person guard = person(GuardCard, "Сидоров", "Пётр", "Ильич");
    guard.userPass = GuardPassword;
    guard.dostup = 1;
    f.addPerson(guard);
}

// A temporary folder that is the current directory while it lives, with an empty FOTO\ in it,
// and a fresh per-user store.
class Folder {
public:
    Folder() : previous_(QDir::currentPath()) {
        QDir::setCurrent(dir_.path());
        QDir().mkpath(QStringLiteral("FOTO"));
        const QString config = testenv::home().path() + QStringLiteral("/config");
        QDir(config).removeRecursively();
        QDir().mkpath(config);
        testenv::freshUserStore();
    }
    ~Folder() { QDir::setCurrent(previous_); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

inline void writeJpeg(const QString& path, QColor colour, QSize size = QSize(320, 240)) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QVERIFY(img.save(path, "JPEG"));
}

} // namespace guardsite
