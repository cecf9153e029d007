// The Access engine's readings: the changed tables copied on a thread of their own into files
// attached for them, read again while the file is being written.
#include "guardpost/db/jetengine.h"

#include "common/apperror.h"
#include "guardpost/db/jetcopier.h"
#include "guardpost/db/jetsqlite.h"
#include "jet/jetfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sqlite3.h>

#include <thread>

using namespace jetsqlite;

namespace {

// A file being written is read again after these pauses before the read is given up.
constexpr int RetryPausesMs[] = {10, 30, 60, 120, 250, 500};

} // namespace

QString JetEngine::unreadable(const QString& path, const QString& why) {
    return QStringLiteral("Не удалось прочитать базу данных Microsoft Access %1: %2")
        .arg(QDir::toNativeSeparators(path), why);
}

std::shared_ptr<JetEngine::Reading> JetEngine::prepareReading(const QVector<bool>& wanted) {
    QElapsedTimer held;
    held.start();
    auto r = std::make_shared<Reading>();
    r->path = path_;
    r->password = password_;
    r->tables = tables_;
    r->wanted = wanted;
    r->catalog = catalogSignature_;
    r->catalogKnown = catalogKnown_;
    r->stop = stop_;
    r->duringLoad = duringLoad_;
    try {
        // One file for the tables kept apart, one for the others.
        for (int i = 0; i < 2; ++i)
            r->stages.push_back(attachStage());
    } catch (...) {
        for (const Stage& stage : r->stages)
            detachFile(stage.schema);
        throw;
    }
    heldNs_ = held.nsecsElapsed();
    return r;
}

JetEngine::Stage JetEngine::attachStage() {
    sqlite3* db = handleOf(connection_);
    Stage stage;
    stage.schema = QStringLiteral("jet%1").arg(++stages_);
    stage.filler = openSqlite(stage.file.path());
    execSql(db, "PRAGMA query_only = 0");
    try {
        Statement attach(db, QStringLiteral("ATTACH ? AS %1").arg(stage.schema));
        const QByteArray name = stage.file.path().toUtf8();
        sqlite3_bind_text(attach.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(attach.get()) != SQLITE_DONE)
            throw Failure{QString::fromUtf8(sqlite3_errmsg(db)), false};
    } catch (...) {
        sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        throw;
    }
    try {
        execSql(
            db,
            QStringLiteral("PRAGMA %1.journal_mode = OFF").arg(stage.schema).toUtf8().constData());
        execSql(db, "PRAGMA query_only = 1");
    } catch (...) {
        detachFile(stage.schema);
        throw;
    }
    // Open twice, it needs its name no longer.
    QFile::remove(stage.file.path());
    return stage;
}

void JetEngine::startReading() {
    try {
        reading_ = prepareReading(QVector<bool>(tables_.size(), true));
    } catch (const Failure& f) {
        problem_ = unreadable(path_, f.text);
        return;
    }
    beginReading();
}

void JetEngine::beginReading() {
    ++stats_.readingsBegun;
    auto done = std::make_shared<std::promise<void>>();
    readingDone_ = done->get_future();
    try {
        std::thread([r = reading_, done] {
            try {
                read(*r);
            } catch (const std::exception& e) {
                r->problem = unreadable(r->path, QString::fromLocal8Bit(e.what()));
            }
            done->set_value();
        }).detach();
    } catch (const std::system_error& e) {
        reading_->problem = unreadable(path_, QString::fromLocal8Bit(e.what()));
        done->set_value();
    }
    // Its end is taken up soon.
    watch_.setInterval(10);
}

void JetEngine::checkPassword(const QString& stored, const QString& password) {
    if (stored.isEmpty() || stored == password)
        return;
    if (password.isEmpty())
        throw Failure{QStringLiteral("база данных защищена паролем, а пароль не задан "
                                     "(переменная окружения %1 или PasswordFile в "
                                     "postview.ini)")
                          .arg(QLatin1String("POSTVIEW_DB_PASSWORD")),
                      false};
    throw Failure{QStringLiteral("неверный пароль базы данных"), false};
}

