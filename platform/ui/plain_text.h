#pragma once

// Labels and tool tips that show text as it is. Qt guesses rich text for both (AutoText):
// a name "<img src=/dev/zero>" from a visitor would be laid out as a picture read from that
// file, "<a href>" as a link. Every label and tool tip outside platform/ui is made through
// these helpers or sets its text format itself (scripts/check-plain-text keeps it so); rich
// text stays for the program's own markup. Main thread.

#include <QString>

class QFont;
class QFontMetrics;
class QLabel;
class QSize;
class QWidget;

namespace vexlo::platform::ui {

// A QLabel whose text format is Qt::PlainText.
QLabel* NewPlainLabel(QWidget* parent = nullptr);
QLabel* NewPlainLabel(const QString& text, QWidget* parent = nullptr);

// The tool tip text that shows this text literally: escaped inside a "<qt>" page whose
// paragraph keeps line breaks and blanks, so no markup, picture or link comes of it. Empty
// for an empty text (no tool tip).
QString PlainToolTip(const QString& text);

// widget->setToolTip(PlainToolTip(text)).
void SetPlainToolTip(QWidget* widget, const QString& text);

// The tab or menu item text that shows this text as it is, on one line (Qt takes a '&' as
// an access key, a tab in a menu item as the start of its shortcut): platform::LiteralMenuText.
QString PlainCaption(const QString& text);

// The text as a word-wrapped plain label of the box's size shows it whole: unchanged when it
// fits; otherwise the lines that fit, the last of them ending in an ellipsis. Line breaks
// are kept where they fit; a word wider than the box is broken anywhere.
QString ElideWrapped(const QString& text, const QFont& font, const QSize& box);

// QFontMetrics::elidedText for one line of this width, but a huge text (a visitor's page
// title of megabytes) is not laid out whole at every paint: only as many characters as
// could show are, and a text cut so ends in an ellipsis. A surrogate pair is never split.
QString ElideLine(const QString& text, const QFontMetrics& metrics, int width);

// The text between FIRST STRONG ISOLATE (U+2068) and POP DIRECTIONAL ISOLATE (U+2069): a
// right-to-left override inside it cannot reverse the words around it. The text's own isolate
// marks are balanced inside (a closing one without its opening one is left out, one left
// open is closed). Each paragraph of a text of several (parted by a line break or another
// paragraph separator) is isolated on its own. Empty stays empty.
QString IsolateDirection(const QString& text);

// Sets the widget's window title so that it shows as it is. Qt takes "[*]" in a title for the
// place of the window's modified mark and leaves it out of the shown title (a pair of them
// shows one). Every window title that is not a literal is set through here (scripts/
// check-plain-text keeps it so). The widget's windowTitle() then holds each "[*]" doubled:
// PlainWindowTitle reads the title back as it shows. A title is one line: each line break
// (CR, LF, CR LF, VT, FF, NEL, U+2028, U+2029) shows as a blank.
void SetPlainWindowTitle(QWidget* widget, const QString& title);

// The window title as it shows: windowTitle() with each pair of "[*]" read as one.
QString PlainWindowTitle(const QWidget* widget);

} // namespace vexlo::platform::ui
