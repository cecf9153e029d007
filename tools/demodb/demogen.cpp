#include "tools/demodb/demogen.h"

#include "common/apperror.h"
#include "common/protocol.h"
#include "guardpost/db/schema.h"
#include "tools/demodb/demodata.h"
#include "tools/demodb/jetschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace demodb {

namespace {

using Fields = QHash<QString, QVariant>;

// Where the generated rows go: one table row at a time, values by column name.
class Sink {
public:
    Sink() : tables_(jetTables()) {}
    virtual ~Sink() = default;
    virtual void add(const QString& table, const Fields& fields) = 0;
    virtual void finish() = 0;

protected:
    // The row in the schema's column order; a name the table lacks is a mistake here.
    QVariantList ordered(const QString& table, const Fields& fields, int* index) const {
        for (int i = 0; i < tables_.size(); ++i) {
            if (tables_[i].name != table)
                continue;
            QVariantList row;
            QStringList names;
            for (const jet::Column& c : tables_[i].columns) {
                row << fields.value(c.name);
                names << c.name;
            }
            // The loop above cannot notice a misspelt name, since it looks up only columns the
            // schema has. This second pass throws on one before the row is stored.
            for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
                if (!names.contains(it.key()))
                    throw AppError(QStringLiteral("No column %1 in %2").arg(it.key(), table));
            }
            *index = i;
            return row;
        }
        throw AppError(QStringLiteral("No table %1 in the schema").arg(table));
    }
    QList<jet::Table> tables_;
};

QString sqlError(const QString& what, const QSqlError& error) {
    return QStringLiteral("%1: %2").arg(what, error.text().trimmed());
}

class SqliteSink : public Sink {
public:
    // One file is written by one writer at a time, so its path names the connection.
    explicit SqliteSink(const QString& path) : name_(QStringLiteral("mkdemodb:") + path) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        if (!db_.open())
            throw AppError(sqlError(QStringLiteral("Cannot create %1").arg(path), db_.lastError()));
        // These trade crash recovery for speed: with no journal, an interrupted run leaves a file
        // that must be made again. They come before the transaction, inside which SQLite refuses
        // to change synchronous.
        exec(QStringLiteral("PRAGMA journal_mode=OFF"));
        exec(QStringLiteral("PRAGMA synchronous=OFF"));
        for (const QString& statement : dbschema::statements(dbschema::script("sqlite")))
            exec(statement);
        if (!db_.transaction())
            throw AppError(sqlError(QStringLiteral("BEGIN"), db_.lastError()));
        // Queries are prepared in the order of tables_, so an index from ordered fits both lists.
        // Preparing needs the tables created above, and fails here if the script lacks a table or
        // column that the list names.
        for (const jet::Table& t : tables_) {
            QStringList names, binds;
            for (const jet::Column& c : t.columns) {
                names << c.name;
                binds << u':' + c.name;
            }
            QSqlQuery q(db_);
            const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(t.name, names.join(QStringLiteral(", ")),
                                         binds.join(QStringLiteral(", ")));
            if (!q.prepare(sql))
                throw AppError(sqlError(sql.left(60), q.lastError()));
            inserts_ << q;
        }
    }
    // Qt requires that no query or handle still uses a connection when it is removed: the queries
    // go first, then the handle is replaced by an empty one, and then the name is released.
    ~SqliteSink() override {
        inserts_.clear();
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    void add(const QString& table, const Fields& fields) override {
        int index = 0;
        ordered(table, fields, &index);
        QSqlQuery& q = inserts_[index];
        // Binds every column, also those without a value, because the reused query would otherwise
        // keep the previous row's values.
        for (const jet::Column& c : tables_[index].columns)
            q.bindValue(u':' + c.name, fields.value(c.name));
        if (!q.exec())
            throw AppError(sqlError(q.lastQuery().left(60), q.lastError()));
    }
    void finish() override {
        if (!db_.commit())
            throw AppError(sqlError(QStringLiteral("COMMIT"), db_.lastError()));
    }

private:
    void exec(const QString& sql) {
        QSqlQuery q(db_);
        if (!q.exec(sql))
            throw AppError(sqlError(sql.left(60), q.lastError()));
    }
    QString name_;
    QSqlDatabase db_;
    QList<QSqlQuery> inserts_;
};

void writeJet(const QString& path, const QList<jet::Table>& tables, const Options& options) {
    try {
        jet::writeDatabase(path, tables, {options.password, {}, options.jetVersion});
    } catch (const std::runtime_error& e) {
        throw AppError(QString::fromStdString(e.what()));
    }
}

// Access files are written whole at the end.
class JetSink : public Sink {
public:
    JetSink(QString path, const Options& options) : path_(std::move(path)), options_(options) {}
    void add(const QString& table, const Fields& fields) override {
        int index = 0;
        const QVariantList row = ordered(table, fields, &index);
        tables_[index].rows << row;
    }
    void finish() override { writeJet(path_, tables_, options_); }

private:
    QString path_;
    Options options_;
};

