#include "shared/ui/db_edits.h"

#include <QDataWidgetMapper>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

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
  connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] { typed(memo, "plainText"); });
}

void DbRecordBinder::bind(QWidget* widget, const QString& field, const QByteArray& property) {
  if (model_->columnOfField(field) < 0) addColumn(field);
  bindings_.push_back({widget, field, property});
  // A new column resets the model, so every widget is mapped again.
  mapper_->clearMapping();
  for (const Binding& b : bindings_) {
    mapper_->addMapping(b.widget, model_->columnOfField(b.field), b.property);
  }
  follow(source_->dataset().currentIndex());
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
