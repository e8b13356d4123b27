#include "contacts/ui/search_rizerods_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_manager.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/protocol_services.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <set>

namespace vexlo {

namespace {

constexpr std::uint32_t kSearchForLabelTextId = 61839; // "Search for:"

constexpr int kWindowIconId = 2012;
constexpr std::uint32_t kHeaderTitleId = 34086; // "Search contacts"
constexpr std::uint32_t kHeaderPictureId = 57636;
constexpr std::uint32_t kNoItemsTextId = 92;
constexpr std::uint32_t kSearchingTextId = 34506;
constexpr std::uint32_t kMultipleResultsTextId = 34082;
constexpr std::uint32_t kNotFoundTextId = 34083;
// "The directory could not be searched: ..."
constexpr std::uint32_t kSearchFailedTextId = 61699;
// "Vexlonet could not be searched: ..."
constexpr std::uint32_t kNetworkSearchFailedTextId = 61763;
// "Vexlonet did not answer the search in time. ..."
constexpr std::uint32_t kNetworkSearchUnansweredTextId = 61816;
constexpr std::uint32_t kAlreadyContactTextId = 34182;
constexpr std::uint32_t kNoPermissionTextId = 33211;
// "The new contact %1 could not be created: ..."
constexpr std::uint32_t kNotCreatedNamedTextId = 61493;
// "%1 is already being added to your contacts: ..."
constexpr std::uint32_t kBeingAddedTextId = 61624;
constexpr int kOwnNetworkIconId = 6;
constexpr int kVexlonetIconId = 2187;
// The network plug-in searched besides the directory, and its "offline" status.
constexpr char16_t kVexlonetPlugin[] = u"VEXLO";
constexpr int kProtocolOffline = 6;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// The people whose "addRizerod" is on its way: until the server answers they still read as
// new, and a second "Add" would create them twice. Kept beyond the window, which may be
// closed and opened again before the answer; every call ends in an answer or a failure
// (the end of the link fails it), and that takes the person out again.
std::set<std::string>& BeingAdded()
{
    static std::set<std::string> adding;
    return adding;
}

QPointer<SearchRizerodsDlg>& OpenDialog()
{
    static QPointer<SearchRizerodsDlg> dialog;
    return dialog;
}

SearchRizerodsDlg::ProfileOpener& Opener()
{
    // The contact window: the loaded contact's own, or a new one filled from the result.
    static SearchRizerodsDlg::ProfileOpener opener = [](QWidget* parent, const std::string& id,
                                                        const Props& properties, bool isNew) {
        RizerodStore& store = GetRizerodStore();
        if (isNew)
            store.ShowAddRizerodDialogWithProps(parent, properties, false);
        else
            store.OpenRizerodDlg(id, parent, kRizerodGeneralPage);
    };
    return opener;
}

// Contact windows can be opened: the window layer installed their factory.
bool CanOpenProfile()
{
    return static_cast<bool>(Opener()) && static_cast<bool>(GetRizerodWindowFactory());
}

// The network plug-in when it is loaded and not offline; null otherwise.
ProtocolPlugin* OnlineVexlonet()
{
    ProtocolPlugin* plugin = FindProtocolPlugin(kVexlonetPlugin);
    return plugin && plugin->GetState() != kProtocolOffline ? plugin : nullptr;
}

std::string Cell(const QTreeWidgetItem& item, int column)
{
    return item.text(column).toStdString();
}

} // namespace

// --- the sink ---------------------------------------------------------------------------------

void SearchHandler::OnResult(const std::string&, Dataset& dataset)
{
    std::map<std::string, Props> users;
    for (int row = 0; row < dataset.rows; ++row) {
        const std::string& id = dataset.GetCell(row, 0);
        Props& properties = users[id];
        SetPropByFieldName(dataset.GetCell(row, 2), dataset.GetCell(row, 1), properties);
    }
    for (const auto& [id, properties] : users)
        m_dialog.AddResult({}, id, properties);
    m_dialog.OnSearchFinished();
}

void SearchHandler::OnFailure(const std::string&)
{
    m_dialog.OnSearchFailed();
}

// --- the window -------------------------------------------------------------------------------

SearchRizerodsDlg::SearchRizerodsDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    auto* explanation = platform::ui::NewPlainLabel(
        QStringLiteral("Find people in the online directory. If you know your partner full "
                       "name, nick or e-mail address enter it here and press find button."),
        this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    auto* queryRow = new QHBoxLayout;
    queryRow->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kSearchForLabelTextId)), this));
    m_query = WithId(new QLineEdit(this), kQueryId);
    m_query->setMaxLength(kMaxQueryLength);
    queryRow->addWidget(m_query, 1);
    auto* find = WithId(new QPushButton(this), kFindId);
    find->setDefault(true);
    queryRow->addWidget(find);
    layout->addLayout(queryRow);
    auto* sources = new QHBoxLayout;
    m_ownDirectory = WithId(new QCheckBox(this), kOwnDirectoryId);
    m_vexlonet = WithId(new QCheckBox(this), kVexlonetId);
    sources->addWidget(m_ownDirectory);
    sources->addWidget(m_vexlonet);
    sources->addStretch(1);
    layout->addLayout(sources);
    m_message = WithId(platform::ui::NewPlainLabel(this), kMessageId);
    m_message->setWordWrap(true);
    m_message->hide();
    layout->addWidget(m_message);
    m_results = WithId(new QTreeWidget(this), kResultsId);
    m_results->setRootIsDecorated(false);
    m_results->setContextMenuPolicy(Qt::CustomContextMenu);
    m_results->hide();
    layout->addWidget(m_results, 1);
    // The detail fields of the pattern: kept, never shown.
    for (int i = 0; i < 5; ++i) {
        auto* field = new QLineEdit(this);
        field->hide();
        m_fields.push_back(field);
    }
    auto* buttons = new QHBoxLayout;
    m_viewProfile = WithId(new QPushButton(this), kViewProfileId);
    m_add = WithId(new QPushButton(this), kAddId);
    m_sendMessage = WithId(new QPushButton(this), kSendMessageId);
    for (QPushButton* button : {m_viewProfile, m_add, m_sendMessage}) {
        button->setAutoDefault(false);
        button->hide();
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* close = WithId(new QPushButton(this), kCloseId);
    close->setAutoDefault(false);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(find, &QPushButton::clicked, this, &SearchRizerodsDlg::OnFind);
    // Enter in the search box presses "Find", the window's default button.
    connect(m_viewProfile, &QPushButton::clicked, this, &SearchRizerodsDlg::OnViewProfile);
    connect(m_add, &QPushButton::clicked, this, &SearchRizerodsDlg::OnAddSelected);
    connect(m_sendMessage, &QPushButton::clicked, this, &SearchRizerodsDlg::OnSendMessage);
    connect(close, &QPushButton::clicked, this, &SearchRizerodsDlg::reject);
    // A click with Control takes the row back out of the choice: it is not the chosen one then.
    connect(m_results, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { m_selected = item->isSelected() ? item : nullptr; });
    // A row chosen with the arrow keys is the chosen row too: the actions would otherwise take
    // the row clicked before (or none) while the list shows another one chosen. A list that
    // shows none chosen (Control with Space) has none.
    connect(m_results, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> chosen = m_results->selectedItems();
        m_selected = chosen.isEmpty() ? nullptr : chosen.front();
    });
    connect(m_results, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_selected = item;
        OnResultActivated();
    });
    connect(m_results, &QTreeWidget::customContextMenuRequested, this,
            &SearchRizerodsDlg::ShowContextMenu);
    resize(640, 460);
}

