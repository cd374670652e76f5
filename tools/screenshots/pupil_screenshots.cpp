/*
 * Builds a throwaway school database, drives the pupil program through one complete test on it and
 * saves pictures along the way. makeSchool fills the tables through add, then savePupilScreenshots
 * points the settings at a temporary folder, starts PupilApp and answers the questions through its
 * real widgets. The clicks are a fixed script, so they fit the questions only in the order and of
 * the kinds that makeSchool stores. waitFor lets the event loop catch up between stages, and the
 * first failure ends the run, leaving pictures already written in outDir.
 */
#include "tools/screenshots/pupil_screenshots.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "shared/schema.h"
#include "shared/settings.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"

namespace pupil {

namespace {

// A fixed order of the answers, so that the pictures stay the same from run to run.
class FixedRandom : public Random {
 public:
  void reseed() override { n_ = 0; }
  // Counts up from 2 and wraps, so the result stays in 0..n-1 and n must be above zero. With n = 4
  // the calls after a reseed give 2, 3, 0, 1.
  int uniform(int n) override { return (2 + n_++) % n; }

 private:
  int n_ = 0;
};

// Opens the table anew for each record. fill gets the table as well as the blank record, because
// field numbers are looked up by name in the table.
void add(const std::string& dir, const std::string& table,
         const std::function<void(xbase::Record&, xbase::Table&)>& fill) {
  auto t = xbase::Table::open(dir, table);
  xbase::Record r = t->blankRecord();
  fill(r, *t);
  t->append(r);
}

std::string picture() {
  QImage img(220, 140, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x4a, 0x90, 0xd9));
  // Qt counts pie angles in sixteenths of a degree, so 180 * 16 is half a circle and the second
  // pie starts where this one ends.
  p.drawPie(QRect(20, 10, 120, 120), 0, 180 * 16);
  p.setBrush(QColor(0xf5, 0xa6, 0x23));
  p.drawPie(QRect(20, 10, 120, 120), 180 * 16, 180 * 16);
  p.setPen(Qt::black);
  p.drawText(QRect(150, 50, 70, 40), Qt::AlignCenter, QStringLiteral("1/2 + 1/2"));
  // Painting has to be finished before the image is encoded below.
  p.end();
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "BMP");
  return bytes.toStdString();
}

// A question and answers as long as the fields hold (254 characters), which must wrap inside the
// form on a 1024x768 screen.
const char* const kLongQuestion =
    "Прочитайте все пять ответов и выберите тот, в котором правильно описано, как "
    "сложить две обыкновенные дроби с разными знаменателями, например 1/3 и 1/4, и как затем "
    "проверить полученный результат с помощью рисунка, разделённого на равные части.";
// The second entry is the correct one (7/12), matching the 2 given as its right number in
// makeSchool; reordering these means changing that number too.
const char* const kLongAnswers[] = {
    "Нужно сложить числители и сложить знаменатели: 1/3 + 1/4 = 2/7. Проверка рисунком не "
    "нужна, потому что при сложении дробей числители и знаменатели всегда складываются между "
    "собой отдельно, как два обычных числа, и результат сразу получается верным.",
    "Нужно привести дроби к общему знаменателю 12: 1/3 = 4/12 и 1/4 = 3/12, затем сложить "
    "числители: 4/12 + 3/12 = 7/12. Проверка: круг делят на 12 равных частей, закрашивают "
    "сначала 4 части, затем ещё 3 части, всего 7 закрашенных частей из двенадцати.",
    "Нужно перемножить числители и перемножить знаменатели: 1/3 + 1/4 = 1/12. Проверка: круг "
    "делят на 12 частей и закрашивают одну часть; так как дробь стала меньше, значит, при "
    "сложении дробей с разными знаменателями результат меньше каждого из слагаемых.",
    "Нужно взять больший знаменатель 4 и сложить числители: 1/3 + 1/4 = 2/4 = 1/2. Проверка: "
    "круг делят пополам и закрашивают одну половину; этот способ подходит для любых дробей, "
    "если знаменатели отличаются не больше чем на единицу, как в этом примере.",
    "Нужно разделить первую дробь на вторую: 1/3 : 1/4 = 4/3, а затем вычесть единицу, и "
    "получится 1/3. Проверка: круг делят на три части и закрашивают одну часть; так "
    "складывают дроби, у которых знаменатели являются соседними натуральными числами.",
};

