// Builds a believable demo installation: the shared database under the name the guard post
// expects (an Access file, or an SQLite file under the same name) and a folder of drawn photos.
#pragma once

#include "jet/jetwriter.h"
#include "tools/demodb/photo.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace demodb {

enum class Format { Sqlite, Jet };

struct Options {
    QString outDir = QStringLiteral(".");
    Format format = Format::Sqlite;
    int cardholders = 500; // rows of Ankets, withdrawn ones included
    int photos = 300;      // distinct photo files at most; cardholders beyond them have none
    quint32 seed = 1;
    bool force = false; // replace an existing database file
    // The Options row; an empty host keeps 127.0.0.1:3399, or a converted file's own row.
    QString serverHost;
    int serverPort = 0;
    QString password; // Access files only; empty = none
    jet::Version jetVersion = jet::Version::Jet4;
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
    QString server; // host:port as the Options row holds it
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

// Writes <outDir>/bd/mirtal.mdb as an Access file holding the rows of an SQLite file of the
// schema, instead of generated people; no photos. The same errors as generate().
Result convert(const QString& sqliteFile, const Options& options);

} // namespace demodb
