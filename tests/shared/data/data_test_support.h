// Helpers of the dataset tests: a fresh school database, rows written and read back through the
// storage engine directly, so that what a dataset shows is checked against the files.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/schema.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"

namespace data_test {

struct SchoolDb {
  testing_support::TempDir tmp;
  SchoolDb() {
    schema::createMissingTables(tmp.path(), [](const std::string&) {});
  }
  const std::string& dir() const { return tmp.path(); }

  // Appends one row, filled by fill.
  void add(const std::string& table,
           const std::function<void(xbase::Record&, xbase::Table&)>& fill) {
    auto t = xbase::Table::open(dir(), table);
    xbase::Record r = t->blankRecord();
    fill(r, *t);
    t->append(r);
  }
  void klass(int id, int num, const std::string& bukva) {
    add("klass.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idklass"), id);
      r.setInteger(t.requireField("num"), num);
      r.setText(t.requireField("bukva"), bukva);
    });
  }
  // A class named as the console names it (" 10А").
  void klassNamed(int id, int num, const std::string& bukva) {
    add("klass.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idklass"), id);
      r.setInteger(t.requireField("num"), num);
      r.setText(t.requireField("bukva"), bukva);
      r.setText(t.requireField("name"), schema::className(num, bukva));
    });
  }
  void tema(int id, const std::string& name) {
    add("tema.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idtema"), id);
      r.setText(t.requireField("name"), name);
    });
  }
  void pupil(int id, int klass, const std::string& fio) {
    add("pupils.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idpupil"), id);
      r.setInteger(t.requireField("id_klass"), klass);
      r.setText(t.requireField("fio"), fio);
    });
  }
  void question(int tema, int nquest, const std::string& text) {
    add("questions.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("id_tema"), tema);
      r.setInteger(t.requireField("nquest"), nquest);
      r.setText(t.requireField("question"), text);
    });
  }
  void koment(int idkom, int idQuest) {
    add("koment.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idkom"), idkom);
      r.setInteger(t.requireField("id_quest"), idQuest);
    });
  }
  // The rows not deleted, in file order, as the engine reads them.
  std::vector<xbase::Record> rows(const std::string& table) const {
    auto t = xbase::Table::open(dir(), table);
    std::vector<xbase::Record> out;
    t->forEach([&](const xbase::Record& r) {
      if (!r.deleted()) out.push_back(r);
      return true;
    });
    return out;
  }
  // One integer field of those rows.
  std::vector<int64_t> column(const std::string& table, const std::string& field) const {
    auto t = xbase::Table::open(dir(), table);
    int f = t->requireField(field);
    std::vector<int64_t> out;
    for (const auto& r : rows(table)) out.push_back(r.integer(f));
    return out;
  }
};

// Another program holding a table open, as a pupil client does between two pupils: a child
// process that opens the table through the engine and keeps it until the object dies. None of
// this process's open files go with it.
class TableHeldElsewhere {
 public:
  TableHeldElsewhere(const std::string& dir, const std::string& table) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      signal(SIGTERM, SIG_DFL);  // ended by the test, without a test library's report
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != ready[1]) ::close(fd);
      auto t = xbase::Table::open(dir, table);
      char c = 'r';
      (void)!::write(ready[1], &c, 1);
      ::pause();
      _exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    opened_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~TableHeldElsewhere() { release(); }
  // Whether the child has the table open.
  bool opened() const { return opened_; }
  // Ends the child; the table is then free.
  void release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool opened_ = false;
};

}  // namespace data_test
