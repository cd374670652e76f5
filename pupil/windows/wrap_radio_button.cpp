/*
 * Draws a radio button with wrapped text and tells layouts how tall it must be for a given width.
 * The size functions and paintEvent share indent(), lineHeight() and kFlags, so the text is
 * measured with the same margins and wrapping it is drawn with. Changing one side alone would cut
 * text off or leave gaps.
 */
#include "pupil/windows/wrap_radio_button.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>

namespace pupil {

namespace {
constexpr int kFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
// Asked for as the least width: enough for a short word beside the indicator.
constexpr int kMinTextChars = 12;
constexpr int kPreferredTextChars = 60;
constexpr int kMargin = 2;
}  // namespace

WrapRadioButton::WrapRadioButton(QWidget* parent) : QRadioButton(parent) {
  QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
  p.setHeightForWidth(true);
  setSizePolicy(p);
}

int WrapRadioButton::indent() const {
  return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this) +
         style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, this) + kMargin;
}

int WrapRadioButton::lineHeight() const {
  return std::max(fontMetrics().height(),
                  style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this)) +
         2 * kMargin;
}

QRect WrapRadioButton::textRect(const QRect& r) const {
  return r.adjusted(indent(), kMargin, -kMargin, -kMargin);
}

// The width left for text matches textRect(). With an indent of 24 and a width of 300, 300 - 24 -
// 2 gives 274; three lines of 18 pixels then need 54 + 4 = 58. The huge rectangle height keeps the
// measurement from being limited, and the lower bound of 1 covers widths smaller than the indent.
int WrapRadioButton::heightForWidth(int width) const {
  const int textWidth = std::max(1, width - indent() - kMargin);
  const QRect used = fontMetrics().boundingRect(QRect(0, 0, textWidth, 1 << 20), kFlags, text());
  return std::max(lineHeight(), used.height() + 2 * kMargin);
}

// The text length is clamped to 12..60 average characters: 5 count as 12, and 254 as 60. The
// height is then worked out for that width, so long text gets its extra lines in the hint too.
QSize WrapRadioButton::sizeHint() const {
  const int chars = std::min<int>(kPreferredTextChars, std::max<int>(kMinTextChars, text().size()));
  const int width = indent() + kMargin + fontMetrics().averageCharWidth() * chars;
  return {width, heightForWidth(width)};
}

QSize WrapRadioButton::minimumSizeHint() const {
  const int width = indent() + kMargin + fontMetrics().averageCharWidth() * kMinTextChars;
  return {width, lineHeight()};
}

void WrapRadioButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text.clear();
  // The indicator beside the first line, not in the middle of a tall button.
  QStyleOptionButton ind = opt;
  ind.rect = QRect(0, 0, width(), lineHeight());
  // The style places the indicator inside the rectangle it is given, so the one-row rectangle has
  // to be set before this call.
  ind.rect = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &ind, this);
  p.drawPrimitive(QStyle::PE_IndicatorRadioButton, [&] {
    QStyleOptionButton o = opt;
    o.rect = ind.rect;
    return o;
  }());
  const QRect tr = textRect(rect());
  p.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(tr, kFlags, text());
  if (hasFocus() && (opt.state & QStyle::State_KeyboardFocusChange)) {
    QStyleOptionFocusRect f;
    // The base assignment copies state and palette but leaves the option's own type as a focus
    // rectangle. It also copies rect, so the frame's rectangle must be set afterwards.
    f.QStyleOption::operator=(opt);
    f.rect = p.boundingRect(tr, kFlags, text()).adjusted(-1, -1, 1, 1);
    p.drawPrimitive(QStyle::PE_FrameFocusRect, f);
  }
}

}  // namespace pupil
