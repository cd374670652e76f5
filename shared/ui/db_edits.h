// Bound edits: line edits and multi-line boxes that show and change fields of a dataset's
// current row, through one QDataWidgetMapper per data source.
//
// The mapper's current index follows the dataset's current row; with no current row (closed or
// empty) the bound widgets are cleared. Typing in a bound widget starts editing the row when
// the data source allows it (autoEdit); otherwise the typed text is taken back unless the
// dataset is already editing. What was typed reaches the field when the widget loses the focus
// or Enter is pressed in a line edit; the row is posted when the dataset leaves it or by the
// navigator. A value the dataset refuses shows the error box and the widget shows the field
// again. Esc in a bound widget first drops what was typed there and not yet taken into the
// field (the widget shows the field again); pressed again, or when nothing was typed, it
// cancels the edit of the whole row (a new row disappears), as Esc does in a grid.
//
// Once the dataset is open, a bound edit takes no more than its field holds: a character field
// at most its width (line edits through maxLength, multi-line boxes by cutting what goes
// beyond), a whole-number field only an optional sign and as many digits as the field's width
// leaves, as a number field of the table does.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "shared/ui/dataset_model.h"

class QDataWidgetMapper;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace kui {

class DbRecordBinder : public QObject {
  Q_OBJECT

 public:
  // parent: usually the page holding the widgets. The data source must outlive the binder.
  explicit DbRecordBinder(DataSource& source, QObject* parent = nullptr);

  // Binds a widget to a field (any letter case). The widget must outlive the binder or be
  // destroyed with the same parent.
  void bind(QLineEdit* edit, const QString& field);
  void bind(QPlainTextEdit* memo, const QString& field);
  // Any widget with a user property holding the value as text.
  void bind(QWidget* widget, const QString& field, const QByteArray& property);

  DatasetModel* model() const { return model_; }
  QDataWidgetMapper* mapper() const { return mapper_; }
  // Writes what the widgets hold into the fields now (as losing the focus does).
  bool submit();

 private:
  void follow(int row);
  void typed(QWidget* widget, const QByteArray& property);
  void addColumn(const QString& field);
  void applyLimits();
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool escape(QWidget* widget, const QString& field, const QByteArray& property);
  void cutToWidth(QPlainTextEdit* memo, const QString& field);

  DataSource* source_;
  DatasetModel* model_;
  QDataWidgetMapper* mapper_;
  std::vector<Column> columns_;
  struct Binding {
    QWidget* widget;
    QString field;
    QByteArray property;
  };
  std::vector<Binding> bindings_;
  bool following_ = false;
};

}  // namespace kui
