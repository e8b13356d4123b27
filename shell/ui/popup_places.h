#pragma once

// The places of the notification popups above the notification area, shared by every kind of
// popup there (the notifications and the chats' message popups): a popup keeps its place while
// it is up, and a new one goes to the lowest place where it covers none of them. Main thread.

class QPushButton;
class QRect;
class QWidget;

namespace vexlo {

// Moves the popup, at its size, to the lowest place in the right-hand corner of the primary
// screen's work area that leaves every other popup holding a place uncovered, and holds that
// place for it until ReleasePopupPlace or its destruction. When the column is full up to the
// top of the work area, the popup goes to the bottom. One taller than the work area lies
// from its top down.
void TakePopupPlace(QWidget& popup);
// Frees the popup's place, for a popup that begins to close; nothing for one that holds none.
void ReleasePopupPlace(const QWidget& popup);

// Puts a caption button of a popup at its room, which is grown to the right and downwards
// when the caption needs more (a larger desktop font), starting no further left than
// `leftFree`; returns where the next button to its right may start.
int PlacePopupButton(QPushButton& button, const QRect& room, int leftFree);

} // namespace vexlo
