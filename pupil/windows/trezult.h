// The result window: topic, pupil, the number of questions, of right answers and the grade of
// the pass just recorded; "Да" starts the next pass (test mode 3, questions left) or goes back
// to the pupil list. Escape and closing by the window system act as "Да".
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace pupil {

class PupilApp;

class TRezult : public QDialog {
  Q_OBJECT
 public:
  explicit TRezult(PupilApp& app);

  QLabel* lTema;
  QLabel* lFio;
  QLabel* lnQ;
  QLabel* lKpo;
  QLabel* lOcenka;
  QPushButton* bYes;

 public slots:
  void FormActivate();
  void bYesClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // Escape: as "Да", so the window never just disappears (and a repeat pass is never lost).
  void reject() override;
  // A key held down from the last answer repeats into this window (and its button); its
  // repeats do not leave it before the pupil has seen the grade.
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  PupilApp& app_;
};

}  // namespace pupil
