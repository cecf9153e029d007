// Prints how long the guard post's views take on a large database: one CardholderView reopen
// for a card (what every accepted event costs) and the opening of every view.
#include "common/apperror.h"
#include "guardpost/db/database.h"
#include "guardpost/db/views.h"
#include "tools/demodb/demogen.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

QTextStream out(stdout);

// The figures of one measured step; print() sets them out as one line of the report.
struct Figures {
    double median, p95, max, mean; // microseconds
};

// Times each call of `step` by itself, so the spread is kept as well as the average. `times` must
// be at least 1: the figures are picked from the sorted list by index, and an empty list has no
// element to pick. Both callers in main() raise their count to 1 for that reason.
Figures measure(int times, const std::function<void(int)>& step) {
    std::vector<double> us;
    us.reserve(size_t(times));
    QElapsedTimer timer;
    for (int i = 0; i < times; ++i) {
        timer.start();
        step(i);
        us.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    double sum = 0;
    for (double v : us)
        sum += v;
    std::sort(us.begin(), us.end());
    // After the sort the figures are plain positions: with 1000 runs the median is element 500 and
    // p95 element 950, with a single run both are element 0. For an even count the median is the
    // upper of the two middle values, not their mean.
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 95 / 100)], us.back(),
            sum / double(us.size())};
}

void print(const QString& what, int times, const Figures& f) {
    // The negative width pads the name on its right and the positive ones pad the numbers on their
    // left, so the lines of different views stand in columns.
    out << QStringLiteral("%1  median %2 us  p95 %3 us  max %4 us  mean %5 us  (%6 runs)\n")
               .arg(what, -34)
               .arg(f.median, 9, 'f', 1)
               .arg(f.p95, 9, 'f', 1)
               .arg(f.max, 9, 'f', 1)
               .arg(f.mean, 9, 'f', 1)
               .arg(times);
    // Each line is shown as soon as it is measured, since the next figure may take a while.
    out.flush();
}

} // namespace

int main(int argc, char* argv[]) {
    // This has to precede the application object, which picks its platform plugin while it is
    // constructed. A value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the guard post's views."));
    parser.addHelpOption();
    const QCommandLineOption sizeOption(QStringLiteral("cardholders"),
                                        QStringLiteral("Rows of the built database (100000)."),
                                        QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Repetitions per figure (1000)."),
                                        QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("Use this database file instead of "
                                                     "building one."),
                                      QStringLiteral("FILE"));
    parser.addOptions({sizeOption, runsOption, dbOption});
    parser.process(app);
    // Text that is no number gives 0 from toInt(), which becomes one run here; measure() cannot
    // work with none.
    const int runs = std::max(1, parser.value(runsOption).toInt());

    try {
        // Declared before the database and the views, so it is destroyed after them: the directory
        // with the built file is removed only once they are gone.
        QTemporaryDir temp;
        DatabaseConfig config;
        if (parser.isSet(dbOption)) {
            config.name = parser.value(dbOption);
        } else {
            demodb::Options o;
            o.outDir = temp.path();
            o.cardholders = parser.value(sizeOption).toInt();
            o.photos = 0;
            QElapsedTimer build;
            build.start();
            const demodb::Result r = demodb::generate(o);
            out << "Built " << r.cardholders << " cardholders in " << build.elapsed() << " ms\n";
            config.name = r.databasePath;
        }

        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<Database> db = Database::open(config);
        out << "Database::open: " << double(timer.nsecsElapsed()) / 1000.0 << " us ("
            << db->location() << ")\n";
        Views views(*db);

        QStringList cards;
        {
            // The query lives in a block of its own, so its statement is released before anything
            // is timed on the same connection.
            QSqlQuery q(db->connection());
            q.exec(QStringLiteral("SELECT Card FROM Ankets WHERE NOT Deleted"));
            while (q.next())
                cards << q.value(0).toString();
        }
        // With no cards the random pick below would index an empty list.
        if (cards.isEmpty())
            throw AppError(QStringLiteral("no cardholders in %1").arg(db->location()));
        out << cards.size() << " live cards\n\n";

        // Start-up order, once, cold.
        timer.start();
        views.eventName.open();
        views.checkpoint.open();
        views.options.open();
        views.options.close();
        // The post's row has to be found while its view is open: its Code goes into the WHERE line
        // of postCheckpoint, which must be set before that view opens. Without a row for "all" the
        // first post is taken.
        views.post.open();
        if (!views.post.locate(QStringLiteral("LoginParam"), QStringLiteral("all")))
            views.post.first();
        views.postCheckpoint.setWhereLine(QStringLiteral("WHERE (KPP4Post.Post=%1)")
                                              .arg(views.post.asText(QStringLiteral("Code"))));
        views.post.close();
        views.postCheckpoint.open();
        views.user.open();
        views.user.close();
        out << "Start-up views, cold, all at once: " << double(timer.nsecsElapsed()) / 1000.0
            << " us\n\n";

        // A fixed seed repeats the same sequence of picks from one run to the next, so two runs
        // over the same database look up the same cards.
        QRandomGenerator random(42);
        View& holder = views.cardholder;
        // The card is set while the view is closed, so the following open() runs with it. first()
        // belongs to the timed work too.
        auto reopen = [&](const QString& card) {
            holder.close();
            holder.setCard(card);
            holder.open();
            holder.first();
        };
        print(QStringLiteral("CardholderView reopen, held card"), runs, measure(runs, [&](int) {
                  reopen(cards[int(random.bounded(quint32(cards.size())))]);
              }));
        print(QStringLiteral("CardholderView reopen, unknown card"), runs,
              measure(runs, [&](int) { reopen(QStringLiteral("999999999999")); }));
        out << "\n";

        for (View* v : {&views.cardholder, &views.eventName, &views.checkpoint, &views.options,
                        &views.post, &views.postCheckpoint, &views.user}) {
            // UserView gets a twentieth of the runs: 1000 become 50, and anything below 20 becomes
            // 1 rather than 0.
            const int n = v == &views.user ? std::max(1, runs / 20) : runs;
            print(v->name() + QStringLiteral(" open"), n, measure(n, [&](int) {
                      // Closing comes first because a view may still be open from the steps above
                      // or from the previous run; its cost is part of the figure.
                      v->close();
                      v->open();
                  }));
        }
        out << "\n(UserView scans every row for users; it is opened once per login.)\n";
    } catch (const AppError& e) {
        QTextStream(stderr) << "bench_db: " << e.text() << "\n";
        return 1;
    }
    return 0;
}
