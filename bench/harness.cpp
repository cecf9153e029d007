#include "bench/harness.h"

#include "common/apperror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTextStream>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/stat.h>

namespace bench {

qint64 nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double Stats::percentile(double p) const {
    if (values.empty())
        return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank.
    const double rank = std::ceil(p / 100.0 * double(sorted.size()));
    // Ranks count from 1 and indexes from 0: for 5 values and p = 50 the rank is ceil(2.5) = 3, so
    // sorted[2] is returned. The clamp makes p = 0 give the smallest value instead of index -1.
    const size_t index = size_t(std::clamp(rank, 1.0, double(sorted.size()))) - 1;
    return sorted[index];
}

Stats timeRuns(int times, const std::function<void(int)>& step) {
    Stats s;
    // `times` must not be negative, or the cast asks for an enormous reservation.
    s.values.reserve(size_t(times));
    for (int i = 0; i < times; ++i) {
        const qint64 t0 = nowNs();
        step(i);
        s.add(double(nowNs() - t0) / 1000.0);
    }
    return s;
}

namespace {

double statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The colon makes the whole key match, not just a prefix. From "VmRSS:   2048 kB" the code
    // below cuts the key, trims the padding and takes "2048", which vmRssMb() turns into 2.
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// Keeps a cell from breaking the row: a tab inside it would add a column and a newline would end
// the row early.
QString field(const QString& text) {
    QString t = text;
    return t.replace(u'\t', u' ').replace(u'\n', u' ');
}

} // namespace

double vmRssMb() {
    return statusKb("VmRSS") / 1024.0;
}

double vmHwmMb() {
    return statusKb("VmHWM") / 1024.0;
}

void resetPeakMemory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

QString copyWhere(qint64 pid) {
    // The copy's files are open without a name: found by the process's descriptors.
    const QString fds =
        QStringLiteral("/proc/%1/fd").arg(pid ? QString::number(pid) : QStringLiteral("self"));
    QSet<quint64> seen;
    qint64 bytes = 0;
    QString folder;
    for (const QString& fd : QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString link = QDir(fds).filePath(fd);
        QString target = QFile::symLinkTarget(link);
        if (target.endsWith(QLatin1String(" (deleted)")))
            target.chop(int(qstrlen(" (deleted)")));
        const QFileInfo info(target);
        if (!info.fileName().startsWith(QLatin1String("postview-")) ||
            !info.fileName().endsWith(QLatin1String(".db")))
            continue;
        struct stat st {};
        if (::stat(QFile::encodeName(link).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            !seen.contains(quint64(st.st_ino))) {
            seen.insert(quint64(st.st_ino));
            bytes += qint64(st.st_blocks) * 512;
            folder = info.path();
        }
    }
    if (seen.isEmpty())
        return QStringLiteral("the copy: no file open");
    const QByteArray type = QStorageInfo(folder).fileSystemType();
    const bool inMemory = type == "tmpfs" || type == "ramfs";
    return QStringLiteral("the copy: %1 MB in %2 files of the user's cache folder, open without "
                          "a name (%3: %4)")
        .arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1)
        .arg(seen.size())
        .arg(QString::fromLatin1(type))
        .arg(inMemory ? QStringLiteral("in the machine's memory, outside the process's resident "
                                       "size")
                      : QStringLiteral("on disk, read through the system's file cache, outside "
                                       "the process's memory"));
}

void emitRow(const Row& row) {
    QTextStream out(stdout);
    out << "ROW\t" << field(row.figure) << '\t' << field(row.measured) << '\t'
        << field(row.baseline) << '\t' << field(row.ratio) << '\t' << field(row.aim) << '\n';
    out.flush();
}

QString ms(double microseconds, int decimals) {
    return QStringLiteral("%1 ms").arg(microseconds / 1000.0, 0, 'f', decimals);
}

QString times(double ratio) {
    // The precision follows the unrounded ratio: 3.14159 gives ×3.14 and 12.34 gives ×12.3, but
    // 9.999 is still below 10 and gives ×10.00.
    return QStringLiteral("×%1").arg(ratio, 0, 'f', ratio < 10 ? 2 : 1);
}

namespace {
QString installationFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("bench-installation.ini"));
}
} // namespace

