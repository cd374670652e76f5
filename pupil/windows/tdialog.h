// The test form: shows the test run's current question and forwards the pupil's actions, the
// countdown's ticks and the ready window to the QuizRun; at the end of a pass it records the
// attempt and shows the result window.
//
// Recording: the tables are tried for the bounded wait; when they will not open, or a write
// fails, the pupil is asked "Повторить?" (the saving notice is hidden while the question is up,
// so its buttons are seen). "Нет" keeps the attempt on this machine (PendingAttempts), to be
// recorded at the next start of the client; nothing answered is lost. The attempt is kept there
// from the moment its key is taken (PassRecording, the sequence the tests drive too), so a
// client that dies before its last line completes the attempt under its key at its next start.
//
// Progress: the run is kept in the progress folder of the database as it goes (RunKeeper), and a
// run the pupil list chose to continue goes on where it stood: the same question, the answers in
// the order shown, the seconds its countdown had left. A continued recording completes the
// attempt a crash left half written under its own key.
//
// The form keeps the pupil's keyboard in mind: every new question puts the focus on its first
// answer, or on the typed-answer box when it asks for a typed answer; Enter in the box shows
// "Дальше", and Enter again presses it, as Enter on a chosen answer does. Texts of any length
// wrap, so the form stays maximised on a 1024x768 screen.
#pragma once

#include <QRect>
#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTextEdit;
class QTimer;
class QKeyEvent;

namespace pupil {

class PupilApp;
class PassRecording;

inline const QString kWrongAnswerText = QStringLiteral("Ответ неверный.");
inline const QString kNoQuestionsText =
    QStringLiteral("В этой теме нет вопросов. Сообщите учителю.");
inline const QString kTypedAnswerCaption = QStringLiteral("Введите ответ и нажмите Enter:");
inline const QString kKeptForLaterText = QStringLiteral(
    "Результаты не удалось записать в базу данных. Они сохранены на этом компьютере и будут "
    "записаны при следующем запуске программы.");

class Tdialog : public QWidget {
  Q_OBJECT
 public:
  explicit Tdialog(PupilApp& app);

  QLabel* lTimeCaption;
  QLabel* ITimer;
  QLabel* lTema;
  QLabel* lFio;
  QGroupBox* gbQuest;
  QTextEdit* mQuestion;
  QLabel* lAnsS;  // the typed-answer box's caption
  QLineEdit* edAnsS;
  QPushButton* btAns;
  QGroupBox* rgAns;
  QButtonGroup* rgAnsGroup;
  QRadioButton* rgItems[6];
  QScrollArea* picBox;
  QLabel* picture;
  QTimer* tmTimer;
  // Once a second while the countdown does not run: the progress file is kept fresh.
  QTimer* tmProgress;

 public slots:
  void FormShow();
  void btAnsClick();
  void tmTimerTimer();
  void rgAnsClick(int item);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // After every event of the run (tick: of the countdown): the progress file, help, recording
  // or the new view.
  void afterEvent(bool tick = false);
  void keepProgress(bool tick);
  void showView();
  // An empty form: no question, no answers, nothing typed (a new run shows nothing of the last).
  void clearView();
  void putFocus();
  void openHelp();
  void finishPass();
  // The retry question over the hidden saving notice; true for "Да".
  bool askRetry(const QString& what);
  // "Нет" to the retry: the attempt is kept on this machine and the pupil told so.
  void keepForLater(PassRecording& recording);
  // Enter pressed or released in the typed box or on an answer.
  bool enterKey(QObject* o, QKeyEvent* k);
  // Leaves the test form for the pupil list after a message.
  void backToList(const QString& message, bool error);

  PupilApp& app_;
  bool startPending_ = false;
  int shownPresent_ = -1;
  // Where the form stood (its frame) when it last showed a question, kept through the result
  // window and the help documents: "Я готов!" puts the form back there. Empty until then.
  QRect placeShown_;
  // "Я готов!" restored the form: it goes back to placeShown_ once the window system has made it
  // normal again (a window system may restore its own normal size after the request).
  bool placeDue_ = false;
  void putBackInPlace();
  // An Enter pressed in the typed box before "Дальше" was shown: its release shows it. An Enter
  // that pressed "Дальше" leaves nothing for its release to do on the next question.
  bool enterArmed_ = false;
};

}  // namespace pupil
