// Dataset: what grids, bound controls and program logic see of a table cursor or a query.
//
// A dataset is closed or open. An open dataset shows an ordered list of rows (its visible rows:
// for a table, the rows not deleted that pass its filter and its detail link) and has at most
// one current row, addressed by a 0-based index. Navigation follows the platform's rules:
//  - first() goes to row 0 and sets bof(); last() goes to the last row and sets eof();
//  - next() on the last row stays there and sets eof(); prior() on row 0 stays and sets bof();
//  - on an empty dataset bof() and eof() are both true and currentIndex() is -1.
// So "first(); while (!eof()) { ...; next(); }" visits every row once.
//
// States: Inactive (closed), Browse, Edit (the current row is being changed) and Insert (a new
// row is being made). Field setters need Edit or Insert. Moving the current row, refresh() and
// starting another edit while editing first end the edit: a modified row is posted, an
// unmodified one is cancelled. close() cancels a pending edit. While inserting, the new row is
// one of the visible rows (at currentIndex()) until it is posted or cancelled.
//
// Fields are addressed by position from 0 or by name in any letter case. On the current row:
// value() gives the Value (the variant); asInteger, asFloat, asText, asBool, asDate, blob and
// isNull are shortcuts. A blank numeric field is null and reads as 0. With no current row
// every field reads as null. row(i) reads any visible row without moving the current row (for
// grids); reading rows is cheap enough for a grid to call per cell.
//
// Hooks (std::function members, empty by default) let the program add its rules; a hook may
// throw to abort the operation it precedes (a before-hook's exception leaves the dataset as it
// was). Their order:
//   open:    beforeOpen, (open), afterOpen, afterScroll
//   close:   beforeClose, (close), afterClose
//   insert / append: beforeInsert, (new row made; a detail link fills its field), afterInsert
//   edit:    beforeEdit, (row copied into the edit buffer), afterEdit
//   post:    beforePost, (row written), afterPost
//   cancel:  (edit dropped), afterCancel
//   delete:  beforeDelete, (row deleted), afterDelete
//   afterScroll also runs whenever the current row moves to another row.
//
// Listeners (observer callbacks, no Qt) tell views what changed, so every view of one dataset
// follows it; see DatasetEvent. Listeners run synchronously after the change, in the order they
// were added; a listener may read the dataset but must not throw.
//
// Errors are xbase::Error carrying the engine's or the dataset's message; the texts of the
// dataset's own refusals follow the platform's ("Dataset not in edit or insert mode",
// "Cannot perform this operation on a closed dataset", "Cannot perform this operation on an
// empty dataset", "Field 'X' not found").
//
// Not safe for concurrent use from several threads; all datasets of a program belong to its
// user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/data/value.h"
#include "shared/xbase/error.h"

namespace kdata {

enum class DatasetState { Inactive, Browse, Edit, Insert };

struct DatasetEvent {
  enum class Kind {
    // The list of visible rows changed (open, close, refresh, filter, order, link, a posted
    // or deleted row, an insert started or cancelled): views re-read every row. It is always
    // followed by CurrentChanged.
    RowsChanged,
    // The current row moved (row is the new currentIndex(), -1 for none).
    CurrentChanged,
    // A value of one row changed: row is its index, field the field or -1 for every field
    // (after an edit is cancelled, the row's values as stored; a post says RowsChanged).
    FieldChanged,
    // state() changed.
    StateChanged,
    // The dataset is being destroyed; a view must forget it.
    Destroyed,
  };
  Kind kind;
  int row = -1;
  int field = -1;
};

using Listener = std::function<void(const DatasetEvent&)>;

class Dataset;
using Hook = std::function<void(Dataset&)>;

// A read-only view of one visible row, valid until the rows change.
class Row {
 public:
  Row(const Dataset& ds, int index) : ds_(&ds), index_(index) {}
  int index() const { return index_; }
  Value value(int field) const;
  Value value(std::string_view name) const;
  std::string asText(int field) const { return value(field).toText(); }
  int64_t asInteger(int field) const { return value(field).toInteger(); }

 private:
  const Dataset* ds_;
  int index_;
};

class Dataset {
 public:
  virtual ~Dataset();
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  // A name for messages and debugging ("tPupils"); not used otherwise.
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  // --- Source ---
  // The directory of the tables the dataset reads. Changing it (or any other part of the
  // source) while open throws.
  void setDirectory(std::string dir);
  const std::string& directory() const { return dir_; }

  // --- Life ---
  // Opens the source and goes to the first row. Does nothing when already open. Throws
  // xbase::Error (missing file, bad filter or query, absent tag); the dataset then stays closed.
  void open();
  // Cancels a pending edit and closes. Does nothing when closed.
  void close();
  bool isOpen() const { return state_ != DatasetState::Inactive; }
  // REQUIRES: open. Ends a pending edit (see above), re-reads the source (a table's record
  // count, so rows posted by other programs appear) and rebuilds the visible rows. The current
  // row stays on the same stored row when it is still visible, otherwise on the same index
  // (or the last row).
  void refresh();

