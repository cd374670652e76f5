// TopicExchangePage: the lower part of the page "Темы": "Копия темы" (Button2, which the topic
// list puts beside its navigator bar),
// and the two exchange copies, each with its buttons above a grid of its topics and a grid of
// the questions of the topic chosen there: the import copy on the left (DBGrid9, DBGrid10),
// the export copy on the right (DBGrid12, DBGrid11).
//
// The handlers call topic_exchange.h and the archive operations of archiver_call.h; an error
// of the table engine is shown in the error box, and what was posted before it stays. None of
// them asks a question or reports success, except the floppy archive's outcome. The four grids
// are plain editable grids; deleting a topic row of an exchange copy takes its questions in
// that copy with it (the data module's rule).
#pragma once

#include <QWidget>
#include <memory>

class QFileDialog;
class QPushButton;

namespace kui {
class DbGrid;
}

namespace desk {

class ArchiveOperations;
class Tdata;
struct ConsoleSettings;

class TopicExchangePage : public QWidget {
  Q_OBJECT

 public:
  TopicExchangePage(const ConsoleSettings& settings, Tdata& data, QWidget* parent = nullptr);
  ~TopicExchangePage() override;

  QPushButton* Button2;
  QPushButton* bImport_;
  QPushButton* bImportRar;
  QPushButton* bExport;
  QPushButton* bExportRar;
  // "Сохранить тему в файл…" and its save dialog (GIFT, Moodle XML).
  QPushButton* bSaveTopicFile;
  QFileDialog* sdTopicFile;
  kui::DbGrid* DBGrid9;
  kui::DbGrid* DBGrid10;
  kui::DbGrid* DBGrid12;
  kui::DbGrid* DBGrid11;

  // The archive operations the floppy buttons run (tests replace its archiver run).
  ArchiveOperations& operations() { return *operations_; }

  void Button2Click();
  void bExportClick();
  void bImport_Click();
  void bExportRarClick();
  void bImportRarClick();
  // Writes the current topic of the topic list to the file chosen in sdTopicFile, as GIFT or
  // Moodle XML by the chosen filter (a name without the extension gets the filter's); the
  // summary box says how many questions were written and which were not, and why. Cancelling
  // does nothing; a failure shows the error box and leaves an existing file as it was.
  void bSaveTopicFileClick();

 private:
  template <class F>
  void guarded(F f);

  Tdata& data_;
  std::unique_ptr<ArchiveOperations> operations_;
};

}  // namespace desk
