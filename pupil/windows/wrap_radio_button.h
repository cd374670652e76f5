// WrapRadioButton: a radio button whose text wraps onto as many lines as the width needs.
//
// A plain QRadioButton asks for the width of its whole text on one line, so one answer of 254
// characters made the test form wider than the screen. This one asks for little width and
// answers heightForWidth(), so layouts give it the lines it needs; the indicator stays beside
// the first line, and a click anywhere on the text selects it, as on a plain radio button.
#pragma once

#include <QRadioButton>

namespace pupil {

class WrapRadioButton : public QRadioButton {
  Q_OBJECT
 public:
  explicit WrapRadioButton(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  int indent() const;      // indicator and spacing before the text
  int lineHeight() const;  // the indicator's row
  QRect textRect(const QRect& r) const;
};

}  // namespace pupil