  DatasetState state() const { return state_; }
  bool isEditing() const { return state_ == DatasetState::Edit || state_ == DatasetState::Insert; }
  // A field was set since edit() / insert() began; what afterInsert sets on a new row does not
  // count, so a new row left without any value of the user's is cancelled, not posted.
  bool modified() const { return modified_; }

  // --- Rows and navigation (REQUIRE: open, except where said) ---
  // Number of visible rows; 0 when closed.
  int recordCount() const;
  bool isEmpty() const { return recordCount() == 0; }
  // -1 when closed or empty.
  int currentIndex() const { return isOpen() ? current_ : -1; }
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  void first();
  void prior();
  void next();
  void last();
  // Makes row index current (clears bof and eof). Returns false, moving nothing, when index is
  // out of range.
  bool moveTo(int index);
  // REQUIRES: 0 <= index < recordCount().
  Row row(int index) const { return Row(*this, index); }

  // --- Fields ---
  // The fields of the open dataset (a query with declared fields has them while closed too).
  virtual const std::vector<FieldInfo>& fields() const = 0;
  int fieldCount() const { return static_cast<int>(fields().size()); }
  // Position of the field named (any case), or -1.
  int fieldIndex(std::string_view name) const;
  // As fieldIndex, but throws xbase::Error "Field 'X' not found" naming the dataset.
  int requireField(std::string_view name) const;

  // Values of the current row (the edit buffer while editing). Throws when closed or when the
  // field position is out of range; with no current row every value is null.
  Value value(int field) const;
  Value value(std::string_view name) const { return value(requireField(name)); }
  int64_t asInteger(int field) const { return value(field).toInteger(); }
  int64_t asInteger(std::string_view name) const { return value(name).toInteger(); }
  double asFloat(int field) const { return value(field).toFloat(); }
  double asFloat(std::string_view name) const { return value(name).toFloat(); }
  std::string asText(int field) const { return value(field).toText(); }
  std::string asText(std::string_view name) const { return value(name).toText(); }
  bool asBool(int field) const { return value(field).toBool(); }
  bool asBool(std::string_view name) const { return value(name).toBool(); }
  std::optional<xbase::Date> asDate(int field) const { return value(field).toDate(); }
  std::optional<xbase::Date> asDate(std::string_view name) const { return value(name).toDate(); }
  // The bytes of a memo or picture field (a bitmap file for pictures); empty when none.
  std::string blob(int field) const { return value(field).bytes(); }
  std::string blob(std::string_view name) const { return value(name).bytes(); }
  bool isNull(int field) const { return value(field).isNull(); }
  bool isNull(std::string_view name) const { return value(name).isNull(); }

  // A value of visible row index (the edit buffer for the row being edited or inserted).
  // Throws when closed or out of range.
  Value valueAt(int index, int field) const;

  // --- Changes (REQUIRE: open; a read-only dataset throws "Cannot modify a read-only
  // dataset") ---
  virtual bool canModify() const { return false; }
  // Starts editing the current row; on an empty dataset starts an insert instead. Does
  // nothing when already editing.
  void edit();
  // Starts a new row before the current one (append: after the last row). A pending edit is
  // ended first.
  void insert();
  void append();
  // Writes the edited or new row. REQUIRES: editing. The rows are rebuilt; the current row
  // is the posted row when it is visible (it may fall outside a filter or link).
  void post();
  // Drops the edit; a new row disappears. Does nothing when not editing.
  void cancel();
  // Deletes the current row (a pending edit is dropped); the following row becomes current, or
  // after the last row the previous one, with eof() set. While inserting, cancels the new row
  // instead. Throws "Cannot perform this operation on an empty dataset" when there is no row.
  void remove();

