#include "pupil/windows/tdialog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "pupil/logic/help_file.h"
#include "pupil/logic/pass_recording.h"
#include "pupil/logic/question.h"
#include "pupil/logic/retry.h"
#include "pupil/logic/run_progress.h"
#include "pupil/windows/notices.h"
#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "pupil/windows/wrap_radio_button.h"
#include "shared/ui/message_box.h"
#include "shared/ui/window_fit.h"
#include "shared/xbase/error.h"

namespace pupil {

namespace {
// How long after "Я готов!" the form is held at its place against the window system's restore.
constexpr int kPlaceKeptMs = 500;
}  // namespace

Tdialog::Tdialog(PupilApp& app)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), app_(app) {
  setObjectName(QStringLiteral("dialog"));
  setWindowTitle(QStringLiteral("Квестарь"));
  auto* top = new QVBoxLayout(this);

  auto* head = new QHBoxLayout();
  auto* timeBox = new QVBoxLayout();
  lTimeCaption = new QLabel(QStringLiteral("Осталось времени"), this);
  ITimer = new QLabel(QStringLiteral("60"), this);
  ITimer->setObjectName(QStringLiteral("ITimer"));
  QFont digits(QStringLiteral("DejaVu Sans Mono"));
  digits.setStyleHint(QFont::Monospace);
  digits.setPointSize(28);
  digits.setBold(true);
  ITimer->setFont(digits);
  ITimer->setAlignment(Qt::AlignCenter);
  timeBox->addWidget(lTimeCaption);
  timeBox->addWidget(ITimer);
  head->addLayout(timeBox);

  auto* who = new QGroupBox(this);
  auto* whoLayout = new QGridLayout(who);
  QFont bold = font();
  bold.setBold(true);
  auto* lTemaCaption = new QLabel(QStringLiteral("Тема:"), who);
  auto* lFioCaption = new QLabel(QStringLiteral("Ученик:"), who);
  lTema = new QLabel(who);
  lTema->setObjectName(QStringLiteral("lTema"));
  lTema->setWordWrap(true);
  lFio = new QLabel(who);
  lFio->setObjectName(QStringLiteral("lFio"));
  lFio->setWordWrap(true);
  for (QLabel* l : {lTemaCaption, lFioCaption, lTema, lFio}) l->setFont(bold);
  whoLayout->addWidget(lTemaCaption, 0, 0);
  whoLayout->addWidget(lTema, 0, 1);
  whoLayout->addWidget(lFioCaption, 1, 0);
  whoLayout->addWidget(lFio, 1, 1);
  whoLayout->setColumnStretch(1, 1);
  head->addWidget(who, 1);
  top->addLayout(head);

  gbQuest = new QGroupBox(QStringLiteral("Вопрос: "), this);
  gbQuest->setObjectName(QStringLiteral("gbQuest"));
  auto* q = new QGridLayout(gbQuest);
  mQuestion = new QTextEdit(gbQuest);
  mQuestion->setObjectName(QStringLiteral("mQuestion"));
  mQuestion->setReadOnly(true);
  mQuestion->setStyleSheet(QStringLiteral("color: #ff0000; font-weight: bold;"));
  mQuestion->setMinimumSize(320, 120);
  mQuestion->setLineWrapMode(QTextEdit::WidgetWidth);
  mQuestion->setFocusPolicy(Qt::NoFocus);  // display only: Tab goes from answer to answer
  lAnsS = new QLabel(kTypedAnswerCaption, gbQuest);
  lAnsS->setObjectName(QStringLiteral("lAnsS"));
  edAnsS = new QLineEdit(gbQuest);
  edAnsS->setObjectName(QStringLiteral("edAnsS"));
  edAnsS->installEventFilter(this);
  lAnsS->setBuddy(edAnsS);
  btAns = new QPushButton(QStringLiteral("Дальше"), gbQuest);
  btAns->setObjectName(QStringLiteral("btAns"));
  btAns->setFont(bold);
  // Its place stays taken while it is hidden, so nothing moves under the pupil's pointer.
  QSizePolicy keepPlace = btAns->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  btAns->setSizePolicy(keepPlace);
  picture = new QLabel(gbQuest);
  picture->setObjectName(QStringLiteral("picture"));
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picBox = new QScrollArea(gbQuest);
  picBox->setWidget(picture);
  picBox->setWidgetResizable(false);
  picBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picBox->setMinimumSize(200, 120);
  picBox->setFocusPolicy(Qt::NoFocus);  // display only: Tab goes from the typed box to the answers

  rgAns = new QGroupBox(QStringLiteral("Выбор ответа"), gbQuest);
  rgAns->setObjectName(QStringLiteral("rgAns"));
  auto* items = new QVBoxLayout(rgAns);
  rgAnsGroup = new QButtonGroup(this);
  for (int i = 0; i < kItemCount; ++i) {
    rgItems[i] = new WrapRadioButton(rgAns);
    rgItems[i]->setObjectName(QStringLiteral("rgItem%1").arg(i));
    rgItems[i]->installEventFilter(this);
    rgAnsGroup->addButton(rgItems[i], i);
    items->addWidget(rgItems[i]);
  }
  connect(rgAnsGroup, &QButtonGroup::idClicked, this, &Tdialog::rgAnsClick);

  q->addWidget(mQuestion, 0, 0);
  q->addWidget(picBox, 0, 1, 4, 1);
  q->addWidget(lAnsS, 1, 0);
  q->addWidget(edAnsS, 2, 0);
  q->addWidget(btAns, 3, 0, Qt::AlignLeft);
  q->addWidget(rgAns, 4, 0, 1, 2);
  q->setColumnStretch(0, 1);
  q->setColumnStretch(1, 1);
  q->setRowStretch(0, 1);
  top->addWidget(gbQuest, 1);

  tmTimer = new QTimer(this);
  tmTimer->setObjectName(QStringLiteral("tmTimer"));
  tmTimer->setInterval(1000);
  connect(tmTimer, &QTimer::timeout, this, &Tdialog::tmTimerTimer);
  tmProgress = new QTimer(this);
  tmProgress->setObjectName(QStringLiteral("tmProgress"));
  tmProgress->setInterval(1000);
  connect(tmProgress, &QTimer::timeout, this, [this] {
    const QuizRun& run = app_.run();
    if (!run.countdownRunning()) keepProgress(true);
  });
  connect(btAns, &QPushButton::clicked, this, &Tdialog::btAnsClick);
  connect(edAnsS, &QLineEdit::textEdited, this,
          [this](const QString& t) { app_.run().setTypedText(t); });
  btAns->hide();
  resize(800, 600);
}

