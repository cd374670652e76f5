/*
 * Makes up the texts of the demo database from fixed word lists: pupil names, the list of
 * subjects, and questions with offered and typed answers. makeQuestion selects a builder by the
 * subject's position in demoSubjects(), so the two must keep the same order. A builder draws a
 * fact, gathers wrong choices with distractors, numbersNear, misspell or arithmetic, and lets
 * shuffleIn place the right answer among them. Randomness comes only from the DemoRandom passed
 * in, so the same state gives the same text, and a change to a list or to the number of draws
 * changes what follows.
 */
#include "tools/kvestar-db/demo_texts.h"

#include <algorithm>
#include <utility>

#include "shared/xbase/codepage.h"

namespace kvestar_db {

namespace {

using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Masculine forms; feminine() derives the other form. A new surname should have an ending handled
// there or be one that is the same for both.
const Strings kSurnames = {
    "Иванов",     "Смирнов",    "Кузнецов",     "Попов",      "Васильев",   "Петров",
    "Соколов",    "Михайлов",   "Новиков",      "Фёдоров",    "Морозов",    "Волков",
    "Алексеев",   "Лебедев",    "Семёнов",      "Егоров",     "Павлов",     "Козлов",
    "Степанов",   "Николаев",   "Орлов",        "Андреев",    "Макаров",    "Никитин",
    "Захаров",    "Зайцев",     "Соловьёв",     "Борисов",    "Яковлев",    "Григорьев",
    "Романов",    "Воробьёв",   "Сергеев",      "Кузьмин",    "Фролов",     "Александров",
    "Дмитриев",   "Королёв",    "Гусев",        "Киселёв",    "Ильин",      "Максимов",
    "Поляков",    "Сорокин",    "Виноградов",   "Ковалёв",    "Белов",      "Медведев",
    "Антонов",    "Тарасов",    "Жуков",        "Баранов",    "Филиппов",   "Комаров",
    "Давыдов",    "Беляев",     "Герасимов",    "Богданов",   "Осипов",     "Сидоров",
    "Матвеев",    "Титов",      "Марков",       "Миронов",    "Крылов",     "Куликов",
    "Карпов",     "Власов",     "Мельников",    "Денисов",    "Гаврилов",   "Тихонов",
    "Казаков",    "Афанасьев",  "Данилов",      "Савельев",   "Тимофеев",   "Фомин",
    "Чернов",     "Абрамов",    "Мартынов",     "Ефимов",     "Федотов",    "Щербаков",
    "Назаров",    "Калинин",    "Исаев",        "Чернышёв",   "Быков",      "Маслов",
    "Родионов",   "Коновалов",  "Лазарев",      "Воронин",    "Климов",     "Филатов",
    "Пономарёв",  "Голубев",    "Кудрявцев",    "Прохоров",   "Наумов",     "Потапов",
    "Журавлёв",   "Овчинников", "Трофимов",     "Леонов",     "Соболев",    "Ермаков",
    "Колесников", "Гончаров",   "Емельянов",    "Никифоров",  "Грачёв",     "Котов",
    "Гришин",     "Ефремов",    "Архипов",      "Громов",     "Кириллов",   "Малышев",
    "Панов",      "Моисеев",    "Румянцев",     "Акимов",     "Кондратьев", "Бирюков",
    "Горбунов",   "Анисимов",   "Ерёмин",       "Тихомиров",  "Галкин",     "Лукьянов",
    "Михеев",     "Скворцов",   "Юдин",         "Белоусов",   "Нестеров",   "Симонов",
    "Прокофьев",  "Харитонов",  "Князев",       "Цветков",    "Левин",      "Митрофанов",
    "Воронов",    "Аксёнов",    "Софронов",     "Мальцев",    "Логинов",    "Горшков",
    "Савин",      "Краснов",    "Майоров",      "Демидов",    "Елисеев",    "Рыбаков",
    "Сафонов",    "Плотников",  "Дёмин",        "Хохлов",     "Фадеев",     "Молчанов",
    "Игнатов",    "Литвинов",   "Ершов",        "Ушаков",     "Дементьев",  "Рябов",
    "Мухин",      "Калашников", "Леонтьев",     "Лобанов",    "Кузин",      "Корнилов",
    "Евдокимов",  "Бородин",    "Платонов",     "Некрасов",   "Балашов",    "Бобров",
    "Жданов",     "Блинов",     "Игнатьев",     "Коротков",   "Муравьёв",   "Крюков",
    "Беляков",    "Богомолов",  "Дроздов",      "Лавров",     "Зуев",       "Петухов",
    "Ларин",      "Никулин",    "Серов",        "Терентьев",  "Зотов",      "Устинов",
    "Фокин",      "Самойлов",   "Константинов", "Сахаров",    "Шишкин",     "Самсонов",
    "Черкасов",   "Чистяков",   "Носов",        "Спиридонов", "Карасёв",    "Авдеев",
    "Воронцов",   "Зверев",     "Владимиров",   "Селезнёв",   "Нечаев",     "Кудрявцев",
    "Седов",      "Островский", "Покровский",   "Вишневский", "Троицкий",   "Шевчук",
    "Ким",        "Бондаренко",
};
const Strings kBoyNames = {
    "Александр", "Алексей",    "Андрей",  "Антон",    "Артём",    "Борис",   "Вадим",  "Валерий",
    "Василий",   "Виктор",     "Виталий", "Владимир", "Вячеслав", "Георгий", "Глеб",   "Григорий",
    "Даниил",    "Денис",      "Дмитрий", "Евгений",  "Егор",     "Иван",    "Игорь",  "Илья",
    "Кирилл",    "Константин", "Лев",     "Максим",   "Матвей",   "Михаил",  "Никита", "Николай",
    "Олег",      "Павел",      "Пётр",    "Роман",    "Руслан",   "Сергей",  "Степан", "Тимофей",
    "Фёдор",     "Юрий",       "Ярослав", "Семён",    "Тимур",    "Арсений", "Марк",   "Леонид",
};
const Strings kGirlNames = {
    "Александра", "Алина",   "Алиса",   "Анастасия", "Ангелина", "Анна",      "Арина",
    "Валентина",  "Валерия", "Варвара", "Вера",      "Вероника", "Виктория",  "Галина",
    "Дарья",      "Диана",   "Ева",     "Екатерина", "Елена",    "Елизавета", "Злата",
    "Ирина",      "Карина",  "Кира",    "Ксения",    "Лариса",   "Любовь",    "Людмила",
    "Маргарита",  "Марина",  "Мария",   "Милана",    "Надежда",  "Наталья",   "Ника",
    "Нина",       "Ольга",   "Полина",  "Светлана",  "София",    "Таисия",    "Татьяна",
    "Ульяна",     "Юлия",    "Яна",     "Василиса",  "Олеся",    "Эвелина",
};

// Turns a masculine surname into the feminine one by its ending. The suffix is compared as UTF-8
// bytes, which works because both strings consist of whole characters; the size check keeps
// surnames shorter than the suffix from wrapping the start position.
std::string feminine(const std::string& surname) {
  auto ends = [&](const char* suffix) {
    std::string s(suffix);
    return surname.size() >= s.size() &&
           surname.compare(surname.size() - s.size(), s.size(), s) == 0;
  };
  // Островский loses "ий" and gains "ая": Островская. The length to cut is taken from the string,
  // since each Cyrillic letter takes two bytes.
  if (ends("ский")) return surname.substr(0, surname.size() - std::string("ий").size()) + "ая";
  if (ends("ов") || ends("ев") || ends("ёв") || ends("ин") || ends("ын")) return surname + "а";
  return surname;  // Шевчук, Ким, Бондаренко
}

// In the pair lists the first text goes into the question and the second is the right answer. The
// other second texts serve as wrong choices.
const Pairs kCapitals = {
    {"Франция", "Париж"},
    {"Германия", "Берлин"},
    {"Италия", "Рим"},
    {"Испания", "Мадрид"},
    {"Португалия", "Лиссабон"},
    {"Греция", "Афины"},
    {"Польша", "Варшава"},
    {"Чехия", "Прага"},
    {"Австрия", "Вена"},
    {"Венгрия", "Будапешт"},
    {"Норвегия", "Осло"},
    {"Швеция", "Стокгольм"},
    {"Финляндия", "Хельсинки"},
    {"Дания", "Копенгаген"},
    {"Египет", "Каир"},
    {"Япония", "Токио"},
    {"Китай", "Пекин"},
    {"Индия", "Нью-Дели"},
    {"Турция", "Анкара"},
    {"Канада", "Оттава"},
    {"Мексика", "Мехико"},
    {"Бразилия", "Бразилиа"},
    {"Аргентина", "Буэнос-Айрес"},
    {"Австралия", "Канберра"},
    {"Казахстан", "Астана"},
    {"Беларусь", "Минск"},
    {"Армения", "Ереван"},
    {"Монголия", "Улан-Батор"},
    {"Иран", "Тегеран"},
    {"Вьетнам", "Ханой"},
    {"Куба", "Гавана"},
    {"Перу", "Лима"},
    {"Кения", "Найроби"},
};
// Years are numbers, not text, so that numbersNear can make wrong years close to the right one.
const std::vector<std::pair<std::string, int>> kEvents = {
    {"Крещение Руси", 988},
    {"Ледовое побоище", 1242},
    {"Куликовская битва", 1380},
    {"стояние на реке Угре", 1480},
    {"основание Санкт-Петербурга", 1703},
    {"Полтавская битва", 1709},
    {"основание Московского университета", 1755},
    {"Бородинское сражение", 1812},
    {"восстание декабристов", 1825},
    {"отмена крепостного права", 1861},
    {"открытие первой линии метро в Москве", 1935},
    {"полёт Юрия Гагарина в космос", 1961},
    {"запуск первого искусственного спутника Земли", 1957},
    {"открытие Америки Колумбом", 1492},
    {"изобретение книгопечатания Гутенбергом", 1440},
};
// Several animals share a class, so the wrong choices come from kAnimalClasses instead of this
// list. The class names must be spelled alike in both: distractors leaves out the right answer by
// comparing text, and a differing spelling would be offered beside it as a wrong one.
const Pairs kAnimals = {
    {"волк", "Млекопитающие"},
    {"дельфин", "Млекопитающие"},
    {"летучая мышь", "Млекопитающие"},
    {"кит", "Млекопитающие"},
    {"ёж", "Млекопитающие"},
    {"пингвин", "Птицы"},
    {"страус", "Птицы"},
    {"дятел", "Птицы"},
    {"воробей", "Птицы"},
    {"щука", "Рыбы"},
    {"акула", "Рыбы"},
    {"карась", "Рыбы"},
    {"лягушка", "Земноводные"},
    {"тритон", "Земноводные"},
    {"жаба", "Земноводные"},
    {"ящерица", "Пресмыкающиеся"},
    {"черепаха", "Пресмыкающиеся"},
    {"крокодил", "Пресмыкающиеся"},
    {"уж", "Пресмыкающиеся"},
    {"майский жук", "Насекомые"},
    {"стрекоза", "Насекомые"},
};
// Six classes are enough for the largest question, which needs four wrong choices beside the right
// one.
const Strings kAnimalClasses = {"Млекопитающие", "Птицы",          "Рыбы",
                                "Земноводные",   "Пресмыкающиеся", "Насекомые"};
const Pairs kBooks = {
    {"Евгений Онегин", "Пушкин"},
    {"Капитанская дочка", "Пушкин"},
    {"Герой нашего времени", "Лермонтов"},
    {"Мцыри", "Лермонтов"},
    {"Мёртвые души", "Гоголь"},
    {"Ревизор", "Гоголь"},
    {"Война и мир", "Толстой"},
    {"Кавказский пленник", "Толстой"},
    {"Преступление и наказание", "Достоевский"},
    {"Муму", "Тургенев"},
    {"Отцы и дети", "Тургенев"},
    {"Каштанка", "Чехов"},
    {"Горе от ума", "Грибоедов"},
    {"Стрекоза и Муравей", "Крылов"},
    {"Тихий Дон", "Шолохов"},
    {"Мастер и Маргарита", "Булгаков"},
    {"Кому на Руси жить хорошо", "Некрасов"},
    {"Белый Бим Чёрное ухо", "Троепольский"},
};
// Each author of kBooks once, spelled exactly as there, for the same reason as with the animal
// classes.
const Strings kAuthors = {"Пушкин",   "Лермонтов", "Гоголь",      "Толстой", "Достоевский",
                          "Тургенев", "Чехов",     "Грибоедов",   "Крылов",  "Шолохов",
                          "Булгаков", "Некрасов",  "Троепольский"};
const Pairs kUnits = {
    {"сила", "ньютон"},      {"работа", "джоуль"},   {"мощность", "ватт"},
    {"давление", "паскаль"}, {"сила тока", "ампер"}, {"напряжение", "вольт"},
    {"сопротивление", "ом"}, {"частота", "герц"},    {"электрический заряд", "кулон"},
    {"масса", "килограмм"},  {"время", "секунда"},   {"температура", "кельвин"},
};
const Pairs kElements = {
    {"кислород", "O"}, {"водород", "H"}, {"углерод", "C"},   {"азот", "N"},
    {"натрий", "Na"},  {"калий", "K"},   {"железо", "Fe"},   {"медь", "Cu"},
    {"серебро", "Ag"}, {"золото", "Au"}, {"сера", "S"},      {"хлор", "Cl"},
    {"кальций", "Ca"}, {"магний", "Mg"}, {"алюминий", "Al"}, {"цинк", "Zn"},
};
const Pairs kWords = {
    {"cat", "кошка"},   {"dog", "собака"},   {"house", "дом"},       {"book", "книга"},
    {"table", "стол"},  {"window", "окно"},  {"apple", "яблоко"},    {"water", "вода"},
    {"tree", "дерево"}, {"school", "школа"}, {"teacher", "учитель"}, {"friend", "друг"},
    {"city", "город"},  {"river", "река"},   {"sun", "солнце"},      {"bird", "птица"},
    {"milk", "молоко"}, {"bread", "хлеб"},   {"red", "красный"},     {"green", "зелёный"},
};
// Each word needs at least two letters that misspell can swap, because the number of such letters
// limits how many different wrong spellings there are. "пенал" has just two, giving "пинал" and
// "пенол".
const Strings kSpelling = {
    "корова",   "молоко",  "собака",   "берёза", "вокзал",  "пальто",   "ракета",
    "топор",    "огурец",  "карандаш", "пенал",  "тетрадь", "лестница", "солнце",
    "праздник", "чувство", "сердце",   "ветер",  "яблоко",  "мороз",    "воробей",
    "заяц",     "сорока",  "капуста",  "одежда", "деревня", "работа",   "погода",
    "хорошо",   "медведь", "посуда",   "ребята", "товарищ", "дежурный", "компьютер",
};

// A misspelling of a word: one vowel swapped for the one a pupil confuses it with.
std::string misspell(const std::string& word, int variant) {
  // Besides vowels the list swaps consonants that sound alike, such as т and д. Each letter stands
  // first in at most one pair, so a place in the word has one possible swap.
  static const std::vector<std::pair<char32_t, char32_t>> kSwaps = {
      {U'о', U'а'}, {U'а', U'о'}, {U'е', U'и'}, {U'и', U'е'}, {U'я', U'е'}, {U'ё', U'о'},
      {U'т', U'д'}, {U'д', U'т'}, {U'с', U'з'}, {U'ж', U'ш'}, {U'в', U'ф'}, {U'б', U'п'}};
  std::u32string w;
  // The word is split into code points because a Cyrillic letter takes two bytes, and a swap needs
  // whole letters. nextCodePoint moves pos on, which is why the loop has no step of its own.
  for (size_t pos = 0; pos < word.size();) w += xbase::nextCodePoint(word, pos);
  std::vector<size_t> places;
  for (size_t i = 0; i < w.size(); ++i) {
    for (const auto& s : kSwaps) {
      if (w[i] == s.first) places.push_back(i);
    }
  }
  std::string out;
  if (places.empty()) {
    // A word without a swappable letter gets a soft sign at its end, so the result differs from
    // the word in this case too.
    w += U'ь';
  } else {
    // variant counts through the swappable places and wraps round. In "сорока" they are с, о, о
    // and а; variant 5 gives 5 % 4 = 1, the first о, and the result is "сарока". variant must not
    // be negative.
    size_t i = places[static_cast<size_t>(variant) % places.size()];
    for (const auto& s : kSwaps) {
      if (w[i] == s.first) {
        w[i] = s.second;
        // Without the break the loop would go on with the new letter and could swap it back: о
        // becomes а by the first pair, and the second pair turns а into о.
        break;
      }
    }
  }
  for (char32_t c : w) xbase::appendUtf8(out, c);
  return out;
}

// Distinct wrong choices drawn from pool, none equal to right.
Strings distractors(const Strings& pool, const std::string& right, int count, DemoRandom& rnd) {
  // Draws at random and keeps what is new. The guard ends the loop after 200 draws, so a pool with
  // too few other entries gives a shorter list instead of an endless loop; callers must accept
  // fewer than count.
  Strings out;
  for (int guard = 0; static_cast<int>(out.size()) < count && guard < 200; ++guard) {
    const std::string& c = rnd.pick(pool);
    if (c != right && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

// Puts the right answer among the wrong ones at a random place.
void shuffleIn(DemoQuestion& q, const std::string& right, Strings wrong, DemoRandom& rnd) {
  // right must not refer into q.answers, which is replaced here before right is read. Callers pass
  // q.typed or an entry of a fixed list.
  q.answers = std::move(wrong);
  // The position counts from 1, as the database stores it. With three wrong answers the draw is 1
  // to 4; 1 puts the right answer first and 4 puts it last.
  q.right = rnd.uniform(1, static_cast<int>(q.answers.size()) + 1);
  q.answers.insert(q.answers.begin() + (q.right - 1), right);
}

// Distinct numbers within 10 of value, neither negative nor equal to it. For value 3 the
// candidates are 0 to 13 without 3; for 0 there are still ten, 1 to 10, more than the four a
// question asks for. The guard bounds the draws as in distractors.
Strings numbersNear(int value, int count, DemoRandom& rnd) {
  Strings out;
  for (int guard = 0; static_cast<int>(out.size()) < count && guard < 200; ++guard) {
    int v = value + rnd.uniform(-10, 10);
    if (v == value || v < 0) continue;
    std::string s = std::to_string(v);
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

// Binary digits without leading zeros, for v of 0 or more. Each step puts the lowest bit in front:
// 6 gives 0, then 10, then 110. The loop tests at its end, so that 0 gives "0" and not an empty
// string.
std::string binary(int v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + (v & 1)));
    v >>= 1;
  } while (v > 0);
  return s;
}

// The right answers of a pair list as a pool of choices, each text once and in list order. Repeats
// would make distractors pick a common answer more often.
Strings secondOf(const Pairs& pairs) {
  Strings out;
  for (const auto& p : pairs) {
    if (std::find(out.begin(), out.end(), p.second) == out.end()) out.push_back(p.second);
  }
  return out;
}

// One arithmetic question with a whole, non-negative result. The result is both the right choice
// and the typed answer, so the two cannot disagree.
DemoQuestion mathQuestion(int parallel, DemoRandom& rnd) {
  DemoQuestion q;
  // Numbers grow with the parallel: up to 10 in parallels 1 and 2, up to 20 in 3 and 4, and up to
  // 50 above. The second number stays at 12 or below, which keeps products at 50 * 12 = 600 at
  // most.
  int limit = parallel <= 2 ? 10 : parallel <= 4 ? 20 : 50;
  int a = rnd.uniform(2, limit), b = rnd.uniform(2, std::min(limit, 12)), value = 0;
  // Parallel 1 draws only 0 or 1, so it gets addition and subtraction; multiplication and division
  // start with parallel 2.
  switch (rnd.uniform(0, parallel <= 1 ? 1 : 3)) {
    case 0:
      value = a + b;
      q.text = "Сколько будет " + std::to_string(a) + " + " + std::to_string(b) + "?";
      break;
    case 1:
      // The larger number goes first, so the difference is not negative: 3 and 7 become 7 - 3 = 4.
      if (a < b) std::swap(a, b);
      value = a - b;
      q.text = "Сколько будет " + std::to_string(a) + " - " + std::to_string(b) + "?";
      break;
    case 2:
      value = a * b;
      q.text =
          "Вычислите произведение чисел " + std::to_string(a) + " и " + std::to_string(b) + ".";
      break;
    default:
      // Division is built backwards to come out even: 7 and 4 give the question 28 : 4 with the
      // answer 7. The divisor is at least 2, so it cannot be zero.
      value = a;
      q.text = "Чему равно частное " + std::to_string(a * b) + " : " + std::to_string(b) + "?";
      break;
  }
  q.typed = std::to_string(value);
  // q.typed has to be set first, as it is passed on as the right answer. shuffleIn changes only
  // answers and right, so the reference stays good.
  shuffleIn(q, q.typed, numbersNear(value, rnd.uniform(2, 4), rnd), rnd);
  q.wrongTyped = numbersNear(value, 3, rnd);
  return q;
}

// Shows one misspelling of a word and offers the right form among others. The misspelling in the
// text is drawn separately, so it may or may not be among the wrong choices.
DemoQuestion spellingQuestion(DemoRandom& rnd) {
  DemoQuestion q;
  const std::string& word = rnd.pick(kSpelling);
  Strings wrong;
  int n = rnd.uniform(2, 4);
  // Variants can fall on the same letter, so repeats are skipped and the tries stop at 12. A word
  // with few swappable letters ends with fewer than n wrong choices: "пенал" has two at most. The
  // first try always adds one, so at least two answers are offered.
  for (int v = 0; static_cast<int>(wrong.size()) < n && v < 12; ++v) {
    std::string m = misspell(word, v + rnd.uniform(0, 3));
    if (m != word && std::find(wrong.begin(), wrong.end(), m) == wrong.end()) wrong.push_back(m);
  }
  shuffleIn(q, word, wrong, rnd);
  // The same text serves a choice and a typed answer: the pupil picks or types the right form.
  q.text = "Найдите ошибку в слове \"" + misspell(word, rnd.uniform(0, 3)) +
           "\" и укажите верное написание.";
  q.typed = word;
  // Variants 0 and 1 swap the first and second swappable letters, which gives two different
  // spellings for a word with at least two of them.
  q.wrongTyped = {misspell(word, 0), misspell(word, 1)};
  return q;
}

// A question on a pair drawn from pairs: the text names the first, the right answer is the
// second, the wrong ones come from pool.
DemoQuestion pairQuestion(const Pairs& pairs, const Strings& pool, const std::string& before,
                          const std::string& after, DemoRandom& rnd) {
  DemoQuestion q;
  // References into the fixed pair list, so they stay good while q is being filled.
  const auto& [asked, right] = rnd.pick(pairs);
  q.text = before + asked + after;
  // The pool may contain the right answer; distractors leaves it out. Two to four wrong choices
  // make three to five answers.
  shuffleIn(q, right, distractors(pool, right, rnd.uniform(2, 4), rnd), rnd);
  q.typed = right;
  q.wrongTyped = distractors(pool, right, 2, rnd);
  return q;
}

DemoQuestion historyQuestion(DemoRandom& rnd) {
  DemoQuestion q;
  const auto& [event, year] =
      kEvents[static_cast<size_t>(rnd.uniform(0, static_cast<int>(kEvents.size()) - 1))];
  q.text = "В каком году произошло событие: " + event + "?";
  q.typed = std::to_string(year);
  // Wrong years lie within ten of the right one: for 1812 they come from 1802 to 1822.
  shuffleIn(q, q.typed, numbersNear(year, rnd.uniform(2, 4), rnd), rnd);
  q.wrongTyped = numbersNear(year, 2, rnd);
  return q;
}

DemoQuestion informaticsQuestion(DemoRandom& rnd) {
  DemoQuestion q;
  if (rnd.chance(0.5)) {
    // Starting at 3 keeps v - 1 above zero, so the four neighbours below are all added and the
    // list has four entries before it is cut.
    int v = rnd.uniform(3, 255);
    q.text = "Запишите десятичное число " + std::to_string(v) + " в двоичной системе счисления.";
    q.typed = binary(v);
    Strings wrong;
    for (int d : {1, -1, 2, 4}) {
      // For v = 5, written 101, the wrong choices are 110, 100, 111 and 1001.
      if (v + d > 0) wrong.push_back(binary(v + d));
    }
    // Keeps the first two to four entries. It relies on four being there, since resize would fill
    // a shorter list up with empty strings.
    wrong.resize(static_cast<size_t>(rnd.uniform(2, 4)));
    shuffleIn(q, q.typed, wrong, rnd);
    // For v = 5 these are 110, the next number, and 1000, which is 100 (the last bit flipped) with
    // a zero added.
    q.wrongTyped = {binary(v + 1), binary(v ^ 1) + "0"};
    return q;
  }
  // Built once, on the first call that reaches it. The answer is a number because the wrong
  // choices are computed from it.
  static const std::vector<std::pair<std::string, int>> kFacts = {
      {"Сколько бит в одном байте?", 8},
      {"Сколько байт в одном килобайте?", 1024},
      {"Сколько килобайт в одном мегабайте?", 1024},
      {"Сколько различных значений может принимать один бит?", 2},
      {"Сколько символов можно закодировать одним байтом?", 256},
      {"Сколько цифр в шестнадцатеричной системе счисления?", 16},
  };
  const auto& [text, value] =
      kFacts[static_cast<size_t>(rnd.uniform(0, static_cast<int>(kFacts.size()) - 1))];
  q.text = text;
  q.typed = std::to_string(value);
  shuffleIn(q, q.typed, Strings{std::to_string(value * 2), std::to_string(value / 2 + 1), "10"},
            rnd);
  q.wrongTyped = {"10", std::to_string(value + 1)};
  return q;
}

}  // namespace

// The surname is drawn first, then a coin decides between a girl, whose surname goes through
// feminine(), and a boy. Names are not unique; the caller redraws where it needs that.
std::string pupilName(DemoRandom& rnd) {
  const std::string& surname = rnd.pick(kSurnames);
  if (rnd.chance(0.5)) return feminine(surname) + " " + rnd.pick(kGirlNames);
  return surname + " " + rnd.pick(kBoyNames);
}

// The position in this list is the subject number makeQuestion takes, so a new subject belongs at
// the end together with a case there. The number closing each entry is the first parallel that has
// the subject. The list is built on the first call and lives until the program ends, so the
// returned reference can be kept.
const std::vector<DemoSubject>& demoSubjects() {
  static const std::vector<DemoSubject> subjects = {
      {"Математика",
       {"сложение и вычитание", "таблица умножения", "деление", "устный счёт",
        "действия с числами"},
       1},
      {"Русский язык",
       {"безударные гласные", "парные согласные", "словарные слова", "правописание корней"},
       1},
      {"География", {"столицы Европы", "страны мира", "столицы государств"}, 5},
      {"История", {"Древняя Русь", "Российская империя", "даты и события", "XX век"}, 5},
      {"Биология", {"классы животных", "позвоночные", "многообразие животных"}, 5},
      {"Информатика", {"двоичная система", "единицы информации", "кодирование"}, 5},
      {"Физика", {"единицы измерения", "величины и единицы", "система СИ"}, 7},
      {"Литература", {"русские писатели", "произведения и авторы", "классика"}, 3},
      {"Английский язык", {"слова", "перевод слов", "лексика"}, 2},
      {"Химия", {"химические элементы", "знаки элементов"}, 8},
  };
  return subjects;
}

// Maps a position in demoSubjects() to its builder. Only mathematics uses parallel; the other
// subjects ask the same questions in each parallel that has them.
DemoQuestion makeQuestion(int subject, int parallel, DemoRandom& rnd) {
  switch (subject) {
    case 0:
      return mathQuestion(parallel, rnd);
    case 1:
      return spellingQuestion(rnd);
    case 2:
      // secondOf builds a temporary pool that lives until pairQuestion returns, and pairQuestion
      // keeps copies of the texts it picks.
      return pairQuestion(kCapitals, secondOf(kCapitals),
                          "Какой город является столицей государства ", "?", rnd);
    case 3:
      return historyQuestion(rnd);
    case 4:
      return pairQuestion(kAnimals, kAnimalClasses, "К какому классу животных относится ", "?",
                          rnd);
    case 5:
      return informaticsQuestion(rnd);
    case 6:
      return pairQuestion(kUnits, secondOf(kUnits), "Как называется единица измерения величины \"",
                          "\" в системе СИ?", rnd);
    case 7:
      return pairQuestion(kBooks, kAuthors, "Кто написал произведение \"", "\"?", rnd);
    case 8:
      return pairQuestion(kWords, secondOf(kWords), "Переведите на русский язык слово \"", "\".",
                          rnd);
    // Takes chemistry, number 9, and any other number too: a subject added without its own case
    // would ask about chemical elements.
    default:
      return pairQuestion(kElements, secondOf(kElements), "Укажите химический знак элемента ", ".",
                          rnd);
  }
}

}  // namespace kvestar_db
