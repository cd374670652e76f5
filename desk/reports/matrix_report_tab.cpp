/*
 * Fills the matrix of attempts on demand and lets the question behind a column be read and edited
 * in a panel bound to the question record. The constructor installs the rules of the attempt
 * queries before a run can open them. Selecting a cell first stores what the panel holds and only
 * then filters the record to another question; hiding the tab stores it too. Errors from reading,
 * storing and filtering are caught here and shown.
 */
#include "desk/reports/matrix_report_tab.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "desk/model/tdata.h"
#include "desk/reports/matrix_report.h"
#include "desk/reports/report_tab.h"
#include "shared/ui/db_edits.h"
#include "shared/ui/db_image.h"
#include "shared/ui/message_box.h"

namespace desk {

namespace {
// What a cell of the table view needs beside its text (its margins and the focus frame).
constexpr int kCellMargins = 12;
}  // namespace

MatrixReportTab::MatrixReportTab(Tdata& data, QWidget* parent) : QWidget(parent), data_(data) {
  setObjectName(QStringLiteral("MatrixReportTab"));
  setUpAssignmentAttempts({data.qOcenkiQuik, data.qKomQuik, data.qKomGrup}, data.tZadacha);

  bCreatQuik = new QPushButton(QStringLiteral("Старт"), this);
  bCreatQuik->setObjectName(QStringLiteral("bCreatQuik"));
  sgQuik = new ReportStringGrid(kMatrixRows, kMatrixColumns, 1, 2, this);
  sgQuik->setObjectName(QStringLiteral("sgQuik"));
  sgQuik->setFixedColour(kOlive);
  sgQuik->setFont(QFont(QStringLiteral("Arial"), 8));
  sgQuik->setFrameShape(QFrame::Box);
  // 25 pixels, or what a wrong answer's "0 (5)" needs in the font at hand.
  sgQuik->horizontalHeader()->setDefaultSectionSize(std::max(
      25, QFontMetrics(sgQuik->font()).horizontalAdvance(QStringLiteral("0 (5)")) + kCellMargins));
  sgQuik->horizontalHeader()->setMinimumSectionSize(10);
  sgQuik->verticalHeader()->setDefaultSectionSize(16);
  sgQuik->verticalHeader()->setMinimumSectionSize(10);
  setBaseColour(sgQuik, Qt::white);

  DBImage2 = new kui::DbImage(this);
  DBImage2->setObjectName(QStringLiteral("DBImage2"));
  DBImage2->setDataSource(data.dsQuestionQuik, QStringLiteral("QUESTOLE"));
  DBImage2->setMinimumSize(160, 120);
  DBImage2->setAutoFillBackground(true);
  QPalette p = DBImage2->palette();
  p.setColor(QPalette::Window, kLightYellow);
  DBImage2->setPalette(p);

  binder_ = new kui::DbRecordBinder(data.dsQuestionQuik, this);
  DBMemo1 = new QPlainTextEdit(this);
  DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
  QFont memoFont = DBMemo1->font();
  memoFont.setPointSize(10);
  DBMemo1->setFont(memoFont);
  setBaseColour(DBMemo1, kLightYellow);
  binder_->bind(DBMemo1, QStringLiteral("QUESTION"));
  auto* answers = new QVBoxLayout;
  answers->addWidget(DBMemo1, 1);
  // The array counts from 0 and the names from 1: DBEdit[0] is named DBEdit1 and bound to ANS1,
  // DBEdit[4] is DBEdit5 on ANS5.
  for (int i = 0; i < 5; ++i) {
    DBEdit[i] = new QLineEdit(this);
    DBEdit[i]->setObjectName(QStringLiteral("DBEdit%1").arg(i + 1));
    setBaseColour(DBEdit[i], kLightYellow);
    binder_->bind(DBEdit[i], QStringLiteral("ANS%1").arg(i + 1));
    answers->addWidget(DBEdit[i]);
  }

  connect(bCreatQuik, &QPushButton::clicked, this, &MatrixReportTab::bCreatQuikClick);
  // The slot takes no arguments, so Qt drops the row and column of the signal and a double click
  // on any cell refills the whole matrix.
  connect(sgQuik, &QTableWidget::cellDoubleClicked, this, &MatrixReportTab::bCreatQuikClick);
  connect(sgQuik, &ReportStringGrid::cellSelected, this,
          [this](int, int column) { sgQuikSelectCell(column); });

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bCreatQuik, 0, 0, Qt::AlignLeft);
  layout->addWidget(sgQuik, 1, 0, 1, 2);
  layout->addWidget(DBImage2, 2, 0);
  layout->addLayout(answers, 2, 1);
  layout->setRowStretch(1, 3);
  layout->setRowStretch(2, 2);
  layout->setColumnStretch(1, 1);
}

// The vector is declared outside the try so that the handler can still show the attempts read
// before the failure. The column widths are then left as they were.
void MatrixReportTab::bCreatQuikClick() {
  std::vector<MatrixAttempt> attempts;
  try {
    readMatrixAttempts({data_.qOcenkiQuik, data_.qKomQuik, data_.qKomGrup}, attempts);
  } catch (const std::exception& e) {
    sgQuik->showGrid(matrixGrid(attempts));
    kui::showError(this, e);
    return;
  }
  const ReportGrid grid = matrixGrid(attempts);
  sgQuik->showGrid(grid);
  sgQuik->setColumnWidth(1, 100);
  // 14 pixels hold two digits of the 8-point font only where it is narrow; the widest ordinal
  // is kept readable.
  const QFontMetrics fm(sgQuik->font());
  // The last row carries the largest ordinal. Without attempts it is the title row, whose first
  // cell is empty, so the width is max(14, 0 + 12) = 14; an ordinal 11 pixels wide gives 23.
  const int ordinal =
      fm.horizontalAdvance(QString::fromStdString(grid.cell(grid.rowCount() - 1, 0)));
  sgQuik->setColumnWidth(0, std::max(14, ordinal + kCellMargins));
}

// True means the caller may move to another record, which includes the case of a closed dataset
// with nothing to store. submit() comes before post(), so that the post covers what the panel
// hands over.
bool MatrixReportTab::saveQuestion() {
  kdata::TableDataset& q = data_.tQuestionQuik;
  if (!q.isOpen()) return true;
  try {
    binder_->submit();
    if (q.isEditing()) q.post();
    return true;
  } catch (const std::exception& e) {
    kui::showError(this, e);
    return false;
  }
}

// The result is ignored because a hide event cannot be refused; a failure has already been shown
// by then.
void MatrixReportTab::hideEvent(QHideEvent* event) {
  // A change left in the panel would be dropped when the datasets close.
  saveQuestion();
  QWidget::hideEvent(event);
}

// Columns 0 and 1 hold the ordinal and the name and have no question. The open check stands before
// saveQuestion() because that returns true for a closed dataset too. When the save is refused, the
// filter stays, and with it the question whose text was typed.
void MatrixReportTab::sgQuikSelectCell(int column) {
  if (column < 2) return;
  kdata::TableDataset& q = data_.tQuestionQuik;
  // What was typed into the panel belongs to the question shown until now.
  if (!q.isOpen() || !saveQuestion()) return;
  try {
    // This has to follow the save, and a throw here leaves the former filter in place.
    q.refresh();  // a question posted since (here or by another console) is found too
    q.setFilter(questionFilter(column, assignmentOf(data_.tZadacha).idtema));
    q.setFiltered(true);
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

}  // namespace desk
