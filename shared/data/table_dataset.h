// TableDataset: a cursor over one DBF table, with order, filter, detail link and key search.
//
// The table is named by a directory and a file name (matched regardless of letter case) and
// opened shared. Deleted rows are never visible. Set the source (directory, file name, index
// file, read-only) while closed; order, filter and link may change at any time and take effect
// at once when open (the rows are rebuilt and views are told).
//
// Order: by a tag chosen by name (setOrderTag) or by the tag keyed on a field (setOrderField);
// with neither, file order. Rows with equal keys come in file order. An absent tag is an
// Error at open (or at once when open).
//
// Detail link: setMasterSource(master) and setMasterField(name) make the dataset show only the
// rows whose detail field equals the master's named field on the master's current row; the
// detail field is the current order tag's key field unless setDetailField names another. The
// detail follows every move of the master and every change of its rows; a new row gets the
// master's value in the detail field. Clearing the master field name ("") lifts the link (all
// rows show); setting it again restores it. While the master is closed or has no current row,
// the linked detail shows no rows.
//
// Filter: setFilter(text) with text "field=N" or "field=N and field=M" (field names in any
// case, blanks around the parts tolerated, N a whole number, optionally negative); a row
// passes when every named numeric field equals its number (a blank field never equals). Bad
// text is an Error ("bad filter 'x': ..."); an unknown or non-numeric field is an Error when the
// filter is applied. setFiltered(true) applies it and moves to the first matching row.
//
// Link and filter use the index when a tag is keyed on the field, so opening a linked or
// filtered view of a large table reads only the matching rows.
//
// Changes: edit, insert, append, post, cancel, remove as in Dataset. Posting a new row appends
// it (the table's header lock makes the append safe against other programs); posting an edit
// rewrites the row. A posted row that no longer passes the filter or link leaves the visible
// rows. refresh() re-reads the record count, so a row another program posted shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/data/dataset.h"
#include "shared/data/filter.h"
#include "shared/xbase/record.h"

namespace xbase {
class Table;
}

namespace kdata {

class TableDataset : public Dataset {
 public:
  TableDataset();
  explicit TableDataset(std::string name);
  ~TableDataset() override;

  // --- Source (REQUIRE: closed, else Error) ---
  void setTableName(std::string fileName);
  const std::string& tableName() const { return fileName_; }
  // An index file used instead of the structural one ("questions.mdx"); "" for the structural
  // index.
  void setIndexFile(std::string name);
  const std::string& indexFile() const { return indexFile_; }
  // A read-only dataset opens the table without write access and refuses changes.
  void setReadOnly(bool readOnly);
  bool readOnly() const { return readOnly_; }

  // --- Order ---
  // "" for file order. When open, an absent tag throws and the order stays as it was.
  void setOrderTag(std::string tagName);
  // The tag keyed on the field (the first such tag); "" for file order.
  void setOrderField(std::string fieldName);
  // The name of the tag in force (as the index stores it), "" for file order or when closed.
  std::string orderTag() const;

  // --- Detail link ---
  // master may be nullptr (no link). The master must outlive the link (or be destroyed first,
  // which lifts the link).
  void setMasterSource(Dataset* master);
  Dataset* masterSource() const { return master_; }
  void setMasterField(std::string name);
  const std::string& masterField() const { return masterField_; }
  // "" (the default): the key field of the order tag.
  void setDetailField(std::string name);
  const std::string& detailField() const { return detailField_; }
  // The link is in force: a master, a master field name, and open.
  bool linked() const;

  // --- Filter ---
  // Throws xbase::Error for text that is not of the forms above (the filter stays as it was).
  void setFilter(std::string text);
  const std::string& filter() const { return filterText_; }
  // Switching on applies the filter and goes to the first matching row.
  void setFiltered(bool on);
  bool filtered() const { return filtered_; }

  // --- Key search ---
  // Goes to the first visible row whose field of the current order tag equals v (a number for
  // a numeric tag, a text for a character tag) and returns true; returns false and stays when
  // there is none. Throws when the dataset has no order tag.
  bool findKey(const Value& v);

