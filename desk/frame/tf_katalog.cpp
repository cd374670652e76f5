#include "desk/frame/tf_katalog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "shared/ui/window_fit.h"

namespace desk {

namespace {

QLabel* boldLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

// A border without a title bar: the dialog has no caption (the window system would otherwise
// show the application's name there) and no title-bar buttons.
TfKatalog::TfKatalog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("fKatalog"));
  setWindowTitle(QString());
  setModal(true);

  QLabel* l1 = boldLabel(QStringLiteral("Введите каталог баз данных"), this);
  eKatalog = new QLineEdit(this);
  eKatalog->setObjectName(QStringLiteral("eKatalog"));
  bOk = new QPushButton(QStringLiteral("Ok"), this);
  bOk->setObjectName(QStringLiteral("bOk"));
  bOk->setDefault(true);
  QLabel* l2 = boldLabel(QStringLiteral("Введите путь к архиватору WinRar"), this);
  eRar = new QLineEdit(this);
  eRar->setObjectName(QStringLiteral("eRar"));

  // Drawn 400 by 118 with the edit boxes 300 wide; a wider font widens the labels and "Ok".
  const QSize ok = kui::sizeByText(bOk, QSize(76, 26));
  const int labelWidth = std::max({300, l1->sizeHint().width(), l2->sizeHint().width()});
  const int labelHeight = std::max(18, l1->sizeHint().height());
  const int editHeight = std::max(24, eKatalog->sizeHint().height());
  int y = 8;
  l1->setGeometry(8, y, labelWidth, labelHeight);
  y += labelHeight + 2;
  eKatalog->setGeometry(8, y, labelWidth, editHeight);
  bOk->setGeometry(8 + labelWidth + 8, y + (editHeight - ok.height()) / 2, ok.width(), ok.height());
  y += editHeight + 10;
  l2->setGeometry(8, y, labelWidth, labelHeight);
  y += labelHeight + 2;
  eRar->setGeometry(8, y, labelWidth, editHeight);
  setFixedSize(std::max(400, 8 + labelWidth + 8 + ok.width() + 8),
               std::max(118, y + editHeight + 12));
  // The fields top to bottom, then "Ok".
  setTabOrder(eKatalog, eRar);
  setTabOrder(eRar, bOk);

  connect(bOk, &QPushButton::clicked, this, &TfKatalog::bOkClick);
}

void TfKatalog::bOkClick() { accept(); }

bool TfKatalog::edit(QString& databaseDir, QString& archiverDir) {
  eKatalog->setText(databaseDir);
  eRar->setText(archiverDir);
  eKatalog->setFocus();
  if (exec() != QDialog::Accepted) return false;
  databaseDir = eKatalog->text();
  archiverDir = eRar->text();
  return true;
}

}  // namespace desk
