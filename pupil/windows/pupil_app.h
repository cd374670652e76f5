// The client's seven windows, made once in their fixed order, and what they share: the session
// (settings, tables, client state), the test run, the attempts kept on this machine, the clock,
// the random generator, the desktop's document opener and the pause between retries. Tests build
// it with their own clock, random generator, opener, default directory, kept-attempts folder and
// machine name.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "pupil/logic/client_session.h"
#include "pupil/logic/clock.h"
#include "pupil/logic/pending_attempts.h"
#include "pupil/logic/quiz_run.h"
#include "pupil/logic/run_progress.h"

namespace pupil {

class Tmain;
class Tdialog;
class TRezult;
class Tpause;
class Tsave;
class TfHelpOk;
class TfKatalog;

struct PupilServices {
  Clock* clock = nullptr;    // nullptr: the system clock
  Random* random = nullptr;  // nullptr: reseeded from the time of day
  // Opens a help document with its program (QDesktopServices by default).
  std::function<void(const QString& path)> openDocument;
  // Waits between two tries at opening a table, keeping the windows painted.
  std::function<void(int ms)> pause;
  QString defaultDir = kDefaultDbDir;
  // Where attempts the database would not take are kept; empty: the user's data folder of the
  // client (QStandardPaths::AppDataLocation).
  QString pendingFolder;
  // The machine's name as the progress file and the console show it; empty: the host name.
  QString machineName;
};

class PupilApp {
 public:
  explicit PupilApp(PupilServices services = {});
  ~PupilApp();

  ClientSession& session() { return *session_; }
  ClientState& state() { return session_->state; }
  QuizRun& run() { return *run_; }
  Clock& clock() { return *clock_; }
  PendingAttempts& pending() { return *pending_; }
  RunKeeper& keeper() { return *keeper_; }
  void openDocument(const QString& path) { services_.openDocument(path); }
  void pause(int ms) { services_.pause(ms); }

  // In creation order; all but mainWindow start hidden.
  Tmain* mainWindow = nullptr;
  Tdialog* dialog = nullptr;
  TRezult* rezult = nullptr;
  Tpause* pauseNotice = nullptr;
  Tsave* saveNotice = nullptr;
  TfHelpOk* helpOk = nullptr;
  TfKatalog* katalog = nullptr;

 private:
  PupilServices services_;
  std::unique_ptr<SystemClock> systemClock_;
  std::unique_ptr<TimeSeededRandom> systemRandom_;
  Clock* clock_;
  Random* random_;
  std::unique_ptr<ClientSession> session_;
  std::unique_ptr<QuizRun> run_;
  std::unique_ptr<PendingAttempts> pending_;
  std::unique_ptr<RunKeeper> keeper_;
};

}  // namespace pupil
