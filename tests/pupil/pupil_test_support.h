// Helpers of the client's tests: a clock and a random generator the test drives, and a school
// database with the rows a test run needs.
#pragma once

#include <QString>
#include <deque>
#include <string>

#include "pupil/logic/clock.h"
#include "pupil/logic/question.h"
#include "tests/shared/data/data_test_support.h"

namespace pupil_test {

class FakeClock : public pupil::Clock {
 public:
  int64_t monotonicMs() override { return mono; }
  xbase::Date today() override { return day; }
  int64_t timeOfDayMs() override { return timeOfDay; }
  int64_t wallMs() override { return wall; }
  void advanceSeconds(double s) {
    mono += static_cast<int64_t>(s * 1000);
    wall += static_cast<int64_t>(s * 1000);
    timeOfDay = (timeOfDay + static_cast<int64_t>(s * 1000)) % 86400000;
  }
  int64_t mono = 5000000;
  int64_t timeOfDay = 12 * 3600 * 1000;
  int64_t wall = 1710504000000;  // 2024-03-15 12:00 UTC
  xbase::Date day{2024, 3, 15};
};

// Draws the scripted numbers in order; once they run out, 0, 1, 2, ... modulo n (so every
// shuffle ends). Counts the reseeds.
class ScriptedRandom : public pupil::Random {
 public:
  void reseed() override { ++reseeds; }
  int uniform(int n) override {
    if (!script.empty()) {
      int v = script.front();
      script.pop_front();
      return v % n;
    }
    return (counter++) % n;
  }
  std::deque<int> script;
  int reseeds = 0;
  int counter = 0;
};

struct QuestionRow {
  int nquest = 0;
  std::string text;
  std::vector<std::string> answers;  // up to five
  int trueAnsN = 0;
  std::string trueAnsS;
  std::string ssilka;
  std::string picture;  // bitmap bytes
};

struct SchoolDb : data_test::SchoolDb {
  void question(int tema, const QuestionRow& q) {
    add("questions.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("id_tema"), tema);
      r.setInteger(t.requireField("nquest"), q.nquest);
      r.setText(t.requireField("question"), q.text);
      for (size_t i = 0; i < q.answers.size(); ++i)
        r.setText(5 + static_cast<int>(i), q.answers[i]);
      r.setInteger(t.requireField("trueansn"), q.trueAnsN);
      r.setText(t.requireField("trueanss"), q.trueAnsS);
      r.setText(t.requireField("ssilka"), q.ssilka);
      if (!q.picture.empty()) r.setBlob(t.requireField("questole"), q.picture);
    });
  }
  void assignment(int tema, int klass, const std::string& name, int regim) {
    add("zadacha.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("tema"), tema);
      r.setInteger(t.requireField("klass"), klass);
      r.setText(t.requireField("name"), name);
      r.setInteger(t.requireField("regim"), regim);
    });
  }
};

// A question as the test form gets it, for tests that need no table.
inline pupil::Question makeQuestion(int nquest, std::vector<QString> answers, int trueAnsN,
                                    QString trueAnsS = {}) {
  pupil::Question q;
  q.nquest = nquest;
  q.text = QStringLiteral("Вопрос %1").arg(nquest);
  for (size_t i = 0; i < answers.size() && i < 5; ++i) q.answers[i] = answers[i];
  q.trueAnsN = trueAnsN;
  q.trueAnsS = std::move(trueAnsS);
  return q;
}

}  // namespace pupil_test
