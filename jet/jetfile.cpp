#include "jet/jetfile.h"

#include "common/apperror.h"
#include "common/cp1251.h"

#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace jetfile {

void rc4(const quint8* key, int keySize, char* data, qsizetype size) {
    quint8 s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keySize]) & 0xff;
        std::swap(s[i], s[j]);
    }
    int i = 0, j = 0;
    for (qsizetype n = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] = char(quint8(data[n]) ^ s[(s[i] + s[j]) & 0xff]);
    }
}

namespace {

quint16 u16(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

constexpr int HeaderScrambleStart = 0x18;
constexpr int PasswordOffset = 0x42;
constexpr int CreationDateOffset = 0x72;
constexpr int KeyOffset = 0x3e;
constexpr int VersionOffset = 0x14;
constexpr int CodePageOffset = 0x3c;

quint64 mix(quint64 h, quint64 w) {
    h ^= w * 0x87c37b91114253d5ull;
    h = (h << 31) | (h >> 33);
    return h * 0x4cf5ad432745937full;
}

} // namespace

Header parseHeader(const QByteArray& firstPage) {
    if (firstPage.size() < 0x100)
        throw AppError(QStringLiteral("файл короче заголовка базы данных Microsoft Access"));
    const QByteArray tag = firstPage.mid(4, 15);
    if (tag != "Standard Jet DB" && tag != "Standard ACE DB")
        throw AppError(QStringLiteral("файл не является базой данных Microsoft Access"));
    Header h;
    h.version = quint8(firstPage[VersionOffset]);
    if (h.version > 6)
        throw AppError(
            QStringLiteral("неизвестная версия формата Microsoft Access (%1)").arg(h.version));
    h.pageSize = h.version == 0 ? 2048 : 4096;

    QByteArray plain = firstPage.left(h.pageSize);
    static const quint8 headerKey[4] = {0xc7, 0xda, 0x39, 0x6b};
    rc4(headerKey, 4, plain.data() + HeaderScrambleStart, h.version == 0 ? 126 : 128);
    h.key = u32(plain, KeyOffset);
    h.codePage = u16(plain, CodePageOffset);

    if (h.version == 0) {
        QByteArray bytes = plain.mid(PasswordOffset, 20);
        const qsizetype end = bytes.indexOf('\0');
        if (end >= 0)
            bytes.truncate(end);
        h.password = cp1251::decode(bytes);
    } else {
        // The stored password is masked further with the whole days of the creation date.
        double created = 0;
        std::memcpy(&created, plain.constData() + CreationDateOffset, sizeof created);
        created = qFromLittleEndian(created);
        const qint32 days = std::isfinite(created) && created > -2.1e9 && created < 2.1e9
                                ? qint32(created)
                                : (created > 0 ? std::numeric_limits<qint32>::max()
                                               : std::numeric_limits<qint32>::min());
        quint8 mask[4];
        qToLittleEndian(days, mask);
        QByteArray bytes = plain.mid(PasswordOffset, 40);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(quint8(bytes[i]) ^ mask[i % 4]);
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                          bytes.size() / 2);
        const qsizetype end = text.indexOf(QChar(0));
        if (end >= 0)
            text.truncate(end);
        h.password = text;
    }
    return h;
}

void Hasher::add(const char* data, qsizetype size) {
    length_ += quint64(size);
    while (size >= 32) {
        for (int i = 0; i < 4; ++i)
            lanes_[i] = mix(lanes_[i], qFromLittleEndian<quint64>(data + 8 * i));
        data += 32;
        size -= 32;
    }
    int lane = 0;
    while (size > 0) {
        quint64 w = 0;
        const qsizetype n = std::min<qsizetype>(size, 8);
        std::memcpy(&w, data, size_t(n));
        lanes_[lane] = mix(lanes_[lane], w ^ quint64(n) << 59);
        lane = (lane + 1) % 4;
        data += n;
        size -= n;
    }
}

void Hasher::add(quint64 value) {
    char bytes[8];
    qToLittleEndian(value, bytes);
    add(bytes, 8);
}

