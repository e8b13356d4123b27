/*
 * Hosts an InfoDlg under a header strip, in a window that remembers its geometry. The constructor
 * restores the stored placement and the destructor saves it, both through the session's settings,
 * so the session context must outlive the window. SetTitle may be called before or after
 * OnInitDialog, which applies a title kept earlier.
 */
#include "visitors/ui/client_info_dlg.h"

#include "core/product_info.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"
#include "visitors/ui/info_dlg.h"

#include <QBoxLayout>
#include <QPushButton>

namespace vexlo {

ClientInfoDlg::ClientInfoDlg(QWidget* parent) : Dialog(IDD, parent)
{
    // Closing deletes the object: it must be created with new, and pointers to it are invalid
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    // The header strip spans the top; the rest of the window lies below it.
    layout->setContentsMargins(6, kHeaderHeight + 6, 6, 6);
    m_info = new InfoDlg(this);
    layout->addWidget(m_info, 1);
    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(this);
    platform::ui::SetDlgCtrlID(close, kCloseId);
    close->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    resize(560, 620);
    // The window opens where the last one was closed.
    const std::vector<std::uint8_t> placement =
        GetSessionContext().settings.GetRegistry().GetBinary(kPlacementKey, kPlacementEntry);
    // Without a stored placement the window keeps the 560 by 620 size set above.
    if (!placement.empty())
        restoreGeometry(QByteArray(reinterpret_cast<const char*>(placement.data()),
                                   static_cast<qsizetype>(placement.size())));
}

ClientInfoDlg::~ClientInfoDlg()
{
    // The widget base still exists while this destructor body runs, so its geometry can be read
    // here.
    const QByteArray geometry = saveGeometry();
    GetSessionContext().settings.GetRegistry().SetBinary(
        kPlacementKey, kPlacementEntry,
        std::vector<std::uint8_t>(geometry.begin(), geometry.end()));
}

bool ClientInfoDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    if (!icon.isNull())
        setWindowIcon(icon);
    if (!m_title.empty())
        platform::ui::SetPlainWindowTitle(this, QString::fromStdString(m_title));
    CreateHeader(m_header, LoadResString(kHeaderText), kHeaderPicture);
    m_info->Create(InfoDlg::IDD, this);
    return true;
}

void ClientInfoDlg::SetTitle(const std::string& nick)
{
    // The nick is isolated before it goes into the title text; the result is kept for
    // OnInitDialog.
    m_title = FormatResString(kTitleText, IsolateText(nick));
    platform::ui::SetPlainWindowTitle(this, QString::fromStdString(m_title));
}

void ClientInfoDlg::resizeEvent(QResizeEvent* event)
{
    Dialog::resizeEvent(event);
    // The strip is outside the layout, so it has to be moved along by hand after every resize.
    m_header.Reposition();
}

} // namespace vexlo
