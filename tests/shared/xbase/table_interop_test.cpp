// Other people's xBase readers (python3-dbfread, python3-dbf) as black-box peers: files we write
// must read back the same through them, and files they read must read the same through us.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "shared/schema.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"

using namespace xbase;
using testing_support::TempDir;

namespace {

std::string peerScript() { return std::string(KVESTAR_TESTS_DIR) + "/shared/xbase/peer_read.py"; }

// Tab and line break separate fields and rows in the dump, so those inside a value are spelled out
// as two characters: a tab becomes a backslash and a t. A backslash already in the text passes
// through unchanged.
std::string escape(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// The loop variable is unsigned so that a byte above 127 gives an index from 0 to 15 and not a
// negative one: 0xA5 becomes "a5". Empty input still yields the bare prefix.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "hex:";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The same canonical form as peer_read.py.
std::string canonical(const Table& t, const Record& r, int f) {
  const FieldDef& def = t.fields()[f];
  if (def.type == '0') return hex(std::string(r.rawField(f)));
  // This comes after the type '0' check, so those fields are dumped in hex even when blank. A
  // blank 'C' field goes on to the text path at the end.
  if (r.isBlank(f) && def.type != 'C') return "";
  char buf[64];
  switch (def.type) {
    case 'N':
    case 'F':
    case 'I':
    case 'Y':
    case 'B':
      // A 'B' field of another length is not formatted as a number: it leaves the switch and is
      // dumped as text.
      if (def.type == 'B' && def.length != 8) break;
      // Ten significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
      std::snprintf(buf, sizeof buf, "%.10g", r.number(f));
      return buf;
    case 'D':
    case 'T': {
      auto d = r.date(f);
      if (!d) return "";
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
      return buf;
    }
    case 'L': {
      auto l = r.logical(f);
      return l ? (*l ? "T" : "F") : "";
    }
    case 'M': {
      std::string text = decode(t.fields().codePage(), t.blob(r, f));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return escape(text);
    }
    case 'G':
    case 'P':
      // An empty blob gives an empty value, where hex() alone would leave its prefix.
      return t.blob(r, f).empty() ? "" : hex(t.blob(r, f));
    default:
      break;
  }
  return escape(r.text(f));
}

// Dumps the table as one line per row that is not deleted, with tabs between the fields, ready for
// sameRows().
std::string ours(const std::string& path) {
  Table::Options o;
  o.writable = false;
  o.openIndex = false;
  o.codePage = std::nullopt;  // other programs' files, read by their mark as the peers do
  auto t = Table::openPath(path, o);
  std::string out;
  t->forEach([&](const Record& r) {
    if (r.deleted()) return true;
    for (size_t f = 0; f < t->fields().size(); ++f) {
      if (f) out += '\t';
      out += canonical(*t, r, static_cast<int>(f));
    }
    out += '\n';
    return true;
  });
  return out;
}

// A failing script marks the test as failed, but whatever it printed is still returned, so the
// caller's comparison runs too.
std::string peer(const std::string& lib, const std::string& path, const std::string& enc = "") {
  std::vector<std::string> args = {"/usr/bin/python3", peerScript(), lib, path};
  if (!enc.empty()) args.push_back(enc);
  auto r = testing_support::run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// Compares two dumps line by line and reports the first line that differs.
::testing::AssertionResult sameRows(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    // Both streams are read before anything is compared, so they stay in step. When only one has
    // ended, ga and gb differ and the missing row is reported.
    bool ga = static_cast<bool>(std::getline(sa, la)), gb = static_cast<bool>(std::getline(sb, lb));
    if (!ga && !gb) return ::testing::AssertionSuccess();
    if (ga != gb || la != lb) {
      return ::testing::AssertionFailure()
             << "row " << line << " differs:\n ours: " << la << "\n peer: " << lb;
    }
  }
}

}  // namespace

TEST(TableInterop, FixturesReadAsThePeersReadThem) {
  struct Case {
    const char* file;
    const char* encoding;
  } cases[] = {
      {"xbase/codebase/DATA1.DBF", ""},          {"xbase/infused/dbase_83.dbf", "cp866"},
      {"xbase/infused/cp1251.dbf", ""},          {"xbase/php-xbase/cbrf_122019N1.dbf", "cp866"},
      {"xbase/xsharp-northwind/orders.dbf", ""},
  };
  for (const auto& c : cases) {
    std::string path = testing_support::fixture(c.file);
    std::string mine = ours(path);
    // Two empty dumps would compare as equal, so an empty one has to fail here.
    EXPECT_FALSE(mine.empty()) << c.file;
    EXPECT_TRUE(sameRows(mine, peer("dbfread", path, c.encoding))) << c.file;
  }
}

TEST(TableInterop, TablesWeWriteReadTheSameThroughBothPeers) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  auto q = Table::open(dir.path(), "questions.dbf");
  std::string bmp = "BM";
  // The cast wraps past 255, so i = 37 gives 259 - 256 = 3. The data includes zero bytes, the
  // first at i = 0, so a memo cut at a zero byte would show.
  for (int i = 0; i < 300; ++i) bmp.push_back(static_cast<char>(i * 7));
  const char* texts[] = {"Сколько будет 2+2?", "Столица России — Москва?", "Ёжик в тумане",
                         "Latin text 123", "Щука, ёрш и ЯЗЬ"};
  for (int i = 0; i < 5; ++i) {
    Record r = q->blankRecord();
    r.setInteger(q->requireField("nquest"), i + 1);
    r.setInteger(q->requireField("id_tema"), 3);
    r.setText(q->requireField("question"), texts[i]);
    // Rows 0, 2 and 4 get a picture, each with a different last byte; rows 1 and 3 leave the memo
    // blank.
    if (i % 2 == 0) r.setBlob(q->requireField("questole"), bmp + std::to_string(i));
    r.setText(q->requireField("ans1"), "Четыре");
    r.setText(q->requireField("ans2"), std::string(254, 'x'));
    r.setInteger(q->requireField("trueansn"), i % 3);
    r.setText(q->requireField("trueanss"), i == 4 ? "ЁЛКА" : "");
    q->append(r);
  }
  auto a = Table::open(dir.path(), "answer.dbf");
  for (int i = 0; i < 3; ++i) {
    Record r = a->blankRecord();
    r.setInteger(0, i + 1);
    r.setInteger(3, 5 - i);
    r.setDate(4, Date{2026, 12, 20 - i});
    a->append(r);
  }
  // Both sides must leave this row out, or the dumps differ.
  a->setDeleted(2, true);
  auto k = Table::open(dir.path(), "koment.dbf");
  Record line = k->blankRecord();
  line.setInteger(1, 1);
  line.setLogical(3, true);
  line.setText(5, "ответ");
  k->append(line);

