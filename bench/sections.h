// The benchmark's sections. Each runs in a process of its own, so that memory figures are the
// guard post's and not left over from another section, and prints its rows (harness.h).
#pragma once

#include "bench/harness.h"

#include "guardpost/db/database.h"

#include <QSize>

namespace bench {

struct Settings {
    int records = 1000;        // event-to-screen samples in the tight loop
    int pacedRecords = 200;    // event-to-screen samples at a door's pace, of each kind
    int paceMs = 500;          // between two records at a door
    int pacedSet = 0;          // which of the installation's sets of unseen people to show
    int burst = 10000;         // records in the burst
    int burstPeople = 1000;    // distinct cardholders in the burst
    int soakRecords = 20000;   // records of the shift-long run
    int soakSwitchEvery = 200; // records between mode switches
    int startups = 10;         // program starts timed
    int clockRequests = 300;   // time-clock registrations
    int posts = 50;            // guard posts of the large site
    int siteRate = 500;        // records a second the large site's server writes
    int siteSeconds = 30;      // length of the large site's run
    bool quick = false;        // fewer repetitions everywhere
    bool recentEvents = false; // the strip of recent events ticked on (event, burst)
};

// The runs of the door-paced part (strip off, strip on, the Access file), each with people of
// its own; and the people each takes: the window's, the bare floor's, the in-process floor's.
constexpr int PacedSets = 3;
constexpr int PacedPeoplePerRecord = 3;

int protocolSection(const Settings& s);
int photoSection(const Settings& s);
int eventSection(const Settings& s, const Installation& inst);
int memorySection(const Settings& s, const Installation& inst);
int burstSection(const Settings& s, const Installation& inst);
int soakSection(const Settings& s, const Installation& inst);
int timeClockSection(const Settings& s);
// The installation as an Access file: change checks and how soon a change is shown.
int jetCheckSection(const Settings& s, const Installation& inst);
// The login and one event at 1,000,000 cardholders.
int millionSection(const Settings& s, const Installation& inst);

// The writer process of the on-screen figures (feeder.cpp).
int feederMain();
// A bare Qt box shown: the baseline of the programs' start-ups.
int bareBoxChild(int argc, char** argv);

// The display box of the full-mode picture in the window's default size, as the panel asks the
// photo loader for it.
QSize displayBox();

// The login's password check: UserView opened and searched as the dialog does it, the
// engine's plan for its query, and the floor: the one row it needs, fetched by the password.
struct LoginCheck {
    Stats times;
    Stats floor;
    QString plan;
};
LoginCheck loginCheck(const DatabaseConfig& config, const QString& password, int runs);
Row loginRow(const LoginCheck& login, const QString& where);

// Aims: the aim's text with whether this run met it.
QString aim(const QString& text, bool met);

} // namespace bench
