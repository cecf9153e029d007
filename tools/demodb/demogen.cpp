#include "demogen.h"

#include "apperror.h"
#include "cp1251.h"
#include "schema.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <atomic>
#include <optional>

namespace demodb {

namespace {

const char* const MaleSurnames[] = {
    "Иванов",     "Смирнов",    "Кузнецов",   "Попов",      "Васильев",  "Петров",
    "Соколов",    "Михайлов",   "Новиков",    "Фёдоров",    "Морозов",   "Волков",
    "Алексеев",   "Лебедев",    "Семёнов",    "Егоров",     "Павлов",    "Козлов",
    "Степанов",   "Николаев",   "Орлов",      "Андреев",    "Макаров",   "Никитин",
    "Захаров",    "Зайцев",     "Соловьёв",   "Борисов",    "Яковлев",   "Григорьев",
    "Романов",    "Воробьёв",   "Сергеев",    "Кузьмин",    "Фролов",    "Александров",
    "Дмитриев",   "Королёв",    "Гусев",      "Киселёв",    "Ильин",     "Максимов",
    "Поляков",    "Сорокин",    "Виноградов", "Ковалёв",    "Белов",     "Медведев",
    "Антонов",    "Тарасов",    "Жуков",      "Баранов",    "Филиппов",  "Комаров",
    "Давыдов",    "Беляев",     "Герасимов",  "Богданов",   "Осипов",    "Сидоров",
    "Матвеев",    "Титов",      "Марков",     "Миронов",    "Крылов",    "Куликов",
    "Карпов",     "Власов",     "Мельников",  "Денисов",    "Гаврилов",  "Тихонов",
    "Казаков",    "Афанасьев",  "Данилов",    "Савельев",   "Тимофеев",  "Фомин",
    "Чернов",     "Абрамов",    "Мартынов",   "Ефимов",     "Щербаков",  "Назаров",
    "Калинин",    "Исаев",      "Быков",      "Маслов",     "Родионов",  "Коновалов",
    "Лазарев",    "Воронин",    "Климов",     "Филатов",    "Голубев",   "Кудрявцев",
    "Прохоров",   "Наумов",     "Потапов",    "Журавлёв",   "Трофимов",  "Леонов",
    "Соболев",    "Ермаков",    "Колесников", "Гончаров",   "Никифоров", "Котов",
    "Гришин",     "Архипов",    "Громов",     "Кириллов",   "Малышев",   "Панов",
    "Моисеев",    "Румянцев",   "Акимов",     "Бирюков",    "Горбунов",  "Галкин",
    "Скворцов",   "Белоусов",   "Нестеров",   "Цветков",    "Логинов",   "Краснов",
    "Демидов",    "Рыбаков",    "Плотников",  "Литвинов",   "Ершов",     "Ушаков",
    "Рябов",      "Лобанов",    "Бородин",    "Некрасов",   "Бобров",    "Жданов",
    "Дроздов",    "Лавров",     "Зуев",       "Ларин",      "Серов",     "Зотов",
    "Фокин",      "Шишкин",     "Носов",      "Зверев",     "Седов",     "Панин",
    "Головин",    "Ульянов",    "Зимин",      "Костин",     "Суворов",   "Корнеев",
    "Булгаков",   "Вишневский", "Островский", "Покровский", "Толстой",   "Шевченко",
    "Бондаренко", "Ковальчук",  "Лысенко",    "Кравец",     "Мороз",     "Гайдамак",
};

const char* const MaleNames[] = {
    "Александр", "Алексей",   "Андрей", "Антон",      "Артём",    "Борис",    "Вадим",
    "Валерий",   "Василий",   "Виктор", "Виталий",    "Владимир", "Вячеслав", "Геннадий",
    "Георгий",   "Григорий",  "Денис",  "Дмитрий",    "Евгений",  "Егор",     "Иван",
    "Игорь",     "Илья",      "Кирилл", "Константин", "Леонид",   "Максим",   "Михаил",
    "Никита",    "Николай",   "Олег",   "Павел",      "Пётр",     "Роман",    "Руслан",
    "Сергей",    "Станислав", "Степан", "Фёдор",      "Юрий",     "Ярослав",
};

const char* const FemaleNames[] = {
    "Алина",  "Алёна",    "Анастасия", "Анна",      "Валентина", "Вера",    "Виктория",
    "Галина", "Дарья",    "Евгения",   "Екатерина", "Елена",     "Жанна",   "Зинаида",
    "Ирина",  "Карина",   "Ксения",    "Лариса",    "Любовь",    "Людмила", "Маргарита",
    "Марина", "Мария",    "Надежда",   "Наталья",   "Нина",      "Оксана",  "Ольга",
    "Полина", "Светлана", "Софья",     "Тамара",    "Татьяна",   "Юлия",
};

struct Patronymic {
    const char* male;
    const char* female;
};
const Patronymic Patronymics[] = {
    {"Александрович", "Александровна"},
    {"Алексеевич", "Алексеевна"},
    {"Анатольевич", "Анатольевна"},
    {"Андреевич", "Андреевна"},
    {"Борисович", "Борисовна"},
    {"Валерьевич", "Валерьевна"},
    {"Васильевич", "Васильевна"},
    {"Викторович", "Викторовна"},
    {"Владимирович", "Владимировна"},
    {"Геннадьевич", "Геннадьевна"},
    {"Григорьевич", "Григорьевна"},
    {"Дмитриевич", "Дмитриевна"},
    {"Евгеньевич", "Евгеньевна"},
    {"Иванович", "Ивановна"},
    {"Игоревич", "Игоревна"},
    {"Ильич", "Ильинична"},
    {"Константинович", "Константиновна"},
    {"Леонидович", "Леонидовна"},
    {"Михайлович", "Михайловна"},
    {"Николаевич", "Николаевна"},
    {"Олегович", "Олеговна"},
    {"Павлович", "Павловна"},
    {"Петрович", "Петровна"},
    {"Романович", "Романовна"},
    {"Сергеевич", "Сергеевна"},
    {"Степанович", "Степановна"},
    {"Фёдорович", "Фёдоровна"},
    {"Юрьевич", "Юрьевна"},
};

struct Department {
    const char* name;
    std::array<const char*, 5> positions; // nullptr ends the list early
};
const Department Departments[] = {
    {"Администрация",
     {"Генеральный директор", "Заместитель директора", "Секретарь", "Помощник руководителя",
      nullptr}},
    {"Бухгалтерия", {"Главный бухгалтер", "Бухгалтер", "Кассир", "Экономист", nullptr}},
    {"Отдел кадров",
     {"Начальник отдела кадров", "Специалист по кадрам", "Инспектор", nullptr, nullptr}},
    {"Служба безопасности",
     {"Начальник службы безопасности", "Старший охранник", "Охранник", "Оператор видеонаблюдения",
      nullptr}},
    {"Производственный цех №1",
     {"Начальник цеха", "Мастер участка", "Оператор станка с ЧПУ", "Слесарь-сборщик", "Токарь"}},
    {"Производственный цех №2",
     {"Начальник цеха", "Мастер смены", "Фрезеровщик", "Сварщик", "Контролёр ОТК"}},
    {"Склад", {"Заведующий складом", "Кладовщик", "Водитель погрузчика", "Грузчик", nullptr}},
    {"Отдел информационных технологий",
     {"Начальник отдела", "Системный администратор", "Программист", "Инженер связи", nullptr}},
    {"Транспортный отдел", {"Начальник гаража", "Водитель", "Механик", "Диспетчер", nullptr}},
    {"Отдел продаж",
     {"Руководитель отдела продаж", "Менеджер по продажам", "Специалист по логистике", nullptr,
      nullptr}},
    {"Лаборатория",
     {"Заведующий лабораторией", "Инженер-лаборант", "Химик-аналитик", nullptr, nullptr}},
    {"Хозяйственная служба",
     {"Заведующий хозяйством", "Электрик", "Сантехник", "Уборщик служебных помещений", nullptr}},
};

const char* const GuestFirms[] = {
    "ООО «Стройсервис»",   "АО «Техноком-Плюс»",  "ООО «Логистик-Центр»", "ЗАО «Энергомонтаж»",
    "ООО «Чистый двор»",   "ИП Корнеев С. П.",    "ООО «Альфа-Снаб»",     "ООО «Курьер-Экспресс»",
    "АО «Промавтоматика»", "ООО «Аудит-Консалт»",
};
const char* const GuestRoles[] = {
    "Представитель подрядчика", "Монтажник",  "Курьер", "Аудитор", "Посетитель",
    "Инженер-наладчик",         "Экспедитор",
};
const char* const Marks[] = {
    "Лада Гранта",  "Лада Веста",      "Лада Нива",     "Kia Rio",       "Hyundai Solaris",
    "Toyota Camry", "Volkswagen Polo", "Renault Logan", "Skoda Octavia", "ГАЗель Next",
    "Ford Transit", "УАЗ Патриот",     "КамАЗ 5490",    "Haval Jolion",
};
const char PlateLetters[] = "АВЕКМНОРСТУХ";
const int Regions[] = {77, 97, 99, 177, 197, 199, 50, 90, 150, 750};
const int PassportRegions[] = {45, 46, 40, 41, 50, 60, 36, 52, 63, 66};

const char FirmName[] = "ООО «Миртал»";

template <typename T, size_t N> constexpr int count(const T (&)[N]) {
    return int(N);
}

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

QString t(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString femaleSurname(const QString& male) {
    for (const char* ending : {"ов", "ев", "ёв", "ин"}) {
        if (male.endsWith(t(ending)))
            return male + t("а");
    }
    for (const char* ending : {"ский", "ой"}) {
        if (male.endsWith(t(ending)))
            return male.left(male.size() - 2) + t("ая");
    }
    return male; // -енко, -ук and the like do not change
}

struct Person {
    bool female = false;
    QString surname, name, patronymic;
};

Person randomPerson(Random& r) {
    Person p;
    p.female = r.chance(42);
    const QString surname = t(r.pick(MaleSurnames));
    const Patronymic& father = r.pick(Patronymics);
    if (p.female) {
        p.surname = femaleSurname(surname);
        p.name = t(r.pick(FemaleNames));
        p.patronymic = t(father.female);
    } else {
        p.surname = surname;
        p.name = t(r.pick(MaleNames));
        p.patronymic = t(father.male);
    }
    return p;
}

QString plate(Random& r) {
    const QString letters = t(PlateLetters);
    auto letter = [&] { return letters.at(r.below(int(letters.size()))); };
    return QStringLiteral("%1%2%3%4 %5")
        .arg(letter())
        .arg(r.below(999) + 1, 3, 10, QLatin1Char('0'))
        .arg(letter())
        .arg(letter())
        .arg(r.pick(Regions));
}

QString noteDate(Random& r) {
    return QDate(2025, 1, 1).addDays(r.below(700)).toString(QStringLiteral("dd.MM.yyyy"));
}

// A note for some cardholders, as the pass office types it.
std::optional<QString> randomNote(Random& r, bool guest) {
    if (!guest && !r.chance(8))
        return std::nullopt;
    if (guest && !r.chance(70))
        return std::nullopt;
    QStringList lines;
    int emphasised = -1;
    bool red = false;
    if (guest) {
        lines << t("Разовый пропуск до %1.").arg(noteDate(r));
        if (r.chance(50)) {
            lines << t("Сопровождение обязательно.");
            emphasised = int(lines.size()) - 1;
        }
        if (r.chance(40))
            lines << t("Работы по договору № %1 от %2.").arg(r.below(900) + 100).arg(noteDate(r));
    } else {
        switch (r.below(6)) {
        case 0:
            lines << t("Разрешён въезд на территорию.");
            break;
        case 1:
            lines << t("Допуск в серверную.") << t("Согласовано: служба безопасности.");
            break;
        case 2:
            lines << t("Временный пропуск взамен утерянного.");
            lines << t("Действителен до %1.").arg(noteDate(r));
            emphasised = 1;
            break;
        case 3:
            lines << t("Не пропускать без согласования с начальником охраны!");
            emphasised = 0;
            red = true;
            break;
        case 4:
            lines << t("Работа в выходные дни разрешена.");
            break;
        default:
            lines << t("Проносит служебный ноутбук (инв. № %1).").arg(r.below(9000) + 1000);
            break;
        }
    }
    return richTextNote(lines, emphasised, red);
}

QString sqlError(const QString& what, const QSqlError& error) {
    return QStringLiteral("%1: %2").arg(what, error.text().trimmed());
}

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("mkdemodb-%1").arg(++counter);
}

class Writer {
public:
    explicit Writer(const QString& path) : name_(nextConnectionName()) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        if (!db_.open())
            throw AppError(sqlError(QStringLiteral("Cannot create %1").arg(path), db_.lastError()));
        exec(QStringLiteral("PRAGMA journal_mode=OFF"));
        exec(QStringLiteral("PRAGMA synchronous=OFF"));
        for (const QString& statement : dbschema::statements(dbschema::script("sqlite")))
            exec(statement);
    }
    ~Writer() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    void exec(const QString& sql) {
        QSqlQuery q(db_);
        if (!q.exec(sql))
            throw AppError(sqlError(sql.left(60), q.lastError()));
    }
    QSqlQuery prepare(const QString& sql) {
        QSqlQuery q(db_);
        if (!q.prepare(sql))
            throw AppError(sqlError(sql.left(60), q.lastError()));
        return q;
    }
    static void run(QSqlQuery& q) {
        if (!q.exec())
            throw AppError(sqlError(q.lastQuery().left(60), q.lastError()));
    }
    void begin() {
        if (!db_.transaction())
            throw AppError(sqlError(QStringLiteral("BEGIN"), db_.lastError()));
    }
    void commit() {
        if (!db_.commit())
            throw AppError(sqlError(QStringLiteral("COMMIT"), db_.lastError()));
    }

private:
    QString name_;
    QSqlDatabase db_;
};

struct CheckpointDef {
    int code;
    int device;
    const char* name;
};
// Device numbers as the records carry them: positions 1-5 and position 8 of a record.
const CheckpointDef Checkpoints[] = {
    {1, 101, "Главный вход, турникет 1"}, {2, 102, "Главный вход, турникет 2"},
    {3, 103, "Главный вход, калитка"},    {4, 204, "Северная проходная"},
    {5, 205, "Северный въезд, шлагбаум"}, {6, 306, "Южная проходная"},
    {7, 307, "Южный въезд, ворота"},      {8, 308, "Склад готовой продукции, ворота"},
    {9, 410, "Административный корпус"},  {10, 420, "Серверная"},
};

struct PostDef {
    int code;
    const char* name;
    const char* loginParam;
    QList<int> checkpoints;
};

const QList<PostDef>& posts() {
    static const QList<PostDef> list = {
        {1, "Центральный пост", "all", {1, 2, 3, 9, 10}},
        {2, "Северный пост", "north", {4, 5}},
        {3, "Южный пост", "south", {6, 7, 8}},
        {4, "Пост склада", "store", {8}},
    };
    return list;
}

struct EventDef {
    int code;
    const char* name;
};
const EventDef Events[] = {
    {1, "Проход разрешен"},
    {2, "Проход по команде охраны"},
    {3, "Карта заблокирована"},
    {4, "Нет прав доступа"},
    {5, "Неверное время"},
    {6, "Карта не зарегистрирована"},
    {7, "Повторный проход"},
    {8, "Срок действия карты истёк"},
    {10, "Пропуск охраной"},
    {20, "Требуется решение охраны"},
    // A refusal for every last digit: a record's event code ends in its device's last digit.
    {11, "Нет прав в этой зоне"},
    {19, "Карта в стоп-листе"},
};

struct UserDef {
    const char* password;
    int dostup;
    bool deleted;
    const char* role;
};
// Demo passwords only: the demo database is for trying the programs out.
const UserDef Users[] = {
    {"0000", 0, false, "Начальник службы безопасности"},
    {"1111", 1, false, "Старший охранник"},
    {"1112", 1, false, "Охранник"},
    {"2222", 2, false, "Оператор видеонаблюдения"},
    {"3333", 1, true, "Охранник"},
};

QString cardText(qint64 number) {
    return QStringLiteral("%1").arg(number, 12, 10, QLatin1Char('0'));
}

void writePhoto(const QString& path, const QImage& image) {
    QImageWriter writer(path, "jpg");
    writer.setQuality(85);
    if (!writer.write(image))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString()));
}

} // namespace

