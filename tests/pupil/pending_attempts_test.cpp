// Attempts kept on the machine when the database would not take them, and their recording at
// the next start.
#include "pupil/logic/pending_attempts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <filesystem>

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
  a.lines.push_back({5, false, std::nullopt, "Ёлка зелёная", 255, 3});
  a.lines.push_back({9, false, std::nullopt, "", 0, 1});
  return a;
}

struct Pending : ::testing::Test {
  pupil_test::SchoolDb db;
  testing_support::TempDir home;
  PendingAttempts pending{QString::fromStdString(home.file("kept/folder"))};
  QString dbDir() const { return QString::fromStdString(db.dir()); }
};

TEST_F(Pending, KeptAttemptIsRecordedWholeAndItsFileRemoved) {
  const QString file = pending.keep(dbDir(), sample(77), {});
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(pending.files(), QStringList{file});

  const PendingAttempts::Outcome out = pending.recordAll();
  EXPECT_EQ(out.recorded, 1);
  EXPECT_EQ(out.left, 0);
  EXPECT_TRUE(pending.files().isEmpty());
  EXPECT_FALSE(QFile::exists(file));

  auto answer = xbase::Table::open(db.dir(), "answer.dbf");
  auto rows = db.rows("answer.dbf");
  ASSERT_EQ(rows.size(), 1u);
  auto f = [&](const char* n) { return answer->requireField(n); };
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
  EXPECT_TRUE(lines[1].isBlank(k("nomansw")));
  EXPECT_EQ(lines[1].text(k("stransw")), "Ёлка зелёная");
  EXPECT_EQ(lines[1].integer(k("time")), 255);
  EXPECT_EQ(lines[1].integer(k("kp")), 3);
  EXPECT_EQ(lines[0].logical(k("answtrue")), std::optional<bool>(true));
  EXPECT_EQ(lines[2].logical(k("answtrue")), std::optional<bool>(false));

  EXPECT_EQ(pending.recordAll().recorded, 0) << "recorded once";
  EXPECT_EQ(db.rows("answer.dbf").size(), 1u);
}

TEST_F(Pending, OldestFirstAndEachIntoItsOwnDatabase) {
  pupil_test::SchoolDb other;
  pending.keep(dbDir(), sample(1), {});
  pending.keep(QString::fromStdString(other.dir()), sample(2), {});
  pending.keep(dbDir(), sample(3), {});
  EXPECT_EQ(pending.recordAll().recorded, 3);
  EXPECT_EQ(db.column("answer.dbf", "id_pupil"), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(db.column("answer.dbf", "idans"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(other.column("answer.dbf", "id_pupil"), (std::vector<int64_t>{2}));
}

// A database still away, a file that is no kept attempt, another client recording: what cannot
// be recorded now stays, what can never be is set aside, and the rest is recorded.
TEST_F(Pending, WhatCannotBeRecordedNowStays) {
  testing_support::TempDir away;
  const QString awayFile = pending.keep(QString::fromStdString(away.file("share/")), sample(1), {});
  const QString damaged = QDir(pending.folder()).filePath("attempt-0-damaged.json");
  {
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"format\": 1, \"dbDir\": ");
  }
  pending.keep(dbDir(), sample(2), {});

  {
    QLockFile other(QDir(pending.folder()).filePath("recording.lock"));
    ASSERT_TRUE(other.tryLock(0));
    const PendingAttempts::Outcome held = pending.recordAll();
    EXPECT_EQ(held.recorded, 0) << "another client of this user is recording them";
    EXPECT_EQ(held.left, 3);
  }
  const PendingAttempts::Outcome out = pending.recordAll();
  EXPECT_EQ(out.recorded, 1);
  EXPECT_EQ(out.left, 1);
  EXPECT_EQ(out.setAside, 1);
  EXPECT_EQ(db.column("answer.dbf", "id_pupil"), (std::vector<int64_t>{2}));
  EXPECT_EQ(pending.files(), QStringList{awayFile});
  EXPECT_FALSE(QFile::exists(damaged));
  EXPECT_TRUE(QFile::exists(damaged + pupil::kSetAsideSuffix));

  // The share is back.
  std::filesystem::create_directories(away.file("share"));
  schema::createMissingTables(away.file("share/"), [](const std::string&) {});
  const PendingAttempts::Outcome later = pending.recordAll();
  EXPECT_EQ(later.recorded, 1);
  EXPECT_EQ(later.left, 0);
  EXPECT_TRUE(QFile::exists(damaged + pupil::kSetAsideSuffix)) << "the damaged file is left alone";
  EXPECT_FALSE(QFile::exists(awayFile));
}

TEST_F(Pending, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
  testing_support::writeFile(home.file("file"), "not a folder");
  PendingAttempts blocked(QString::fromStdString(home.file("file/kept")));
  try {
    blocked.keep(dbDir(), sample(1), {});
    FAIL() << "no error";
  } catch (const xbase::Error& e) {
    EXPECT_NE(std::string(e.what()).find(home.file("file/kept")), std::string::npos) << e.what();
  }
}

}  // namespace
