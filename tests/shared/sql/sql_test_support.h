// Helpers of the SQL tests: a small school whose rows are held in memory, written once into the
// DBF files of a directory (through the storage engine) and once into native SQLite tables, so
// that a query's rows over the files can be checked against the same query over native tables.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/schema.h"
#include "shared/sql/collation.h"
#include "shared/xbase/table.h"

namespace sql_test {

// One field value as the school holds it: nullopt is a blank field.
struct Cell {
  std::optional<int64_t> number;
  std::optional<std::string> text;  // C text, D as "YYYY-MM-DD", G picture bytes
  static Cell n(int64_t v) { return {v, std::nullopt}; }
  static Cell s(std::string v) { return {std::nullopt, std::move(v)}; }
  static Cell blank() { return {}; }
};

struct Row {
  std::vector<Cell> cells;  // in the table's field order
  bool deleted = false;
};

class School {
 public:
  std::map<std::string, std::vector<Row>> rows;  // by table name ("koment")

  // A school of `classes` classes, each with `pupils` pupils, `topics` topics of `questions`
  // questions, and `attempts` attempts per pupil, each answering every question of its topic.
  // Some rows are deleted; some fields are blank; names repeat and mix Ё, Е and letter case.
  static School make(int classes, int pupils, int topics, int questions, int attempts,
                     uint32_t seed = 7) {
    School s;
    std::mt19937 rnd(seed);
    auto pick = [&](int n) { return static_cast<int>(rnd() % n); };
    const char* letters[] = {"А", "Б", "В", "Ё"};
    for (int k = 1; k <= classes; ++k) {
      int num = 1 + (k - 1) % 11;
      std::string bukva = letters[(k - 1) / 11 % 4];
      s.add("klass",
            {Cell::n(k), Cell::n(num), Cell::s(bukva), Cell::s(schema::className(num, bukva))},
            k == classes && classes > 2);  // the last class is deleted; its pupils stay
    }
    const char* surnames[] = {"Ёлкин",  "Елкин",   "елкин",  "Иванов", "иванов",
                              "Ежов",   "Абрамов", "Smith",  "Жуков",  "Яковлева",
                              "Щукина", "Эмин",    "Ёлкина", "Орлов",  "ОРЛОВ"};
    const char* names[] = {"Пётр", "Петр", "Анна", "Алёна", "Алена", "Иван"};
    int idpupil = 0;
    for (int k = 1; k <= classes; ++k) {
      for (int p = 0; p < pupils; ++p) {
        ++idpupil;
        std::string fio = std::string(surnames[pick(15)]) + " " + names[pick(6)];
        s.add("pupils", {Cell::n(idpupil), Cell::n(k), Cell::s(fio)}, idpupil % 17 == 5);
      }
    }
    for (int t = 1; t <= topics; ++t) {
      s.add("tema", {Cell::n(t), Cell::s("Тема " + std::to_string(t) + " «Дроби»")});
      for (int q = 1; q <= questions; ++q) {
        std::vector<Cell> c;
        c.push_back(Cell::blank());  // id
        c.push_back(Cell::n(q));     // nquest
        c.push_back(Cell::n(t));     // id_tema
        c.push_back(Cell::s(q % 4 == 0
                                ? "Сколько будет 2+2?"  // question: texts repeat
                                : "Вопрос " + std::to_string(q) + " темы " + std::to_string(t)));
        c.push_back(q == 2 ? Cell::s(std::string("BM\x10\0\0\0picture", 13)) : Cell::blank());
        for (int a = 1; a <= 5; ++a)
          c.push_back(a <= 3 ? Cell::s("ответ " + std::to_string(a)) : Cell::blank());
        c.push_back(Cell::n(1 + q % 3));  // trueansn
        c.push_back(q % 5 == 0 ? Cell::s("Четыре") : Cell::blank());
        c.push_back(Cell::blank());                                    // ssilka
        c.push_back(q % 3 == 0 ? Cell::blank() : Cell::n(1 + q % 2));  // grupa
        s.add("questions", std::move(c), t == 1 && q == questions);    // a deleted question
      }
    }
    int idans = 0;
    for (int p = 1; p <= idpupil; ++p) {
      for (int a = 0; a < attempts; ++a) {
        ++idans;
        int tema = 1 + pick(topics);
        int nt = pick(questions + 1);
        char date[16];
        std::snprintf(date, sizeof date, "2023-%02d-%02d", 1 + pick(12), 1 + pick(28));
        s.add("answer",
              {Cell::n(idans), Cell::n(p), Cell::n(tema), Cell::n(1 + pick(5)), Cell::s(date),
               Cell::n(nt), Cell::n(questions - nt), Cell::n(questions + pick(3)),
               Cell::n(1 + pick(3))},
              idans % 23 == 11);
        for (int q = 1; q <= questions; ++q) {
          bool right = pick(2) == 0;
          int chosen = pick(6);  // 0: none chosen (blank)
          s.add("koment",
                {Cell::blank(), Cell::n(idans), Cell::n(q == questions && a == 1 ? 99 : q),
                 Cell::n(right ? 1 : 0), chosen ? Cell::n(chosen) : Cell::blank(),
                 pick(4) == 0 ? Cell::s(pick(2) ? "четыре" : "Четыре") : Cell::blank(),
                 Cell::n(pick(8) * 10), Cell::n(1 + pick(2))},
                idans % 19 == 3 && q == 2);
        }
      }
    }
    s.add("zadacha", {Cell::n(1 + topics / 2), Cell::n(1), Cell::s("Тема"),
                      Cell::s(schema::className(1, "А")), Cell::n(1)});
    return s;
  }

