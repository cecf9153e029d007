// The table definitions of the shared database, as the installation loads them. The guard post
// itself never writes; the demo-database maker and the tests build their databases from these.
#pragma once

#include <QString>
#include <QStringList>

namespace dbschema {

// The script for "sqlite" or "postgres" (the text of schema-sqlite.sql / schema-postgres.sql).
// Empty for any other engine.
QString script(const QString& engine);

// The statements of a script in order, without comments and the closing ";". The scripts hold
// no literals, so a plain split on ";" is enough.
QStringList statements(const QString& script);

} // namespace dbschema
