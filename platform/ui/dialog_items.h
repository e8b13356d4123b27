#pragma once

// Dialog controls by id. Dialog layouts are written in code with Qt layouts; each control
// keeps the id its dialog gives it, so code can find a control by id as GetDlgItem does,
// and a dialog's texts can be looked up in the string table by dialog and control id (a
// loaded language replaces them like any other text). Main thread.

#include <QString>

#include <cstdint>

class QWidget;

namespace vexlo::platform::ui {

// The string id under which the string table keeps a dialog's text: the dialog's caption
// (control id 0) or the text of one of its controls. Dialog and control ids are below
// 65536, so these ids lie above every ordinary string id and never meet one.
constexpr std::uint32_t DialogTextId(std::uint32_t templateId, std::uint32_t controlId)
{
    return (templateId << 16) | (controlId & 0xFFFFu);
}

// Gives a widget its control id (0 takes the id away).
void SetDlgCtrlID(QWidget* widget, int id);
// A widget's control id; 0 when it has none.
int GetDlgCtrlID(const QWidget* widget);

// The first control of the dialog, in creation order and at any depth of nested container
// widgets, that has the id; null for none or for id 0. Windows of their own inside the
// dialog (a child dialog) are not searched, as they are not the dialog's controls.
QWidget* GetDlgItem(const QWidget* dialog, int id);

// The text a control shows: a label's, a button's (check and radio boxes too), a group
// box's title, an edit's (one or more lines), an editable combo box's; other widgets have
// no text (empty result, false when setting).
QString GetWidgetText(const QWidget* widget);
bool SetWidgetText(QWidget* widget, const QString& text);

// The same through the dialog and a control id; false (or empty) when there is no such
// control.
bool SetDlgItemText(const QWidget* dialog, int id, const QString& text);
QString GetDlgItemText(const QWidget* dialog, int id);

// Puts the dialog's texts from the string table in place: the caption when the table has
// one, and the text of each control whose id has one; what the table lacks is left as the
// code set it.
void ApplyDialogTexts(QWidget* dialog, std::uint32_t templateId);

} // namespace vexlo::platform::ui
