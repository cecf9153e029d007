#include "common/cp1251.h"

#ifdef Q_OS_WIN
// Qt without ICU knows no code pages there; Windows itself does.
#include <windows.h>

namespace cp1251 {

QByteArray encode(const QString& text) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    // The first call has no buffer and only counts the bytes; the second fills them in. The length
    // is passed explicitly, so no closing zero is counted.
    const int size =
        WideCharToMultiByte(1251, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(1251, 0, wide, int(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

bool knownCodePage(int codePage) {
    // Zero and negative numbers are turned away before the cast, which would make a negative one a
    // huge unsigned number.
    return codePage > 0 && IsValidCodePage(UINT(codePage));
}

// Measured and then filled, as in encode. A page Windows does not know yields a count of 0 and so
// an empty text; ask knownCodePage to tell that from empty input.
QString decodeCodePage(int codePage, QByteArrayView bytes) {
    const int size =
        MultiByteToWideChar(UINT(codePage), 0, bytes.data(), int(bytes.size()), nullptr, 0);
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(UINT(codePage), 0, bytes.data(), int(bytes.size()),
                        reinterpret_cast<wchar_t*>(text.data()), size);
    return text;
}

} // namespace cp1251
#else
#include <QStringDecoder>
#include <QStringEncoder>

namespace cp1251 {

namespace {
QByteArray converterName(int codePage) {
    return "windows-" + QByteArray::number(codePage);
}

// Opened once per thread: finding a converter by name costs more than most conversions.
QStringEncoder& encoder() {
    thread_local QStringEncoder e("windows-1251", QStringConverter::Flag::Stateless);
    return e;
}

QStringDecoder& decoder() {
    thread_local QStringDecoder d("windows-1251", QStringConverter::Flag::Stateless);
    return d;
}
} // namespace

QByteArray encode(const QString& text) {
    return encoder().encode(text);
}

bool knownCodePage(int codePage) {
    return codePage == 1251 || QStringDecoder(converterName(codePage).constData()).isValid();
}

QString decodeCodePage(int codePage, QByteArrayView bytes) {
    if (codePage == 1251)
        return decoder().decode(bytes);
    QStringDecoder other(converterName(codePage).constData());
    return other.decode(bytes);
}

} // namespace cp1251
#endif

QString cp1251::decode(QByteArrayView bytes) {
    return decodeCodePage(1251, bytes);
}

std::optional<QByteArray> cp1251::encodeExactly(const QString& text) {
    // A replaced or best-fitted character does not come back as it went.
    QByteArray bytes = encode(text);
    if (decode(bytes) != text)
        return std::nullopt;
    return bytes;
}

QString cp1251::decodeLocal(QByteArrayView bytes) {
#ifndef Q_OS_WIN
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
#endif
    return decode(bytes);
}

QByteArray cp1251::encodeLocal(const QString& text) {
#ifdef Q_OS_WIN
    return encode(text);
#else
    return text.toUtf8();
#endif
}
