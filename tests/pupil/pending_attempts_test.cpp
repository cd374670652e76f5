// Attempts kept on the machine when the database would not take them, and their recording at
// the next start.
#include "pupil/logic/pending_attempts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <filesystem>
#include <functional>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "tests/pupil/pupil_test_support.h"

namespace {

using pupil::Attempt;
using pupil::PendingAttempts;

Attempt sample(int64_t pupil) {
  Attempt a;
  a.pupilId = pupil;
  a.temaId = 3000000000LL;  // beyond a JSON integer of 32 bits
  a.grade = 2;
  a.date = xbase::Date{2024, 12, 31};
  a.nt = 1;
  a.nf = 2;
  a.kp = 5;
  a.regim = 3;
  a.lines.push_back({4, true, 2, "", 17, 1});
  // No answer number but a typed text: the number has to come back from the table as a blank
  // field, and the text with its Cyrillic letters intact. The third line has neither, so a wrong
  // answer with nothing entered is covered too.
  a.lines.push_back({5, false, std::nullopt, "Ёлка зелёная", 255, 3});
  a.lines.push_back({9, false, std::nullopt, "", 0, 1});
  return a;
}

// Googletest builds a new fixture for each test, so every test starts with its own database and
// its own folder of kept files, and keys count from 1 again.
struct Pending : ::testing::Test {
  pupil_test::SchoolDb db;
  testing_support::TempDir home;
  // Declared after home because its initializer asks home for the path. Nothing here creates the
  // two nested folders; keep has to make them.
  PendingAttempts pending{QString::fromStdString(home.file("kept/folder"))};
  QString dbDir() const { return QString::fromStdString(db.dir()); }
};

// Follows one attempt through the whole round trip, from memory to the kept file to both tables,
// comparing the stored fields with the values in sample.
TEST_F(Pending, KeptAttemptIsRecordedWholeAndItsFileRemoved) {
  const QString file = pending.keep(dbDir(), sample(77), {});
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(pending.files(), QStringList{file});

  const PendingAttempts::Outcome out = pending.recordAll();
  EXPECT_EQ(out.recorded, 1);
  EXPECT_EQ(out.left, 0);
  EXPECT_TRUE(pending.files().isEmpty());
  EXPECT_FALSE(QFile::exists(file));

  // Opened only to turn field names into field numbers; the records themselves come from db.rows.
  auto answer = xbase::Table::open(db.dir(), "answer.dbf");
  auto rows = db.rows("answer.dbf");
  ASSERT_EQ(rows.size(), 1u);
  auto f = [&](const char* n) { return answer->requireField(n); };
  // The database had no attempts, so the first key handed out is 1. The three lines carry the same
  // number in idkom, which is what ties them to this row.
  EXPECT_EQ(rows[0].integer(f("idans")), 1);
  EXPECT_EQ(rows[0].integer(f("id_pupil")), 77);
  EXPECT_EQ(rows[0].integer(f("id_tema")), 3000000000LL);
  EXPECT_EQ(rows[0].integer(f("ocenka")), 2);
  EXPECT_EQ(rows[0].date(f("data")), (xbase::Date{2024, 12, 31}));
  EXPECT_EQ(rows[0].integer(f("nt")), 1);
  EXPECT_EQ(rows[0].integer(f("nf")), 2);
  EXPECT_EQ(rows[0].integer(f("kp")), 5);
  EXPECT_EQ(rows[0].integer(f("regim")), 3);

  auto koment = xbase::Table::open(db.dir(), "koment.dbf");
  auto lines = db.rows("koment.dbf");
  ASSERT_EQ(lines.size(), 3u);
  auto k = [&](const char* n) { return koment->requireField(n); };
  EXPECT_EQ(db.column("koment.dbf", "idkom"), (std::vector<int64_t>{1, 1, 1}));
  EXPECT_EQ(db.column("koment.dbf", "id_quest"), (std::vector<int64_t>{4, 5, 9}));
  EXPECT_EQ(lines[0].integer(k("nomansw")), 2);
  // Blank, not 0: the missing choice must stay distinguishable from a stored number.
  EXPECT_TRUE(lines[1].isBlank(k("nomansw")));
  EXPECT_EQ(lines[1].text(k("stransw")), "Ёлка зелёная");
  EXPECT_EQ(lines[1].integer(k("time")), 255);
  EXPECT_EQ(lines[1].integer(k("kp")), 3);
  EXPECT_EQ(lines[0].logical(k("answtrue")), std::optional<bool>(true));
  EXPECT_EQ(lines[2].logical(k("answtrue")), std::optional<bool>(false));

  // The file went away with the first recording, so a second call finds nothing and the table
  // still has a single row.
  EXPECT_EQ(pending.recordAll().recorded, 0) << "recorded once";
  EXPECT_EQ(db.rows("answer.dbf").size(), 1u);
}

TEST_F(Pending, OldestFirstAndEachIntoItsOwnDatabase) {
  pupil_test::SchoolDb other;
  pending.keep(dbDir(), sample(1), {});
  pending.keep(QString::fromStdString(other.dir()), sample(2), {});
  pending.keep(dbDir(), sample(3), {});
  EXPECT_EQ(pending.recordAll().recorded, 3);
  // Attempts 1 and 3 were kept with another database's attempt between them. Their row order shows
  // that the files are taken in the order they were kept, and keys 1 and 2 show that the other
  // database's attempt used up no number here.
  EXPECT_EQ(db.column("answer.dbf", "id_pupil"), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(db.column("answer.dbf", "idans"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(other.column("answer.dbf", "id_pupil"), (std::vector<int64_t>{2}));
}

// A database still away, a file that is no kept attempt, another client recording: what cannot
// be recorded now stays, what can never be is set aside, and the rest is recorded.
TEST_F(Pending, WhatCannotBeRecordedNowStays) {
  testing_support::TempDir away;
  // The share folder does not exist yet, and keeping the attempt must work all the same. Being the
  // oldest file, it also shows that a failure on one file does not stop those after it.
  const QString awayFile = pending.keep(QString::fromStdString(away.file("share/")), sample(1), {});
  // The name has to be one that files() picks up, or the damaged file would just be ignored; the
  // count of three left below includes it.
  const QString damaged = QDir(pending.folder()).filePath("attempt-0-damaged.json");
  {
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"format\": 1, \"dbDir\": ");
  }
  pending.keep(dbDir(), sample(2), {});

  {
    // Takes the same lock file that recordAll uses. The lock is released when the block ends, so
    // the call after it can go ahead.
    QLockFile other(QDir(pending.folder()).filePath("recording.lock"));
    ASSERT_TRUE(other.tryLock(0));
    const PendingAttempts::Outcome held = pending.recordAll();
    EXPECT_EQ(held.recorded, 0) << "another client of this user is recording them";
    // With the lock held no file is judged, so the damaged one still counts as left and is not set
    // aside.
    EXPECT_EQ(held.left, 3);
  }
  const PendingAttempts::Outcome out = pending.recordAll();
  // The three files now part ways: the one for the present database is recorded, the one for the
  // absent share is left, and the broken JSON is set aside.
  EXPECT_EQ(out.recorded, 1);
  EXPECT_EQ(out.left, 1);
  EXPECT_EQ(out.setAside, 1);
  EXPECT_EQ(db.column("answer.dbf", "id_pupil"), (std::vector<int64_t>{2}));
  EXPECT_EQ(pending.files(), QStringList{awayFile});
  EXPECT_FALSE(QFile::exists(damaged));
  EXPECT_TRUE(QFile::exists(damaged + pupil::kSetAsideSuffix));

  // The share is back.
  std::filesystem::create_directories(away.file("share"));
  // Creates the tables at the very path stored in the kept file, so the next call can complete it
  // with no change to the file.
  schema::createMissingTables(away.file("share/"), [](const std::string&) {});
  const PendingAttempts::Outcome later = pending.recordAll();
  EXPECT_EQ(later.recorded, 1);
  EXPECT_EQ(later.left, 0);
  EXPECT_TRUE(QFile::exists(damaged + pupil::kSetAsideSuffix)) << "the damaged file is left alone";
  EXPECT_FALSE(QFile::exists(awayFile));
}

// Rewrites the kept file at path through edit.
void editKept(const QString& path, const std::function<void(QJsonObject&)>& edit) {
  QFile f(path);
  // A failed ASSERT returns from this helper only, not from the test that called it.
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  f.close();
  edit(o);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QJsonDocument(o).toJson());
}

// Sets o[path...] = v for a path of keys into nested objects (the last may index an array).
void put(QJsonObject& o, const QStringList& path, const QJsonValue& v) {
  if (path.size() == 1) {
    o[path[0]] = v;
    return;
  }
  // Handles an array of objects in the middle of a path. For attempt, lines, 1, seconds the first
  // call steps into attempt, and the recursive call arrives here with lines, 1, seconds and
  // changes the second line.
  if (path.size() == 3 && o[path[0]].isArray()) {
    QJsonArray a = o[path[0]].toArray();
    QJsonObject item = a[path[1].toInt()].toObject();
    item[path[2]] = v;
    a[path[1].toInt()] = item;
    o[path[0]] = a;
    return;
  }
  // Qt hands out JSON objects and arrays as copies, so each level has to be stored back after the
  // change or the edit is lost. A missing key yields an empty object, which lets a path be created
  // as well as changed.
  QJsonObject inner = o[path[0]].toObject();
  put(inner, path.mid(1), v);
  o[path[0]] = inner;
}

// Kept files as a hostile or broken program could leave them: each is set aside (renamed, with
// a log line), never applied, and the database stays byte for byte as it was. Among them the
// claims on attempts that are not the file's own: another pupil's, topic's or day's.
TEST_F(Pending, HostileKeptFilesAreSetAsideAndNeverApplied) {
  // Attempt 1: another pupil's; 2: this pupil's on another topic; 3: on another day.
  pupil::AttemptRecorder rec;
  // Recorded in this order into an empty database, the three attempts get keys 1, 2 and 3, which
  // the claims below refer to by number.
  rec.open(db.dir());
  // Each differs from sample(77) in one field only, so a claim on it can be refused only if that
  // particular field is compared.
  Attempt otherTopic = sample(77), otherDay = sample(77);
  otherTopic.temaId = 4;
  otherDay.date = xbase::Date{2024, 12, 30};
  for (const Attempt& a : {sample(5), otherTopic, otherDay}) {
    rec.begin(a);
    rec.write();
  }
  rec.close();
  const std::string answerBefore = testing_support::readFile(db.dir() + "answer.dbf");
  const std::string komentBefore = testing_support::readFile(db.dir() + "koment.dbf");

  using Edit = std::function<void(QJsonObject&)>;
  auto set = [](QStringList path, QJsonValue v) -> Edit {
    // Captures by value because the returned function runs long after path and v have gone out of
    // scope.
    return [=](QJsonObject& o) { put(o, path, v); };
  };
  auto claim = [](const char* key, int written) -> Edit {
    return [=](QJsonObject& o) {
      put(o, {"progress", "key"}, QString::fromLatin1(key));
      put(o, {"progress", "written"}, written);
    };
  };
  // This field alone fills the size limit, so the rest of the JSON around it takes the file over.
  const QString big = QString(pupil::kMaxFileBytes, QLatin1Char(' '));
  // Each edit is applied to a freshly kept file that would be recorded if left alone, as the end
  // of the test shows, so the edit is the sole reason for refusal. For example, nt set to 2 makes
  // nt + nf 4 against three lines.
  struct Case {
    const char* what;
    Edit edit;
  } cases[] = {
      {"another pupil's attempt, lines counted written", claim("1", 1)},
      {"another topic's attempt", claim("2", 1)},
      {"another day's attempt", claim("3", 1)},
      {"a key no attempt has, with uncertainFrom 0",
       [&](QJsonObject& o) {
         // Only keys 1 to 3 exist at this point, so 9 matches no row.
         claim("9", 1)(o);
         put(o, {"progress", "uncertainFrom"}, QStringLiteral("0"));
       }},
      {"a negative key", claim("-5", 1)},
      {"key 0", claim("0", 0)},
      {"a key beyond the field", claim("100000000000", 1)},
      {"a key that is not digits", claim("1e3", 1)},
      {"lines counted written without a key", set({"progress", "written"}, 1)},
      {"more rows written than the attempt has", claim("1", 5)},
      {"uncertainFrom without a key", set({"progress", "uncertainFrom"}, QStringLiteral("3"))},
      {"uncertainFrom negative",
       [&](QJsonObject& o) {
         claim("1", 0)(o);
         put(o, {"progress", "uncertainFrom"}, QStringLiteral("-1"));
       }},
      {"a relative database directory", set({"dbDir"}, QStringLiteral("school/"))},
      {"no database directory", set({"dbDir"}, QString())},
      {"pupil 0", set({"attempt", "pupilId"}, QStringLiteral("0"))},
      {"a pupil given as a number", set({"attempt", "pupilId"}, 77)},
      {"grade 7", set({"attempt", "grade"}, 7)},
      {"grade as text", set({"attempt", "grade"}, QStringLiteral("2"))},
      {"a fractional count", set({"attempt", "kp"}, 2.5)},
      {"mode 0", set({"attempt", "regim"}, 0)},
      {"nt + nf not the number of lines", set({"attempt", "nt"}, 2)},
      {"a negative count", set({"attempt", "nf"}, -1)},
      {"30 February", set({"attempt", "date"}, QJsonArray{2024, 2, 30})},
      {"a date of two numbers", set({"attempt", "date"}, QJsonArray{2024, 2})},
      {"answer 9", set({"attempt", "lines", "0", "chosenNo"}, 9)},
      {"seconds -1", set({"attempt", "lines", "1", "seconds"}, -1)},
      {"question 0", set({"attempt", "lines", "2", "questNo"}, 0)},
      {"typed answer not text", set({"attempt", "lines", "0", "typed"}, 5)},
      {"no lines", set({"attempt", "lines"}, QJsonArray{})},
      {"format 2", set({"format"}, 2)},
      {"over 1 MB", set({"padding"}, big)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = pending.keep(dbDir(), sample(77), {});
    editKept(file, c.edit);
    // Read after the edit, so the later comparison proves that setting aside renames the file
    // without rewriting it.
    const std::string hostile = testing_support::readFile(file.toStdString());
    const PendingAttempts::Outcome out = pending.recordAll();
    EXPECT_EQ(out.recorded, 0);
    EXPECT_EQ(out.setAside, 1);
    EXPECT_FALSE(out.lastError.empty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(testing_support::readFile((file + pupil::kSetAsideSuffix).toStdString()), hostile)
        << "set aside as it was";
    EXPECT_TRUE(pending.files().isEmpty());
    // Compared after every case and not once at the end, so a changed table is reported under the
    // case that changed it.
    EXPECT_EQ(testing_support::readFile(db.dir() + "answer.dbf"), answerBefore);
    EXPECT_EQ(testing_support::readFile(db.dir() + "koment.dbf"), komentBefore);
  }
  // The same file unedited is this pupil's own attempt and is recorded.
  pending.keep(dbDir(), sample(77), {});
  EXPECT_EQ(pending.recordAll().recorded, 1);
  // The new attempt gets key 4, the next after the three recorded above: none of the refused files
  // used up a key.
  EXPECT_EQ(db.column("answer.dbf", "idans"), (std::vector<int64_t>{1, 2, 3, 4}));
}

// The attempt is kept from the moment its key is taken: a program killed before its last line
// leaves the file, and the next start completes the attempt under that key; once recorded, the
// file is gone.
TEST_F(Pending, TheGuardKeepsTheAttemptFromItsKeyToItsLastLine) {
  pupil::AttemptRecorder rec;
  rec.open(db.dir());
  rec.begin(sample(77));
  QStringList seenAtLines;
  // Stops the recording at the point where the attempt row is stored and no line is yet. The list
  // of files is taken before the throw, to show that the kept file exists while the recording is
  // still under way.
  rec.faultHook = [&](int row, pupil::RecordStep step) {
    if (row == 1 && step == pupil::RecordStep::Before) {
      seenAtLines = pending.files();
      throw xbase::Error("koment.DBF", "killed");
    }
  };
  {
    // The recorder must already be open and have begun its attempt. The block destroys the guard
    // before the next recording, and the kept file has to outlive it.
    pupil::RecordingGuard guard(pending, rec, dbDir());
    EXPECT_THROW(guard.write(), xbase::Error);
    EXPECT_EQ(seenAtLines.size(), 1) << "kept before the attempt row was written";
    // value(0) gives an empty string for an empty list, so a missing file fails the comparison
    // instead of stopping the program.
    EXPECT_EQ(guard.file(), seenAtLines.value(0));
  }
  rec.close();
  EXPECT_EQ(db.column("koment.dbf", "idkom"), std::vector<int64_t>{});
  const PendingAttempts::Outcome out = pending.recordAll();
  EXPECT_EQ(out.recorded, 1);
  // Still one row with key 1: the stored attempt row was completed with its three lines, not
  // recorded a second time.
  EXPECT_EQ(db.column("answer.dbf", "idans"), std::vector<int64_t>{1});
  EXPECT_EQ(db.column("koment.dbf", "idkom"), (std::vector<int64_t>{1, 1, 1}));
  EXPECT_TRUE(pending.files().isEmpty());

  pupil::AttemptRecorder second;
  second.open(db.dir());
  second.begin(sample(78));
  pupil::RecordingGuard guard(pending, second, dbDir());
  // write returns the attempt's key, here 2 because the completed attempt holds 1.
  EXPECT_EQ(guard.write(), 2);
  EXPECT_TRUE(pending.files().isEmpty()) << "removed once recorded";
}

TEST_F(Pending, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
  // A plain file stands where the parent folder would have to be, so the folder cannot be created.
  testing_support::writeFile(home.file("file"), "not a folder");
  PendingAttempts blocked(QString::fromStdString(home.file("file/kept")));
  // A try block instead of EXPECT_THROW, because the message has to be inspected for the path.
  try {
    blocked.keep(dbDir(), sample(1), {});
    FAIL() << "no error";
  } catch (const xbase::Error& e) {
    EXPECT_NE(std::string(e.what()).find(home.file("file/kept")), std::string::npos) << e.what();
  }
}

}  // namespace
