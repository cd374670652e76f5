#include "desk/content/topic_exchange_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "desk/content/archive_page.h"
#include "desk/content/archiver_call.h"
#include "desk/content/topic_exchange.h"
#include "desk/model/tdata.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/message_box.h"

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
  operations_ = std::make_unique<ArchiveOperations>(
      settings, data, [this](const QString& t) { kui::information(this, t); },
      [this](const ArchiverCommand& c) { return runArchiverWithProgress(this, c); });

  Button2 = newButton(QStringLiteral("Копия темы"), "Button2", this);
  bImport_ = newButton(QStringLiteral("Импорт"), "bImport_", this);
  bImportRar = newButton(QStringLiteral("Импорт из архива"), "bImportRar", this);
  bExport = newButton(QStringLiteral("Экспорт"), "bExport", this);
  bExportRar = newButton(QStringLiteral("Экспорт в архив на дискету"), "bExportRar", this);
  DBGrid9 = newGrid(data.dsTemaImport, "DBGrid9", this);
  DBGrid10 = newGrid(data.dsQestionImport, "DBGrid10", this);
  DBGrid12 = newGrid(data.dsTemaExport, "DBGrid12", this);
  DBGrid11 = newGrid(data.dsQestionExpotr, "DBGrid11", this);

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
  right->addStretch();
  grid->addLayout(left, 1, 0);
  grid->addLayout(right, 1, 1);
  grid->addWidget(DBGrid9, 2, 0);
  grid->addWidget(DBGrid12, 2, 1);
  grid->addWidget(DBGrid10, 3, 0);
  grid->addWidget(DBGrid11, 3, 1);
  grid->setRowStretch(2, 1);
  grid->setRowStretch(3, 2);

  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(bExport, &QPushButton::clicked, this, [this] { bExportClick(); });
  connect(bImport_, &QPushButton::clicked, this, [this] { bImport_Click(); });
  connect(bExportRar, &QPushButton::clicked, this, [this] { bExportRarClick(); });
  connect(bImportRar, &QPushButton::clicked, this, [this] { bImportRarClick(); });
}

TopicExchangePage::~TopicExchangePage() = default;

template <class F>
void TopicExchangePage::guarded(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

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

}  // namespace desk
