// A small shared database built in code, for tests that drive the guard post.
#pragma once

#include "schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <stdexcept>

class FixtureDb {
public:
    explicit FixtureDb(const QString& file) : file_(file), name_(QUuid::createUuid().toString()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(file);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        for (const QString& s : dbschema::statements(dbschema::script(QStringLiteral("sqlite"))))
            exec(s);
    }
    ~FixtureDb() {
        { QSqlDatabase::database(name_).close(); }
        QSqlDatabase::removeDatabase(name_);
    }
    const QString& file() const { return file_; }

    void exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(QSqlDatabase::database(name_));
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw std::runtime_error((sql + ": " + q.lastError().text()).toStdString());
    }

    struct Person {
        QString card;
        QString name1, name2, name3;
        QString foto;
        bool guest = false;
        QString otdel, work, pasportS, pasportN, transpMark, transpNum, mem1;
        bool deleted = false;
        QString userPass;
        int dostup = 0;
    };
    void addPerson(const Person& p) {
        exec("INSERT INTO Ankets (Card, Foto, TabN, Name1, Name2, Name3, PGuest, Firm, Otdel, "
             "Work, PasportS, PasportN, TranspMark, TranspNum, Mem1, Deleted, UserPass, Dostup) "
             "VALUES (?, ?, '', ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {p.card, p.foto, p.name1, p.name2, p.name3, int(p.guest), p.otdel, p.work, p.pasportS,
              p.pasportN, p.transpMark, p.transpNum, p.mem1, int(p.deleted), p.userPass, p.dostup});
    }
    void addPost(int code, const QString& name, const QString& word) {
        exec("INSERT INTO ListPost (Code, Name, LoginParam) VALUES (?, ?, ?)", {code, name, word});
    }
    void addCheckpoint(int code, int device, const QString& name, int post) {
        exec("INSERT INTO ListKPP (Code, NumDevice, Name) VALUES (?, ?, ?)", {code, device, name});
        if (post)
            exec("INSERT INTO KPP4Post (Post, KPP) VALUES (?, ?)", {post, code});
    }
    void addEvent(int code, const QString& name) {
        exec("INSERT INTO ListEvents (Code, Name) VALUES (?, ?)", {code, name});
    }
    void setServer(const QString& host, int port) {
        exec("DELETE FROM Options");
        exec("INSERT INTO Options (ServerIPAddr, ServerIPPort) VALUES (?, ?)", {host, port});
    }

private:
    QString file_;
    QString name_;
};
