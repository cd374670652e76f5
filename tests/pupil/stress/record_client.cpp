// One client recording one attempt of 30 answer lines, for the concurrent recording test.
// Usage: pupil_record_client DIR NUMBER GOFILE [KEPT]. Waits until GOFILE exists, so that all
// clients start at one moment; the attempt's pupil is NUMBER and every line's typed text is
// "pNUMBER". With KEPT, first records the attempts kept in that folder, as a client does when it
// starts.
// Like the pupil pressing "Да" at the error box, it retries a failed write a few times.
//
// pupil_record_client DIR NUMBER - loop: records attempts of NUMBER lines one after another until
// killed, printing each attempt's key once write() has returned (the attempt is committed).
//
// pupil_record_client DIR NUMBER KEPT guarded: the same, each attempt kept in the folder KEPT
// from its key to its last line (RecordingGuard), after recording what KEPT holds, as the
// client does at its start. pupil_record_client DIR NUMBER KEPT start: only that start.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "pupil/logic/attempt_recorder.h"
#include "pupil/logic/pending_attempts.h"
#include "shared/xbase/error.h"

namespace {

// Records attempts of `lines` lines one after another until killed, printing each attempt's key
// once it is committed. With kept, each attempt is kept there from its key to its last line, and
// "lines" is printed once its attempt row is stored and its lines are about to go.
int recordForever(const std::string& dir, int lines, pupil::PendingAttempts* kept) {
  pupil::AttemptRecorder rec;
  if (kept) {
    rec.faultHook = [](int row, pupil::RecordStep step) {
      if (row == 1 && step == pupil::RecordStep::Before) {
        std::printf("lines\n");
        std::fflush(stdout);
      }
    };
  }
  for (int n = 1;; ++n) {
    pupil::Attempt a;
    a.pupilId = n;
    a.temaId = n % 3 + 1;
    a.grade = 3;
    a.date = xbase::Date{2024, 9, 2};
    a.nt = lines / 2;
    a.nf = lines - lines / 2;
    a.kp = lines;
    a.regim = 1;
    for (int i = 1; i <= lines; ++i) a.lines.push_back({i, i % 2 == 0, 1, "k", i % 256, 1});
    try {
      rec.open(dir);
      rec.begin(a);
      std::optional<pupil::RecordingGuard> guard;
      if (kept) guard.emplace(*kept, rec, QString::fromStdString(dir));
      const int64_t key = guard ? guard->write() : rec.write();
      std::printf("%lld\n", static_cast<long long>(key));
      std::fflush(stdout);
      // A pause before the next pupil's attempt, as in a classroom: without it this client
      // takes the table's lock again at once and a reindex waiting for it is starved.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } catch (const xbase::Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && (std::string(argv[4]) == "guarded" || std::string(argv[4]) == "start")) {
    // As the client does: the attempts kept on this machine recorded at its start, then
    // (guarded) attempts until killed.
    pupil::PendingAttempts kept(QString::fromLocal8Bit(argv[3]));
    const pupil::PendingAttempts::Outcome out = kept.recordAll();
    if (!out.lastError.empty()) std::fprintf(stderr, "kept: %s\n", out.lastError.c_str());
    if (std::string(argv[4]) == "start") return out.left == 0 && out.setAside == 0 ? 0 : 1;
    return recordForever(argv[1], std::stoi(argv[2]), &kept);
  }
  if (argc == 5 && std::string(argv[4]) == "loop") {
    return recordForever(argv[1], std::stoi(argv[2]), nullptr);
  }
  if (argc != 4 && argc != 5) return 2;
  const std::string dir = argv[1];
  const int number = std::stoi(argv[2]);
  while (!std::filesystem::exists(argv[3])) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (argc == 5) {
    pupil::PendingAttempts kept(QString::fromLocal8Bit(argv[4]));
    const pupil::PendingAttempts::Outcome out = kept.recordAll();
    if (!out.lastError.empty()) std::fprintf(stderr, "kept: %s\n", out.lastError.c_str());
  }
  pupil::Attempt a;
  a.pupilId = number;
  a.temaId = 1;
  a.grade = 5;
  a.date = xbase::Date{2024, 9, 2};
  a.nt = 30;
  a.kp = 30;
  a.regim = 1;
  for (int i = 1; i <= 30; ++i) {
    a.lines.push_back({i, true, 1, "p" + std::to_string(number), i, 1});
  }
  pupil::AttemptRecorder rec;
  std::string last;
  for (int attempt = 0; attempt < 5; ++attempt) {
    try {
      rec.open(dir);
      if (attempt == 0) rec.begin(a);
      const int64_t key = rec.write();
      std::printf("%lld\n", static_cast<long long>(key));
      return 0;
    } catch (const xbase::Error& e) {
      last = e.what();
    }
  }
  std::fprintf(stderr, "client %d: %s\n", number, last.c_str());
  return 1;
}
