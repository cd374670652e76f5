// The damage table: each kind of damage a killed program, a cut copy or another program leaves,
// what `check` says about it, and that the reindex (the console's "Переиндексация" runs the same
// routine) leaves a database that `check` finds clean and that holds every row it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/memo_file.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"
#include "tools/kvestar-db/command_line.h"
#include "tools/kvestar-db/integrity_check.h"

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

void quiet(const std::string&) {}

uint32_t rd32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;  // little-endian, as the machine
}
void wr32(std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void wrBE32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Sets the next free block of the question pictures' memo file.
void setNextFree(const std::string& dir, uint32_t block) {
  std::string m = readFile(dir + "Questions.fpt");
  wrBE32(m, 0, block);
  writeFile(dir + "Questions.fpt", m);
}

// The offset of the 1024-byte header of the tag keyed on expression, found by its pool.
uint32_t tagHeader(const std::string& cdx, const std::string& expression) {
  for (size_t off = 1024; off + 1024 <= cdx.size(); off += 512) {
    if (std::memcmp(cdx.data() + off + 512, expression.c_str(), expression.size() + 1) == 0 &&
        static_cast<unsigned char>(cdx[off + 510]) == expression.size() + 1) {
      return static_cast<uint32_t>(off);
    }
  }
  ADD_FAILURE() << "no tag header for " << expression;
  return 0;
}

// A small school: classes, pupils, topics, questions with pictures, attempts and their lines.
void makeSchool(const std::string& dir) {
  schema::createMissingTables(dir, quiet);
  auto fill = [&](const char* name, int rows,
                  const std::function<void(xbase::Table&, xbase::Record&, int)>& f) {
    auto t = xbase::Table::open(dir, name);
    for (int i = 1; i <= rows; ++i) {
      xbase::Record r = t->blankRecord();
      f(*t, r, i);
      t->append(r);
    }
  };
  fill("klass.dbf", 3, [](xbase::Table& t, xbase::Record& r, int i) {
    r.setInteger(t.requireField("idklass"), i);
    r.setInteger(t.requireField("num"), 5 + i);
  });
  fill("pupils.dbf", 12, [](xbase::Table& t, xbase::Record& r, int i) {
    r.setInteger(t.requireField("idpupil"), i);
    r.setInteger(t.requireField("id_klass"), i % 3 + 1);
    r.setText(t.requireField("fio"), "Ученик " + std::to_string(i));
  });
  fill("tema.dbf", 2, [](xbase::Table& t, xbase::Record& r, int i) {
    r.setInteger(t.requireField("idtema"), i);
    r.setText(t.requireField("name"), "Тема " + std::to_string(i));
  });
  fill("questions.dbf", 6, [](xbase::Table& t, xbase::Record& r, int i) {
    r.setInteger(t.requireField("nquest"), i);
    r.setInteger(t.requireField("id_tema"), i % 2 + 1);
    r.setText(t.requireField("question"), "Вопрос " + std::to_string(i));
    r.setBlob(t.requireField("questole"), std::string(100 + 37 * i, static_cast<char>('a' + i)));
  });
  fill("answer.dbf", 40, [](xbase::Table& t, xbase::Record& r, int i) {
    r.setInteger(t.requireField("idans"), i);
    r.setInteger(t.requireField("id_pupil"), i % 12 + 1);
    r.setInteger(t.requireField("id_tema"), i % 2 + 1);
    r.setInteger(t.requireField("ocenka"), i % 4 + 2);
  });
  fill("koment.dbf", 120, [](xbase::Table& t, xbase::Record& r, int i) {
    r.setInteger(t.requireField("idkom"), (i - 1) / 3 + 1);
    r.setInteger(t.requireField("id_quest"), (i - 1) % 3 + 1);
    r.setLogical(t.requireField("answtrue"), i % 2 == 0);
  });
}

// Every row of every table (deleted ones included) with its pictures, by file.
std::map<std::string, std::vector<std::string>> rowsOf(const std::string& dir) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& def : schema::tables()) {
    xbase::Table::Options o;
    o.writable = false;
    o.openIndex = false;
    auto t = xbase::Table::open(dir, def.name + ".dbf", o);
    auto& rows = out[def.name];
    t->forEach([&](const xbase::Record& r) {
      std::string row = r.bytes();
      for (size_t f = 0; f < t->fields().size(); ++f) {
        if (t->fields()[f].type == 'G') row += "|" + t->blob(r, static_cast<int>(f));
      }
      rows.push_back(row);
      return true;
    });
  }
  return out;
}

