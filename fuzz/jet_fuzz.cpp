// libFuzzer target: the input is a whole Access file, read as the guard post reads one: its
// table of tables, every table's definition and rows with every column, and every table's
// page signature as the watch takes it. A bad file is an AppError; anything else (a crash, a
// sanitizer report, a hang, memory without bound) is a finding. Seeds: the writer's files and
// files of every kind built page by page (fuzz/corpus/jet).
#include "common/apperror.h"
#include "jet/jetfile.h"
#include "jet/jetreader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

const QString& scratch() {
    // The reader reads files: each input is written to one, rewritten in place.
    static QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("jet_fuzz-XXXXXX")));
    static const QString path = dir.filePath(QStringLiteral("input.mdb"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString& path = scratch();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return 0;
    }
    try {
        jet::Reader reader(path);
        jetfile::PageReader pages(path);
        (void)pages.tableSignature(2);
        for (const jet::Reader::Entry& e : reader.tables()) {
            (void)pages.tableSignature(e.page);
            try {
                const jet::TableDefinition def = reader.definition(e);
                QVector<int> all;
                for (int i = 0; i < def.fields.size(); ++i)
                    all << i;
                qint64 bytes = 0;
                reader.readRows(def, all, [&](const QVector<jet::Value>& values) {
                    for (const jet::Value& v : values)
                        bytes += v.text.size() + v.bytes.size();
                });
                (void)bytes;
            } catch (const AppError&) {
                // One table unreadable; the others are read still.
            }
        }
    } catch (const AppError&) {
    }
    return 0;
}
