// Recording an attempt: the rows written, the key, and retries after a failure part-way.
#include "pupil/logic/attempt_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "shared/xbase/error.h"
#include "tests/pupil/pupil_test_support.h"

namespace {

using pupil::AnswerLine;
using pupil::Attempt;
using pupil::AttemptRecorder;

Attempt sample(int64_t pupil, int lines) {
  Attempt a;
  a.pupilId = pupil;
  a.temaId = 7;
  a.grade = 4;
  a.date = xbase::Date{2024, 3, 15};
  a.nt = lines - 1;
  a.nf = 1;
  a.kp = lines + 2;
  a.regim = 1;
  for (int i = 0; i < lines; ++i) {
    a.lines.push_back({100 + i, i != 0, i % 3 == 0 ? std::nullopt : std::optional<int>(i % 5 + 1),
                       "ответ " + std::to_string(i), i * 10, 1 + i % 2});
  }
  return a;
}

struct Recorder : ::testing::Test {
  pupil_test::SchoolDb db;
  AttemptRecorder rec;
  void SetUp() override { rec.open(db.dir()); }

  int field(const std::string& table, const char* name) {
    return xbase::Table::open(db.dir(), table)->requireField(name);
  }
};

TEST_F(Recorder, WritesTheAttemptAndItsLines) {
  Attempt a = sample(42, 3);
  a.lines[1].typed = "абвгдеёжзийклмнопрст";  // 20 characters
  a.lines[2].chosenNo = 0;                    // out of range: left empty
  a.lines[2].seconds = 300;
  rec.begin(a);
  EXPECT_EQ(rec.write(), 1) << "the first attempt of an empty table gets key 1";

  auto attempts = db.rows("answer.dbf");
  ASSERT_EQ(attempts.size(), 1u);
  const xbase::Record& r = attempts[0];
  auto f = [&](const char* n) { return field("answer.dbf", n); };
  EXPECT_EQ(r.integer(f("idans")), 1);
  EXPECT_EQ(r.integer(f("id_pupil")), 42);
  EXPECT_EQ(r.integer(f("id_tema")), 7);
  EXPECT_EQ(r.integer(f("ocenka")), 4);
  EXPECT_EQ(r.date(f("data")), (xbase::Date{2024, 3, 15}));
  EXPECT_EQ(r.integer(f("nt")), 2);
  EXPECT_EQ(r.integer(f("nf")), 1);
  EXPECT_EQ(r.integer(f("kp")), 5);
  EXPECT_EQ(r.integer(f("regim")), 1);

  auto lines = db.rows("koment.dbf");
  ASSERT_EQ(lines.size(), 3u);
  auto k = [&](const char* n) { return field("koment.dbf", n); };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].integer(k("idkom")), 1);
    EXPECT_EQ(lines[i].integer(k("id_quest")), 100 + i);
    EXPECT_EQ(lines[i].logical(k("answtrue")), i != 0);
    EXPECT_TRUE(lines[i].isBlank(k("id"))) << "id is never written";
  }
  EXPECT_TRUE(lines[0].isBlank(k("nomansw"))) << "no answer chosen";
  EXPECT_EQ(lines[1].integer(k("nomansw")), 2);
  EXPECT_TRUE(lines[2].isBlank(k("nomansw")));
  EXPECT_EQ(lines[0].text(k("stransw")), "ответ 0");
  EXPECT_EQ(lines[1].text(k("stransw")), "абвгдеёжзийклмн") << "cut to 15 characters";
  EXPECT_EQ(lines[1].integer(k("time")), 10);
  EXPECT_EQ(lines[2].integer(k("time")), 255);
  EXPECT_EQ(lines[1].integer(k("kp")), 2);
}

TEST_F(Recorder, KeyIsOneMoreThanTheLargestOfLinesAndAttempts) {
  db.koment(5, 1);
  db.koment(9, 1);
  db.koment(3, 1);
  rec.begin(sample(1, 2));
  EXPECT_EQ(rec.write(), 10);
  // An attempt row without lines still holds its key.
  db.add("answer.dbf",
         [](xbase::Record& r, xbase::Table& t) { r.setInteger(t.requireField("idans"), 20); });
  rec.begin(sample(2, 2));
  EXPECT_EQ(rec.write(), 21);
  EXPECT_EQ(db.column("koment.dbf", "idkom"), (std::vector<int64_t>{5, 9, 3, 10, 10, 21, 21}));
}