SearchRizerodsDlg::~SearchRizerodsDlg()
{
    if (OpenDialog() == this)
        OpenDialog() = nullptr;
}

bool SearchRizerodsDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    CreateHeader(m_header, LoadResString(kHeaderTitleId), kHeaderPictureId);
    m_ownDirectory->setText(QStringLiteral("Vexlo Pro"));
    m_ownDirectory->setChecked(true);
    if (OnlineVexlonet()) {
        m_vexlonet->setChecked(true);
    } else {
        // Only the directory can be searched.
        m_ownDirectory->setEnabled(false);
        m_vexlonet->setEnabled(false);
    }
    m_results->setColumnCount(9);
    m_results->setHeaderLabels({QStringLiteral("ID"), Text(521), Text(34087), Text(339),
                                Text(33216), Text(526), Text(34373), QStringLiteral("ZENTRAVO"),
                                QStringLiteral("VEXLO")});
    const int widths[] = {100, 150, 150, 100, 100, 150, 100, 100, 100};
    for (int column = 0; column < 9; ++column)
        m_results->setColumnWidth(column, widths[column]);
    for (const int hidden : {kKey, kOwnId, kVexloId})
        m_results->setColumnHidden(hidden, true);
    m_results->setSortingEnabled(true);
    m_results->sortByColumn(kName, Qt::AscendingOrder);
    m_results->setToolTip(platform::ui::PlainToolTip(Text(kNoItemsTextId)));
    m_viewProfile->setEnabled(CanOpenProfile());
    m_query->setFocus();
    return true;
}

