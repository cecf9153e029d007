#pragma once

#include "harness.h"
#include "jetwriter.h"

#include <QImage>

namespace bench {

// Writes <folder>/bd/mirtal.mdb with `cardholders` rows and a photo for `photoCount` of them.
Installation buildInstallation(const QString& folder, int cardholders, int photoCount);

// The same installation with its database written as an Access file in <folder>/bd, the
// photos those of `from`.
Installation buildJetInstallation(const Installation& from, const QString& folder);
// The tables of that Access file: the installation's, and the server's event log last.
QList<jet::Table> jetTables(const Installation& inst, int logRows);
// Points the installation's database at 127.0.0.1:port; an Access file is written anew.
void setServerPort(const Installation& inst, quint16 port);
// The child that setServerPort starts for an Access file (bench_guardpost --write-access).
int writeAccessChild(const QString& folder, quint16 port);

// An image that compresses like a camera's photo.
QImage photographLike(QSize size, quint32 seed);
QByteArray jpegBytes(const QImage& image, int quality);

} // namespace bench
