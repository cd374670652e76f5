/*
 * Lays out the pupils grid and the shared class list side by side and deletes a whole class on
 * request. No records are kept here: grids, navigator and handler work through the data module
 * taken by reference, which must outlive the page. The menu item and the button lead to the same
 * handler, which asks, deletes and reports, and turns exceptions into an error box.
 */
#include "desk/content/pupils_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "desk/content/class_deletion.h"
#include "desk/content/content_page.h"
#include "desk/model/tdata.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_navigator.h"
#include "shared/ui/message_box.h"

namespace desk {

PupilsPage::PupilsPage(Tdata& data, QWidget* parent) : QWidget(parent), data_(data) {
  setObjectName(QStringLiteral("PupilsPage"));
  DBNavigator1 = new kui::DbNavigator(this);
  DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
  DBNavigator1->setDataSource(data.dsPupils);

  gPupils = new kui::DbGrid(this);
  gPupils->setObjectName(QStringLiteral("gPupils"));
  gPupils->setKeyboardDelete(true);  // Ctrl+Del, after "Delete record?"
  gPupils->setDataSource(data.dsPupils, {{.field = "FIO",
                                          .title = QStringLiteral("Фамилия и Имя"),
                                          .width = 320,
                                          .titleAlignment = Qt::AlignHCenter}});

  typingGoesToGrid(DBNavigator1, gPupils);  // as on "Классы"

  DBGrid1 = newClassList(data, QStringLiteral("DBGrid1"), 49, this);
  PopMenu2 = new QMenu(this);
  PopMenu2->setObjectName(QStringLiteral("PopMenu2"));
  N2 = PopMenu2->addAction(QStringLiteral("Удалить класс"));
  N2->setObjectName(QStringLiteral("N2"));
  connect(N2, &QAction::triggered, this, &PupilsPage::N2Click);
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // The signal is emitted only under the custom policy set above. For a scrolling view its
  // position is in viewport coordinates, so the viewport does the mapping to the screen.
  connect(DBGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopMenu2->popup(DBGrid1->viewport()->mapToGlobal(at)); });

  Button6 = new QPushButton(QStringLiteral("Удалить класс"), this);
  Button6->setObjectName(QStringLiteral("Button6"));
  connect(Button6, &QPushButton::clicked, this, &PupilsPage::N2Click);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* left = new QVBoxLayout;
  DBNavigator1->setFixedWidth(320 + 40);
  left->addWidget(DBNavigator1, 0, Qt::AlignLeft);
  left->addWidget(gPupils, 1);
  layout->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  // The wider of the two wins, so the button's caption is not cut: a minimum of 200 and a hint of
  // 230 give 230.
  DBGrid1->setFixedWidth(std::max(DBGrid1->minimumWidth(), Button6->sizeHint().width()));
  right->addWidget(DBGrid1, 1);
  right->addWidget(Button6);
  layout->addLayout(right);
}

// Needs a current class, since the name comes from its row. The number is whatever tPupils holds
// at the moment, so N2Click refreshes that table first.
QString PupilsPage::deletionQuestion() const {
  return QStringLiteral("Удалить класс %1 вместе с его учениками (%2)?")
      .arg(QString::fromStdString(data_.tKlass.asText("NAME")).trimmed())
      .arg(data_.tPupils.recordCount());
}

void PupilsPage::N2Click() {
  try {
    // With no class at all there is nothing to ask about: the deletion reports that itself.
    if (data_.tKlass.isOpen() && !data_.tKlass.isEmpty()) {
      data_.tPupils.refresh();  // posts a pupil being typed; counts what other consoles added
      if (!kui::confirm(this, deletionQuestion(), kui::Answer::No)) return;
    }
    ClassDeletion done = deleteCurrentClass(data_);
    // The name is taken from the result because the class may no longer be the current row by now.
    if (!done.deleted) {
      kui::information(this, QStringLiteral("Класс \"%1\" уже удалён с другого рабочего места. "
                                            "Список классов обновлён, ничего не удалено.")
                                 .arg(QString::fromStdString(done.name).trimmed()));
    }
  } catch (const std::exception& e) {
    // Qt does not support exceptions leaving a slot, so they end here.
    kui::showError(this, e);
  }
}

}  // namespace desk