quint64 Hasher::result() const {
    quint64 h = length_;
    for (quint64 lane : lanes_)
        h = mix(h, lane);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

QString aceEncryptionText() {
    return QStringLiteral("база данных зашифрована средствами Access 2007 и новее; такое "
                          "шифрование не поддерживается: снимите шифрование базы или "
                          "перенесите её");
}

namespace {
// The message's own language for the usual reasons; the system's words for the rest.
QString openError(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("нет такого файла");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа к файлу");
    case EISDIR:
        return QStringLiteral("это папка, а не файл");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
} // namespace

PageReader::PageReader(const QString& path) : file_(path) {
#ifdef Q_OS_WIN
    // Shared for deleting too: the server may rename or replace the file (as compacting does)
    // while it is read. The wide name opens a Cyrillic folder whatever the system's code page.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw AppError(qt_error_string(int(GetLastError())));
    const int fd = ::_open_osfhandle(intptr_t(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        throw AppError(QString::fromLocal8Bit(std::strerror(errno)));
    }
#else
    // Without O_NONBLOCK a FIFO in the file's place would hold the open until a writer comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
    if (fd < 0)
        throw AppError(openError(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) {
        ::close(fd);
        throw AppError(QStringLiteral("это не обычный файл"));
    }
    if (!file_.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw AppError(file_.errorString());
    }
    header_ = parseHeader(file_.read(4096));
    pageCount_ = quint32(std::min<qint64>(file_.size() / header_.pageSize, 0xffffffu));
    // Access 2007 and later encrypt every page but the first with a scheme of their own: the
    // table of tables, always a definition on page 2, is then no such page.
    if (header_.version >= 2) {
        const QByteArray catalog = page(2);
        if (!catalog.isEmpty() && quint8(catalog[0]) != PageTypeDefinition)
            throw AppError(aceEncryptionText());
    }
}

quint32 PageReader::readPages(quint32 first, quint32 count, QByteArray& into) {
    const qint64 size = qint64(count) * header_.pageSize;
    into.resize(size);
    if (!file_.seek(qint64(first) * header_.pageSize))
        return 0;
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file_.read(into.data() + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    return quint32(got / header_.pageSize);
}

QByteArray PageReader::rawPage(quint32 number) {
    // 64 KB of 4 KB pages: a read ahead costs little where a table's pages lie together. A
    // run begins where the walk goes on to the next page; a page it jumps to elsewhere (a long
    // value, a moved row) is read alone, and the run stays for the walk's return.
    constexpr quint32 RunPages = 16;
    if (number >= pageCount_)
        return {};
    const bool next = number == lastAsked_ + 1;
    lastAsked_ = number;
    if (runCount_ > 0 && number >= runFirst_ && number < runFirst_ + runCount_ &&
        number > runServed_) {
        runServed_ = number;
        return QByteArray(run_.constData() + qsizetype(number - runFirst_) * header_.pageSize,
                          header_.pageSize);
    }
    if (next) {
        runCount_ = readPages(number, std::min(RunPages, pageCount_ - number), run_);
        if (runCount_ == 0)
            return {};
        runFirst_ = runServed_ = number;
        return QByteArray(run_.constData(), header_.pageSize);
    }
    // Alone: away from the run, or asked again, read as it is now.
    QByteArray bytes;
    if (readPages(number, 1, bytes) != 1)
        return {};
    return bytes;
}

QByteArray PageReader::page(quint32 number) {
    QByteArray bytes = rawPage(number);
    if (!bytes.isEmpty() && number > 0 && header_.key != 0) {
        quint8 key[4];
        qToLittleEndian(header_.key ^ number, key);
        rc4(key, 4, bytes.data(), bytes.size());
    }
    return bytes;
}

std::optional<QVector<quint32>> PageReader::mappedPages(quint32 pointer, Hasher& hasher) {
    const quint32 mapPage = pointer >> 8;
    const int row = int(pointer & 0xff);
    const QByteArray holder = page(mapPage);
    const int rowCountAt = header_.version == 0 ? 8 : 12;
    if (holder.isEmpty() || u16(holder, rowCountAt) <= row)
        return std::nullopt;
    const int start = u16(holder, rowCountAt + 2 + 2 * row) & 0x1fff;
    const int end = row == 0 ? header_.pageSize : u16(holder, rowCountAt + 2 * row) & 0x1fff;
    if (start < rowCountAt || start + 5 > end || end > header_.pageSize)
        return std::nullopt;
    const QByteArray map = holder.mid(start, end - start);
    hasher.add(map.constData(), map.size());

    QVector<quint32> pages;
    auto addBits = [&](const QByteArray& bits, qsizetype from, quint64 first) {
        for (qsizetype i = from; i < bits.size(); ++i) {
            const quint8 byte = quint8(bits[i]);
            for (int bit = 0; byte && bit < 8; ++bit) {
                const quint64 n = first + quint64(i - from) * 8 + quint64(bit);
                if ((byte >> bit) & 1 && n < pageCount_)
                    pages << quint32(n);
            }
        }
    };
    if (map[0] == 0) {
        addBits(map, 5, u32(map, 1));
    } else if (map[0] == 1) {
        const quint64 perPage = quint64(header_.pageSize - 4) * 8;
        for (qsizetype i = 0; 1 + 4 * i + 4 <= map.size(); ++i) {
            const quint32 bitmapPage = u32(map, 1 + 4 * i);
            if (bitmapPage == 0)
                continue;
            const QByteArray bits = page(bitmapPage);
            if (bits.isEmpty() || quint8(bits[0]) != PageTypeUsageMap)
                return std::nullopt;
            addBits(bits, 4, quint64(i) * perPage);
        }
    } else {
        return std::nullopt;
    }
    return pages;
}

void PageReader::hashPages(const QVector<quint32>& pages, Hasher& hasher) {
    // Neighbouring pages are read in one go: a table's pages mostly follow each other.
    constexpr qsizetype MaxRun = 64;
    QByteArray run;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype n = 1;
        while (i + n < pages.size() && n < MaxRun && pages[i + n] == pages[i] + quint32(n))
            ++n;
        run.resize(n * header_.pageSize);
        qint64 got = 0;
        if (file_.seek(qint64(pages[i]) * header_.pageSize))
            got = file_.read(run.data(), run.size());
        hasher.add(quint64(pages[i]) << 32 | quint64(n));
        hasher.add(run.constData(), std::max<qint64>(got, 0));
        i += n;
    }
}

namespace {

QVector<quint32> longValueMaps(const char* d, qsizetype size, int version) {
    // The definition's parts in order: header, index counts, columns, their names, indexes,
    // their names; then, per memo column, the map of its long-value pages.
    const bool jet3 = version == 0;
    auto at16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(d + at); };
    auto at32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(d + at); };
    if (size < 63)
        return {};
    const qsizetype columns = at16(jet3 ? 25 : 45);
    const qsizetype indexes = at32(jet3 ? 27 : 47);
    const qsizetype realIndexes = at32(jet3 ? 31 : 51);
    if (columns > 256 || indexes > 1000 || realIndexes > 1000)
        return {};
    qsizetype at = (jet3 ? 43 : 63) + realIndexes * (jet3 ? 8 : 12) + columns * (jet3 ? 18 : 25);
    auto skipNames = [&](qsizetype count) {
        for (qsizetype i = 0; i < count && at + 2 <= size; ++i)
            at += jet3 ? 1 + quint8(d[at]) : 2 + at16(at);
    };
    skipNames(columns);
    at += realIndexes * (jet3 ? 39 : 52) + indexes * (jet3 ? 20 : 28);
    skipNames(indexes);
    QVector<quint32> maps;
    for (; at + 10 <= size && at16(at) != 0xffff && maps.size() < 256; at += 10)
        maps << at32(at + 2);
    return maps;
}

} // namespace

quint64 PageReader::tableSignature(quint32 definitionPage) {
    dropReadAhead();
    Hasher hasher;
    QByteArray first;
    QByteArray whole; // the definition over all its pages
    QVector<quint32> seen;
    for (quint32 n = definitionPage; n != 0 && !seen.contains(n) && seen.size() < 64;) {
        seen << n;
        const QByteArray def = page(n);
        if (def.isEmpty() || quint8(def[0]) != PageTypeDefinition) {
            hasher.add(quint64(n) | 0xdead0000'00000000ull);
            break;
        }
        if (first.isEmpty())
            first = def;
        whole += whole.isEmpty() ? def : def.mid(8);
        hasher.add(def.constData(), def.size());
        n = u32(def, 4);
    }
    const int usageMapAt = header_.version == 0 ? 35 : 55;
    std::optional<QVector<quint32>> pages;
    if (!first.isEmpty())
        pages = mappedPages(u32(first, usageMapAt), hasher);
    if (!pages) {
        // No readable map: the reader looks at every page, and so does the signature.
        pages.emplace();
        for (quint32 n = 1; n < pageCount_; ++n)
            *pages << n;
    }
    // Memo texts too long for their row lie on pages of their own, in maps of their own.
    for (const quint32 map : longValueMaps(whole.constData(), whole.size(), header_.version)) {
        if (const auto lv = mappedPages(map, hasher))
            *pages += *lv;
    }
    std::sort(pages->begin(), pages->end());
    pages->erase(std::unique(pages->begin(), pages->end()), pages->end());
    hashPages(*pages, hasher);
    return hasher.result();
}

} // namespace jetfile
