// The installation the sections run against: the demo database with the requested number of
// cardholders, and a 640 x 480 photo for each of the cardholders the events are for.
#include "bench/install.h"

#include "common/apperror.h"
#include "tools/demodb/demogen.h"
#include "tools/demodb/jetschema.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <random>

namespace bench {

// The same size and seed give the same pixels, as the grain comes from a generator seeded here and
// not from a global one.
QImage photographLike(QSize size, quint32 seed) {
    // Smooth light with fine grain: compresses like a camera's photo, not like a drawing.
    QImage image(size, QImage::Format_RGB32);
    quint32 state = seed * 2654435761u + 1;
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, shifted to -8 to 7. The low bits of such a generator
            // repeat after short periods and would show as a pattern.
            const int grain = int(state >> 28) - 8;
            // Red rises from left to right, green from top to bottom, and blue falls along the
            // diagonal. At x = 320 of 640, red is 90 + 60 plus grain. Multiplying before dividing
            // matters, because x / w alone is 0 in integers.
            const int r = 90 + 120 * x / w + grain;
            const int g = 70 + 100 * y / h + grain;
            const int b = 160 - 80 * (x + y) / (w + h) + grain;
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

QByteArray jpegBytes(const QImage& image, int quality) {
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so no temporary file is needed. `bytes` is declared
    // first because it must outlive the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    if (!writer.write(image))
        throw AppError(QStringLiteral("cannot encode a JPEG: %1").arg(writer.errorString()));
    return bytes;
}

namespace {

// A portrait over a photographic background, 640 x 480.
QByteArray portrait(int index) {
    QImage image = photographLike(QSize(640, 480), quint32(index + 1));
    const QImage face = demodb::drawPhoto(QStringLiteral("Сотрудник %1").arg(index), index % 2 == 1,
                                          quint32(index * 31 + 7));
    QPainter p(&image);
    // The face is scaled to 360 pixels wide and centred, (640 - 360) / 2 = 140, which leaves the
    // grainy background visible on both sides.
    p.drawImage(QRect(140, 0, 360, 480), face);
    p.end();
    return jpegBytes(image, 85);
}

} // namespace

Installation buildInstallation(const QString& folder, int cardholders, int photoCount,
                               int largeCount, int pacedCount) {
    demodb::Options o;
    o.outDir = folder;
    o.cardholders = cardholders;
    o.photos = 0;
    o.force = true;
    const demodb::Result result = demodb::generate(o);

    Installation inst;
    inst.folder = folder;
    inst.database = result.databasePath;
    inst.cardholders = result.cardholders;
    for (const demodb::User& u : result.users) {
        if (!u.deleted && u.dostup <= 1 && inst.guardPass.isEmpty())
            inst.guardPass = u.password;
    }
    for (const demodb::Checkpoint& c : result.checkpoints) {
        if (c.posts.contains(QStringLiteral("all")))
            inst.devices << c.device;
    }

    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(inst.database);
        if (!db.open())
            throw AppError(db.lastError().text());
        // Cardholders spread over the whole table, each the only holder of a card.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT Card FROM Ankets WHERE NOT Deleted AND "
                                   "(UserPass IS NULL OR UserPass='') GROUP BY Card "
                                   "HAVING COUNT(*)=1 ORDER BY Card")))
            throw AppError(q.lastError().text());
        QStringList cards;
        while (q.next())
            cards << q.value(0).toString();
        const int wanted = photoCount + largeCount + pacedCount;
        if (cards.size() < wanted)
            throw AppError(
                QStringLiteral("only %1 cardholders for %2 photos").arg(cards.size()).arg(wanted));
        // Evenly over the table, then dealt out in a fixed shuffle: every group lies all over
        // the table's pages, none in a corner of its own.
        const double step = double(cards.size()) / wanted;
        QStringList chosen;
        for (int i = 0; i < wanted; ++i)
            chosen << cards[int(i * step)];
        if (pacedCount)
            std::shuffle(chosen.begin(), chosen.end(), std::mt19937(3));
        inst.photoCards = chosen.mid(0, photoCount);
        inst.largePhotoCards = chosen.mid(photoCount, largeCount);
        inst.pacedCards = chosen.mid(photoCount + largeCount);

        // A few dozen distinct portraits, each under many names: every file is its own photo.
        QList<QByteArray> portraits;
        for (int i = 0; i < 40; ++i)
            portraits << portrait(i);
        db.transaction();
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE Ankets SET Foto=? WHERE Card=? AND NOT Deleted"));
        auto ownPhoto = [&](const QString& file, const QString& card, int index) {
            QFile f(QDir(result.photoFolder).filePath(file));
            if (!f.open(QIODevice::WriteOnly) || f.write(portraits[index % portraits.size()]) < 0)
                throw AppError(f.errorString());
            update.addBindValue(file);
            update.addBindValue(card);
            if (!update.exec())
                throw AppError(update.lastError().text());
        };
        for (int i = 0; i < photoCount; ++i)
            ownPhoto(QStringLiteral("p%1.jpg").arg(i, 5, 10, QLatin1Char('0')), inst.photoCards[i],
                     i);
        for (int i = 0; i < inst.pacedCards.size(); ++i)
            ownPhoto(QStringLiteral("d%1.jpg").arg(i, 5, 10, QLatin1Char('0')), inst.pacedCards[i],
                     i);
        // A camera's photo: one 24 MP JPEG under as many names as there are such cardholders.
        const QByteArray large =
            largeCount ? jpegBytes(photographLike(QSize(6000, 4000), 99), 90) : QByteArray();
        for (int i = 0; i < inst.largePhotoCards.size(); ++i) {
            const QString file = QStringLiteral("large%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            QFile f(QDir(result.photoFolder).filePath(file));
            if (!f.open(QIODevice::WriteOnly) || f.write(large) < 0)
                throw AppError(f.errorString());
            update.addBindValue(file);
            update.addBindValue(inst.largePhotoCards[i]);
            if (!update.exec())
                throw AppError(update.lastError().text());
        }
        db.commit();
        update = QSqlQuery();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    writeInstallation(inst);
    return inst;
}

