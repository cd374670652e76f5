// Field descriptors and the field codecs of one row.
//
// A Record is a copy of one row's bytes (deletion flag included) together with the table's field
// list; it reads and writes field values in their on-disk encodings. Text is UTF-8 in the API and
// the table's code page in the bytes. A Record is a plain value: copying it copies the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/xbase/codepage.h"

namespace xbase {

struct FieldDef {
  std::string name;  // as stored in the header (upper case in our files)
  char type = 'C';   // C N F D L M G P B I T Y ... as stored
  int length = 0;    // bytes in the record
  int decimals = 0;
  int offset = 0;  // from the start of the record; the deletion flag is at 0
};

// A calendar date; a blank D field has no value (std::nullopt in the accessors).
struct Date {
  int year = 0, month = 0, day = 0;
  bool operator==(const Date&) const = default;
};

// Julian day number of a date (1 January 2000 = 2451545) and back.
int64_t julianDay(const Date& d);
Date fromJulianDay(int64_t jdn);

// The field list of a table, shared by its records. Field names match regardless of case.
class FieldList {
 public:
  FieldList(std::vector<FieldDef> fields, CodePage page, char memoKind);

  const std::vector<FieldDef>& fields() const { return fields_; }
  size_t size() const { return fields_.size(); }
  const FieldDef& operator[](size_t i) const { return fields_[i]; }
  // Position of the field, or -1 when the table has no such field.
  int indexOf(std::string_view name) const;
  int recordLength() const { return recordLength_; }
  CodePage codePage() const { return page_; }
  // 'F' for FPT memos, '3' for dBase III DBT, '4' for dBase IV DBT, 0 when the table has none.
  char memoKind() const { return memoKind_; }
  // Whether the memo pointer of a 10-byte field is zero-padded (dBase IV) or blank-padded.
  bool zeroPaddedMemo() const { return memoKind_ == '4'; }

 private:
  std::vector<FieldDef> fields_;
  CodePage page_;
  char memoKind_;
  int recordLength_ = 1;
};

class Record {
 public:
  Record() = default;
  // A blank row: all spaces, binary fields zero.
  explicit Record(std::shared_ptr<const FieldList> fields);
  Record(std::shared_ptr<const FieldList> fields, std::string bytes);

  const FieldList& fieldList() const { return *fields_; }
  const std::shared_ptr<const FieldList>& fieldListPtr() const { return fields_; }
  const std::string& bytes() const { return bytes_; }
  // Makes this the row of the given bytes and number, reusing the storage it has: a scan reads
  // every row through one Record without a heap allocation per row. Pending memo values go.
  void load(std::string_view bytes, uint32_t recno) {
    const size_t len = fields_->recordLength();
    if (bytes.size() == len && bytes_.size() == len) {
      std::memcpy(bytes_.data(), bytes.data(), len);  // the scan's case: one copy, no checks
    } else {
      bytes_.assign(bytes.data(), bytes.size());
      bytes_.resize(len, ' ');
    }
    if (!pending_.empty()) pending_.clear();
    recno_ = recno;
  }
  std::string_view rawField(int field) const;
  uint32_t recno() const { return recno_; }
  void setRecno(uint32_t n) { recno_ = n; }

  bool deleted() const { return !bytes_.empty() && bytes_[0] == '*'; }
  void setDeleted(bool d) { bytes_[0] = d ? '*' : ' '; }

  // True when the field is empty: all blanks (or zeros where the type stores binary).
  bool isBlank(int field) const;

  // Numeric value of N, F, I, B, Y, L (1/0) fields; blank or unreadable reads as 0. Text fields
  // are read as decimal numbers ('.' or ',' before the decimals) whatever the process locale;
  // integer() rounds halves away from zero, and a value beyond what a double holds exactly reads
  // as its nearest double rounded.
  int64_t integer(int field) const;
  double number(int field) const;
  // Text of C fields without trailing blanks; other types as their display text.
  std::string text(int field) const;
  std::optional<Date> date(int field) const;
  // T/Y true, F/N false, blank or '?' nullopt.
  std::optional<bool> logical(int field) const;
  // The memo block number a memo-type field points to; 0 when none.
  uint32_t memoBlock(int field) const;

  // Writers. Throw Error when the value does not fit the field (a number too wide).
  void setInteger(int field, int64_t v);
  void setNumber(int field, double v);
  // Cuts the text to the field width in characters and pads it with blanks.
  void setText(int field, std::string_view utf8);
  void setDate(int field, std::optional<Date> d);
  void setLogical(int field, std::optional<bool> v);
  void setBlank(int field);
  void setMemoBlock(int field, uint32_t block);

  // Memo contents waiting to be written by Table::append / Table::update. An empty value clears
  // the field. Table::blob returns a pending value before the stored one.
  void setBlob(int field, std::string bytes);
  const std::map<int, std::string>& pendingBlobs() const { return pending_; }
  void clearPendingBlobs() { pending_.clear(); }

 private:
  std::string fieldName(int field) const;
  void put(int field, std::string_view bytes);

  std::shared_ptr<const FieldList> fields_;
  std::string bytes_;
  std::map<int, std::string> pending_;
  uint32_t recno_ = 0;
};

}  // namespace xbase