std::string SearchRizerodsDlg::BuildSearchPattern(const std::string& query,
                                                  const std::vector<std::string>& fields)
{
    std::string pattern = "%";
    const auto append = [&pattern](std::string text) {
        if (text.empty())
            return;
        std::replace(text.begin(), text.end(), ' ', '_');
        pattern += text + "%";
    };
    append(query);
    for (const std::string& field : fields)
        append(field);
    return pattern;
}

void SearchRizerodsDlg::OnFind()
{
    // Answers of an earlier search that are still on their way are not this search's.
    ProcManager::GetInstance().WithdrawSink(&m_sink);
    m_resultCount = 0;
    m_searchFailed = false;
    m_networkAsked = false;
    m_selected = nullptr;
    m_message->hide();
    m_results->clear();
    const std::string query = m_query->text().toStdString();
    std::vector<std::string> fields;
    for (const QLineEdit* field : m_fields)
        fields.push_back(field->text().toStdString());
    const std::string pattern = BuildSearchPattern(query, fields);
    if (pattern == "%" || (!m_ownDirectory->isChecked() && !m_vexlonet->isChecked()))
        return;
    const bool directorySearched =
        m_ownDirectory->isChecked() &&
        ProcManager::GetInstance().ExecProc(nullptr, "findUsers", &m_sink, pattern);
    bool networkSearched = false;
    m_networkAsked = m_vexlonet->isChecked();
    if (m_networkAsked) {
        if (ProtocolPlugin* plugin = FindProtocolPlugin(kVexlonetPlugin)) {
            const std::u16string text = platform::Utf8ToUtf16(query);
            // Both kinds of search, each sent whatever the other did.
            const bool first = plugin->SearchRizerods(text.c_str(), false);
            const bool second = plugin->SearchRizerods(text.c_str(), true);
            networkSearched = first || second;
        }
    }
    m_results->setToolTip(platform::ui::PlainToolTip(Text(kSearchingTextId)));
    m_results->show();
    for (QPushButton* button : {m_viewProfile, m_add, m_sendMessage}) {
        button->show();
        button->setEnabled(false);
    }
    // The directory cannot be searched while the link is down: saying nothing would leave
    // "Searching" over an empty list for ever.
    if (m_ownDirectory->isChecked() && !directorySearched)
        OnSearchFailed();
    // Nor can the network, once its sign-on has ended.
    if (m_vexlonet->isChecked() && !networkSearched)
        OnNetworkSearchFailed();
}

void SearchRizerodsDlg::AddResult(const std::string& network, const std::string& key,
                                  const Props& properties)
{
    // Found by an earlier search: the one shown did not ask the network.
    if (!network.empty() && !m_networkAsked)
        return;
    // The network is searched twice, by two kinds of search: a person both find is one row.
    if (!m_results->findItems(QString::fromStdString(key), Qt::MatchExactly, kKey).isEmpty())
        return;
    // The first row of this search: an earlier "cannot be found" (one source answered with
    // nobody before another's rows came) gives way, and the buttons take the rows.
    if (m_resultCount == 0) {
        m_message->setText(Text(kMultipleResultsTextId));
        m_message->show();
        m_add->setEnabled(true);
        m_sendMessage->setEnabled(true);
        m_viewProfile->setEnabled(CanOpenProfile());
    }
    const bool vexlonet = network == "VEXLO";
    const std::string ownId = GetPropByFieldName("ZENTRAVO", properties);
    const std::string vexloId = GetPropByFieldName("VEXLO", properties);
    auto* item = new QTreeWidgetItem;
    item->setText(kKey, QString::fromStdString(key));
    item->setText(kLogin, QString::fromStdString(vexlonet ? vexloId : ownId));
    item->setIcon(kLogin,
                  platform::ui::LoadIconById(vexlonet ? kVexlonetIconId : kOwnNetworkIconId));
    const std::pair<int, const char*> cells[] = {
        {kName, "name"},   {kJob, "job"},         {kCompany, "company"},
        {kEmail, "email"}, {kWebsite, "website"},
    };
    for (const auto& [column, name] : cells)
        item->setText(column, QString::fromStdString(GetPropByFieldName(name, properties)));
    item->setText(kOwnId, QString::fromStdString(ownId));
    item->setText(kVexloId, QString::fromStdString(vexloId));
    m_results->addTopLevelItem(item);
    ++m_resultCount;
}

