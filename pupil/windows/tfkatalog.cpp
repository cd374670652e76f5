/*
 * Builds the modal dialog that asks for the database directory, and runs it. The buttons are wired
 * straight to accept and reject; run() fills the edit box, blocks in exec() and copies the text
 * back only after accept. The dialog object can be run again, since each run overwrites what the
 * box held before.
 */
#include "pupil/windows/tfkatalog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "pupil/windows/notices.h"

namespace pupil {

TfKatalog::TfKatalog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("fKatalog"));
  setWindowTitle(kNoCaption);
  setModal(true);
  auto* layout = new QGridLayout(this);
  lCaption = new QLabel(QStringLiteral("Ввыдите сетевой каталог баз данных"), this);
  QFont bold = lCaption->font();
  bold.setBold(true);
  lCaption->setFont(bold);
  eKatalog = new QLineEdit(this);
  eKatalog->setObjectName(QStringLiteral("eKatalog"));
  eKatalog->setMinimumWidth(320);
  bOk = new QPushButton(QStringLiteral("Ok"), this);
  bOk->setObjectName(QStringLiteral("bOk"));
  Button1 = new QPushButton(QStringLiteral("Выход"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  layout->addWidget(lCaption, 0, 0, 1, 3);
  layout->addWidget(eKatalog, 1, 0);
  layout->addWidget(bOk, 1, 1);
  layout->addWidget(Button1, 1, 2);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
  centreOnScreen(this);
}

// The text comes back exactly as typed, neither trimmed nor checked, so an emptied box yields true
// with an empty dir.
bool TfKatalog::run(QString& dir) {
  eKatalog->setText(dir);
  eKatalog->selectAll();
  eKatalog->setFocus();
  if (exec() != QDialog::Accepted) return false;
  dir = eKatalog->text();
  return true;
}

}  // namespace pupil
