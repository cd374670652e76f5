/*
 * Makes two pictures from one set of invented runs. The current assignment and its questions and
 * pupils are read straight from the database tables, and a progress file is saved for each of four
 * pupils. The console's page is refreshed from those files and grabbed; then a pupil client,
 * posing as the first run's machine, is driven until it offers to continue that run. A timer
 * answers the client's message boxes while its OK handler is still running. The progress files are
 * removed at the end, after both pictures have been attempted.
 */
#include "tools/screenshots/progress_screenshots.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "desk/content/class_now_page.h"
#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tmain.h"
#include "shared/progress_file.h"
#include "shared/xbase/table.h"
#include "tools/screenshots/wait.h"

namespace screenshots {

namespace {

struct Pupil {
  int64_t id;
  QString fio;
};

}  // namespace

// Returns true only when both pictures were saved. An empty assignment table, or fewer than four
// questions or pupils, ends it before anything is written.
bool saveProgressScreenshots(desk::Console& console, const QString& db, const QString& out) {
  const std::string dir = db.toStdString();
  auto zadacha = xbase::Table::open(dir, "zadacha.dbf");
  if (zadacha->recordCount() == 0) return false;
  // Records are numbered from 1, so this is the first assignment; the count check above has to
  // come before it.
  const xbase::Record z = zadacha->read(1);
  const int64_t tema = z.integer(zadacha->requireField("tema"));
  const int64_t klass = z.integer(zadacha->requireField("klass"));
  const int regim = static_cast<int>(z.integer(zadacha->requireField("regim")));
  const QString temaName = QString::fromStdString(z.text(zadacha->requireField("name")));
  std::vector<int> questions;
  auto q = xbase::Table::open(dir, "questions.dbf");
  q->forEach([&](const xbase::Record& r) {
    if (r.integer(q->requireField("id_tema")) == tema) {
      questions.push_back(static_cast<int>(r.integer(q->requireField("nquest"))));
    }
    return true;
  });
  std::vector<Pupil> pupils;
  auto p = xbase::Table::open(dir, "pupils.dbf");
  p->forEach([&](const xbase::Record& r) {
    // The callback returns true even after four matches, so this size test is what keeps the list
    // to the first four pupils of the class.
    if (r.integer(p->requireField("id_klass")) == klass && pupils.size() < 4) {
      pupils.push_back({r.integer(p->requireField("idpupil")),
                        QString::fromStdString(r.text(p->requireField("fio")))});
    }
    return true;
  });
  // The loop over the runs indexes pupils by run number, so four runs need four pupils.
  if (questions.size() < 4 || pupils.size() < 4) return false;

  // Four runs: going, going further, silent for three minutes, on two machines.
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  const progress::ProgressFolder folder(db);
  // The three times are seconds before now; an empty other means no second machine is recorded for
  // the run.
  const struct {
    const char* machine;
    int pos;
    int64_t startedAgo, writtenAgo, answerAgo;
    const char* other;
  } runs[] = {{"PC-01", 4, 250, 2, 14, ""},
              {"PC-02", 7, 410, 1, 6, ""},
              {"PC-03", 3, 380, 190, 200, ""},
              {"PC-05", 5, 300, 3, 20, "PC-04"}};
  for (size_t i = 0; i < std::size(runs); ++i) {
    progress::RunProgress r;
    r.pupilId = pupils[i].id;
    r.fio = pupils[i].fio;
    r.temaId = tema;
    r.temaName = temaName;
    r.regim = regim;
    r.klassId = klass;
    r.machine = QString::fromLatin1(runs[i].machine);
    r.runId = QStringLiteral("screenshot-%1").arg(i);
    r.startedMs = now - runs[i].startedAgo * 1000;
    r.writtenMs = now - runs[i].writtenAgo * 1000;
    r.lastAnswerMs = now - runs[i].answerAgo * 1000;
    if (*runs[i].other) {
      r.otherMachine = QString::fromLatin1(runs[i].other);
      r.otherWrittenMs = now - 20000;
    }
    for (size_t k = 0; k < questions.size(); ++k) {
      progress::Position pos;
      pos.questNo = questions[k];
      // With pos 4, k = 0, 1, 2 are answered and k = 3 is not. The next rule marks k = 1 wrong,
      // which gives a correctCount of 2.
      pos.answered = static_cast<int>(k) + 1 < runs[i].pos;
      pos.chosenNo = 1;
      pos.correct = pos.answered && k % 3 != 1;
      r.positions.push_back(pos);
      if (pos.correct) ++r.correctCount;
    }
    // The table's position may exceed the topic's length: pos 7 with five questions is stored as
    // 5, and pressCount becomes 4.
    r.pos = std::min<int>(runs[i].pos, static_cast<int>(questions.size()));
    r.pressCount = r.pos - 1;
    r.secondsLeft = 41;
    if (!folder.save(r, nullptr)) return false;
  }

  desk::Tmain& main = *console.main;
  main.pc1->setCurrentIndex(desk::Tmain::KlassSeichas);
  auto* page = main.page(desk::Tmain::KlassSeichas)->findChild<desk::ClassNowPage*>();
  if (!page) return false;
  // The files must already be saved here. Processing events afterwards lets pending layout and
  // painting finish before the grab.
  page->refreshNow();
  QApplication::processEvents();
  bool ok = main.grab().save(out + "main-window-class-now.png");
  std::printf("%s %s\n", ok ? "wrote" : "could not write",
              qPrintable(out + "main-window-class-now.png"));
  main.pc1->setCurrentIndex(desk::Tmain::Zadachi);

  // The pupil at PC-01 confirms their name again after the crash.
  QTemporaryDir kept;
  pupil::PupilServices services;
  services.openDocument = [](const QString&) {};
  services.pendingFolder = kept.path();
  // Same machine name as runs[0], which belongs to pupils[0], the pupil selected below.
  services.machineName = QStringLiteral("PC-01");
  pupil::PupilApp client(services);
  pupil::Tmain* list = client.mainWindow;
  list->show();
  if (!waitFor([&] { return list->shownCount() > 0; })) return false;
  client.session().tPupils.moveTo(0);
  // Leaves the table's cursor on pupils[0], where it stands when bOKClick runs.
  for (int row = 0; row < client.session().tPupils.recordCount(); ++row) {
    client.session().tPupils.moveTo(row);
    if (client.session().tPupils.asInteger("idpupil") == pupils[0].id) break;
  }
  bool saved = false;
  QTimer poll;
  // Each tick looks at the active modal box. One whose text does not begin with the awaited
  // question is answered Yes, and a later tick handles the next.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (!box->text().startsWith(QStringLiteral("Продолжить"))) {
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();  // "Отвечает: ..."
      return;
    }
    // Both geometries are in screen coordinates; subtracting the corner of both turns them into
    // picture coordinates. With the list at (100,100) and the box at (150,200), the corner is
    // (92,92), so they are drawn at (8,8) and (58,108).
    const QRect both = list->geometry().united(box->geometry()).adjusted(-8, -8, 8, 8);
    QPixmap picture(both.size());
    picture.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter painter(&picture);
    painter.drawPixmap(list->geometry().topLeft() - both.topLeft(), list->grab());
    painter.drawPixmap(box->geometry().topLeft() - both.topLeft(), box->grab());
    painter.end();
    saved = picture.save(out + "pupil-continue.png");
    std::printf("%s %s\n", saved ? "wrote" : "could not write",
                qPrintable(out + "pupil-continue.png"));
    // A stopped timer is the signal the waitFor below is waiting for, and it also prevents a
    // second picture.
    poll.stop();
    if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
  });
  poll.start(20);
  // Queued rather than called directly, so the click runs inside waitFor's event loop with the
  // timer already started.
  QTimer::singleShot(0, list, [list] { list->bOKClick(); });
  waitFor([&] { return !poll.isActive(); });
  poll.stop();
  client.dialog->close();  // the fresh run "Нет" started is abandoned
  client.mainWindow->hide();
  QApplication::processEvents();
  // The demo database keeps no runs.
  for (const Pupil& pp : pupils) folder.remove(pp.id, tema, nullptr);
  return ok && saved;
}

}  // namespace screenshots