  for (const char* file : {"Questions.dbf", "answer.dbf", "koment.dbf"}) {
    // The peers open this path directly, so the name is spelled as it is on disk, unlike in the
    // Table::open call above.
    std::string path = dir.file(file);
    std::string mine = ours(path);
    EXPECT_TRUE(sameRows(mine, peer("dbfread", path))) << file;
    // python3-dbf cannot decode binary picture memos, so it reads the tables without one.
    if (std::string(file) != "Questions.dbf") {
      EXPECT_TRUE(sameRows(mine, peer("dbf", path))) << file;
    }
  }
  // Agreement with the peer is not enough if both misread the text, so one known string is looked
  // for.
  EXPECT_NE(ours(dir.file("Questions.dbf")).find("Ёжик в тумане"), std::string::npos);
}

// Several processes append to one table at once; every row is there once.
TEST(TableInterop, ConcurrentAppendsLoseNoRow) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  const int kProcesses = 8, kRows = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      int code = 0;
      try {
        // Each child opens the table after the fork, so no file handle or lock state is inherited
        // from the parent.
        auto t = Table::open(dir.path(), "pupils.dbf");
        for (int i = 0; i < kRows; ++i) {
          Record r = t->blankRecord();
          // Keys are unique across processes because i stays below 1000: process 3, row 7 gets
          // 3007.
          r.setInteger(0, p * 1000 + i);
          r.setInteger(1, p);
          r.setText(2, "Ученик " + std::to_string(p) + "-" + std::to_string(i));
          t->append(r);
        }
      } catch (...) {
        code = 1;
      }
      // _exit ends the child here, so it neither runs the rest of the test nor destroys its copy
      // of dir while its siblings still write there.
      _exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status means something only after a normal exit, so a child killed by a signal
    // fails on the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto t = Table::open(dir.path(), "pupils.dbf");
  ASSERT_EQ(t->recordCount(), static_cast<uint32_t>(kProcesses * kRows));
  std::set<int64_t> ids;
  t->forEach([&](const Record& r) {
    ids.insert(r.integer(0));
    return true;
  });
  // The record count alone would miss a row that overwrote another; 400 distinct keys show that
  // each row survived.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kProcesses * kRows));
  // Header, 400 records and one closing byte: a gap between rows or a leftover end mark would
  // change the size. Widening to 64 bits comes before the multiplication.
  uint64_t expectedSize =
      t->headerLength() + uint64_t(t->recordCount()) * t->fields().recordLength() + 1;
  EXPECT_EQ(testing_support::readFile(t->path()).size(), expectedSize);
  std::string peerRows = peer("dbfread", t->path());
  EXPECT_EQ(std::count(peerRows.begin(), peerRows.end(), '\n'), kProcesses * kRows);
}
