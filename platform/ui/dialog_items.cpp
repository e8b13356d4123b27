/*
 * Gives widgets numeric control ids, held in a dynamic property, and finds them and reads or
 * writes their texts by those ids. Lookups and the filling of a dialog from the string table share
 * one walk over the widget tree, and the text functions choose the right call by the widget's
 * class. Id 0 stands for no id throughout, so ids must be set before a lookup or ApplyDialogTexts
 * can reach a control.
 */
#include "platform/ui/dialog_items.h"

#include "platform/text/text.h"
#include "platform/ui/plain_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace vexlo::platform::ui {

namespace {

// The dynamic property that carries a widget's control id.
constexpr const char* kCtrlIdProperty = "vexloDlgCtrlId";

// Visits the dialog's controls depth first, in creation order, without entering windows of
// their own; stops when the visitor returns true.
bool VisitControls(const QWidget* parent, const std::function<bool(QWidget*)>& visit)
{
    // The loop runs over the live child list, so a visitor must not add or remove children of the
    // parent being walked.
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow())
            continue;
        // A parent is visited before its own children, and a true from any depth ends the whole
        // walk.
        if (visit(widget) || VisitControls(widget, visit))
            return true;
    }
    return false;
}

} // namespace

void SetDlgCtrlID(QWidget* widget, int id)
{
    if (!widget)
        return;
    // Setting an invalid QVariant removes the dynamic property, so id 0 leaves the widget as if it
    // never had one.
    widget->setProperty(kCtrlIdProperty, id == 0 ? QVariant() : QVariant(id));
}

int GetDlgCtrlID(const QWidget* widget)
{
    if (!widget)
        return 0;
    const QVariant id = widget->property(kCtrlIdProperty);
    return id.isValid() ? id.toInt() : 0;
}

QWidget* GetDlgItem(const QWidget* dialog, int id)
{
    // Controls without an id report 0, so a search for 0 would return the first of them. If
    // several controls share an id, the first one visited is returned.
    if (!dialog || id == 0)
        return nullptr;
    QWidget* found = nullptr;
    VisitControls(dialog, [&](QWidget* widget) {
        if (GetDlgCtrlID(widget) != id)
            return false;
        found = widget;
        return true;
    });
    return found;
}

QString GetWidgetText(const QWidget* widget)
{
    // qobject_cast gives null for a null widget, so a failed lookup falls through all the cases to
    // the empty string; GetDlgItemText relies on this.
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* edit = qobject_cast<const QTextEdit*>(widget))
        return edit->toPlainText();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return edit->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return {};
}

bool SetWidgetText(QWidget* widget, const QString& text)
{
    // A null widget, a class not listed and a combo box that isn't editable all end in false with
    // nothing changed.
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(text);
    else if (auto* edit = qobject_cast<QTextEdit*>(widget))
        edit->setPlainText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        edit->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->isEditable())
        combo->setEditText(text);
    else
        return false;
    return true;
}

bool SetDlgItemText(const QWidget* dialog, int id, const QString& text)
{
    return SetWidgetText(GetDlgItem(dialog, id), text);
}

QString GetDlgItemText(const QWidget* dialog, int id)
{
    return GetWidgetText(GetDlgItem(dialog, id));
}

void ApplyDialogTexts(QWidget* dialog, std::uint32_t templateId)
{
    if (!dialog || templateId == 0)
        return;
    // Item 0 of a template is its caption. An empty text leaves the title the dialog already has.
    const std::string caption = LoadResourceText(DialogTextId(templateId, 0));
    if (!caption.empty())
        SetPlainWindowTitle(dialog, QString::fromStdString(caption));
    VisitControls(dialog, [templateId](QWidget* widget) {
        const int id = GetDlgCtrlID(widget);
        // Without this check a control with no id would be given the dialog's caption, which is
        // stored under item 0.
        if (id == 0)
            return false;
        const std::string text =
            LoadResourceText(DialogTextId(templateId, static_cast<std::uint32_t>(id)));
        if (!text.empty())
            SetWidgetText(widget, QString::fromStdString(text));
        // Goes on to the end, so controls sharing an id all get the text, unlike in GetDlgItem.
        return false;
    });
}

} // namespace vexlo::platform::ui