void Tdialog::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A pass starts only on a show made by the program while no question is open. Idle, Finished and
  // NoQuestions let it through, so showing the form again after a recorded pass starts the next
  // one.
  if (e->spontaneous() || startPending_ || app_.run().state() == RunState::Answering ||
      app_.run().state() == RunState::WaitingForReady) {
    return;  // shown again after a message box, the ready window or another program
  }
  startPending_ = true;
  // Runs once the event loop is reached again, after the show has been handled; startPending_
  // keeps a second show from queuing another start.
  QTimer::singleShot(0, this, &Tdialog::FormShow);
}

void Tdialog::FormShow() {
  startPending_ = false;
  if (!isVisible()) return;
  ClientSession& s = app_.session();
  ClientState& st = s.state;
  clearView();
  lTema->setText(st.assignTemaName);
  lFio->setText(st.pupilFio);
  app_.pauseNotice->show();
  paintNow();
  std::optional<xbase::Error> error;
  std::vector<Question> questions;
  const bool loaded = retryFor(
      [&] {
        s.tQuestions.open();
        questions = loadQuestions(s.tQuestions, static_cast<int>(st.assignTema));
      },
      app_.clock(), kOpenRetryMs, [this](int ms) { app_.pause(ms); }, &error);
  if (!loaded) {
    app_.pauseNotice->hide();
    backToList(QStringLiteral("Не удалось открыть таблицу вопросов:\n") + kui::errorText(*error),
               true);
    return;
  }
  QuizRun& run = app_.run();
  std::optional<progress::RunProgress> continued = app_.keeper().takeAdopted();
  if (continued && fitsQuestions(*continued, questions)) {
    // A run a crash stopped goes on where it stood, its answers graded afresh.
    st.repeatPass = continued->repeatPass;
    const QuizRun::Continued c = continuation(*continued, questions);
    run.continuePass(std::move(questions), st.assignRegim, st.repeatPass, c);
  } else {
    // The questions changed since the file was offered: a fresh run after all.
    if (continued) app_.keeper().startFresh(st);
    run.startPass(std::move(questions), st.assignRegim, st.repeatPass);
  }
  app_.pauseNotice->hide();
  if (run.state() == RunState::NoQuestions) {
    // Nothing to ask and nothing to grade: no attempt is recorded.
    backToList(kNoQuestionsText, false);
    return;
  }
  shownPresent_ = -1;
  ITimer->setText(QString::number(run.secondsLeft()));
  if (run.countdownRunning()) tmTimer->start();
  tmProgress->start();
  afterEvent();
}

