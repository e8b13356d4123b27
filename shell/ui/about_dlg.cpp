/*
 * Builds the about box in two stages. The constructor lays out the controls and gives them their
 * ids, leaving the version, account and link labels empty; OnInitDialog then fills those from the
 * product information, the session and the string resources. A click on a link comes back through
 * linkActivated to OnMailLink or OnWebLink, which load the address from the resources again and
 * hand it to the program's opener.
 */
#include "shell/ui/about_dlg.h"

#include "core/product_info.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexlo {

namespace {

using platform::ui::SetDlgCtrlID;

QLabel* MakeLabel(QWidget* parent, int id, const QString& text)
{
    auto* label = platform::ui::NewPlainLabel(text, parent);
    SetDlgCtrlID(label, id);
    return label;
}

// A link label: underlined, its click handed to the dialog (not to Qt's own opener, so
// the program's opener decides how an address opens).
QLabel* MakeLink(QWidget* parent, int id)
{
    QLabel* link = MakeLabel(parent, id, QString());
    // The label comes from the plain-text helper, so rich text has to be switched on here or the
    // anchor would be shown as literal markup.
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(false);
    return link;
}

// The text is escaped because the label reads it as rich text: an ampersand in the address becomes
// &amp; and shows as itself. The href "#" is a dummy that makes the label emit linkActivated; the
// click handlers ignore it.
QString LinkMarkup(const std::string& address)
{
    const QString text = QString::fromStdString(address).toHtmlEscaped();
    return QStringLiteral("<a href=\"#\">%1</a>").arg(text);
}

} // namespace

AboutDlg::AboutDlg(QWidget* parent) : Dialog(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("About "));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    // The layout starts kHeaderHeight lower, which leaves the top of the dialog free for the
    // header strip that OnInitDialog creates.
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(MakeLabel(this, kVersionId, QString()));
    auto* account = new QHBoxLayout;
    account->addWidget(MakeLabel(this, kAccountCaptionId, QStringLiteral("Account number:")));
    account->addWidget(MakeLabel(this, kAccountId, QString()), 1);
    layout->addLayout(account);

    auto* group = new QGroupBox(QStringLiteral("Rizerod info"), this);
    SetDlgCtrlID(group, kInfoGroupId);
    auto* links = new QFormLayout(group);
    m_mailLink = MakeLink(group, kMailLinkId);
    m_webLink = MakeLink(group, kWebLinkId);
    links->addRow(MakeLabel(group, kMailCaptionId, QStringLiteral("E-mail: ")), m_mailLink);
    links->addRow(MakeLabel(group, kWebCaptionId, QStringLiteral("Website: ")), m_webLink);
    layout->addWidget(group);
    // The stretch takes up spare height, so the info group stays near the top and the OK button at
    // the bottom.
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    SetDlgCtrlID(ok, 1);
    ok->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_mailLink, &QLabel::linkActivated, this, [this] { OnMailLink(); });
    connect(m_webLink, &QLabel::linkActivated, this, [this] { OnWebLink(); });
    m_fontControls.push_back(kVersionId);
    resize(380, 300);
}

bool AboutDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    // Without an icon for the product the window keeps the one it has.
    if (!icon.isNull())
        setWindowIcon(icon);
    const std::string product = GetProductName();
    CreateHeader(m_header, product, static_cast<std::uint32_t>(GetProductIcon()));
    platform::ui::SetDlgItemText(this, kAccountId,
                                 QString::fromStdString(GetSessionContext().GetAccountNumber()));
    platform::ui::SetPlainWindowTitle(this, QString::fromStdString(product));
    platform::ui::SetDlgItemText(
        this, kVersionId, QString::fromStdString(product + " v" + GetProgramVersionString()));
    m_webLink->setText(LinkMarkup(LoadResString(kWebAddressTextId)));
    // The tooltip gets the bare address, not the anchor markup that the label needs.
    m_webLink->setToolTip(
        platform::ui::PlainToolTip(QString::fromStdString(LoadResString(kWebAddressTextId))));
    m_mailLink->setText(LinkMarkup(LoadResString(kMailAddressTextId)));
    m_mailLink->setToolTip(
        platform::ui::PlainToolTip(QString::fromStdString(LoadResString(kMailAddressTextId))));
    return true;
}

void AboutDlg::OnMailLink()
{
    // The resource holds the bare address, which the label shows as it is; the scheme is added
    // just for opening.
    OpenUrlOrShowError("mailto:" + LoadResString(kMailAddressTextId), static_cast<QWidget*>(this));
}

void AboutDlg::OnWebLink()
{
    OpenUrlOrShowError(LoadResString(kWebAddressTextId), static_cast<QWidget*>(this));
}

} // namespace vexlo
