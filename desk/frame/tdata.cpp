#include "desk/frame/tdata.h"

#include <algorithm>

#include "desk/reports/report_queries.h"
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

// The largest value of field over the rows a linked, unfiltered table cursor shows, read through
// the tags (Table::largestKeyWhere), so that numbering the questions of a large topic does not
// read the whole topic for every new question. nullopt when the cursor is not such a view; the
// caller then reads the visible rows.
std::optional<int64_t> largestOfLinkedGroup(TableDataset& ds, int field) {
  xbase::Table* t = ds.table();
  if (!ds.linked() || ds.filtered() || !t->index()) return std::nullopt;
  if (!ds.masterSource()->isOpen()) return 0;  // the cursor shows no rows
  int group = -1;
  if (!ds.detailField().empty()) {
    group = t->fieldIndex(ds.detailField());
  } else if (int tag = t->tagIndex(ds.orderTag()); tag >= 0) {
    group = t->index()->tags()[tag].keyField;
  }
  if (group < 0 || t->fields()[group].type != 'N') return std::nullopt;
  const kdata::Value master = ds.masterSource()->value(ds.masterField());
  if (master.isNull()) return 0;  // no current master row: the cursor shows no rows
  return t->largestKeyWhere(field, group, master.toInteger());
}

}  // namespace

Tdata::Tdata() { setUp(); }

Tdata::~Tdata() {
  // The locks refer to the tables of open cursors: drop them before the cursors go.
  klassLock_.lock.reset();
  pupilsLock_.lock.reset();
  temaLock_.lock.reset();
  questionsLock_.lock.reset();
}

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

  // Keys of new rows.
  tKlass1.beforeInsert = [this](Dataset&) { startKey(tKlass1, klassLock_, "idKlass"); };
  tKlass1.afterInsert = [this](Dataset& ds) { giveKey(ds, "idKlass"); };
  keyRules(tKlass1, klassLock_);
  tPupils.beforeInsert = [this](Dataset&) { startKey(tPupils, pupilsLock_, "idpupil"); };
  tPupils.afterInsert = [this](Dataset& ds) { giveKey(ds, "idpupil"); };
  keyRules(tPupils, pupilsLock_);
  tTema.beforeInsert = [this](Dataset&) { startKey(tTema, temaLock_, "idtema"); };
  tTema.afterInsert = [this](Dataset& ds) {
    giveKey(ds, "idtema");
    reopen(tTema1);
  };
  keyRules(tTema, temaLock_);
  tQestions.beforeInsert = [this](Dataset&) {
    startKeyOfVisible(tQestions, questionsLock_, "nQuest");
  };
  tQestions.afterInsert = [this](Dataset& ds) { giveKey(ds, "nQuest"); };
  keyRules(tQestions, questionsLock_);

  // The topic list of the question editor shows a posted topic at once.
  auto temaPosted = tTema.afterPost;
  tTema.afterPost = [this, temaPosted](Dataset& ds) {
    temaPosted(ds);
    if (tTema1.isOpen()) tTema1.refresh();
  };

  // Class name on post, then the shared class list again in parallel and letter order.
  tKlass1.beforePost = [](Dataset& ds) {
    ds.setText("name",
               schema::className(static_cast<int>(ds.asInteger("num")), ds.asText("bukva")));
  };
  auto klassPosted = tKlass1.afterPost;
  tKlass1.afterPost = [this, klassPosted](Dataset& ds) {
    klassPosted(ds);
    reopen(tKlass);
  };
  // A class row deleted on "Классы" (Ctrl+Del) leaves every class list too, so that no pupil
  // is added to a class that is gone.
  tKlass1.afterDelete = [this](Dataset&) { reopen(tKlass); };

  // A topic of an exchange copy takes its questions with it.
  tTemaExport.beforeDelete = [this](Dataset&) { deleteAll(tQestionExport); };
  tTemaImport.beforeDelete = [this](Dataset&) { deleteAll(tQestionImport); };
}

void Tdata::keyRules(TableDataset& ds, KeyLock& lock) {
  // The lock ends with the new row: posted, dropped, or the cursor closed.
  ds.afterPost = [&lock](Dataset&) { lock.lock.reset(); };
  ds.afterCancel = [&lock](Dataset&) { lock.lock.reset(); };
  ds.beforeClose = [&lock](Dataset&) { lock.lock.reset(); };
}

void Tdata::startKey(TableDataset& ds, KeyLock& lock, const char* field) {
  xbase::Table* t = ds.table();
  lock.lock.reset();
  lock.lock.emplace(t->lockAppends());
  try {
    t->refresh();  // rows other programs appended count too
    lastKey_ = t->largestKey(t->requireField(field));
  } catch (...) {
    lock.lock.reset();
    throw;
  }
}

void Tdata::startKeyOfVisible(TableDataset& ds, KeyLock& lock, const char* field) {
  xbase::Table* t = ds.table();
  lock.lock.reset();
  lock.lock.emplace(t->lockAppends());
  try {
    int f = ds.requireField(field);
    if (std::optional<int64_t> fromTags = largestOfLinkedGroup(ds, f)) {
      lastKey_ = *fromTags;
    } else {
      int64_t largest = 0;
      for (int i = 0; i < ds.recordCount(); ++i) {
        largest = std::max(largest, ds.row(i).asInteger(f));
      }
      lastKey_ = largest;
    }
  } catch (...) {
    lock.lock.reset();
    throw;
  }
}

void Tdata::giveKey(Dataset& ds, const char* field) { ds.setInteger(field, lastKey_ + 1); }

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

void Tdata::openAll(const std::string& dir) {
  auto openIn = [](auto& ds, const std::string& d) {
    if (ds.isOpen()) return;
    ds.setDirectory(d);
    ds.open();
  };
  for (kdata::QueryDataset* q : {&tKlass}) openIn(*q, dir);
  for (TableDataset* t : {&tKlass1, &tPupils, &tQestions, &tQestion, &tQuestionQuik, &tTema,
                          &tTema1, &tTemaO, &tZadacha, &tAnswer, &tKom}) {
    openIn(*t, dir);
  }
  openIn(tKlassO, dir);
  const std::string import = dir + "import", exportDir = dir + "export";
  openIn(tTemaImport, import);
  openIn(tTemaExport, exportDir);
  openIn(tQestionImport, import);
  openIn(tQestionExport, exportDir);
  for (kdata::QueryDataset* q : {&qOpoTema, &qPupil, &qOcenki, &qOtoPupil, &qKom, &qOcenkiO, &qKomO,
                                 &qOcenkiQuik, &qKomQuik, &qKomGrup}) {
    if (!q->isOpen()) q->setDirectory(dir);
  }
}

void Tdata::closeAll() {
  for (Dataset* ds : closeOrder()) ds->close();
}

}  // namespace desk
