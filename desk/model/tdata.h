// Tdata: the console's data module. Every dataset the console's pages use, with the data source
// through which their controls show it, and the rules that run when rows are made, posted or
// deleted.
//
// The datasets are made once and live as long as the module; openAll() and closeAll() open
// and close them in their fixed orders. Because every page binds to these same datasets,
// moving the current row on one page moves it on every page.
//
// Rules:
//  - Keys of new rows: starting a row of tKlass1, tPupils or tTema finds the largest key of the
//    table (0 when none) and gives the new row one more, so that the teacher sees it while
//    typing. A new question of tQestions is numbered one more than the largest number among
//    the questions of the current topic of tTema1, read through the tags
//    (Table::largestKeyWhere), so numbering does not slow down as a topic grows. Nothing is
//    locked while the row is open: other cursors of the table, in this console and in others,
//    append meanwhile. As the row is posted the key is checked again under the table's append
//    lock (held only from reading the largest key to the append) and moved past the largest
//    when another row took it, so two programs never store the same key. A question number
//    is unique within its topic only and the teacher may type it: it is moved so only while
//    it is still the number the rule gave; one typed (or brought by a copy) is kept.
//  - A new topic of tTema, once it has its key, closes and reopens tTema1; after the topic is
//    posted tTema1 is refreshed, so that the question editor lists it.
//  - Posting a class of tKlass1 sets its name (a blank, the parallel, the letter) and then
//    closes and reopens the shared class list tKlass (its first class becomes current); so
//    does deleting a class row of tKlass1.
//  - Deleting a topic of an exchange copy (tTemaExport, tTemaImport) first deletes that topic's
//    questions in the same copy; the main tables have no such rule.
//
// Not safe for use from several threads; it belongs to the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "shared/data/query_dataset.h"
#include "shared/data/table_dataset.h"
#include "shared/ui/data_source.h"
#include "shared/xbase/table.h"

namespace desk {

class Tdata {
 public:
  Tdata();
  ~Tdata();
  Tdata(const Tdata&) = delete;
  Tdata& operator=(const Tdata&) = delete;

  // Sets each dataset's directory (dir, ending with a separator; its "import" and "export"
  // folders, in any letter case, for the exchange copies) and opens it, in the fixed order; the
  // report queries get their directory only. A dataset already open is not touched. Throws the
  // first failure; the datasets after it stay closed.
  void openAll(const std::string& dir);
  // Closes every dataset in the fixed order (pending edits are dropped).
  void closeAll();

  // Reads again what the report tabs list of the content: their own topic list tTemaO, the
  // question panel's tQuestionQuik and the shared topic list tTema (each when open and no row
  // of it is being edited), so that topics and questions posted since, on the content pages
  // or by another console, are listed. The current rows stay where they were.
  void refreshReportLists();

  // The order in which openAll opens and closeAll closes (for the pages and the archive).
  std::vector<kdata::Dataset*> openOrder();
  std::vector<kdata::Dataset*> closeOrder();

  // Table cursors.
  kdata::TableDataset tKlass1{"tKlass1"};
  kdata::TableDataset tPupils{"tPupils"};
  kdata::TableDataset tTema{"tTema"};
  kdata::TableDataset tTema1{"tTema1"};
  kdata::TableDataset tQestions{"tQestions"};
  kdata::TableDataset tQestion{"tQestion"};
  kdata::TableDataset tQuestionQuik{"tQuestionQuik"};
  kdata::TableDataset tTemaO{"tTemaO"};
  kdata::TableDataset tZadacha{"tZadacha"};
  kdata::TableDataset tAnswer{"tAnswer"};
  kdata::TableDataset tKom{"tKom"};
  kdata::TableDataset tTemaExport{"tTemaExport"};
  kdata::TableDataset tQestionExport{"tQestionExport"};
  kdata::TableDataset tTemaImport{"tTemaImport"};
  kdata::TableDataset tQestionImport{"tQestionImport"};

  // Queries. tKlass is the shared class list, whose current row is the console's current
  // class; tKlassO the classes of one parallel (parameter "paralel"). The report queries get
  // their texts from the report pages.
  kdata::QueryDataset tKlass{"tKlass"};
  kdata::QueryDataset tKlassO{"tKlassO"};
  kdata::QueryDataset qOcenki{"qOcenki"};
  kdata::QueryDataset qKom{"qKom"};
  kdata::QueryDataset qOpoTema{"qOpoTema"};
  kdata::QueryDataset qPupil{"qPupil"};
  kdata::QueryDataset qOtoPupil{"qOtoPupil"};
  kdata::QueryDataset qOcenkiQuik{"qOcenkiQuik"};
  kdata::QueryDataset qKomQuik{"qKomQuik"};
  kdata::QueryDataset qKomGrup{"qKomGrup"};
  kdata::QueryDataset qOcenkiO{"qOcenkiO"};
  kdata::QueryDataset qKomO{"qKomO"};

  // Data sources (tAnswer, tKom and qKomGrup have none). dsTema does not start editing by
  // itself.
  kui::DataSource dsKlass1{tKlass1};
  kui::DataSource dsPupils{tPupils};
  kui::DataSource dsTema{tTema, false};
  kui::DataSource dsTema1{tTema1};
  kui::DataSource dsQestions{tQestions};
  kui::DataSource dsQestion{tQestion};
  kui::DataSource dsQuestionQuik{tQuestionQuik};
  kui::DataSource dsTemaO{tTemaO};
  kui::DataSource dsZadacha{tZadacha};
  kui::DataSource dsTemaExport{tTemaExport};
  kui::DataSource dsQestionExpotr{tQestionExport};
  kui::DataSource dsTemaImport{tTemaImport};
  kui::DataSource dsQestionImport{tQestionImport};
  kui::DataSource dsKlass{tKlass};
  kui::DataSource dsKlassO{tKlassO};
  kui::DataSource dsOcenki{qOcenki};
  kui::DataSource dsKom{qKom};
  kui::DataSource dsOpoTema{qOpoTema};
  kui::DataSource dsQPupils{qPupil};
  kui::DataSource dsOtoPupil{qOtoPupil};
  kui::DataSource dsOcenkiQuik{qOcenkiQuik};
  kui::DataSource dsKomQuik{qKomQuik};
  kui::DataSource dsOcenkiO{qOcenkiO};
  kui::DataSource dsKomO{qKomO};

  // The last key found by the insert rules.
  int64_t lastKey() const { return lastKey_; }

 private:
  // Which rows a key is unique among: the whole table, or the rows of the link's master row.
  enum class Scope { Table, Topic };
  void setUp();
  // The queries openAll gives their directory without opening them.
  std::vector<kdata::QueryDataset*> reportQueries();
  void keyRule(kdata::TableDataset& ds, const char* field, Scope scope);
  static int64_t largestInTable(kdata::TableDataset& ds, const char* field);
  // Over the rows ds shows (its detail link in force), read again from the table.
  static int64_t largestShown(kdata::TableDataset& ds, const char* field);
  // Over the table's rows of the group (the link field's value) of the row being inserted.
  static int64_t largestInRowsGroup(kdata::TableDataset& ds, const char* field);
  static void deleteAll(kdata::Dataset& ds);

  int64_t lastKey_ = 0;
};

}  // namespace desk