const char* stepName(pupil::RecordStep s) {
  switch (s) {
    case pupil::RecordStep::Before:
      return "before";
    case pupil::RecordStep::RowsWritten:
      return "rows written, not counted";
    case pupil::RecordStep::Counted:
      return "counted, not indexed";
    case pupil::RecordStep::After:
      return "stored and indexed";
  }
  return "";
}

constexpr pupil::RecordStep kSteps[] = {pupil::RecordStep::Before, pupil::RecordStep::RowsWritten,
                                        pupil::RecordStep::Counted, pupil::RecordStep::After};

// Every tag of both tables holds one entry per row.
void expectEveryRowIndexed(const std::string& dir) {
  for (const char* table : {"answer.dbf", "koment.dbf"}) {
    auto t = xbase::Table::open(dir, table);
    for (size_t tag = 0; tag < t->index()->tags().size(); ++tag) {
      std::multiset<uint32_t> recnos;
      auto c = t->cursor(static_cast<int>(tag));
      for (bool ok = c->first(); ok; ok = c->next()) recnos.insert(c->recno());
      std::multiset<uint32_t> rows;
      for (uint32_t n = 1; n <= t->recordCount(); ++n) rows.insert(n);
      EXPECT_EQ(recnos, rows) << table << " tag " << t->index()->tags()[tag].name;
    }
  }
}

// The attempt row (row 0) or the batch of lines (from row 1) fails at each step of its append:
// the retry writes each row exactly once, with the attempt's key, and indexes it.
TEST_F(Recorder, RetryAfterAFailurePartWayWritesNoRowTwice) {
  int64_t expectedKey = 0;
  size_t expectedLines = 0;
  for (int failingRow : {0, 1}) {
    for (pupil::RecordStep failingStep : kSteps) {
      SCOPED_TRACE(testing::Message() << "row " << failingRow << ", " << stepName(failingStep));
      int fails = 1;
      rec.faultHook = [&](int row, pupil::RecordStep step) {
        if (row == failingRow && step == failingStep && fails-- > 0) {
          throw xbase::Error("koment.DBF", "disk gone");
        }
      };
      rec.begin(sample(failingRow, 6));
      try {
        rec.write();
        FAIL() << "the failure did not reach the caller";
      } catch (const xbase::Error& e) {
        EXPECT_NE(std::string(e.what()).find("disk gone"), std::string::npos);
      }
      EXPECT_FALSE(rec.done());
      EXPECT_EQ(rec.rowsWritten(), failingRow) << "the failed append is not counted as written";
      ++expectedKey;
      EXPECT_EQ(rec.write(), expectedKey);
      EXPECT_TRUE(rec.done());
      EXPECT_EQ(rec.write(), expectedKey) << "a finished attempt is not written again";
      expectedLines += 6;
      auto keys = db.column("answer.dbf", "idans");
      ASSERT_EQ(keys.size(), static_cast<size_t>(expectedKey));
      EXPECT_EQ(keys.back(), expectedKey);
      auto lineKeys = db.column("koment.dbf", "idkom");
      ASSERT_EQ(lineKeys.size(), expectedLines);
      auto quests = db.column("koment.dbf", "id_quest");
      for (size_t i = expectedLines - 6; i < expectedLines; ++i) {
        EXPECT_EQ(lineKeys[i], expectedKey);
        EXPECT_EQ(quests[i], 100 + static_cast<int64_t>(i - (expectedLines - 6))) << "in order";
      }
      expectEveryRowIndexed(db.dir());
    }
  }
}