void JetEngine::read(Reading& r) {
    QElapsedTimer t;
    t.start();
    QString last;
    for (int attempt = 0;; ++attempt) {
        const FileId before = FileId::of(r.path);
        bool retryable = true;
        try {
            readOnce(r);
            last.clear();
            break;
        } catch (const Failure& f) {
            last = f.text;
            retryable = f.retry;
        } catch (const AppError& e) {
            last = e.text();
        }
        // Only a file that is being written is read again; one that has long been as it is
        // stays as bad as it is.
        const bool beingWritten = !(FileId::of(r.path) == before) || before.racy();
        // What failed: the watch reads it again only once it is no longer so.
        r.before = before;
        r.racy = beingWritten;
        if (!retryable || !beingWritten || attempt >= int(std::size(RetryPausesMs)) ||
            r.stop->load())
            break;
        ++r.retries;
        QThread::msleep(RetryPausesMs[attempt]);
    }
    // Kept open, idle, until its file is let go: the file's pages are freed where the last
    // handle on it closes, and that is not the window's thread.
    for (Stage& stage : r.stages)
        sqlite3_db_release_memory(stage.filler.get());
    if (!last.isEmpty())
        r.problem = unreadable(r.path, last);
    r.ns = t.nsecsElapsed();
}

void JetEngine::readOnce(Reading& r) {
    const FileId before = FileId::of(r.path);
    if (before.size < 0)
        throw Failure{QStringLiteral("файл не найден")};
    // A pipe, a device or a folder in its place is no file being written: not read again.
    if (!before.regular)
        throw Failure{QStringLiteral("это не обычный файл"), false};
    ++r.attempts;

    jetfile::PageReader reader(r.path);
    checkPassword(reader.header().password, r.password);

    std::unique_ptr<TableCopier> copier;
    const quint64 catalog = reader.tableSignature(CatalogPage);
    QVector<quint32> pages;
    for (const Table& t : r.tables)
        pages << t.definitionPage;
    if (!r.catalogKnown || catalog != r.catalog) {
        copier = std::make_unique<TableCopier>(r.path);
        for (int i = 0; i < r.tables.size(); ++i)
            pages[i] = copier->entry(r.tables[i].name).page;
    }
    QVector<quint64> signatures;
    QVector<int> changed;
    for (int i = 0; i < r.tables.size(); ++i) {
        // A table another reading reads has its signature taken there: the cardholders'
        // is a hash of the most of the file.
        signatures << (r.wanted[i] ? reader.tableSignature(pages[i]) : 0);
        if (!r.wanted[i])
            continue;
        if (!r.tables[i].loaded || signatures[i] != r.tables[i].signature ||
            pages[i] != r.tables[i].definitionPage)
            changed << i;
    }
    r.changed = changed;

    for (Stage& stage : r.stages)
        stage.tables.clear();
    if (!changed.isEmpty()) {
        if (!copier)
            copier = std::make_unique<TableCopier>(r.path);
        for (int i : changed)
            r.stages[r.tables[i].apart ? 0 : 1].tables << i;
        // Nothing of an attempt that fails stays: a table left over would show once the file
        // before it is let go.
        try {
            for (Stage& stage : r.stages) {
                execSql(stage.filler.get(), "BEGIN");
                for (int i : stage.tables)
                    copier->load(r.tables[i], stage.filler.get(), *r.stop, r.duringLoad);
            }
            // Read while it was being written: the pages are not what they were.
            if (reader.tableSignature(CatalogPage) != catalog)
                throw Failure{QStringLiteral("файл изменился во время чтения")};
            for (int i : changed) {
                if (reader.tableSignature(pages[i]) != signatures[i])
                    throw Failure{QStringLiteral("файл изменился во время чтения")};
            }
            // Replaced meanwhile: the rows may come from another file than the signatures.
            const FileId after = FileId::of(r.path);
            if (!after.sameFile(before))
                throw Failure{QStringLiteral("файл заменён во время чтения")};
            for (Stage& stage : r.stages)
                execSql(stage.filler.get(), "COMMIT");
        } catch (...) {
            for (Stage& stage : r.stages)
                sqlite3_exec(stage.filler.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    r.catalog = catalog;
    r.pages = pages;
    r.signatures = signatures;
    r.before = before;
    r.racy = before.racy() || !(FileId::of(r.path) == before);
}

void JetEngine::rememberFailure(const Reading& r) {
    ++stats_.failures;
    failed_ = true;
    failedId_ = r.before;
    failedRacy_ = r.racy && r.before.regular;
    // The tables read before stay as they were; the guard is told once that the file is not
    // what is shown. A table never read fails its views, which tell it themselves.
    bool kept = false;
    for (int i = 0; i < tables_.size(); ++i)
        kept = kept || (r.wanted[i] && tables_[i].loaded);
    if (kept && !told_) {
        told_ = true;
        ++stats_.told;
        reportErrorLater(problem_ + QStringLiteral("; показаны данные, прочитанные ранее"));
    }
}
