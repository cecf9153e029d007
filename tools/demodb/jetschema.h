// The shared database's tables as the installation's Access file holds them.
#pragma once

#include "jet/jetwriter.h"

namespace demodb {

// The schema's tables without rows, column for column as the SQLite schema has them: INTEGER
// columns that allow only 0 and 1 are yes/no, other INTEGERs long, the cardholder's note a memo
// (it holds RTF), other TEXTs text of 255 characters.
QList<jet::Table> jetTables();

// Every table of the schema with the rows the SQLite file holds, in the file's order.
// Throws AppError when the file cannot be read or lacks a table or column.
QList<jet::Table> readTables(const QString& sqliteFile);

// The Options table's one row: where the guard posts find the server.
void setServer(QList<jet::Table>& tables, const QString& host, int port);
// That row as "host:port"; empty without one.
QString serverOf(const QList<jet::Table>& tables);

} // namespace demodb
