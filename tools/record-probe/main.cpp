// kvestar-record-probe DIR ROUNDS: records ROUNDS attempts into the tables of the database
// directory DIR with the pupil's own recorder (pupil/logic/attempt_recorder.cpp: the key under
// the append lock, the attempt row, its lines as one batch, the roll forward of what a killed
// writer left), through the engine alone. The same source builds for Linux and for Windows, so
// that the two systems' programs can be set to record into one folder at once.
//
// Attempt n (from 1) has 1 + n % 7 answer lines; each line's kp holds that number and its
// id_quest its place 1, 2, ..., so a reader can tell whether an attempt has all its lines. After
// each attempt stored it prints "<key> <lines>" and flushes, so whoever kills it knows what was
// committed. Exit code 0 when every attempt was stored, 1 on an error (its message on stderr),
// 2 on a wrong command line.
//
// With KVESTAR_PROBE_START set to a file path, it opens the tables, prints "ready" and waits
// (at most two minutes) for that file to appear before it records: a test starts every writer
// at one moment that way, whatever each system takes to start a program. KVESTAR_PROBE_PAUSE_MS
// makes it pause that long after each attempt.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pupil/logic/attempt_recorder.h"
#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The command line as UTF-8 (on Windows the wide one: the narrow one is in the ANSI code page).
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
#ifdef _WIN32
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 0; w && i < n; ++i) {
    int len = WideCharToMultiByte(CP_UTF8, 0, w[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(len > 0 ? len - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w[i], -1, a.data(), len, nullptr, nullptr);
    out.push_back(a);
  }
  LocalFree(w);
#else
  out.assign(argv, argv + argc);
#endif
  return out;
}

long processId() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

pupil::Attempt makeAttempt(int n) {
  pupil::Attempt a;
  a.pupilId = processId() % 1000000;
  a.temaId = 1;
  a.date = xbase::Date{2027, 1, 1};
  a.regim = 1 + n % 3;
  const int lines = 1 + n % 7;
  for (int q = 1; q <= lines; ++q) {
    pupil::AnswerLine line;
    line.questNo = q;
    line.correct = q % 2 == 1;
    line.chosenNo = 1 + q % 5;
    line.typed = "p" + std::to_string(a.pupilId);
    line.seconds = q;
    line.tries = lines;
    a.lines.push_back(line);
    (line.correct ? a.nt : a.nf)++;
  }
  a.kp = lines;
  a.grade = 2 + a.nt * 3 / lines;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = arguments(argc, argv);
  char* end = nullptr;
  const long rounds = args.size() == 3 ? std::strtol(args[2].c_str(), &end, 10) : -1;
  if (args.size() != 3 || !end || *end || rounds < 0) {
    std::fprintf(stderr, "usage: kvestar-record-probe DIR ROUNDS\n");
    return 2;
  }
  const std::string dir = args[1];
  if (!xbase::findNoCase(dir, "answer.dbf") || !xbase::findNoCase(dir, "koment.dbf")) {
    std::fprintf(stderr, "%s: the attempt tables are not there (answer.dbf, koment.dbf)\n",
                 dir.c_str());
    return 1;
  }
  try {
    // Pupils finish at different moments: a pause between two attempts leaves the tables to
    // the others.
    const char* pauseText = std::getenv("KVESTAR_PROBE_PAUSE_MS");
    const std::chrono::milliseconds pause(pauseText ? std::atoi(pauseText) : 0);
    pupil::AttemptRecorder recorder;
    recorder.open(dir);
    if (const char* gate = std::getenv("KVESTAR_PROBE_START")) {
      std::printf("ready\n");
      std::fflush(stdout);
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!xbase::fileExists(gate)) {
        if (std::chrono::steady_clock::now() > until) {
          std::fprintf(stderr, "%s: the start file did not appear\n", gate);
          return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    for (int n = 1; n <= rounds; ++n) {
      recorder.begin(makeAttempt(n));
      // As the client does: a lock that stays taken past its bounded wait is asked for again;
      // the recorder goes on from what it has written.
      for (int tries = 1;; ++tries) {
        try {
          recorder.write();
          break;
        } catch (const xbase::Error& e) {
          if (e.kind() != xbase::ErrorKind::Locked || tries >= 30) throw;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      std::printf("%lld %d\n", static_cast<long long>(*recorder.key()),
                  static_cast<int>(recorder.attempt().lines.size()));
      std::fflush(stdout);
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
