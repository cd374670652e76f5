// Writes the seed corpus: tables of the school database made by the engine (with CDX tags and an
// FPT of pictures), a table cut short, and the small fixtures made by other programs (CDX, MDX,
// FPT and DBT). Usage: make_seeds OUTPUT_DIR.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "shared/schema.h"
#include "shared/xbase/table.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string companion(const std::string& dbf, const char* ext) {
  auto p = xbase::findNoCase(dbf.substr(0, dbf.find_last_of('/') + 1),
                             xbase::baseName(xbase::withExtension(dbf, ext)));
  return p ? slurp(*p) : "";
}

// The .cdx and .fpt are tried first. A flag for the other format is set only when that file had
// content, so a table without companions packs with both flags at 0. The output folder must
// already exist, because the stream creates none.
void emit(const std::string& out, const std::string& name, const std::string& dbf) {
  fuzz::Files f;
  f.dbf = slurp(dbf);
  f.index = companion(dbf, ".cdx");
  if (f.index.empty()) {
    f.index = companion(dbf, ".mdx");
    f.mdx = !f.index.empty();
  }
  f.memo = companion(dbf, ".fpt");
  if (f.memo.empty()) {
    f.memo = companion(dbf, ".dbt");
    f.dbt = !f.memo.empty();
  }
  std::ofstream(out + "/" + name, std::ios::binary) << fuzz::pack(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string out = argv[1];
  // The scratch folder is the one unpack() empties. This program may only pack while it still
  // needs the tables in it.
  const std::string dir = fuzz::folder();
  schema::createMissingTables(dir, [](const std::string&) {});
  {
    auto k = xbase::Table::open(dir, "koment.dbf");
    for (int i = 1; i <= 60; ++i) {
      xbase::Record r = k->blankRecord();
      // Every key occurs three times in a row: i = 1 to 3 gives 1, 4 to 6 gives 2, and 58 to 60
      // gives 20.
      r.setInteger(k->requireField("idkom"), (i + 2) / 3);
      r.setInteger(k->requireField("id_quest"), i % 7);
      r.setText(k->requireField("stransw"), "ответ " + std::to_string(i));
      k->append(r);
    }
    auto q = xbase::Table::open(dir, "questions.dbf");
    for (int i = 1; i <= 4; ++i) {
      xbase::Record r = q->blankRecord();
      r.setInteger(q->requireField("nquest"), i);
      r.setInteger(q->requireField("id_tema"), 1);
      r.setText(q->requireField("question"), "Вопрос " + std::to_string(i));
      // The pictures grow with the row, from 90 bytes to 360.
      r.setBlob(q->requireField("questole"), std::string(90 * i, static_cast<char>(i)));
      q->append(r);
    }
    auto p = xbase::Table::open(dir, "pupils.dbf");
    for (int i = 1; i <= 30; ++i) {
      xbase::Record r = p->blankRecord();
      r.setInteger(p->requireField("idpupil"), i);
      r.setInteger(p->requireField("id_klass"), i % 3);
      // Names count down while ids count up, from 30 in the first row to 1 in the last, so name
      // order differs from file order.
      r.setText(p->requireField("fio"), "Ученик " + std::to_string(31 - i));
      p->append(r);
    }
  }
  for (const char* t : {"koment.dbf", "Questions.dbf", "pupils.dbf", "zadacha.dbf"}) {
    emit(out, std::string("school-") + xbase::baseName(xbase::withExtension(t, ".seed")), dir + t);
  }
  {
    // A copy cut short: the header counts rows the file no longer holds.
    std::string cut = slurp(dir + "koment.dbf");
    // The size is unsigned, so the file must be longer than 100 bytes; the sixty rows see to that.
    cut.resize(cut.size() - 100);
    std::ofstream(dir + "cut.dbf", std::ios::binary) << cut;
    // The index is copied whole and still refers to the rows cut off. It needs the table's base
    // name for emit() to find it.
    std::filesystem::copy_file(dir + "koment.cdx", dir + "cut.cdx");
    emit(out, "school-cut.seed", dir + "cut.dbf");
  }
  for (const char* f : {"codebase/DATA1.DBF", "codebase/BANK.DBF", "infused/calls.dbf",
                        "infused/dbase_8b.dbf", "dbd-xbase/rooms.dbf", "php-xbase/issue115.dbf"}) {
    std::string name = f;
    // Each listed path has exactly one slash; replacing it keeps the seeds in one flat folder, as
    // in codebase-DATA1.seed.
    name[name.find('/')] = '-';
    emit(out, xbase::withExtension(name, ".seed"), std::string(FIXTURES_DIR) + "/" + f);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
