// QuestionPage: the page "Вопросы", where the teacher writes the questions of a topic.
//
// The topic chooser DBGrid2 (read-only, skipped by Tab, reached from the keyboard with Alt+T)
// moves tTema1; tQestions shows the
// chosen topic's questions one at a time in the bound fields and is moved with DBNavigator3.
// Typing into a field starts editing the question, leaving the row or the navigator's post
// saves it, Esc or cancel drops it; a new question takes the chosen topic and the next number
// through the data module's rules. Text fields take at most their field's width, number fields
// only what a whole-number field holds. The picture box DBImage1 pastes, copies, cuts and loads
// pictures (see kui::DbImage). The page holds the import button bImport and the import text box
// Memo1 (see bImportClick); the main window connects the button and hands the page its open
// dialog od1.
#pragma once

#include <QWidget>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kui {
class DbGrid;
class DbImage;
class DbNavigator;
class DbRecordBinder;
}  // namespace kui

namespace desk {

class Tdata;

// The box with an import's or an export's summary: information with OK, its text selectable so
// that the teacher can copy the list of questions left out.
inline constexpr const char* kSummaryBox = "mbExchangeSummary";
void showSummary(QWidget* parent, const QString& text);
// The filters of the exchange dialogs.
inline constexpr const char16_t* kGiftFilter = u"GIFT (*.gift *.txt)";
inline constexpr const char16_t* kAikenFilter = u"Aiken (*.txt)";
inline constexpr const char16_t* kMoodleFilter = u"Moodle XML (*.xml)";
inline constexpr const char16_t* kAllFilesFilter = u"Все файлы (*)";

class QuestionPage : public QWidget {
  Q_OBJECT

 public:
  explicit QuestionPage(Tdata& data, QWidget* parent = nullptr);

  kui::DbGrid* DBGrid2;  // the topic chooser over tTema1
  QLineEdit* deNomer;
  QLineEdit* deGrupa;
  kui::DbNavigator* DBNavigator3;
  QPlainTextEdit* deVopros;
  kui::DbImage* DBImage1;
  QLineEdit* deO[5];  // deO1 ... deO5
  QLineEdit* deOTs;
  QLineEdit* deOTa;
  QLineEdit* deSsilka;
  QPushButton* bImport;
  // "Импорт из GIFT, Aiken, XML…" beside bImport, with its open dialog.
  QPushButton* bImportExchange;
  QFileDialog* odExchange;
  QPlainTextEdit* Memo1;
  // The main window's open dialog, shared with the archive restore (not owned).
  QFileDialog* od1 = nullptr;

  // The import from a text file (desk/content/question_import.h): shows od1; a chosen file
  // replaces the text of Memo1 (a file that cannot be read shows the error box and ends it);
  // then, chosen or cancelled, the lines of Memo1 are imported into the chosen topic, each
  // question posted at once. No message; an error shows the error box and ends the import, the
  // questions before it staying. The window waits until the last line is read.
  void bImportClick();

  // The import from GIFT, Aiken or Moodle XML (desk/content/question_exchange.h): shows
  // odExchange; the chosen filter names the format ("Все файлы": found from the content); the
  // questions are appended to the chosen topic after its questions, in bulk under the append lock
  // (appendToTopic), and the summary box (kSummaryBox) says how many were added, the decoding,
  // and every question left out with its line and reason (selectable text), and, when nothing
  // was added from a file whose content is of another format, which filter reads it. Cancelling
  // does nothing; a file that cannot be read, or no topic chosen, shows the error box and adds
  // nothing.
  void bImportExchangeClick();

  // The binder of the question fields (for writing what is typed before an action of its own).
  kui::DbRecordBinder* binder() const { return binder_; }

 private:
  Tdata& data_;
  kui::DbRecordBinder* binder_;
};

}  // namespace desk
