// The wire, the INI files and positions in texts are single bytes in Windows-1251.
// Conversion happens only at the edges.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace cp1251 {
// Characters the code page cannot hold are replaced by the converter.
QByteArray encode(const QString& text);
QString decode(QByteArrayView bytes);
// Nothing when a character of the text has no place in the code page: what the user typed
// would not be what goes out.
std::optional<QByteArray> encodeExactly(const QString& text);

// A file the administrator writes on this machine (postview.ini): outside Windows, UTF-8
// where the bytes are valid UTF-8, as an editor there writes it; Windows-1251 otherwise.
QString decodeLocal(QByteArrayView bytes);
QByteArray encodeLocal(const QString& text);

// Any Windows code page by its number, as RTF names them.
bool knownCodePage(int codePage);
QString decodeCodePage(int codePage, QByteArrayView bytes);
} // namespace cp1251