// The database file's path, its folder made and an old file out of the way.
QString prepareDatabase(const Options& options, Result& result) {
    // Checked before any folder or file is touched, so a wrong combination leaves an existing
    // database alone.
    if (options.format == Format::Sqlite && !options.password.isEmpty())
        throw AppError(QStringLiteral("An SQLite database has no password; write an Access file"));
    const QDir out(options.outDir);
    // Both formats get the same .mdb name, so the extension does not tell which one the file
    // holds.
    result.databasePath = QDir::cleanPath(out.absoluteFilePath(QStringLiteral("bd/mirtal.mdb")));
    if (!QDir().mkpath(QFileInfo(result.databasePath).absolutePath()))
        throw AppError(
            QStringLiteral("Cannot create the folders under %1").arg(out.absolutePath()));
    // An old file has to go first, since the SQLite writer would open it and add to it. Without
    // force nothing is deleted.
    if (QFileInfo::exists(result.databasePath)) {
        if (!options.force)
            throw AppError(
                QStringLiteral("%1 exists; use --force to replace it").arg(result.databasePath));
        if (!QFile::remove(result.databasePath))
            throw AppError(QStringLiteral("Cannot remove %1").arg(result.databasePath));
    }
    return result.databasePath;
}

void writePhoto(const QString& path, const QImage& image) {
    QImageWriter writer(path, "jpg");
    writer.setQuality(85);
    if (!writer.write(image))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString()));
}

QString t(const char* utf8) {
    return QString::fromUtf8(utf8);
}

void addPlaces(Sink& db, Result& result) {
    for (const EventDef& e : events()) {
        db.add(QStringLiteral("ListEvents"), {{"Code", e.code}, {"Name", t(e.name)}});
        result.eventCodes << e.code;
    }
    for (const CheckpointDef& c : checkpoints()) {
        db.add(QStringLiteral("ListKPP"),
               {{"Code", c.code}, {"NumDevice", c.device}, {"Name", t(c.name)}});
        Checkpoint checkpoint{c.code, c.device, t(c.name), {}};
        // Turns the posts' lists around: checkpoint 8 gets south and store, checkpoint 4 only
        // north. These parameters go into Result; the database gets the same links as KPP4Post
        // rows below.
        for (const PostDef& post : posts()) {
            if (post.checkpoints.contains(c.code))
                checkpoint.posts << QLatin1String(post.loginParam);
        }
        result.checkpoints << checkpoint;
    }
    for (const PostDef& post : posts()) {
        db.add(QStringLiteral("ListPost"), {{"Code", post.code},
                                            {"Name", t(post.name)},
                                            {"LoginParam", QString::fromLatin1(post.loginParam)}});
        for (int kpp : post.checkpoints)
            db.add(QStringLiteral("KPP4Post"), {{"Post", post.code}, {"KPP", kpp}});
    }
}

void addSampleCards(Result& result, const QString& employee, const QString& guest,
                    const QString& deletedOnly, const QString& reissued) {
    // An empty string means the run produced no such card, as a small one may not, so that example
    // is left out.
    if (!employee.isEmpty())
        result.sampleCards << qMakePair(employee, QStringLiteral("an employee with a photo"));
    if (!guest.isEmpty())
        result.sampleCards << qMakePair(guest, QStringLiteral("a guest"));
    if (!deletedOnly.isEmpty())
        result.sampleCards << qMakePair(
            deletedOnly, QStringLiteral("held only by a withdrawn row: nobody shown"));
    if (!reissued.isEmpty())
        result.sampleCards << qMakePair(
            reissued, QStringLiteral("reissued: a withdrawn row and its new holder"));
    // Card numbers start above 10000 in generate, so number 1 is never issued.
    result.sampleCards << qMakePair(cardText(1), QStringLiteral("held by nobody"));
}

} // namespace

