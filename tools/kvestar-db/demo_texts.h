// The Russian texts of the demo database: pupils' names, topic titles and questions of school
// subjects with their answers. Everything is drawn from a seeded generator, so one seed gives
// the same texts on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvestar_db {

// A small deterministic generator (SplitMix64): the same sequence on every platform, unlike the
// distributions of <random>, whose results the standard leaves to each library.
class DemoRandom {
 public:
  explicit DemoRandom(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number from lo to hi, both included. REQUIRES: lo <= hi.
  int uniform(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // A number in [0, 1).
  double real() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  bool chance(double p) { return real() < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<size_t>(uniform(0, static_cast<int>(v.size()) - 1))];
  }

 private:
  uint64_t state_;
};

// "Фамилия Имя", a girl's or a boy's.
std::string pupilName(DemoRandom& rnd);

// A school subject: its name and the themes of its topics.
struct DemoSubject {
  std::string name;
  std::vector<std::string> themes;
  int firstParallel = 1;  // the lowest parallel that learns it
};
const std::vector<DemoSubject>& demoSubjects();

// One generated question. answers holds 2 to 5 texts; right is the position (1-based) of the
// right one in answers. typed is the answer a pupil may type (at most 15 characters), or empty
// when the question has no natural typed form. wrongTyped are typed answers that are wrong.
struct DemoQuestion {
  std::string text;
  std::vector<std::string> answers;
  int right = 1;
  std::string typed;
  std::vector<std::string> wrongTyped;
};

// A question of the subject (an index into demoSubjects()) for a class of the given parallel.
DemoQuestion makeQuestion(int subject, int parallel, DemoRandom& rnd);

}  // namespace kvestar_db
