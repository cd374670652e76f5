// The test form: shows the test run's current question and forwards the pupil's actions, the
// countdown's ticks and the ready window to the TestRun; at the end of a pass it records the
// attempt and shows the result window.
#pragma once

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

namespace pupil {

class PupilApp;

inline const QString kWrongAnswerText = QStringLiteral("Ответ неверный.");
inline const QString kNoQuestionsText =
    QStringLiteral("В этой теме нет вопросов. Сообщите учителю.");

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
  QLineEdit* edAnsS;
  QPushButton* btAns;
  QGroupBox* rgAns;
  QButtonGroup* rgAnsGroup;
  QRadioButton* rgItems[6];
  QScrollArea* picBox;
  QLabel* picture;
  QTimer* tmTimer;

 public slots:
  void FormShow();
  void btAnsClick();
  void tmTimerTimer();
  void rgAnsClick(int item);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // After every event of the run: help, recording or the new view.
  void afterEvent();
  void showView();
  void openHelp();
  void finishPass();
  // Leaves the test form for the pupil list after a message.
  void backToList(const QString& message, bool error);

  PupilApp& app_;
  bool startPending_ = false;
  int shownPresent_ = -1;
};

}  // namespace pupil
