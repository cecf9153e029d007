// A large site: many guard posts, each a process of its own with its own checkpoints, against
// one simulator and one PostgreSQL server on this machine.
#pragma once

#include "bench/harness.h"
#include "bench/sections.h"

#include <QProcessEnvironment>

namespace bench {

struct ScaleRun {
    Settings settings;
    QString self;   // this program, for the posts' processes
    QString folder; // where the site's files go
    QProcessEnvironment environment;
    // The rows; empty when the run failed (told on standard error).
    QList<Row> run();
};

// One post of the site (`--section post`): LoginParam, password, seconds, database host, port,
// user and name as arguments.
int postChild(const Settings& s, const QStringList& arguments);

} // namespace bench
