// A small school for the report tests: classes with their names, pupils, topics, questions
// with group numbers, attempts with their answer lines, and the assignment, written through the
// storage engine into a fresh database.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/schema.h"
#include "tests/shared/data/data_test_support.h"

namespace report_test {

// One answer line of an attempt, with what the pupil chose, typed and spent.
struct Line {
  int quest;
  bool right;
  std::optional<int> chosen;  // NOMANSW; nullopt leaves it blank
  std::string typed = "";
  int seconds = 10;
};

struct ReportSchool : data_test::SchoolDb {
  // A question of topic tema numbered nquest, in group grupa (nullopt: left empty).
  void groupedQuestion(int tema, int nquest, std::optional<int> grupa) {
    add("questions.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("id_tema"), tema);
      r.setInteger(t.requireField("nquest"), nquest);
      r.setText(t.requireField("question"), "Вопрос " + std::to_string(nquest));
      if (grupa) r.setInteger(t.requireField("grupa"), *grupa);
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
  // Attempt idans with its answer lines, as the client records it: its counts from the lines,
  // the grade given (0: one made up from the right answers).
  void attempt(int idans, int pupil, int tema, const std::vector<Line>& lines,
               xbase::Date day = {2024, 3, 7}, int ocenka = 0) {
    int right = 0;
    for (const Line& l : lines) right += l.right;
    add("answer.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idans"), idans);
      r.setInteger(t.requireField("id_pupil"), pupil);
      r.setInteger(t.requireField("id_tema"), tema);
      r.setInteger(t.requireField("ocenka"), ocenka ? ocenka : 1 + right % 5);
      r.setDate(t.requireField("data"), day);
      r.setInteger(t.requireField("nt"), right);
      r.setInteger(t.requireField("nf"), static_cast<int>(lines.size()) - right);
      r.setInteger(t.requireField("kp"), static_cast<int>(lines.size()) + 1);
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
  // An attempt of pupil at tema with its answer lines (question number, right), in the order
  // given; returns its key.
  int attempt(int pupil, int tema, const std::vector<std::pair<int, bool>>& lines) {
    const int idans = ++lastAttempt_;
    add("answer.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idans"), idans);
      r.setInteger(t.requireField("id_pupil"), pupil);
      r.setInteger(t.requireField("id_tema"), tema);
      r.setInteger(t.requireField("ocenka"), 3);
    });
    for (auto [quest, right] : lines) {
      add("koment.dbf", [&](xbase::Record& r, xbase::Table& t) {
        r.setInteger(t.requireField("idkom"), idans);
        r.setInteger(t.requireField("id_quest"), quest);
        r.setLogical(t.requireField("answtrue"), right);
      });
    }
    return idans;
  }
  // Parallel 10: class 2 " 10А" with two attempts (Аверин Пётр, Белова Анна) and class 1 " 10Б"
  // with one (Волков Иван), at topic 1 "Дроби" of three questions in groups 1, 1 and 2.
  void parallelTen() {
    klassNamed(1, 10, "Б");
    klassNamed(2, 10, "А");
    pupil(1, 2, "Белова Анна");
    pupil(2, 2, "Аверин Пётр");
    pupil(3, 1, "Волков Иван");
    tema(1, "Дроби");
    groupedQuestion(1, 1, 1);
    groupedQuestion(1, 2, 1);
    groupedQuestion(1, 3, 2);
    attempt(1, 1, {{1, false}, {2, false}, {3, true}});
    attempt(2, 1, {{3, true}, {1, true}, {2, false}});  // stored out of question order
    attempt(3, 1, {{1, true}, {2, true}, {3, true}});
  }
  void zadacha(int tema, int klass) {
    add("zadacha.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("tema"), tema);
      r.setInteger(t.requireField("klass"), klass);
      r.setInteger(t.requireField("regim"), 1);
    });
  }

 private:
  int lastAttempt_ = 0;
};

}  // namespace report_test
