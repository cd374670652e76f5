// Windows and buttons that fit what they show and the screen they are on.
//
// The windows of both programs have the fixed sizes their layouts were drawn for (a client area
// of 790 by 620, buttons of 109 by 28). On a small screen (1024 by 768 less a panel, or a
// scale factor) a window of that size would reach beyond the screen, and with a wider font a
// button's text would be cut. So a window is placed inside the available area of its screen
// (the screen less its panels), shrunk to it when larger, and a button is made as large as its
// text needs, never smaller than the size given.
#pragma once

#include <QRect>
#include <QSize>

class QPushButton;
class QWidget;

namespace kui {

// The frame of a window of the given size placed in the area: centred, and moved and cut so
// that it lies wholly inside it (its top left corner at the area's when it is larger).
QRect placedInside(const QRect& area, const QSize& frame);

// Places the top-level window inside the available area of its screen (the primary screen
// before it is first shown) as placedInside says. A fixed-size window that is larger gets the
// area's size less its frame.
void placeOnScreen(QWidget* window);

// The frame moved and cut so that it lies wholly inside the area, keeping its place otherwise.
QRect keptInside(const QRect& area, const QRect& frame);

// Gives the top-level window the frame it had (a rectangle of frameGeometry()), moved and cut so
// that it lies wholly inside the available area of its screen; the window keeps its state.
void placeFrameAt(QWidget* window, const QRect& frame);

// Resizes the button to the larger of atLeast and what its text needs in its font; returns the
// size given.
QSize sizeByText(QPushButton* button, QSize atLeast);

}  // namespace kui
