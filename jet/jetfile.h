// The pages of an Access (Jet) file: the header with its database password, pages unscrambled,
// and a signature of each table's pages that tells cheaply whether the table has changed since
// it was loaded. Only reads; nothing here writes or locks.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <optional>

namespace jetfile {

// A page's first byte says what it holds.
constexpr int PageTypeData = 0x01;
constexpr int PageTypeDefinition = 0x02;
constexpr int PageTypeUsageMap = 0x05;

// The first page of the file.
struct Header {
    int version = 0;  // 0: Jet 3 (Access 97), 1: Jet 4, 2 and up: ACE
    int pageSize = 0; // 2048 for Jet 3, 4096 otherwise
    quint32 key = 0;  // the key the pages are scrambled with; 0: plain pages
    QString password; // empty: the file has none
    int codePage = 0; // of Jet 3 texts; 0: not named
};

// Jet scrambles the header (and, with a key, every page) with RC4: `data` is masked in place
// with the keystream of `key`. The reader, the writer and the tests' file builder share it.
void rc4(const quint8* key, int keySize, char* data, qsizetype size);

// What is said of a file Access 2007 or later has encrypted.
QString aceEncryptionText();

// Reads the header from the file's first bytes. Throws AppError saying what is wrong (no
// location: the caller adds it).
Header parseHeader(const QByteArray& firstPage);

// Fast 64-bit hash of page contents; not for secrets, only to tell "changed".
class Hasher {
public:
    void add(const char* data, qsizetype size);
    void add(quint64 value);
    quint64 result() const;

private:
    quint64 lanes_[4] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                         0x27d4eb2f165667c5ull};
    quint64 length_ = 0;
};

// Reads pages of an open file without buffering, so a page changed by another program is read
// as it now is.
class PageReader {
public:
    // Opens read-only a regular file, never waiting for one that is not (a FIFO, a device, a
    // folder); throws AppError when the file cannot be opened, its header is bad or its pages
    // are encrypted.
    explicit PageReader(const QString& path);
    const Header& header() const { return header_; }
    quint32 pageCount() const { return pageCount_; }

    // The page as stored (still scrambled when the file's pages are); empty past the end.
    // Pages are read a run at a time, a table's pages mostly following each other: a page is
    // served from the run only while the walk moves forward through it, and read afresh when
    // asked for again.
    QByteArray rawPage(quint32 number);
    // Forgets the run read ahead: a walk that begins again sees the file as it is now.
    void dropReadAhead() { runCount_ = 0; }
    // The page readable (unscrambled); empty past the end.
    QByteArray page(quint32 number);

    // The signature of the table whose definition starts at `definitionPage`: its definition,
    // its page map and every page the map gives it. Changes whenever a row of it changes.
    quint64 tableSignature(quint32 definitionPage);

private:
    // The pages the usage map row at `pointer` (row in the low byte, page above) lists, or
    // nullopt when the map cannot be read.
    std::optional<QVector<quint32>> mappedPages(quint32 pointer, Hasher& hasher);
    void hashPages(const QVector<quint32>& pages, Hasher& hasher);

    // Reads `count` pages from `first` into `into`; how many were whole.
    quint32 readPages(quint32 first, quint32 count, QByteArray& into);

    QFile file_;
    Header header_;
    quint32 pageCount_ = 0;
    QByteArray run_;        // pages read ahead
    quint32 runFirst_ = 0;  // the first of them
    quint32 runCount_ = 0;  // how many; 0: none
    quint32 runServed_ = 0; // the last page served from them
    quint32 lastAsked_ = 0; // the page asked for before
};

} // namespace jetfile
