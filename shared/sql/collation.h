// The order in which text columns of the DBF tables sort: as a Russian reader expects.
//
// Texts are compared letter by letter, first by the letter alone (Cyrillic in alphabet order,
// Ё counted as Е; Latin in alphabet order; digits by value; other characters by code point,
// before digits and letters), then by the Ё/Е difference, then by letter case (small before
// capital), and last by their UTF-8 bytes. So Ё sorts beside Е, the two cases of one letter
// sit side by side, and two texts compare equal only when they are identical: DISTINCT and
// GROUP BY never merge texts that differ. Invalid UTF-8 bytes count as characters of their own.
//
// The functions are pure and safe to call from any thread.
#pragma once

#include <string_view>

struct sqlite3;

namespace sql {

// The collation's name in SQL ("name TEXT COLLATE RUSSIAN").
inline constexpr const char* kRussianCollation = "RUSSIAN";

// < 0, 0 or > 0 as a sorts before, equal to or after b.
int compareRussian(std::string_view a, std::string_view b);

// Registers the collation on the connection. Returns an SQLite result code.
int registerRussianCollation(sqlite3* db);

}  // namespace sql
