// The demo database: a realistic, consistent school made up from a seed (`kvestar-db demo`).
//
// What it holds, for every size:
//   - classes of parallels 1 to 11 with letters А, Б, В, ..., each with pupils named with
//     Russian surnames and first names;
//   - topics with Russian titles, each of 10 to 40 questions of one school subject, with 2 to 5
//     offered answers; some questions carry a picture (a small BMP in the picture field), some
//     ask for a typed answer as well (`trueanss`), some offer no list at all (`trueansn` 0);
//     most topics number their questions in groups (`grupa`); every topic has a help document,
//     a small HTML page in the folder "help" of the database directory (the topic's title and
//     the right answer of each question), whose full path every question of the topic holds in
//     `ssilka`, so that the training modes open it;
//   - attempts of pupils at the topics of their parallel, in date order, each with one answer
//     line per question of the topic, in question order: `answtrue` follows from the recorded
//     choice and typed text, `nt` counts the right lines, `nf` the others, `kp` sums the lines'
//     presses (at least one per question), `time` is at most 255, and the grade is
//     grading::grade(nt, questions); test mode 2 always ends with every answer right;
//   - the assignment: the topic and class of the latest attempt.
//
// Sizes: small (4 classes, 6 topics, 100 attempts), school (one year: 33 classes, 825 pupils,
// 40 topics, 8,000 attempts), large (ten years: 77 classes, 2,002 pupils, 300 topics of about
// 30 questions, 200,000 attempts, about 6,000,000 answer lines).
//
// The same seed gives the same files (but for the directory named in the help paths). Rows are
// loaded in large batches and each table's tags are built once, bottom-up, after its rows are in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/schema.h"

namespace kvestar_db {

enum class DemoSize { Small, School, Large };

// "small", "school" or "large"; nullopt for anything else.
std::optional<DemoSize> parseDemoSize(std::string_view text);

struct DemoStats {
  size_t classes = 0;
  size_t pupils = 0;
  size_t topics = 0;
  size_t questions = 0;
  size_t pictures = 0;
  size_t attempts = 0;
  size_t answerLines = 0;
  int assignedTopic = 0;
  int assignedClass = 0;
};

constexpr uint64_t kDemoSeed = 20240901;

// Makes dir (and its parents) when missing, creates the tables with the creation routine
// (its log lines go to log) and fills them. REQUIRES: the seven tables of dir are absent or
// hold no rows; throws xbase::Error naming the table otherwise, before writing anything.
DemoStats generateDemo(const std::string& dir, DemoSize size, const schema::Log& log,
                       uint64_t seed = kDemoSeed);

}  // namespace kvestar_db
