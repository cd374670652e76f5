/*
 * Computes the statistics of each question of a topic and of the test as a whole from the recorded
 * attempts. runItemReport settles the class or parallel and the topic, readItemRows loads
 * questions and attempts into plain structures, and buildItemReport does the arithmetic without
 * touching the database. It ranks the attempts by score, spreads their lines over the questions
 * with that score and rank attached, and then makes one row per question and a summary. The
 * intermediate structures hold pointers into the rows, which must stay unchanged until the report
 * is built.
 */
#include "desk/reports/item_analysis.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "desk/model/report_queries.h"
#include "desk/model/tdata.h"
#include "desk/reports/matrix_report.h"
#include "desk/reports/query_reload.h"
#include "desk/reports/report_connection.h"
#include "shared/grading.h"

namespace desk {

namespace {

using desk::wholeText;

// The whole percent of part in all, an exact half to the even neighbour. REQUIRES: all > 0.
int64_t percentOf(int64_t part, int64_t all) { return grading::roundedQuotient(100 * part, all); }

// An item's line with the score of its attempt and the attempt's place in the score order.
struct PlacedLine {
  const ItemLine* line;
  int64_t score;
  size_t rank;  // 0 for the highest score
};

struct Item {
  // Also tells which question owns the item when two carry the same number.
  const ItemQuestion* question;
  std::vector<PlacedLine> lines;
  int64_t right = 0;
};

// Pearson's r of the lines' 1/0 and their attempts' score less that 1/0; nullopt when n < 3 or
// a side does not vary. The sums are whole numbers, so the variances are tested exactly.
std::optional<double> restCorrelation(const std::vector<PlacedLine>& lines) {
  const int64_t n = static_cast<int64_t>(lines.size());
  if (n < 3) return std::nullopt;
  int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (const PlacedLine& p : lines) {
    const int64_t x = p.line->right ? 1 : 0;
    // The item's own point is taken out of the score, since otherwise the item would correlate
    // partly with itself: a right line in an attempt scoring 7 counts against 6.
    const int64_t y = p.score - x;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  // These are the variances times n squared. For x = 1, 1, 0, 0 and y = 3, 2, 2, 1 they are 4 and
  // 8, the matching covariance term is 4, and r = 4 / sqrt(32), shown as 0,71.
  const int64_t vx = n * sxx - sx * sx, vy = n * syy - sy * sy;
  if (vx == 0 || vy == 0) return std::nullopt;
  return static_cast<double>(n * sxy - sx * sy) /
         std::sqrt(static_cast<double>(vx) * static_cast<double>(vy));
}

// r in hundredths as decimalText() shows it, so that a remark agrees with the figure shown.
std::optional<long long> shownHundredths(std::optional<double> r) {
  if (!r) return std::nullopt;
  // For example -0.004 becomes 0, so it counts as weak and not as negative, just as the table
  // shows it without a minus.
  return std::llround(*r * 100);  // halves away from zero, as std::round
}

std::string itemRemarks(const Item& item, int64_t percentRight, std::optional<double> r,
                        size_t attempts, size_t k) {
  const ItemQuestion& q = *item.question;
  const int64_t n = static_cast<int64_t>(item.lines.size());
  std::array<int64_t, 6> chosen{}, upperChosen{};  // by answer number; 0 unused
  for (const PlacedLine& p : item.lines) {
    // A missing answer or a number outside 1 to 5 is in no option's count, but its line still
    // counts in n.
    if (!p.line->chosen || *p.line->chosen < 1 || *p.line->chosen > 5) continue;
    ++chosen[*p.line->chosen];
    if (p.rank < k) ++upperChosen[*p.line->chosen];
  }
  std::vector<std::string> remarks;
  if (percentRight >= 90) remarks.push_back("слишком лёгкий");
  if (percentRight <= 20) remarks.push_back("слишком трудный");
  const std::optional<long long> rShown = shownHundredths(r);
  // Two signs raise the doubt: a negative shown correlation, or a wrong option that the upper
  // group chose more often than the key. An equal count does not: 3 for the key and 3 for another
  // option pass.
  bool keyInDoubt = rShown && *rShown < 0;
  if (attempts >= 2 && q.trueansn >= 1 && q.trueansn <= 5) {
    for (int j = 1; j <= 5; ++j) {
      keyInDoubt = keyInDoubt || (j != q.trueansn && upperChosen[j] > upperChosen[q.trueansn]);
    }
  }
  if (keyInDoubt) remarks.push_back("проверьте ключ");
  // A negative value is left to the remark about the key. Both remarks can still appear together
  // when the doubt comes from the upper group's choices.
  if (rShown && *rShown >= 0 && *rShown < 20) remarks.push_back("слабо различает");
  // Below 20 lines a rarely chosen option gets no remark. With exactly 20 lines an option chosen
  // once has 100 < 100, false, so only one never chosen is named.
  if (n >= 20) {
    for (int j = 1; j <= 5; ++j) {
      // Under 5 %, exactly: 100 * chosen < 5 * n.
      if (q.offered[j - 1] && j != q.trueansn && 100 * chosen[j] < 5 * n) {
        remarks.push_back("не выбирают вариант " + std::to_string(j));
      }
    }
  }
  std::string out;
  for (const std::string& s : remarks) out += (out.empty() ? "" : "; ") + s;
  return out;
}

}  // namespace

// Writes v with a decimal comma by rounding it to whole units of the last place and splitting
// those. The fraction is padded on the left, so 0.05 with two decimals gives 5 units and "0,05".
// The sign comes from the rounded units, so -0.004 gives "0,00" with no minus.
std::string decimalText(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // std::llround takes halves away from zero.
  const long long units = std::llround(v * scale);
  const long long whole = std::llabs(units) / static_cast<long long>(scale);
  const long long frac = std::llabs(units) % static_cast<long long>(scale);
  std::string text = units < 0 ? "-" : "";
  text += std::to_string(whole);
  if (decimals > 0) {
    std::string f = std::to_string(frac);
    text += "," + std::string(decimals - f.size(), '0') + f;
  }
  return text;
}

// Builds the item table and the summary from rows alone; with no attempts the table has only its
// titles and the summary a count of 0 with blank figures. A score counts every right line of the
// attempt, including lines whose question is not in the list.
ItemReport buildItemReport(const ItemRows& rows) {
  // Attempts in score order, highest first, ties by the smaller key.
  struct Scored {
    const ItemAttempt* attempt;
    int64_t score;
  };
  std::vector<Scored> order;
  for (const ItemAttempt& a : rows.attempts) {
    order.push_back(
        {&a, static_cast<int64_t>(std::count_if(a.lines.begin(), a.lines.end(),
                                                [](const ItemLine& l) { return l.right; }))});
  }
  // The tie rule makes the ranks, and so the upper and lower groups, independent of the order in
  // which the attempts were read.
  std::sort(order.begin(), order.end(), [](const Scored& x, const Scored& y) {
    return x.score != y.score ? x.score > y.score : x.attempt->idans < y.attempt->idans;
  });
  std::vector<int64_t> scores;
  const size_t attempts = order.size();
  // 10 attempts give (270 + 50) / 100 = 3 and 2 give 1. A single attempt would give 0, which max
  // raises to 1. From two attempts on, the upper and lower groups never overlap.
  const size_t k = std::max<size_t>(1, (27 * attempts + 50) / 100);  // floor(0.27 N + 0.5)

  // The items: questions with at least one line, in nquest order.
  std::map<int64_t, Item> byNumber;
  // try_emplace keeps the first question of a repeated number; the pointer test in the table loop
  // skips the later ones, so the item is not reported twice.
  for (const ItemQuestion& q : rows.questions) byNumber.try_emplace(q.nquest, Item{&q, {}, 0});
  for (size_t rank = 0; rank < attempts; ++rank) {
    const int64_t score = order[rank].score;
    scores.push_back(score);
    for (const ItemLine& l : order[rank].attempt->lines) {
      auto it = byNumber.find(l.idQuest);
      // The line's question is not among those of the topic, so it belongs to no item.
      if (it == byNumber.end()) continue;
      it->second.lines.push_back({&l, score, rank});
      if (l.right) ++it->second.right;
    }
  }

  ItemReport report;
  report.items = desk::ReportGrid(1, kItemColumns);
  for (int c = 0; c < kItemColumns; ++c) report.items.setCell(0, c, kItemTitles[c]);
  double sumPq = 0;
  int items = 0;
  for (const ItemQuestion& q : rows.questions) {
    auto it = byNumber.find(q.nquest);
    if (it == byNumber.end() || it->second.question != &q || it->second.lines.empty()) continue;
    const Item& item = it->second;
    const int64_t n = static_cast<int64_t>(item.lines.size());
    const int64_t percentRight = percentOf(item.right, n);
    const int row = report.items.appendRow({});
    auto set = [&](int column, std::string text) {
      report.items.setCell(row, column, std::move(text));
    };
    set(0, wholeText(q.nquest));
    set(1, q.text);
    set(2, wholeText(n));
    set(3, wholeText(percentRight));

    // D: the share right in the upper group (ranks below k) less that in the lower one.
    int64_t upper = 0, upperRight = 0, lower = 0, lowerRight = 0;
    for (const PlacedLine& p : item.lines) {
      if (p.rank < k) {
        ++upper;
        upperRight += p.line->right;
      }
      // The subtraction cannot wrap: an item with lines implies at least one attempt, and then k
      // is no larger than attempts.
      if (p.rank >= attempts - k) {
        ++lower;
        lowerRight += p.line->right;
      }
    }
    // An item may have no line in one of the groups, and then the cell stays blank. With 3 of 3
    // right above and 1 of 2 below the figure is 0,50.
    if (attempts >= 2 && upper > 0 && lower > 0) {
      set(4, decimalText(static_cast<double>(upperRight) / static_cast<double>(upper) -
                             static_cast<double>(lowerRight) / static_cast<double>(lower),
                         2));
    }
    const std::optional<double> r = restCorrelation(item.lines);
    if (r) set(5, decimalText(*r, 2));

    std::array<int64_t, 6> chosen{};
    int64_t unanswered = 0;
    std::vector<int64_t> seconds;
    for (const PlacedLine& p : item.lines) {
      if (!p.line->chosen) {
        ++unanswered;
      } else if (*p.line->chosen >= 1 && *p.line->chosen <= 5) {
        // A number outside 1 to 5 is neither an option nor unanswered, so the percentages of a row
        // need not add up to 100.
        ++chosen[*p.line->chosen];
      }
      seconds.push_back(p.line->seconds);
    }
    for (int j = 1; j <= 5; ++j) {
      // An option the question does not offer stays blank, which sets it apart from an offered one
      // that nobody chose, shown as 0.
      if (!q.offered[j - 1]) continue;
      set(5 + j, wholeText(percentOf(chosen[j], n)) + (j == q.trueansn ? "*" : ""));
    }
    set(11, wholeText(percentOf(unanswered, n)));
    // The median time, the lower of the two middle values for an even count: 5, 9, 20, 40 has
    // index (4 - 1) / 2 = 1 and gives 9. Unanswered lines take part too.
    std::sort(seconds.begin(), seconds.end());
    set(12, wholeText(seconds[(seconds.size() - 1) / 2]));
    set(13, itemRemarks(item, percentRight, r, attempts, k));

    const double p = static_cast<double>(item.right) / static_cast<double>(n);
    // The variance of a 1/0 item, used by KR-20 below; a share of 0.8 right adds 0.16. The share
    // is taken over the item's own lines, not over all attempts.
    sumPq += p * (1 - p);
    ++items;
  }

  // The summary.
  std::optional<double> mean, sigma, kr20, sem;
  if (attempts > 0) {
    mean = static_cast<double>(std::accumulate(scores.begin(), scores.end(), int64_t{0})) /
           static_cast<double>(attempts);
  }
  if (attempts >= 2) {
    double squares = 0;
    for (int64_t s : scores) squares += (s - *mean) * (s - *mean);
    // Divided by the number of attempts and not by one less, to match p * (1 - p), which is a
    // variance of the same kind.
    sigma = std::sqrt(squares / static_cast<double>(attempts));
    // One item would divide by zero in items - 1, and equal scores would divide by a zero
    // variance; the figure then stays blank.
    if (items >= 2 && *sigma > 0) {
      // Four items of share 0.5 sum to 1; with a score variance of 2 this gives 4 / 3 * (1 - 0.5),
      // about 0.67, and an error of measurement of about 0.8.
      kr20 = items / (items - 1.0) * (1 - sumPq / (*sigma * *sigma));
      // The test keeps the argument of the root from being negative.
      if (*kr20 <= 1) sem = *sigma * std::sqrt(1 - *kr20);
    }
  }
  auto figure = [](const std::optional<double>& v, int decimals) {
    return v ? decimalText(*v, decimals) : std::string();
  };
  report.summary = desk::ReportGrid(0, 2);
  report.summary.appendRow({"Попыток", wholeText(static_cast<int64_t>(attempts))});
  report.summary.appendRow({"Средний балл", figure(mean, 1)});
  report.summary.appendRow({"Стандартное отклонение", figure(sigma, 1)});
  report.summary.appendRow({"Надёжность (KR-20)", figure(kr20, 2)});
  report.summary.appendRow({"Ошибка измерения", figure(sem, 1)});
  return report;
}

desk::ReportGrid itemReportGrid(const ItemReport& report) {
  desk::ReportGrid grid = report.items;
  // An empty row parts the items from the summary.
  grid.appendRow({});
  for (int r = 0; r < report.summary.rowCount(); ++r) grid.appendRow(report.summary.row(r));
  return grid;
}

// Loads the questions of the topic, then the classes in scope, then the lines class by class. The
// datasets are local, so the result is made of copies that outlive them.
ItemRows readItemRows(const std::string& dir, int64_t idtema, const ItemScope& scope) {
  kdata::QueryDataset questions, klassList, lines;
  questions.setSql(report_queries::qItemQuestions);
  klassList.setSql(report_queries::tKlassO);
  lines.setSql(report_queries::qItemLines);
  for (kdata::QueryDataset* q : {&questions, &klassList, &lines}) q->setDirectory(dir);
  desk::ReportConnection connection({&questions, &klassList, &lines});

  ItemRows rows;
  reopenWith(questions, "idtema", idtema);
  {
    const int nquest = questions.requireField("NQUEST"), text = questions.requireField("QUESTION"),
              key = questions.requireField("TRUEANSN"), ans1 = questions.requireField("ANS1");
    for (int i = 0; i < questions.recordCount(); ++i) {
      ItemQuestion q;
      q.nquest = questions.valueAt(i, nquest).toInteger();
      q.text = questions.valueAt(i, text).toText();
      // Reads five consecutive columns from ANS1 on, so the query must keep the option texts
      // adjacent and in order. An empty text means the option is not offered.
      for (int j = 0; j < 5; ++j) q.offered[j] = !questions.valueAt(i, ans1 + j).toText().empty();
      q.trueansn = questions.valueAt(i, key).toInteger();
      rows.questions.push_back(std::move(q));
    }
  }

  std::vector<int64_t> classes;
  if (scope.kind == ItemScope::Class) {
    classes.push_back(scope.key);
  } else {
    reopenWith(klassList, "paralel", scope.key);
    const int idklass = klassList.requireField("IDKLASS");
    for (int i = 0; i < klassList.recordCount(); ++i) {
      classes.push_back(klassList.valueAt(i, idklass).toInteger());
    }
  }

  // The topic is the same for all classes, so it is set once; the loop changes only idklass.
  lines.setParam("idtema", idtema);
  for (int64_t idklass : classes) {
    reopenWith(lines, "idklass", idklass);
    const int idans = lines.requireField("IDANS"), idkom = lines.requireField("IDKOM"),
              quest = lines.requireField("ID_QUEST"), right = lines.requireField("ANSWTRUE"),
              chosen = lines.requireField("NOMANSW"), time = lines.requireField("TIME");
    for (int i = 0; i < lines.recordCount(); ++i) {
      const int64_t key = lines.valueAt(i, idans).toInteger();
      // A new attempt starts whenever the key differs from the last one, so the rows of one
      // attempt must follow each other: keys 7, 7, 9 make two attempts.
      if (rows.attempts.empty() || rows.attempts.back().idans != key) {
        rows.attempts.push_back({key, {}});
      }
      // The attempt has already been added above, so it counts among the attempts with a score of
      // 0.
      if (lines.valueAt(i, idkom).isNull()) continue;  // an attempt without lines
      ItemLine l;
      l.idQuest = lines.valueAt(i, quest).toInteger();
      l.right = lines.valueAt(i, right).toBool();
      const kdata::Value c = lines.valueAt(i, chosen);
      // A null leaves chosen unset, which the report counts as unanswered; storing 0 instead would
      // lose that.
      if (!c.isNull()) l.chosen = c.toInteger();
      l.seconds = lines.valueAt(i, time).toInteger();
      rows.attempts.back().lines.push_back(l);
    }
  }
  return rows;
}

// The choice decides only the class or parallel; the topic comes from the current row of tTema in
// every case.
ItemReport runItemReport(desk::Tdata& data, ItemScopeChoice choice, int64_t parallel) {
  // A closed or empty table has no current row to read, so its key is taken as 0.
  auto current = [](const kdata::Dataset& ds, const char* field) -> int64_t {
    return ds.isOpen() && ds.recordCount() > 0 ? ds.asInteger(field) : 0;
  };
  ItemScope scope;
  switch (choice) {
    case ItemScopeChoice::Assignment:
      scope = {ItemScope::Class, desk::assignmentOf(data.tZadacha).idklass};
      break;
    case ItemScopeChoice::Class:
      scope = {ItemScope::Class, current(data.tKlass, "IDKLASS")};
      break;
    case ItemScopeChoice::Parallel:
      scope = {ItemScope::Parallel, parallel};
      break;
  }
  // Before the data module has opened there is no directory, and nothing to read.
  if (data.tTema.directory().empty()) return buildItemReport({});
  return buildItemReport(
      readItemRows(data.tTema.directory(), current(data.tTema, "IDTEMA"), scope));
}

}  // namespace desk