  // --- Keys of new rows ---
  // Runs as a new row is posted, after beforePost, while the table's append lock is held and
  // with the record count read again from disk: no other program appends until the row is
  // written, so a key the hook takes here (largestKey() + 1) is unique. The hook may set fields
  // of the new row; if it throws, nothing is written and the row stays being inserted.
  Hook whileAppending;
  // The largest value of a numeric field over every stored row (0 when none), the rows of other
  // programs and those a killed writer counted but never indexed included (KeyAllocation): in
  // whileAppending, one more is a key no other program holds or takes.
  int64_t largestKey(int field);
  // As largestKey, over the stored rows of the group that the current row, or the row being
  // inserted, names in linkField() (a copy may name a topic other than the master's). nullopt
  // when linkField() is not a numeric field.
  std::optional<int64_t> largestKeyInRowsGroup(int field);
  // The largest value of field among the rows the link shows, read through the tags, so that a
  // large group is not read row by row; 0 when the link shows no rows. nullopt when the dataset
  // is not a linked, unfiltered view of an indexed table (the caller reads the visible rows).
  std::optional<int64_t> largestInLink(int field);
  // The field the link matches rows by: the detail field, else the order tag's key field; -1
  // when neither (REQUIRE: open).
  int linkField() const;

  // --- The table underneath ---
  // The open table (nullptr when closed), for tag maintenance.
  xbase::Table* table() const { return table_.get(); }
  // Record number of the current row; 0 when none or while inserting.
  uint32_t recno() const;

  const std::vector<FieldInfo>& fields() const override { return fields_; }
  bool canModify() const override { return !readOnly_; }

 protected:
  void openSource() override;
  void closeSource() override;
  void refreshSource() override;
  int storedCount() const override;
  bool storedEmpty() const override;
  uint64_t rowIdentity(int index) const override;
  int indexOfIdentity(uint64_t id) const override;
  Value storedValue(int index, int field) const override;

  void beginEdit(int index) override;
  void beginInsert() override;
  Value bufferValue(int field) const override;
  void setBufferValue(int field, const Value& v) override;
  uint64_t writeBuffer(bool inserting) override;
  void dropBuffer() override;
  void deleteStored(int index) override;

 private:
  struct Term {
    int field;
    bool text;  // compare as text (a character detail field), else as a number
    double number;
    std::string textValue;
  };
  int resolveOrderTag(const std::string& tagName, const std::string& fieldName) const;
  void applyOrder(std::string tagName, std::string fieldName);
  void rebuild();
  int indexedTerm(const std::vector<Term>& terms, int& tagOut) const;
  void rowsThroughIndex(const std::vector<Term>& terms, int useTerm, int useTag);
  void rowsByScan(const std::vector<Term>& terms);
  // Calls visit(recno) with each row not deleted, in file order, until it returns false; reads
  // only the deletion flags, a block of rows at a time.
  template <typename Visit>
  void forEachRowNotDeleted(Visit visit) const;
  void settleRows() const;
  // A row just appended belongs at the end of the visible rows of a linked view ordered by the
  // link's tag.
  bool appendsAtEndOfLink(const xbase::Record& rec) const;
  bool linkTerm(Term& out, bool& noRows) const;
  int numericLinkField() const;
  std::vector<Term> filterTerms() const;
  bool passes(const xbase::Record& rec, const std::vector<Term>& terms) const;
  const xbase::Record& record(uint32_t recno) const;
  Value fieldValue(const xbase::Record& rec, int field) const;
  void writeField(xbase::Record& rec, int field, const Value& v) const;
  void attachMaster();
  void detachMaster();
  void masterEvent(const DatasetEvent& e);
  void linkChanged();
  void indexRecnos() const;

  std::string fileName_, indexFile_;
  bool readOnly_ = false;
  std::string orderTagName_, orderFieldName_;
  int orderTag_ = -1;
  Dataset* master_ = nullptr;
  int masterListener_ = 0;
  std::string masterField_, detailField_;
  std::string filterText_;
  FilterExpr filterExpr_;
  bool filtered_ = false;

  std::unique_ptr<xbase::Table> table_;
  std::vector<FieldInfo> fields_;
  // Record numbers of the visible rows, in order. Every row not deleted, in file order, is read
  // when first needed (rowsPending_): a table of millions of rows that nothing reads row by
  // row (the answer lines, kept open for deleting an attempt) opens at once.
  mutable std::vector<uint32_t> rows_;
  mutable bool rowsPending_ = false;
  mutable std::unordered_map<uint32_t, int> indexOfRecno_;
  mutable bool indexOfRecnoValid_ = false;
  // Recently read rows, so that a grid painting cell by cell reads each row once.
  mutable std::unordered_map<uint32_t, xbase::Record> cache_;
  xbase::Record buffer_;
  bool bufferIsNew_ = false;
};

}  // namespace kdata
