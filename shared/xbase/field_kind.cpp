/*
 * Maps a field definition to its kind by type letter, looking at decimals or length only where one
 * letter covers two kinds.
 */
#include "shared/xbase/field_kind.h"

namespace xbase {

FieldKind fieldKind(const FieldDef& f) {
  switch (f.type) {
    case 'C':
      return FieldKind::Text;
    case 'N':
    case 'F':
      // Length is not checked, so an Integer here may have more digits than a 64-bit integer
      // holds.
      return f.decimals == 0 ? FieldKind::Integer : FieldKind::Real;
    case 'I':
      return FieldKind::Integer;
    case 'Y':
      return FieldKind::Real;
    case 'B':
      // Any length other than 8 makes inMemoFile() true.
      return f.length == 8 ? FieldKind::Real : FieldKind::Blob;
    case 'L':
      return FieldKind::Logical;
    case 'D':
    case 'T':
      return FieldKind::Date;
    case 'M':
      return FieldKind::Memo;
    case 'G':
    case 'P':
    case 'W':
      return FieldKind::Blob;
    default:
      // Lower-case letters also land here, since the match is exact.
      return FieldKind::Other;
  }
}

}  // namespace xbase
