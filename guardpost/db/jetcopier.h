// The Access engine's table copier: a table of the file into SQLite, its values bound as the
// views' texts expect them. For the engine's own files only.
#pragma once

#include "guardpost/db/jetengine.h"
#include "jet/jetreader.h"

struct sqlite3_stmt;

// The file opened by the reader, for one round of loading.
class JetEngine::TableCopier {
public:
    explicit TableCopier(const QString& path) : reader_(path) {}

    // Throws Failure when the file has no table `name`.
    const jet::Reader::Entry& entry(const QString& name) const;

    // Creates `table` in the SQLite database `db` with the rows of the file; with `match`,
    // only the rows it gives, the others' fields not decoded. `stop` ends it; `duringLoad`, a
    // test's hook, runs every 1,024 rows. Returns the rows put in.
    unsigned load(const Table& table, sqlite3* db, const std::atomic<bool>& stop,
                  const std::function<void(const QString&, unsigned)>& duringLoad,
                  const Match* match = nullptr);

    const jetfile::Header& header() const { return reader_.header(); }
    // The reader's notePages() and notedPagesUnchanged().
    void notePages() { reader_.notePages(); }
    bool notedPagesUnchanged() { return reader_.notedPagesUnchanged(); }

private:
    // Values as the views' texts expect them: yes/no as 1 and 0, dates as text.
    static void bind(sqlite3_stmt* s, int slot, const jet::Value& v, QString& dateText);

    jet::Reader reader_;
};
