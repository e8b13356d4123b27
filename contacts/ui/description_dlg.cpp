#include "contacts/ui/description_dlg.h"

#include "contacts/rizerod_store.h"
#include "core/chat_database.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

namespace vexlo {

namespace {

constexpr int kWindowIconId = 2035;
constexpr std::uint32_t kHeaderTitleId = 34229;
constexpr std::uint32_t kHeaderPictureId = 32790;
// "The status description could not be changed: you are not connected to the server. ..."
constexpr std::uint32_t kNotChangedTextId = 61645;
// "The status text is used, but the list of remembered texts could not be changed: ..."
constexpr std::uint32_t kNotRememberedTextId = 61536;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

// The drop-down list keeps its items sorted.
void InsertSorted(QComboBox& box, const QString& item)
{
    int at = 0;
    while (at < box.count() && box.itemText(at) < item)
        ++at;
    box.insertItem(at, item);
}

} // namespace

DescriptionDlg::DescriptionDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(WithId(platform::ui::NewPlainLabel(this), kTitleId));
    layout->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("Type a message for all your Rizerods to see"), this));
    layout->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Enter a message:"), this));
    auto* row = new QHBoxLayout;
    m_textBox = WithId(new QComboBox(this), kTextId);
    m_textBox->setEditable(true);
    m_textBox->setInsertPolicy(QComboBox::NoInsert);
    m_textBox->lineEdit()->setMaxLength(kMaxLength);
    row->addWidget(m_textBox, 1);
    auto* remove = WithId(new QPushButton(this), kRemoveId);
    remove->setAutoDefault(false);
    row->addWidget(remove);
    layout->addLayout(row);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(this), kOkId);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(this), kCancelId);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(remove, &QPushButton::clicked, this, &DescriptionDlg::OnRemove);
    connect(ok, &QPushButton::clicked, this, &DescriptionDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &DescriptionDlg::reject);
    m_fontControls.push_back(kTitleId);
    resize(420, 250);
}

DescriptionDlg::~DescriptionDlg() = default;

bool DescriptionDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    CreateHeader(m_header, LoadResString(kHeaderTitleId), kHeaderPictureId);
    GetStoredValues(kStatusDescriptions, m_remembered, GetChatsDatabase());
    for (const std::string& value : m_remembered)
        InsertSorted(*m_textBox, QString::fromStdString(value));
    m_textBox->setEditText(QString::fromStdString(text));
    return true;
}

void DescriptionDlg::OnRemove()
{
    text = m_textBox->currentText().toStdString();
    if (const auto found = std::find(m_remembered.begin(), m_remembered.end(), text);
        found != m_remembered.end()) {
        m_remembered.erase(found);
        m_removed.push_back(text);
        const int index = m_textBox->findText(QString::fromStdString(text), Qt::MatchExactly);
        if (index >= 0)
            m_textBox->removeItem(index);
    }
    text.clear();
    m_textBox->setEditText(QString());
}

void DescriptionDlg::OnOK()
{
    text = m_textBox->currentText().toStdString();
    ChatsDatabase& database = GetChatsDatabase();
    bool stored = true;
    for (const std::string& removed : m_removed)
        stored = DeleteStoredValue(kStatusDescriptions, removed, database) && stored;
    if (!text.empty())
        stored = KeepStoredValue(kStatusDescriptions, text, database) && stored;
    // The text is used all the same: only the list offered next time misses the change.
    if (!stored)
        ShowMessageBoxById(kNotRememberedTextId, MB_OK, this, kInformationHeadingId, true);
    EndDialog(kOkId);
}

bool EditOwnStatusDescription(QWidget* parent)
{
    // The description is kept with the own contact on the server, and the next sign-in brings
    // that one back: a text set while the link is down would show here only until then.
    // (The compact window's identity panel asks for the window whatever the link's state.)
    if (!GetSessionContext().sessionReady) {
        ShowMessageBoxById(kNotChangedTextId, MB_OK, parent, kInformationHeadingId, true);
        return false;
    }
    DescriptionDlg dialog(parent);
    dialog.text = GetRizerodStore().GetMyProperty("status_text");
    if (dialog.DoModal() != DescriptionDlg::kOkId)
        return false;
    // The link may have dropped while the window was open, before the program heard of it.
    SessionContext& session = GetSessionContext();
    const ZentravoPlugin* server = GetZentravoPlugin();
    if (!session.sessionReady || !server || !server->IsConnected()) {
        ShowMessageBoxById(kNotChangedTextId, MB_OK, parent, kInformationHeadingId, true);
        return false;
    }
    session.SetStatus(session.status, dialog.text);
    return true;
}

bool EditStatusDescription(const std::string& networkKey, std::string& text, QWidget* parent)
{
    const std::string property = "status_text_" + networkKey;
    // The description is kept with the own contact on the server: without the link the
    // network would show a text that the next sign-in replaces with the old one.
    if (!GetSessionContext().sessionReady) {
        ShowMessageBoxById(kNotChangedTextId, MB_OK, parent, kInformationHeadingId, true);
        return false;
    }
    RizerodStore& store = GetRizerodStore();
    DescriptionDlg dialog(parent);
    dialog.text = store.GetMyProperty(property);
    if (dialog.DoModal() != DescriptionDlg::kOkId)
        return false;
    // The link may have dropped while the window was open. Nothing goes out for the text the
    // server holds already.
    const bool stored =
        GetSessionContext().sessionReady && (store.SetMyProperty(property, dialog.text) != 0 ||
                                             store.GetMyProperty(property) == dialog.text);
    if (!stored) {
        ShowMessageBoxById(kNotChangedTextId, MB_OK, parent, kInformationHeadingId, true);
        return false;
    }
    text = dialog.text;
    return true;
}

} // namespace vexlo
