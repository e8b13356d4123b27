/*
 * Reads and writes UTF-8 strings through Qt's clipboard, first checking that an application object
 * exists.
 */
#include "controls/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vexlo {

bool CopyTextToClipboard(const std::string& text)
{
    if (!QGuiApplication::instance())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(QString::fromStdString(text));
    return true;
}

std::optional<std::string> GetClipboardText()
{
    if (!QGuiApplication::instance())
        return std::nullopt;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Qt may drop this object once the clipboard changes, so the pointer is used at once and not
    // kept.
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

} // namespace vexlo