// A batch of lines that failed part way is never retried: the next client's append indexes
// whatever of it was counted before its own rows, takes a key above it, and rows written but
// never counted are written over.
TEST_F(Recorder, ABatchFailedPartWayAndLeftIsMendedByTheNextClient) {
  struct Case {
    pupil::RecordStep step;
    size_t linesLeft;  // lines of the failed attempt in the table afterwards
  } cases[] = {{pupil::RecordStep::RowsWritten, 0}, {pupil::RecordStep::Counted, 4}};
  int64_t key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(stepName(c.step));
    AttemptRecorder failing;
    failing.open(db.dir());
    failing.faultHook = [&](int row, pupil::RecordStep step) {
      if (row == 1 && step == c.step) throw xbase::Error("koment.DBF", "killed");
    };
    failing.begin(sample(1, 4));
    EXPECT_THROW(failing.write(), xbase::Error);
    const int64_t failedKey = ++key;
    AttemptRecorder next;
    next.open(db.dir());
    next.begin(sample(2, 3));
    EXPECT_EQ(next.write(), ++key);
    auto lineKeys = db.column("koment.dbf", "idkom");
    EXPECT_EQ(static_cast<size_t>(std::count(lineKeys.begin(), lineKeys.end(), failedKey)),
              c.linesLeft);
    EXPECT_EQ(std::count(lineKeys.begin(), lineKeys.end(), key), 3);
    expectEveryRowIndexed(db.dir());
  }
}

// The append went through but its index write failed after the count: the retry finds the rows
// stored and indexes them before calling them written, so the next attempt cannot take the key.
TEST_F(Recorder, RetryIndexesRowsWhoseIndexWriteFailed) {
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    const bool lines = row > 0;
    rec.faultHook = [&, n = 1](int r, pupil::RecordStep step) mutable {
      if (r != row || step != pupil::RecordStep::After || n-- <= 0) return;
      // What a failed index write leaves: the rows counted, some of their entries missing.
      auto t = xbase::Table::open(db.dir(), lines ? "koment.dbf" : "answer.dbf");
      xbase::IndexFile& ix = *t->index();
      ix.beginWrite();
      for (uint32_t recno = t->recordCount(); recno > t->recordCount() - (lines ? 3 : 1); --recno) {
        xbase::Record stored = t->read(recno);
        for (size_t tag = 0; tag < ix.tags().size(); ++tag) {
          if (recno == t->recordCount() - 1 && tag == 0) continue;  // one kept
          ix.remove(static_cast<int>(tag), ix.keyOf(static_cast<int>(tag), stored), recno);
        }
      }
      ix.endWrite();
      throw xbase::Error("index write failed");
    };
    rec.begin(sample(row + 1, 3));
    EXPECT_THROW(rec.write(), xbase::Error);
    const int64_t key = rec.write();
    rec.faultHook = nullptr;
    expectEveryRowIndexed(db.dir());
    AttemptRecorder next;
    next.open(db.dir());
    next.begin(sample(9, 1));
    EXPECT_EQ(next.write(), key + 1) << "the key of the retried attempt is not given again";
  }
}

