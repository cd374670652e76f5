// Tmain: the teacher's working window: the tab set pc1 with its seven pages, the reports page
// holding the inner tab set pc2 with its seven tabs.
//
// Every time the window becomes the active window of the console (the first time it is shown,
// and when the focus comes back to it from another window of the console, such as a message
// box) it runs the main-window sequence: open every dataset of the data module, show the first
// tabs, and hand the stored archive directory to the archive page. Coming back from another
// program or from a file dialog does not run it. When opening the datasets fails, the error is
// shown once: the activation that closing that error box causes does not try again (it still
// shows the first tabs). Closing the window closes every dataset and then the start window.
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
  enum Page { Zadachi, Voprosy, Otchety, Temy, Klassy, Ucheniki, Arhivy };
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
  enum class Came { Outside, OwnWindow, FileDialog };
  void installPages();
  void focusWindowChanged(QWindow* window);
  void activated();

  Console& console_;
  std::function<void(const QString&)> archiveHandler_;
  QString archivePath_;
  Came lastOther_ = Came::Outside;  // where the focus was before it came to this window
  bool activatedOnce_ = false;
  bool openFailedReported_ = false;  // the sequence's own error box is (or was just) up
  bool pending_ = false;
  int activations_ = 0;
};

}  // namespace desk
