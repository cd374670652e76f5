#include "desk/content/topic_exchange.h"

#include <string>
#include <vector>

#include "desk/model/tdata.h"

namespace desk {

namespace {

using kdata::Dataset;
using kdata::TableDataset;
using kdata::Value;

// Lifts the topic restriction of a linked question cursor for as long as it lives.
class LinkLifted {
 public:
  explicit LinkLifted(TableDataset& ds) : ds_(ds), field_(ds.masterField()) {
    ds_.setMasterField("");
  }
  ~LinkLifted() {
    ds_.cancel();
    ds_.setMasterField(field_);
  }

 private:
  TableDataset& ds_;
  std::string field_;
};

// Drops a row left half made when a step throws.
struct CancelOnThrow {
  Dataset& ds;
  ~CancelOnThrow() { ds.cancel(); }
};

// Appends one row to ds with every field of values (by position), id_tema replaced when given.
void appendQuestion(Dataset& ds, const std::vector<Value>& values, int idTemaField,
                    const Value* idTema) {
  CancelOnThrow guard{ds};
  ds.append();
  for (int f = 0; f < static_cast<int>(values.size()); ++f) {
    ds.setValue(f, (idTema && f == idTemaField) ? *idTema : values[f]);
  }
  ds.post();
}

std::vector<Value> rowValues(const Dataset& ds, int index) {
  std::vector<Value> out;
  for (int f = 0; f < ds.fieldCount(); ++f) out.push_back(ds.valueAt(index, f));
  return out;
}

// Appends a topic with that title to tTema and returns the key it was given.
int64_t appendTopic(Dataset& tTema, const Value& name) {
  CancelOnThrow guard{tTema};
  tTema.append();
  tTema.setValue("name", name);
  tTema.post();
  return tTema.asInteger("idtema");  // the posted row is current (file order shows every row)
}

}  // namespace

int64_t copyTopic(Tdata& data) {
  TableDataset& tTema = data.tTema;
  if (tTema.currentIndex() < 0) return 0;
  int64_t source = tTema.asInteger("idtema");
  Value name = tTema.value("name");

  int64_t key = appendTopic(tTema, name);
  tTema.last();
  tTema.close();
  tTema.open();

  // Every value but the key and the topic; the buffer has room for any number of questions.
  TableDataset& q = data.tQestions;
  int idField = q.requireField("id"), temaField = q.requireField("id_tema");
  std::vector<std::vector<Value>> buffer;
  {
    LinkLifted lifted(q);
    for (int i = 0; i < q.recordCount(); ++i) {
      if (q.valueAt(i, temaField).toInteger() == source) buffer.push_back(rowValues(q, i));
    }
  }
  q.close();
  q.open();

  Value topic = Value::integer(key);
  for (std::vector<Value>& values : buffer) {
    values[idField] = Value();
    appendQuestion(q, values, temaField, &topic);
  }
  return key;
}

void exportTopic(Tdata& data) {
  TableDataset& tTema = data.tTema;
  if (tTema.currentIndex() < 0) return;
  {
    CancelOnThrow guard{data.tTemaExport};
    data.tTemaExport.append();
    data.tTemaExport.assignField("idtema", tTema, "idtema");
    data.tTemaExport.assignField("name", tTema, "name");
    data.tTemaExport.post();
  }
  LinkLifted lifted(data.tQestionExport);
  const TableDataset& questions = data.tQestion;
  for (int i = 0; i < questions.recordCount(); ++i) {
    appendQuestion(data.tQestionExport, rowValues(questions, i), -1, nullptr);
  }
}

int importTopics(Tdata& data) {
  TableDataset& topics = data.tTemaImport;
  TableDataset& copies = data.tQestionImport;
  LinkLifted lifted(data.tQestion);
  int temaField = data.tQestion.requireField("id_tema");
  int n = 0;
  for (int i = 0; i < topics.recordCount(); ++i) {
    topics.moveTo(i);  // the import copy's questions follow their topic
    Value key = Value::integer(appendTopic(data.tTema, topics.value("name")));
    for (int j = 0; j < copies.recordCount(); ++j) {
      appendQuestion(data.tQestion, rowValues(copies, j), temaField, &key);
    }
    ++n;
  }
  return n;
}

}  // namespace desk