void makeSchool(const std::string& dir) {
  // Comes first because add opens tables that must already be there. The callback's text is
  // dropped.
  schema::createMissingTables(dir, [](const std::string&) {});
  add(dir, "klass.dbf", [](xbase::Record& r, xbase::Table& t) {
    r.setInteger(t.requireField("idklass"), 1);
    r.setInteger(t.requireField("num"), 6);
    r.setText(t.requireField("bukva"), "Б");
    r.setText(t.requireField("name"), " 6Б");
  });
  const char* pupils[] = {"Алексеева Мария", "Борисов Дмитрий", "Воронцова Елизавета",
                          "Григорьев Артём", "Данилова Софья",  "Ефимов Кирилл",
                          "Жукова Полина",   "Зайцев Матвей"};
  int id = 1;
  for (const char* fio : pupils) {
    add(dir, "pupils.dbf", [&](xbase::Record& r, xbase::Table& t) {
      // add calls fill once per record, so the captured id rises by one each time and the eight
      // pupils get 1 to 8.
      r.setInteger(t.requireField("idpupil"), id++);
      r.setInteger(t.requireField("id_klass"), 1);
      r.setText(t.requireField("fio"), fio);
    });
  }
  add(dir, "zadacha.dbf", [](xbase::Record& r, xbase::Table& t) {
    r.setInteger(t.requireField("tema"), 1);
    r.setInteger(t.requireField("klass"), 1);
    r.setText(t.requireField("name"), "Обыкновенные дроби");
    r.setText(t.requireField("klassname"), " 6Б");
    r.setInteger(t.requireField("regim"), 1);
  });
  struct Q {
    const char* text;
    std::vector<const char*> answers;
    // Counted from 1 within answers; 0 goes with an empty answers list, where the pupil types the
    // answer and typed holds the expected text.
    int right;
    const char* typed;
    bool pic;
  } qs[] = {
      {"Сколько будет 1/2 + 1/2? Посмотрите на рисунок.", {"1", "2", "1/4", "1/2"}, 1, "", true},
      {"Какая дробь больше?", {"3/4", "2/3", "5/8"}, 1, "", false},
      {"Как называется верхняя часть дроби?", {}, 0, "числитель", false},
      {kLongQuestion,
       {kLongAnswers[0], kLongAnswers[1], kLongAnswers[2], kLongAnswers[3], kLongAnswers[4]},
       2,
       "",
       false},
  };
  int n = 1;
  for (const Q& q : qs) {
    add(dir, "questions.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("nquest"), n++);
      r.setInteger(t.requireField("id_tema"), 1);
      r.setText(t.requireField("question"), q.text);
      // Answers go in by field position, not by name: the first into field 5, and the five long
      // ones into fields 5 to 9. A change to the column order of questions.dbf would break this.
      for (size_t i = 0; i < q.answers.size(); ++i)
        r.setText(5 + static_cast<int>(i), q.answers[i]);
      r.setInteger(t.requireField("trueansn"), q.right);
      r.setText(t.requireField("trueanss"), q.typed);
      if (q.pic) r.setBlob(t.requireField("questole"), picture());
    });
  }
}

// Pumps events until done() holds, or gives up after about five seconds. The condition is tested
// before the clock, so one already met succeeds at once.
bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 5000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // One more pass, so that events still queued when the condition came true, such as repaints, are
  // handled before a picture is taken.
  QApplication::processEvents();
  return true;
}

