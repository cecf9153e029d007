// libFuzzer target: a valid Access file with one page overwritten by the input (its first two
// bytes choose the page), opened by the Jet engine and read through the views. A bad file is
// an AppError; anything else is a finding.
#include "common/apperror.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "jet/jetwriter.h"
#include "tools/demodb/jetschema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int PageSize = 4096;

struct Site {
    QTemporaryDir dir;
    QString path;
    QByteArray valid;
};

Site& site() {
    static Site s = [] {
        Site s;
        s.path = s.dir.filePath(QStringLiteral("mirtal.mdb"));
        QList<jet::Table> tables = demodb::jetTables();
        for (jet::Table& t : tables) {
            for (int r = 0; r < (t.name == QLatin1String("Ankets") ? 60 : 3); ++r) {
                QVariantList row;
                for (const jet::Column& c : t.columns) {
                    switch (c.type) {
                    case jet::ColumnType::Boolean:
                        row << (r % 3 == 0);
                        break;
                    case jet::ColumnType::Long:
                        row << r + 1;
                        break;
                    case jet::ColumnType::Memo:
                        row << QString(r * 150, u'Ж');
                        break;
                    default:
                        row << QStringLiteral("%1 Имя").arg(r, 12, 10, QChar(u'0'));
                    }
                }
                t.rows << row;
            }
        }
        jet::writeDatabase(s.path, tables);
        QFile f(s.path);
        if (f.open(QIODevice::ReadOnly))
            s.valid = f.readAll();
        return s;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "jet_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    Site& s = site();
    if (size < 2 || s.valid.size() < 2 * PageSize)
        return 0;
    const qsizetype pages = s.valid.size() / PageSize;
    const qsizetype page = 1 + (data[0] | data[1] << 8) % (pages - 1);
    QByteArray bytes = s.valid;
    const qsizetype n = std::min<qsizetype>(qsizetype(size) - 2, PageSize);
    std::memcpy(bytes.data() + page * PageSize, data + 2, size_t(n));
    {
        QFile f(s.path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
        // Long unchanged: nobody is writing it, so a bad page is not waited for.
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                      QFileDevice::FileModificationTime);
    }
    try {
        DatabaseConfig config;
        config.name = s.path;
        const std::unique_ptr<Database> db = Database::open(config);
        Views views(*db);
        views.user.open();
        views.cardholder.setCard(QStringLiteral("000000000007"));
        views.cardholder.open();
        (void)views.cardholder.asText(QStringLiteral("Mem1"));
    } catch (const AppError&) {
    }
    return 0;
}
