#include "cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace cp1251 {

QByteArray encode(const QString& text) {
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString decode(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace cp1251
