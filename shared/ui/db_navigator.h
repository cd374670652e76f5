// DbNavigator: the bar of buttons that moves through a dataset and changes it.
//
// Ten buttons, in this order: first, prior, next, last, insert, delete, edit, post, cancel,
// refresh; a bar may show a chosen subset. The buttons are enabled as the dataset allows:
// first and prior unless at the beginning, next and last unless at the end, insert when the
// dataset can be changed, delete when it can be changed and is not empty, edit unless already
// editing, post and cancel only while editing, refresh while open; all are disabled while the
// dataset is closed. Delete asks "Delete record?" first. Errors are shown in the standard error
// box. The buttons take the focus when pressed, so a bound edit commits what was typed first.
#pragma once

#include <QWidget>
#include <initializer_list>
#include <vector>

#include "shared/ui/data_source.h"

class QToolButton;

namespace kui {

class DbNavigator : public QWidget {
  Q_OBJECT

 public:
  enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
  static constexpr int kButtonCount = 10;

  explicit DbNavigator(QWidget* parent = nullptr);
  ~DbNavigator() override;

  // The data source must outlive the bar (or its dataset be destroyed first).
  void setDataSource(DataSource& source);
  // Shows only these buttons (the others are hidden), in the fixed order.
  void setVisibleButtons(std::initializer_list<Button> buttons);
  void setVisibleButtons(const std::vector<Button>& buttons);
  // Whether delete asks first (it does by default).
  void setConfirmDelete(bool on) { confirmDelete_ = on; }

  QToolButton* button(Button b) const { return buttons_[b]; }
  // Does what pressing the button does.
  void press(Button b);

 signals:
  // After a button's action has run (also when it failed); button is a Button.
  void buttonPressed(int button);

 private:
  void updateButtons();
  void detach();

  QToolButton* buttons_[kButtonCount] = {};
  DataSource* source_ = nullptr;
  kdata::Dataset* dataset_ = nullptr;
  int listener_ = 0;
  bool confirmDelete_ = true;
};

}  // namespace kui
