// The dialogs the report tabs share: the save dialog of the spreadsheet books ("По теме" makes
// it, "По группам" saves through it) and the error box for rows that could not be read.
#pragma once

#include <QFileDialog>
#include <exception>

namespace book {
class CellBook;
}

namespace desk {

// SaveDialog: the one save dialog of the spreadsheet reports. It offers "Excel 5.0 (*.xls)"
// first and "Excel 2007 (*.xlsx)" second, starts in the user's documents folder, keeps the
// last file name and folder between uses, and replaces an existing file without a further
// question. The extension typed, or else the chosen filter (whose extension a bare name gets),
// decides the format.
class BookSaveDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit BookSaveDialog(QWidget* parent);
  // Asks for a file (proposing name when it is not empty, else the last one) and writes book
  // to it. False when the user cancelled; a failed write is shown in the error box over parent.
  bool saveBook(const book::CellBook& book, const QString& name, QWidget* parent);
};

// Shows an error of reading a report's rows in the error box over parent: what failed, the
// engine's message (which names the table), and what to check.
void showReadError(QWidget* parent, const std::exception& e);

}  // namespace desk
