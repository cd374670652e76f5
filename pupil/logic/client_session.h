// The client's session: the database directory from the settings, the client's tables, the
// assignment, the pupil list and the confirmed pupil. No widgets: the pupil list window calls
// these and supplies the message and the directory dialog through StartupUi.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "pupil/logic/attempt_recorder.h"
#include "pupil/logic/regim.h"
#include "shared/data/table_dataset.h"
#include "shared/settings.h"

namespace pupil {

// The database directory offered at the first start.
inline const QString kDefaultDbDir = settings::clientDatabaseDirDefault();

inline const QString kOpenErrorText = QStringLiteral("Ошибка открытия баз данных, измените путь");

// What the session needs from the windows while the pupil list is being shown.
class StartupUi {
 public:
  virtual ~StartupUi() = default;
  // The information box kOpenErrorText.
  virtual void showOpenError() = 0;
  // The modal directory dialog offering dir; true for "Ok" (dir holds the edited text), false
  // for "Выход" (dir unchanged).
  virtual bool runDirectoryDialog(QString& dir) = 0;
};

// The values the test form and the recording step read.
struct ClientState {
  QString dbDir;
  int64_t assignKlass = 0;
  int64_t assignTema = 0;
  QString assignTemaName;
  Regim assignRegim = Regim::Testing;
  int64_t pupilId = 0;
  QString pupilFio;
  bool repeatPass = false;
};

class ClientSession {
 public:
  explicit ClientSession(QString defaultDir = kDefaultDbDir);

  ClientState state;
  kdata::TableDataset tZadacha{"tZadacha"};
  kdata::TableDataset tPupils{"tPupils"};
  kdata::TableDataset tQuestions{"tQuestions"};
  AttemptRecorder recorder;

  enum class DialogEnd { None, Accepted, Quit };
  DialogEnd lastDialog() const { return lastDialog_; }

  // The showing sequence of the pupil list: closes and reopens the tables, reading the
  // directory from the settings (or, at the first start, offering the default in the dialog);
  // on failure the message, the dialog and another try, until the tables open or "Выход".
  // Returns false when the program is to end.
  bool showList(StartupUi& ui);
  // "Изменить путь к базам данных": the dialog, then the directory is written to the settings
  // whatever the dialog's result. The caller shows the list again.
  void changeDirectory(StartupUi& ui);

  // Opens the pupils and the assignment tables at state.dbDir and prepares the question table
  // (index file and tag). Throws xbase::Error, a missing field included.
  void openTables();
  // Closes every client table.
  void closeTables();

  // The pupil list has someone to start.
  bool canStart() const { return tPupils.isOpen() && tPupils.recordCount() > 0; }
  // Takes the pupil under the list's cursor as the confirmed pupil; repeatPass is cleared.
  // REQUIRES: canStart().
  void takePupil();

 private:
  void runDialog(StartupUi& ui);
  void storeDirectory();

  QString defaultDir_;
  DialogEnd lastDialog_ = DialogEnd::None;
};

// The index file the question table is read through: "questions.mdx" when the directory holds
// such a file (any letter case), else "questions.cdx".
std::string questionIndexFile(const QString& dbDir);

}  // namespace pupil
