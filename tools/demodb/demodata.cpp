#include "tools/demodb/demodata.h"

#include "common/cp1251.h"

#include <QDate>

#include <array>

namespace demodb {

namespace {

// Masculine forms; femaleSurname derives the others from the ending, so a new entry must fit one
// of its rules or be a surname that does not change.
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

// Both forms are stored because no single ending rule covers them: Ильич gives Ильинична, while
// Иванович gives Ивановна. One pick returns the pair, and the person's sex selects the member.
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

// The unused tail of positions must be nullptr, since employeeJob counts up to the first one. At
// least the first entry must be set, because it is the fallback choice.
struct Department {
    const char* name;
    std::array<const char*, 5> positions; // nullptr ends the list early
};
// Order matters twice: securityJob takes the entry at index 3, and random draws select by index.
// Within an entry the head of the department comes first.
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
// The twelve Cyrillic letters with Latin look-alikes, as Russian plates use. Each takes two bytes
// in UTF-8, so the string must be decoded before a letter is picked by index.
const char PlateLetters[] = "АВЕКМНОРСТУХ";
const int Regions[] = {77, 97, 99, 177, 197, 199, 50, 90, 150, 750};
const int PassportRegions[] = {45, 46, 40, 41, 50, 60, 36, 52, 63, 66};

const char FirmName[] = "ООО «Миртал»";

template <typename T, size_t N> constexpr int count(const T (&)[N]) {
    return int(N);
}

QString t(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Tries the endings in turn and returns at the first match. Смирнов gains а and becomes Смирнова;
// Вишневский and Толстой lose two letters and gain ая, giving Вишневская and Толстая. The ending
// ёв is listed apart from ев because ё and е are different characters.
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

} // namespace

// Draws sex, surname and patronymic first. Either branch then makes one further pick, so the sex
// does not change how many draws a person uses.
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

Job guestJob(Random& r) {
    Job job;
    job.firm = t(r.pick(GuestFirms));
    job.department = t(Departments[r.below(count(Departments))].name);
    job.position = t(r.pick(GuestRoles));
    return job;
}

Job employeeJob(Random& r) {
    const Department& d = Departments[r.below(count(Departments))];
    // Counts the positions in use, which sets the range of the choice below. With four positions,
    // nine draws in ten give k from 1 to 3 and the rest give 0, the head.
    int n = 0;
    // The bound is tested before the element, because a department with all five positions filled
    // has no nullptr to stop at.
    while (n < int(d.positions.size()) && d.positions[size_t(n)])
        ++n;
    // The first position of a department is its head: rarer than the others.
    const int k = (n > 1 && r.chance(90)) ? 1 + r.below(n - 1) : 0;
    return {t(FirmName), t(d.name), t(d.positions[size_t(k)])};
}

Job securityJob(const QString& role) {
    return {t(FirmName), t(Departments[3].name), role};
}

QString passportSeries(Random& r) {
    return QStringLiteral("%1 %2")
        .arg(r.pick(PassportRegions))
        .arg(r.below(25), 2, 10, QLatin1Char('0'));
}

// Covers 000000 to 999999; a draw of 42 becomes 000042.
QString passportNumber(Random& r) {
    return QStringLiteral("%1").arg(r.below(1000000), 6, 10, QLatin1Char('0'));
}

QString carMark(Random& r) {
    return t(r.pick(Marks));
}

QString plate(Random& r) {
    const QString letters = t(PlateLetters);
    auto letter = [&] { return letters.at(r.below(int(letters.size()))); };
    // Follows the pattern А007ВС 77. Adding 1 to a draw below 999 gives 1 to 999, so 000 does not
    // occur. The chained arg calls run left to right, which fixes the order of the draws.
    return QStringLiteral("%1%2%3%4 %5")
        .arg(letter())
        .arg(r.below(999) + 1, 3, 10, QLatin1Char('0'))
        .arg(letter())
        .arg(letter())
        .arg(r.pick(Regions));
}

namespace {

QString noteDate(Random& r) {
    // Counts 0 to 699 days from a fixed day and not from today, so that a seed gives the same
    // dates whenever the program runs.
    return QDate(2025, 1, 1).addDays(r.below(700)).toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

std::optional<QString> randomNote(Random& r, bool guest) {
    // Either kind of cardholder uses up one chance here: an employee gets a note in 8 cases of
    // 100, a guest in 70.
    if (!guest && !r.chance(8))
        return std::nullopt;
    if (guest && !r.chance(70))
        return std::nullopt;
    QStringList lines;
    // Index of the paragraph to set in bold; -1 matches none. The red flag has an effect only
    // together with it.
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
        // Six equally likely notes for employees; the default branch serves the draw of 5. Only
        // the warning in case 3 is red as well as bold.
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

// Writes a fixed header, the paragraphs in order and a closing brace. An empty list leaves just
// the header and the brace, and an emphasised index outside the list stresses nothing.
QString richTextNote(const QStringList& paragraphs, int emphasised, bool red) {
    auto escaped = [](const QString& text) {
        QString out;
        // Works on encoded bytes and not on the QString, because RTF's hex escapes stand for bytes
        // of the code page named in the header. The letter А is byte C0 and comes out as \'c0.
        for (const char c : cp1251::encode(text)) {
            // char may be signed; without the cast a byte such as C0 would be negative and miss
            // the 0x80 test.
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
    // ansicpg1251 makes readers decode the hex escapes as Cyrillic. The colour table's first entry
    // is empty, the automatic colour, so cf0 means the default and cf1 red. fs20 counts
    // half-points, thus 10 points.
    QString rtf =
        QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fswiss"
                       "\\fcharset204{\\*\\fname Arial;}Arial CYR;}}\r\n"
                       "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
                       "\\viewkind4\\uc1\\pard\\f0\\fs20 ");
    for (int i = 0; i < paragraphs.size(); ++i) {
        const bool strong = i == emphasised;
        // The space after a control word ends it and is not shown; without it, the text could be
        // read as part of the word.
        if (strong)
            rtf += red ? QStringLiteral("\\cf1\\b ") : QStringLiteral("\\b ");
        rtf += escaped(paragraphs[i]);
        // Switched off before the paragraph ends, so that the next one starts in plain type.
        if (strong)
            rtf += red ? QStringLiteral("\\cf0\\b0 ") : QStringLiteral("\\b0 ");
        rtf += QStringLiteral("\\par\r\n");
    }
    rtf += QStringLiteral("}\r\n");
    return rtf;
}

// The width is a minimum: 10023 becomes 000000010023, and a number of more than 12 digits is not
// cut.
QString cardText(qint64 number) {
    return QStringLiteral("%1").arg(number, 12, 10, QLatin1Char('0'));
}

// Device numbers as the records carry them: positions 1-5 and position 8 of a record.
std::span<const CheckpointDef> checkpoints() {
    // Static storage keeps the returned span valid after the call. The first number of each entry
    // is the code that posts() refers to.
    static const CheckpointDef list[] = {
        {1, 101, "Главный вход, турникет 1"}, {2, 102, "Главный вход, турникет 2"},
        {3, 103, "Главный вход, калитка"},    {4, 204, "Северная проходная"},
        {5, 205, "Северный въезд, шлагбаум"}, {6, 306, "Южная проходная"},
        {7, 307, "Южный въезд, ворота"},      {8, 308, "Склад готовой продукции, ворота"},
        {9, 410, "Административный корпус"},  {10, 420, "Серверная"},
    };
    return list;
}

const QList<PostDef>& posts() {
    // The last member lists checkpoint codes, which must exist in checkpoints(). Checkpoint 8
    // belongs to two posts, south and store; the post whose parameter is "all" holds five of the
    // ten checkpoints.
    static const QList<PostDef> list = {
        {1, "Центральный пост", "all", {1, 2, 3, 9, 10}},
        {2, "Северный пост", "north", {4, 5}},
        {3, "Южный пост", "south", {6, 7, 8}},
        {4, "Пост склада", "store", {8}},
    };
    return list;
}

std::span<const EventDef> events() {
    static const EventDef list[] = {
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
        {12, "Нет прав в это время"},
        {19, "Карта в стоп-листе"},
        // And a grant for every last digit, so a grant never carries a refusal's reason.
        {13, "Проход разрешен: вход"},
        {14, "Проход разрешен: выход"},
        {15, "Проход по разовому пропуску"},
        {16, "Проход разрешен: служебный"},
        {17, "Проход разрешен: транспорт"},
        {18, "Проход разрешен: гость"},
        {29, "Проход разрешен: запасной выход"},
    };
    return list;
}

// Demo passwords only: the demo database is for trying the programs out.
std::span<const UserDef> users() {
    // The order counts: generate makes the first cardholders from these entries, one each, so a
    // run with fewer than five cardholders leaves out the last users.
    static const UserDef list[] = {
        {"0000", 0, false, "Начальник службы безопасности"},
        {"1111", 1, false, "Старший охранник"},
        {"1112", 1, false, "Охранник"},
        {"2222", 2, false, "Оператор видеонаблюдения"},
        {"3333", 1, true, "Охранник"},
    };
    return list;
}

} // namespace demodb
