// The database-directory dialog: one edit box, "Ok" and "Выход".
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pupil {

class TfKatalog : public QDialog {
  Q_OBJECT
 public:
  explicit TfKatalog(QWidget* parent = nullptr);

  // Shows the dialog modally offering dir; true for "Ok" (dir takes the edited text), false for
  // "Выход" or any other way of closing it (dir unchanged).
  bool run(QString& dir);

  QLabel* lCaption;
  QLineEdit* eKatalog;
  QPushButton* bOk;
  QPushButton* Button1;
};

}  // namespace pupil
