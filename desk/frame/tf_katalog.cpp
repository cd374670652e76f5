#include "desk/frame/tf_katalog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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

TfKatalog::TfKatalog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("fKatalog"));
  setWindowTitle(QString());
  setModal(true);
  setFixedSize(400, 118);

  QLabel* l1 = boldLabel(QStringLiteral("Введите каталог баз данных"), this);
  l1->setGeometry(8, 8, 300, 18);
  eKatalog = new QLineEdit(this);
  eKatalog->setObjectName(QStringLiteral("eKatalog"));
  eKatalog->setGeometry(8, 28, 300, 24);
  bOk = new QPushButton(QStringLiteral("Ok"), this);
  bOk->setObjectName(QStringLiteral("bOk"));
  bOk->setGeometry(316, 27, 76, 26);
  bOk->setDefault(true);
  QLabel* l2 = boldLabel(QStringLiteral("Введите путь к архиватору WinRar"), this);
  l2->setGeometry(8, 62, 300, 18);
  eRar = new QLineEdit(this);
  eRar->setObjectName(QStringLiteral("eRar"));
  eRar->setGeometry(8, 82, 300, 24);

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
