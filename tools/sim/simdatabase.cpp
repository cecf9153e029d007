#include "tools/sim/simdatabase.h"

#include "common/MyLib.h"
#include "common/apperror.h"
#include "common/cp1251.h"
#include "jet/jetreader.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Values are bound to the "?" marks in order, so quotes in them cannot change the statement. The
// query is forward-only: callers can walk the rows once, with next(). Passing false keeps the
// lookup from opening a closed connection.
QSqlQuery run(const QString& connectionName, const QString& text, const QVariantList& values = {}) {
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.setForwardOnly(true);
    if (!query.prepare(text))
        throw AppError(query.lastError().text());
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw AppError(query.lastError().text());
    return query;
}

// The Access file's user tables copied into an SQLite database in memory, where the same
// queries run: the simulator stands for the server, which reads the file with its password.
void copyAccessFile(const QString& file, const QString& connection) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    try {
        if (!db.open())
            throw AppError(db.lastError().text());
        jet::Reader reader(file);
        const QString stored = reader.header().password;
        if (!stored.isEmpty() && stored != qEnvironmentVariable("POSTVIEW_DB_PASSWORD"))
            throw AppError(QStringLiteral("the file's database password is not the one in "
                                          "POSTVIEW_DB_PASSWORD"));
        db.transaction();
        for (const jet::Reader::Entry& e : reader.tables()) {
            if (e.system)
                continue;
            const jet::TableDefinition t = reader.definition(e);
            QStringList columns;
            QVector<int> all;
            for (int i = 0; i < t.fields.size(); ++i) {
                columns << QStringLiteral("\"%1\"").arg(
                    QString(t.fields[i].name).replace(u'"', QStringLiteral("\"\"")));
                all << i;
            }
            const QString table =
                QStringLiteral("\"%1\"").arg(QString(t.name).replace(u'"', QStringLiteral("\"\"")));
            run(connection, QStringLiteral("CREATE TABLE %1 (%2)").arg(table, columns.join(u',')));
            QSqlQuery insert(db);
            if (!insert.prepare(
                    QStringLiteral("INSERT INTO %1 VALUES (%2)")
                        .arg(table, QStringList(columns.size(), QStringLiteral("?")).join(u','))))
                throw AppError(insert.lastError().text());
            reader.readRows(t, all, [&](const QVector<jet::Value>& values) {
                for (int i = 0; i < values.size(); ++i) {
                    const jet::Value& v = values[i];
                    QVariant value;
                    switch (v.type) {
                    case jet::Value::Null:
                        break;
                    case jet::Value::Boolean:
                    case jet::Value::Integer:
                        value = v.integer;
                        break;
                    case jet::Value::Real:
                        value = v.real;
                        break;
                    case jet::Value::DateTime:
                        value = jet::dateText(v.real);
                        break;
                    case jet::Value::Currency:
                        value = jet::currencyText(v.integer);
                        break;
                    case jet::Value::Bytes:
                        value = v.bytes;
                        break;
                    default:
                        value = v.text;
                    }
                    insert.bindValue(i, value);
                }
                if (!insert.exec())
                    throw AppError(insert.lastError().text());
            });
        }
        db.commit();
    } catch (const AppError& e) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
        throw AppError(QStringLiteral("Cannot open the database %1: %2")
                           .arg(QDir::toNativeSeparators(file), e.text()));
    }
}

} // namespace

namespace sim {

std::unique_ptr<SimDatabase> SimDatabase::open(const QString& path) {
    const QString file = forwardSlashes(path);
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open the database %1: %2")
                           .arg(QDir::toNativeSeparators(file), probe.errorString()));
    const QByteArray head = probe.read(32);
    const bool access =
        head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB";
    if (!head.startsWith("SQLite format 3") && !access)
        throw AppError(QStringLiteral("The database %1 is neither an SQLite nor an Access file")
                           .arg(QDir::toNativeSeparators(file)));
    probe.close();

    static int serial = 0;
    const QString name = QStringLiteral("mirtal-sim-%1").arg(++serial);
    if (access) {
        copyAccessFile(file, name);
        return std::unique_ptr<SimDatabase>(new SimDatabase(name));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            const QString why = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw AppError(QStringLiteral("Cannot open the database %1: %2")
                               .arg(QDir::toNativeSeparators(file), why));
        }
    }
    return std::unique_ptr<SimDatabase>(new SimDatabase(name));
}

SimDatabase::SimDatabase(QString connectionName) : connectionName_(std::move(connectionName)) {}

SimDatabase::~SimDatabase() {
    // The temporary handle is gone at the end of this statement, so the connection is no longer
    // held when it is removed.
    QSqlDatabase::database(connectionName_, false).close();
    QSqlDatabase::removeDatabase(connectionName_);
}

QList<QByteArray> SimDatabase::cards(int* skipped) const {
    QSqlQuery q = run(connectionName_, QStringLiteral("SELECT DISTINCT Card FROM Ankets "
                                                      "WHERE (not Deleted) ORDER BY Card"));
    QList<QByteArray> out;
    int bad = 0;
    while (q.next()) {
        // Length is checked after encoding because a record counts bytes. A "#" inside a card
        // would end the message early on the wire.
        const QByteArray card = cp1251::encode(q.value(0).toString());
        if (card.size() == 12 && !card.contains('#'))
            out.append(card);
        else
            ++bad;
    }
    if (skipped)
        *skipped = bad;
    return out;
}

