/*
 * Builds the attempt grid, the answer-line grid and their controls, and turns focus and tab
 * changes into opening and closing the attempt query. Application-wide focus signals reach
 * focusChanged, which compares them with inside_ and acts only when the focus crosses the border
 * of pc2; choosing this tab while the focus is already inside tries the opening again. The slots
 * leave the data work to the functions of class_results and show what those throw in an error box,
 * so no engine exception passes through a Qt signal.
 */
#include "desk/reports/class_results_tab.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <cmath>

#include "desk/model/tdata.h"
#include "desk/reports/class_results.h"
#include "desk/reports/report_tab.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/message_box.h"

namespace desk {

ClassResultsTab::ClassResultsTab(Tdata& data, QTabWidget* pc2, QWidget* parent)
    : QWidget(parent), data_(data), pc2_(pc2) {
  setObjectName(QStringLiteral("ClassResultsTab"));
  // Comes before the grids are bound, because it gives the queries their fixed fields and needs
  // both of them closed.
  setUpClassResults(data.qOcenki, data.qKom);

  Button1 = new QPushButton(QStringLiteral("Обновить"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  DBGrid14 = new kui::DbGrid(this);
  DBGrid14->setObjectName(QStringLiteral("DBGrid14"));
  DBGrid14->setDataSource(data.dsOcenki, gridColumns(attemptColumns(), DBGrid14));
  DBGrid6 = new kui::DbGrid(this);
  DBGrid6->setObjectName(QStringLiteral("DBGrid6"));
  DBGrid6->setDataSource(data.dsKom, gridColumns(answerLineColumns(), DBGrid6));
  for (kui::DbGrid* g : {DBGrid14, DBGrid6}) {
    g->setGridReadOnly(true);
    showReportTexts(g);
    setBaseColour(g, kCream);
  }
  DBGrid14->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

  popMenu = new QMenu(this);
  popMenu->setObjectName(QStringLiteral("popMenu"));
  N1 = popMenu->addAction(QStringLiteral("Удалить запись"));
  N1->setObjectName(QStringLiteral("N1"));
  DBGrid14->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports this position in the coordinates of its viewport, so the viewport does
  // the mapping; mapping from the grid itself would shift the menu by the headers.
  connect(DBGrid14, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { popMenu->popup(DBGrid14->viewport()->mapToGlobal(pos)); });
  connect(N1, &QAction::triggered, this, &ClassResultsTab::N1Click);
  connect(Button1, &QPushButton::clicked, this, &ClassResultsTab::Button1Click);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Button1, 0, 0, Qt::AlignRight);
  layout->addWidget(DBGrid14, 1, 0);
  layout->addWidget(DBGrid6, 1, 1);
  // Both grids whole side by side on the fixed window; the typed answer takes what the other
  // columns of the answer lines leave.
  DBGrid14->setMinimumWidth(DBGrid14->horizontalHeader()->length() +
                            DBGrid14->verticalHeader()->width() + 2 * DBGrid14->frameWidth());
  layout->setColumnStretch(1, 1);
  DBGrid6->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);

  connect(qApp, &QApplication::focusChanged, this, &ClassResultsTab::focusChanged);
  if (pc2) {
    // Changing the tab inside pc2 need not cross its border, so focusChanged may stay silent; this
    // is the second chance for a list that failed to open earlier.
    connect(pc2, &QTabWidget::currentChanged, this, [this] {
      if (inside_ && pc2_->currentWidget() && pc2_->currentWidget()->isAncestorOf(this)) {
        pc2Enter();
      }
    });
  }
}

void ClassResultsTab::focusChanged(QWidget*, QWidget* now) {
  if (!now || !pc2_) return;  // the focus left the program: neither entering nor leaving
  // isAncestorOf() is false for the widget itself, so the focus on pc2 needs its own test.
  const bool in = now == pc2_ || pc2_->isAncestorOf(now);
  if (in && !inside_) {
    // Set before the call: pc2Enter may show a message box, and when the focus comes back from it
    // the flag already stands, so the opening is not started a second time.
    inside_ = true;
    pc2Enter();
  } else if (!in && inside_ && now->window() == pc2_->window()) {
    inside_ = false;
    PageControl2Change();
  }
}

void ClassResultsTab::pc2Enter() {
  // A list already open is left alone, so its current attempt stays highlighted; an empty
  // directory means there is nothing to open yet.
  if (data_.qOcenki.isOpen() || data_.qOcenki.directory().empty()) return;
  try {
    openAttempts(data_.qOcenki, data_.qKom);
  } catch (const std::exception& e) {
    // Shown where the list is seen: entering another tab of the set reports its own errors, and
    // this one is tried again when its tab is chosen.
    if (pc2_ && pc2_->currentWidget() && pc2_->currentWidget()->isAncestorOf(this)) {
      kui::showError(this, e);
    }
  }
}

// The next pc2Enter finds the query closed and therefore reads the attempts again.
void ClassResultsTab::PageControl2Change() { data_.qOcenki.close(); }

void ClassResultsTab::Button1Click() {
  try {
    reopenAttempts(data_.qOcenki, data_.qKom);
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

// Reads the current row, so the list must be open and not empty; N1Click checks this first. The
// grade is shown as a whole number, halves away from zero: 3.5 reads as 4.
QString ClassResultsTab::deletionQuestion() const {
  const kdata::QueryDataset& q = data_.qOcenki;
  return QStringLiteral("Удалить попытку: %1, %2, оценка %3?")
      .arg(QString::fromStdString(q.asText("FIO")).trimmed(),
           QString::fromStdString(kdata::dateText(q.asDate("DATA"))))
      .arg(std::llround(q.asFloat("OCENKA")));
}

void ClassResultsTab::N1Click() {
  if (!data_.qOcenki.isOpen() || data_.qOcenki.isEmpty()) return;  // nothing to delete
  // The question is built and answered before anything is touched; any answer but yes leaves the
  // tables as they are.
  if (!kui::confirm(this, deletionQuestion(), kui::Answer::No)) return;
  try {
    deleteCurrentAttempt(data_.qOcenki, data_.qKom, data_.tAnswer, data_.tKom);
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

}  // namespace desk
