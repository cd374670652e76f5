// StartSequence: what the start window does, apart from the window itself.
//
// run() loads the settings (or, on the first start, asks for the directories with the dialog
// and stores them with the defaults), creates the database directory when it is missing and
// then the missing tables; chooseDirectory() is "Задать каталог"; reindex() rebuilds the tags.
// Each appends its lines to the start-up log through the log function and throws xbase::Error
// at the first failure (the caller shows it; whatever was done before stays done).
//
// Directory texts from the dialog and from the settings are completed with a closing path
// separator when they lack one, so that every name formed from them lies inside the directory.
// A directory that cannot be created is left alone; the table creation then reports.
#pragma once

#include <QString>
#include <functional>

#include "desk/frame/console_settings.h"

namespace desk {

class StartSequence {
 public:
  using Log = std::function<void(const QString& line)>;
  // Shows the directory dialog over the two texts; true (texts replaced by what was typed)
  // when "Ok" closed it.
  using AskDirectories = std::function<bool(QString& databaseDir, QString& archiverDir)>;

  StartSequence(ConsoleSettings& settings, AskDirectories ask, Log log);

  void run();
  void chooseDirectory();
  void reindex();

 private:
  void store(const QString& name, const QString& text);
  void createTables();

  ConsoleSettings& settings_;
  AskDirectories ask_;
  Log log_;
};

}  // namespace desk
