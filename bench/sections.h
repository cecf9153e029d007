// The benchmark's sections. Each runs in a process of its own, so that memory figures are the
// guard post's and not left over from another section, and prints its rows (harness.h).
#pragma once

#include "harness.h"

namespace bench {

struct Settings {
    int records = 1000;        // event-to-screen samples
    int burst = 10000;         // records in the burst
    int burstPeople = 1000;    // distinct cardholders in the burst
    int soakRecords = 20000;   // records of the shift-long run
    int soakSwitchEvery = 200; // records between mode switches
    int startups = 10;         // program starts timed
    int clockRequests = 300;   // time-clock registrations
    bool quick = false;        // fewer repetitions everywhere
};

int protocolSection(const Settings& s);
int photoSection(const Settings& s);
int eventSection(const Settings& s, const Installation& inst);
int burstSection(const Settings& s, const Installation& inst);
int soakSection(const Settings& s, const Installation& inst);
int timeClockSection(const Settings& s);
// The installation as an Access file: change checks and how soon a change is shown.
int jetCheckSection(const Settings& s, const Installation& inst);

// Run in a child process started by the parent, which times from before the start to the
// moment the child reports ("SHOWN <ns>").
enum class StartupKind { LoginDialog, Admitted, BareDialog };
int startupChild(StartupKind kind, int argc, char** argv);

// The display box of the full-mode picture in the window's default size, as the panel asks the
// photo loader for it.
QSize displayBox();

} // namespace bench
