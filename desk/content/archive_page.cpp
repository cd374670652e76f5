/*
 * Builds the archive page and turns its clicks into calls of ArchiveOperations, which does the
 * saving and restoring. The operations get two callbacks from the page, one for messages and one
 * that runs the archiver under a progress window. The path box is the shared state: the tree fills
 * it, both buttons read it, and the file list follows it only through rootView. The tree and the
 * list have a model each, rooted independently.
 */
#include "desk/content/archive_page.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>

#include "desk/content/archiver_call.h"
#include "desk/model/tdata.h"
#include "shared/settings.h"
#include "shared/ui/message_box.h"
#include "shared/ui/qt_dialogs.h"

namespace desk {

// Blocks until the archiver ends, but runArchiver waits in an event loop of its own, so the window
// goes on being painted. Application modality keeps the user from starting a second run or
// reaching the closed tables meanwhile.
ArchiverOutcome runArchiverWithProgress(QWidget* parent, const ArchiverCommand& command) {
  // Minimum and maximum both 0 make the bar a busy indicator: the archiver's output is read only
  // after it ends, so no share of the work is known.
  QProgressDialog progress(QStringLiteral("Архиватор работает, подождите…"), QString(), 0, 0,
                           parent);
  progress.setObjectName(QStringLiteral("archiverProgress"));
  progress.setWindowTitle(QStringLiteral("Архив"));
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setCancelButton(nullptr);  // the archiver is never stopped half way
  progress.setMinimumDuration(0);
  progress.show();
  ArchiverOutcome outcome = runArchiver(command);
  progress.close();
  return outcome;
}

namespace {

// Qt's file-system model with the captions and formats of a Russian shell: "Имя", "Размер" in
// kilobytes, "Тип", "Изменён" as day, month, year and time.
class ShellModel : public QFileSystemModel {
 public:
  using QFileSystemModel::QFileSystemModel;

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const captions[] = {"Имя", "Размер", "Тип", "Изменён"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
      return QString::fromUtf8(captions[section]);
    return QFileSystemModel::headerData(section, orientation, role);
  }

  // Only the displayed text of columns 1 to 3 is replaced. The name column and the other roles go
  // to Qt's model, which keeps the icons and the editing of names in place working.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || index.column() == 0) return QFileSystemModel::data(index, role);
    bool folder = isDir(index);
    switch (index.column()) {
      case 1:
        if (folder) return QString();
        // Rounded up to whole kilobytes: 1 byte shows as 1, 1025 bytes as 2, and only an empty
        // file as 0.
        return QStringLiteral("%1 КБ").arg(
            QLocale(QLocale::Russian).toString((size(index) + 1023) / 1024));
      case 2: {
        if (folder) return QStringLiteral("Папка");
        // The suffix is what follows the last dot, so "koment.dbf" gives "Файл «DBF»"; a name
        // without one is plain "Файл".
        QString suffix = fileInfo(index).suffix().toUpper();
        return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл «%1»").arg(suffix);
      }
      case 3:
        return lastModified(index).toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    }
    return QFileSystemModel::data(index, role);
  }
};

// Sets the model before anything that depends on it: the constructor hides columns and connects to
// the selection model right after this returns. The view does not own the model; the page does.
QTreeView* newShellView(const char* name, QFileSystemModel* model, QWidget* parent) {
  auto* view = new QTreeView(parent);
  view->setObjectName(QLatin1String(name));
  view->setModel(model);
  view->setRootIsDecorated(false);
  view->setSortingEnabled(true);
  view->sortByColumn(0, Qt::AscendingOrder);
  return view;
}

}  // namespace

