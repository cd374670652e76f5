// ArchivePage: the page "Архивы": the whole database saved into an archive and restored from
// one through the bundled archiver (archiver_call.h).
//
// The path box eDir holds the archive directory: the main-window sequence hands it the stored
// value (setArchiveDir, which also roots the file list there), the teacher types into it or
// picks a folder in the tree sTree (which only fills the path box). Entering the path box roots
// the tree at its text. "Изменить путь" stores the text as the archive directory and roots the
// file list sView there. The tree shows folders only and the list files only, both through
// Qt's file-system model, sorted, with no automatic refresh; names in the list can be edited in
// place. A double click in the list shows the list's root path.
//
// "Сохранить" saves into the path box's text, the separator and eFileName's text, as typed;
// "Загрузить" asks for the archive in the open dialog (started in the path box's folder, filter
// "*.rar", settings kept on the dialog) and unpacks it into the database directory. While the
// archiver works a progress window is shown; the outcome is reported as archiver_call.h says.
#pragma once

#include <QWidget>
#include <memory>

class QFileDialog;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace desk {

class ArchiveOperations;
class Tdata;
struct ConsoleSettings;
struct ArchiverCommand;
struct ArchiverOutcome;

// Runs the archiver with a progress window over parent (modal while it works).
ArchiverOutcome runArchiverWithProgress(QWidget* parent, const ArchiverCommand& command);

class ArchivePage : public QWidget {
  Q_OBJECT

 public:
  ArchivePage(const ConsoleSettings& settings, Tdata& data, QWidget* parent = nullptr);
  ~ArchivePage() override;

  QPushButton* bChengDir;
  QLineEdit* eDir;
  QTreeView* sTree;
  QTreeView* sView;
  QLabel* Label8;
  QLineEdit* eFileName;
  QPushButton* bSave;
  QPushButton* bLoad;

  // The path box gets dir and the file list is rooted there (the main-window sequence).
  void setArchiveDir(const QString& dir);
  // The open dialog shared with the text import; the page makes its own until one is given.
  void setOpenDialog(QFileDialog* dialog) { openDialog_ = dialog; }
  QFileDialog* openDialog();
  // The archive operations the buttons run (tests replace its archiver run).
  ArchiveOperations& operations() { return *operations_; }
  // The folder the file list is rooted at ("" for the computer).
  QString viewRoot() const;

  void sTreeChange();
  void eDirEnter();
  void bChengDirClick();
  void sViewDblClick();
  void bSaveClick();
  void bLoadClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rootView(const QString& dir);

  QFileSystemModel* folders_;
  QFileSystemModel* files_;
  QFileDialog* openDialog_ = nullptr;
  std::unique_ptr<ArchiveOperations> operations_;
};

}  // namespace desk