void Tdialog::rgAnsClick(int item) {
  app_.run().choiceClicked(item);
  showView();
}

bool Tdialog::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && enterKey(o, k)) return true;
  }
  return QWidget::eventFilter(o, e);
}

bool Tdialog::enterKey(QObject* o, QKeyEvent* k) {
  QuizRun& run = app_.run();
  if (run.state() != RunState::Answering) return false;
  if (k->type() == QEvent::KeyPress) {
    if (k->isAutoRepeat()) return true;
    if (run.nextVisible()) {
      enterArmed_ = false;
      btAnsClick();
    } else {
      enterArmed_ = o == edAnsS;
    }
    return true;
  }
  // Released: the typed box shows "Дальше" for an Enter pressed in it.
  if (o == edAnsS && enterArmed_) {
    enterArmed_ = false;
    run.setTypedText(edAnsS->text());
    run.enterReleased();
    showView();
  }
  return true;
}

void Tdialog::btAnsClick() {
  QuizRun& run = app_.run();
  run.setTypedText(edAnsS->text());
  run.answerPressed();
  // Every question has its full minute, counted from the press.
  if (run.countdownRunning()) tmTimer->start();
  afterEvent();
}

void Tdialog::tmTimerTimer() {
  app_.run().tick();
  afterEvent(true);
}

void Tdialog::keepProgress(bool tick) {
  app_.keeper().afterEvent(app_.run(), app_.session().state, tick);
}

void Tdialog::afterEvent(bool tick) {
  QuizRun& run = app_.run();
  keepProgress(tick);
  while (run.state() == RunState::WaitingForReady) {
    showView();
    openHelp();
    keepProgress(false);
  }
  if (run.state() == RunState::Finished) {
    finishPass();
    return;
  }
  if (run.state() == RunState::Answering) showView();
}

void Tdialog::showView() {
  // Where the pupil sees the questions: the place a help document's minimising gives back.
  if (isVisible() && !isMinimized()) placeShown_ = frameGeometry();
  QuizRun& run = app_.run();
  ITimer->setText(QString::number(run.secondsLeft()));
  if (run.state() != RunState::Answering && run.state() != RunState::WaitingForReady) return;
  const Question& q = run.current();
  gbQuest->setTitle(run.caption());
  const bool fresh = run.presentCount() != shownPresent_;
  if (fresh && run.state() == RunState::Answering) {
    shownPresent_ = run.presentCount();
    mQuestion->setPlainText(q.text);
    QPixmap pm;
    if (!q.picture.empty()) {
      pm.loadFromData(reinterpret_cast<const uchar*>(q.picture.data()),
                      static_cast<uint>(q.picture.size()));
    }
    picture->setPixmap(pm);
    picture->resize(pm.isNull() ? QSize(1, 1) : pm.size());
    const auto& texts = run.itemTexts();
    rgAnsGroup->setExclusive(false);
    for (int i = 0; i < kItemCount; ++i) {
      rgItems[i]->setText(texts[i]);
      rgItems[i]->setChecked(false);
    }
    rgAnsGroup->setExclusive(true);
    rgAns->setVisible(run.choicesVisible());
    edAnsS->setVisible(run.typedVisible());
    lAnsS->setVisible(run.typedVisible());
    if (edAnsS->text() != run.typedText()) edAnsS->setText(run.typedText());
    enterArmed_ = false;
    btAns->setVisible(run.nextVisible());
    putFocus();
  } else if (edAnsS->text() != run.typedText()) {
    edAnsS->setText(run.typedText());
  }
  btAns->setVisible(run.nextVisible());
}

void Tdialog::putFocus() {
  const QuizRun& run = app_.run();
  // The typed box when the question asks for a typed answer (it ends with the focus when both
  // parts are asked), else the first answer, else "Дальше": the focus of the last question,
  // and its mark, never stay on an item of the new one.
  QWidget* target = run.typedVisible()     ? static_cast<QWidget*>(edAnsS)
                    : run.choicesVisible() ? static_cast<QWidget*>(rgItems[0])
                                           : static_cast<QWidget*>(btAns);
  if (QWidget* old = focusWidget(); old && old != target) old->clearFocus();
  target->setFocus(Qt::OtherFocusReason);
}

// Blanks the form before loading, so the previous pass's question and answer do not show behind
// the notice.
void Tdialog::clearView() {
  gbQuest->setTitle(QStringLiteral("Вопрос: "));
  mQuestion->clear();
  picture->setPixmap(QPixmap());
  picture->resize(1, 1);
  rgAnsGroup->setExclusive(false);
  for (QRadioButton* b : rgItems) {
    b->setText(QString());
    b->setChecked(false);
  }
  rgAnsGroup->setExclusive(true);
  edAnsS->clear();
  btAns->hide();
  ITimer->setText(QString::number(kSecondsPerQuestion));
  shownPresent_ = -1;
  enterArmed_ = false;
}

