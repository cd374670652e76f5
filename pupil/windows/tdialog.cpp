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
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "pupil/logic/help_file.h"
#include "pupil/logic/question.h"
#include "pupil/logic/retry.h"
#include "pupil/windows/notices.h"
#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "shared/ui/message_box.h"
#include "shared/xbase/error.h"

namespace pupil {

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
  lFio = new QLabel(who);
  lFio->setObjectName(QStringLiteral("lFio"));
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
  edAnsS = new QLineEdit(gbQuest);
  edAnsS->setObjectName(QStringLiteral("edAnsS"));
  edAnsS->installEventFilter(this);
  btAns = new QPushButton(QStringLiteral("Дальше"), gbQuest);
  btAns->setObjectName(QStringLiteral("btAns"));
  btAns->setFont(bold);
  picture = new QLabel(gbQuest);
  picture->setObjectName(QStringLiteral("picture"));
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picBox = new QScrollArea(gbQuest);
  picBox->setWidget(picture);
  picBox->setWidgetResizable(false);
  picBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picBox->setMinimumSize(200, 120);

  rgAns = new QGroupBox(QStringLiteral("Выбор ответа"), gbQuest);
  rgAns->setObjectName(QStringLiteral("rgAns"));
  auto* items = new QVBoxLayout(rgAns);
  rgAnsGroup = new QButtonGroup(this);
  for (int i = 0; i < kItemCount; ++i) {
    rgItems[i] = new QRadioButton(rgAns);
    rgItems[i]->setObjectName(QStringLiteral("rgItem%1").arg(i));
    rgAnsGroup->addButton(rgItems[i], i);
    items->addWidget(rgItems[i]);
  }
  connect(rgAnsGroup, &QButtonGroup::idClicked, this, &Tdialog::rgAnsClick);

  q->addWidget(mQuestion, 0, 0);
  q->addWidget(picBox, 0, 1, 3, 1);
  q->addWidget(edAnsS, 1, 0);
  q->addWidget(btAns, 2, 0, Qt::AlignLeft);
  q->addWidget(rgAns, 3, 0, 1, 2);
  q->setColumnStretch(0, 1);
  q->setColumnStretch(1, 1);
  q->setRowStretch(0, 1);
  top->addWidget(gbQuest, 1);

  tmTimer = new QTimer(this);
  tmTimer->setObjectName(QStringLiteral("tmTimer"));
  tmTimer->setInterval(1000);
  connect(tmTimer, &QTimer::timeout, this, &Tdialog::tmTimerTimer);
  connect(btAns, &QPushButton::clicked, this, &Tdialog::btAnsClick);
  connect(edAnsS, &QLineEdit::textEdited, this,
          [this](const QString& t) { app_.run().setTypedText(t); });
  btAns->hide();
  resize(800, 600);
}

void Tdialog::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous() || startPending_ || app_.run().state() == RunState::Answering ||
      app_.run().state() == RunState::WaitingForReady) {
    return;  // shown again after a message box, the ready window or another program
  }
  startPending_ = true;
  QTimer::singleShot(0, this, &Tdialog::FormShow);
}

void Tdialog::FormShow() {
  startPending_ = false;
  if (!isVisible()) return;
  ClientSession& s = app_.session();
  ClientState& st = s.state;
  app_.pauseNotice->show();
  paintNow();
  std::string error;
  std::vector<Question> questions;
  const bool loaded = retryFor(
      [&] {
        s.tQuestions.open();
        questions = loadQuestions(s.tQuestions, static_cast<int>(st.assignTema));
      },
      app_.clock(), kOpenRetryMs, [this](int ms) { app_.pause(ms); }, &error);
  if (!loaded) {
    app_.pauseNotice->hide();
    backToList(
        QStringLiteral("Не удалось открыть таблицу вопросов:\n") + QString::fromStdString(error),
        true);
    return;
  }
  TestRun& run = app_.run();
  run.startPass(std::move(questions), st.assignRegim, st.repeatPass);
  lTema->setText(st.assignTemaName);
  lFio->setText(st.pupilFio);
  app_.pauseNotice->hide();
  if (run.state() == RunState::NoQuestions) {
    // Nothing to ask and nothing to grade: no attempt is recorded.
    backToList(kNoQuestionsText, false);
    return;
  }
  shownPresent_ = -1;
  ITimer->setText(QString::number(kSecondsPerQuestion));
  if (run.countdownRunning()) tmTimer->start();
  afterEvent();
}

