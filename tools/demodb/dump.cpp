#include "tools/demodb/dump.h"

#include "common/apperror.h"
#include "jet/jetreader.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace demodb {

namespace {

QString typeName(quint8 type) {
    switch (jet::FieldType(type)) {
    case jet::FieldType::Boolean:
        return QStringLiteral("boolean");
    case jet::FieldType::Byte:
        return QStringLiteral("byte");
    case jet::FieldType::Integer:
        return QStringLiteral("integer");
    case jet::FieldType::Long:
        return QStringLiteral("long");
    case jet::FieldType::Currency:
        return QStringLiteral("currency");
    case jet::FieldType::Single:
        return QStringLiteral("single");
    case jet::FieldType::Double:
        return QStringLiteral("double");
    case jet::FieldType::DateTime:
        return QStringLiteral("datetime");
    case jet::FieldType::Binary:
        return QStringLiteral("binary");
    case jet::FieldType::Text:
        return QStringLiteral("text");
    case jet::FieldType::Ole:
        return QStringLiteral("ole");
    case jet::FieldType::Memo:
        return QStringLiteral("memo");
    case jet::FieldType::Guid:
        return QStringLiteral("guid");
    case jet::FieldType::Decimal:
        return QStringLiteral("decimal");
    }
    return QStringLiteral("type 0x%1").arg(type, 2, 16, QChar(u'0'));
}

// One JSON value as text.
QString json(const QJsonValue& v) {
    const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QVector<int> everyField(const jet::TableDefinition& t) {
    QVector<int> all;
    for (int i = 0; i < t.fields.size(); ++i)
        all << i;
    return all;
}

} // namespace

void dumpAccessFile(const QString& path, const QString& password, QTextStream& out) {
    const auto unreadable = [&](const QString& why) {
        return AppError(QStringLiteral("Не удалось прочитать базу данных Microsoft Access %1: %2")
                            .arg(QDir::toNativeSeparators(path), why));
    };
    try {
        jet::Reader reader(path);
        const QString stored = reader.header().password;
        if (!stored.isEmpty() && password.isEmpty())
            throw AppError(
                QStringLiteral("база данных защищена паролем, а пароль не задан (--password)"));
        if (!stored.isEmpty() && stored != password)
            throw AppError(QStringLiteral("неверный пароль базы данных"));
        // Every table is read before a byte is written: a file that fails gives its message
        // alone, not half a document.
        QVector<jet::TableDefinition> tables;
        for (const jet::Reader::Entry& e : reader.tables()) {
            if (!e.system)
                tables << reader.definition(e);
        }
        for (const jet::TableDefinition& t : tables)
            reader.readRows(t, everyField(t), [](const QVector<jet::Value>&) {});
        out << "{\"tables\": {";
        bool firstTable = true;
        for (const jet::TableDefinition& t : tables) {
            out << (firstTable ? "\n  " : ",\n  ") << json(t.name) << ": {\"columns\": [";
            firstTable = false;
            QStringList names;
            for (int i = 0; i < t.fields.size(); ++i) {
                out << (i ? ", " : "") << "[" << json(t.fields[i].name) << ", "
                    << json(typeName(t.fields[i].type)) << "]";
                names << json(t.fields[i].name);
            }
            out << "], \"rows\": [";
            bool firstRow = true;
            reader.readRows(t, everyField(t), [&](const QVector<jet::Value>& values) {
                out << (firstRow ? "\n    {" : ",\n    {");
                firstRow = false;
                for (int i = 0; i < values.size(); ++i)
                    out << (i ? ", " : "") << names[i] << ": " << json(jet::jsonOf(values[i]));
                out << "}";
            });
            out << (firstRow ? "]}" : "\n  ]}");
        }
        out << (firstTable ? "}}\n" : "\n}}\n");
        out.flush();
    } catch (const AppError& e) {
        throw unreadable(e.text());
    }
}

} // namespace demodb
