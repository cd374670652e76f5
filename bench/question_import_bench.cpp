// The question imports of the console. The text import: 5,000 questions read from text lines into
// one topic of a school-sized question table (300 other topics of 30 questions), each appended to
// tQestions and posted at once, numbered after the topic's questions. The time per question must
// not grow with the topic: the counters give the microseconds per question over the first and the
// last 500 and their ratio (end_over_start, to stay within 2). The SQLite baseline does the same
// per question in a native table with one index per tag: the largest number of the topic, then the
// row, one transaction per question.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "desk/content/gift_format.h"
#include "desk/content/question_exchange.h"
#include "desk/content/question_import.h"
#include "desk/model/tdata.h"
#include "shared/schema.h"

namespace {

using bench::Clock;

constexpr int kQuestions = 5000;
constexpr int kChunk = 500;
constexpr int kTopic = 301;

// A fresh database of 300 topics of 30 questions and the empty topic kTopic.
std::string schoolQuestions() {
  const std::string dir = bench::scratchDir("question-import");
  schema::createMissingTables(dir, [](const std::string&) {});
  auto tema = xbase::Table::open(dir, "tema.dbf");
  std::vector<xbase::Record> topics;
  for (int id = 1; id <= kTopic; ++id) {
    xbase::Record r = tema->blankRecord();
    r.setInteger(tema->requireField("idtema"), id);
    r.setText(tema->requireField("name"), "Тема " + std::to_string(id));
    topics.push_back(std::move(r));
  }
  tema->appendBulk(topics);
  auto questions = xbase::Table::open(dir, "questions.dbf");
  std::vector<xbase::Record> rows;
  for (int topic = 1; topic < kTopic; ++topic) {
    for (int n = 1; n <= 30; ++n) {
      xbase::Record r = questions->blankRecord();
      r.setInteger(questions->requireField("id_tema"), topic);
      r.setInteger(questions->requireField("nquest"), n);
      r.setText(questions->requireField("question"), "Вопрос " + std::to_string(n));
      rows.push_back(std::move(r));
    }
  }
  questions->appendBulk(rows);
  return dir;
}

// The lines of count questions of three answers each.
std::vector<std::string> questionLines(int from, int count) {
  std::vector<std::string> lines;
  for (int i = from; i < from + count; ++i) {
    lines.push_back(std::to_string(i % 100) + ". Сколько будет " + std::to_string(i) + " + 1?");
    lines.push_back("а) " + std::to_string(i));
    lines.push_back("б) " + std::to_string(i + 1));
    lines.push_back("в) " + std::to_string(i + 2) + ".");
  }
  return lines;
}

// The same 300 topics of 30 questions in a native SQLite table with one index per tag.
sqlite3* sqliteQuestions(const char* name) {
  const std::string dir = bench::scratchDir(name);
  sqlite3* db = nullptr;
  sqlite3_open((dir + "questions.sqlite").c_str(), &db);
  bench::exec(db, "PRAGMA synchronous=OFF");
  bench::exec(db,
              "CREATE TABLE questions (id INTEGER, nquest INTEGER, id_tema INTEGER, question "
              "TEXT, questole BLOB, ans1 TEXT, ans2 TEXT, ans3 TEXT, ans4 TEXT, ans5 TEXT, "
              "trueansn INTEGER, trueanss TEXT, ssilka TEXT, grupa INTEGER)");
  bench::exec(db, "CREATE INDEX ix_questions_ntest_qust ON questions (id_tema)");
  bench::exec(db, "CREATE INDEX ix_questions_quest_n ON questions (nquest)");
  bench::exec(db, "BEGIN");
  for (int topic = 1; topic < kTopic; ++topic) {
    for (int n = 1; n <= 30; ++n) {
      bench::exec(db, "INSERT INTO questions (nquest, id_tema, question) VALUES (" +
                          std::to_string(n) + ", " + std::to_string(topic) + ", 'Вопрос')");
    }
  }
  bench::exec(db, "COMMIT");
  return db;
}

// A GIFT file of count choice questions of three answers, the right one second.
std::string giftFile(int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i) {
    out += "::" + std::to_string(i) + ":: Сколько будет " + std::to_string(i) + " + 1? {\n~" +
           std::to_string(i) + "\n=" + std::to_string(i + 1) + "\n~" + std::to_string(i + 2) +
           "\n}\n\n";
  }
  return out;
}

// Runs importChunk(first question, count) over the 5,000 questions in chunks of 500 and
// reports the microseconds per question of the first and the last chunk.
template <typename ImportChunk>
void timeChunks(benchmark::State& state, ImportChunk importChunk) {
  double first = 0, last = 0, total = 0;
  for (int from = 0; from < kQuestions; from += kChunk) {
    auto start = Clock::now();
    importChunk(from, kChunk);
    const double s = bench::secondsSince(start);
    total += s;
    if (from == 0) first = s;
    last = s;
  }
  state.SetIterationTime(total);
  state.counters["start_us"] = first * 1e6 / kChunk;
  state.counters["end_us"] = last * 1e6 / kChunk;
  state.counters["end_over_start"] = last / first;
}