struct Damage {
  const char* what;
  std::function<void(const std::string& dir)> apply;
  const char* reported;  // a piece of the line check gives
  int rowsLost = 0;      // koment rows a cut copy no longer holds
};

}  // namespace

TEST(DamageTable, CheckReportsEachDamageAndReindexRepairsIt) {
  const std::string cdxName = "koment.cdx";
  const std::vector<Damage> cases = {
      {"CDX cut to one page",
       [&](const std::string& d) { writeFile(d + cdxName, readFile(d + cdxName).substr(0, 512)); },
       "koment.cdx"},
      {"CDX cut to nothing", [&](const std::string& d) { writeFile(d + cdxName, ""); },
       "koment.cdx"},
      {"garbage CDX",
       [&](const std::string& d) {
         std::string g(4096, '\0');
         for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<char>((i * 7919 + 13) >> 3);
         writeFile(d + cdxName, g);
       },
       "koment.cdx"},
      {"bad CDX header",
       [&](const std::string& d) {
         std::string c = readFile(d + cdxName);
         c[12] = 7;
         writeFile(d + cdxName, c);
       },
       "not a compound index"},
      {"damaged tag directory",
       [&](const std::string& d) {
         std::string c = readFile(d + cdxName);
         wr32(c, 0, 0x7FFFFE00);  // the directory root outside the file
         writeFile(d + cdxName, c);
       },
       "koment.cdx"},
      {"pages shared between tags",
       [&](const std::string& d) {
         std::string c = readFile(d + cdxName);
         wr32(c, tagHeader(c, "ID_QUEST"), rd32(c, tagHeader(c, "IDKOM")));
         writeFile(d + cdxName, c);
       },
       "belongs to"},
      {"looping free list",
       [&](const std::string& d) {
         std::string c = readFile(d + cdxName);
         const uint32_t page = static_cast<uint32_t>(c.size());
         c.append(512, '\0');
         wr32(c, page, page);
         wr32(c, 4, page);
         writeFile(d + cdxName, c);
       },
       "free list loops"},
      {"free list naming a live page",
       [&](const std::string& d) {
         std::string c = readFile(d + cdxName);
         wr32(c, 4, rd32(c, tagHeader(c, "IDKOM")));
         writeFile(d + cdxName, c);
       },
       "in use by"},
      {"self-pointing root",
       [&](const std::string& d) {
         std::string c = readFile(d + cdxName);
         const uint32_t page = static_cast<uint32_t>(c.size());
         c.append(512, '\0');
         c[page] = 1;  // a root interior node with one entry: its child is itself
         c[page + 2] = 1;
         wr32(c, page + 4, 0xFFFFFFFF);
         wr32(c, page + 8, 0xFFFFFFFF);
         std::memset(c.data() + page + 12, 0xFF, 8);
         wrBE32(c, page + 20, 120);
         wrBE32(c, page + 24, page);
         wr32(c, tagHeader(c, "IDKOM"), page);
         writeFile(d + cdxName, c);
       },
       "tree is damaged"},
      {"FPT next free block inside the data", [](const std::string& d) { setNextFree(d, 8); },
       "inside the data"},
      {"FPT next free block far past the end",
       [](const std::string& d) { setNextFree(d, 0x01000000); }, "far past the end"},
      {"DBF cut short",
       [&](const std::string& d) {
         std::string t = readFile(d + "koment.dbf");
         xbase::Table::Options o;
         o.writable = false;
         const uint32_t len = xbase::Table::open(d, "koment.dbf", o)->fields().recordLength();
         writeFile(d + "koment.dbf", t.substr(0, t.size() - 1 - len - len / 2));
       },
       "cut short", 2},
      {"another table's CDX",
       [&](const std::string& d) {
         std::filesystem::copy_file(d + "klass.cdx", d + "answer.cdx",
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "belongs to another table"},
      {"structural index flag cleared",
       [&](const std::string& d) {
         std::string t = readFile(d + "pupils.dbf");
         t[28] = 0;
         writeFile(d + "pupils.dbf", t);
       },
       "flag is cleared"},
      {"a needed tag missing",
       [&](const std::string& d) { xbase::Table::open(d, "answer.dbf")->deleteTag("answ_idt"); },
       "ANSW_IDT"},
      {"a counted row missing from the tags",
       [&](const std::string& d) {
         xbase::Table::Options o;
         o.openIndex = false;
         auto t = xbase::Table::open(d, "koment.dbf", o);
         xbase::Record r = t->blankRecord();
         r.setInteger(t->requireField("idkom"), 40);
         r.setInteger(t->requireField("id_quest"), 4);
         t->append(r);
       },
       "has no entry", -1},  // one row more
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeSchool(dir.path());
    c.apply(dir.path());
    auto before = rowsOf(dir.path());

    kvestar_db::IntegrityCheck found;
    found.checkDirectory(dir.path());
    bool named = false;
    for (const auto& line : found.problems())
      named = named || line.find(c.reported) != std::string::npos;
    EXPECT_TRUE(named) << "check does not say \"" << c.reported << "\":\n"
                       << [&] {
                            std::string s;
                            for (const auto& l : found.problems()) s += l + "\n";
                            return s;
                          }();

    std::vector<std::string> log;
    ASSERT_NO_THROW(
        schema::rebuildTags(dir.path(), [&](const std::string& l) { log.push_back(l); }));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Базы переиндексированы");

    kvestar_db::IntegrityCheck after;
    after.checkDirectory(dir.path());
    for (const auto& line : after.problems()) ADD_FAILURE() << "after the reindex: " << line;

    // "before" was read after the damage: a cut copy's whole rows, a row the tags missed.
    auto now = rowsOf(dir.path());
    EXPECT_EQ(static_cast<int>(now["koment"].size()), 120 - c.rowsLost);
    EXPECT_EQ(now, before) << "a row was lost or changed";
  }
}

// A wrong next free block is refused for writing (no picture overwritten, no file grown by the
// gap) until the reindex sets it past the stored values; then a new picture goes after them.
TEST(DamageTable, MemoWithAWrongNextFreeBlockIsRefusedUntilRepaired) {
  for (uint32_t wrong : {8u, 0x01000000u}) {
    SCOPED_TRACE(wrong);
    TempDir dir;
    makeSchool(dir.path());
    const std::string fpt = dir.file("Questions.fpt");
    setNextFree(dir.path(), wrong);
    const std::string m = readFile(fpt);
    auto pictures = rowsOf(dir.path())["questions"];
    {
      auto t = xbase::Table::open(dir.path(), "questions.dbf");
      xbase::Record r = t->blankRecord();
      r.setBlob(t->requireField("questole"), "new picture");
      EXPECT_THROW(t->append(r), xbase::Error);
    }
    EXPECT_EQ(readFile(fpt), m) << "the memo file was written";
    schema::rebuildTags(dir.path(), quiet);
    auto t = xbase::Table::open(dir.path(), "questions.dbf");
    xbase::Record r = t->blankRecord();
    r.setBlob(t->requireField("questole"), "new picture");
    t->append(r);
    EXPECT_EQ(t->blob(t->read(t->recordCount()), t->requireField("questole")), "new picture");
    auto now = rowsOf(dir.path())["questions"];
    now.pop_back();
    EXPECT_EQ(now, pictures) << "a stored picture was overwritten";
    EXPECT_LT(std::filesystem::file_size(fpt), 64u * 1024) << "the file grew by the gap";
  }
}

// Field descriptions no writer can trust: check names the table and the field, a writable open
// (the pupil's recorder, the console) fails with a damage error naming the file rather than a
// field's English complaint at the first value, and the rows still read.
TEST(DamageTable, DamagedFieldDescriptionsAreNamedAndRefusedForWriting) {
  struct Case {
    const char* what;
    int field;  // its position in koment.dbf
    int at;     // the byte of the descriptor changed
    char value;
    const char* reported;
  };
  const Case cases[] = {
      {"99 decimals", 6, 17, 99, "the field TIME (N, width 11) has 99 decimals"},
      {"type Z", 5, 11, 'Z', "the field STRANSW has the type Z, which is no xBase field type"},
      {"type M without a memo file", 5, 11, 'M',
       "the field STRANSW is a memo field (M), and the table has no memo file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeSchool(dir.path());
    const std::string path = dir.file("koment.dbf");
    std::string b = readFile(path);
    b[32 + 32 * c.field + c.at] = c.value;
    writeFile(path, b);

    kvestar_db::IntegrityCheck found;
    found.checkDirectory(dir.path());
    size_t named = 0;
    for (const auto& line : found.problems()) {
      named += line.find(path + ": " + c.reported) != std::string::npos;
    }
    EXPECT_EQ(named, 1u) << [&] {
      std::string s;
      for (const auto& l : found.problems()) s += l + "\n";
      return s;
    }();
    try {
      xbase::Table::open(dir.path(), "koment.dbf");
      ADD_FAILURE() << "opened for writing";
    } catch (const xbase::Error& e) {
      EXPECT_EQ(e.kind(), xbase::ErrorKind::Damaged);
      EXPECT_EQ(e.file(), path);
      EXPECT_NE(std::string(e.what()).find(c.reported), std::string::npos) << e.what();
    }
    xbase::Table::Options o;
    o.writable = false;
    EXPECT_EQ(xbase::Table::open(dir.path(), "koment.dbf", o)->recordCount(), 120u);
  }
}

// Hostile sizes: a header claiming tens of millions of rows of a sparse file's zeros, and a
// dBase III memo file of 200 MB with no end mark. check names the first damaged rows and counts
// the rest, holding none of them; dump leaves them out and fails naming their number. (Time
// and memory are measured in the notes, not asserted here.)
TEST(DamageTable, ClaimedRowsOfZerosAndUnendedMemosAreReportedInBoundedWork) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& dir)> apply;  // returns the damaged table
    std::vector<std::string> reported;                         // pieces of lines check gives
    size_t maxLines;                                           // check's lines about the file
    const char* dumpSays;                                      // empty: dump succeeds
  };
  // The count claims `claimed` rows, and the file is made as long as they need.
  auto grow = [](const std::string& dir, uint32_t claimed) {
    const std::string path = dir + "koment.dbf";
    std::string b = readFile(path);
    const uint32_t headerLength = rd32(b, 8) & 0xFFFF, recordLength = rd32(b, 10) & 0xFFFF;
    wr32(b, 4, claimed);
    writeFile(path, b);
    std::filesystem::resize_file(path, headerLength + uint64_t(claimed) * recordLength);
    return path;
  };
  const std::vector<Case> cases = {
      {"20 million rows of zeros",
       [&](const std::string& d) { return grow(d, 20'000'000); },
       {"koment.dbf: row 121 is damaged: its deletion flag is 0x1A",
        "koment.dbf: row 122 is damaged: its deletion flag is 0x00",
        "koment.dbf: ... and 19999860 more problems"},
       25,
       "19999880 rows (the first is row 121) are damaged"},
      {"a memo file of 200 MB without an end mark",
       [&](const std::string& d) {
         testing_support::copyFixture("xbase/infused/dbase_83.dbf", d, "memo3.dbf");
         const std::string dbt =
             testing_support::copyFixture("xbase/infused/dbase_83.dbt", d, "memo3.dbt");
         std::string head = readFile(dbt).substr(0, 512);
         writeFile(dbt, head);
         std::filesystem::resize_file(dbt, 200u << 20);  // zeros: never 0x1A
         return d + "memo3.dbf";
       },
       {"memo3.dbf: row 1, field DESC: ", "memo at block 1 has no end mark",
        "memo3.dbf: ... and 47 more problems"},
       25,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeSchool(dir.path());
    const std::string table = c.apply(dir.path());
    kvestar_db::IntegrityCheck found;
    found.checkDirectory(dir.path());
    size_t aboutFile = 0;
    std::string all;
    for (const auto& line : found.problems()) {
      all += line + "\n";
      aboutFile += line.rfind(table, 0) == 0;
    }
    for (const std::string& piece : c.reported) {
      EXPECT_NE(all.find(piece), std::string::npos) << piece << "\n" << all;
    }
    EXPECT_LE(aboutFile, c.maxLines) << all;
    auto dump = testing_support::run(
        {testing_support::dbTool(), "dump", dir.path(), xbase::baseName(table), "--csv"});
    if (*c.dumpSays) {
      EXPECT_EQ(dump.exitCode, kvestar_db::kExitFailed);
      EXPECT_NE(dump.err.find(c.dumpSays), std::string::npos) << dump.err;
      EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 121) << "header and good rows";
    }
  }
}