void Tdialog::openHelp() {
  QuizRun& run = app_.run();
  if (run.takeWrongNotice()) kui::information(this, kWrongAnswerText);
  // Before any question was shown the form has just been maximised (the window system may not
  // have placed it yet): its place is the whole available area.
  if (!placeShown_.isValid() && isMaximized() && screen()) {
    placeShown_ = screen()->availableGeometry();
  }
  showMinimized();
  // Only a document is opened: a blank name, a missing file or a program opens nothing.
  if (isOpenableHelpFile(run.helpPath())) app_.openDocument(run.helpPath());
  app_.helpOk->exec();
  // The form was closed while the ready window was up: the run is abandoned, the list is shown.
  if (run.state() != RunState::WaitingForReady) return;
  // Restored, not maximised, but where and as large as the pupil saw it, inside the screen.
  placeDue_ = placeShown_.isValid();
  showNormal();
  putBackInPlace();
  // The window system restores the form asynchronously and may give it its own normal size
  // first: the place is kept for a moment, then the pupil may move the form as they like.
  QTimer::singleShot(kPlaceKeptMs, this, [this] { placeDue_ = false; });
  run.readyPressed();
}

void Tdialog::putBackInPlace() {
  if (!placeDue_ || windowState() != Qt::WindowNoState || !screen()) return;
  const QRect target = kui::keptInside(screen()->availableGeometry(), placeShown_);
  if (frameGeometry() != target) kui::placeFrameAt(this, placeShown_);
}

void Tdialog::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange) putBackInPlace();
}

void Tdialog::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  putBackInPlace();
}

void Tdialog::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  putBackInPlace();
}

void Tdialog::finishPass() {
  QuizRun& run = app_.run();
  ClientSession& s = app_.session();
  ClientState& st = s.state;
  tmTimer->stop();
  tmProgress->stop();
  PassRecording recording(app_.pending(), app_.keeper(), s.recorder, run, st, app_.clock().today());
  app_.saveNotice->show();
  paintNow();
  for (;;) {
    std::optional<xbase::Error> error;
    const bool opened = retryFor([&] { s.recorder.open(st.dbDir.toStdString()); }, app_.clock(),
                                 kOpenRetryMs, [this](int ms) { app_.pause(ms); }, &error);
    if (opened) {
      try {
        recording.write();
        break;
      } catch (const xbase::Error& e) {
        if (askRetry(QStringLiteral("Ошибка сохранения результатов:\n") + kui::errorText(e))) {
          continue;
        }
      }
    } else if (askRetry(QStringLiteral("Не удалось открыть таблицы результатов:\n") +
                        kui::errorText(*error))) {
      continue;
    }
    keepForLater(recording);
    return;
  }
  recording.recorded(run.anotherPassDue());
  if (run.laterPassesOpenHelp()) st.repeatPass = true;
  app_.saveNotice->hide();
  hide();
  app_.rezult->show();
}

bool Tdialog::askRetry(const QString& what) {
  // The notice stays on top of everything; the question must not be hidden behind it.
  app_.saveNotice->hide();
  const bool again = kui::confirm(this, what + QStringLiteral("\n\nПовторить?"));
  if (again) {
    app_.saveNotice->show();
    paintNow();
  }
  return again;
}

void Tdialog::keepForLater(PassRecording& recording) {
  try {
    recording.keepForLater();
  } catch (const xbase::Error& e) {
    backToList(QStringLiteral("Результаты не сохранены:\n") + kui::errorText(e), true);
    return;
  }
  backToList(kKeptForLaterText, false);
}

void Tdialog::backToList(const QString& message, bool error) {
  tmTimer->stop();
  tmProgress->stop();
  app_.run().abandon();
  app_.saveNotice->hide();
  if (error) {
    kui::showError(this, message);
  } else {
    kui::information(this, message);
  }
  hide();
  app_.mainWindow->show();
}

void Tdialog::closeEvent(QCloseEvent* e) {
  // Closed by the window system: the run is abandoned and nothing is recorded. A ready window
  // still up goes with it, so that "Я готов!" cannot bring the form back.
  tmTimer->stop();
  tmProgress->stop();
  app_.run().abandon();
  if (app_.helpOk->isVisible()) app_.helpOk->reject();
  QWidget::closeEvent(e);
  app_.mainWindow->show();
}

}  // namespace pupil
