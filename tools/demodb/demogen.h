// Builds a believable demo installation: the shared database (an SQLite file under the name the
// guard post expects) and a folder of drawn cardholder photos.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace demodb {

struct Options {
    QString outDir = QStringLiteral(".");
    int cardholders = 500; // rows of Ankets, withdrawn ones included
    int photos = 300;      // distinct photo files at most; cardholders beyond them have none
    quint32 seed = 1;
    bool force = false; // replace an existing database file
};

struct User {
    QString password;
    int dostup = 0;
    bool deleted = false;
    QString card;
    QString name;
    QString role;
};

struct Checkpoint {
    int code = 0;
    int device = 0;
    QString name;
    QStringList posts; // LoginParam of every post it is assigned to
};

struct Result {
    QString databasePath;
    QString photoFolder;
    int cardholders = 0;
    int photos = 0;
    int guests = 0;
    int deleted = 0;
    QList<User> users;
    QList<Checkpoint> checkpoints;
    QList<int> eventCodes;
    // Cards worth trying: held by an employee, a guest, only by a withdrawn row, reissued, nobody.
    QList<QPair<QString, QString>> sampleCards; // card, what it shows
};

// Writes <outDir>/bd/mirtal.mdb and <outDir>/FOTO/*.jpg. Throws AppError on any failure,
// and when the database file exists and `force` is not set.
Result generate(const Options& options);

// One cardholder's photo: a face drawn from `seed`, with the name written across the bottom.
QImage drawPhoto(const QString& caption, bool female, quint32 seed);

// The note as Windows' rich edit control writes it: Windows-1251 with \'hh escapes.
QString richTextNote(const QStringList& paragraphs, int emphasised, bool red);

} // namespace demodb
