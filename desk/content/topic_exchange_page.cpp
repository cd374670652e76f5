/*
 * Lays out the import half and the export half of the topic exchange and turns each button click
 * into one operation on the shared data module. The grids show the exchange copies through their
 * data sources, and the handlers hand data_ or operations_ the work, so the page holds no rows
 * itself. Each operation runs inside guarded, which turns an exception into the error box. Saving
 * a topic to a file takes more steps: check the current topic, ask for a name, settle the format,
 * export, show the summary.
 */
#include "desk/content/topic_exchange_page.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "desk/content/archive_page.h"
#include "desk/content/archiver_call.h"
#include "desk/content/content_page.h"
#include "desk/content/question_exchange.h"
#include "desk/content/question_page.h"
#include "desk/content/topic_exchange.h"
#include "desk/model/tdata.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/message_box.h"
#include "shared/ui/qt_dialogs.h"

namespace desk {

namespace {

QPushButton* newButton(const QString& caption, const char* name, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

kui::DbGrid* newGrid(kui::DataSource& source, const char* name, QWidget* parent) {
  auto* grid = new kui::DbGrid(parent);
  grid->setObjectName(QLatin1String(name));
  grid->setDataSource(source);    // every field
  grid->setKeyboardDelete(true);  // Ctrl+Del, after "Delete record?"
  return grid;
}

}  // namespace

TopicExchangePage::TopicExchangePage(const ConsoleSettings& settings, Tdata& data, QWidget* parent)
    : QWidget(parent), data_(data) {
  setObjectName(QStringLiteral("TopicExchangePage"));
  // Both callbacks capture this, so the message box and the archiver's progress belong to this
  // page; operations_ is a member and goes when the page does.
  operations_ = std::make_unique<ArchiveOperations>(
      settings, data, [this](const QString& t) { kui::information(this, t); },
      [this](const ArchiverCommand& c) { return runArchiverWithProgress(this, c); });

  Button2 = newButton(QStringLiteral("Копия темы"), "Button2", this);
  bImport_ = newButton(QStringLiteral("Импорт"), "bImport_", this);
  bImportRar = newButton(QStringLiteral("Импорт из архива"), "bImportRar", this);
  bExport = newButton(QStringLiteral("Экспорт"), "bExport", this);
  bExportRar = newButton(QStringLiteral("Экспорт в архив на дискету"), "bExportRar", this);
  bSaveTopicFile = newButton(QStringLiteral("Сохранить тему в файл…"), "bSaveTopicFile", this);
  bSaveTopicFile->setToolTip(
      QStringLiteral("Сохранить вопросы выбранной темы в файл GIFT или Moodle XML"));
  sdTopicFile = new QFileDialog(this);
  sdTopicFile->setObjectName(QStringLiteral("sdTopicFile"));
  sdTopicFile->setAcceptMode(QFileDialog::AcceptSave);
  sdTopicFile->setFileMode(QFileDialog::AnyFile);
  sdTopicFile->setOption(QFileDialog::DontUseNativeDialog);
  sdTopicFile->setWindowTitle(QStringLiteral("Сохранить тему"));
  // bSaveTopicFileClick recognises the XML filter by comparing its whole text, so the entry here
  // must stay the same constant; whatever else is chosen counts as GIFT.
  sdTopicFile->setNameFilters({QStringLiteral("GIFT (*.gift)"), QString::fromUtf16(kMoodleFilter)});
  sdTopicFile->setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
  sdTopicFile->setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
  kui::prepareFileDialog(sdTopicFile);
  DBGrid9 = newGrid(data.dsTemaImport, "DBGrid9", this);
  DBGrid10 = newGrid(data.dsQestionImport, "DBGrid10", this);
  DBGrid12 = newGrid(data.dsTemaExport, "DBGrid12", this);
  DBGrid11 = newGrid(data.dsQestionExpotr, "DBGrid11", this);
  // The topics' names are read whole (as far as the grid allows).
  fitColumnToTexts(DBGrid9, QStringLiteral("NAME"));
  fitColumnToTexts(DBGrid12, QStringLiteral("NAME"));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(Button2, 0, 0, Qt::AlignLeft);  // until the topic list takes it beside its bar
  auto* left = new QHBoxLayout;
  left->addWidget(bImport_);
  left->addWidget(bImportRar);
  left->addStretch();
  auto* right = new QHBoxLayout;
  right->addWidget(bExport);
  right->addWidget(bExportRar);
  right->addWidget(bSaveTopicFile);
  right->addStretch();
  grid->addLayout(left, 1, 0);
  grid->addLayout(right, 1, 1);
  grid->addWidget(DBGrid9, 2, 0);
  grid->addWidget(DBGrid12, 2, 1);
  grid->addWidget(DBGrid10, 3, 0);
  grid->addWidget(DBGrid11, 3, 1);
  // Spare height is shared 1 to 2 between topics and questions: of 300 spare pixels the topic
  // grids get about 100 and the question grids about 200.
  grid->setRowStretch(2, 1);
  grid->setRowStretch(3, 2);

  // The receiver is this page, so the click still arrives here after Button2 has been moved into
  // the topic list's layout.
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(bExport, &QPushButton::clicked, this, [this] { bExportClick(); });
  connect(bImport_, &QPushButton::clicked, this, [this] { bImport_Click(); });
  connect(bExportRar, &QPushButton::clicked, this, [this] { bExportRarClick(); });
  connect(bImportRar, &QPushButton::clicked, this, [this] { bImportRarClick(); });
  connect(bSaveTopicFile, &QPushButton::clicked, this, [this] { bSaveTopicFileClick(); });
}

// Defined here because the header only declares ArchiveOperations, and unique_ptr needs the
// complete type to delete it.
TopicExchangePage::~TopicExchangePage() = default;

// Runs f at once, so callers may capture locals by reference. Only exceptions derived from
// std::exception are caught; another type would pass on into Qt's event handling.
template <class F>
void TopicExchangePage::guarded(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

// The returned key is dropped, so a click with no current topic, where copyTopic returns 0, passes
// without a message.
void TopicExchangePage::Button2Click() {
  guarded([this] { copyTopic(data_); });
}

void TopicExchangePage::bExportClick() {
  guarded([this] { exportTopic(data_); });
}

void TopicExchangePage::bImport_Click() {
  guarded([this] { importTopics(data_); });
}

void TopicExchangePage::bExportRarClick() {
  guarded([this] { operations_->exportToFloppy(); });
}

void TopicExchangePage::bImportRarClick() {
  guarded([this] { operations_->importFromFloppy(); });
}

void TopicExchangePage::bSaveTopicFileClick() {
  kdata::TableDataset& topics = data_.tTema;
  // The order matters: the row is looked at only once the list is known to be open and to have a
  // current row. A null key is refused too, since the export finds the topic by its key.
  if (!topics.isOpen() || topics.currentIndex() < 0 || topics.value("idtema").isNull()) {
    kui::showError(this, QStringLiteral("Тема не выбрана: выберите тему в списке тем."));
    return;
  }
  // Taken before the dialog opens, so the export uses the topic that was current at the click.
  const int64_t topic = topics.asInteger("idtema");
  // A slash in the title would be read as a folder separator, so "Дроби 1/2" is offered as "Дроби
  // 1_2".
  sdTopicFile->selectFile(QString::fromStdString(topics.asText("name")).replace(u'/', u'_'));
  if (sdTopicFile->exec() != QDialog::Accepted || sdTopicFile->selectedFiles().isEmpty()) return;
  QString path = sdTopicFile->selectedFiles().first();
  const bool xml = sdTopicFile->selectedNameFilter() == QString::fromUtf16(kMoodleFilter);
  // A format recognised from the typed name wins over the chosen filter; the filter decides only
  // when the name gives none.
  std::optional<QuestionFormat> format = exportFormatOfName(path.toStdString());
  if (!format) {
    // The extension is added to the name, not swapped in, and before the export, so that the file
    // written and the path in the summary agree.
    path += xml ? QStringLiteral(".xml") : QStringLiteral(".gift");
    format = xml ? QuestionFormat::MoodleXml : QuestionFormat::Gift;
  }
  // After an exception in the export no summary appears, only the error box. format is set on both
  // ways here, so reading it is valid.
  guarded([&] {
    const ExportSummary s = exportTopicFile(topics.directory(), topic, path.toStdString(), *format);
    showSummary(this, QString::fromStdString(exportSummary(s, path.toStdString())));
  });
}

}  // namespace desk
