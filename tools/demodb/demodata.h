// The demo installation's people, places and texts, and the random choices among them.
#pragma once

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace demodb {

// One seed gives one installation: every choice comes from here, in a fixed order.
class Random {
public:
    explicit Random(quint64 seed) : g_(seed) {}
    int below(int n) { return int(g_.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N> const T& pick(const T (&items)[N]) {
        return items[below(int(N))];
    }
    double real() { return g_.generateDouble(); }

private:
    QRandomGenerator g_;
};

struct Person {
    bool female = false;
    QString surname, name, patronymic;
};
Person randomPerson(Random& r);

struct Job {
    QString firm, department, position;
};
Job guestJob(Random& r);
Job employeeJob(Random& r);
// The demo users work in the security service.
Job securityJob(const QString& role);

QString passportSeries(Random& r);
QString passportNumber(Random& r);
QString carMark(Random& r);
QString plate(Random& r);

// A note for some cardholders, as the pass office types it; none for most.
std::optional<QString> randomNote(Random& r, bool guest);

// The note as Windows' rich edit control writes it: Windows-1251 with \'hh escapes.
QString richTextNote(const QStringList& paragraphs, int emphasised, bool red);

// A card number as the readers give it: 12 digits.
QString cardText(qint64 number);

struct CheckpointDef {
    int code;
    int device;
    const char* name;
};
struct PostDef {
    int code;
    const char* name;
    const char* loginParam;
    QList<int> checkpoints;
};
struct EventDef {
    int code;
    const char* name;
};
struct UserDef {
    const char* password;
    int dostup;
    bool deleted;
    const char* role;
};
std::span<const CheckpointDef> checkpoints();
const QList<PostDef>& posts();
std::span<const EventDef> events();
std::span<const UserDef> users();

} // namespace demodb
