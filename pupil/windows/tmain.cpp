/*
 * Lets a pupil be picked from the list and hands over to the test form. Each showing follows one
 * path: showEvent queues FormShow, which has the session reopen its data, fills the list and then
 * tries the kept attempts. A start goes from bOKClick, by button, Enter or double click, through
 * the confirmation and offerContinuation to the test form, with this window hidden meanwhile. The
 * session holds the chosen pupil and the assignment, and the keeper decides whether the run is new
 * or continued. Closing the window, rather than hiding it, emits ended().
 */
#include "pupil/windows/tmain.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "pupil/logic/question.h"
#include "pupil/logic/run_progress.h"
#include "pupil/windows/notices.h"
#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tfkatalog.h"
#include "shared/ui/data_source.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/message_box.h"
#include "shared/xbase/error.h"

namespace pupil {

// With CustomizeWindowHint the title bar gets just the buttons listed here, so there is no
// maximize button.
Tmain::Tmain(PupilApp& app)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      app_(app) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("  Квестарь (ученик) v 1.0a"));
  auto* layout = new QGridLayout(this);

  lTemaName = new QLabel(QStringLiteral("Тема: "), this);
  lTemaName->setObjectName(QStringLiteral("lTemaName"));
  lTemaName->setStyleSheet(QStringLiteral("color: #008000; font-weight: bold;"));
  lTemaName->setWordWrap(true);

  // Only a chooser: the client never changes a pupil row.
  dsPupils_ = std::make_unique<kui::DataSource>(app_.session().tPupils, false);
  gPupils = new kui::DbGrid(this);
  gPupils->setObjectName(QStringLiteral("gPupils"));
  gPupils->setGridReadOnly(true);
  gPupils->setDataSource(*dsPupils_, {{QStringLiteral("fio")}});
  gPupils->horizontalHeader()->hide();
  gPupils->verticalHeader()->hide();
  gPupils->horizontalHeader()->setStretchLastSection(true);
  gPupils->setMinimumSize(360, 300);
  // Key presses go to the focused grid before this window could see them, so Enter has to be
  // caught by a filter on the grid.
  gPupils->installEventFilter(this);

  bOK = new QPushButton(QStringLiteral("Начать"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  QFont bold = bOK->font();
  bold.setBold(true);
  bOK->setFont(bold);
  bOK->setMinimumHeight(200);
  bOK->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  bEnd = new QPushButton(QStringLiteral("Закончить"), this);
  bEnd->setObjectName(QStringLiteral("bEnd"));
  bPath = new QPushButton(QStringLiteral("Изменить путь к базам данных"), this);
  bPath->setObjectName(QStringLiteral("bPath"));

  layout->addWidget(lTemaName, 0, 0, 1, 2);
  layout->addWidget(gPupils, 1, 0, 2, 1);
  layout->addWidget(bOK, 1, 1);
  layout->addWidget(bEnd, 2, 1, Qt::AlignTop);
  layout->addWidget(bPath, 3, 0, 1, 2);

  connect(bOK, &QPushButton::clicked, this, &Tmain::bOKClick);
  connect(bEnd, &QPushButton::clicked, this, &Tmain::bEndClick);
  connect(bPath, &QPushButton::clicked, this, &Tmain::bPathClick);
  connect(gPupils, &QAbstractItemView::doubleClicked, this, [this] { bOKClick(); });
  resize(560, 440);
  centreOnScreen(this);
}

void Tmain::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A spontaneous show comes from the window system, such as a restore after minimizing, and must
  // not reopen the tables. The flag merges several shows before the timer fires into one FormShow.
  if (e->spontaneous() || showPending_) return;
  showPending_ = true;
  QTimer::singleShot(0, this, &Tmain::FormShow);
}

void Tmain::FormShow() {
  showPending_ = false;
  // The window may have been hidden again before the timer fired. The flag is already cleared, so
  // the next show queues a new run.
  if (!isVisible()) return;
  ClientSession& s = app_.session();
  // The session calls back through the private StartupUi base for the error message and the
  // directory dialog. False closes the window, which emits ended().
  if (!s.showList(*this)) {
    close();
    return;
  }
  fillList();
  recordKeptAttempts();
  // Counted last, so the number grows only after a message from recordKeptAttempts has been
  // dismissed.
  ++shownCount_;
}

