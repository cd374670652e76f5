// FieldKind: what a field of a table holds, decided from its type letter and length in one
// place, so that the engine, the SQL tables, the datasets and the tool read every field alike.
//
//   C                      Text
//   N, F                   Integer with no decimals, Real with decimals (digits as text)
//   I                      Integer (four bytes)
//   Y                      Real (currency: eight bytes in units of 1/10000)
//   B of 8 bytes           Real (Visual FoxPro double)
//   B of 10 bytes          Blob (dBase binary memo: the block number as text)
//   L                      Logical
//   D, T                   Date (of a date time, its day)
//   M                      Memo (text in the memo file)
//   G, P, W                Blob (general, picture, Visual FoxPro blob in the memo file)
//   anything else          Other (read as its stored text)
//
// Memo and Blob fields hold a block number of the memo file; SQL shows both as blobs.
#pragma once

#include "shared/xbase/record.h"

namespace xbase {

enum class FieldKind { Text, Integer, Real, Logical, Date, Memo, Blob, Other };

FieldKind fieldKind(const FieldDef& f);

// Whether the field's value lives in the memo file (Memo or Blob).
inline bool inMemoFile(const FieldDef& f) {
  FieldKind k = fieldKind(f);
  return k == FieldKind::Memo || k == FieldKind::Blob;
}

// Whether the field holds a number (Integer or Real).
inline bool holdsNumber(const FieldDef& f) {
  FieldKind k = fieldKind(f);
  return k == FieldKind::Integer || k == FieldKind::Real;
}

}  // namespace xbase
