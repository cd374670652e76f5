/*
 * Turns button clicks into dataset calls and keeps each button enabled only while its action makes
 * sense. A click goes through press(), which runs the action, shows any exception and then
 * announces the button. The dataset's events lead to updateButtons(), which works out all the
 * states afresh, so changes made elsewhere show here too. The listener is tied to one dataset and
 * is removed before another is taken or the bar goes away.
 */
#include "shared/ui/db_navigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "shared/ui/message_box.h"

namespace kui {

namespace {

// Entries stand in the order of the Button enum, because the constructor uses one index for both
// the text and the action.
struct ButtonText {
  const char* glyph;
  const char* hint;
};

// Glyphs instead of bitmaps, so that the bar needs no image files; the hints say the action.
constexpr ButtonText kButtons[DbNavigator::kButtonCount] = {
    {"|◀", "Первая запись"},    {"◀", "Предыдущая запись"},   {"▶", "Следующая запись"},
    {"▶|", "Последняя запись"}, {"+", "Вставить запись"},     {"−", "Удалить запись"},
    {"▲", "Изменить запись"},   {"✓", "Сохранить изменения"}, {"✕", "Отменить изменения"},
    {"↻", "Обновить данные"},
};

}  // namespace

DbNavigator::DbNavigator(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < kButtonCount; ++i) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(kButtons[i].glyph));
    b->setToolTip(QString::fromUtf8(kButtons[i].hint));
    // A tool button takes the focus only by Tab unless told otherwise; StrongFocus adds the click.
    b->setFocusPolicy(Qt::StrongFocus);
    b->setMinimumSize(25, 25);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, i] { press(static_cast<Button>(i)); });
    buttons_[i] = b;
  }
  updateButtons();
}

DbNavigator::~DbNavigator() { detach(); }

void DbNavigator::detach() {
  if (dataset_ && listener_) dataset_->removeListener(listener_);
  dataset_ = nullptr;
  listener_ = 0;
}

void DbNavigator::setDataSource(DataSource& source) {
  detach();
  source_ = &source;
  dataset_ = &source.dataset();
  listener_ = dataset_->addListener([this](const kdata::DatasetEvent& e) {
    if (e.kind == kdata::DatasetEvent::Kind::Destroyed) {
      // Cleared before updateButtons() runs, so that it finds no dataset and disables every button
      // instead of querying one that is going away.
      dataset_ = nullptr;
      listener_ = 0;
    }
    updateButtons();
  });
  updateButtons();
}

void DbNavigator::setVisibleButtons(std::initializer_list<Button> buttons) {
  setVisibleButtons(std::vector<Button>(buttons));
}

void DbNavigator::setVisibleButtons(const std::vector<Button>& buttons) {
  // All are hidden first, so the order of the list and repeats in it don't matter: {Post, First}
  // still shows First to the left of Post. An empty list hides the whole set.
  for (int i = 0; i < kButtonCount; ++i) buttons_[i]->setVisible(false);
  for (Button b : buttons) buttons_[b]->setVisible(true);
}

// Does not look at whether the button is enabled: a call from code reaches the dataset anyway, and
// a refusal thrown there ends in the error box. Without a dataset only the refresh and the signal
// remain.
void DbNavigator::press(Button b) {
  if (dataset_) {
    kdata::Dataset& ds = *dataset_;
    try {
      switch (b) {
        case First:
          ds.first();
          break;
        case Prior:
          ds.prior();
          break;
        case Next:
          ds.next();
          break;
        case Last:
          ds.last();
          break;
        case Insert:
          ds.insert();
          break;
        case Delete:
          // With confirmation off the question is never asked. A No leaves the row alone, yet
          // buttonPressed is still emitted below.
          if (!confirmDelete_ || confirm(this, QStringLiteral("Delete record?"))) ds.remove();
          break;
        case Edit:
          ds.edit();
          break;
        case Post:
          ds.post();
          break;
        case Cancel:
          ds.cancel();
          break;
        case Refresh:
          ds.refresh();
          break;
      }
    } catch (const std::exception& e) {
      showError(this, e);
    }
  }
  // bof and eof may change without the current row moving (next on the last row).
  updateButtons();
  emit buttonPressed(b);
}

// ds may be null; each query on it is reached only after active has proved true, so the order of
// the && operands matters.
void DbNavigator::updateButtons() {
  const kdata::Dataset* ds = dataset_;
  bool active = ds && ds->isOpen();
  bool canModify = active && ds->canModify();
  bool editing = active && ds->isEditing();
  bool up = active && !ds->bof();
  bool down = active && !ds->eof();
  buttons_[First]->setEnabled(up);
  buttons_[Prior]->setEnabled(up);
  buttons_[Next]->setEnabled(down);
  buttons_[Last]->setEnabled(down);
  buttons_[Insert]->setEnabled(canModify);
  // bof and eof together mean an empty dataset. A single row with only bof set can still be
  // deleted.
  buttons_[Delete]->setEnabled(canModify && !(ds->bof() && ds->eof()));
  buttons_[Edit]->setEnabled(canModify && !editing);
  buttons_[Post]->setEnabled(canModify && editing);
  buttons_[Cancel]->setEnabled(canModify && editing);
  buttons_[Refresh]->setEnabled(active);
}

}  // namespace kui
