/*
 * Implements the state machine, cursor and event delivery shared by datasets, while subclasses
 * supply the stored rows and the edit buffer through virtual calls. An operation typically ends a
 * pending edit, lets the subclass do its work, updates the cursor and flags, and then tells the
 * listeners and hooks. The row being inserted exists only in the buffer, so visible indexes and
 * stored indexes differ during an insert. Row identities carry the current row across rebuilds
 * that change the indexes. Listeners and hooks run synchronously and may call back into the
 * dataset, so state is mostly settled before they are called.
 */
#include "shared/data/dataset.h"

#include <algorithm>
#include <exception>

#include "shared/xbase/codepage.h"

namespace kdata {

Value Row::value(int field) const { return ds_->valueAt(index_, field); }
// The name is searched for at each call, so a loop over many rows is cheaper with a field
// position.
Value Row::value(std::string_view name) const {
  return ds_->valueAt(index_, ds_->requireField(name));
}

// The subclass part is already gone here, so a listener must only forget the dataset and not read
// rows from it.
Dataset::~Dataset() { notify({DatasetEvent::Kind::Destroyed}); }

// --- Life ---

void Dataset::open() {
  if (isOpen()) return;
  runHook(beforeOpen);
  openSource();
  // Set only after openSource() has returned, so a throw there leaves the dataset closed.
  state_ = DatasetState::Browse;
  modified_ = false;
  insertAt_ = -1;
  const bool empty = storedEmpty();
  current_ = empty ? -1 : 0;
  bof_ = true;
  eof_ = empty;
  notify({DatasetEvent::Kind::StateChanged});
  notify({DatasetEvent::Kind::RowsChanged});
  notify({DatasetEvent::Kind::CurrentChanged, current_});
  runHook(afterOpen);
  runHook(afterScroll);
}

void Dataset::close() {
  if (!isOpen()) return;
  runHook(beforeClose);
  // The pending edit is dropped, not posted. It is still intact while beforeClose runs, so that
  // hook can post it.
  if (isEditing()) dropBuffer();
  closeSource();
  state_ = DatasetState::Inactive;
  modified_ = false;
  insertAt_ = -1;
  current_ = -1;
  bof_ = eof_ = true;
  notify({DatasetEvent::Kind::StateChanged});
  notify({DatasetEvent::Kind::RowsChanged});
  notify({DatasetEvent::Kind::CurrentChanged, -1});
  runHook(afterClose);
}

void Dataset::refresh() {
  requireOpen();
  checkBrowseMode();
  // The index may mean another row after the rebuild, so the row is remembered by identity; 0
  // stands for none.
  uint64_t keep = current_ >= 0 ? rowIdentity(current_) : 0;
  int oldIndex = current_;
  refreshSource();
  int n = storedCount();
  int idx = keep ? indexOfIdentity(keep) : -1;
  // The row has gone, so its old position is used, cut to the new list: old index 4 with 3 rows
  // left gives min(4, 2) = 2.
  if (idx < 0) idx = std::min(std::max(oldIndex, 0), n - 1);
  current_ = n > 0 ? idx : -1;
  bof_ = eof_ = n == 0;
  notify({DatasetEvent::Kind::RowsChanged});
  notify({DatasetEvent::Kind::CurrentChanged, current_});
  runHook(afterScroll);
}

void Dataset::rowsRebuilt(uint64_t keepIdentity, bool toFirst) {
  int n = storedCount();
  int idx = 0;
  if (!toFirst && keepIdentity) {
    idx = indexOfIdentity(keepIdentity);
    if (idx < 0) idx = 0;
  }
  current_ = n > 0 ? idx : -1;
  // Unlike refresh(), landing on row 0 here also sets bof.
  bof_ = n == 0 || (toFirst || idx == 0);
  eof_ = n == 0;
  notify({DatasetEvent::Kind::RowsChanged});
  notify({DatasetEvent::Kind::CurrentChanged, current_});
  runHook(afterScroll);
}

// --- Navigation ---

int Dataset::recordCount() const {
  if (!isOpen()) return 0;
  return storedCount() + (state_ == DatasetState::Insert ? 1 : 0);
}

// With a new row at visible index 2, visible 0 and 1 map to themselves, 2 gives -1 because it has
// no stored row yet, and 3 maps to stored row 2.
int Dataset::storedIndex(int visible) const {
  if (state_ != DatasetState::Insert) return visible;
  if (visible == insertAt_) return -1;
  return visible > insertAt_ ? visible - 1 : visible;
}

// Callers set bof and eof before this call, because listeners and afterScroll may read them. An
// unchanged index causes neither event nor hook.
void Dataset::moveCurrent(int index, bool force) {
  if (index == current_ && !force) return;
  current_ = index;
  notify({DatasetEvent::Kind::CurrentChanged, current_});
  runHook(afterScroll);
}

void Dataset::first() {
  requireOpen();
  checkBrowseMode();
  int n = recordCount();
  bof_ = true;
  eof_ = n == 0;
  moveCurrent(n > 0 ? 0 : -1, false);
}

void Dataset::last() {
  requireOpen();
  checkBrowseMode();
  int n = recordCount();
  eof_ = true;
  bof_ = n == 0;
  // On an empty dataset n - 1 is -1, the index for no current row.
  moveCurrent(n - 1, false);
}

void Dataset::next() {
  requireOpen();
  // At the end there is nowhere to go, but a pending edit must still be ended, so that case
  // continues.
  if (eof_ && !isEditing()) return;
  checkBrowseMode();
  // Counted after the edit has ended, since cancelling a new row makes the list shorter.
  int n = recordCount();
  if (n == 0) {
    bof_ = eof_ = true;
    return;
  }
  bof_ = false;
  if (current_ + 1 < n) {
    eof_ = false;
    moveCurrent(current_ + 1, false);
  } else {
    // With 3 rows and current index 2 the cursor stays at 2 and only eof changes, which is what
    // ends a "while (!eof())" loop.
    eof_ = true;
  }
}

void Dataset::prior() {
  requireOpen();
  // Mirrors next(): at the start only a pending edit gives reason to go on.
  if (bof_ && !isEditing()) return;
  checkBrowseMode();
  int n = recordCount();
  if (n == 0) {
    bof_ = eof_ = true;
    return;
  }
  eof_ = false;
  if (current_ > 0) {
    bof_ = false;
    moveCurrent(current_ - 1, false);
  } else {
    bof_ = true;
  }
}

bool Dataset::moveTo(int index) {
  requireOpen();
  // Moving to the row already being edited leaves the edit open.
  if (index != current_ && isEditing()) {
    // Ending the edit rebuilds the rows; aim at the same stored row afterwards.
    uint64_t target = 0;
    if (index >= 0 && index < recordCount() && storedIndex(index) >= 0) {
      target = rowIdentity(storedIndex(index));
    }
    checkBrowseMode();
    // Example: with a new untouched row at 2, visible index 5 is stored row 4. Cancelling removes
    // the new row, and the identity gives index 4. A target that is no longer visible gives -1, so
    // the result is false although the edit has ended.
    if (target) index = indexOfIdentity(target);
  }
  if (index < 0 || index >= recordCount()) return false;
  bof_ = eof_ = false;
  moveCurrent(index, false);
  return true;
}

// --- Fields ---

int Dataset::fieldIndex(std::string_view name) const {
  const auto& fs = fields();
  std::string want = xbase::foldCase(name);
  for (size_t i = 0; i < fs.size(); ++i) {
    // Both names are case-folded, and the first match wins if two fields share a name.
    if (xbase::foldCase(fs[i].name) == want) return static_cast<int>(i);
  }
  return -1;
}

int Dataset::requireField(std::string_view name) const {
  int i = fieldIndex(name);
  if (i < 0) fail("Field '" + std::string(name) + "' not found");
  return i;
}

Value Dataset::value(int field) const {
  requireOpen();
  if (field < 0 || field >= fieldCount()) {
    fail("field position " + std::to_string(field) + " is out of range");
  }
  // The field position is checked first, so a bad position throws even when there is no current
  // row.
  if (current_ < 0) return Value();
  return valueAt(current_, field);
}

Value Dataset::valueAt(int index, int field) const {
  requireOpen();
  if (field < 0 || field >= fieldCount()) {
    fail("field position " + std::to_string(field) + " is out of range");
  }
  if (index < 0 || index >= recordCount()) {
    fail("row " + std::to_string(index) + " is out of range");
  }
  // The row being edited or inserted is read from the buffer, so grids show unsaved values; other
  // rows come from storage.
  if ((state_ == DatasetState::Insert && index == insertAt_) ||
      (state_ == DatasetState::Edit && index == current_)) {
    return bufferValue(field);
  }
  return storedValue(storedIndex(index), field);
}

// --- Changes ---

void Dataset::edit() {
  requireOpen();
  if (!canModify()) fail("Cannot modify a read-only dataset");
  if (isEditing()) return;
  if (storedCount() == 0 || current_ < 0) {
    insert();
    return;
  }
  runHook(beforeEdit);
  // Runs before the state changes, so a throw leaves the dataset in Browse.
  beginEdit(current_);
  modified_ = false;
  setState(DatasetState::Edit);
  runHook(afterEdit);
}

void Dataset::insert() {
  requireOpen();
  if (!canModify()) fail("Cannot modify a read-only dataset");
  checkBrowseMode();
  runHook(beforeInsert);
  checkBrowseMode();  // the hook may have started an edit of its own
  // The new row takes the current row's index and pushes that row down by one; with no current row
  // it goes to 0.
  beginInsertAt(current_ < 0 ? 0 : current_);
}

void Dataset::append() {
  requireOpen();
  if (!canModify()) fail("Cannot modify a read-only dataset");
  checkBrowseMode();
  runHook(beforeInsert);
  checkBrowseMode();
  // One past the last stored row, so the new row comes after the others.
  beginInsertAt(storedCount());
}

void Dataset::beginInsertAt(int index) {
  // May throw, and so comes before the base changes its own state.
  beginInsert();
  insertAt_ = index;
  modified_ = false;
  current_ = index;
  bof_ = eof_ = false;
  setState(DatasetState::Insert);
  notify({DatasetEvent::Kind::RowsChanged});
  notify({DatasetEvent::Kind::CurrentChanged, current_});
  runHook(afterInsert);
  // What the hook fills in (a new key) is not the user's change: a new row left untouched is
  // cancelled as it is left, never posted blank.
  modified_ = false;
  runHook(afterScroll);
}

void Dataset::post() {
  requireOpen();
  if (!isEditing()) fail("Dataset not in edit or insert mode");
  runHook(beforePost);
  if (!isEditing()) return;  // the hook ended the edit itself
  bool inserting = state_ == DatasetState::Insert;
  int oldIndex = current_;
  // If writing throws, the buffer and the editing state remain, so the values can be corrected and
  // posted again or cancelled.
  uint64_t id = writeBuffer(inserting);
  dropBuffer();
  insertAt_ = -1;
  modified_ = false;
  state_ = DatasetState::Browse;
  int n = storedCount();
  int idx = indexOfIdentity(id);
  // The posted row may fall outside the filter or link. The old position is then used, cut to the
  // last row: old index 7 with 7 rows gives 6.
  if (idx < 0) idx = std::min(oldIndex, n - 1);
  current_ = n > 0 ? idx : -1;
  bof_ = eof_ = n == 0;
  notify({DatasetEvent::Kind::StateChanged});
  notify({DatasetEvent::Kind::RowsChanged});
  notify({DatasetEvent::Kind::CurrentChanged, current_});
  // Judged by index, so a post that leaves the index as it was does not run afterScroll.
  if (current_ != oldIndex) runHook(afterScroll);
  runHook(afterPost);
}

void Dataset::cancel() {
  if (!isEditing()) return;
  bool inserting = state_ == DatasetState::Insert;
  dropBuffer();
  modified_ = false;
  state_ = DatasetState::Browse;
  notify({DatasetEvent::Kind::StateChanged});
  if (inserting) {
    insertAt_ = -1;
    int n = storedCount();
    int old = current_;
    // A row being appended to 3 stored rows has index 3; after the cancel min(3, 2) = 2 makes the
    // last stored row current.
    current_ = n > 0 ? std::min(current_, n - 1) : -1;
    bof_ = eof_ = n == 0;
    notify({DatasetEvent::Kind::RowsChanged});
    notify({DatasetEvent::Kind::CurrentChanged, current_});
    (void)old;
    runHook(afterScroll);
  } else {
    // Cancelling an edit leaves the list of rows alone, so only the values of this row need
    // re-reading.
    notify({DatasetEvent::Kind::FieldChanged, current_, -1});
  }
  runHook(afterCancel);
}

void Dataset::remove() {
  requireOpen();
  if (!canModify()) fail("Cannot modify a read-only dataset");
  // A new row is not stored yet, so it is cancelled without running the delete hooks.
  if (state_ == DatasetState::Insert) {
    cancel();
    return;
  }
  if (storedCount() == 0 || current_ < 0) {
    fail("Cannot perform this operation on an empty dataset");
  }
  runHook(beforeDelete);
  // Dropped only after beforeDelete, so a hook that throws leaves the edit as it was.
  if (state_ == DatasetState::Edit) {
    dropBuffer();
    modified_ = false;
    state_ = DatasetState::Browse;
    notify({DatasetEvent::Kind::StateChanged});
  }
  // Tested again because the hook may have changed the rows or the cursor.
  if (storedCount() == 0 || current_ < 0) {
    fail("Cannot perform this operation on an empty dataset");
  }
  int idx = current_;
  deleteStored(idx);
  int n = storedCount();
  bof_ = n == 0;
  eof_ = n == 0 || idx >= n;  // the deleted row was the last: nothing follows it
  // Deleting row 1 of 5 keeps index 1, now the following row. Deleting row 4 of 5 leaves n = 4, so
  // eof is set and the current index becomes 3.
  current_ = n > 0 ? std::min(idx, n - 1) : -1;
  notify({DatasetEvent::Kind::RowsChanged});
  notify({DatasetEvent::Kind::CurrentChanged, current_});
  runHook(afterScroll);
  runHook(afterDelete);
}

void Dataset::setValue(int field, const Value& v) {
  requireOpen();
  if (!isEditing()) fail("Dataset not in edit or insert mode");
  if (field < 0 || field >= fieldCount()) {
    fail("field position " + std::to_string(field) + " is out of range");
  }
  // Throws on a value that does not fit, before modified_ is set, so a refused value does not
  // count as a change.
  setBufferValue(field, v);
  modified_ = true;
  notify({DatasetEvent::Kind::FieldChanged, current_, field});
}

// A failing post() throws out of here, so a caller such as next() stops before it moves the
// cursor.
void Dataset::checkBrowseMode() {
  if (!isEditing()) return;
  if (modified_) {
    post();
  } else {
    cancel();
  }
}

void Dataset::setState(DatasetState s) {
  if (state_ == s) return;
  state_ = s;
  notify({DatasetEvent::Kind::StateChanged});
}

// Defaults for datasets that cannot be changed; the base never calls them unless canModify().
void Dataset::beginEdit(int) { fail("Cannot modify a read-only dataset"); }
void Dataset::beginInsert() { fail("Cannot modify a read-only dataset"); }
Value Dataset::bufferValue(int) const { return Value(); }
void Dataset::setBufferValue(int, const Value&) { fail("Cannot modify a read-only dataset"); }
// No return value is needed, because fail() is declared noreturn.
uint64_t Dataset::writeBuffer(bool) { fail("Cannot modify a read-only dataset"); }
void Dataset::dropBuffer() {}
void Dataset::deleteStored(int) { fail("Cannot modify a read-only dataset"); }

// --- Listeners ---

int Dataset::addListener(Listener l) {
  int id = nextListener_++;
  // The shared pointer lets notify() copy the list cheaply and keeps a function alive while it
  // runs, even if it removes its own listener.
  listeners_.push_back({id, std::make_shared<Listener>(std::move(l))});
  return id;
}

void Dataset::removeListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [id](const Entry& e) { return e.id == id; }),
                   listeners_.end());
}