// Takes the rows from the SQLite twin, so inst.twin must already exist. The Events table is added
// even when logRows is 0, just without rows.
QList<jet::Table> jetTables(const Installation& inst, int logRows) {
    QList<jet::Table> tables = demodb::readTables(inst.twin);
    jet::Table log{QStringLiteral("Events"),
                   {{QStringLiteral("Code"), jet::ColumnType::Long},
                    {QStringLiteral("Card"), jet::ColumnType::Text, 12},
                    {QStringLiteral("Device"), jet::ColumnType::Long},
                    {QStringLiteral("Moment"), jet::ColumnType::DateTime}},
                   {}};
    const QDateTime start(QDate(2026, 12, 21), QTime(8, 0));
    // Cards and devices repeat in turn, one event a second: with 3 devices, i = 4 gives Code 5,
    // the second device and 08:00:04. Both lists must be non-empty once logRows is above 0,
    // because their sizes are divisors.
    for (int i = 0; i < logRows; ++i)
        log.rows << QVariantList{i + 1, inst.photoCards.value(i % inst.photoCards.size()),
                                 inst.devices.value(i % inst.devices.size()), start.addSecs(i)};
    // The log grows at the end of the file.
    tables << log;
    return tables;
}

// Makes an Access copy of an SQLite installation. The SQLite file is kept beside it as the twin,
// from which the Access file can be written again. Photos are linked, not copied, so the folder of
// `from` has to stay in place.
Installation buildJetInstallation(const Installation& from, const QString& folder) {
    Installation inst = from;
    inst.folder = folder;
    inst.database = QDir(folder).filePath(QStringLiteral("bd/mirtal.mdb"));
    inst.twin = QDir(folder).filePath(QStringLiteral("bd/mirtal.sqlite"));
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("bd")));
    // QFile::copy() does not overwrite, so a twin from an earlier run has to go first.
    QFile::remove(inst.twin);
    if (!QFile::copy(from.database, inst.twin))
        throw AppError(QStringLiteral("cannot copy %1").arg(from.database));
    const QString photos = QDir(folder).filePath(QStringLiteral("FOTO"));
    // Removes an old link only, not the photos it points to. A real folder of that name stays, and
    // then the link below fails and throws.
    QFile::remove(photos);
    if (!QFile::link(QDir(from.folder).filePath(QStringLiteral("FOTO")), photos))
        throw AppError(QStringLiteral("cannot link %1").arg(photos));
    // Comes after the copy, because jetTables() reads the twin.
    jet::writeDatabase(inst.database, jetTables(inst, 0));
    writeInstallation(inst);
    return inst;
}

// The port is changed in SQLite, and for an Access installation the Access file is then rebuilt
// from the twin. That rebuild has 0 log rows, so Events rows written earlier are lost: set the
// port before filling the log.
void setServerPort(const Installation& inst, quint16 port) {
    setServerPort(inst.twin.isEmpty() ? inst.database : inst.twin, port);
    if (!inst.twin.isEmpty())
        writeAccessFile(inst, 0, false);
}

// Starts this same program again and waits for it, so the memory for building the tables is not
// counted in this process. The child gets only the folder and reads the ini file there; changes to
// `inst` that were not saved with writeInstallation() do not reach it.
void writeAccessFile(const Installation& inst, int logRows, bool inPlace) {
    const int code =
        QProcess::execute(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--write-access"), inst.folder, QString::number(logRows),
                           inPlace ? QStringLiteral("in-place") : QStringLiteral("replace")});
    if (code != 0)
        throw AppError(QStringLiteral("cannot write %1 (exit %2)").arg(inst.database).arg(code));
}

// The child's side of writeAccessFile(). In place, the new database is built under another name
// and its bytes are copied over the existing file, so a process that holds that file open keeps
// the same file and sees the new content.
int writeAccessChild(const QString& folder, int logRows, bool inPlace) {
    const Installation inst = readInstallation(folder);
    if (!inPlace) {
        jet::writeDatabase(inst.database, jetTables(inst, logRows));
        return 0;
    }
    const QString fresh = inst.database + QStringLiteral(".new");
    jet::writeDatabase(fresh, jetTables(inst, logRows));
    QFile from(fresh), to(inst.database);
    // ReadWrite keeps the old content on opening, where WriteOnly alone would cut the file to zero
    // length at once.
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::ReadWrite))
        throw AppError(QStringLiteral("cannot write %1 in place").arg(inst.database));
    const QByteArray bytes = from.readAll();
    // The resize drops what is left of a longer old file: 10 MB written over 12 MB would otherwise
    // keep 2 MB of old data at the end. It runs only after a complete write.
    if (to.write(bytes) != bytes.size() || !to.resize(bytes.size()))
        throw AppError(to.errorString());
    from.remove();
    return 0;
}

} // namespace bench
