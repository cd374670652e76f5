/*
 * Fills the empty tables of a database directory with a made-up school: classes and pupils, topics
 * with questions, help pages, attempts with one answer line per question, and one assignment.
 * generateDemo runs the steps in a fixed order because later ones use what earlier ones return:
 * planAttempts joins pupils and topics by index, then writeAttempts and writeAssignment turn the
 * sorted attempts into rows. One DemoRandom passes through the steps, so adding, removing or
 * reordering a draw changes what is generated after it for the same seed. The large tables go
 * through BulkLoader, whose finish() must be called or the pending rows are lost.
 */
#include "tools/kvestar-db/demo_database.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "shared/grading.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/table.h"
#include "tools/kvestar-db/bmp_picture.h"
#include "tools/kvestar-db/demo_texts.h"

namespace kvestar_db {

namespace {

// One parallel and its number of classes. letters counts entries of kLetters from the start, so it
// must not exceed the ten there.
struct ClassGroup {
  int parallel;
  int letters;
};

// The scale of one demo size. Small, for example, has 2 + 1 + 1 = 4 classes of 8 pupils, 32 in
// all. The later steps need at least one pupil, topic and attempt, since they draw indices up to
// size - 1 and take attempts.back().
struct Plan {
  std::vector<ClassGroup> classes;
  int pupilsPerClass;
  int topics;
  int minQuestions, maxQuestions;
  size_t attempts;
  // School years start in firstYear to firstYear + years - 1: 2014 with 10 years ends with the one
  // that starts in September 2023.
  int firstYear, years;
};

// Large shares its branch with default, so a value outside the enumeration gets the biggest plan.
// School and Large start without classes and add parallels 1 to 11 with equal letters: 11 * 3 = 33
// classes and 11 * 7 = 77.
Plan planFor(DemoSize size) {
  switch (size) {
    case DemoSize::Small:
      return {{{5, 2}, {7, 1}, {9, 1}}, 8, 6, 10, 20, 100, 2023, 1};
    case DemoSize::School: {
      Plan p{{}, 25, 40, 10, 40, 8000, 2023, 1};
      for (int n = 1; n <= 11; ++n) p.classes.push_back({n, 3});
      return p;
    }
    case DemoSize::Large:
    default: {
      Plan p{{}, 26, 300, 20, 40, 200000, 2014, 10};
      for (int n = 1; n <= 11; ++n) p.classes.push_back({n, 7});
      return p;
    }
  }
}

// The help documents' folder inside the database directory.
const char* const kHelpFolder = "help";

const char* const kLetters[] = {"А", "Б", "В", "Г", "Д", "Е", "Ж", "З", "И", "К"};

// Rows of one table written in large batches with the index closed; the tags are rebuilt once,
// bottom-up, by finish(). Until then the index does not know the rows.
class BulkLoader {
 public:
  // The most rows held in memory at once. The constructor reserves this many, so push_back in
  // add() does not have to move the records already there.
  static constexpr size_t kBatch = 50000;

  BulkLoader(const std::string& dir, const std::string& fileName) : dir_(dir), fileName_(fileName) {
    xbase::Table::Options options;
    options.openIndex = false;
    table_ = xbase::Table::open(dir, fileName, options);
    rows_.reserve(kBatch);
  }

  // table() and field() dereference table_, so they work only before finish(), which resets it.
  // Callers look up the field numbers once, ahead of their row loops.
  const xbase::Table& table() const { return *table_; }
  int field(const char* name) const { return table_->requireField(name); }

  // Returns a blank row for the caller to fill in place. A full batch is written at the start of
  // the next add(), not right after push_back, because the last row is still being filled until
  // then. The reference is therefore good only until the next add() or finish() on the same
  // loader.
  xbase::Record& add() {
    if (rows_.size() >= kBatch) flush();
    rows_.push_back(table_->blankRecord());
    return rows_.back();
  }