Installation readInstallation(const QString& folder) {
    QSettings s(installationFile(folder), QSettings::IniFormat);
    Installation inst;
    inst.folder = folder;
    inst.database = s.value(QStringLiteral("database")).toString();
    inst.guardPass = s.value(QStringLiteral("guardPass")).toString();
    inst.photoCards = s.value(QStringLiteral("photoCards")).toStringList();
    inst.largePhotoCards = s.value(QStringLiteral("largePhotoCards")).toStringList();
    inst.pacedCards = s.value(QStringLiteral("pacedCards")).toStringList();
    for (const QString& d : s.value(QStringLiteral("devices")).toStringList())
        inst.devices << d.toInt();
    inst.cardholders = s.value(QStringLiteral("cardholders")).toInt();
    inst.twin = s.value(QStringLiteral("twin")).toString();
    if (inst.database.isEmpty() || inst.photoCards.isEmpty() || inst.devices.isEmpty())
        throw AppError(QStringLiteral("no benchmark installation in %1").arg(folder));
    return inst;
}

void writeInstallation(const Installation& inst) {
    QSettings s(installationFile(inst.folder), QSettings::IniFormat);
    s.setValue(QStringLiteral("database"), inst.database);
    s.setValue(QStringLiteral("guardPass"), inst.guardPass);
    s.setValue(QStringLiteral("photoCards"), inst.photoCards);
    s.setValue(QStringLiteral("largePhotoCards"), inst.largePhotoCards);
    s.setValue(QStringLiteral("pacedCards"), inst.pacedCards);
    QStringList devices;
    for (int d : inst.devices)
        devices << QString::number(d);
    s.setValue(QStringLiteral("devices"), devices);
    s.setValue(QStringLiteral("cardholders"), inst.cardholders);
    s.setValue(QStringLiteral("twin"), inst.twin);
    s.sync();
}

// Device 1204 becomes "001204", which is split into "00120" and the code "04". The device must fit
// six digits, as the length check does not notice a longer one. With a two-letter status the card
// must have 12 characters to reach 44 bytes.
QByteArray eventRecord(int device, const QString& card, const char* status, int second) {
    // Position 8 holds both the last digit of the device and of the event code.
    const QByteArray dev = QByteArray::number(device).rightJustified(6, '0');
    const QByteArray code = QByteArray("0") + dev.back();
    // Seconds count from 08:00:00, so 3725 gives 09:02:05. The hour wraps after twelve hours:
    // 43200 is 08:00:00 again.
    const QByteArray time = QStringLiteral("21.12.2026 %1:%2:%3")
                                .arg(8 + second / 3600 % 12, 2, 10, QLatin1Char('0'))
                                .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                                .arg(second % 60, 2, 10, QLatin1Char('0'))
                                .toLatin1();
    QByteArray r = dev.left(5) + ' ' + code + ' ' + card.toLatin1() + ' ' + status + ' ' + time;
    if (r.size() != 44)
        throw AppError(QStringLiteral("bad benchmark record: %1").arg(QString::fromLatin1(r)));
    return r;
}

void setServerPort(const QString& database, quint16 port) {
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database);
        if (!db.open())
            throw AppError(db.lastError().text());
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("UPDATE Options SET ServerIPAddr='127.0.0.1', "
                                   "ServerIPPort=%1")
                        .arg(port)))
            throw AppError(q.lastError().text());
        // The query lets go of its statement before the connection closes, and the block ends
        // before removeDatabase(), since Qt warns of a connection still in use while a
        // QSqlDatabase or query refers to it.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace bench