QList<int> SimDatabase::devices() const {
    QSqlQuery q = run(connectionName_, QStringLiteral("SELECT DISTINCT NumDevice FROM ListKPP "
                                                      "ORDER BY NumDevice"));
    QList<int> out;
    while (q.next())
        out.append(q.value(0).toInt());
    return out;
}

std::optional<QList<int>> SimDatabase::postDevices(const QString& loginParam,
                                                   QString* postName) const {
    QSqlQuery posts = run(connectionName_, QStringLiteral("SELECT Code, Name, LoginParam "
                                                          "FROM ListPost"));
    std::optional<std::pair<qint64, QString>> chosen;
    while (posts.next()) {
        const std::pair<qint64, QString> post{posts.value(0).toLongLong(),
                                              posts.value(1).toString()};
        // The first row is kept as the fallback until a row matches. With posts A ("x") and B
        // ("y"), "y" chooses B and "z" chooses A. If several match, the first one read wins.
        if (!chosen)
            chosen = post;
        if (posts.value(2).toString() == loginParam) {
            chosen = post;
            break;
        }
    }
    // Nothing means there are no posts; a post without checkpoints gives an empty list instead.
    // recordPools() treats the two differently.
    if (!chosen)
        return std::nullopt;
    if (postName)
        *postName = chosen->second;
    QSqlQuery q = run(connectionName_,
                      QStringLiteral("SELECT DISTINCT ListKPP.NumDevice FROM KPP4Post "
                                     "JOIN ListKPP ON KPP4Post.KPP = ListKPP.Code "
                                     "WHERE KPP4Post.Post = ? ORDER BY ListKPP.NumDevice"),
                      {chosen->first});
    QList<int> out;
    while (q.next())
        out.append(q.value(0).toInt());
    return out;
}

QList<int> SimDatabase::eventCodes() const {
    QSqlQuery q = run(connectionName_, QStringLiteral("SELECT Code FROM ListEvents ORDER BY Code"));
    QList<int> out;
    while (q.next())
        out.append(q.value(0).toInt());
    return out;
}

QSet<int> SimDatabase::grantingCodes() const {
    QSqlQuery q = run(connectionName_, QStringLiteral("SELECT Code, Name FROM ListEvents"));
    QSet<int> out{1}; // the status "Ok" always shows event 1
    while (q.next()) {
        if (grantingEventName(q.value(1).toString()))
            out.insert(q.value(0).toInt());
    }
    return out;
}

std::optional<QString> SimDatabase::userName(const QByteArray& password) const {
    const QString text = cp1251::decode(password);
    // An empty password is refused without a query, so a row with an empty UserPass cannot match
    // it.
    if (text.isEmpty())
        return std::nullopt;
    QSqlQuery q = run(connectionName_,
                      QStringLiteral("SELECT Name1, Name2, Name3, UserPass FROM Ankets "
                                     "WHERE (UserPass = ?) and (not Deleted) ORDER BY Code"),
                      {text});
    while (q.next()) {
        // The wire holds single bytes: the stored text must come out as exactly these.
        if (q.value(3).toString() != text || cp1251::encode(q.value(3).toString()) != password)
            continue;
        // Blank parts are left out, so "A", "" and "C" give "A C" with one space. If all three are
        // blank the result is an empty name, which still counts as a user found.
        QStringList parts;
        for (int i = 0; i < 3; ++i) {
            const QString part = q.value(i).toString().trimmed();
            if (!part.isEmpty())
                parts.append(part);
        }
        return parts.join(' ');
    }
    return std::nullopt;
}

RecordPools recordPools(const SimDatabase& db, const QString& loginParam, QStringList* notes) {
    RecordPools pools;
    int skipped = 0;
    pools.cards = db.cards(&skipped);
    pools.eventCodes = db.eventCodes();
    pools.grantingCodes = db.grantingCodes();
    QString postName;
    const QList<int> all = db.devices();
    const auto own = db.postDevices(loginParam, &postName);
    pools.ownDevices = own.value_or(all);
    for (int d : all)
        if (!pools.ownDevices.contains(d))
            pools.foreignDevices.append(d);
    if (!notes)
        return pools;
    notes->append(QStringLiteral("%1 cards, %2 checkpoints, %3 of them on %4")
                      .arg(pools.cards.size())
                      .arg(all.size())
                      .arg(pools.ownDevices.size())
                      .arg(own ? QStringLiteral("post \"%1\"").arg(postName)
                               : QStringLiteral("no post (the table of posts is empty)")));
    if (skipped > 0)
        notes->append(QStringLiteral("%1 cards left out: not 12 characters").arg(skipped));
    int wide = 0;
    for (int d : all)
        wide += d < 0 || d > MaxDevice;
    if (wide > 0)
        notes->append(
            QStringLiteral("%1 checkpoints left out: device number beyond six digits").arg(wide));
    return pools;
}

} // namespace sim