ArchivePage::ArchivePage(const ConsoleSettings& settings, Tdata& data, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ArchivePage"));
  // Both callbacks hold the page's pointer, so the operations must not outlive it; operations_
  // owns them and goes with the page.
  operations_ = std::make_unique<ArchiveOperations>(
      settings, data, [this](const QString& t) { kui::information(this, t); },
      [this](const ArchiverCommand& c) { return runArchiverWithProgress(this, c); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  bChengDir = new QPushButton(QStringLiteral("Изменить путь"), this);
  bChengDir->setObjectName(QStringLiteral("bChengDir"));
  eDir = new QLineEdit(this);
  eDir->setObjectName(QStringLiteral("eDir"));
  top->addWidget(bChengDir);
  top->addWidget(eDir, 1);
  layout->addLayout(top);

  // Filter and root path belong to the model and not to the view, so folders in the tree and files
  // in the list need two models.
  folders_ = new ShellModel(this);
  folders_->setOption(QFileSystemModel::DontWatchForChanges);
  folders_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden);
  // The empty path stands for the computer, the level above the drives.
  folders_->setRootPath(QString());
  files_ = new ShellModel(this);
  files_->setOption(QFileSystemModel::DontWatchForChanges);
  files_->setFilter(QDir::Files | QDir::Hidden);
  files_->setReadOnly(false);  // names are edited in place
  files_->setRootPath(QString());

  auto* panel = new QSplitter(Qt::Horizontal, this);
  panel->setObjectName(QStringLiteral("panel"));
  sTree = newShellView("sTree", folders_, panel);
  for (int c = 1; c < folders_->columnCount(); ++c) sTree->hideColumn(c);
  // The computer's drives (on Linux the root folder) are shown opened, as the shell tree does.
  for (const QFileInfo& drive : QDir::drives()) sTree->expand(folders_->index(drive.filePath()));
  sTree->header()->hide();
  sView = newShellView("sView", files_, panel);
  sView->setItemsExpandable(false);
  // Qt's default triggers include the double click; it is left out here because a double click
  // shows the root path instead of opening the name editor.
  sView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  sView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // The selection stays visible when the list loses the focus.
  QPalette palette = sView->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  sView->setPalette(palette);
  panel->addWidget(sTree);
  panel->addWidget(sView);
  panel->setStretchFactor(0, 1);
  panel->setStretchFactor(1, 2);
  layout->addWidget(panel, 1);

  auto* bottom = new QHBoxLayout;
  Label8 = new QLabel(QStringLiteral("Имя файла архива:"), this);
  Label8->setObjectName(QStringLiteral("Label8"));
  eFileName = new QLineEdit(QStringLiteral("first.rar"), this);
  eFileName->setObjectName(QStringLiteral("eFileName"));
  Label8->setBuddy(eFileName);
  bSave = new QPushButton(QStringLiteral("Сохранить"), this);
  bSave->setObjectName(QStringLiteral("bSave"));
  bLoad = new QPushButton(QStringLiteral("Загрузить"), this);
  bLoad->setObjectName(QStringLiteral("bLoad"));
  bottom->addWidget(Label8);
  bottom->addWidget(eFileName, 1);
  bottom->addWidget(bSave);
  bottom->addWidget(bLoad);
  layout->addLayout(bottom);

  // Follows the current item, so moving by keyboard fills the path box just as a click does.
  // setModel gives a view a new selection model: a later change of model would need this
  // connection made again.
  connect(sTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { sTreeChange(); });
  // QLineEdit has no signal for gaining the focus, so the page watches its events.
  eDir->installEventFilter(this);
  connect(bChengDir, &QPushButton::clicked, this, [this] { bChengDirClick(); });
  connect(sView, &QAbstractItemView::doubleClicked, this, [this] { sViewDblClick(); });
  connect(bSave, &QPushButton::clicked, this, [this] { bSaveClick(); });
  connect(bLoad, &QPushButton::clicked, this, [this] { bLoadClick(); });
}

// Defined here, where ArchiveOperations is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
ArchivePage::~ArchivePage() = default;

// Only observes: the event is passed on to the base class and still reaches the path box.
bool ArchivePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == eDir && event->type() == QEvent::FocusIn) eDirEnter();
  return QWidget::eventFilter(watched, event);
}

// Stores nothing in the settings and leaves the tree as it is; the tree is rooted anew when the
// path box gets the focus.
void ArchivePage::setArchiveDir(const QString& dir) {
  eDir->setText(dir);
  rootView(dir);
}

void ArchivePage::rootView(const QString& dir) {
  // A folder that does not exist roots the list at the computer, as the shell list does.
  files_->setRootPath(dir);
  sView->setRootIndex(files_->index(dir));
}

// An invalid root index is how the view represents the computer level, hence the empty string.
QString ArchivePage::viewRoot() const {
  QModelIndex root = sView->rootIndex();
  return root.isValid() ? files_->filePath(root) : QString();
}

// Created at the first use and then kept, so that the dialog's settings last from one load to the
// next. A dialog handed in through setOpenDialog is returned as it is, without the set-up below.
QFileDialog* ArchivePage::openDialog() {
  if (!openDialog_) {
    openDialog_ = new QFileDialog(this);
    openDialog_->setObjectName(QStringLiteral("OpenDialog1"));
    openDialog_->setFileMode(QFileDialog::ExistingFile);
    openDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    kui::prepareFileDialog(openDialog_);
  }
  return openDialog_;
}

// Writes the path in the system's form, with backslashes on Windows. The file list does not move
// until the path is confirmed with the button.
void ArchivePage::sTreeChange() {
  QModelIndex current = sTree->currentIndex();
  eDir->setText(current.isValid() ? QDir::toNativeSeparators(folders_->filePath(current))
                                  : QString());
}

// After this the tree shows only what lies below the typed folder. An empty or unknown path gives
// an invalid index, which brings the drives back: clearing the box and entering it again is a way
// up.
void ArchivePage::eDirEnter() {
  QString dir = eDir->text();
  folders_->setRootPath(dir);
  sTree->setRootIndex(folders_->index(dir));
}

// A failed store is reported, but the list is still rooted at the text: saving and loading read
// the path box and not the stored setting.
void ArchivePage::bChengDirClick() {
  if (!settings::setValue(settings::kArchiveDir, eDir->text())) {
    kui::showError(this, QStringLiteral("Путь к архивам не сохранён: настройки программы "
                                        "недоступны для записи. Обратитесь к администратору."));
  }
  rootView(eDir->text());
}

void ArchivePage::sViewDblClick() { kui::information(this, viewRoot()); }

// A failed archiver run is already reported inside the operations. What arrives here is mostly
// trouble with closing or reopening the tables, and it must be caught, since an exception may not
// leave a Qt slot.
void ArchivePage::bSaveClick() {
  try {
    operations_->save(eDir->text(), eFileName->text());
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

void ArchivePage::bLoadClick() {
  try {
    // Called back from within restore, when the tables are already closed. An empty result means
    // that the user cancelled.
    operations_->restore(eDir->text(), [this](const QString& start) {
      QFileDialog* dialog = openDialog();
      dialog->setDirectory(start);
      // Set at each load because the dialog can be shared with another user of it, who may have
      // left a different filter.
      dialog->setNameFilter(QStringLiteral("*.rar"));
      if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return QString();
      return dialog->selectedFiles().first();
    });
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

}  // namespace desk
