/*
 * Builds the page where a topic's questions are browsed, edited and imported, and runs its two
 * imports. The edit fields reach the question row through binder_, while the grids, navigator and
 * picture are given data sources of their own. One import loads a file into Memo1 and posts its
 * questions one at a time through the dataset; the other reads an exchange format, appends to the
 * table in bulk and then refreshes the dataset. Both first hand over a question still being typed,
 * so the new rows come after it.
 */
#include "desk/content/question_page.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

#include "desk/content/question_exchange.h"
#include "desk/content/question_import.h"
#include "desk/model/tdata.h"
#include "shared/ui/db_edits.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_image.h"
#include "shared/ui/db_navigator.h"
#include "shared/ui/message_box.h"
#include "shared/ui/qt_dialogs.h"
#include "shared/xbase/error.h"

namespace desk {

namespace {

// The right answer's fields stand out: maroon with white text.
constexpr const char* kRightAnswerStyle = "QLineEdit { background-color: #800000; color: white; }";

// The edit belongs to parent, which deletes it. The name is read as Latin-1 and copied, so a
// temporary buffer will do for it.
QLineEdit* newEdit(QWidget* parent, const char* name, const QString& hint) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setToolTip(hint);
  return e;
}

}  // namespace

// Every widget is a child of the page, so Qt frees them with it. They are created in reading order
// because Qt's default Tab order follows creation, not the layout. binder_ comes first, as the
// bind calls further down need it.
QuestionPage::QuestionPage(Tdata& data, QWidget* parent) : QWidget(parent), data_(data) {
  setObjectName(QStringLiteral("QuestionPage"));
  binder_ = new kui::DbRecordBinder(data.dsQestions, this);

  DBGrid2 = new kui::DbGrid(this);
  DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
  DBGrid2->setToolTip(
      QStringLiteral("Окно выбора темы, вопросы которой отображаются на этой форме"));
  DBGrid2->setDataSource(data.dsTema1, {{.field = "IDTEMA", .width = 25, .readOnly = true},
                                        {.field = "NAME", .width = 320, .readOnly = true}});
  DBGrid2->setGridReadOnly(true);
  DBGrid2->horizontalHeader()->hide();
  DBGrid2->setFocusPolicy(Qt::ClickFocus);  // skipped by Tab
  DBGrid2->setTabKeyNavigation(false);
  // Tab passes the chooser by; Alt+T reaches it from the keyboard, and the arrows choose.
  auto* toChooser = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_T), this);
  // The shortcut fires only while the focus is on this page or inside it, so Alt+T stays free for
  // other windows and pages.
  toChooser->setContext(Qt::WidgetWithChildrenShortcut);
  connect(toChooser, &QShortcut::activated, this,
          [this] { DBGrid2->setFocus(Qt::ShortcutFocusReason); });
  // Room for both columns, 25 and 320 pixels wide, and 40 more: 385 in all.
  DBGrid2->setMinimumWidth(25 + 320 + 40);
  DBGrid2->setFixedHeight(120);

  deNomer = newEdit(this, "deNomer", QStringLiteral("Порядковый номер вопроса в тесте"));
  deGrupa = newEdit(this, "deGrupa",
                    QStringLiteral("Номер группы вопросов (используется для отчета). "
                                   "Можно оставить пустым."));
  deNomer->setMaximumWidth(80);
  deGrupa->setMaximumWidth(80);
  DBNavigator3 = new kui::DbNavigator(this);
  DBNavigator3->setObjectName(QStringLiteral("DBNavigator3"));
  DBNavigator3->setToolTip(QStringLiteral("Перемещение по базе с вопросами данной темы"));
  DBNavigator3->setDataSource(data.dsQestions);

  deVopros = new QPlainTextEdit(this);
  deVopros->setObjectName(QStringLiteral("deVopros"));
  deVopros->setToolTip(QStringLiteral("Текст вопроса"));
  deVopros->setTabChangesFocus(true);
  DBImage1 = new kui::DbImage(this);
  DBImage1->setObjectName(QStringLiteral("DBImage1"));
  DBImage1->setToolTip(QStringLiteral("Вставьте рисунок из буфера обмена (Ctrl+C)"));
  DBImage1->setEditable(true);
  // The picture is linked to the data source directly; binder_ carries only the text fields.
  DBImage1->setDataSource(data.dsQestions, QStringLiteral("QuestOLE"));
  DBImage1->setMinimumSize(240, 130);
  DBImage1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  for (int i = 0; i < 5; ++i) {
    // Numbered from 1 while the array counts from 0: deO[0] is named "deO1" and is bound to Ans1
    // below.
    const QByteArray name = "deO" + QByteArray::number(i + 1);
    deO[i] = newEdit(this, name.constData(), QStringLiteral("Текст ответа №%1").arg(i + 1));
  }
  deOTs = newEdit(this, "deOTs", QStringLiteral("Номер верного ответа из списка"));
  deOTa = newEdit(this, "deOTa",
                  QStringLiteral("Ответ на вопрос, который должен ввести ученик (регистр "
                                 "значения не имеет)"));
  deOTs->setStyleSheet(QLatin1String(kRightAnswerStyle));
  deOTa->setStyleSheet(QLatin1String(kRightAnswerStyle));
  deOTs->setMaximumWidth(50);
  // Half the width of fifteen capital W plus 60 pixels. The product is taken before the halving,
  // so a W of 11 pixels gives 165 / 2 = 82, then 142.
  deOTa->setFixedWidth(deOTa->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 15 / 2 + 60);
  deSsilka = newEdit(this, "deSsilka",
                     QStringLiteral("Полное имя файла подсказки, ипсользуется в режимах 2 и 3. "
                                    "Можно оставить пустым."));

  bImport = new QPushButton(QStringLiteral("Импорт из файла"), this);
  bImport->setObjectName(QStringLiteral("bImport"));
  bImport->setToolTip(QStringLiteral("Импорт вопросов теста из текстового файла"));
  bImportExchange = new QPushButton(QStringLiteral("Импорт из GIFT, Aiken, XML…"), this);
  bImportExchange->setObjectName(QStringLiteral("bImportExchange"));
  bImportExchange->setToolTip(
      QStringLiteral("Импорт вопросов с верными ответами из файлов GIFT, Aiken и Moodle XML"));
  odExchange = new QFileDialog(this);
  odExchange->setObjectName(QStringLiteral("odExchange"));
  odExchange->setFileMode(QFileDialog::ExistingFile);
  odExchange->setOption(QFileDialog::DontUseNativeDialog);
  odExchange->setWindowTitle(QStringLiteral("Импорт вопросов"));
  // bImportExchangeClick compares the chosen filter with these same constants to pick the reader,
  // so a filter added here needs its case there, or the detected format is used.
  odExchange->setNameFilters({QString::fromUtf16(kGiftFilter), QString::fromUtf16(kAikenFilter),
                              QString::fromUtf16(kMoodleFilter),
                              QString::fromUtf16(kAllFilesFilter)});
  odExchange->setLabelText(QFileDialog::Accept, QStringLiteral("Открыть"));
  odExchange->setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
  kui::prepareFileDialog(odExchange);
  connect(bImportExchange, &QPushButton::clicked, this, &QuestionPage::bImportExchangeClick);
  // The starting text has no question or answer marker, so importing it as it stands adds no rows.
  Memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: #d4d0c8; }"));
  Memo1->setMinimumHeight(70);

  binder_->bind(deNomer, QStringLiteral("NQuest"));
  binder_->bind(deGrupa, QStringLiteral("GRUPA"));
  binder_->bind(deVopros, QStringLiteral("Question"));
  for (int i = 0; i < 5; ++i) binder_->bind(deO[i], QStringLiteral("Ans%1").arg(i + 1));
  binder_->bind(deOTs, QStringLiteral("TrueAnsN"));
  binder_->bind(deOTa, QStringLiteral("TrueAnsS"));
  binder_->bind(deSsilka, QStringLiteral("SSILKA"));

  // Layout: chooser and number fields, text and picture, answers, right answers, help file,
  // then the import across the bottom. The text, the picture and the import box grow.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->addWidget(DBGrid2, 1);
  auto* numbers = new QGridLayout;
  numbers->addWidget(new QLabel(QStringLiteral("Вопрос №"), this), 0, 0);
  numbers->addWidget(deNomer, 0, 1);
  numbers->addWidget(new QLabel(QStringLiteral("Номер группы"), this), 1, 0);
  numbers->addWidget(deGrupa, 1, 1);
  numbers->addWidget(DBNavigator3, 2, 0, 1, 3);
  numbers->setColumnStretch(2, 1);
  // The empty third column and fourth row take the spare space, which keeps the number fields
  // packed at the top left.
  numbers->setRowStretch(3, 1);
  top->addLayout(numbers);
  layout->addLayout(top);

  auto* text = new QHBoxLayout;
  text->addWidget(deVopros, 3);
  text->addWidget(DBImage1, 2);
  // Spare height is shared 2 to 1 between this row and Memo1, the only stretched items of the
  // page's layout.
  layout->addLayout(text, 2);
  for (QLineEdit* e : deO) layout->addWidget(e);

  auto* right = new QHBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("верный №"), this));
  right->addWidget(deOTs);
  right->addSpacing(12);
  right->addWidget(new QLabel(QStringLiteral("Верный текст"), this));
  right->addWidget(deOTa);
  right->addStretch(1);
  right->addWidget(bImport);
  right->addWidget(bImportExchange);
  layout->addLayout(right);
  auto* help = new QHBoxLayout;
  help->addWidget(new QLabel(QStringLiteral("Имя файла с ответом"), this));
  help->addWidget(deSsilka, 1);
  layout->addLayout(help);
  layout->addWidget(Memo1, 1);
}

