#include "desk/frame/tmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "desk/content/assignment.h"
#include "desk/frame/console.h"
#include "desk/frame/tstart.h"
#include "desk/model/tdata.h"
#include "shared/settings.h"
#include "shared/ui/message_box.h"
#include "shared/ui/qt_dialogs.h"
#include "shared/ui/window_fit.h"

namespace desk {

namespace {

// A tab of the tab set, with the hint its tab shows when the mouse rests on it.
void newPage(QTabWidget* tabs, const QString& caption, const char* name, const QString& hint) {
  auto* page = new QWidget(tabs);
  page->setObjectName(QLatin1String(name));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  int i = tabs->addTab(page, caption);
  tabs->setTabToolTip(i, hint);
}

}  // namespace

Tmain::Tmain(Console& console)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      console_(console) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("Квестарь (учитель) v 0.9"));
  setFixedSize(790, 620);

  pc1 = new QTabWidget(this);
  pc1->setObjectName(QStringLiteral("pc1"));
  auto* fill = new QVBoxLayout(this);  // pc1 fills the client area, whatever the screen allows
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(pc1);
  // The tabs in order: caption, object name, and the hint the tab shows.
  struct Tab {
    const char* caption;
    const char* name;
    const char* hint;
  };
  static const Tab kPages[] = {
      {"Задачи", "tsZadachi", "Задание: какую тему и в каком режиме проходит класс"},
      {"Вопросы", "tsVoprosy", "Вопросы тем: правка и импорт из текстового файла"},
      {"Отчёты", "tsOtchety", "Результаты тестирования в семи отчётах"},
      {"Темы", "tsTemy", "Список тем; копирование, экспорт и импорт тем"},
      {"Классы", "tsKlassy", "Классы школы"},
      {"Ученики", "tsUcheniki", "Ученики классов"},
      {"Архивы", "tsArhivy", "Сохранение базы данных в архив и восстановление из архива"},
      {"Класс сейчас", "tsKlassSeichas", "Кто из учеников сейчас проходит тест и на каком вопросе"},
  };
  static const Tab kReports[] = {
      {"По классу", "tsPoKlassu", "Оценки класса по заданной теме и ответы ученика"},
      {"По вопросам", "tsPoVoprosam", "Сколько учеников класса ответили на каждый вопрос темы"},
      {"По ученику", "tsPoUcheniku", "Все ответы одного ученика"},
      {"По теме", "tsPoTeme", "Отчёт по теме для параллели в файл электронной таблицы"},
      {"Анализ заданий", "tsAnalizZadaniy",
       "Как работает каждый вопрос темы: трудность, различение, выбор ответов, надёжность"},
      {"Все сразу", "tsVseSrazu", "Ответы всех учеников класса на все вопросы темы"},
      {"По группам", "tsPoGruppam", "Результаты по группам вопросов"},
  };
  for (const Tab& t : kPages) {
    newPage(pc1, QString::fromUtf8(t.caption), t.name, QString::fromUtf8(t.hint));
  }
  QWidget* reports = pc1->widget(Otchety);

  od1 = new QFileDialog(this);
  od1->setObjectName(QStringLiteral("od1"));
  od1->setFileMode(QFileDialog::ExistingFile);
  od1->setNameFilter(QStringLiteral("*.txt"));
  // Qt's own dialog is a widget of the console, which focusWindowChanged() knows as its own
  // (a platform dialog is not, and closing it would send the window back to its first tabs).
  kui::prepareFileDialog(od1);
  od1->setWindowTitle(QStringLiteral("Открыть"));
  od1->setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
  od1->setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
  od1->setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
  od1->setLabelText(QFileDialog::Accept, QStringLiteral("Открыть"));
  od1->setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));

  pc2 = new QTabWidget(reports);
  pc2->setObjectName(QStringLiteral("pc2"));
  reports->layout()->addWidget(pc2);
  for (const Tab& t : kReports) {
    newPage(pc2, QString::fromUtf8(t.caption), t.name, QString::fromUtf8(t.hint));
  }

  connect(qApp, &QGuiApplication::focusWindowChanged, this, &Tmain::focusWindowChanged);
  // A report tab coming into sight lists the topics and questions posted since it was last seen.
  auto reportsShown = [this] {
    if (pc1->currentIndex() == Otchety) console_.data->refreshReportLists();
  };
  connect(pc1, &QTabWidget::currentChanged, this, reportsShown);
  connect(pc2, &QTabWidget::currentChanged, this, reportsShown);
  installPages();
}

QWidget* Tmain::page(Page p) const { return pc1->widget(p); }
QWidget* Tmain::reportPage(ReportPage p) const { return pc2->widget(p); }

void Tmain::setArchivePathHandler(std::function<void(const QString&)> handler) {
  archiveHandler_ = std::move(handler);
}

void Tmain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (activatedOnce_) return;
  kui::placeOnScreen(this);  // centred, inside the screen even when the screen is smaller
  // Without a window manager the window may be shown and never made active: its first showing
  // runs the sequence too, so that the first page has its lists.
  runSequenceSoon();
}

bool Tmain::isOwnWindow(QWindow* window) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() == window) return true;
  }
  return false;
}

void Tmain::focusWindowChanged(QWindow* window) {
  if (window && window == windowHandle()) return;
  // No window of the program has the focus (another program has it), or one that is not a
  // widget of the console: coming back from there is an activation from outside.
  cameFromOwnWindow_ = window && isOwnWindow(window);
}

bool Tmain::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) activated();
  return QWidget::event(event);
}

void Tmain::activated() {
  const bool fromOwn = cameFromOwnWindow_;
  cameFromOwnWindow_ = false;
  if (activatedOnce_ && fromOwn) return;  // a box or dialog of the console closed: page kept
  runSequenceSoon();
}

void Tmain::runSequenceSoon() {
  if (pending_) return;
  activatedOnce_ = true;
  // Run after the activation has been handled: the sequence may show a modal box.
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    FormActivate();
  });
}

void Tmain::FormActivate() {
  ++activations_;
  try {
    console_.data->openAll(console_.settings.databaseDir.toStdString());
  } catch (const std::exception& e) {
    // Shown once: closing the box hands the focus back from a window of the console, which
    // runs nothing; the next activation from outside tries again.
    kui::showError(this, e);
    return;
  }
  Tdata& data = *console_.data;
  // The first page highlights the class and topic its labels name.
  chooseAssigned(data.tZadacha, data.tTema, data.tKlass);
  pc1->setCurrentIndex(Zadachi);
  pc2->setCurrentIndex(PoKlassu);
  archivePath_ = settings::value(settings::kArchiveDir);
  if (archiveHandler_) archiveHandler_(archivePath_);
}

void Tmain::closeEvent(QCloseEvent* event) {
  console_.data->closeAll();
  QWidget::closeEvent(event);
  console_.start->close();
}

}  // namespace desk