Result generate(const Options& options) {
    if (options.cardholders < 0 || options.photos < 0)
        throw AppError(QStringLiteral("The number of cardholders and photos cannot be negative"));
    Result result;
    const QString path = prepareDatabase(options, result);
    result.photoFolder =
        QDir::cleanPath(QDir(options.outDir).absoluteFilePath(QStringLiteral("FOTO")));
    if (!QDir().mkpath(result.photoFolder))
        throw AppError(QStringLiteral("Cannot create %1").arg(result.photoFolder));

    std::unique_ptr<Sink> db;
    if (options.format == Format::Jet)
        db = std::make_unique<JetSink>(path, options);
    else
        db = std::make_unique<SqliteSink>(path);

    addPlaces(*db, result);
    const QString host =
        options.serverHost.isEmpty() ? QStringLiteral("127.0.0.1") : options.serverHost;
    const int port = options.serverHost.isEmpty() ? proto::DefaultPort : options.serverPort;
    db->add(QStringLiteral("Options"), {{"ServerIPAddr", host}, {"ServerIPPort", port}});
    result.server = QStringLiteral("%1:%2").arg(host).arg(port);

    Random r(options.seed);
    qint64 nextCard = 10000 + r.below(5000);
    const std::span<const UserDef> demoUsers = users();
    QString employeeCard, guestCard, deletedOnlyCard, reissuedCard;

    for (int code = 1; code <= options.cardholders; ++code) {
        const int userIndex = code - 1;
        const bool isUser = userIndex < int(demoUsers.size());
        const Person person = randomPerson(r);
        // Now and then a withdrawn card is given to someone new: both rows hold it.
        const bool reissue = !isUser && !deletedOnlyCard.isEmpty() && r.chance(2);
        const bool deleted =
            isUser ? demoUsers[size_t(userIndex)].deleted : (!reissue && r.chance(3));
        const bool guest = !isUser && r.chance(10);
        QString card = reissue ? deletedOnlyCard : QString();
        if (card.isEmpty()) {
            nextCard += 1 + r.below(40);
            card = cardText(nextCard);
        }

        QVariant foto;
        if (code <= options.photos) {
            const QString file = QStringLiteral("%1.jpg").arg(code, 6, 10, QLatin1Char('0'));
            const QString caption =
                QStringLiteral("%1 %2.%3.")
                    .arg(person.surname, person.name.left(1), person.patronymic.left(1));
            writePhoto(QDir(result.photoFolder).filePath(file),
                       drawPhoto(caption, person.female, options.seed * 7919u + quint32(code)));
            foto = file;
            ++result.photos;
        }

        const Job job = guest    ? guestJob(r)
                        : isUser ? securityJob(t(demoUsers[size_t(userIndex)].role))
                                 : employeeJob(r);
        const bool vehicle = r.chance(guest ? 30 : 12);
        const std::optional<QString> note = randomNote(r, guest);
        const QString series = passportSeries(r);
        const QString number = passportNumber(r);
        const QVariant mark = vehicle ? QVariant(carMark(r)) : QVariant();
        const QVariant carNumber = vehicle ? QVariant(plate(r)) : QVariant();

        db->add(
            QStringLiteral("Ankets"),
            {
                {"Code", code},
                {"Card", card},
                {"Foto", foto},
                {"TabN", guest ? QVariant()
                               : QVariant(QStringLiteral("%1").arg(code, 5, 10, QLatin1Char('0')))},
                {"Name1", person.surname},
                {"Name2", person.name},
                {"Name3", person.patronymic},
                {"PGuest", guest ? 1 : 0},
                {"Firm", job.firm},
                {"Otdel", job.department},
                {"Work", job.position},
                {"PasportS", series},
                {"PasportN", number},
                {"TranspMark", mark},
                {"TranspNum", carNumber},
                {"Mem1", note ? QVariant(*note) : QVariant()},
                {"Deleted", deleted ? 1 : 0},
                {"UserPass", isUser ? QString::fromLatin1(demoUsers[size_t(userIndex)].password)
                                    : QStringLiteral("")},
                {"Dostup", isUser ? QVariant(demoUsers[size_t(userIndex)].dostup) : QVariant()},
            });

        ++result.cardholders;
        result.guests += guest ? 1 : 0;
        result.deleted += deleted ? 1 : 0;
        const QString fullName =
            QStringLiteral("%1 %2 %3").arg(person.surname, person.name, person.patronymic);
        if (isUser) {
            const UserDef& u = demoUsers[size_t(userIndex)];
            result.users << User{
                QString::fromLatin1(u.password), u.dostup, u.deleted, card, fullName, t(u.role)};
        }
        if (reissue) {
            if (reissuedCard.isEmpty())
                reissuedCard = card;
            deletedOnlyCard.clear();
        } else if (deleted && !isUser) {
            deletedOnlyCard = card;
        }
        if (!deleted && !guest && !isUser && employeeCard.isEmpty() && foto.isValid())
            employeeCard = card;
        if (guest && !deleted && guestCard.isEmpty())
            guestCard = card;
    }
    db->finish();
    addSampleCards(result, employeeCard, guestCard, deletedOnlyCard, reissuedCard);
    return result;
}

Result convert(const QString& sqliteFile, const Options& options) {
    Result result;
    if (options.format != Format::Jet)
        throw AppError(QStringLiteral("Converting writes an Access file"));
    // Read first: a source that cannot be read leaves no folder and an old database in place.
    QList<jet::Table> tables = readTables(sqliteFile);
    const QString path = prepareDatabase(options, result);
    if (!options.serverHost.isEmpty())
        setServer(tables, options.serverHost, options.serverPort);
    for (const jet::Table& table : tables) {
        if (table.name == QLatin1String("Ankets"))
            result.cardholders = int(table.rows.size());
    }
    result.server = serverOf(tables);
    writeJet(path, tables, options);
    return result;
}

} // namespace demodb
