// Helpers of the client's GUI tests: a database and settings of their own, the client built with
// a fake clock, and a driver that answers the modal boxes and dialogs as they come up.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

#include "pupil/windows/pupil_app.h"
#include "tests/pupil/pupil_test_support.h"

class QWidget;
class QTimer;

namespace gui_test {

// Answers modal windows in order. Each step gets the active modal window; a step that finds
// the wrong window or text records a problem (checked by the test) and closes it as best it can.
// A window still open kLimitMs after it came up is closed and the test fails, naming it, so the
// exec() that showed it returns.
class ModalDriver : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLimitMs = 15000;
  ModalDriver();
  ~ModalDriver() override;

  using Step = std::function<void(QWidget* modal)>;
  void then(Step s) { steps_.push_back(std::move(s)); }

  // A message box whose text is text, answered with the button labelled button.
  void message(const QString& text, const QString& button = QStringLiteral("OK"));
  // A message box whose text starts with prefix; before, when given, runs while it is up.
  void messageStartingWith(const QString& prefix, const QString& button = QStringLiteral("OK"),
                           std::function<void()> before = {});
  // The directory dialog: checks what it offers, then "Ok" with typed (when given) or "Выход".
  void katalog(const QString& offered, bool ok, const QString& typed = {});
  // The ready window: "Я готов!".
  void ready();

  bool idle() const { return steps_.empty(); }
  QStringList problems;
  QStringList seen;  // every message box text, in order

 private:
  void poll();
  std::deque<Step> steps_;
  QTimer* timer_;
  QWidget* last_ = nullptr;
  QElapsedTimer since_;
};

// One client on a database of its own with the settings moved into a temporary folder.
struct Client {
  explicit Client(const QString& defaultDir = {}, bool storeDir = true);
  ~Client();
  pupil_test::SchoolDb db;
  testing_support::TempDir config;
  pupil_test::FakeClock clock;
  pupil_test::ScriptedRandom random;
  QStringList opened;  // documents handed to the desktop
  pupil::PupilServices services;
  std::unique_ptr<pupil::PupilApp> app;

  // Where this client keeps the attempts the database would not take.
  QString pendingFolder() const { return services.pendingFolder; }
  // The program ended and started again on this machine: new windows, the same services.
  void restart();
  QString dir() const { return QString::fromStdString(db.dir()); }
  // Shows the pupil list and waits until its showing sequence has run.
  bool start();
  // Presses "Начать" for the pupil in row and answers the confirmation with "Да".
  bool confirmPupil(ModalDriver& d, int row, const QString& fio);
  // Waits until the test form asks the question at position pos.
  bool onQuestion(int pos);
  // Waits for a question to answer, chooses the item with the text and presses "Дальше"; false
  // when no question came or no item shows the text.
  bool answerWith(const QString& text);
  // The radio item of the test form whose text is text, or -1.
  int itemWithText(const QString& text) const;
  void clickItem(int item);
  void pressNext();
};

// The pupil list as the grid shows it: its rows, the text of a row, and a row chosen as a click
// would (the grid's current row, and so the dataset's).
int listRows(pupil::Tmain* m);
QString listText(pupil::Tmain* m, int row);
void chooseListRow(pupil::Tmain* m, int row);
int listCurrentRow(pupil::Tmain* m);

// Types text into a widget key by key (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget* w, const QString& text);

// A standard topic 1 "Дроби" in class 1 with pupils "Петров Пётр" (id 7) and "Иванова Анна"
// (id 8); mode as given.
void standardSchool(pupil_test::SchoolDb& db, int regim);
// standardSchool in mode 1 with the questions 1 to count (at most 2: "Первый", "Второй") in
// topic 1, each offering "да" and "нет" with "да" right.
void yesNoSchool(pupil_test::SchoolDb& db, int count);

}  // namespace gui_test

// Fails the test with the driver's problems when it recorded any.
#define CHECK_DRIVER(d) QVERIFY2((d).problems.isEmpty(), qPrintable((d).problems.join('\n')))
