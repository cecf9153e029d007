#include "guardpost/db/views.h"

#include "common/apperror.h"
#include "common/cp1251.h"
#include "guardpost/db/database.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <optional>

namespace {

bool isIntegerType(int id) {
    switch (id) {
    // Bool counts as an integer, so a column of truth values is searched by 0 and 1.
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool isRealType(int id) {
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool isTextType(int id) {
    return id == QMetaType::QString || id == QMetaType::QByteArray;
}

// The value of a field as an integer; an empty field is 0; text that is no integer has none.
std::optional<qint64> integerOf(const QVariant& v) {
    // Zero stands for an empty field here and for empty text below, so a search for 0 also stops
    // at a field with no value.
    if (v.isNull())
        return 0;
    const int id = v.typeId();
    if (id == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (isRealType(id)) {
        const double d = v.toDouble();
        // The floor test turns away fractions and NaN; the bounds, just inside the range of
        // qint64, turn away infinity and whatever the cast could not hold. 2.0 gives 2, while 2.5
        // has no integer.
        if (std::floor(d) != d || d < -9.2e18 || d > 9.2e18)
            return std::nullopt;
        return qint64(d);
    }
    if (isTextType(id)) {
        const QString s =
            id == QMetaType::QByteArray ? cp1251::decode(v.toByteArray()) : v.toString();
        if (s.isEmpty())
            return 0;
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The value of a field as text; an empty field is "".
QString textOf(const QVariant& v) {
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        // Capitalised on purpose of comparison: QVariant's own text would be "true" or "false",
        // and locate() compares texts exactly.
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return cp1251::decode(v.toByteArray());
    default:
        return v.toString();
    }
}

} // namespace

View::View(Database& db, QString name, QStringList lines, QObject* parent)
    : QObject(parent), db_(db), name_(std::move(name)), lines_(std::move(lines)) {}

View::~View() = default;

QString View::queryText() const {
    return lines_.join(u'\n');
}

void View::open() {
    // Closing first lets listeners hear afterClose before the new rows arrive, and leaves open_
    // false if anything below throws.
    if (open_)
        close();
    db_.recover(queryText());
    // A statement belongs to the connection it was prepared on, so one from another generation is
    // dropped. The check comes after recover(), so that it sees the generation the query will run
    // under.
    if (prepared_ && preparedGeneration_ != db_.generation())
        prepared_.reset();
    // A card view is reopened for every event: its statement is prepared once and run again
    // with the next card, instead of being parsed anew each time.
    std::unique_ptr<QSqlQuery> adhoc;
    QSqlQuery* query = nullptr;
    const QString text = queryText();
    ++queries_;
    if (hasCard_) {
        // setWhereLine() may have changed the text since the last run; the stored copy shows
        // whether the statement still fits it.
        if (!prepared_ || preparedText_ != text) {
            prepared_.reset();
            auto fresh = std::make_unique<QSqlQuery>(db_.connection());
            fresh->setForwardOnly(true);
            if (!fresh->prepare(text))
                fail(*fresh);
            // Kept only once prepare() has succeeded, so prepared_ never holds a statement that
            // failed to parse.
            prepared_ = std::move(fresh);
            preparedText_ = text;
            preparedGeneration_ = db_.generation();
        }
        query = prepared_.get();
        // A null card binds as NULL, which no row holds.
        query->bindValue(QStringLiteral(":card"), card_.isNull()
                                                      ? QVariant(QMetaType::fromType<QString>())
                                                      : QVariant(card_));
        if (!query->exec())
            fail(*query);
    } else {
        adhoc = std::make_unique<QSqlQuery>(db_.connection());
        query = adhoc.get();
        query->setForwardOnly(true);
        if (!query->exec(text))
            fail(*query);
    }
    load(*query);
}

Match View::matchOf(const QString& field, const QString& value) const {
    return pickable_ ? Match{field, value} : Match{};
}

bool View::ready() const {
    return db_.ready(queryText());
}

void View::whenReady(QObject* context, std::function<void()> then) {
    db_.whenReady(queryText(), [guard = QPointer<QObject>(context), then = std::move(then)] {
        if (guard)
            then();
    });
}

bool View::readyToMatch(const QString& field, const QString& value) const {
    return db_.ready(matchingQueryText(field), matchOf(field, value));
}

void View::whenReadyToMatch(QObject* context, const QString& field, const QString& value,
                            std::function<void()> then) {
    db_.whenReady(
        matchingQueryText(field),
        [guard = QPointer<QObject>(context), then = std::move(then)] {
            if (guard)
                then();
        },
        matchOf(field, value));
}

QString View::matchingQueryText(const QString& field) const {
    // The field becomes part of the query text: a name of letters, digits and "_" only.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // Names cannot be bound as parameters, which is why the field is checked here while the value
    // goes in through :match.
    if (!name.match(field).hasMatch())
        throw AppError(QStringLiteral("Поле %1 отсутствует в %2").arg(field, name_));
    // The view's text becomes a subquery, where a closing ";" would end the statement too early.
    QString text = queryText().trimmed();
    if (text.endsWith(u';'))
        text.chop(1);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the view's text would
    // stay as it is.
    return QStringLiteral("SELECT * FROM (%1) AS matched WHERE matched.%2=:match").arg(text, field);
}

void View::openMatching(const QString& field, const QString& value) {
    const QString text = matchingQueryText(field);
    if (open_)
        close();
    db_.recover(text, matchOf(field, value));
    // The engine narrows with its index; the rows are then compared exactly, as locate()
    // does, since an engine may compare texts without regard to case.
    QSqlQuery query(db_.connection());
    query.setForwardOnly(true);
    if (!query.prepare(text))
        fail(query);
    query.bindValue(QStringLiteral(":match"), value);
    if (!query.exec())
        fail(query);
    load(query,
         [&](const QVector<QVariant>& row) { return textOf(row[fieldIndex(field)]) == value; });
}

void View::load(QSqlQuery& query, const std::function<bool(const QVector<QVariant>&)>& keep) {
    const QSqlRecord record = query.record();
    const int count = record.count();
    fields_.clear();
    kinds_.clear();
    rows_.clear();
    for (int i = 0; i < count; ++i) {
        // Stored in lower case, the form fieldIndex() looks for, so callers may write field names
        // in any case.
        fields_ << record.fieldName(i).toLower();
        const int id = record.field(i).metaType().id();
        // Kinds come from the column types the driver reports, not from the values; locate() picks
        // its comparison by them and falls back on the searched value when the kind is Unknown.
        kinds_ << (isIntegerType(id) ? Kind::Integer
                   : isRealType(id)  ? Kind::Real
                   : isTextType(id)  ? Kind::Text
                                     : Kind::Unknown);
    }
    while (query.next()) {
        QVector<QVariant> row;
        row.reserve(count);
        for (int i = 0; i < count; ++i)
            row << query.value(i);
        if (!keep || keep(row))
            rows_ << std::move(row);
    }
    // next() returns false both at the end and on an error, so only this check tells a complete
    // result from one cut short.
    if (query.lastError().type() != QSqlError::NoError)
        fail(query);
    // A prepared statement stays; the engine's cursor and locks are let go.
    query.finish();
    // The cursor and open_ are set before the signal, so a listener can read the first row at
    // once. -1 means there is no current row.
    cursor_ = rows_.isEmpty() ? -1 : 0;
    open_ = true;
    emit afterOpen();
}

void View::fail(const QSqlQuery& query) {
    const QString text = QStringLiteral("Ошибка запроса %1 к базе данных %2: %3")
                             .arg(name_, db_.location(), query.lastError().text().trimmed());
    // SQLite's SQLITE_BUSY and SQLITE_LOCKED, PostgreSQL's lock_not_available.
    const QString code = query.lastError().nativeErrorCode();
    const bool busy =
        code == QLatin1String("5") || code == QLatin1String("6") || code == QLatin1String("55P03");
    fields_.clear();
    kinds_.clear();
    rows_.clear();
    cursor_ = -1;
    // Prepared anew next time, on a connection opened afresh (`query` may be the prepared one).
    prepared_.reset();
    db_.markBroken();
    if (busy)
        throw DatabaseBusy(text);
    throw AppError(text);
}

void View::close() {
    const bool wasOpen = open_;
    open_ = false;
    fields_.clear();
    kinds_.clear();
    rows_.clear();
    cursor_ = -1;
    // Closing a view that is not open still clears it but emits nothing, so listeners hear one
    // afterClose per opening.
    if (wasOpen)
        emit afterClose();
}

void View::setWhereLine(const QString& text) {
    // While the view is open its rows belong to the present text, so the text may change only
    // between close() and open().
    if (open_)
        throw AppError(QStringLiteral("Текст запроса %1 нельзя менять, пока представление открыто")
                           .arg(name_));
    while (lines_.size() < 3)
        lines_ << QString();
    // Index 2 is the third line whatever it holds. This suits views laid out as SELECT, FROM,
    // WHERE; in CheckpointView the third line is the ORDER BY, which would be replaced.
    lines_[2] = text;
}

void View::setCard(const QString& card) {
    // Takes effect at the next open(); rows already loaded stay. From the first call on, even with
    // a null card, open() uses the prepared statement and binds :card.
    card_ = card;
    hasCard_ = true;
}

void View::first() {
    if (!open_)
        return;
    cursor_ = rows_.isEmpty() ? -1 : 0;
    // Emitted for an empty result too, so listeners must allow for there being no current row.
    emit afterScroll();
}

// Searches the loaded rows from the top and stops at the first match, so among duplicates the
// earliest wins. Without a match the cursor stays where it was and no signal is sent; an unknown
// field throws.
bool View::locate(const QString& field, const QVariant& value) {
    if (!open_)
        return false;
    const int index = fieldIndex(field);
    Kind kind = kinds_[index];
    if (kind == Kind::Unknown)
        kind = isIntegerType(value.typeId()) ? Kind::Integer
               : isRealType(value.typeId())  ? Kind::Real
                                             : Kind::Text;
    int found = -1;
    if (kind == Kind::Integer) {
        // Both sides are brought to integers, so the text "12" finds 12 in an integer column. A
        // value with no integer form, such as "12a", ends the search, and a cell without one never
        // equals the key.
        const std::optional<qint64> key = integerOf(value);
        if (!key)
            return false;
        for (int i = 0; i < rows_.size() && found < 0; ++i) {
            if (integerOf(rows_[i][index]) == key)
                found = i;
        }
    } else if (kind == Kind::Real) {
        const double key = value.isNull() ? 0.0 : value.toDouble();
        for (int i = 0; i < rows_.size() && found < 0; ++i) {
            const QVariant& cell = rows_[i][index];
            // Compared exactly, with no tolerance; an empty cell counts as 0.0.
            if ((cell.isNull() ? 0.0 : cell.toDouble()) == key)
                found = i;
        }
    } else {
        const QString key = textOf(value);
        for (int i = 0; i < rows_.size() && found < 0; ++i) {
            if (textOf(rows_[i][index]) == key)
                found = i;
        }
    }
    if (found < 0)
        return false;
    cursor_ = found;
    emit afterScroll();
    return true;
}

int View::fieldIndex(const QString& field) const {
    const QString wanted = field.toLower();
    const int index = fields_.indexOf(wanted);
    if (index >= 0)
        return index;
    throw AppError(QStringLiteral("Поле %1 отсутствует в %2").arg(field, name_));
}

QVariant View::current(const QString& field) const {
    if (!open_)
        return {};
    // Looked up before the cursor is checked, so a wrong field name throws even when the result
    // has no rows.
    const int index = fieldIndex(field);
    if (cursor_ < 0)
        return {};
    return rows_[cursor_][index];
}

QString View::asText(const QString& field) const {
    return textOf(current(field));
}

qint64 View::asInteger(const QString& field) const {
    // Text that is no integer and fractions such as 2.5 read as 0, just like an empty field;
    // isNull() tells only the empty one apart.
    return integerOf(current(field)).value_or(0);
}

bool View::asBoolean(const QString& field) const {
    const QVariant v = current(field);
    if (v.isNull())
        return false;
    // Any integer but 0 is true, which covers both 1 and the -1 that Access uses for True. Values
    // with no integer form, such as 0.5 or the text "True", are left to QVariant's own rule.
    if (const auto n = integerOf(v))
        return *n != 0;
    return v.toBool();
}

bool View::isNull(const QString& field) const {
    // Also true when the view is closed or has no rows, since current() then returns a null value.
    return current(field).isNull();
}

Views::Views(Database& db)
    : cardholder(db, QStringLiteral("CardholderView"),
                 {QStringLiteral("SELECT Code, Card, Foto, TabN, Name1, Name2, Name3, PGuest, "
                                 "Firm, Otdel, Work, PasportS, PasportN, TranspMark, TranspNum, "
                                 "Mem1"),
                  QStringLiteral("FROM Ankets"),
                  QStringLiteral("WHERE (Card=:card) and (not Deleted)"),
                  QStringLiteral("ORDER BY Card;")}),
      eventName(db, QStringLiteral("EventNameView"),
                {QStringLiteral("SELECT Code, Name"), QStringLiteral("FROM ListEvents;")}),
      checkpoint(db, QStringLiteral("CheckpointView"),
                 {QStringLiteral("SELECT NumDevice, Name"), QStringLiteral("FROM ListKPP"),
                  QStringLiteral("ORDER BY NumDevice;")}),
      options(db, QStringLiteral("OptionsView"),
              {QStringLiteral("SELECT *"), QStringLiteral("FROM Options;")}),
      post(db, QStringLiteral("PostView"),
           {QStringLiteral("SELECT *"), QStringLiteral("FROM ListPost;")}),
      postCheckpoint(
          db, QStringLiteral("PostCheckpointView"),
          {QStringLiteral("SELECT KPP4Post.*,  ListKPP.NumDevice"),
           QStringLiteral("FROM KPP4Post LEFT JOIN ListKPP ON KPP4Post.KPP=ListKPP.Code"),
           // No post is chosen yet: no checkpoint belongs to it.
           QStringLiteral("WHERE (KPP4Post.Post=0)"),
           QStringLiteral("ORDER BY ListKPP.NumDevice;")}),
      user(db, QStringLiteral("UserView"),
           {QStringLiteral("SELECT UserPass, Dostup, Firm, Card, Name1, Name2, Name3, Code"),
            QStringLiteral("FROM Ankets"), QStringLiteral("WHERE (UserPass<>'') and (not Deleted)"),
            QStringLiteral("ORDER BY UserPass;")}),
      recentCardholder(db, cardholder.name(), cardholder.lines()),
      withdrawnCard(db, QStringLiteral("WithdrawnCardView"),
                    {QStringLiteral("SELECT Code"), QStringLiteral("FROM Ankets"),
                     QStringLiteral("WHERE (Card=:card) and (Deleted)"), QStringLiteral(";")}) {
    // The login reads only the rows holding the typed password.
    user.setPickable();
    // Until an event gives a card, the parameter is NULL and the view stays empty.
    cardholder.setCard(QString());
    recentCardholder.setCard(QString());
    withdrawnCard.setCard(QString());
}
