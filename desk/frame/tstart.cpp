/*
 * Shows the start window: a log, a progress bar and three buttons wired to a start sequence that
 * does the real work. The sequence reaches the window only through callbacks, which ask for
 * directories, add log lines, move the bar and run long work on a second thread. That work runs
 * while a local event loop keeps the window painting, and its log lines and steps are queued back
 * to the window's thread, which alone touches the widgets. Errors from the sequence end in a
 * message box. The first showing starts the sequence, and the begin button swaps this window for
 * the main one.
 */
#include "desk/frame/tstart.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <exception>
#include <thread>

#include "desk/frame/console.h"
#include "desk/frame/tf_katalog.h"
#include "desk/frame/tmain.h"
#include "shared/ui/message_box.h"
#include "shared/ui/window_fit.h"

namespace desk {

namespace {

// The sizes the window was drawn for.
constexpr int kMargin = 8;
constexpr int kMemoWidth = 282;
constexpr int kClientHeight = 192;
constexpr QSize kButton(109, 28);
constexpr int kBeginHeight = 88;
constexpr int kBarHeight = 16;

}  // namespace

TStart::TStart(Console& console)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint),
      console_(console),
      sequence_(
          console.settings,
          [this](QString& db, QString& rar) { return console_.katalog->edit(db, rar); },
          [this](const QString& line) { say(line); }) {
  setObjectName(QStringLiteral("Start"));
  setWindowTitle(QStringLiteral("Квестарь v 0.9"));
  sequence_.setProgress([this](int done, int total) { progress(done, total); });
  sequence_.setBackground([this](const std::function<void()>& work) { runInBackground(work); });

  mSay = new QPlainTextEdit(this);
  mSay->setObjectName(QStringLiteral("mSay"));
  mSay->setReadOnly(true);
  QPalette pal = mSay->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
  pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
  mSay->setPalette(pal);

  pbWork = new QProgressBar(this);
  pbWork->setObjectName(QStringLiteral("pbWork"));
  pbWork->setTextVisible(false);
  pbWork->hide();

  bIndex = new QPushButton(QStringLiteral("Переиндексация"), this);
  bIndex->setObjectName(QStringLiteral("bIndex"));
  bKatalog = new QPushButton(QStringLiteral("Задать каталог"), this);
  bKatalog->setObjectName(QStringLiteral("bKatalog"));
  bBegin = new QPushButton(QStringLiteral("НАЧАТЬ"), this);
  bBegin->setObjectName(QStringLiteral("bBegin"));
  QFont bold = bBegin->font();
  bold.setBold(true);
  bBegin->setFont(bold);
  layOut();

  connect(bIndex, &QPushButton::clicked, this, &TStart::bIndexClick);
  connect(bKatalog, &QPushButton::clicked, this, &TStart::bKatalogClick);
  connect(bBegin, &QPushButton::clicked, this, &TStart::bBeginClick);
}

void TStart::layOut() {
  // The buttons share one width, the widest their texts need and at least the drawn one.
  int width = kButton.width();
  for (QPushButton* b : {bIndex, bKatalog, bBegin}) {
    width = std::max(width, kui::sizeByText(b, kButton).width());
  }
  const int height = std::max(kButton.height(), kui::sizeByText(bIndex, kButton).height());
  const int x = kMargin + kMemoWidth + kMargin;
  bIndex->setGeometry(x, kMargin, width, height);
  bKatalog->setGeometry(x, kMargin + height + 8, width, height);
  // The gap is 8 between the upper buttons and 16 above the third. At the drawn sizes beginTop is
  // 8 + 56 + 24 = 88, and 88 + 88 + 8 = 184 stays under 192, so the client height is 192 and
  // bBegin, stretched to the bottom margin, is 96 high.
  const int beginTop = kMargin + 2 * height + 24;
  const int clientHeight = std::max(
      kClientHeight, beginTop + std::max(kBeginHeight, bBegin->sizeHint().height()) + kMargin);
  bBegin->setGeometry(x, beginTop, width, clientHeight - kMargin - beginTop);
  mSay->setGeometry(kMargin, kMargin, kMemoWidth, clientHeight - 2 * kMargin);
  // The bar lies over the bottom strip of the log, so the log has to be shortened whenever the bar
  // is shown.
  pbWork->setGeometry(kMargin, clientHeight - kMargin - kBarHeight, kMemoWidth, kBarHeight);
  setFixedSize(x + width + kMargin, clientHeight);
  kui::placeOnScreen(this);
}

QStringList TStart::logLines() const { return lines_; }

void TStart::say(const QString& line) {
  // A call from another thread is posted to the window's own thread with a copy of the line.
  // lines_ and the log therefore change on one thread only and need no lock, and lines keep the
  // order in which a worker sent them.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, line] { say(line); }, Qt::QueuedConnection);
    return;
  }
  lines_.append(line);
  mSay->appendPlainText(line);
}

void TStart::progress(int done, int total) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, done, total] { progress(done, total); }, Qt::QueuedConnection);
    return;
  }
  // QProgressBar shows a moving busy indicator instead of a share when total is 0.
  pbWork->setRange(0, total);
  pbWork->setValue(done);
}

// Returns only after work has ended, so the caller sees an ordinary blocking call, exceptions
// included.
void TStart::runInBackground(const std::function<void()>& work) {
  busy_ = true;
  for (QPushButton* b : {bIndex, bKatalog, bBegin}) b->setEnabled(false);
  mSay->setGeometry(mSay->x(), mSay->y(), mSay->width(),
                    pbWork->y() - 4 - mSay->y());  // room for the bar below the log
  pbWork->setValue(0);
  pbWork->show();

  QEventLoop loop;
  std::exception_ptr failure;
  // The worker's last call is queued behind every log line and step it posted, so the loop
  // ends after the window has shown them all.
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // An exception leaving a std::thread function would terminate the program, so it is carried
      // over to the calling thread.
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The worker uses loop, failure and work by reference, so it must be finished before this
  // function returns; after the join failure can be read without a lock.
  worker.join();

  pbWork->hide();
  mSay->setGeometry(mSay->x(), mSay->y(), mSay->width(), height() - 2 * kMargin);
  for (QPushButton* b : {bIndex, bKatalog, bBegin}) b->setEnabled(true);
  busy_ = false;
  // Thrown last, so that the buttons, the log's height and busy_ are restored after a failure too.
  if (failure) std::rethrow_exception(failure);
}

void TStart::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events also come when a minimized window is restored; the sequence must start only once.
  if (shownOnce_) return;
  shownOnce_ = true;
  // After the window is on the screen, so that the dialog and the error box stand over it.
  QTimer::singleShot(0, this, &TStart::FormShow);
}

void TStart::FormShow() {
  try {
    sequence_.run();
  } catch (const std::exception& e) {
    kui::showError(this, e);
    return;
  }
  bBegin->setFocus();
}

void TStart::bKatalogClick() {
  try {
    sequence_.chooseDirectory();
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

void TStart::bIndexClick() {
  try {
    sequence_.reindex();
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

// Hiding is not closing, so closed() is not emitted here. Tmain::closeEvent later calls close() on
// this window, and Qt delivers the close event to a hidden window as well.
void TStart::bBeginClick() {
  hide();
  console_.main->show();
}

// Outside a QDialog a push button does not take Enter by itself; the key passes up to this window,
// which clicks the focused button.
void TStart::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
      button->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void TStart::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // The tables are being written; the window closes once the work is over.
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
  emit closed();
}

}  // namespace desk
