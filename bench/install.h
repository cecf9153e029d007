#pragma once

#include "bench/harness.h"
#include "jet/jetwriter.h"

#include <QImage>

namespace bench {

// Writes <folder>/bd/mirtal.mdb with `cardholders` rows, a 640 x 480 photo for `photoCount`
// of them, a 24 MP photo for `largeCount` others and a 640 x 480 photo for `pacedCount` more,
// kept for the door-paced part. Each group is spread over the whole table.
Installation buildInstallation(const QString& folder, int cardholders, int photoCount,
                               int largeCount, int pacedCount = 0);

// The same installation with its database written as an Access file in <folder>/bd, the
// photos those of `from`.
Installation buildJetInstallation(const Installation& from, const QString& folder);
// The tables of that Access file: the installation's, and the server's event log last.
QList<jet::Table> jetTables(const Installation& inst, int logRows);
// Points the installation's database at 127.0.0.1:port; an Access file is written anew.
void setServerPort(const Installation& inst, quint16 port);
// Writes the Access file anew from its twin, with `logRows` rows of event log; in place: into
// the file itself, as the server's engine writes. By a process of its own
// (bench_guardpost --write-access), so the writer's memory is not counted as the post's.
void writeAccessFile(const Installation& inst, int logRows, bool inPlace);
int writeAccessChild(const QString& folder, int logRows, bool inPlace);

// An image that compresses like a camera's photo.
QImage photographLike(QSize size, quint32 seed);
QByteArray jpegBytes(const QImage& image, int quality);

} // namespace bench