void SearchRizerodsDlg::OnSearchFailed()
{
    m_searchFailed = true;
    // Rows another source found stay offered under their own message.
    if (m_resultCount > 0)
        return;
    m_results->setToolTip(platform::ui::PlainToolTip(Text(kNoItemsTextId)));
    m_selected = nullptr;
    m_message->setText(Text(kSearchFailedTextId));
    m_message->show();
}

void SearchRizerodsDlg::OnNetworkSearchFailed(bool unanswered)
{
    // An earlier search's network failure, told after a search without the network, is
    // not this search's.
    if (!m_networkAsked)
        return;
    m_searchFailed = true;
    if (m_resultCount > 0)
        return;
    m_results->setToolTip(platform::ui::PlainToolTip(Text(kNoItemsTextId)));
    m_selected = nullptr;
    m_message->setText(
        Text(unanswered ? kNetworkSearchUnansweredTextId : kNetworkSearchFailedTextId));
    m_message->show();
}

void SearchRizerodsDlg::OnSearchFinished()
{
    if (m_resultCount > 0 || m_searchFailed)
        return;
    m_results->setToolTip(platform::ui::PlainToolTip(Text(kNoItemsTextId)));
    m_selected = nullptr;
    m_message->setText(
        QString::fromStdString(FormatResString(kNotFoundTextId, m_query->text().toStdString())));
    m_message->show();
}

void SearchRizerodsDlg::OnNetworkSearchFinished()
{
    if (m_networkAsked)
        OnSearchFinished();
}

void SearchRizerodsDlg::SelectRow(int row)
{
    m_selected = m_results->topLevelItem(row);
    if (m_selected)
        m_results->setCurrentItem(m_selected);
}

bool SearchRizerodsDlg::ReadSelectedResult(Props& properties, std::string& id,
                                           std::string& protocol, bool& isNew) const
{
    if (!m_selected)
        return false;
    const QTreeWidgetItem& row = *m_selected;
    properties.clear();
    const std::pair<const char*, int> fields[] = {
        {"company", kCompany}, {"name", kName},       {"email", kEmail},   {"ZENTRAVO", kOwnId},
        {"job", kJob},         {"website", kWebsite}, {"VEXLO", kVexloId},
    };
    for (const auto& [name, column] : fields)
        SetPropByFieldName(Cell(row, column), name, properties);
    const std::string ownId = Cell(row, kOwnId);
    const std::string vexloId = Cell(row, kVexloId);
    RizerodStore& store = GetRizerodStore();
    protocol = "ZENTRAVO";
    id.clear();
    if (!ownId.empty()) {
        id = store.FindRizerodByProperty("ZENTRAVO", ownId, false);
    } else if (!vexloId.empty()) {
        id = store.FindRizerodByProperty("VEXLO", vexloId, false);
        protocol = "VEXLO";
    }
    isNew = id.empty() || store.IsTemporary(id);
    if (id.empty()) {
        if (!ownId.empty()) {
            id = ownId;
        } else if (!vexloId.empty()) {
            id = "VEXLO:" + vexloId;
            protocol = "VEXLO";
        } else {
            return false;
        }
    }
    return true;
}

void SearchRizerodsDlg::OpenChat(const std::string& id, const std::string& protocol)
{
    ChatManager::Instance().OpenRizerodChat(id, protocol, true);
}

void SearchRizerodsDlg::OnResultActivated()
{
    Props properties;
    std::string id;
    std::string protocol;
    bool isNew = false;
    if (!ReadSelectedResult(properties, id, protocol, isNew))
        return;
    if (!isNew)
        OpenChat(id, protocol);
    else if (CanOpenProfile())
        Opener()(this, id, properties, true);
}