  // Writes the last partial batch, then closes the table before opening it again with the default
  // options, since reindex() runs on a fresh handle and not on the one opened without its index.
  // The loader cannot be used afterwards.
  void finish() {
    flush();
    table_.reset();
    xbase::Table::open(dir_, fileName_)->reindex();
  }

 private:
  void flush() {
    // True only if add() was never called, because add() pushes a row right after it flushes.
    if (rows_.empty()) return;
    table_->appendBulk(rows_);
    rows_.clear();
  }

  std::string dir_, fileName_;
  std::unique_ptr<xbase::Table> table_;
  std::vector<xbase::Record> rows_;
};

// id is the key written to pupils.dbf and equals the position in School::pupils plus one.
// Attempt::pupil holds the position, not the id.
struct Pupil {
  int id;
  int classId;
  int parallel;
  double ability;  // chance of a right answer to a question of average difficulty
};

// What answer() and the help pages still need after the row is written. A question has a list
// (trueansn above 0), a typed answer (trueanss not empty) or both; with both, a right answer needs
// both parts.
struct Question {
  std::string text;
  std::string rightText;  // the right answer, as the help document gives it
  int nquest;
  int trueansn;  // 0: no list
  int answers;   // offered answers
  std::string trueanss;
  std::vector<std::string> wrongTyped;
  // Subtracted from the pupil's ability, so a negative value makes the question easier.
  double difficulty;
};

struct Topic {
  int id;
  int parallel;
  std::string title;
  std::string help;  // the full name of its help document; empty for none
  std::vector<Question> questions;
};

// An attempt is planned in full before any row exists, so that the whole list can be sorted by day
// and numbered afterwards.
struct Attempt {
  int64_t day;  // Julian day
  int pupil;    // index into pupils
  int topic;    // index into topics
  int regim;
};

// One answered question of an attempt.
struct Line {
  bool right = false;
  int chosen = 0;  // 0: no offered answer chosen
  std::string typed;
  int seconds = 0;
  int tries = 1;
};

// Varies the letter case of a right typed answer: the comparison ignores case.
std::string caseVariant(const std::string& s, DemoRandom& rnd) {
  // One draw in six folds the case, one in six raises it, and the other four leave the answer as
  // it is.
  int v = rnd.uniform(0, 5);
  if (v == 0) return xbase::foldCase(s);
  if (v == 1) return xbase::upperCase(s);
  return s;
}

// Plays one pupil's answer to one question. Mode 2 returns early with a right line; the other
// modes decide once against p and, when wrong, spoil exactly one of the parts asked for, so that
// the stored choice and text agree with line.right.
Line answer(const Question& q, double ability, int regim, DemoRandom& rnd) {
  Line line;
  // Ability 0.9 against difficulty 0.2 gives 0.7; ability 0.95 against -0.15 gives 1.10 and is cut
  // to 0.99. The bounds leave each pupil some chance of both outcomes.
  const double p = std::clamp(ability - q.difficulty, 0.05, 0.99);
  const bool list = q.trueansn > 0, typed = !q.trueanss.empty();
  auto rightParts = [&] {
    if (list) line.chosen = q.trueansn;
    if (typed) line.typed = caseVariant(q.trueanss, rnd);
  };
  if (regim == 2) {
    // Training: the question comes back until it is answered right; every try is a press.
    int seconds = rnd.uniform(6, 50);
    // The cap ends the loop at the sixth try, which counts as right whatever its draw gave.
    while (!rnd.chance(p) && line.tries < 6) {
      ++line.tries;
      seconds += rnd.uniform(10, 80);  // the help document is read between tries
    }
    line.right = true;
    rightParts();
    // Five repeats can bring the sum to 50 + 5 * 80 = 450 seconds, while the time field is kept to
    // 255.
    line.seconds = std::min(seconds, 255);
    return line;
  }
  line.right = rnd.chance(p);
  if (line.right) {
    rightParts();
  } else {
    // Picks the part to spoil. With a list alone it is the list, without a draw; with both parts
    // it is a coin toss; with a typed answer alone it stays false and the text below is spoiled.
    bool failList = list && (!typed || rnd.chance(0.5));
    if (list) {
      if (!failList) {
        line.chosen = q.trueansn;
      } else if (rnd.chance(0.15)) {
        line.chosen = 0;  // "I do not know" or nothing chosen
      } else {
        // Draws one number fewer than there are answers and steps over the right one. With 4
        // answers and 2 right, draws 1, 2, 3 become 1, 3, 4. This needs at least two offered
        // answers.
        int other = rnd.uniform(1, q.answers - 1);
        line.chosen = other >= q.trueansn ? other + 1 : other;
      }
    }
    if (typed) {
      if (failList) {
        line.typed = caseVariant(q.trueanss, rnd);
      } else if (rnd.chance(0.1)) {
        line.typed.clear();
      } else if (rnd.chance(0.1) || q.wrongTyped.empty()) {
        // Also used when the question brings no wrong typed answers, so that pick() is not called
        // on an empty list. writeAttempts cuts the text to 15 characters.
        line.typed = "не помню точно, простите";  // longer than the field keeps
      } else {
        line.typed = rnd.pick(q.wrongTyped);
      }
    }
  }
  if (regim == 1) {
    line.seconds = line.right ? rnd.uniform(4, 45) : rnd.uniform(10, 59);
    // Only a wrong line may show 60, as a right answer has to come before the countdown ends; the
    // draws above stop at 45 and 59.
    if (!line.right && rnd.chance(0.08)) line.seconds = 60;  // the countdown ran out
  } else {
    line.seconds = rnd.chance(0.03) ? 255 : rnd.uniform(5, 140);  // no countdown in mode 3
  }
  return line;
}

// Opens each table of the schema read-only and without its index, and throws at the first one with
// rows. It has to run after createMissingTables, so that there is a file to open, and before the
// first loader writes.
void requireEmpty(const std::string& dir) {
  for (const auto& def : schema::tables()) {
    xbase::Table::Options options;
    options.writable = false;
    options.openIndex = false;
    auto t = xbase::Table::open(dir, def.name + ".dbf", options);
    if (t->recordCount() != 0) {
      throw xbase::Error(t->path(),
                         "the table already holds rows; the demo database is made "
                         "only in a directory without data");
    }
  }
}

// Makes a title not yet in used and records it there. The second "История: XX век, 5 класс" gets "
// (часть 2)" appended, the third " (часть 3)"; the suffix is added to base each time, so suffixes
// do not pile up.
std::string topicTitle(const DemoSubject& subject, const std::string& theme, int parallel,
                       std::set<std::string>& used) {
  std::string base = subject.name + ": " + theme + ", " + std::to_string(parallel) + " класс";
  std::string title = base;
  for (int part = 2; used.count(title); ++part) {
    title = base + " (часть " + std::to_string(part) + ")";
  }
  used.insert(title);
  return title;
}

// The classes with their pupils; classNames is indexed by idklass.
struct School {
  std::vector<Pupil> pupils;
  // The empty first entry fills index 0, because class ids start at 1.
  std::vector<std::string> classNames{""};
};

School makeClasses(const std::string& dir, const Plan& plan, DemoRandom& rnd, DemoStats& stats) {
  School school;
  BulkLoader klass(dir, "klass.dbf");
  BulkLoader pupilRows(dir, "pupils.dbf");
  const int fId = klass.field("idklass"), fNum = klass.field("num"), fBukva = klass.field("bukva"),
            fName = klass.field("name");
  const int fPupil = pupilRows.field("idpupil"), fClass = pupilRows.field("id_klass"),
            fFio = pupilRows.field("fio");
  int classId = 0;
  for (const ClassGroup& g : plan.classes) {
    for (int l = 0; l < g.letters; ++l) {
      ++classId;
      std::string name = schema::className(g.parallel, kLetters[l]);
      school.classNames.push_back(name);
      xbase::Record& r = klass.add();
      r.setInteger(fId, classId);
      r.setInteger(fNum, g.parallel);
      r.setText(fBukva, kLetters[l]);
      r.setText(fName, name);
      // Names are kept apart within one class only; namesakes in different classes can occur.
      std::set<std::string> names;
      for (int k = 0; k < plan.pupilsPerClass; ++k) {
        std::string fio = pupilName(rnd);
        while (names.count(fio)) fio = pupilName(rnd);  // one class, one name each
        names.insert(fio);
        // Ids run on across classes: with 8 pupils per class the second class starts at 9. A draw
        // of 0.5 gives an ability of 0.35 + 0.31 = 0.66.
        Pupil p{static_cast<int>(school.pupils.size()) + 1, classId, g.parallel,
                0.35 + 0.62 * rnd.real()};
        school.pupils.push_back(p);
        xbase::Record& pr = pupilRows.add();
        pr.setInteger(fPupil, p.id);
        pr.setInteger(fClass, classId);
        pr.setText(fFio, fio);
      }
    }
  }
  klass.finish();
  pupilRows.finish();
  stats.classes = static_cast<size_t>(classId);
  stats.pupils = school.pupils.size();
  return school;
}

// The full name of a topic's help document in dir, or empty when the name is longer than the
// field holds (a help document that cannot be named is better left out than cut).
std::string helpPath(const std::string& dir, int topic) {
  // dir must already end with a separator, which generateDemo sees to. Topic 3 gets
  // help/tema3.html below it.
  std::string path = dir + kHelpFolder + "/tema" + std::to_string(topic) + ".html";
  // An empty result reaches both users of the path: writeHelpPages skips the topic, and its
  // questions store an empty ssilka.
  return xbase::utf8Length(path) <= 254 ? path : std::string();
}

// Topics of the parallels present, with their questions; each topic names its help document.
std::vector<Topic> makeTopics(const std::string& dir, const Plan& plan, DemoRandom& rnd,
                              DemoStats& stats) {
  std::vector<int> parallels;
  for (const ClassGroup& g : plan.classes) parallels.push_back(g.parallel);
  std::vector<Topic> topics;
  BulkLoader tema(dir, "tema.dbf");
  BulkLoader quest(dir, "questions.dbf");
  const int fTema = tema.field("idtema"), fTitle = tema.field("name");
  const int fN = quest.field("nquest"), fQt = quest.field("id_tema"),
            fText = quest.field("question"), fPic = quest.field("questole"),
            fAns1 = quest.field("ans1"), fTrueN = quest.field("trueansn"),
            fTrueS = quest.field("trueanss"), fHelp = quest.field("ssilka"),
            fGroup = quest.field("grupa");
  const auto& subjects = demoSubjects();
  std::set<std::string> titles;
  for (int t = 0; t < plan.topics; ++t) {
    Topic topic;
    topic.id = t + 1;
    // Topics go round the parallels in turn: with 5, 7 and 9, topics 1 to 6 belong to 5, 7, 9, 5,
    // 7, 9. Each plan has at least as many topics as parallels, so no parallel is left without
    // one.
    topic.parallel = parallels[static_cast<size_t>(t) % parallels.size()];
    // Positions in demoSubjects(), not copies, since makeQuestion chooses the kind of question by
    // the same position. The list is not empty for parallel 1 or above, as two subjects start at
    // 1.
    std::vector<int> open;
    for (size_t s = 0; s < subjects.size(); ++s) {
      if (subjects[s].firstParallel <= topic.parallel) open.push_back(static_cast<int>(s));
    }
    // Consecutive topics of one parallel take the next subject open to it.
    const size_t turn = static_cast<size_t>(t) + static_cast<size_t>(t) / parallels.size();
    int subject = open[turn % open.size()];
    topic.title =
        topicTitle(subjects[subject], rnd.pick(subjects[subject].themes), topic.parallel, titles);
    topic.help = helpPath(dir, topic.id);
    xbase::Record& tr = tema.add();
    tr.setInteger(fTema, topic.id);
    tr.setText(fTitle, topic.title);

    const int count = rnd.uniform(plan.minQuestions, plan.maxQuestions);
    const int groups = rnd.uniform(0, 4);  // 0 and 1: the topic has no groups
    std::set<std::string> asked;           // one topic asks each question once
    for (int q = 0; q < count; ++q) {
      DemoQuestion dq = makeQuestion(subject, topic.parallel, rnd);
      // The cap ends the redraws when a subject runs out of texts: chemistry has 16 elements,
      // while a topic may have 40 questions. After 20 redraws the repeated text is kept.
      for (int retry = 0; asked.count(dq.text) && retry < 20; ++retry) {
        dq = makeQuestion(subject, topic.parallel, rnd);
      }
      asked.insert(dq.text);
      Question info;
      info.nquest = q + 1;
      info.difficulty = -0.15 + 0.35 * rnd.real();
      // The limit matches the 15 characters writeAttempts keeps of a typed answer; a longer right
      // answer would be stored cut.
      const bool canType = !dq.typed.empty() && xbase::utf8Length(dq.typed) <= 15;
      const bool noList = canType && rnd.chance(0.12);
      // noList forces a typed answer, so a question without offered answers still has something to
      // answer.
      const bool askTyped = canType && (noList || rnd.chance(0.2));
      info.trueansn = noList ? 0 : dq.right;
      info.answers = noList ? 0 : static_cast<int>(dq.answers.size());
      if (askTyped) {
        info.trueanss = dq.typed;
        info.wrongTyped = dq.wrongTyped;
      }
      info.text = dq.text;
      // dq.right counts from 1, hence the step back by one.
      info.rightText = noList ? dq.typed : dq.answers[static_cast<size_t>(dq.right) - 1];
      xbase::Record& qr = quest.add();
      qr.setInteger(fN, info.nquest);
      qr.setInteger(fQt, topic.id);
      qr.setText(fText, dq.text);
      if (rnd.chance(0.12)) {
        qr.setBlob(fPic, makeBmp(rnd.uniform(16, 40), rnd.uniform(12, 30),
                                 static_cast<uint32_t>(rnd.next())));
        ++stats.pictures;
      }
      if (!noList) {
        for (size_t a = 0; a < dq.answers.size() && a < 5; ++a) {
          // Counts on the five answer fields standing next to each other in the table, starting at
          // ans1.
          qr.setText(fAns1 + static_cast<int>(a), dq.answers[a]);
        }
      }
      qr.setInteger(fTrueN, info.trueansn);
      qr.setText(fTrueS, info.trueanss);
      qr.setText(fHelp, topic.help);
      // Splits the questions into consecutive groups of nearly equal size. With 10 questions and 3
      // groups, q * 3 / 10 gives four zeros, three ones and three twos, so groups 1, 2, 3 get 4, 3
      // and 3 questions. Multiplying first matters in integer division.
      if (groups >= 2) qr.setInteger(fGroup, 1 + q * groups / count);
      topic.questions.push_back(std::move(info));
    }
    stats.questions += topic.questions.size();
    topics.push_back(std::move(topic));
  }
  tema.finish();
  quest.finish();
  stats.topics = topics.size();
  return topics;
}

// Works byte by byte, which suits UTF-8: the bytes of a Cyrillic letter are all above the ASCII
// range and cannot match a case. One pass over the input also keeps the & of an added entity from
// being escaped again.
std::string htmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One small page per topic: what the topic is about and the rule behind each question, which a
// pupil reads in the training modes before answering.
void writeHelpPages(const std::string& dir, const std::vector<Topic>& topics) {
  std::error_code ec;
  std::filesystem::create_directories(dir + kHelpFolder, ec);
  if (ec) throw xbase::Error(dir + kHelpFolder, "cannot create the folder: " + ec.message());
  for (const Topic& t : topics) {
    if (t.help.empty()) continue;
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head><meta charset=\"utf-8\">"
        "<title>" +
        htmlEscaped(t.title) + "</title></head>\n<body>\n<h1>" + htmlEscaped(t.title) +
        "</h1>\n<p>Прочитайте подсказки и вернитесь к "
        "вопросу: нажмите «Я готов!».</p>\n<ol>\n";
    for (const Question& q : t.questions) {
      page += "<li>" + htmlEscaped(q.text) + "<br>Ответ: <b>" + htmlEscaped(q.rightText) +
              "</b></li>\n";
    }
    page += "</ol>\n</body>\n</html>\n";
    // Binary mode keeps the line ends as written on every platform.
    std::ofstream out(t.help, std::ios::binary | std::ios::trunc);
    out << page;
    // The flush brings a late write error to light before the stream closes silently. A file that
    // failed to open is caught here too, because the stream stays in its failed state.
    if (!out.flush()) throw xbase::Error(t.help, "cannot write the help document");
  }
}

// Attempts: pupils take the topics of their parallel on school days, in date order.
std::vector<Attempt> planAttempts(const Plan& plan, const std::vector<Pupil>& pupils,
                                  const std::vector<Topic>& topics, DemoRandom& rnd) {
  // Indexed by the parallel itself, 1 to 11, so slot 0 stays empty.
  std::vector<std::vector<int>> topicsOf(12);
  for (size_t t = 0; t < topics.size(); ++t)
    topicsOf[topics[t].parallel].push_back(static_cast<int>(t));
  std::vector<Attempt> attempts(plan.attempts);
  for (Attempt& a : attempts) {
    a.pupil = rnd.uniform(0, static_cast<int>(pupils.size()) - 1);
    const auto& mine = topicsOf[pupils[a.pupil].parallel];
    a.topic = mine.empty() ? rnd.uniform(0, static_cast<int>(topics.size()) - 1) : rnd.pick(mine);
    int r = rnd.uniform(1, 20);
    // 1 to 12 give mode 1, 13 to 15 mode 2 and 16 to 20 mode 3: 60, 15 and 25 percent.
    a.regim = r <= 12 ? 1 : (r <= 15 ? 2 : 3);
    int64_t first = xbase::julianDay({plan.firstYear + rnd.uniform(0, plan.years - 1), 9, 1});
    // Day 268 after 1 September is 27 May, or 26 May in a leap year, so attempts stay within the
    // school year.
    a.day = first + rnd.uniform(0, 268);
    // Julian day numbers leave 6 on a Sunday: 1 September 2024 is 2460555, which is 7 * 351507 +
    // 6. The attempt moves to Monday.
    if (a.day % 7 == 6) ++a.day;  // no lessons on Sunday
  }
  // A stable sort keeps attempts of one day in the order drawn, so the numbering does not depend
  // on the library's sort.
  std::stable_sort(attempts.begin(), attempts.end(),
                   [](const Attempt& x, const Attempt& y) { return x.day < y.day; });
  return attempts;
}

// The attempt rows and their answer lines, keys in date order.
void writeAttempts(const std::string& dir, const std::vector<Attempt>& attempts,
                   const std::vector<Pupil>& pupils, const std::vector<Topic>& topics,
                   DemoRandom& rnd, DemoStats& stats) {
  BulkLoader answerRows(dir, "answer.dbf");
  BulkLoader lines(dir, "koment.dbf");
  const int aId = answerRows.field("idans"), aPupil = answerRows.field("id_pupil"),
            aTema = answerRows.field("id_tema"), aGrade = answerRows.field("ocenka"),
            aDate = answerRows.field("data"), aNt = answerRows.field("nt"),
            aNf = answerRows.field("nf"), aKp = answerRows.field("kp"),
            aRegim = answerRows.field("regim");
  const int kKom = lines.field("idkom"), kQuest = lines.field("id_quest"),
            kTrue = lines.field("answtrue"), kChosen = lines.field("nomansw"),
            kTyped = lines.field("stransw"), kTime = lines.field("time"), kKp = lines.field("kp");
  for (size_t i = 0; i < attempts.size(); ++i) {
    const Attempt& a = attempts[i];
    const Topic& topic = topics[a.topic];
    const Pupil& pupil = pupils[a.pupil];
    // Joins the two tables: the attempt's idans is the idkom of each of its lines. As attempts are
    // sorted, a higher number means the same or a later day.
    const int idans = static_cast<int>(i) + 1;
    int right = 0, presses = 0;
    for (const Question& q : topic.questions) {
      Line line = answer(q, pupil.ability, a.regim, rnd);
      right += line.right ? 1 : 0;
      presses += line.tries;
      xbase::Record& r = lines.add();
      r.setInteger(kKom, idans);
      r.setInteger(kQuest, q.nquest);
      r.setLogical(kTrue, line.right);
      // With nothing chosen the field stays blank, as blankRecord() left it, and no 0 is stored.
      if (line.chosen >= 1 && line.chosen <= 5) r.setInteger(kChosen, line.chosen);
      r.setText(kTyped, xbase::utf8Left(line.typed, 15));
      r.setInteger(kTime, std::min(line.seconds, 255));
      r.setInteger(kKp, line.tries);
    }
    const int total = static_cast<int>(topic.questions.size());
    xbase::Record& r = answerRows.add();
    r.setInteger(aId, idans);
    r.setInteger(aPupil, pupil.id);
    r.setInteger(aTema, topic.id);
    r.setInteger(aGrade, grading::grade(right, total));
    r.setDate(aDate, xbase::fromJulianDay(a.day));
    r.setInteger(aNt, right);
    r.setInteger(aNf, total - right);
    r.setInteger(aKp, presses);
    r.setInteger(aRegim, a.regim);
    stats.answerLines += topic.questions.size();
  }
  answerRows.finish();
  lines.finish();
  stats.attempts = attempts.size();
}

// The assignment: the topic and class of the latest attempt.
void writeAssignment(const std::string& dir, const Attempt& last, const School& school,
                     const std::vector<Topic>& topics, DemoStats& stats) {
  const Topic& topic = topics[last.topic];
  const Pupil& pupil = school.pupils[last.pupil];
  auto z = xbase::Table::open(dir, "zadacha.dbf");
  xbase::Record r = z->blankRecord();
  r.setInteger(z->requireField("tema"), topic.id);
  r.setInteger(z->requireField("klass"), pupil.classId);
  r.setText(z->requireField("name"), topic.title);
  r.setText(z->requireField("klassname"), school.classNames[pupil.classId]);
  // The assignment is given in mode 1, whatever mode the latest attempt had.
  r.setInteger(z->requireField("regim"), 1);
  z->append(r);
  stats.assignedTopic = topic.id;
  stats.assignedClass = pupil.classId;
}

}  // namespace

// The match is exact, letter case included: "Small" gives nullopt.
std::optional<DemoSize> parseDemoSize(std::string_view text) {
  if (text == "small") return DemoSize::Small;
  if (text == "school") return DemoSize::School;
  if (text == "large") return DemoSize::Large;
  return std::nullopt;
}

DemoStats generateDemo(const std::string& dirGiven, DemoSize size, const schema::Log& log,
                       uint64_t seed) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dirGiven, ec)) {
    std::filesystem::create_directories(dirGiven, ec);
    if (ec) throw xbase::Error(dirGiven, "cannot create the directory: " + ec.message());
  }
  // Help documents are named by their full path, which the client hands to the desktop.
  std::string dir = std::filesystem::absolute(dirGiven, ec).string();
  if (ec) dir = dirGiven;
  // The later steps join file and folder names straight onto dir, so the separator has to be
  // there.
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  schema::createMissingTables(dir, log);
  requireEmpty(dir);

  const Plan plan = planFor(size);
  DemoRandom rnd(seed);
  DemoStats stats;
  const School school = makeClasses(dir, plan, rnd, stats);
  const std::vector<Topic> topics = makeTopics(dir, plan, rnd, stats);
  writeHelpPages(dir, topics);
  const std::vector<Attempt> attempts = planAttempts(plan, school.pupils, topics, rnd);
  writeAttempts(dir, attempts, school.pupils, topics, rnd, stats);
  // back() is the latest attempt only because planAttempts sorted the list by day.
  writeAssignment(dir, attempts.back(), school, topics, stats);
  return stats;
}

}  // namespace kvestar_db
