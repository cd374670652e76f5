/*
 * Parses the arguments into a directory and a follow flag, then keeps one ClassNow object and asks
 * it for a fresh grid, which goes to out as CSV. Without --follow the loop ends after its first
 * pass; with it the loop has no exit of its own.
 */
#include "tools/kvestar-db/live_command.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QSet>
#include <chrono>
#include <thread>

#include "desk/content/class_now.h"
#include "shared/settings.h"
#include "tools/kvestar-db/command_line.h"
#include "tools/kvestar-db/report_command.h"

namespace kvestar_db {

namespace {

xbase::Date today() {
  const QDate d = QDate::currentDate();
  return {d.year(), d.month(), d.day()};
}

}  // namespace

int runLiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string dir;
  bool follow = false;
  for (const std::string& a : args) {
    if (a == "--follow") {
      follow = true;
    } else if (!a.empty() && a[0] == '-') {
      err << "kvestar-db: unknown option \"" << a << "\" of live\n" << usage();
      return kExitUsage;
    } else if (dir.empty()) {
      dir = a;
    } else {
      err << "kvestar-db: live takes one directory\n" << usage();
      return kExitUsage;
    }
  }
  if (dir.empty()) {
    err << "kvestar-db: live needs the database directory\n" << usage();
    return kExitUsage;
  }
  const QString qdir = settings::withSeparator(QString::fromStdString(dir));
  if (!QDir(qdir).exists()) {
    err << "kvestar-db: " << dir << ": нет такой папки\n";
    return kExitFailed;
  }
  // Built once, outside the loop: a new object per pass would be back at a single reading and
  // could not show the runs that finished.
  desk::ClassNow live(qdir.toStdString());
  QSet<QString> told;
  for (bool first = true;; first = false) {
    live.refresh(QDateTime::currentMSecsSinceEpoch(), today());
    if (!first) out << "\r\n";
    writeReportCsv(live.grid(), out);
    // Flushed before the sleep, so that a reader on a pipe gets each grid at once, not when a
    // buffer fills.
    out.flush();
    if (!follow) return kExitOk;
    for (const QString& s : live.skipped()) {
      if (!told.contains(s)) err << "kvestar-db: skipped " << s.toStdString() << '\n';
      told.insert(s);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

}  // namespace kvestar_db