void Dataset::notify(const DatasetEvent& e) {
  // Every listener hears the event even when one of them fails (a detail that cannot read its
  // rows); the first failure then reaches the caller of the change.
  std::vector<Entry> snapshot = listeners_;
  std::exception_ptr failure;
  for (const Entry& entry : snapshot) {
    // An earlier listener may have removed this one during the same event, so the current list is
    // consulted. Listeners added meanwhile are not in the snapshot and hear the next event first.
    bool live = std::any_of(listeners_.begin(), listeners_.end(),
                            [&](const Entry& x) { return x.id == entry.id; });
    if (!live) continue;
    try {
      (*entry.fn)(e);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // Destroyed is sent from the destructor, where an exception would end the program. For other
  // events the rethrow skips the caller's remaining steps, such as afterPost, though the change
  // itself is already made.
  if (failure && e.kind != DatasetEvent::Kind::Destroyed) std::rethrow_exception(failure);
}

void Dataset::fail(const std::string& message) const {
  // Example: a dataset named tPupils reports "tPupils: Dataset not in edit or insert mode".
  throw xbase::Error(name_.empty() ? message : name_ + ": " + message);
}

void Dataset::requireClosed(const char* what) const {
  if (isOpen()) fail(std::string("cannot change the ") + what + " of an open dataset");
}

void Dataset::setDirectory(std::string dir) {
  requireClosed("directory");
  dir_ = std::move(dir);
}

void Dataset::requireOpen() const {
  if (!isOpen()) fail("Cannot perform this operation on a closed dataset");
}

}  // namespace kdata