  void add(const std::string& table, std::vector<Cell> cells, bool deleted = false) {
    rows[table].push_back(Row{std::move(cells), deleted});
  }

  // Makes the seven tables in dir (which must hold none) and writes every row.
  void writeDbf(const std::string& dir) const {
    schema::createMissingTables(dir, [](const std::string&) {});
    for (const auto& [name, list] : rows) {
      auto t = xbase::Table::open(dir, name + ".dbf");
      std::vector<xbase::Record> recs;
      for (const Row& row : list) {
        xbase::Record r = t->blankRecord();
        for (size_t i = 0; i < row.cells.size(); ++i) put(*t, r, static_cast<int>(i), row.cells[i]);
        r.setDeleted(row.deleted);
        recs.push_back(std::move(r));
      }
      t->appendBulk(recs);
    }
  }

  // Makes, in the native database, one table per table of the school named by its file name
  // ("pupils.dbf"), with the columns the virtual tables declare, the rows not deleted and, when
  // asked, one index per tag.
  void loadNative(sqlite3* db, bool withIndexes) const {
    exec(db, "BEGIN");
    for (const auto& def : schema::tables()) {
      std::string tname = "\"" + def.name + ".dbf\"";
      std::string create = "CREATE TABLE " + tname + "(";
      for (size_t i = 0; i < def.fields.size(); ++i) {
        create += (i ? ", \"" : "\"") + upper(def.fields[i].name) + "\" " +
                  nativeType(def.fields[i].type);
      }
      exec(db, create + ")");
      if (withIndexes) {
        for (const auto& tag : def.tags) {
          exec(db, "CREATE INDEX \"" + def.name + "_" + tag.name + "\" ON " + tname + "(\"" +
                       upper(tag.field) + "\")");
        }
      }
      auto it = rows.find(def.name);
      if (it == rows.end()) continue;
      std::string insert = "INSERT INTO " + tname + " VALUES(";
      for (size_t i = 0; i < def.fields.size(); ++i) insert += i ? ",?" : "?";
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
      }
      for (const Row& row : it->second) {
        if (row.deleted) continue;
        for (size_t i = 0; i < row.cells.size(); ++i) {
          const Cell& c = row.cells[i];
          int col = static_cast<int>(i) + 1;
          if (c.number) {
            sqlite3_bind_int64(st, col, *c.number);
          } else if (c.text && def.fields[i].type == 'G') {
            sqlite3_bind_blob(st, col, c.text->data(), static_cast<int>(c.text->size()),
                              SQLITE_TRANSIENT);
          } else if (c.text && !(def.fields[i].type == 'C' && trimmed(*c.text).empty())) {
            std::string v = def.fields[i].type == 'C' ? trimmed(*c.text) : *c.text;
            sqlite3_bind_text(st, col, v.c_str(), -1, SQLITE_TRANSIENT);
          } else if (def.fields[i].type == 'C') {
            sqlite3_bind_text(st, col, "", 0, SQLITE_STATIC);  // a blank C field reads ""
          } else {
            sqlite3_bind_null(st, col);
          }
        }
        if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
    }
    exec(db, "COMMIT");
  }

  static void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(m + " in " + sql);
    }
  }

 private:
  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  static std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static const char* nativeType(char type) {
    switch (type) {
      case 'C':
        return "TEXT COLLATE RUSSIAN";
      case 'N':
        return "INTEGER";
      case 'L':
        return "BOOLEAN";
      case 'D':
        return "DATE";
      default:
        return "BLOB";
    }
  }
  static void put(xbase::Table& t, xbase::Record& r, int i, const Cell& c) {
    const auto& f = t.fields()[i];
    if (!c.number && !c.text) return;  // a blank record is blank already
    switch (f.type) {
      case 'N':
        r.setInteger(i, *c.number);
        break;
      case 'L':
        r.setLogical(i, *c.number != 0);
        break;
      case 'D': {
        const std::string& d = *c.text;
        r.setDate(i, xbase::Date{std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)),
                                 std::stoi(d.substr(8, 2))});
        break;
      }
      case 'G':
        r.setBlob(i, *c.text);
        break;
      default:
        r.setText(i, *c.text);
        break;
    }
  }
};

// Opens an in-memory native database with the collation of the virtual tables registered.
inline sqlite3* openNative() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sql::registerRussianCollation(db);
  return db;
}

}  // namespace sql_test
