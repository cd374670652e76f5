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
//
// The creation of the tables and the rebuilding of the tags can take long (seconds on a large
// database): they run through the Background function, which the start window gives so that it
// runs them on a worker thread and keeps redrawing; the log and progress functions may then be
// called from that thread. Without one they run at once on the caller's thread.
#pragma once

#include <QString>
#include <functional>

#include "desk/model/console_settings.h"

namespace desk {

class StartSequence {
 public:
  using Log = std::function<void(const QString& line)>;
  // Shows the directory dialog over the two texts; true (texts replaced by what was typed)
  // when "Ok" closed it.
  using AskDirectories = std::function<bool(QString& databaseDir, QString& archiverDir)>;
  // Steps done out of the total of the routine running (see shared/schema.h).
  using Progress = std::function<void(int done, int total)>;
  // Runs work to its end and returns, throwing what work threw.
  using Background = std::function<void(const std::function<void()>& work)>;

  StartSequence(ConsoleSettings& settings, AskDirectories ask, Log log);
  void setProgress(Progress progress) { progress_ = std::move(progress); }
  void setBackground(Background background) { background_ = std::move(background); }

  void run();
  void chooseDirectory();
  void reindex();

 private:
  void store(const QString& name, const QString& text);
  void createTables();
  void inBackground(const std::function<void()>& work);

  ConsoleSettings& settings_;
  AskDirectories ask_;
  Log log_;
  Progress progress_;
  Background background_;
};

}  // namespace desk