bool save(QWidget* w, const QString& path, QString* error) {
  if (w->grab().save(path)) return true;
  if (error) *error = QStringLiteral("cannot write ") + path;
  return false;
}

}  // namespace

bool savePupilScreenshots(const QString& outDir, QString* error) {
  // Declared first and so destroyed last: the folder with the database and settings outlives the
  // app that works in it.
  QTemporaryDir tmp;
  if (!tmp.isValid()) {
    if (error) *error = QStringLiteral("no temporary folder");
    return false;
  }
  const QString db = tmp.path() + QStringLiteral("/school/");
  QDir().mkpath(db);
  QDir().mkpath(tmp.path() + QStringLiteral("/system"));
  QDir().mkpath(tmp.path() + QStringLiteral("/user"));
  // Must precede the first settings access below, since QSettings applies a path only to objects
  // created after the call.
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, tmp.path() + "/system");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.path() + "/user");
  try {
    makeSchool(db.toStdString());
  } catch (const xbase::Error& e) {
    if (error) *error = QString::fromStdString(e.what());
    return false;
  }
  settings::setValue(settings::kDatabaseDir, db);
  QDir().mkpath(outDir);

  // Declared before app, so it is still alive while app is being destroyed; services holds only a
  // pointer to it.
  FixedRandom random;
  PupilServices services;
  services.random = &random;
  services.openDocument = [](const QString&) {};
  services.pendingFolder = tmp.path() + QStringLiteral("/kept");  // nothing of the user's own
  PupilApp app(services);
  Tmain* m = app.mainWindow;
  m->show();
  if (!waitFor([&] { return m->shownCount() > 0; })) {
    if (error) *error = QStringLiteral("the pupil list did not open");
    return false;
  }
  app.session().tPupils.moveTo(2);
  if (!save(m, outDir + QStringLiteral("/pupil-list.png"), error)) return false;

  // The pupil confirmed: the test form with its first question.
  app.session().tPupils.moveTo(2);
  app.session().takePupil();
  app.run().newRun();
  m->hide();
  app.dialog->showMaximized();
  Tdialog* f = app.dialog;
  // The choice buttons are used only once the run is in the Answering state.
  if (!waitFor([&] { return app.run().state() == RunState::Answering; })) {
    if (error) *error = QStringLiteral("the test form did not start");
    return false;
  }
  // The index into choicePos() is the question's right number less one: 0 here and for the second
  // question, 1 for the long one.
  f->rgItems[app.run().choicePos()[0]]->click();
  QApplication::processEvents();
  if (!save(f, outDir + QStringLiteral("/pupil-test.png"), error)) return false;

  f->btAnsClick();
  f->rgItems[app.run().choicePos()[0]]->click();
  f->btAnsClick();
  // Differs from the stored text "числитель", so the typed answer does not match the key.
  f->edAnsS->setText(QStringLiteral("знаменатель"));
  f->btAnsClick();
  // The answers of 254 characters on a school machine's screen of 1024x768.
  if (!waitFor([&] { return app.run().questPos() == 4; })) {
    if (error) *error = QStringLiteral("the long question did not come");
    return false;
  }
  // Leaves the maximized state first, so that the exact 1024x768 geometry can take effect.
  f->showNormal();
  f->setGeometry(QRect(QPoint(0, 0), QSize(1024, 768)));
  f->rgItems[app.run().choicePos()[1]]->click();
  QApplication::processEvents();
  if (!save(f, outDir + QStringLiteral("/pupil-long-answers.png"), error)) return false;
  // Answers the fourth and last question, after which the result window is awaited.
  f->btAnsClick();
  if (!waitFor([&] { return app.rezult->isVisible(); })) {
    if (error) *error = QStringLiteral("the result window did not show");
    return false;
  }
  if (!save(app.rezult, outDir + QStringLiteral("/pupil-result.png"), error)) return false;
  app.rezult->hide();
  return true;
}

}  // namespace pupil
