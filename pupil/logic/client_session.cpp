#include "pupil/logic/client_session.h"

#include "shared/settings.h"
#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"

namespace pupil {

ClientSession::ClientSession(QString defaultDir) : defaultDir_(std::move(defaultDir)) {}

std::string questionIndexFile(const QString& dbDir) {
  const std::string mdx = "questions.mdx";
  if (!dbDir.isEmpty() && xbase::findNoCase(dbDir.toStdString(), mdx)) return mdx;
  return "questions.cdx";
}

void ClientSession::closeTables() {
  tPupils.close();
  tZadacha.close();
  recorder.close();
  tQuestions.close();
  tQuestions.setIndexFile("");
}

void ClientSession::openTables() {
  const std::string dir = state.dbDir.toStdString();
  tQuestions.setDirectory(dir);
  tQuestions.setTableName("questions.DBF");
  tQuestions.setIndexFile(questionIndexFile(state.dbDir));
  tQuestions.setOrderTag("ntest_qust");
  tQuestions.setReadOnly(true);

  tZadacha.setDirectory(dir);
  tZadacha.setTableName("zadacha.DBF");
  tZadacha.setReadOnly(true);
  tPupils.setDirectory(dir);
  tPupils.setTableName("pupils.DBF");
  tPupils.setReadOnly(true);
  tPupils.setFiltered(false);

  tZadacha.open();
  tZadacha.first();
  state.assignTemaName = QString::fromStdString(tZadacha.asText("name"));
  state.assignKlass = tZadacha.asInteger("klass");
  // Opened with the class's filter already on, so that only its rows are read (through the
  // class tag) and the list is built once, not first for the whole school.
  tPupils.setFilter("id_klass=" + std::to_string(state.assignKlass));
  tPupils.setFiltered(true);
  tPupils.open();
  tPupils.requireField("fio");
  tPupils.requireField("idpupil");
  state.assignTema = tZadacha.asInteger("tema");
  state.assignRegim = regimFromField(tZadacha.asInteger("regim"));
}

void ClientSession::runDialog(StartupUi& ui) {
  QString dir = state.dbDir;
  if (ui.runDirectoryDialog(dir)) {
    state.dbDir = settings::withSeparator(dir);
    lastDialog_ = DialogEnd::Accepted;
  } else {
    lastDialog_ = DialogEnd::Quit;
  }
}

void ClientSession::storeDirectory() {
  // Where the machine's settings cannot be written the user's own take the value.
  settings::setValue(settings::kDatabaseDir, state.dbDir);
}

bool ClientSession::showList(StartupUi& ui) {
  closeTables();
  if (settings::keyExists()) {
    state.dbDir = settings::value(settings::kDatabaseDir);
  } else {
    state.dbDir = defaultDir_;
    runDialog(ui);
    storeDirectory();
  }
  for (;;) {
    try {
      openTables();
      break;
    } catch (const xbase::Error&) {
      // The message below is what the pupil sees; the engine's text would not help them here.
      closeTables();
    }
    ui.showOpenError();
    runDialog(ui);
    storeDirectory();
    if (lastDialog_ == DialogEnd::Quit) return false;
  }
  return lastDialog_ != DialogEnd::Quit;
}

void ClientSession::changeDirectory(StartupUi& ui) {
  runDialog(ui);
  storeDirectory();
}

void ClientSession::takePupil() {
  state.pupilFio = QString::fromStdString(tPupils.asText("fio"));
  state.pupilId = tPupils.asInteger("idpupil");
  state.repeatPass = false;
}

}  // namespace pupil
