// The simulator's read-only look into the installation's database (an SQLite or Access file): the
// cards, checkpoints and event codes it makes records from and the users whose passwords it
// accepts.
#pragma once

#include "tools/sim/records.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace sim {

class SimDatabase {
public:
    // Throws AppError naming the file when it is missing, neither SQLite nor Access, or cannot
    // be opened.
    static std::unique_ptr<SimDatabase> open(const QString& path);
    ~SimDatabase();
    SimDatabase(const SimDatabase&) = delete;
    SimDatabase& operator=(const SimDatabase&) = delete;

    // Queries throw AppError with the engine's text.

    // Distinct cards of the rows that are not deleted, in Windows-1251. Cards that are not 12
    // bytes long cannot stand in a record; they are counted in `skipped`.
    QList<QByteArray> cards(int* skipped = nullptr) const;
    // Distinct device numbers of all checkpoints.
    QList<int> devices() const;
    // Device numbers of the checkpoints assigned to the post whose LoginParam is `loginParam`,
    // or, when none has it, of the first post, as the guard post chooses. `postName` gets the
    // chosen post's name; nothing when there is no post at all.
    std::optional<QList<int>> postDevices(const QString& loginParam, QString* postName) const;
    QList<int> eventCodes() const;
    // The codes whose names say the person went through (grantingEventName), and code 1.
    QSet<int> grantingCodes() const;
    // The name (surname, first name, patronymic) of the user who is not deleted and whose
    // password is exactly `password` (bytes in Windows-1251); nothing when there is none.
    std::optional<QString> userName(const QByteArray& password) const;

private:
    explicit SimDatabase(QString connectionName);
    QString connectionName_;
};

// What records are made of: the cards, the event codes, the checkpoints of the post chosen by
// `loginParam` as the guard post chooses it, and all others as foreign. `notes` gets lines that
// say what was found and what was left out.
RecordPools recordPools(const SimDatabase& db, const QString& loginParam, QStringList* notes);
} // namespace sim