void Tdialog::rgAnsClick(int item) {
  app_.run().choiceClicked(item);
  showView();
}

bool Tdialog::eventFilter(QObject* o, QEvent* e) {
  if (o == edAnsS && e->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      app_.run().enterReleased();
      showView();
    }
  }
  return QWidget::eventFilter(o, e);
}

void Tdialog::btAnsClick() {
  TestRun& run = app_.run();
  run.setTypedText(edAnsS->text());
  run.answerPressed();
  // Every question has its full minute, counted from the press.
  if (run.countdownRunning()) tmTimer->start();
  afterEvent();
}

void Tdialog::tmTimerTimer() {
  app_.run().tick();
  afterEvent();
}

void Tdialog::afterEvent() {
  TestRun& run = app_.run();
  while (run.state() == RunState::WaitingForReady) {
    showView();
    openHelp();
  }
  if (run.state() == RunState::Finished) {
    finishPass();
    return;
  }
  if (run.state() == RunState::Answering) showView();
}

void Tdialog::showView() {
  TestRun& run = app_.run();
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
    if (edAnsS->text() != run.typedText()) edAnsS->setText(run.typedText());
    if (run.choicesVisible()) rgAns->setFocus();
    if (run.typedVisible()) edAnsS->setFocus();
  } else if (edAnsS->text() != run.typedText()) {
    edAnsS->setText(run.typedText());
  }
  btAns->setVisible(run.nextVisible());
}

void Tdialog::openHelp() {
  TestRun& run = app_.run();
  if (run.takeWrongNotice()) kui::information(this, kWrongAnswerText);
  showMinimized();
  // Only a document is opened: a blank name, a missing file or a program opens nothing.
  if (isOpenableHelpFile(run.helpPath())) app_.openDocument(run.helpPath());
  app_.helpOk->exec();
  showNormal();
  run.readyPressed();
}

void Tdialog::finishPass() {
  TestRun& run = app_.run();
  ClientSession& s = app_.session();
  ClientState& st = s.state;
  tmTimer->stop();
  app_.saveNotice->show();
  paintNow();

  std::string error;
  const bool opened = retryFor([&] { s.recorder.open(st.dbDir.toStdString()); }, app_.clock(),
                               kOpenRetryMs, [this](int ms) { app_.pause(ms); }, &error);
  if (!opened) {
    app_.saveNotice->hide();
    backToList(QStringLiteral("Не удалось открыть таблицы результатов:\n") +
                   QString::fromStdString(error) + QStringLiteral("\nРезультаты не сохранены."),
               true);
    return;
  }

  Attempt a;
  a.pupilId = st.pupilId;
  a.temaId = st.assignTema;
  a.grade = run.grade();
  a.date = app_.clock().today();
  a.nt = run.correctCount();
  a.nf = run.questCount() - run.correctCount();
  a.kp = run.pressCount();
  a.regim = st.assignRegim;
  for (const TQuestResult& r : run.results()) {
    a.lines.push_back(
        {r.questNo, r.correct, r.chosenNo, r.typedAnswer.toStdString(), r.seconds, r.tries});
  }
  s.recorder.begin(std::move(a));
  for (;;) {
    try {
      s.recorder.write();
      break;
    } catch (const xbase::Error& e) {
      const bool again = kui::confirm(this, QStringLiteral("Ошибка сохранения результатов:\n") +
                                                QString::fromStdString(e.what()) +
                                                QStringLiteral("\n\nПовторить?"));
      if (!again) {
        app_.saveNotice->hide();
        backToList(s.recorder.rowsWritten() == 0
                       ? QStringLiteral("Результаты не сохранены.")
                       : QStringLiteral("Результаты сохранены не полностью."),
                   true);
        return;
      }
    }
  }
  if (st.assignRegim == 3) st.repeatPass = true;
  app_.saveNotice->hide();
  hide();
  app_.rezult->show();
}

void Tdialog::backToList(const QString& message, bool error) {
  tmTimer->stop();
  app_.run().abandon();
  if (error) {
    kui::showError(this, message);
  } else {
    kui::information(this, message);
  }
  hide();
  app_.mainWindow->show();
}

void Tdialog::closeEvent(QCloseEvent* e) {
  // Closed by the window system: the run is abandoned and nothing is recorded.
  tmTimer->stop();
  app_.run().abandon();
  QWidget::closeEvent(e);
  app_.mainWindow->show();
}

}  // namespace pupil
