// TfKatalog: the directory dialog, where the teacher types the database directory and the
// archiver's directory.
//
// No caption and no title-bar buttons; "Ok" (bOk) takes both texts and closes the dialog.
// Closing it any other way (Esc) leaves the texts given as they were. Tab goes from eKatalog to
// eRar to "Ok". Made with the start window as its parent, it stands over it.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace desk {

class TfKatalog : public QDialog {
  Q_OBJECT

 public:
  explicit TfKatalog(QWidget* parent = nullptr);

  // Shows the dialog modally over the two texts; true, with the texts as typed, after "Ok".
  bool edit(QString& databaseDir, QString& archiverDir);

  QLineEdit* eKatalog;
  QLineEdit* eRar;
  QPushButton* bOk;

 private:
  void bOkClick();
};

}  // namespace desk