// Works in two steps: a chosen file replaces the text of Memo1, then whatever Memo1 holds is
// imported. Cancelling the dialog, or having no dialog, skips only the first step, so text typed
// or pasted into the box can be imported too. A file that fails to load ends the whole action
// before any row is touched.
void QuestionPage::bImportClick() {
  if (od1 && od1->exec() == QDialog::Accepted && !od1->selectedFiles().isEmpty()) {
    const QString path = od1->selectedFiles().first();
    try {
      std::string text;
      for (const std::string& line : splitLines(readQuestionFile(path.toStdString()))) {
        text += line + '\n';
      }
      // Each line was given a line feed, and the last one would show as an extra empty line: "a",
      // "b" becomes "a\nb".
      if (!text.empty()) text.pop_back();
      Memo1->setPlainText(QString::fromStdString(text));
    } catch (const std::exception& e) {
      kui::showError(this, e);
      return;
    }
  }
  // A question being typed keeps what the fields hold: the import's first append posts it.
  if (data_.tQestions.isEditing()) binder_->submit();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    // The raw text keeps no-break spaces as typed; its lines end in paragraph separators.
    QString text = Memo1->document()->toRawText();
    // splitLines cuts only at CR and LF, so without this the whole box would be read as one line.
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    // Questions are posted as they are completed, so after an error those already posted stay in
    // the topic.
    importQuestions(data_.tQestions, splitLines(text.toStdString()));
  } catch (const std::exception& e) {
    // Override cursors stack, so each way out must restore exactly once; here it happens before
    // the message, which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    kui::showError(this, e);
    return;
  }
  QApplication::restoreOverrideCursor();
}

}  // namespace desk

