#pragma once

// Where a top-level window may open. A place restored from the settings can lie outside
// every screen: it was stored on a display that is gone, at another resolution, or by
// another instance on another display. Such a window would open where the operator cannot
// reach it, so it is moved to the middle of a screen instead. Main thread.

#include <QRect>

#include <vector>

class QWidget;

namespace vexlo::platform::ui {

// The frame to use for a window whose frame is `frame`, given the screens' available areas
// (the first is the primary screen's). A frame that lies within one area stays as it is;
// any other is centred on the area that shows the largest part of it (the primary one when
// none shows any). A frame larger than that area stays when both ends of its top edge (its
// title bar) are on screens and it lies over two or more of them, and otherwise shrinks to that
// area and is moved into it (centred when none of it was on a screen). No areas: the frame
// stays.
QRect PlaceOnScreens(const QRect& frame, const std::vector<QRect>& availableAreas);

// The frame moved onto the nearest of the areas when none of them shows any of it: within
// the screens' bounding box a window can still lie on no screen, in the gap beside a smaller
// screen. It keeps its size and comes just far enough to lie within that area (its top-left
// corner on it when it is larger). A frame some area shows, or no areas: the frame stays.
QRect MoveOntoNearestScreen(const QRect& frame, const std::vector<QRect>& availableAreas);

// The available areas of the current screens, the primary screen's first.
std::vector<QRect> AvailableScreenAreas();

// Moves a top-level window (not a maximised or full-screen one) by PlaceOnScreens over the
// available areas of the current screens, and shrinks it when that asks for it (a window whose
// minimum size is larger than the screen keeps that size, its top-left corner on the screen).
// True when it moved or shrank.
bool KeepOnScreen(QWidget& window);

// Brings forward a window that comes by itself (a reminder, a notice), and activates it when
// asked. While a modal window waits for the operator, that one is put back above it and keeps
// the focus (takes it back when showing the window that came gave it away, unless another
// program has the focus and no activation was asked): the window that came could take no
// input until the modal one is answered, and would otherwise hide it, so that the program
// looks frozen.
void RaiseBelowModal(QWidget& window, bool activate);

// Keeps a corner notice (a call that rings, a visitor waiting, a colleague's question)
// answerable while a modal window waits for the operator: it becomes that modal window's
// own, which a modal window leaves its input to, and takes no focus from it. When that modal
// window closes while another still waits (the one that opened it), the notice becomes that
// one's own instead; after the last, nobody's. Set once, when the notice is made.
void KeepAnswerableOverModal(QWidget& notice);

} // namespace vexlo::platform::ui
