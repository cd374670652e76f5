// Tmain: the teacher's working window: the tab set pc1 with its eight pages (the last, "Класс
// сейчас", the classroom live), the reports page holding the inner tab set pc2 with its seven tabs.
//
// The main-window sequence: open every dataset of the data module, make the assignment's class
// and topic the current rows of the shared lists, show the first tabs, and
// hand the stored archive directory to the archive page. It runs when the window is first
// shown (also where no window manager ever makes it active) and every time the window is
// activated from outside the program: the teacher comes back from another program, so the
// tables are read afresh. Coming back from a window of the console itself (a message box, a
// dialog, a file dialog, a menu) keeps the page the teacher was on. When opening the datasets
// fails, the error is shown once; closing that box runs nothing.
//
// The pages are empty frames here; the pages of the content and report parts are put into
// them by installPages() (main_pages.cpp).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QFileDialog;
class QTabWidget;
class QWindow;

namespace desk {

class Console;

class Tmain : public QWidget {
  Q_OBJECT

 public:
  // The pages of pc1, in tab order, and the tabs of pc2.
  enum Page { Zadachi, Voprosy, Otchety, Temy, Klassy, Ucheniki, Arhivy, KlassSeichas };
  enum ReportPage { PoKlassu, PoVoprosam, PoUcheniku, PoTeme, AnalizZadaniy, VseSrazu, PoGruppam };

  explicit Tmain(Console& console);

  QTabWidget* pc1;
  QTabWidget* pc2;
  // The open dialog shared by the question import and the archive restore: made once with the
  // filter "*.txt" and no start folder; a restore sets its own filter and folder, which stay.
  QFileDialog* od1;
  // The page widget of a tab; each has a vertical layout that its page's widgets go into.
  QWidget* page(Page p) const;
  QWidget* reportPage(ReportPage p) const;

  // Where the sequence hands the archive directory (the archive page's path box and file
  // list); the last text handed is archivePath().
  void setArchivePathHandler(std::function<void(const QString&)> handler);
  QString archivePath() const { return archivePath_; }

  // The main-window sequence (see above); runs at once.
  void FormActivate();
  // How many times the sequence has run (for tests and the pages).
  int activations() const { return activations_; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void installPages();
  // Whether window is the window of one of the console's own widgets.
  static bool isOwnWindow(QWindow* window);
  void focusWindowChanged(QWindow* window);
  void activated();
  // Runs the sequence once the current event has been handled (at most one run pending).
  void runSequenceSoon();

  Console& console_;
  std::function<void(const QString&)> archiveHandler_;
  QString archivePath_;
  // The focus was last on another window of the console, not outside the program.
  bool cameFromOwnWindow_ = false;
  bool activatedOnce_ = false;
  bool pending_ = false;
  int activations_ = 0;
};

}  // namespace desk
