// The wire, the INI files and positions in texts are single bytes in Windows-1251.
// Conversion happens only at the edges.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace cp1251 {
// Characters the code page cannot hold are replaced by the converter.
QByteArray encode(const QString& text);
QString decode(QByteArrayView bytes);

// Any Windows code page by its number, as RTF names them.
bool knownCodePage(int codePage);
QString decodeCodePage(int codePage, QByteArrayView bytes);
} // namespace cp1251
