/*
 * Shows the running tests in a table and lets one of them be reset. Showing the page refreshes it
 * at once and starts the timer, and hiding it stops the timer, so the files are not polled for a
 * page out of sight. refreshNow has live_ read the runs, copies its grid into sgLive and selects
 * the same run again. Table row r and live_->rows()[r] must stay the same run, since selected()
 * and bSbrosClick find the run by row number.
 */
#include "desk/content/class_now_page.h"

#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "desk/frame/console.h"
#include "shared/ui/message_box.h"

namespace desk {

ClassNowPage::ClassNowPage(Console& console, QWidget* parent) : QWidget(parent), console_(console) {
  setObjectName(QStringLiteral("ClassNowPage"));
  // The system clock and date serve until setClock replaces them; refreshNow calls both anew each
  // time, so a replacement counts from the next refresh.
  nowMs_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
  today_ = [] {
    const QDate d = QDate::currentDate();
    return xbase::Date{d.year(), d.month(), d.day()};
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lLive =
      new QLabel(QStringLiteral("Тесты, которые идут сейчас (обновляется каждые 2 секунды)"), this);
  lLive->setObjectName(QStringLiteral("lLive"));
  layout->addWidget(lLive);
  sgLive = new QTableWidget(0, static_cast<int>(classNowColumns().size()), this);
  sgLive->setObjectName(QStringLiteral("sgLive"));
  sgLive->setHorizontalHeaderLabels(classNowColumns());
  sgLive->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgLive->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgLive->setSelectionMode(QAbstractItemView::SingleSelection);
  sgLive->verticalHeader()->hide();
  sgLive->setWordWrap(false);
  // Every column as wide as its texts; the topic takes what is left (and is cut with "…").
  sgLive->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  sgLive->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  layout->addWidget(sgLive, 1);
  auto* buttons = new QHBoxLayout();
  bSbros = new QPushButton(QStringLiteral("Сбросить"), this);
  bSbros->setObjectName(QStringLiteral("bSbros"));
  bSbros->setToolTip(QStringLiteral("Удалить ход теста выбранного ученика: тест начнётся заново"));
  buttons->addWidget(bSbros);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  tmLive = new QTimer(this);
  tmLive->setObjectName(QStringLiteral("tmLive"));
  tmLive->setInterval(kLiveRefreshMs);
  connect(tmLive, &QTimer::timeout, this, &ClassNowPage::refreshNow);
  connect(bSbros, &QPushButton::clicked, this, &ClassNowPage::bSbrosClick);
}

ClassNowPage::~ClassNowPage() = default;

void ClassNowPage::setClock(std::function<int64_t()> nowMs, std::function<xbase::Date()> today) {
  nowMs_ = std::move(nowMs);
  today_ = std::move(today);
}

void ClassNowPage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The timer first fires after a full interval, so without this call the page would show old rows
  // for two seconds.
  refreshNow();
  tmLive->start();
}

void ClassNowPage::hideEvent(QHideEvent* e) {
  tmLive->stop();
  QWidget::hideEvent(e);
}

// The pointer leads into live_'s own rows and must not be used after the next refresh. Null means
// no data yet, no row or no selection.
const ClassNowRow* ClassNowPage::selected() const {
  const int row = sgLive->currentRow();
  if (!live_ || row < 0 || row >= static_cast<int>(live_->rows().size())) return nullptr;
  // Clearing the selection leaves the current row where it was, so the row number alone would
  // still name a run nobody has selected.
  if (!sgLive->selectionModel()->isRowSelected(row, QModelIndex())) return nullptr;
  return &live_->rows()[row];
}

void ClassNowPage::refreshNow() {
  const std::string dir = console_.settings.databaseDir.toStdString();
  // A ClassNow is bound to one directory; when the setting changes, a new one takes its place.
  if (!live_ || live_->dbDir() != dir) live_ = std::make_unique<ClassNow>(dir);
  // The key is copied out before refresh, because the row that selected() points to may not
  // outlive it.
  std::optional<std::pair<int64_t, int64_t>> keep;
  if (const ClassNowRow* r = selected()) keep = std::make_pair(r->pupilId, r->temaId);
  live_->refresh(nowMs_(), today_());
  const ReportGrid grid = live_->grid();
  // Row 0 of the grid is not a run, so table row r takes its texts from grid row r + 1.
  const int rows = grid.rowCount() - 1;
  sgLive->setRowCount(rows);
  int keepRow = -1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < grid.columnCount(); ++c) {
      const QString text = QString::fromStdString(grid.cell(r + 1, c));
      // Cells are made once and then reused; setText runs just for a changed text, which spares
      // needless repainting every two seconds.
      QTableWidgetItem* item = sgLive->item(r, c);
      if (!item) {
        sgLive->setItem(r, c, new QTableWidgetItem(text));
      } else if (item->text() != text) {
        item->setText(text);
      }
    }
    const ClassNowRow& run = live_->rows()[r];
    if (keep && keep->first == run.pupilId && keep->second == run.temaId) keepRow = r;
  }
  if (keepRow >= 0) {
    sgLive->selectRow(keepRow);
  } else {
    // The selected run has ended or there was none; another run must not inherit the selection and
    // be reset by mistake.
    sgLive->clearSelection();
  }
  bSbros->setEnabled(rows > 0);
}

void ClassNowPage::bSbrosClick() {
  const ClassNowRow* r = selected();
  if (!r) {
    kui::information(this, QStringLiteral("Выберите в таблице ученика, чей тест нужно сбросить."));
    return;
  }
  // A copy, because a timer refresh while the question is open would replace the rows under r. The
  // run removed is then the one named in the question.
  const ClassNowRow run = *r;
  if (!kui::confirm(this, QStringLiteral("Сбросить тест ученика %1 (тема «%2», компьютер %3)? "
                                         "Ученик начнёт тест заново.")
                              .arg(run.fio, run.tema, run.machine))) {
    return;
  }
  QString error;
  if (!live_->reset(run, &error)) {
    kui::showError(this, QStringLiteral("Ход теста не удалён:\n") + error);
    return;
  }
  refreshNow();
}

}  // namespace desk