// Between the failure and the retry another client records: the keys stay apart even when the
// failed attempt had written only its attempt row.
TEST_F(Recorder, AnotherClientBetweenFailureAndRetryTakesAnotherKey) {
  rec.faultHook = [n = 1](int row, pupil::RecordStep step) mutable {
    if (row == 1 && step == pupil::RecordStep::Before && n-- > 0) throw xbase::Error("lost");
  };
  rec.begin(sample(1, 3));
  EXPECT_THROW(rec.write(), xbase::Error);
  AttemptRecorder other;
  other.open(db.dir());
  other.begin(sample(2, 3));
  EXPECT_EQ(other.write(), 2);
  EXPECT_EQ(rec.write(), 1);
  auto keys = db.column("koment.dbf", "idkom");
  EXPECT_EQ(std::multiset<int64_t>(keys.begin(), keys.end()),
            (std::multiset<int64_t>{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(db.column("answer.dbf", "idans"), (std::vector<int64_t>{1, 2}));
}

// The attempt row itself failed and was not stored: its key was never ours outside the lock.
// Another client takes it meanwhile; the retry takes the next one instead of a second 1.
TEST_F(Recorder, AttemptRowNeverStoredTakesAFreshKeyOnRetry) {
  rec.faultHook = [n = 1](int row, pupil::RecordStep step) mutable {
    if (row == 0 && step == pupil::RecordStep::Before && n-- > 0)
      throw xbase::Error("answer.dbf", "lost");
  };
  rec.begin(sample(1, 2));
  EXPECT_THROW(rec.write(), xbase::Error);
  EXPECT_EQ(rec.rowsWritten(), 0);
  AttemptRecorder other;
  other.open(db.dir());
  other.begin(sample(2, 2));
  EXPECT_EQ(other.write(), 1);
  EXPECT_EQ(rec.write(), 2);
  EXPECT_EQ(db.column("answer.dbf", "idans"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(db.column("answer.dbf", "id_pupil"), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(db.column("koment.dbf", "idkom"), (std::vector<int64_t>{1, 1, 2, 2}));
}

// The progress of a recorder that gave up, handed to another one later (as a kept attempt is at
// the next start): the rest is written once, under the first key, whether the failed row had
// reached the table or not.
TEST_F(Recorder, ResumedByAnotherRecorderWritesOnlyTheRest) {
  struct Case {
    int row;
    pupil::RecordStep step;
  } cases[] = {{0, pupil::RecordStep::After},   {0, pupil::RecordStep::Before},
               {0, pupil::RecordStep::Counted}, {1, pupil::RecordStep::Before},
               {1, pupil::RecordStep::After},   {1, pupil::RecordStep::RowsWritten},
               {1, pupil::RecordStep::Counted}};
  int64_t key = 0;
  size_t lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << ", " << stepName(c.step));
    AttemptRecorder first;
    first.open(db.dir());
    first.faultHook = [&](int row, pupil::RecordStep step) {
      if (row == c.row && step == c.step) throw xbase::Error("koment.DBF", "gone");
    };
    first.begin(sample(50 + c.row, 3));
    EXPECT_THROW(first.write(), xbase::Error);
    const pupil::RecordingProgress p = first.progress();
    first.close();

    AttemptRecorder later;
    later.open(db.dir());
    later.resume(first.attempt(), p);
    ++key;
    EXPECT_EQ(later.write(), key);
    lines += 3;
    EXPECT_EQ(db.column("answer.dbf", "idans").size(), static_cast<size_t>(key));
    auto lineKeys = db.column("koment.dbf", "idkom");
    ASSERT_EQ(lineKeys.size(), lines);
    for (size_t i = lines - 3; i < lines; ++i) EXPECT_EQ(lineKeys[i], key);
    expectEveryRowIndexed(db.dir());
  }
}

// A program killed at any point after taking its key: what it kept at the key (written 0, the
// key) is all the next run has. The attempt row is looked for under the key, and the attempt ends
// whole and once: lines completed under the key when the row is there, a fresh key when it never
// was, even if another client took the old key meanwhile.
TEST_F(Recorder, ResumedFromTheKeyAloneEndsWithOneWholeAttempt) {
  struct Case {
    int row;
    pupil::RecordStep step;
    bool otherClientBetween;
  } cases[] = {{0, pupil::RecordStep::Before, true},   {0, pupil::RecordStep::RowsWritten, true},
               {0, pupil::RecordStep::Counted, false}, {0, pupil::RecordStep::After, true},
               {1, pupil::RecordStep::Before, true},   {1, pupil::RecordStep::RowsWritten, false},
               {1, pupil::RecordStep::Counted, true},  {1, pupil::RecordStep::After, false}};
  int64_t pupilNo = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << ", " << stepName(c.step)
                                    << (c.otherClientBetween ? ", another client between" : ""));
    AttemptRecorder first;
    first.open(db.dir());
    std::optional<pupil::RecordingProgress> atKey;
    first.keyTaken = [&](const pupil::RecordingProgress& p) { atKey = p; };
    first.faultHook = [&](int row, pupil::RecordStep step) {
      if (row == c.row && step == c.step) throw xbase::Error("koment.DBF", "killed");
    };
    first.begin(sample(++pupilNo, 4));
    EXPECT_THROW(first.write(), xbase::Error);
    first.close();
    ASSERT_TRUE(atKey && atKey->key);
    EXPECT_EQ(atKey->written, 0);
    if (c.otherClientBetween) {
      AttemptRecorder other;
      other.open(db.dir());
      other.begin(sample(999, 2));
      other.write();
    }

    AttemptRecorder later;
    later.open(db.dir());
    later.resume(first.attempt(), *atKey);
    const int64_t key = later.write();
    const auto pupils = db.column("answer.dbf", "id_pupil");
    const auto keys = db.column("answer.dbf", "idans");
    EXPECT_EQ(std::count(pupils.begin(), pupils.end(), pupilNo), 1) << "one attempt";
    EXPECT_EQ(keys[std::find(pupils.begin(), pupils.end(), pupilNo) - pupils.begin()], key);
    const auto lineKeys = db.column("koment.dbf", "idkom");
    EXPECT_EQ(std::count(lineKeys.begin(), lineKeys.end(), key), 4) << "its lines, once";
    const bool rowStored =
        c.row == 1 || c.step == pupil::RecordStep::Counted || c.step == pupil::RecordStep::After;
    if (rowStored) EXPECT_EQ(key, *atKey->key) << "completed under its key";
    std::set<int64_t> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size()) << "no key twice";
    expectEveryRowIndexed(db.dir());
  }
}

// The attempt row under the kept key is this attempt's, but the lines under it are not: the
// attempt cannot be completed under that key. An incomplete one is withdrawn (its row and lines
// marked deleted), a whole one is left alone, and the attempt is recorded whole under a new key.
TEST_F(Recorder, LinesUnderTheKeyThatAreNotItsOwnGiveANewKey) {
  for (const int foreign : {1, 4, 6}) {
    SCOPED_TRACE(testing::Message() << foreign << " lines not its own under the key");
    pupil_test::SchoolDb fresh;
    AttemptRecorder first;
    first.open(fresh.dir());
    first.faultHook = [](int row, pupil::RecordStep step) {
      if (row == 1 && step == pupil::RecordStep::Before) throw xbase::Error("koment.DBF", "gone");
    };
    first.begin(sample(31, 4));
    EXPECT_THROW(first.write(), xbase::Error);
    const pupil::RecordingProgress p = first.progress();
    ASSERT_EQ(p.written, 1);
    for (int i = 0; i < foreign; ++i) fresh.koment(static_cast<int>(*p.key), 900 + i);

    AttemptRecorder later;
    later.open(fresh.dir());
    later.resume(first.attempt(), p);
    EXPECT_EQ(later.write(), *p.key + 1);
    const bool withdrawn = foreign <= 4;
    const std::vector<int64_t> attempts =
        withdrawn ? std::vector<int64_t>{2} : std::vector<int64_t>{1, 2};
    EXPECT_EQ(fresh.column("answer.dbf", "idans"), attempts);
    const auto lineKeys = fresh.column("koment.dbf", "idkom");
    EXPECT_EQ(std::count(lineKeys.begin(), lineKeys.end(), 2), 4);
    EXPECT_EQ(std::count(lineKeys.begin(), lineKeys.end(), 1), withdrawn ? 0 : foreign);
  }
}

// A claim on an attempt row that is not this attempt's (another pupil's, topic's or day's, or
// no row at all) is refused before anything is written.
TEST_F(Recorder, AClaimOnAnotherAttemptIsRefused) {
  rec.begin(sample(5, 3));
  ASSERT_EQ(rec.write(), 1);
  const auto before = std::make_pair(db.rows("answer.dbf").size(), db.rows("koment.dbf").size());
  Attempt otherTopic = sample(5, 3);
  otherTopic.temaId = 8;
  Attempt otherDay = sample(5, 3);
  otherDay.date = xbase::Date{2024, 3, 16};
  for (const auto& [what, attempt, key] : {std::tuple{"another pupil", sample(6, 3), int64_t{1}},
                                           std::tuple{"another topic", otherTopic, int64_t{1}},
                                           std::tuple{"another day", otherDay, int64_t{1}},
                                           std::tuple{"no such key", sample(5, 3), int64_t{7}}}) {
    SCOPED_TRACE(what);
    AttemptRecorder later;
    later.open(db.dir());
    later.resume(attempt, {key, 1, 0});
    EXPECT_THROW(later.write(), pupil::RefusedClaim);
    EXPECT_EQ(std::make_pair(db.rows("answer.dbf").size(), db.rows("koment.dbf").size()), before);
  }
}

TEST(RecorderOpen, MissingTablesAreAnErrorWithTheEngineMessage) {
  testing_support::TempDir empty;
  AttemptRecorder rec;
  try {
    rec.open(empty.path());
    FAIL();
  } catch (const xbase::Error& e) {
    EXPECT_NE(std::string(e.what()).find("answer"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(rec.isOpen());
}

}  // namespace