QString richTextNote(const QStringList& paragraphs, int emphasised, bool red) {
    auto escaped = [](const QString& text) {
        QString out;
        for (const char c : cp1251::encode(text)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '\\' || byte == '{' || byte == '}')
                out += u'\\' + QChar(byte);
            else if (byte >= 0x80)
                out += QStringLiteral("\\'%1").arg(byte, 2, 16, QLatin1Char('0'));
            else
                out += QChar(byte);
        }
        return out;
    };
    QString rtf =
        QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fswiss"
                       "\\fcharset204{\\*\\fname Arial;}Arial CYR;}}\r\n"
                       "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
                       "\\viewkind4\\uc1\\pard\\f0\\fs20 ");
    for (int i = 0; i < paragraphs.size(); ++i) {
        const bool strong = i == emphasised;
        if (strong)
            rtf += red ? QStringLiteral("\\cf1\\b ") : QStringLiteral("\\b ");
        rtf += escaped(paragraphs[i]);
        if (strong)
            rtf += red ? QStringLiteral("\\cf0\\b0 ") : QStringLiteral("\\b0 ");
        rtf += QStringLiteral("\\par\r\n");
    }
    rtf += QStringLiteral("}\r\n");
    return rtf;
}

QImage drawPhoto(const QString& caption, bool female, quint32 seed) {
    Random r(seed);
    const int w = 240, h = 320;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QColor back = QColor::fromHsv(r.below(360), 30 + r.below(50), 200 + r.below(50));
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, back.lighter(115));
    sky.setColorAt(1, back.darker(120));
    p.fillRect(image.rect(), sky);

    const QColor skins[] = {{255, 224, 196}, {241, 194, 160}, {224, 172, 135},
                            {198, 140, 100}, {250, 210, 180}, {170, 115, 80}};
    const QColor hairs[] = {{30, 25, 20},    {70, 45, 25},  {120, 80, 40},
                            {200, 170, 100}, {160, 70, 30}, {150, 150, 150}};
    const QColor clothes[] = {{40, 50, 80}, {30, 30, 30},    {90, 20, 30},
                              {30, 80, 50}, {110, 110, 120}, {60, 40, 90}};
    const QColor skin = r.pick(skins);
    const QColor hair = r.pick(hairs);
    const QColor cloth = r.pick(clothes);

    const double cx = w / 2.0 + r.below(21) - 10;
    const double headW = 110 + r.below(30), headH = 140 + r.below(25);
    const double headTop = 50 + r.below(15);
    const QRectF head(cx - headW / 2, headTop, headW, headH);

    // Long hair falls behind the shoulders.
    if (female && r.chance(80)) {
        p.setPen(Qt::NoPen);
        p.setBrush(hair);
        const double extra = 18 + r.below(20);
        p.drawRoundedRect(QRectF(head.left() - extra / 2, head.top() + 10, head.width() + extra,
                                 headH + 40 + r.below(60)),
                          40, 40);
    }
    // Shoulders and neck.
    QPainterPath body;
    body.moveTo(0, h);
    body.cubicTo(10, h - 90, cx - 70, h - 95, cx, h - 100);
    body.cubicTo(cx + 70, h - 95, w - 10, h - 90, w, h);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(cloth);
    p.drawPath(body);
    p.setBrush(skin.darker(108));
    p.drawRect(QRectF(cx - 22, head.bottom() - 20, 44, 45));
    if (r.chance(50)) { // a shirt collar
        p.setBrush(Qt::white);
        QPolygonF collar;
        collar << QPointF(cx - 26, h - 100) << QPointF(cx, h - 70) << QPointF(cx + 26, h - 100);
        p.drawPolygon(collar);
    }

    p.setBrush(skin);
    p.setPen(QPen(skin.darker(130), 1.5));
    p.drawEllipse(head);
    // Ears.
    p.drawEllipse(QRectF(head.left() - 9, head.center().y() - 14, 18, 30));
    p.drawEllipse(QRectF(head.right() - 9, head.center().y() - 14, 18, 30));
    p.drawEllipse(head.adjusted(2, 2, -2, -2));

    // Hair on top.
    p.setPen(Qt::NoPen);
    p.setBrush(hair);
    QPainterPath cap;
    const double hairLine = headTop + headH * (0.22 + r.real() * 0.12);
    cap.moveTo(head.left() - 2, hairLine + 25);
    cap.cubicTo(head.left() - 6, headTop - 25, head.right() + 6, headTop - 25, head.right() + 2,
                hairLine + 25);
    cap.cubicTo(head.right() - 20, hairLine - 10, cx + 10, hairLine, cx - 10 + r.below(20),
                hairLine - 4);
    cap.cubicTo(cx - 30, hairLine, head.left() + 15, hairLine - 10, head.left() - 2, hairLine + 25);
    if (!(!female && r.chance(12))) // some men are bald
        p.drawPath(cap);

    // Eyes, brows, nose, mouth.
    const double eyeY = headTop + headH * 0.45;
    const double eyeDx = headW * (0.20 + r.real() * 0.04);
    const QColor irises[] = {{70, 110, 160}, {90, 60, 30}, {60, 120, 80}, {110, 110, 110}};
    const QColor iris = r.pick(irises);
    for (int side = -1; side <= 1; side += 2) {
        const QPointF eye(cx + side * eyeDx, eyeY);
        p.setPen(QPen(QColor(60, 40, 30), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(eye, 11, 6.5);
        p.setPen(Qt::NoPen);
        p.setBrush(iris);
        p.drawEllipse(eye, 5, 5);
        p.setBrush(Qt::black);
        p.drawEllipse(eye, 2.2, 2.2);
        p.setPen(QPen(hair.darker(110), female ? 2.5 : 4, Qt::SolidLine, Qt::RoundCap));
        const double lift = r.below(5);
        p.drawLine(QPointF(eye.x() - 12, eyeY - 14 - lift + side * 0),
                   QPointF(eye.x() + 12, eyeY - 16 - lift));
    }
    p.setPen(QPen(skin.darker(150), 2, Qt::SolidLine, Qt::RoundCap));
    const double noseY = eyeY + headH * 0.18;
    p.drawLine(QPointF(cx + 2, eyeY + 8), QPointF(cx - 4, noseY));
    p.drawLine(QPointF(cx - 4, noseY), QPointF(cx + 5, noseY + 2));
    const double mouthY = noseY + headH * 0.13;
    const double smile = r.below(12) - 2;
    QPainterPath mouth;
    mouth.moveTo(cx - 18, mouthY);
    mouth.quadTo(cx, mouthY + smile, cx + 18, mouthY);
    p.setPen(QPen(female ? QColor(180, 50, 70) : skin.darker(170), female ? 3.5 : 2.5,
                  Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mouth);
    if (!female && r.chance(15)) { // moustache
        p.setPen(QPen(hair, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(cx - 16, mouthY - 8), QPointF(cx + 16, mouthY - 8));
    }
    if (r.chance(20)) { // glasses
        p.setPen(QPen(QColor(40, 40, 40), 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(cx - eyeDx - 17, eyeY - 12, 34, 24), 6, 6);
        p.drawRoundedRect(QRectF(cx + eyeDx - 17, eyeY - 12, 34, 24), 6, 6);
        p.drawLine(QPointF(cx - eyeDx + 17, eyeY - 2), QPointF(cx + eyeDx - 17, eyeY - 2));
    }

    // The name across the bottom.
    const QRectF band(0, h - 44, w, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRect(band);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(17);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(band.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextWordWrap, caption);
    p.end();
    return image;
}

Result generate(const Options& options) {
    if (options.cardholders < 0 || options.photos < 0)
        throw AppError(QStringLiteral("The number of cardholders and photos cannot be negative"));
    const QDir out(options.outDir);
    Result result;
    result.databasePath = QDir::cleanPath(out.absoluteFilePath(QStringLiteral("bd/mirtal.mdb")));
    result.photoFolder = QDir::cleanPath(out.absoluteFilePath(QStringLiteral("FOTO")));
    if (!QDir().mkpath(QFileInfo(result.databasePath).absolutePath()) ||
        !QDir().mkpath(result.photoFolder))
        throw AppError(
            QStringLiteral("Cannot create the folders under %1").arg(out.absolutePath()));
    if (QFileInfo::exists(result.databasePath)) {
        if (!options.force)
            throw AppError(
                QStringLiteral("%1 exists; use --force to replace it").arg(result.databasePath));
        if (!QFile::remove(result.databasePath))
            throw AppError(QStringLiteral("Cannot remove %1").arg(result.databasePath));
    }

    Writer db(result.databasePath);
    db.begin();

    QSqlQuery insEvent =
        db.prepare(QStringLiteral("INSERT INTO ListEvents (Code, Name) VALUES (?, ?)"));
    for (const EventDef& e : Events) {
        insEvent.bindValue(0, e.code);
        insEvent.bindValue(1, t(e.name));
        Writer::run(insEvent);
        result.eventCodes << e.code;
    }
    QSqlQuery insKpp =
        db.prepare(QStringLiteral("INSERT INTO ListKPP (Code, NumDevice, Name) VALUES (?, ?, ?)"));
    for (const CheckpointDef& c : Checkpoints) {
        insKpp.bindValue(0, c.code);
        insKpp.bindValue(1, c.device);
        insKpp.bindValue(2, t(c.name));
        Writer::run(insKpp);
        Checkpoint checkpoint{c.code, c.device, t(c.name), {}};
        for (const PostDef& post : posts()) {
            if (post.checkpoints.contains(c.code))
                checkpoint.posts << QLatin1String(post.loginParam);
        }
        result.checkpoints << checkpoint;
    }
    QSqlQuery insPost = db.prepare(
        QStringLiteral("INSERT INTO ListPost (Code, Name, LoginParam) VALUES (?, ?, ?)"));
    QSqlQuery insAssign =
        db.prepare(QStringLiteral("INSERT INTO KPP4Post (Post, KPP) VALUES (?, ?)"));
    for (const PostDef& post : posts()) {
        insPost.bindValue(0, post.code);
        insPost.bindValue(1, t(post.name));
        insPost.bindValue(2, QString::fromLatin1(post.loginParam));
        Writer::run(insPost);
        for (int kpp : post.checkpoints) {
            insAssign.bindValue(0, post.code);
            insAssign.bindValue(1, kpp);
            Writer::run(insAssign);
        }
    }
    db.exec(QStringLiteral("INSERT INTO Options (ServerIPAddr, ServerIPPort) VALUES "
                           "('127.0.0.1', 3399)"));

    QSqlQuery ins = db.prepare(QStringLiteral(
        "INSERT INTO Ankets (Code, Card, Foto, TabN, Name1, Name2, Name3, PGuest, Firm, Otdel, "
        "Work, PasportS, PasportN, TranspMark, TranspNum, Mem1, Deleted, UserPass, Dostup) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    Random r(options.seed);
    qint64 nextCard = 10000 + r.below(5000);
    const QString security = t("Служба безопасности");
    QString employeeCard, guestCard, deletedOnlyCard, reissuedCard;

    for (int code = 1; code <= options.cardholders; ++code) {
        const int userIndex = code - 1;
        const bool isUser = userIndex < count(Users);
        const Person person = randomPerson(r);
        // Now and then a withdrawn card is given to someone new: both rows hold it.
        const bool reissue = !isUser && !deletedOnlyCard.isEmpty() && r.chance(2);
        const bool deleted = isUser ? Users[userIndex].deleted : (!reissue && r.chance(3));
        const bool guest = !isUser && r.chance(10);
        QString card = reissue ? deletedOnlyCard : QString();
        if (card.isEmpty()) {
            nextCard += 1 + r.below(40);
            card = cardText(nextCard);
        }

        QVariant foto;
        if (code <= options.photos) {
            const QString file = QStringLiteral("%1.jpg").arg(code, 6, 10, QLatin1Char('0'));
            const QString caption =
                QStringLiteral("%1 %2.%3.")
                    .arg(person.surname, person.name.left(1), person.patronymic.left(1));
            writePhoto(QDir(result.photoFolder).filePath(file),
                       drawPhoto(caption, person.female, options.seed * 7919u + quint32(code)));
            foto = file;
            ++result.photos;
        }

        QString otdel, work, firm;
        if (guest) {
            firm = t(r.pick(GuestFirms));
            otdel = t(Departments[r.below(count(Departments))].name);
            work = t(r.pick(GuestRoles));
        } else {
            firm = t(FirmName);
            const Department& d =
                isUser ? Departments[3] : Departments[r.below(count(Departments))];
            otdel = t(d.name);
            if (isUser) {
                work = t(Users[userIndex].role);
            } else {
                int n = 0;
                while (n < int(d.positions.size()) && d.positions[size_t(n)])
                    ++n;
                // The first position of a department is its head: rarer than the others.
                const int k = (n > 1 && r.chance(90)) ? 1 + r.below(n - 1) : 0;
                work = t(d.positions[size_t(k)]);
            }
        }
        const bool vehicle = r.chance(guest ? 30 : 12);
        const std::optional<QString> note = randomNote(r, guest);

        int i = 0;
        ins.bindValue(i++, code);
        ins.bindValue(i++, card);
        ins.bindValue(i++, foto);
        ins.bindValue(i++, guest
                               ? QVariant()
                               : QVariant(QStringLiteral("%1").arg(code, 5, 10, QLatin1Char('0'))));
        ins.bindValue(i++, person.surname);
        ins.bindValue(i++, person.name);
        ins.bindValue(i++, person.patronymic);
        ins.bindValue(i++, guest ? 1 : 0);
        ins.bindValue(i++, firm);
        ins.bindValue(i++, otdel);
        ins.bindValue(i++, work);
        ins.bindValue(i++, QStringLiteral("%1 %2")
                               .arg(r.pick(PassportRegions))
                               .arg(r.below(25), 2, 10, QLatin1Char('0')));
        ins.bindValue(i++, QStringLiteral("%1").arg(r.below(1000000), 6, 10, QLatin1Char('0')));
        ins.bindValue(i++, vehicle ? QVariant(t(r.pick(Marks))) : QVariant());
        ins.bindValue(i++, vehicle ? QVariant(plate(r)) : QVariant());
        ins.bindValue(i++, note ? QVariant(*note) : QVariant());
        ins.bindValue(i++, deleted ? 1 : 0);
        ins.bindValue(i++, isUser ? QVariant(QString::fromLatin1(Users[userIndex].password))
                                  : QVariant(QStringLiteral("")));
        ins.bindValue(i++, isUser ? QVariant(Users[userIndex].dostup) : QVariant());
        Writer::run(ins);

        ++result.cardholders;
        result.guests += guest ? 1 : 0;
        result.deleted += deleted ? 1 : 0;
        const QString fullName =
            QStringLiteral("%1 %2 %3").arg(person.surname, person.name, person.patronymic);
        if (isUser) {
            const UserDef& u = Users[userIndex];
            result.users << User{
                QString::fromLatin1(u.password), u.dostup, u.deleted, card, fullName, t(u.role)};
        }
        if (reissue) {
            if (reissuedCard.isEmpty())
                reissuedCard = card;
            deletedOnlyCard.clear();
        } else if (deleted && !isUser) {
            deletedOnlyCard = card;
        }
        if (!deleted && !guest && !isUser && employeeCard.isEmpty() && foto.isValid())
            employeeCard = card;
        if (guest && !deleted && guestCard.isEmpty())
            guestCard = card;
    }
    db.commit();

    if (!employeeCard.isEmpty())
        result.sampleCards << qMakePair(employeeCard, QStringLiteral("an employee with a photo"));
    if (!guestCard.isEmpty())
        result.sampleCards << qMakePair(guestCard, QStringLiteral("a guest"));
    if (!deletedOnlyCard.isEmpty())
        result.sampleCards << qMakePair(
            deletedOnlyCard, QStringLiteral("held only by a withdrawn row: nobody shown"));
    if (!reissuedCard.isEmpty())
        result.sampleCards << qMakePair(
            reissuedCard, QStringLiteral("reissued: a withdrawn row and its new holder"));
    result.sampleCards << qMakePair(cardText(1), QStringLiteral("held by nobody"));
    return result;
}

} // namespace demodb
