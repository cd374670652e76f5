/*
 * Shows the figures of the finished pass and decides where the pupil goes next. Every show event
 * refills the labels from the application's state and run, so one window object serves pass after
 * pass. The button, Escape and a close by the window system all end in bYesClick, which hides the
 * window and opens either the test form or the pupil list. Auto-repeated key presses are dropped
 * on both routes they can take, through the button and through the window itself.
 */
#include "pupil/windows/trezult.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "pupil/windows/notices.h"
#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tmain.h"

namespace pupil {

namespace {
// The parent owns the returned label, so callers need not delete it.
QLabel* label(QWidget* parent, const QString& text, const char* colour) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(colour)));
  return l;
}
constexpr const char* kGreen = "#008000";
constexpr const char* kPurple = "#800080";
constexpr const char* kMaroon = "#800000";
constexpr const char* kBlack = "#000000";
}  // namespace

TRezult::TRezult(PupilApp& app)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      app_(app) {
  setObjectName(QStringLiteral("rezult"));
  setWindowTitle(kNoCaption);
  auto* top = new QVBoxLayout(this);
  auto* who = new QGroupBox(this);
  auto* w = new QGridLayout(who);
  w->addWidget(label(who, QStringLiteral("Тема:"), kBlack), 0, 0);
  // Value labels start empty; FormActivate gives them their text at each showing.
  lTema = label(who, QString(), kGreen);
  lTema->setObjectName(QStringLiteral("lTema"));
  w->addWidget(lTema, 0, 1);
  w->addWidget(label(who, QStringLiteral("Ученик:"), kBlack), 1, 0);
  lFio = label(who, QString(), kPurple);
  lFio->setObjectName(QStringLiteral("lFio"));
  w->addWidget(lFio, 1, 1);
  w->setColumnStretch(1, 1);
  top->addWidget(who);

  // Created without a parent; addLayout below hands it to the top layout, which then owns it.
  auto* figures = new QGridLayout();
  figures->addWidget(label(this, QStringLiteral("Всего вопросов:"), kGreen), 0, 0);
  figures->addWidget(label(this, QStringLiteral("Правильных ответов:"), kGreen), 1, 0);
  figures->addWidget(label(this, QStringLiteral("Оценка:"), kGreen), 2, 0);
  lnQ = label(this, QString(), kMaroon);
  lnQ->setObjectName(QStringLiteral("lnQ"));
  lKpo = label(this, QString(), kMaroon);
  lKpo->setObjectName(QStringLiteral("lKpo"));
  lOcenka = label(this, QString(), kMaroon);
  lOcenka->setObjectName(QStringLiteral("lOcenka"));
  figures->addWidget(lnQ, 0, 1);
  figures->addWidget(lKpo, 1, 1);
  figures->addWidget(lOcenka, 2, 1);
  figures->setColumnStretch(1, 1);
  top->addLayout(figures);

  bYes = new QPushButton(QStringLiteral("Да"), this);
  bYes->setObjectName(QStringLiteral("bYes"));
  QFont bold = bYes->font();
  bold.setBold(true);
  bYes->setFont(bold);
  top->addWidget(bYes, 0, Qt::AlignHCenter);
  connect(bYes, &QPushButton::clicked, this, &TRezult::bYesClick);
  // The focused button receives keys before the dialog does, so keyPressEvent alone would miss
  // repeats that the button handles.
  bYes->installEventFilter(this);
  setMinimumWidth(380);
}

void TRezult::showEvent(QShowEvent* e) {
  // Filled before the base class handles the event, so the window does not appear with the figures
  // of the previous pass.
  FormActivate();
  QDialog::showEvent(e);
}

void TRezult::FormActivate() {
  const ClientState& st = app_.state();
  const QuizRun& run = app_.run();
  lTema->setText(st.assignTemaName);
  lFio->setText(st.pupilFio);
  lnQ->setText(QString::number(run.questCount()));
  lKpo->setText(QString::number(run.correctCount()));
  // With no questions the grade stays blank and grade() is not called.
  lOcenka->setText(run.questCount() > 0 ? QString::number(run.grade()) : QString());
  // Placed after the texts are set, because their length can change the size the window needs.
  centreOnScreen(this);
}

void TRezult::bYesClick() {
  // Hiding first makes isVisible() false, so a close or reject arriving later does not open a
  // second window.
  hide();
  if (app_.run().anotherPassDue()) {
    app_.dialog->showMaximized();
  } else {
    app_.mainWindow->show();
  }
}

void TRezult::closeEvent(QCloseEvent* e) {
  // The window has no close button; the window system closing it counts as "Да".
  e->ignore();
  // The ignored event leaves the window up, and bYesClick hides it. A close that reaches an
  // already hidden window must not bring up the test form or the list.
  if (isVisible()) bYesClick();
}

void TRezult::keyPressEvent(QKeyEvent* e) {
  if (e->isAutoRepeat()) {
    // Accepted and dropped, so QDialog does not take a held Enter as a click on the default button
    // or a held Escape as reject(). A fresh press goes on to QDialog.
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

bool TRezult::eventFilter(QObject* o, QEvent* e) {
  if (o == bYes && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->isAutoRepeat()) {
    return true;
  }
  return QDialog::eventFilter(o, e);
}

void TRezult::reject() {
  // QDialog::reject() is not called, so the dialog does not finish with a result code; bYesClick
  // does the hiding.
  if (isVisible()) bYesClick();
}

}  // namespace pupil
