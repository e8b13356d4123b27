#include "administration/ui/select_operator_dlg.h"

#include "contacts/rizerod_store.h"
#include "core/product_info.h"
#include "core/text_helpers.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

namespace vexlo {

namespace {

constexpr std::uint32_t kHeaderPictureId = 32894;
constexpr const char* kOwnNetwork = "ZENTRAVO";

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

} // namespace

SelectOperatorDlg::SelectOperatorDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Send the document:"), this));
    m_fileText = WithId(platform::ui::NewPlainLabel(this), kFileTextId);
    m_fileText->setTextFormat(Qt::PlainText);
    layout->addWidget(m_fileText);
    layout->addWidget(platform::ui::NewPlainLabel(QStringLiteral("to the operator:"), this));
    m_list = WithId(new QListWidget(this), kListId);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    m_send = WithId(new QPushButton(this), kSendId);
    m_send->setDefault(true);
    m_send->setEnabled(false);
    auto* cancel = WithId(new QPushButton(this), kCancelId);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(m_send);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_send, &QPushButton::clicked, this, &SelectOperatorDlg::OnSend);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_send->setEnabled(SelectedItem() != nullptr); });
    connect(cancel, &QPushButton::clicked, this, &SelectOperatorDlg::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnSend(); });
    resize(360, 360);
}

SelectOperatorDlg::~SelectOperatorDlg() = default;

bool SelectOperatorDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    if (!icon.isNull())
        setWindowIcon(icon);
    m_fileText->setText(QString::fromStdString(fileName));
    // Colleagues online on the service's own network, of the own account, never oneself.
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> online;
    store.GetOnlineRizerods(online, kOwnNetwork, true);
    m_ids.clear();
    m_list->clear();
    for (const std::string& id : online) {
        if (id == store.GetMyId())
            continue;
        // A colleague's name as that colleague typed it: on one line, or its rest would
        // look like another colleague to send the document to.
        auto* item =
            new QListWidgetItem(QString::fromStdString(TextOnOneLine(store.GetDisplayName(id))));
        item->setData(Qt::UserRole, static_cast<int>(m_ids.size()));
        m_list->addItem(item);
        m_ids.push_back(id);
    }
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), kHeaderPictureId);
    return true;
}

const QListWidgetItem* SelectOperatorDlg::SelectedItem() const
{
    // The focus alone marks nobody: the list puts it on its first row when it gets the
    // keyboard, and a Ctrl+click leaves it on a row it no longer shows as selected. The
    // document must go only to the colleague the operator sees chosen.
    return m_list->selectedItems().value(0);
}

void SelectOperatorDlg::OnSend()
{
    const QListWidgetItem* item = SelectedItem();
    const int index = item ? item->data(Qt::UserRole).toInt() : -1;
    if (index < 0 || index >= static_cast<int>(m_ids.size())) {
        chosenId.clear();
        return;
    }
    chosenId = m_ids[static_cast<std::size_t>(index)];
    EndDialog(kSendId);
}

bool SelectOperatorForFile(const std::string& path, std::string& rizerodId)
{
    SelectOperatorDlg dialog;
    dialog.fileName = std::filesystem::path(path).filename().string();
    if (dialog.DoModal() != SelectOperatorDlg::kSendId)
        return false;
    rizerodId = dialog.chosenId;
    return !rizerodId.empty();
}

} // namespace vexlo
