/*
 * Builds the notice window and keeps one global pointer to it, through which callers show or find
 * it. The first request creates and shows the window, and later ones only raise that same one.
 * Closing it leads to its destruction, which clears the pointer, so the next request builds a new
 * window.
 */
#include "calendar/ui/scheduled_event_dlg.h"

#include "controls/header_strip.h"
#include "core/product_info.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexlo {

namespace {

// Not an owner: GetScheduledEventDlg hands out this same pointer, so a caller must not keep it
// past the window's close.
ScheduledEventDlg* g_notice = nullptr;

} // namespace

ScheduledEventDlg::ScheduledEventDlg() : Dialog(103, nullptr)
{
    // Qt deletes the object itself after an accepted close, so it must be made with new, never on
    // the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    platform::ui::SetPlainWindowTitle(this, QString::fromStdString(LoadResString(34281)));
    auto* layout = new QVBoxLayout(this);
    // The header band spans the top of the window: the text starts below it.
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    auto* text = platform::ui::NewPlainLabel(
        QStringLiteral("Your online status has been changed to invisible mode, because it was "
                       "scheduled not to take any new customer.\n\nFinish your chat sessions "
                       "with your customers and disconnect, please."),
        this);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    platform::ui::SetDlgCtrlID(ok, 1);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

ScheduledEventDlg::~ScheduledEventDlg()
{
    // Destroying a window that is not the registered one leaves the pointer alone.
    if (g_notice == this)
        g_notice = nullptr;
}

bool ScheduledEventDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    // A null icon would otherwise replace the one the window already has.
    if (!icon.isNull())
        setWindowIcon(icon);
    CreateHeader(m_header, LoadResString(34281), 0);
    return true;
}

void ShowScheduledEventDlg()
{
    if (!g_notice) {
        g_notice = new ScheduledEventDlg;
        g_notice->show();
    }
    platform::ui::RaiseBelowModal(*g_notice, true);
}

ScheduledEventDlg* GetScheduledEventDlg()
{
    return g_notice;
}

} // namespace vexlo
