// A small school database for the report tests: classes, pupils, topics, questions, the
// assignment, and attempts with their answer lines written through the storage engine, as the
// pupil's client records them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/schema.h"
#include "tests/data/data_test_support.h"

namespace report_test {

// One answer line of an attempt.
struct Line {
  int quest;
  bool right;
  std::optional<int> chosen;  // NOMANSW; nullopt leaves it blank
  std::string typed = "";
  int seconds = 10;
};

class ReportSchool : public data_test::SchoolDb {
 public:
  void klass(int id, int num, const std::string& bukva) {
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
  // A question with its five answers and, when given, a picture.
  void question(int tema, int nquest, const std::string& text, const std::string& picture = "") {
    add("questions.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("id_tema"), tema);
      r.setInteger(t.requireField("nquest"), nquest);
      r.setText(t.requireField("question"), text);
      for (int a = 1; a <= 5; ++a) {
        r.setText(t.requireField("ans" + std::to_string(a)),
                  "ответ " + std::to_string(a) + " на " + std::to_string(nquest));
      }
      r.setInteger(t.requireField("trueansn"), 1);
      if (!picture.empty()) r.setBlob(t.requireField("questole"), picture);
    });
  }
  void assign(int tema, int klass) {
    add("zadacha.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("tema"), tema);
      r.setInteger(t.requireField("klass"), klass);
      r.setInteger(t.requireField("regim"), 1);
    });
  }
  // An attempt with its answer lines, as the client records it.
  void attempt(int idans, int pupil, int tema, const std::vector<Line>& lines,
               xbase::Date day = {2024, 3, 7}, int ocenka = 0) {
    int right = 0, kp = 0;
    for (const Line& l : lines) right += l.right, kp += 1;
    add("answer.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idans"), idans);
      r.setInteger(t.requireField("id_pupil"), pupil);
      r.setInteger(t.requireField("id_tema"), tema);
      r.setInteger(t.requireField("ocenka"), ocenka ? ocenka : 1 + right % 5);
      r.setDate(t.requireField("data"), day);
      r.setInteger(t.requireField("nt"), right);
      r.setInteger(t.requireField("nf"), static_cast<int>(lines.size()) - right);
      r.setInteger(t.requireField("kp"), kp + 1);
      r.setInteger(t.requireField("regim"), 1);
    });
    for (const Line& l : lines) {
      add("koment.dbf", [&](xbase::Record& r, xbase::Table& t) {
        r.setInteger(t.requireField("idkom"), idans);
        r.setInteger(t.requireField("id_quest"), l.quest);
        r.setLogical(t.requireField("answtrue"), l.right);
        if (l.chosen) r.setInteger(t.requireField("nomansw"), *l.chosen);
        r.setText(t.requireField("stransw"), l.typed);
        r.setInteger(t.requireField("time"), l.seconds);
        r.setInteger(t.requireField("kp"), 1);
      });
    }
  }
};

}  // namespace report_test