  // Setters of the edit buffer. Throw "Dataset not in edit or insert mode" unless editing, and
  // xbase::Error when the value does not fit the field (too wide a number, a text that is no
  // number for a numeric field). Texts longer than a character field are cut to its width.
  void setValue(int field, const Value& v);
  void setValue(std::string_view name, const Value& v) { setValue(requireField(name), v); }
  void setInteger(int field, int64_t v) { setValue(field, Value::integer(v)); }
  void setInteger(std::string_view name, int64_t v) { setValue(name, Value::integer(v)); }
  void setFloat(int field, double v) { setValue(field, Value::real(v)); }
  void setFloat(std::string_view name, double v) { setValue(name, Value::real(v)); }
  void setText(int field, std::string utf8) { setValue(field, Value::text(std::move(utf8))); }
  void setText(std::string_view name, std::string utf8) {
    setValue(name, Value::text(std::move(utf8)));
  }
  void setBool(int field, bool v) { setValue(field, Value::logical(v)); }
  void setBool(std::string_view name, bool v) { setValue(name, Value::logical(v)); }
  // A date-time value keeps only its day in a date field.
  void setDate(int field, std::optional<xbase::Date> d) { setValue(field, Value::date(d)); }
  void setDate(std::string_view name, std::optional<xbase::Date> d) {
    setValue(name, Value::date(d));
  }
  // Picture and memo fields; empty bytes clear the field.
  void setBlob(int field, std::string bytes) { setValue(field, Value::blob(std::move(bytes))); }
  void setBlob(std::string_view name, std::string bytes) {
    setValue(name, Value::blob(std::move(bytes)));
  }
  void setNull(int field) { setValue(field, Value()); }
  void setNull(std::string_view name) { setValue(name, Value()); }
  // Copies the value of a field of another dataset's current row (pictures included).
  void assignField(int field, const Dataset& source, int sourceField) {
    setValue(field, source.value(sourceField));
  }
  void assignField(std::string_view name, const Dataset& source, std::string_view sourceName) {
    setValue(name, source.value(sourceName));
  }

  // --- Hooks (see the order above) ---
  Hook beforeOpen, afterOpen, beforeClose, afterClose, afterScroll;
  Hook beforeInsert, afterInsert, beforeEdit, afterEdit, beforePost, afterPost, afterCancel;
  Hook beforeDelete, afterDelete;

  // --- Listeners ---
  // Returns an id for removeListener. Adding or removing a listener inside a listener is
  // allowed; a listener removed during a notification is not called afterwards.
  int addListener(Listener l);
  void removeListener(int id);

 protected:
  Dataset() = default;

  // What a concrete dataset supplies. The base keeps the state, the current index, bof/eof,
  // the hooks and the listeners; the subclass keeps the rows.
  // Opens the source and builds the stored rows. Throws on failure (the base stays closed).
  virtual void openSource() = 0;
  virtual void closeSource() = 0;
  // Re-reads the source and rebuilds the stored rows.
  virtual void refreshSource() = 0;
  // Number of stored visible rows (the row being inserted not counted).
  virtual int storedCount() const = 0;
  // Whether there is no stored visible row: what opening asks, which a source may answer without
  // counting them all.
  virtual bool storedEmpty() const { return storedCount() == 0; }
  // A stable identity of stored row index (a record number), used to keep the current row
  // across a rebuild; 0 when there is none.
  virtual uint64_t rowIdentity(int index) const = 0;
  // Index of the stored row with that identity, or -1.
  virtual int indexOfIdentity(uint64_t id) const = 0;
  // A value of stored row index. REQUIRES: 0 <= index < storedCount(), 0 <= field < fieldCount().
  virtual Value storedValue(int index, int field) const = 0;

  // Editing, for datasets whose canModify() is true. The base checks the state and runs the
  // hooks; these do the work. beginEdit copies stored row index into the edit buffer;
  // beginInsert makes a blank buffer (filling what the dataset fills by itself); bufferValue
  // and setBufferValue read and write it; writeBuffer stores it and returns the identity of the
  // stored row; deleteStored deletes stored row index.
  virtual void beginEdit(int index);
  virtual void beginInsert();
  virtual Value bufferValue(int field) const;
  virtual void setBufferValue(int field, const Value& v);
  virtual uint64_t writeBuffer(bool inserting);
  virtual void dropBuffer();
  virtual void deleteStored(int index);

  // For subclasses whose rows change by themselves (a detail following its master): rebuild
  // the stored rows with rebuild(), then call rowsRebuilt(keepIdentity) to place the current
  // row (on keepIdentity when visible, else on the first row) and notify.
  void rowsRebuilt(uint64_t keepIdentity, bool toFirst);
  // Ends a pending edit by the rule above (post if modified, else cancel).
  void checkBrowseMode();
  void notify(const DatasetEvent& e);
  [[noreturn]] void fail(const std::string& message) const;
  void requireOpen() const;
  // Throws "cannot change the <what> of an open dataset" when open.
  void requireClosed(const char* what) const;

 private:
  void runHook(const Hook& h) {
    if (h) h(*this);
  }
  void setState(DatasetState s);
  void moveCurrent(int index, bool force);
  void beginInsertAt(int index);
  int insertRow() const { return state_ == DatasetState::Insert ? insertAt_ : -1; }
  // Stored index of visible index (the row being inserted shifts those after it).
  int storedIndex(int visible) const;

  std::string name_;
  std::string dir_;
  DatasetState state_ = DatasetState::Inactive;
  int current_ = -1;
  int insertAt_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  struct Entry {
    int id;
    std::shared_ptr<Listener> fn;
  };
  std::vector<Entry> listeners_;
  int nextListener_ = 1;
};

}  // namespace kdata