void BM_ImportQuestions_Console(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = schoolQuestions();
    std::vector<std::vector<std::string>> chunks;
    for (int from = 0; from < kQuestions; from += kChunk) {
      chunks.push_back(questionLines(from, kChunk));
    }
    auto data = std::make_unique<desk::Tdata>();
    data->openAll(dir);
    data->tTema1.last();  // the topic chooser on the empty topic
    state.ResumeTiming();
    timeChunks(state, [&](int from, int) {
      int added = desk::importQuestions(data->tQestions, chunks[from / kChunk]);
      benchmark::DoNotOptimize(added);
    });
    if (data->tQestions.recordCount() != kQuestions) state.SkipWithError("questions missing");
  }
}

void BM_ImportQuestions_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = sqliteQuestions("question-import-sqlite");
    sqlite3_stmt* largest =
        bench::prepare(db, "SELECT coalesce(max(nquest), 0) FROM questions WHERE id_tema = ?");
    sqlite3_stmt* insert =
        bench::prepare(db,
                       "INSERT INTO questions (nquest, id_tema, question, ans1, ans2, ans3) "
                       "VALUES (?, ?, ?, ?, ?, ?)");
    std::vector<std::vector<std::string>> chunks;
    for (int from = 0; from < kQuestions; from += kChunk) {
      chunks.push_back(questionLines(from, kChunk));
    }
    timeChunks(state, [&](int from, int) {
      for (const desk::ImportedQuestion& q : desk::readQuestions(chunks[from / kChunk])) {
        bench::exec(db, "BEGIN IMMEDIATE");
        sqlite3_bind_int(largest, 1, kTopic);
        sqlite3_step(largest);
        const int64_t next = sqlite3_column_int64(largest, 0) + 1;
        sqlite3_reset(largest);
        sqlite3_bind_int64(insert, 1, next);
        sqlite3_bind_int(insert, 2, kTopic);
        sqlite3_bind_text(insert, 3, q.question.c_str(), -1, SQLITE_TRANSIENT);
        for (int k = 0; k < 3; ++k) {
          sqlite3_bind_text(insert, 4 + k, q.answers[k].c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
        bench::exec(db, "COMMIT");
      }
    });
    sqlite3_finalize(largest);
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
}

// The GIFT import of the question page and kvestar-db: each file of 500 questions read from
// disk, decoded and parsed, then appended to the topic in one bulk write under the append lock;
// ten files one after the other into one topic. The baseline parses the same files with the
// same reader and inserts each file's questions in one SQLite transaction.
void BM_ImportGift_Console(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = schoolQuestions();
    for (int from = 0; from < kQuestions; from += kChunk) {
      std::ofstream(dir + "chunk" + std::to_string(from) + ".gift", std::ios::binary)
          << giftFile(from, kChunk);
    }
    state.ResumeTiming();
    timeChunks(state, [&](int from, int) {
      const std::string bytes =
          desk::readQuestionBytes(dir + "chunk" + std::to_string(from) + ".gift");
      const desk::QuestionFileContents contents = desk::readGift(bytes);
      benchmark::DoNotOptimize(desk::appendToTopic(dir, kTopic, contents.questions));
    });
    if (desk::topicQuestions(dir, kTopic).size() != kQuestions) {
      state.SkipWithError("questions missing");
    }
  }
}

void BM_ImportGift_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = sqliteQuestions("gift-import-sqlite");
    const std::string dir = bench::scratchDir("gift-import-files");
    for (int from = 0; from < kQuestions; from += kChunk) {
      std::ofstream(dir + "chunk" + std::to_string(from) + ".gift", std::ios::binary)
          << giftFile(from, kChunk);
    }
    sqlite3_stmt* largest =
        bench::prepare(db, "SELECT coalesce(max(nquest), 0) FROM questions WHERE id_tema = ?");
    sqlite3_stmt* insert = bench::prepare(
        db,
        "INSERT INTO questions (nquest, id_tema, question, ans1, ans2, ans3, trueansn) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    timeChunks(state, [&](int from, int) {
      const std::string bytes =
          desk::readQuestionBytes(dir + "chunk" + std::to_string(from) + ".gift");
      const desk::QuestionFileContents contents = desk::readGift(bytes);
      bench::exec(db, "BEGIN IMMEDIATE");
      sqlite3_bind_int(largest, 1, kTopic);
      sqlite3_step(largest);
      int64_t next = sqlite3_column_int64(largest, 0) + 1;
      sqlite3_reset(largest);
      for (const desk::ExchangeQuestion& q : contents.questions) {
        sqlite3_bind_int64(insert, 1, next++);
        sqlite3_bind_int(insert, 2, kTopic);
        sqlite3_bind_text(insert, 3, q.question.c_str(), -1, SQLITE_TRANSIENT);
        for (int k = 0; k < 3; ++k) {
          sqlite3_bind_text(insert, 4 + k, q.answers[k].c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(insert, 7, q.trueansn);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      bench::exec(db, "COMMIT");
    });
    sqlite3_finalize(largest);
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
}

}  // namespace

BENCHMARK(BM_ImportGift_SQLite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportGift_Console)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportQuestions_SQLite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportQuestions_Console)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