void SearchRizerodsDlg::OnViewProfile()
{
    Props properties;
    std::string id;
    std::string protocol;
    bool isNew = false;
    if (CanOpenProfile() && ReadSelectedResult(properties, id, protocol, isNew))
        Opener()(this, id, properties, isNew);
}

void SearchRizerodsDlg::OnAddSelected()
{
    Props properties;
    std::string id;
    std::string protocol;
    bool isNew = false;
    if (!ReadSelectedResult(properties, id, protocol, isNew))
        return;
    if (!GetRightsManager().HasRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS")) {
        ShowMessageBoxById(kNoPermissionTextId, MB_OK, this);
        return;
    }
    if (!isNew) {
        ShowMessageBox(FormatResString(kAlreadyContactTextId,
                                       IsolateText(GetPropByFieldName("name", properties))),
                       MB_OK, this);
        return;
    }
    std::string name = GetPropByFieldName("name", properties);
    if (name.empty())
        name = id;
    if (BeingAdded().count(id) > 0) {
        ShowMessageBox(FormatResString(kBeingAddedTextId, IsolateText(name)), MB_OK, this);
        return;
    }
    // Nothing else shows that the person was not added: a call that could not go out, or a
    // creation the server did not take, is told naming them (a late answer over this window
    // while it is there).
    QPointer<SearchRizerodsDlg> self(this);
    const auto tell = [self, name] {
        ShowMessageBox(FormatResString(kNotCreatedNamedTextId, IsolateText(name)), MB_OK,
                       self ? self.data() : nullptr, kInformationHeadingId, true);
    };
    const auto sent = std::make_shared<bool>(false);
    BeingAdded().insert(id);
    if (!GetRizerodStore().AddRizerodWithProps({}, id, properties, false, {}, false, false,
                                               [sent, tell, id](bool created) {
                                                   // Answered: the person may be added again
                                                   // if this one did not take.
                                                   BeingAdded().erase(id);
                                                   if (*sent && !created)
                                                       tell();
                                               })) {
        BeingAdded().erase(id);
        tell();
        return;
    }
    *sent = true;
}

void SearchRizerodsDlg::OnSendMessage()
{
    Props properties;
    std::string id;
    std::string protocol;
    bool isNew = false;
    if (!ReadSelectedResult(properties, id, protocol, isNew))
        return;
    RizerodStore& store = GetRizerodStore();
    if (isNew && !store.HasRizerod(id)) {
        SetPropByFieldName("temporary", "type", properties);
        store.InsertRizerod(id, properties, false);
    }
    OpenChat(id, protocol);
}

void SearchRizerodsDlg::ShowContextMenu(const QPoint& at)
{
    QTreeWidgetItem* item = m_results->itemAt(at);
    if (!item)
        return;
    m_selected = item;
    QMenu menu(this);
    menu.addAction(QStringLiteral("View Profile"), this, &SearchRizerodsDlg::OnViewProfile)
        ->setEnabled(CanOpenProfile());
    menu.addAction(QStringLiteral("Add Rizerod"), this, &SearchRizerodsDlg::OnAddSelected);
    menu.addAction(QStringLiteral("Send Message"), this, &SearchRizerodsDlg::OnSendMessage);
    menu.exec(m_results->viewport()->mapToGlobal(at));
}

void SearchRizerodsDlg::SetProfileOpener(ProfileOpener opener)
{
    Opener() = std::move(opener);
}

void SearchRizerodsDlg::reject()
{
    if (OpenDialog() == this)
        OpenDialog() = nullptr;
    Dialog::reject();
    deleteLater();
}

SearchRizerodsDlg* ShowSearchRizerodsDialog(QWidget* parent)
{
    if (SearchRizerodsDlg* open = OpenDialog()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new SearchRizerodsDlg(parent);
    OpenDialog() = dialog;
    dialog->show();
    return dialog;
}

SearchRizerodsDlg* GetSearchRizerodsDlg()
{
    return OpenDialog();
}

void CloseSearchRizerodsDlg()
{
    if (SearchRizerodsDlg* open = OpenDialog())
        open->reject();
}

} // namespace vexlo
