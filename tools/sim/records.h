// Event records as the simulated server writes them.
//
// The guard post reads the device number from positions 1-5 and 8, and the event code of a
// record whose status is not "Ok" from positions 7-8. Position 8 therefore carries both the
// device's last digit and the code's last digit: a record can only say what is meant when the
// two are equal. Records are built under that rule and refused otherwise.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <optional>

namespace sim {

inline constexpr int MaxDevice = 999999; // six digits
inline constexpr int MaxEventCode = 99;  // two digits
inline constexpr int CardLength = 12;

struct RecordFields {
    int device = 0;
    int eventCode = 0; // written at 7-8; its last digit is the device's last digit
    QByteArray card;   // 12 bytes
    QByteArray status; // 2 bytes
    QDateTime time;
};

// The 44 bytes (without "#"), or nothing when the fields cannot be written so that the guard
// post reads them back: device beyond six digits, code beyond two or not ending in the
// device's last digit, card not 12 bytes, status not 2.
std::optional<QByteArray> makeEventRecord(const RecordFields& fields);

// Whether an event's name says the person went through ("Проход разрешен", "Пропуск охраной"):
// such a reason must never come with a refusal.
bool grantingEventName(const QString& name);

// The code to write for a device: one of `knownCodes` (0..99) ending in the device's last
// digit; a refusal takes one that is not in `granting`, a grant one that is, where there is
// such a code; when there is no fitting code at all, the digit itself.
int fittingEventCode(int device, bool refused, const QList<int>& knownCodes,
                     QRandomGenerator& random, const QSet<int>& granting = {1});

struct StatusWeight {
    QByteArray status;
    int weight = 0;
};
// "Ok:60,No:20,20:10,05:10": two-character statuses with whole, non-negative weights whose sum
// is positive. Nothing when the text is not of that form.
std::optional<QList<StatusWeight>> parseStatusMix(const QString& text);
QString defaultStatusMix();

struct RecordPools {
    QList<int> ownDevices;      // checkpoints of the guard post being fed
    QList<int> foreignDevices;  // checkpoints of other posts
    QList<QByteArray> cards;    // known cards, 12 bytes each
    QList<int> eventCodes;      // known event codes
    QSet<int> grantingCodes{1}; // those whose names say the person went through
};

struct GeneratedRecord {
    RecordFields fields;
    QByteArray bytes; // 44 bytes, without "#"
    bool foreign = false;
    bool unknownCard = false;
};

class RecordGenerator {
public:
    // Devices beyond six digits cannot be written and are left out of the pools.
    RecordGenerator(RecordPools pools, QList<StatusWeight> statuses, double foreignShare,
                    double unknownShare, quint32 seed);
    GeneratedRecord next(const QDateTime& now);

private:
    int pickDevice(bool foreign);
    QByteArray pickCard(bool unknown);
    QByteArray pickStatus();

    RecordPools pools_;
    QList<StatusWeight> statuses_;
    int totalWeight_ = 0;
    double foreignShare_;
    double unknownShare_;
    QSet<int> knownDevices_;
    QSet<QByteArray> knownCards_;
    QRandomGenerator random_;
};

} // namespace sim
