// mkdemodb --dump: an Access file's own tables as JSON, read by the same reader the guard post
// uses, for an administrator checking the installation's file on either platform.
#pragma once

#include <QString>
#include <QTextStream>

namespace demodb {

// Writes {"tables": {"NAME": {"columns": [["COLUMN", "type"], ...], "rows": [{...}, ...]}}} to
// `out`, row by row. Throws AppError with the reader's message when the file cannot be read
// or `password` is not the file's.
void dumpAccessFile(const QString& path, const QString& password, QTextStream& out);

} // namespace demodb