namespace desk {

// Blocks until the box is closed. The text can be selected, so the notes can be copied out.
void showSummary(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Информация"), text, QMessageBox::Ok,
                  parent);
  box.setObjectName(QLatin1String(kSummaryBox));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

// The order limits what a failure can leave behind: the topic is checked, the file read and all of
// it parsed before the typed question is saved or a row appended. An error up to that point leaves
// the table and the open edit as they were.
void QuestionPage::bImportExchangeClick() {
  if (odExchange->exec() != QDialog::Accepted || odExchange->selectedFiles().isEmpty()) return;
  const QString path = odExchange->selectedFiles().first();
  const QString filter = odExchange->selectedNameFilter();
  try {
    kdata::TableDataset& topics = data_.tTema1;
    // The tests run left to right, so the value is asked for only on an open table with a current
    // row.
    if (!topics.isOpen() || topics.currentIndex() < 0 || topics.value("idtema").isNull()) {
      throw xbase::Error(kNoTopicForImport);
    }
    const int64_t topic = topics.asInteger("idtema");
    const std::string bytes = readQuestionBytes(path.toStdString());
    // Detection runs even when a filter decides the format, because the result is needed for the
    // hint at the end.
    const QuestionFormat found = detectFormat(bytes);
    QuestionFormat format = found;
    if (filter == QString::fromUtf16(kGiftFilter)) format = QuestionFormat::Gift;
    if (filter == QString::fromUtf16(kAikenFilter)) format = QuestionFormat::Aiken;
    if (filter == QString::fromUtf16(kMoodleFilter)) format = QuestionFormat::MoodleXml;
    QuestionFileContents contents;
    try {
      contents = readQuestionsAs(format, bytes);
    } catch (const xbase::Error& e) {
      // The readers know only bytes, so their errors name no file; the path is added here. An
      // error that already names one passes unchanged.
      if (!e.file().empty()) throw;
      throw xbase::Error(path.toStdString(), e.what());
    }
    // A question being typed is saved first; the new ones follow it.
    if (data_.tQestions.isEditing()) binder_->submit();
    // appendToTopic counts on from the largest number stored in the table, so the typed row must
    // be there first: if it is saved as 8, the imported ones start at 9. The state is tested again
    // so that post runs only if the row is still being edited after submit.
    if (data_.tQestions.isEditing()) data_.tQestions.post();
    const int added = appendToTopic(data_.tQestions.directory(), topic, contents.questions);
    // The rows were added by directory and topic, past this dataset, so it has to reread the table
    // to show them.
    data_.tQestions.refresh();
    if (added > 0) data_.tQestions.last();
    QString text = QString::fromStdString(importSummary(added, contents));
    // Text is excluded because detectFormat falls back to it when it recognises nothing, so it
    // says nothing about the file.
    if (added == 0 && found != format && found != QuestionFormat::Text) {
      // Indexed by QuestionFormat, so the order must follow that enum; the empty entry is Text,
      // ruled out above. An Aiken file read with the GIFT filter that adds nothing gives index 2,
      // "Aiken", and the single arg call fills both places in the message.
      static const char* const kNames[] = {"", "GIFT", "Aiken", "Moodle XML"};
      text += QStringLiteral("\n\nПохоже, это файл %1: выберите фильтр «%1» или «Все файлы».")
                  .arg(QLatin1String(kNames[static_cast<int>(found)]));
    }
    showSummary(this, text);
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

}  // namespace desk
