// The item analysis of one topic ("Анализ заданий"): for each question, how many pupils solved
// it, how well it separates the strong from the weak, which answers they chose and how long they
// took, with remarks on questions that need the teacher's eye, and the test's reliability.
//
// Population: the pupils of the scope (one class, or every class of one parallel) and, for each,
// their first attempt at the topic: the smallest idans among their attempts whose regim is not 2
// (a training pass always grades 5 and tells nothing). N attempts; their answer lines are the
// koment rows with idkom equal to the attempt's idans. readItemRows() reads them;
// buildItemReport() computes, without any table, so that tests give it rows directly.
//
// Items: the topic's questions in nquest order that have a line among those attempts (a line
// counts for the question whose nquest is its id_quest; of two questions with one number the
// first read counts). An attempt's score is the number of its lines answered right, every line
// counted (also those of a question no longer in the topic, so deleting one leaves the other
// items as they were). For an item of n lines:
//
//   Решили %     100 * right / n, whole, an exact half to the even neighbour
//   D            attempts sorted by score, highest first, ties by smaller idans;
//                k = max(1, floor(0.27 N + 0.5)); share right among the item's lines of the
//                first k minus that of the last k. Empty when N < 2 or a group has no line.
//   r            Pearson's correlation of the line's 1/0 with its attempt's score less that
//                1/0, over the item's lines. Empty when n < 3 or either side does not vary.
//   1 … 5        for each offered answer (ansJ not empty) the whole percent of lines whose
//                nomansw is J, "*" after the key (trueansn); empty for answers not offered
//   Нет ответа   the whole percent of lines with nomansw blank
//   Время с      the median of the lines' seconds (the lower middle one for an even count)
//   Замечание    in this order, joined by "; ": "слишком лёгкий" (Решили >= 90), "слишком
//                трудный" (<= 20), "проверьте ключ" (r < 0, or with N >= 2 another answer chosen
//                by more lines of the upper group than the key), "слабо различает"
//                (0 <= r < 0.2), "не выбирают вариант J" for each offered wrong answer chosen
//                by under 5 % of the lines (only when n >= 20). r is compared as shown, rounded
//                to two decimals, so that a remark never disagrees with the figure beside it.
//
// Summary: "Попыток" N; "Средний балл" (mean score, empty for no attempt); "Стандартное
// отклонение" σ (dividing by N; empty for N < 2); "Надёжность (KR-20)" m/(m-1) * (1 - Σpq/σ²)
// over the m items, p = right / n (empty when m < 2, N < 2 or σ = 0); "Ошибка измерения"
// σ * sqrt(1 - KR-20) (empty with KR-20, and when KR-20 exceeds 1, which has no real root).
//
// Counts and percentages are computed in integers; D, r, the mean, σ, KR-20 and the error in
// double precision, and shown rounded half away from zero (D, r, KR-20 with two decimals, the
// others with one) with a decimal comma, as the teacher reads them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desk/reports/report_grid.h"

namespace desk {
class Tdata;
}

namespace desk {

// One question of the topic, as readItemRows() reads it.
struct ItemQuestion {
  int64_t nquest = 0;
  std::string text;
  std::array<bool, 5> offered{};  // ans1 … ans5 not empty
  int64_t trueansn = 0;           // the key, 1 to 5; 0 for none
};

// One answer line of an attempt.
struct ItemLine {
  int64_t idQuest = 0;
  bool right = false;
  std::optional<int64_t> chosen;  // nomansw; nullopt when blank
  int64_t seconds = 0;
};

// One attempt of the population with its answer lines.
struct ItemAttempt {
  int64_t idans = 0;
  std::vector<ItemLine> lines;
};

struct ItemRows {
  std::vector<ItemQuestion> questions;  // in nquest order
  std::vector<ItemAttempt> attempts;    // the first attempt of each pupil, in any order
};

// The report as the tab shows it: the grid of questions and the summary under it.
struct ItemReport {
  // Row 0 the titles (kItemTitles); one row per item.
  desk::ReportGrid items;
  // Five rows of two cells: the label and its figure.
  desk::ReportGrid summary;
};

// The titles of the item grid, the header row of the CSV.
inline constexpr const char* kItemTitles[] = {"№", "Вопрос",     "Ответов", "Решили %", "D",
                                              "r", "1",          "2",       "3",        "4",
                                              "5", "Нет ответа", "Время с", "Замечание"};
inline constexpr int kItemColumns = 14;

ItemReport buildItemReport(const ItemRows& rows);

// The whole report in one grid, as the command prints it and "Сохранить" writes it: the item
// grid, one empty row, and the summary rows in the first two columns.
desk::ReportGrid itemReportGrid(const ItemReport& report);

// Whose attempts the report takes: the pupils of one class, or of every class of a parallel.
struct ItemScope {
  enum Kind { Class, Parallel };
  Kind kind = Class;
  int64_t key = 0;  // klass.idklass, or klass.num
};

// The rows of topic idtema for scope from the tables of dir (ending with a separator), on one
// connection. Throws the engine's xbase::Error.
ItemRows readItemRows(const std::string& dir, int64_t idtema, const ItemScope& scope);

// The scope as the tab offers it: "Класс задания", "Класс", "Параллель".
enum class ItemScopeChoice { Assignment, Class, Parallel };

// The report as "Выполнить" runs it: the topic current in the shared topic list tTema, for the
// class of the first zadacha row, the current class of the shared class list tKlass, or the
// classes of parallel. A list that is closed or empty gives the key 0, and so no rows. Throws
// the engine's xbase::Error.
ItemReport runItemReport(desk::Tdata& data, ItemScopeChoice choice, int64_t parallel);

// A figure with the given number of decimals, rounded half away from zero, with a decimal comma
// ("0,45", "-0,12", "3,0"); never "-0,0".
std::string decimalText(double v, int decimals);

}  // namespace desk
