#include "shared/ui/db_edits.h"

#include <QDataWidgetMapper>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <algorithm>

#include "shared/ui/message_box.h"

namespace kui {

DbRecordBinder::DbRecordBinder(DataSource& source, QObject* parent)
    : QObject(parent), source_(&source) {
  model_ = new DatasetModel(source, this);
  mapper_ = new QDataWidgetMapper(this);
  mapper_->setModel(model_);
  mapper_->setSubmitPolicy(QDataWidgetMapper::AutoSubmit);
  connect(model_, &DatasetModel::currentRowChanged, this, &DbRecordBinder::follow);
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    applyLimits();
    if (model_->dataset()) follow(model_->dataset()->currentIndex());
  });
  connect(model_, &DatasetModel::failed, this, [this](const QString& m) {
    QWidget* parentWidget = nullptr;
    if (!bindings_.empty()) parentWidget = bindings_.front().widget->window();
    showError(parentWidget, m);
    mapper_->revert();
  });
}

void DbRecordBinder::addColumn(const QString& field) {
  Column c;
  c.field = field;
  columns_.push_back(c);
  model_->setColumns(columns_);
}

void DbRecordBinder::bind(QLineEdit* edit, const QString& field) {
  bind(edit, field, "text");
  connect(edit, &QLineEdit::textEdited, this, [this, edit] { typed(edit, "text"); });
}

void DbRecordBinder::bind(QPlainTextEdit* memo, const QString& field) {
  bind(memo, field, "plainText");
  // textChanged also fires when the mapper fills the box; typed() ignores those.
  connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, field] {
    cutToWidth(memo, field);
    typed(memo, "plainText");
  });
}

void DbRecordBinder::cutToWidth(QPlainTextEdit* memo, const QString& field) {
  kdata::Dataset* ds = model_->dataset();
  if (following_ || !ds || !ds->isOpen()) return;
  int f = ds->fieldIndex(field.toStdString());
  if (f < 0) return;
  const kdata::FieldInfo& info = ds->fields()[f];
  if (info.xbaseType != 'C' || info.width <= 0) return;
  const QString text = memo->toPlainText();
  if (text.size() <= info.width) return;
  // Cut where the typing or pasting went past the width, and leave the cursor at the cut.
  QTextCursor cursor = memo->textCursor();
  int at = std::min(cursor.position(), static_cast<int>(text.size()));
  int over = static_cast<int>(text.size()) - info.width;
  int from = std::max(0, at - over);
  QString cut = text.left(from) + text.mid(from + over);
  QSignalBlocker block(memo);
  memo->setPlainText(cut);
  cursor = memo->textCursor();
  cursor.setPosition(from);
  memo->setTextCursor(cursor);
}

void DbRecordBinder::applyLimits() {
  kdata::Dataset* ds = model_->dataset();
  if (!ds || !ds->isOpen()) return;
  for (const Binding& b : bindings_) {
    auto* edit = qobject_cast<QLineEdit*>(b.widget);
    if (!edit) continue;
    int f = ds->fieldIndex(b.field.toStdString());
    if (f < 0) continue;
    const kdata::FieldInfo& info = ds->fields()[f];
    if (info.xbaseType == 'C' && info.width > 0) {
      edit->setMaxLength(info.width);
    } else if (info.xbaseType == 'N' && info.decimals == 0 && info.width > 0 &&
               !edit->validator()) {
      // The sign takes one place of the field's width.
      const QString digits = QString::number(std::max(1, info.width - 1));
      edit->setValidator(new QRegularExpressionValidator(
          QRegularExpression(QStringLiteral("[+-]?\\d{0,%1}").arg(digits)), edit));
    }
  }
}

void DbRecordBinder::bind(QWidget* widget, const QString& field, const QByteArray& property) {
  if (model_->columnOfField(field) < 0) addColumn(field);
  bindings_.push_back({widget, field, property});
  // A new column resets the model, so every widget is mapped again.
  mapper_->clearMapping();
  for (const Binding& b : bindings_) {
    mapper_->addMapping(b.widget, model_->columnOfField(b.field), b.property);
    // The mapper's delegate filters the widget's keys too (it takes Esc to revert the widget);
    // the filter installed last runs first, so the binder's own Esc rule comes before it.
    b.widget->removeEventFilter(this);
    b.widget->installEventFilter(this);
  }
  applyLimits();
  follow(source_->dataset().currentIndex());
}

bool DbRecordBinder::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      for (const Binding& b : bindings_) {
        if (b.widget == watched) return escape(b.widget, b.field, b.property);
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

bool DbRecordBinder::escape(QWidget* widget, const QString& field, const QByteArray& property) {
  kdata::Dataset* ds = model_->dataset();
  if (!ds || !ds->isOpen()) return false;
  QModelIndex idx = model_->index(ds->currentIndex(), model_->columnOfField(field));
  const QString stored = idx.isValid() ? model_->data(idx, Qt::EditRole).toString() : QString();
  if (widget->property(property.constData()).toString() != stored) {
    follow(ds->currentIndex());  // drop the typing that has not reached the field
    return true;
  }
  if (!ds->isEditing()) return false;
  ds->cancel();
  follow(ds->currentIndex());
  return true;
}

bool DbRecordBinder::submit() { return mapper_->submit(); }

void DbRecordBinder::follow(int row) {
  following_ = true;
  if (row < 0 || row >= model_->rowCount()) {
    for (const Binding& b : bindings_) b.widget->setProperty(b.property.constData(), QString());
  } else {
    mapper_->setCurrentIndex(row);
  }
  following_ = false;
}

void DbRecordBinder::typed(QWidget* widget, const QByteArray& property) {
  if (following_) return;
  kdata::Dataset* ds = model_->dataset();
  if (!ds || !ds->isOpen()) return;
  if (ds->isEditing()) return;
  // A widget refilled from the field (the mapper's own writes) holds the field's text.
  for (const Binding& b : bindings_) {
    if (b.widget != widget) continue;
    QModelIndex idx = model_->index(ds->currentIndex(), model_->columnOfField(b.field));
    if (widget->property(property.constData()).toString() ==
        model_->data(idx, Qt::EditRole).toString()) {
      return;
    }
  }
  if (!source_->autoEdit() || !ds->canModify()) {
    follow(ds->currentIndex());  // take the typed text back
    return;
  }
  // Starting an edit may start an insert on an empty dataset, which refills the widgets with
  // the blank row: keep what was typed.
  QVariant typedValue = widget->property(property.constData());
  QPointer<QWidget> guard(widget);
  try {
    ds->edit();
  } catch (const std::exception& e) {
    showError(widget->window(), e);
    follow(ds->currentIndex());
    return;
  }
  if (guard && guard->property(property.constData()) != typedValue) {
    following_ = true;
    guard->setProperty(property.constData(), typedValue);
    following_ = false;
  }
}

}  // namespace kui
