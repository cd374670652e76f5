#include "desk/frame/tmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "desk/frame/console.h"
#include "desk/frame/tdata.h"
#include "desk/frame/tstart.h"
#include "shared/settings.h"
#include "shared/ui/message_box.h"

namespace desk {

namespace {

QWidget* newPage(QTabWidget* tabs, const QString& caption, const char* name) {
  auto* page = new QWidget(tabs);
  page->setObjectName(QLatin1String(name));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  tabs->addTab(page, caption);
  return page;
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
  pc1->setGeometry(0, 0, 790, 620);
  newPage(pc1, QStringLiteral("Задачи"), "tsZadachi");
  newPage(pc1, QStringLiteral("Вопросы"), "tsVoprosy");
  QWidget* reports = newPage(pc1, QStringLiteral("Отчёты"), "tsOtchety");
  newPage(pc1, QStringLiteral("Темы"), "tsTemy");
  newPage(pc1, QStringLiteral("Классы"), "tsKlassy");
  newPage(pc1, QStringLiteral("Ученики"), "tsUcheniki");
  newPage(pc1, QStringLiteral("Архивы"), "tsArhivy");

  od1 = new QFileDialog(this);
  od1->setObjectName(QStringLiteral("od1"));
  od1->setFileMode(QFileDialog::ExistingFile);
  od1->setNameFilter(QStringLiteral("*.txt"));
  // Qt's own dialog is a widget of the console, which focusWindowChanged() tells apart
  // (a platform dialog is not, and closing it would send the window back to its first tabs).
  od1->setOption(QFileDialog::DontUseNativeDialog);
  od1->setWindowTitle(QStringLiteral("Открыть"));
  od1->setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
  od1->setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
  od1->setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
  od1->setLabelText(QFileDialog::Accept, QStringLiteral("Открыть"));
  od1->setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));

  pc2 = new QTabWidget(reports);
  pc2->setObjectName(QStringLiteral("pc2"));
  reports->layout()->addWidget(pc2);
  newPage(pc2, QStringLiteral("По классу"), "tsPoKlassu");
  newPage(pc2, QStringLiteral("По вопросам"), "tsPoVoprosam");
  newPage(pc2, QStringLiteral("По ученику"), "tsPoUcheniku");
  newPage(pc2, QStringLiteral("По теме"), "tsPoTeme");
  newPage(pc2, QStringLiteral("Все сразу"), "tsVseSrazu");
  newPage(pc2, QStringLiteral("По группам"), "tsPoGruppam");

  connect(qApp, &QGuiApplication::focusWindowChanged, this, &Tmain::focusWindowChanged);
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
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void Tmain::focusWindowChanged(QWindow* window) {
  QWindow* mine = windowHandle();
  if (window && window == mine) return;
  if (!window) {
    lastOther_ = Came::Outside;
    return;
  }
  // Only windows of the console's own widgets count; a file dialog does not.
  QWidget* w = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() == window) {
      w = top;
      break;
    }
  }
  lastOther_ = qobject_cast<QFileDialog*>(w) ? Came::FileDialog : Came::OwnWindow;
}

bool Tmain::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) activated();
  return QWidget::event(event);
}

void Tmain::activated() {
  bool run = !activatedOnce_ || lastOther_ == Came::OwnWindow;
  lastOther_ = Came::Outside;
  if (!run || pending_) return;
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
  if (openFailedReported_) {
    // This activation is the one the error box of the last sequence causes as it closes.
    openFailedReported_ = false;
  } else {
    try {
      console_.data->openAll(console_.settings.databaseDir.toStdString());
    } catch (const std::exception& e) {
      openFailedReported_ = true;
      kui::showError(this, e);
      return;
    }
  }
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
