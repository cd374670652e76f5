#include "desk/model/tdata.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "desk/model/report_queries.h"
#include "shared/schema.h"

namespace desk {

using kdata::Dataset;
using kdata::TableDataset;

namespace {

// Closes and opens again a dataset that is open (one that was never opened has no directory).
void reopen(Dataset& ds) {
  if (!ds.isOpen()) return;
  ds.close();
  ds.open();
}

}  // namespace

Tdata::Tdata() { setUp(); }

Tdata::~Tdata() = default;

void Tdata::setUp() {
  auto table = [](TableDataset& ds, const char* file, const char* order = "") {
    ds.setTableName(file);
    ds.setOrderTag(order);
  };
  table(tKlass1, "klass.dbf");
  table(tPupils, "pupils.dbf", "IDKLASS_PU");
  tPupils.setMasterSource(&tKlass);
  tPupils.setMasterField("IDKLASS");
  table(tTema, "tema.dbf");
  table(tTema1, "tema.dbf");
  table(tQestions, "questions.dbf", "nTest_Qust");
  tQestions.setMasterSource(&tTema1);
  tQestions.setMasterField("IdTema");
  table(tQestion, "questions.dbf", "nTest_Qust");
  tQestion.setMasterSource(&tTema);
  tQestion.setMasterField("IdTema");
  table(tQuestionQuik, "questions.dbf", "nTest_Qust");
  table(tTemaO, "tema.dbf");
  table(tZadacha, "zadacha.dbf");
  table(tAnswer, "answer.dbf");
  table(tKom, "koment.dbf");
  table(tTemaExport, "tema.dbf");
  table(tQestionExport, "questions.dbf", "nTest_Qust");
  tQestionExport.setMasterSource(&tTemaExport);
  tQestionExport.setMasterField("IdTema");
  table(tTemaImport, "tema.dbf");
  table(tQestionImport, "questions.dbf", "nTest_Qust");
  tQestionImport.setMasterSource(&tTemaImport);
  tQestionImport.setMasterField("IdTema");

  tKlass.setSql(report_queries::tKlass);
  tKlassO.setSql(report_queries::tKlassO);

  // Keys of new rows: shown from insert on, taken for good under the append lock at post.
  keyRule(tKlass1, "idKlass", Scope::Table);
  keyRule(tPupils, "idpupil", Scope::Table);
  keyRule(tTema, "idtema", Scope::Table);
  keyRule(tQestions, "nQuest", Scope::Topic);
  tTema.afterInsert = [this, keyed = tTema.afterInsert](Dataset& ds) {
    keyed(ds);
    reopen(tTema1);
  };

  // The topic list of the question editor shows a posted topic at once.
  tTema.afterPost = [this](Dataset&) {
    if (tTema1.isOpen()) tTema1.refresh();
  };

  // Class name on post, then the shared class list again in parallel and letter order.
  tKlass1.beforePost = [](Dataset& ds) {
    ds.setText("name",
               schema::className(static_cast<int>(ds.asInteger("num")), ds.asText("bukva")));
  };
  tKlass1.afterPost = [this](Dataset&) { reopen(tKlass); };
  // A class row deleted on "Классы" (Ctrl+Del) leaves every class list too, so that no pupil
  // is added to a class that is gone.
  tKlass1.afterDelete = [this](Dataset&) { reopen(tKlass); };

  // A topic of an exchange copy takes its questions with it.
  tTemaExport.beforeDelete = [this](Dataset&) { deleteAll(tQestionExport); };
  tTemaImport.beforeDelete = [this](Dataset&) { deleteAll(tQestionImport); };
}

void Tdata::keyRule(TableDataset& ds, const char* field, Scope scope) {
  // The number the rule gave the row being inserted, shared by its three hooks.
  auto given = std::make_shared<int64_t>(0);
  ds.beforeInsert = [this, &ds, field, scope](Dataset&) {
    lastKey_ = scope == Scope::Table ? largestInTable(ds, field) : largestShown(ds, field);
  };
  ds.afterInsert = [this, field, given](Dataset& d) {
    *given = lastKey_ + 1;
    d.setInteger(field, *given);
  };
  // Another program (or another cursor of this console) may have appended since the insert:
  // the key shown is kept only while it is still free. A key unique in the whole table is
  // always kept so; a number within a topic only while it is the one the rule gave: a number
  // the teacher typed, or a copy brought with its question, stays as it is.
  ds.whileAppending = [this, &ds, field, scope, given](Dataset&) {
    if (scope == Scope::Topic && ds.asInteger(field) != *given) return;
    int64_t largest =
        scope == Scope::Table ? largestInTable(ds, field) : largestInRowsGroup(ds, field);
    lastKey_ = largest;
    if (ds.asInteger(field) <= largest) ds.setInteger(field, largest + 1);
  };
}

int64_t Tdata::largestInTable(TableDataset& ds, const char* field) {
  return ds.largestKey(ds.requireField(field));  // re-reads the count: others' rows count too
}

int64_t Tdata::largestInRowsGroup(TableDataset& ds, const char* field) {
  if (std::optional<int64_t> stored = ds.largestKeyInRowsGroup(ds.requireField(field))) {
    return *stored;
  }
  return largestShown(ds, field);
}

int64_t Tdata::largestShown(TableDataset& ds, const char* field) {
  const int f = ds.requireField(field);
  // Through the tags where the view is a linked group: numbering the questions of a large topic
  // does not read the whole topic for every new question.
  if (std::optional<int64_t> fromTags = ds.largestInLink(f)) return *fromTags;
  int64_t largest = 0;
  for (int i = 0; i < ds.recordCount(); ++i) largest = std::max(largest, ds.row(i).asInteger(f));
  return largest;
}

void Tdata::deleteAll(Dataset& ds) {
  if (!ds.isOpen()) return;
  ds.first();
  while (!ds.isEmpty()) ds.remove();
}

std::vector<Dataset*> Tdata::openOrder() {
  return {&tKlass,  &tKlass1,     &tPupils,     &tQestions,      &tQestion,      &tQuestionQuik,
          &tTema,   &tTema1,      &tTemaO,      &tZadacha,       &tAnswer,       &tKom,
          &tKlassO, &tTemaImport, &tTemaExport, &tQestionImport, &tQestionExport};
}

std::vector<Dataset*> Tdata::closeOrder() {
  return {&tKlass,      &tKlass1,        &tPupils,       &tQestions, &tQestion, &tQuestionQuik,
          &tTema,       &tTema1,         &tTemaO,        &tZadacha,  &tAnswer,  &tKom,
          &tKlassO,     &qKom,           &qKomO,         &qKomQuik,  &qKomGrup, &qOcenki,
          &qOcenkiO,    &qOcenkiQuik,    &qOpoTema,      &qOtoPupil, &qPupil,   &tTemaImport,
          &tTemaExport, &tQestionImport, &tQestionExport};
}

std::vector<kdata::QueryDataset*> Tdata::reportQueries() {
  return {&qOpoTema, &qPupil, &qOcenki,     &qOtoPupil, &qKom,
          &qOcenkiO, &qKomO,  &qOcenkiQuik, &qKomQuik,  &qKomGrup};
}

void Tdata::openAll(const std::string& dir) {
  const std::string import = schema::exchangeDir(dir, "import");
  const std::string exportDir = schema::exchangeDir(dir, "export");
  for (Dataset* ds : openOrder()) {
    if (ds->isOpen()) continue;
    if (ds == &tTemaImport || ds == &tQestionImport) {
      ds->setDirectory(import);
    } else if (ds == &tTemaExport || ds == &tQestionExport) {
      ds->setDirectory(exportDir);
    } else {
      ds->setDirectory(dir);
    }
    ds->open();
  }
  // The reports open these when they need them.
  for (kdata::QueryDataset* q : reportQueries()) {
    if (!q->isOpen()) q->setDirectory(dir);
  }
}

void Tdata::refreshReportLists() {
  for (Dataset* ds : {static_cast<Dataset*>(&tTema), static_cast<Dataset*>(&tTemaO),
                      static_cast<Dataset*>(&tQuestionQuik)}) {
    if (ds->isOpen() && !ds->isEditing()) ds->refresh();
  }
}

void Tdata::closeAll() {
  for (Dataset* ds : closeOrder()) ds->close();
}

}  // namespace desk
