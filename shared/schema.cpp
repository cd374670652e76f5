/*
 * Holds the definitions of the school's tables and drives two passes over a database directory
 * from them: one creates what is missing, the other rebuilds every index. The main tables and the
 * exchange copies take their question and topic fields from the same helpers, so their layouts
 * agree. Both passes report through the caller's log and progress callbacks and let an
 * xbase::Error end the run. Creation belongs before rebuilding, since the rebuild opens each main
 * table without first checking that it is there.
 */
#include "shared/schema.h"

#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"

namespace schema {

namespace {

using xbase::FieldDecl;

FieldDecl n(const char* name) { return {name, 'N', 0, 0}; }
FieldDecl c(const char* name, int width) { return {name, 'C', width, 0}; }
FieldDecl d(const char* name) { return {name, 'D', 8, 0}; }
FieldDecl l(const char* name) { return {name, 'L', 1, 0}; }
FieldDecl g(const char* name) { return {name, 'G', 10, 0}; }

// Used for the main question table and its exchange copy alike. Questions are copied between them
// by position, so a field added or moved here changes both together.
std::vector<FieldDecl> questionFields() {
  // The long texts are asked 255 wide; a character field holds at most 254, which is stored.
  return {n("id"),        n("nquest"),       n("id_tema"),     c("question", 255), g("questole"),
          c("ans1", 255), c("ans2", 255),    c("ans3", 255),   c("ans4", 255),     c("ans5", 255),
          n("trueansn"),  c("trueanss", 15), c("ssilka", 255), n("grupa")};
}

std::vector<FieldDecl> temaFields() { return {n("idtema"), c("name", 60)}; }

}  // namespace

const std::vector<TableDef>& tables() {
  // Built once, on the first call, so the references handed out stay valid until the program ends.
  // The order matters beyond creation: createMissingTables picks its log line by a table's
  // position here.
  static const std::vector<TableDef> defs = {
      {"klass",
       "klass.dbf",
       {n("idklass"), n("num"), c("bukva", 1), c("name", 5)},
       {{"klass_px", "idklass"}}},
      {"pupils",
       "pupils.dbf",
       {n("idpupil"), n("id_klass"), c("fio", 60)},
       {{"idklass_pu", "id_klass"}, {"pupils_px", "idpupil"}, {"pupils_fio", "fio"}}},
      {"tema", "tema.dbf", temaFields(), {{"idtema", "idtema"}}},
      {"questions",
       "Questions.dbf",
       questionFields(),
       {{"ntest_qust", "id_tema"}, {"quest_n", "nquest"}}},
      {"answer",
       "answer.dbf",
       {n("idans"), n("id_pupil"), n("id_tema"), n("ocenka"), d("data"), n("nt"), n("nf"), n("kp"),
        n("regim")},
       {{"idpup_pup", "id_pupil"}, {"answ_idt", "id_tema"}, {"ansvwer_px", "idans"}}},
      {"koment",
       "koment.dbf",
       {n("id"), n("idkom"), n("id_quest"), l("answtrue"), n("nomansw"), c("stransw", 15),
        n("time"), n("kp")},
       {{"idkom_kom", "idkom"}, {"kom_idq", "id_quest"}}},
      {"zadacha",
       "zadacha.dbf",
       {n("tema"), n("klass"), c("name", 60), c("klassname", 5), n("regim")},
       {{"tema", "tema"}}},
  };
  return defs;
}

const TableDef& table(const std::string& name) {
  // The name must match in exact letter case, "questions" and not "Questions"; the file name is
  // not looked at.
  for (const auto& t : tables()) {
    if (t.name == name) return t;
  }
  throw xbase::Error("no table " + name);
}

const std::vector<TableDef>& exchangeTables() {
  // The question copy carries only the topic tag; quest_n exists in the main table alone.
  static const std::vector<TableDef> defs = {
      {"questions", "Questions.dbf", questionFields(), {{"ntest_qust", "id_tema"}}},
      {"tema", "tema.dbf", temaFields(), {{"idtema", "idtema"}}},
  };
  return defs;
}

std::string exchangeDir(const std::string& dir, const std::string& sub) {
  std::string exact = xbase::joinPath(dir, sub);
  if (xbase::dirExists(exact)) return exact;
  // The name found may belong to a plain file, hence the second directory test. When nothing fits,
  // the exact path is returned, which lets createMissingTables make the folder under that name.
  if (auto found = xbase::findNoCase(dir, sub); found && xbase::dirExists(*found)) return *found;
  return exact;
}

void createMissingTables(const std::string& dir, const Log& log, const Progress& progress) {
  // One line for each entry of tables(), in the same order. A table added there needs its line
  // here at the same place, or the index below runs past the end or names the wrong table.
  static const char* const kLines[] = {
      "Создана таблица Klass.dbf",    "Создётся таблица Pupils.dbf",
      "Создётся таблица Tema.dbf",    "Создётся таблица Questions.dbf",
      "Создётся таблица Answer.dbf",  "Создётся таблица Koment.dbf",
      "Создётся таблица Zadacha.dbf",
  };
  const auto& defs = tables();
  // The two extra steps are the export and import folders, giving 7 + 2 = 9.
  const int total = static_cast<int>(defs.size()) + 2;
  int done = 0;
  auto step = [&] {
    // Passes the count before raising it, so each call tells how many steps were finished when
    // this one began: 0 of 9 for the first table, 8 of 9 for the import folder.
    if (progress) progress(done++, total);
  };
  for (size_t i = 0; i < defs.size(); ++i) {
    // Counted before the presence test, so that tables already there move the progress on too.
    step();
    // The test and the creation name the same file: any letter case counts as present, and the
    // table is made inside the directory whether or not its text ends with a separator.
    if (xbase::findNoCase(dir, defs[i].name + ".dbf")) continue;
    // Logged ahead of the creation: if that throws, the table's line is already out. A folder's
    // line, by contrast, follows once its copies are made.
    log(kLines[i]);
    xbase::Table::create(xbase::joinPath(dir, defs[i].fileName), defs[i].fields, defs[i].tags);
  }
  struct Copy {
    const char* sub;
    const char* line;
  };
  for (const Copy& copy : {Copy{"export", "Создан каталог Export c базами"},
                           Copy{"import", "Создан каталог Import c базами"}}) {
    step();
    std::string sub = exchangeDir(dir, copy.sub);
    if (xbase::dirExists(sub)) continue;
    if (!xbase::makeDir(sub)) throw xbase::Error(sub, "cannot create the directory");
    for (const auto& t : exchangeTables()) {
      if (xbase::findNoCase(sub, t.name + ".dbf")) continue;
      xbase::Table::create(xbase::joinPath(sub, t.fileName), t.fields, t.tags);
    }
    log(copy.line);
  }
  // No work is left; this call reports 9 of 9.
  step();
  log("С базами данных всё впорядке.");
}

namespace {

// Rebuilds one table's index; the names of the files kept aside go to kept, a repaired cut
// table's line to the log.
void rebuildTable(const std::string& dir, const std::string& where, const TableDef& def,
                  std::vector<std::string>& kept, const Log& log) {
  xbase::Table::Options options;
  options.repair = true;
  // Opened by definition name plus ".dbf", the same text the presence tests use, not by the
  // spelling in fileName.
  auto table = xbase::Table::open(dir, def.name + ".dbf", options);
  xbase::Table::Rebuilt r = table->rebuildIndex(def.tags);
  // where is only a prefix for messages, empty for the main tables and "export/" or "import/" for
  // copies; the directory part of the path is cut off.
  if (!r.keptAs.empty()) kept.push_back(where + xbase::baseName(r.keptAs));
  if (!r.cutKeptAs.empty()) {
    log("Таблица " + where + xbase::baseName(table->path()) +
        " была обрезана: число записей исправлено, неполная запись сохранена в " + where +
        xbase::baseName(r.cutKeptAs));
  }
  // A table without a memo field may have no memo file, so the pointer is tested before its path
  // is asked for.
  if (r.memoRepaired && table->memoFile()) {
    log("В файле " + where + xbase::baseName(table->memoFile()->path()) +
        " исправлен номер следующего свободного блока");
  }
}

}  // namespace

void rebuildTags(const std::string& dir, const Log& log, const Progress& progress) {
  std::vector<std::string> kept;
  // Seven main tables and two copies in each of two folders: 7 + 2 * 2 = 11.
  const int total = static_cast<int>(tables().size() + 2 * exchangeTables().size());
  int done = 0;
  auto step = [&] {
    if (progress) progress(done++, total);
  };
  // The tables in creation order: klass, pupils, tema, questions, answer, koment (the order of
  // the fixed list of tags), then zadacha; every tag of each, including answ_idt and tema.
  for (const TableDef& def : tables()) {
    step();
    rebuildTable(dir, "", def, kept, log);
  }
  for (const char* sub : {"export", "import"}) {
    auto subDir = xbase::findNoCase(dir, sub);
    for (const TableDef& def : exchangeTables()) {
      // Stepped outside the test below, so a missing folder or copy still counts and the progress
      // reaches its total.
      step();
      // A missing copy is made by the creation step, not here.
      if (subDir && xbase::dirExists(*subDir) && xbase::findNoCase(*subDir, def.name + ".dbf")) {
        rebuildTable(*subDir, std::string(sub) + "/", def, kept, log);
      }
    }
  }
  // Reached only when no table threw. The names gathered from the main tables and the copies go
  // out as one line, the first after a blank and the others after commas.
  if (!kept.empty()) {
    std::string line = "Прежние индексные файлы сохранены:";
    for (size_t i = 0; i < kept.size(); ++i) line += (i ? ", " : " ") + kept[i];
    log(line);
  }
  // All 11 steps have raised done to the total, so this reports completion.
  if (progress) progress(done, total);
  log("Базы переиндексированы");
}

// The leading blank is part of the name: 5 and "B" give " 5B".
std::string className(int num, const std::string& letter) {
  return " " + std::to_string(num) + letter;
}

}  // namespace schema
