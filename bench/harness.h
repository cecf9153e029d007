// Small pieces shared by the benchmark's sections: clocks, statistics, process figures, the
// rows of the printed table, and the demo installation every section works on.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace bench {

// Monotonic nanoseconds, comparable between processes of this machine.
qint64 nowNs();

struct Stats {
    std::vector<double> values; // in the unit the caller chose
    void add(double v) { values.push_back(v); }
    double percentile(double p) const;
    double median() const { return percentile(50); }
    double p99() const { return percentile(99); }
    int count() const { return int(values.size()); }
};

// Runs `step` `times` times; microseconds of each run.
Stats timeRuns(int times, const std::function<void(int)>& step);

// From /proc/self/status, in MB; 0 where there is no /proc.
double vmRssMb();
double vmHwmMb();
// Starts the peak (VmHWM) afresh from the current resident size, where the kernel allows.
void resetPeakMemory();
int openDescriptors();
// Where an Access file's copy lives: the copy's files the process `pid` (0: this one) holds
// open, how much they take, and on what kind of file system.
QString copyWhere(qint64 pid = 0);

// One line of the table. Sections print rows on stdout as "ROW\t" + fields joined by tabs;
// the parent process collects them.
struct Row {
    QString figure;
    QString measured;
    QString baseline; // the floor or baseline it is compared with
    QString ratio;
    QString aim;
};
void emitRow(const Row& row);
QString ms(double microseconds, int decimals = 2);
QString times(double ratio);

// Where a section finds the installation built by the parent.
struct Installation {
    QString folder;              // holds bd/mirtal.mdb and FOTO/
    QString database;            // bd/mirtal.mdb
    QString guardPass;           // a guard admitted at level 1
    QStringList photoCards;      // cardholders with a 640 x 480 photo, one photo each
    QStringList largePhotoCards; // cardholders with a 24 MP photo, one file each
    // Cardholders with a photo of their own that only the door-paced part shows, so that none
    // of them was looked up, decoded or painted before it: a set for each run of it.
    QStringList pacedCards;
    QList<int> devices; // the checkpoints of the post "all"
    int cardholders = 0;
    QString twin; // for an Access file: the SQLite file with the same rows, empty otherwise
};
Installation readInstallation(const QString& folder);
void writeInstallation(const Installation& inst);

// A 44-byte event record for a checkpoint of the post; "Ok" or "No".
QByteArray eventRecord(int device, const QString& card, const char* status, int second);

// Points the database's server address at 127.0.0.1:port (the installation is the bench's own).
void setServerPort(const QString& database, quint16 port);

} // namespace bench