// Defined here because unique_ptr needs the complete DataSource to delete it, and the header only
// declares that class.
Tmain::~Tmain() = default;

void Tmain::fillList() {
  ClientSession& s = app_.session();
  lTemaName->setText(QStringLiteral("Тема: ") + s.state.assignTemaName);
  // The grid follows the dataset; the reopened list starts on its first pupil.
  if (s.tPupils.recordCount() > 0) s.tPupils.moveTo(0);
  // With no pupil in the class there is nobody to start a test for.
  bOK->setEnabled(s.canStart());
  gPupils->setFocus();
}

void Tmain::recordKeptAttempts() {
  if (keptAttemptsTried_) return;
  // Set before the attempt, so one window tries once, even if recordAll records nothing or throws.
  keptAttemptsTried_ = true;
  const PendingAttempts::Outcome out = app_.pending().recordAll();
  // Attempts that could not be recorded now stay kept and are tried at the next start; the
  // pupil in front of this machine could do nothing about it.
  if (out.recorded == 0) return;
  kui::information(this, QStringLiteral("В базу данных записаны результаты, сохранённые ранее на "
                                        "этом компьютере (попыток: %1).")
                             .arg(out.recorded));
}

bool Tmain::eventFilter(QObject* o, QEvent* e) {
  if (o == gPupils && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      bOKClick();
      // Returning true consumes the key, so the grid does not also act on it.
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

void Tmain::bOKClick() {
  ClientSession& s = app_.session();
  // Enter and a double click arrive here without passing the disabled button, so the condition is
  // tested again.
  if (!s.canStart()) return;
  if (s.tPupils.currentIndex() < 0) s.tPupils.moveTo(0);
  s.takePupil();
  // The pupil is taken and the run reset before the question. A refusal leaves both as they are,
  // and the next start repeats both steps.
  app_.run().newRun();
  if (!kui::confirm(this, QStringLiteral("Отвечает: ") + s.state.pupilFio)) return;
  if (!offerContinuation()) return;
  hide();
  app_.dialog->showMaximized();
}

bool Tmain::offerContinuation() {
  ClientSession& s = app_.session();
  RunKeeper& keeper = app_.keeper();
  std::vector<Question> questions;
  try {
    s.tQuestions.open();
    questions = loadQuestions(s.tQuestions, static_cast<int>(s.state.assignTema));
  } catch (const xbase::Error&) {
    // The test form tries the questions again and says what fails; the file stays.
    keeper.startFresh(s.state, true);
    return true;
  }
  // Filled by find(); the question texts and adopt() below work from it.
  progress::RunProgress run;
  switch (keeper.find(s.state, questions, run)) {
    case RunKeeper::Found::None:
      keeper.startFresh(s.state);
      return true;
    case RunKeeper::Found::Offer:
      // Either answer leads on to the test: yes adopts the found run, no starts a fresh one.
      if (kui::confirm(this, continueQuestionText(run))) {
        keeper.adopt(run, s.state.dbDir);
      } else {
        keeper.startFresh(s.state);
      }
      return true;
    case RunKeeper::Found::OtherMachine:
      // A refusal returns before the keeper is told to adopt or to start fresh, and bOKClick then
      // leaves the list on screen.
      if (!kui::confirm(this, otherMachineQuestionText(run))) return false;
      keeper.adopt(run, s.state.dbDir);
      return true;
    case RunKeeper::Found::Recording:
      keeper.adopt(run,
                   s.state.dbDir);  // every question answered: it is recorded and the result shown
      return true;
  }
  return true;
}

void Tmain::bEndClick() { close(); }

void Tmain::bPathClick() {
  app_.session().changeDirectory(*this);
  // A visible window gets no show event from show() alone. Hiding it first brings a new one, and
  // with it the whole showing sequence for the directory now set.
  hide();
  show();
}

void Tmain::closeEvent(QCloseEvent* e) {
  QWidget::closeEvent(e);
  // hide() does not come through here, so switching to the test form does not end the program.
  emit ended();
}

void Tmain::showOpenError() { kui::information(this, kOpenErrorText); }

bool Tmain::runDirectoryDialog(QString& dir) { return app_.katalog->run(dir); }

}  // namespace pupil
