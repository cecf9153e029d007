// The guard post's views: queries kept as lines of text, opened, searched, read, closed.
// Rows are loaded into memory at open and searched there.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

#include "common/apperror.h"

class Database;
class QSqlQuery;
struct Match;

// A view's query failed because another program holds the database locked: the data is there,
// only not to be read now.
class DatabaseBusy : public AppError {
public:
    using AppError::AppError;
};

class View : public QObject {
    Q_OBJECT
public:
    View(Database& db, QString name, QStringList lines, QObject* parent = nullptr);
    ~View() override;

    const QString& name() const { return name_; }
    const QStringList& lines() const { return lines_; }
    QString queryText() const; // the lines joined with line breaks

    // Runs the query (an open view runs it again); the cursor stands on the first row.
    // Emits afterOpen. Throws AppError with the engine's text when the database rejects the
    // query (DatabaseBusy when it is locked); the view is closed then.
    void open();
    // Opens with only the rows whose field equals the text exactly, in the view's order, the
    // cursor on the first: where open() and locate() would stand, without reading the rows
    // that do not match. Emits afterOpen.
    void openMatching(const QString& field, const QString& value);
    // The query openMatching() runs, with the parameter ":match".
    QString matchingQueryText(const QString& field) const;
    // Emits afterClose when the view was open.
    void close();
    bool isOpen() const { return open_; }
    bool isEmpty() const { return rows_.isEmpty(); }
    int rowCount() const { return int(rows_.size()); }

    // Replaces the third line; only while closed (throws AppError otherwise).
    void setWhereLine(const QString& text);
    // The card-number parameter ":card", bound at open, never part of the query text.
    void setCard(const QString& card);
    const QString& card() const { return card_; }
    // The queries the view has run, failed ones too.
    int queryCount() const { return queries_; }

    // Whether open() would run at once, rather than wait for the database's first reading of
    // a table it needs (an Access file's cardholders are read after the start).
    bool ready() const;
    // Runs `then` once ready() holds, at once when it does; not when `context` has gone.
    void whenReady(QObject* context, std::function<void()> then);
    // The same for openMatching(field, value) alone.
    bool readyToMatch(const QString& field, const QString& value) const;
    void whenReadyToMatch(QObject* context, const QString& field, const QString& value,
                          std::function<void()> then);
    // The view reads the cardholders alone, each field as stored there: the rows it matches by
    // a field may be picked out of an Access file before all cardholders are read.
    void setPickable() { pickable_ = true; }

    // Moves to the first row. Emits afterScroll.
    void first();
    // The first row, in the view's order, whose field equals the value; the cursor moves there
    // and true is returned (afterScroll is emitted). Otherwise false and the cursor stays.
    // Integers compare by value; texts whole and exactly; an empty field as 0 or "".
    bool locate(const QString& field, const QVariant& value);

    // The current row's values; on an empty or closed view "", 0 and false. Field names are
    // looked up without regard to case. A field the open view does not have throws AppError.
    QString asText(const QString& field) const;
    qint64 asInteger(const QString& field) const;
    bool asBoolean(const QString& field) const;
    // True when the current row holds no value in the field (NULL), or there is no row.
    bool isNull(const QString& field) const;

signals:
    void afterOpen();
    void afterClose();
    void afterScroll();

private:
    enum class Kind { Integer, Real, Text, Unknown };
    int fieldIndex(const QString& field) const;
    QVariant current(const QString& field) const;
    // The query's rows, or those `keep` accepts.
    void load(QSqlQuery& query, const std::function<bool(const QVector<QVariant>&)>& keep = {});
    [[noreturn]] void fail(const QSqlQuery& query);

    Database& db_;
    QString name_;
    QStringList lines_;
    QString card_;
    bool hasCard_ = false;
    bool open_ = false;
    QStringList fields_; // lower-cased
    QVector<Kind> kinds_;
    QVector<QVector<QVariant>> rows_;
    int cursor_ = -1;
    std::unique_ptr<QSqlQuery> prepared_; // the card view's statement, kept between opens
    QString preparedText_;
    int preparedGeneration_ = 0;
    int queries_ = 0;
    bool pickable_ = false;
    // What openMatching(field, value) asks of the database: only those rows, when pickable.
    Match matchOf(const QString& field, const QString& value) const;
};

// The seven views of the guard post, over one connection, and a second cardholder view.
struct Views {
    explicit Views(Database& db);
    View cardholder;     // Ankets by card (parameter), not Deleted, ordered by Card
    View eventName;      // ListEvents
    View checkpoint;     // ListKPP by NumDevice
    View options;        // Options
    View post;           // ListPost
    View postCheckpoint; // KPP4Post with NumDevice; third line: WHERE (KPP4Post.Post=<code>)
    View user;           // Ankets users by UserPass

    // The cardholder view's query again, for the recent-events strip: looking up its entries
    // leaves the panel's view where it stands.
    View recentCardholder;
    // Withdrawn rows of a card (parameter): a card no other row holds was taken from its holder.
    View withdrawnCard;
};
