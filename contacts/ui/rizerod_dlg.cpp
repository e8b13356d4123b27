#include "contacts/ui/rizerod_dlg.h"

#include "administration/rights_manager.h"
#include "administration/ui/account_wizard_dlg.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_windows.h"
#include "contacts/ui/general_page.h"
#include "contacts/ui/rizerod_pages.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "contacts/vcard.h"
#include "controls/owned_dialog.h"
#include "conversations/chat_manager.h"
#include "core/forbidden_menu_items.h"
#include "core/host_window.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/menu/menu.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/plain_text.h"
#include "platform/win/message.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

// Strings.
constexpr std::uint32_t kGeneralTextId = 34081;
constexpr std::uint32_t kHistoryTextId = 34659;
constexpr std::uint32_t kCalendarTextId = 34482;
constexpr std::uint32_t kAllFieldsTextId = 34351;
constexpr std::uint32_t kUserTextId = 34532;
constexpr std::uint32_t kRizerodTextId = 33223;
constexpr std::uint32_t kSaveChangesTextId = 34719;
constexpr std::uint32_t kNoTitleTextId = 34364;
constexpr std::uint32_t kMenuBarTextId = 461;
constexpr std::uint32_t kSupportAddressId = 34214;
// "The contact could not be saved: ..." and the vCard failures.
constexpr std::uint32_t kNotSavedTextId = 61341;
constexpr std::uint32_t kVCardNotWrittenTextId = 61342;
constexpr std::uint32_t kVCardNotReadTextId = 61343;
constexpr std::uint32_t kVCardPartlyReadTextId = 61344;
// "Saving..." in the caption, and "The new contact could not be created ...".
constexpr std::uint32_t kSavingTextId = 61490;
constexpr std::uint32_t kNotCreatedTextId = 61491;
// "The new contact %1 could not be created ...", when its window no longer shows it.
constexpr std::uint32_t kNotCreatedNamedTextId = 61493;
// "Your changes were not saved yet: ..." while the server has not answered the creation.
constexpr std::uint32_t kCreationWaitsTextId = 61513;
// "The contact %1 could not be saved: it was removed from the contact list ...".
constexpr std::uint32_t kNoLongerListedTextId = 61601;
// "The contact %1 was created, but the details you typed could not be saved ...", when its
// window no longer shows it.
constexpr std::uint32_t kCreatedWithoutValuesTextId = 61766;

constexpr const char* kOwnProfileRight = "OPERATORS_EDIT_MY_PROFILE";

// The calendar page's commands: its views, a new task and the date picker.
constexpr int kCalendarCommands[] = {34414, 34415, 34416, 34417, 34394, 34418};
// Help commands the main window runs.
constexpr int kMainWindowCommands[] = {32964, 32786, 32887, 32941};
constexpr int kCmdContents = 32820;
constexpr int kCmdCheckForUpdate = 32786;
constexpr int kSupportCommands[] = {34213, 32892, 32846};

// Menu 34347. "&Customize" is not offered: its keyboard and options pages cannot be built
// with this window toolkit, so no page would be left.
constexpr const char* kMenuResource = R"(POPUP "&File"
BEGIN
    POPUP "&New"
    BEGIN
        MENUITEM "Rizerod...\tCtrl+N", 34352
        MENUITEM "Rizerod from Same Company...", 34365
        MENUITEM "New Rizerod from Same Group...", 34512
    END
    MENUITEM SEPARATOR
    MENUITEM "Save\tCtrl+S", 34349
    MENUITEM "Save and Close", 34354
    MENUITEM "Save and New", 34355
    MENUITEM SEPARATOR
    MENUITEM "Import from vCard...", 34363
    MENUITEM "Export to vCard...", 34353
    MENUITEM SEPARATOR
    MENUITEM "Remove", 34356
    MENUITEM SEPARATOR
    MENUITEM "Close\tAlt+F4", 34357
END
POPUP "&Edit"
BEGIN
    MENUITEM "&Undo", 57643
    MENUITEM SEPARATOR
    MENUITEM "Cu&t", 57635
    MENUITEM "&Copy", 57634
    MENUITEM "&Paste", 57637
END
POPUP "&Actions"
BEGIN
    MENUITEM "Send Message\tCtrl+M", 34368
    MENUITEM "Send E-mail", 34369
    MENUITEM "Send Document", 34370
    MENUITEM SEPARATOR
    MENUITEM "Previous contact\tAlt+Up", 34358
    MENUITEM "Next contact\tAlt+Down", 34359
    MENUITEM SEPARATOR
    MENUITEM "Search Rizerods...", 34483
    MENUITEM "Import Rizerods...", 34375
END
POPUP "&Help"
BEGIN
    MENUITEM "&Contents", 32820
    MENUITEM "&Tip of the day...", 32964
    MENUITEM SEPARATOR
    MENUITEM "C&heck for Update", 32786
    MENUITEM "&Diagnostics...", 32887
    MENUITEM "&Report a Problem", 34213
    MENUITEM SEPARATOR
    MENUITEM "&Welcome screen", 35075
    MENUITEM "&About...", 57664
END
)";

// The buttons of toolbar 34346 (0: a separator, the drop-down: the contact list).
struct ToolButton
{
    int id;
    const char* text;
};
constexpr ToolButton kToolButtons[] = {
    {RizerodDlg::kCmdSaveAndClose, "Save and Close"},
    {RizerodDlg::kCmdSaveAndNew, "Save and New"},
    {0, nullptr},
    {RizerodDlg::kCmdSendMessage, "Send Message"},
    {RizerodDlg::kCmdSendDocument, "Send Document"},
    {0, nullptr},
    {RizerodDlg::kContactComboId, nullptr},
    {0, nullptr},
    {RizerodDlg::kCmdPrevious, "Previous contact"},
    {RizerodDlg::kCmdNext, "Next contact"},
    {0, nullptr},
    {kCmdContents, "Help"},
};

// Accelerator table 34361.
struct Key
{
    QKeyCombination key;
    int command;
};
const Key kKeys[] = {
    {Qt::CTRL | Qt::Key_S, RizerodDlg::kCmdSave},
    {Qt::CTRL | Qt::Key_N, RizerodDlg::kCmdNew},
    {Qt::CTRL | Qt::Key_M, RizerodDlg::kCmdSendMessage},
    {Qt::ALT | Qt::Key_F4, RizerodDlg::kCmdClose},
    {Qt::ALT | Qt::Key_Up, RizerodDlg::kCmdPrevious},
    {Qt::ALT | Qt::Key_Down, RizerodDlg::kCmdNext},
};

// The contact window opened last, for the cascade.
QPointer<RizerodDlg>& LastOpened()
{
    static QPointer<RizerodDlg> last;
    return last;
}

std::map<int, RizerodPageFactory>& PageFactories()
{
    static std::map<int, RizerodPageFactory> factories;
    return factories;
}

RizerodDlg::FileChooser& OpenChooser()
{
    static RizerodDlg::FileChooser chooser;
    return chooser;
}

RizerodDlg::FileChooser& SaveChooser()
{
    static RizerodDlg::FileChooser chooser;
    return chooser;
}

// A vCard file, chosen in a dialog over the window. A sign-out closes the window while the
// dialog is open and takes the dialog with it: nothing is chosen then.
std::string ChooseVCardFile(QWidget* window, QFileDialog::AcceptMode mode, const QString& offered)
{
    OwnedDialog dialog(new QFileDialog(window, {}, offered, QStringLiteral("VCARD (*.vcf)")));
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().front().toStdString();
}

std::string ValueOf(const Rizerod& contact, std::string_view name)
{
    Property field;
    return GetRizerodStore().FindPropertyByName(&field, name) ? contact.GetProperty(field.key)
                                                              : std::string();
}

// Whether the stored contact under id lacks any of the values given (all of them when it is
// not stored).
bool LacksValues(const Props& values, const std::string& id)
{
    const Rizerod* stored = GetRizerodStore().FindRizerod(id);
    return std::any_of(values.begin(), values.end(), [stored](const auto& entry) {
        const auto& [key, value] = entry;
        return !value.empty() && value != "$" && (!stored || stored->GetProperty(key) != value);
    });
}

bool HasRight(const char* right)
{
    return GetRightsManager().HasRight(right);
}

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

} // namespace

void SetRizerodPageFactory(int pageId, RizerodPageFactory factory)
{
    SetRizerodPageAvailable(pageId, static_cast<bool>(factory));
    if (factory)
        PageFactories()[pageId] = std::move(factory);
    else
        PageFactories().erase(pageId);
}

const RizerodPageFactory* GetRizerodPageFactory(int pageId)
{
    const auto found = PageFactories().find(pageId);
    return found == PageFactories().end() ? nullptr : &found->second;
}

void RizerodDlg::SetVCardFileChoosers(FileChooser open, FileChooser save)
{
    OpenChooser() = std::move(open);
    SaveChooser() = std::move(save);
}

RizerodDlg::RizerodDlg(QWidget* parent)
    : Dialog(0, parent), m_router(std::make_unique<platform::ui::CommandRouter>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::Window);
    setWindowFlag(Qt::WindowMinMaxButtonsHint);

    m_tabs = new QTabWidget(this);
    platform::ui::SetDlgCtrlID(m_tabs, kTabControlId);
    m_generalPage = new GeneralPage(m_tabs);
    const std::pair<int, std::uint32_t> tabs[] = {{kRizerodGeneralPage, kGeneralTextId},
                                                  {kRizerodHistoryPage, kHistoryTextId},
                                                  {kRizerodCalendarPage, kCalendarTextId},
                                                  {kRizerodAllFieldsPage, kAllFieldsTextId}};
    for (const auto& [page, text] : tabs) {
        QWidget* widget = m_generalPage;
        if (page != kRizerodGeneralPage) {
            widget = nullptr;
            if (const RizerodPageFactory* factory = GetRizerodPageFactory(page)) {
                if (std::unique_ptr<RizerodPage> made = (*factory)(*this, m_tabs)) {
                    widget = made->GetWidget();
                    m_pages[page] = std::move(made);
                }
            }
            // A tab whose page is not installed shows an empty page.
            if (!widget)
                widget = new QWidget(m_tabs);
        }
        m_tabs->addTab(widget, Text(text));
        m_tabPages.push_back(page);
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_switching || index < 0 || index >= static_cast<int>(m_tabPages.size()))
            return;
        SwitchPage(m_tabPages[static_cast<std::size_t>(index)]);
    });

    BuildBars();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_tabs, 1);

    RegisterCommands();
    for (const Key& key : kKeys) {
        auto* shortcut = new QShortcut(QKeySequence(key.key), this);
        connect(shortcut, &QShortcut::activated, this,
                [this, command = key.command] { m_router->Invoke(command); });
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_router->UpdateCommandUI();
        if (m_combo) {
            for (const auto& [index, id] : m_comboIds) {
                if (id == m_contact.GetId() && m_combo->currentIndex() != index)
                    m_combo->setCurrentIndex(index);
            }
            m_combo->setEnabled(true);
        }
    });
}

RizerodDlg::~RizerodDlg()
{
    GetRizerodStore().UnregisterRizerodDlg(this);
}

void RizerodDlg::BuildBars()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(Text(kMenuBarTextId));
    platform::ui::SetDlgCtrlID(m_menuBar, kMenuBarId);
    connect(m_menuBar, &QMenuBar::triggered, this, [this](QAction* action) {
        if (const platform::UINT id = platform::ui::GetActionCommandId(action))
            m_router->Invoke(static_cast<int>(id));
    });

    m_toolBar = new QToolBar(QStringLiteral("Standard"), this);
    platform::ui::SetDlgCtrlID(m_toolBar, kToolBarId);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolButton& button : kToolButtons) {
        if (button.id == 0) {
            m_toolBar->addSeparator();
        } else if (button.id == kContactComboId) {
            m_combo = new QComboBox(m_toolBar);
            platform::ui::SetDlgCtrlID(m_combo, kContactComboId);
            m_combo->setFixedWidth(180);
            m_combo->view()->setMinimumWidth(180);
            m_toolBar->addWidget(m_combo);
            connect(m_combo, &QComboBox::activated, this, [this](int index) {
                const auto found = m_comboIds.find(index);
                if (found != m_comboIds.end() && found->second != m_contact.GetId())
                    MoveToRizerod(found->second);
            });
        } else {
            m_router->SetActionText(button.id, QString::fromUtf8(button.text));
            QAction* action = m_router->GetAction(button.id);
            action->setToolTip(platform::ui::PlainToolTip(QString::fromUtf8(button.text)));
            m_toolBar->addAction(action);
        }
    }
}

bool RizerodDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    UpdateTitle({});
    FillContactCombo();

    platform::Menu menu;
    if (std::optional<platform::Menu> loaded = platform::LoadMenu(kMenuBarId)) {
        menu = std::move(*loaded);
    } else if (std::optional<platform::Menu> parsed =
                   platform::ParseMenuResource(kMenuResource, nullptr)) {
        platform::MenuResources::Instance().Register(kMenuBarId, *parsed);
        menu = std::move(*parsed);
    }
    RemoveForbiddenMenuItems(menu);
    m_menuBar->clear();
    for (int position = 0; position < menu.GetMenuItemCount(); ++position) {
        const platform::MenuItem* item = menu.ItemAt(position);
        if (item && item->subMenu)
            platform::ui::FillQMenu(m_menuBar->addMenu(QString::fromStdString(item->text)),
                                    *item->subMenu, m_router.get());
    }

    SelectPage(m_currentPage);
    resize(std::max(width(), 740) + 120, std::max(height(), 620));

    m_generalPage->Initialize(this, m_contact);
    for (auto& [page, content] : m_pages)
        content->Initialize(*this, m_contact);
    m_timer->start();
    m_router->UpdateCommandUI();

    // Centred on the parent, or 30 pixels right of and below the contact window opened last
    // while that one is shown in normal state; pulled back onto the screens when an edge
    // lies outside.
    if (QWidget* owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    const QPointer<RizerodDlg>& last = LastOpened();
    if (last && last != this && last->isVisible() &&
        !(last->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        move(last->pos() + QPoint(kCascade, kCascade));
    LastOpened() = this;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        // A window larger than the screens stays where the cascade put it: centring it
        // would push its caption above the top edge.
        const QRect frame(pos(), size());
        if (!desktop.contains(frame) && desktop.width() >= frame.width() &&
            desktop.height() >= frame.height())
            move(desktop.center() - rect().center());
    }
    return true;
}

// --- the contact -----------------------------------------------------------------------------

void RizerodDlg::LoadRizerod(const Rizerod& contact, bool isUser, bool publicDataFlag)
{
    AskSaveChanges();
    m_contact = Rizerod(contact.GetId(), contact.GetProperties(), contact.IsShared());
    m_contact.SetNewPassword(contact.GetNewPassword());
    m_loadedValues = contact.GetProperties();
    m_publicDataFlag = publicDataFlag;
    const RizerodStore& store = GetRizerodStore();
    m_listed = store.HasRizerod(m_contact.GetId()) && !store.IsNewRizerod(m_contact) &&
               !store.IsTemporary(m_contact.GetId());
    const std::string account = GetSessionContext().GetAccountNumber();
    m_isUser = isUser || (!account.empty() && ValueOf(m_contact, "licence") == account &&
                          !ValueOf(m_contact, "ZENTRAVO").empty());
    m_generalPage->SetRizerod(m_contact, m_isUser);
    for (auto& [page, content] : m_pages)
        content->SetRizerod(m_contact);
    // Another contact: the save commands no longer wait for a creation of the one before.
    if (m_router)
        m_router->UpdateCommandUI();
}

void RizerodDlg::RefreshPages()
{
    m_generalPage->Load(m_contact);
    for (int page : {kRizerodAllFieldsPage, kRizerodCalendarPage}) {
        if (RizerodPage* content = GetPage(page))
            content->Fill(m_contact);
    }
    UpdateTitle(m_generalPage->Edit(GeneralPage::kNameId)->text().toStdString());
}

void RizerodDlg::MoveRizerodId(const std::string& newId)
{
    Rizerod moved(newId, m_contact.GetProperties(), m_contact.IsShared());
    // A person outside the list went to the server as a contact of the list: the window's
    // copy says so too, or its next save would take it for a stranger and add it again.
    Property type;
    if (GetRizerodStore().FindPropertyByName(&type, "type")) {
        for (Props* values : {&moved.GetProperties(), &m_loadedValues}) {
            if (const auto found = values->find(type.key);
                found != values->end() && found->second == "temporary")
                found->second = "normal";
        }
    }
    moved.SetNewPassword(m_contact.GetNewPassword());
    moved.SetAvatarPath(m_contact.GetAvatarPath());
    m_contact = std::move(moved);
    // The server named the contact: from now on it is one of the list.
    m_listed = GetRizerodStore().HasRizerod(newId);
    m_generalPage->MoveRizerodId(newId);
    for (auto& [page, content] : m_pages)
        content->SetRizerod(m_contact);
    UpdateTitle(m_generalPage->Edit(GeneralPage::kNameId)->text().toStdString());
}

bool RizerodDlg::CreateRizerodWindow(void* parent)
{
    return Create(IDD, static_cast<QWidget*>(parent));
}

void RizerodDlg::BringToFront()
{
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)));
    show();
    raise();
    activateWindow();
}

RizerodPage* RizerodDlg::GetPage(int page) const
{
    const auto found = m_pages.find(page);
    return found == m_pages.end() ? nullptr : found->second.get();
}

// --- pages -------------------------------------------------------------------------------------

void RizerodDlg::SelectPage(int page)
{
    m_previousPage = m_currentPage;
    m_currentPage = page;
    const auto found = std::find(m_tabPages.begin(), m_tabPages.end(), page);
    if (found == m_tabPages.end())
        return;
    m_switching = true;
    m_tabs->setCurrentIndex(static_cast<int>(found - m_tabPages.begin()));
    m_switching = false;
}

bool RizerodDlg::SwitchPage(int page)
{
    CommitEdits();
    if (m_currentPage == kRizerodGeneralPage)
        m_generalPage->Save(m_contact);
    else if (m_currentPage == kRizerodAllFieldsPage && GetPage(kRizerodAllFieldsPage))
        GetPage(kRizerodAllFieldsPage)->Save(m_contact);
    if (page == kRizerodGeneralPage)
        m_generalPage->Load(m_contact);
    else if (page == kRizerodAllFieldsPage && GetPage(kRizerodAllFieldsPage))
        GetPage(kRizerodAllFieldsPage)->Fill(m_contact);
    m_previousPage = m_currentPage;
    m_currentPage = page;
    return true;
}

void RizerodDlg::CollectPages()
{
    CommitEdits();
    const int index = m_tabs->currentIndex();
    const int selected =
        index >= 0 && index < static_cast<int>(m_tabPages.size()) ? m_tabPages[index] : -1;
    RizerodPage* allFields = GetPage(kRizerodAllFieldsPage);
    if (selected == kRizerodGeneralPage) {
        if (allFields)
            allFields->Save(m_contact);
        m_generalPage->Save(m_contact);
    } else if (selected == 3 || selected == kRizerodAllFieldsPage) {
        m_generalPage->Save(m_contact);
        if (allFields)
            allFields->Save(m_contact);
    }
    // Operators of the own account are always shared.
    if (m_isUser)
        m_contact.SetShared(true);
}

bool RizerodDlg::IsModified() const
{
    const RizerodPage* allFields = GetPage(kRizerodAllFieldsPage);
    return m_generalPage->IsModified() || (allFields && allFields->IsModified());
}

void RizerodDlg::CommitEdits()
{
    for (auto& [page, content] : m_pages)
        content->CommitEdits();
}

void RizerodDlg::ClearModified()
{
    m_generalPage->SetModified(false);
    for (auto& [page, content] : m_pages)
        content->ClearModified();
}

// --- saving ----------------------------------------------------------------------------------

bool RizerodDlg::IsCreating() const
{
    return !m_creatingId.empty() && m_creatingId == m_contact.GetId();
}

bool RizerodDlg::Save()
{
    // A second creation of the same contact would add it twice: what was typed meanwhile
    // stays in the window, to be saved once the server has answered the first.
    if (IsCreating())
        return false;
    CollectPages();
    RizerodStore& store = GetRizerodStore();
    const std::string id = m_contact.GetId();
    std::string name = ValueOf(m_contact, "name");
    for (const char* other : {"ZENTRAVO", "email"}) {
        if (name.empty())
            name = ValueOf(m_contact, other);
    }
    if (name.empty())
        name = LoadResString(kNoTitleTextId);
    // A contact that left the list while the window was open (a new download no longer
    // lists it, or it was deleted) would be added back by the save, against the colleague
    // or the server that removed it. The typed values stay in the window.
    if (m_listed && (!store.HasRizerod(id) || store.IsTemporary(id))) {
        ShowMessageBox(FormatResString(kNoLongerListedTextId, IsolateText(name)), MB_OK, this,
                       kInformationHeadingId, true);
        return false;
    }
    const bool creating = store.IsNewRizerod(m_contact);
    // The answer may come after the window closed, or moved on to another contact: then
    // nothing shows the contact, and a failure is told naming it.
    QPointer<RizerodDlg> self(this);
    // A creation that could not go out is told by this Save.
    const auto sent = std::make_shared<bool>(false);
    // The store adds a person outside the list as one of the list: so does what the created
    // contact is compared with.
    Props typed = m_contact.GetProperties();
    Property type;
    if (store.FindPropertyByName(&type, "type")) {
        if (const auto found = typed.find(type.key);
            found != typed.end() && found->second == "temporary")
            found->second = "normal";
    }
    // A contact the server named may still lack what was typed (the link ended before its
    // values went out): with no window showing it, nothing else holds them, so the operator
    // is told to type them again.
    const auto ended = [self, id, name, sent, typed = std::move(typed)](bool created,
                                                                        const std::string& newId) {
        if (!*sent || (self && self->CreationEnded(id, created, newId)))
            return;
        if (created && !LacksValues(typed, newId))
            return;
        ShowMessageBox(
            FormatResString(created ? kCreatedWithoutValuesTextId : kNotCreatedNamedTextId,
                            IsolateText(name)),
            MB_OK, self && self->isVisible() ? self.data() : nullptr, kInformationHeadingId, true);
    };
    if (!store.SaveRizerod(m_contact, m_publicDataFlag, &m_loadedValues, ended)) {
        // The window keeps the contact and its changes: the operator may try again.
        ShowMessageBoxById(kNotSavedTextId, MB_OK, this, kInformationHeadingId, true);
        return false;
    }
    *sent = true;
    if (creating) {
        m_creatingId = id;
        m_creatingPicture = m_generalPage->GetPictureFile();
        UpdateTitle(m_generalPage->Edit(GeneralPage::kNameId)->text().toStdString());
        m_router->UpdateCommandUI();
    }
    ChatManager::Instance().RefreshClientChat(m_contact.GetId());
    // The picture and the password went with this save: the uploader, or the creation, has
    // its own copy. A creation's picture stays in the window until the server has answered,
    // so that saving again after a failure still sends it.
    if (!creating)
        m_generalPage->DropPictureFile();
    m_contact.SetAvatarPath({});
    m_contact.SetNewPassword({});
    m_loadedValues = m_contact.GetProperties();
    ClearModified();
    return true;
}

bool RizerodDlg::CreationEnded(const std::string& id, bool created, const std::string& newId)
{
    // Only the creation the window waits for: a call that could not go out was told by
    // Save itself, and a window that moved on shows another contact.
    if (id.empty() || id != m_creatingId)
        return false;
    // Once created the contact has moved to the server's id: its window shows it still,
    // unless it moved on to another contact. A window closed by Save and Close is hidden
    // until it goes.
    const bool shown = (created ? m_contact.GetId() == newId : IsCreating()) && isVisible();
    m_creatingId.clear();
    const std::string sentPicture = std::exchange(m_creatingPicture, {});
    m_router->UpdateCommandUI();
    if (!shown)
        return false;
    if (created) {
        // The picture went up with the contact; one chosen meanwhile waits for the next save.
        // A contact whose values could not follow it lost the picture's upload with them: the
        // picture stays too, for the save that stores them.
        if (!KeepValuesNotStored() && !sentPicture.empty() &&
            m_generalPage->GetPictureFile() == sentPicture)
            m_generalPage->DropPictureFile();
        return true;
    }
    // The contact is not on the server: the window still holds it, marked changed so that
    // closing asks, and saving sends it again.
    m_generalPage->SetModified(true);
    UpdateTitle(m_generalPage->Edit(GeneralPage::kNameId)->text().toStdString());
    ShowMessageBoxById(kNotCreatedTextId, MB_OK, this, kInformationHeadingId, true);
    return true;
}

bool RizerodDlg::KeepValuesNotStored()
{
    // The server named the contact, but the link can end before its values went out after
    // it: the contact then holds less than the window. What it lacks stays as changes, so
    // that closing asks and the next save stores it on that contact.
    if (!LacksValues(m_loadedValues, m_contact.GetId()))
        return false;
    const Rizerod* stored = GetRizerodStore().FindRizerod(m_contact.GetId());
    m_loadedValues = stored ? stored->GetProperties() : Props();
    m_generalPage->SetModified(true);
    ShowMessageBoxById(kNotSavedTextId, MB_OK, this, kInformationHeadingId, true);
    return true;
}

bool RizerodDlg::CanEditThis() const
{
    const RizerodStore& store = GetRizerodStore();
    const std::string& id = m_contact.GetId();
    if (!id.empty() && id == store.GetMyId())
        return HasRight(kOwnProfileRight);
    return store.CanEditRizerod(id);
}

bool RizerodDlg::AskSaveChanges()
{
    CommitEdits();
    if (!IsModified())
        return true;
    // A sign-out closes this window while the question is open (it asks on its own first):
    // then nothing of the window that went may be touched, nor saved on a link that ended.
    const QPointer<RizerodDlg> self(this);
    const bool save =
        CanEditThis() && ShowMessageBoxById(kSaveChangesTextId, MB_YESNO, this) == IDYES;
    if (!self)
        return false;
    // Saved now, the changes would make a second creation of the contact: they wait in the
    // window for the server's answer, and the operator is told why the window stays.
    if (save && IsCreating()) {
        ShowMessageBoxById(kCreationWaitsTextId, MB_OK, this, kInformationHeadingId, true);
        return false;
    }
    if (save && !Save())
        return false;
    ClearModified();
    return true;
}

void RizerodDlg::reject()
{
    if (!AskSaveChanges())
        return;
    Dialog::reject();
}

void RizerodDlg::CloseWithSession(bool askToSave)
{
    if (!askToSave) {
        // A value still open in a cell is dropped with the rest, not asked about.
        CommitEdits();
        ClearModified();
    }
    reject();
}

void RizerodDlg::UpdateTitle(const std::string& typedName)
{
    const std::string kind = LoadResString(m_isUser ? kUserTextId : kRizerodTextId);
    std::string title;
    if (!typedName.empty()) {
        title = IsolateText(typedName) + " - " + kind;
    } else if (!m_contact.GetId().empty()) {
        std::string shown = ValueOf(m_contact, "name");
        if (shown.empty())
            shown = ValueOf(m_contact, "ZENTRAVO");
        if (shown.empty())
            shown = ValueOf(m_contact, "email");
        title = IsolateText(shown) + " - " + kind;
    } else {
        title = kind;
    }
    if (IsCreating())
        title += " - " + LoadResString(kSavingTextId);
    platform::ui::SetPlainWindowTitle(this, QString::fromStdString(title));
}

// --- navigation --------------------------------------------------------------------------------

void RizerodDlg::FillContactCombo()
{
    const RizerodStore& store = GetRizerodStore();
    m_navigation = store.ListNormalRizerods();
    m_comboIds.clear();
    m_combo->clear();
    for (const std::string& id : m_navigation) {
        m_comboIds[m_combo->count()] = id;
        m_combo->addItem(QString::fromStdString(store.GetDisplayName(id)));
        if (id == m_contact.GetId())
            m_combo->setCurrentIndex(m_combo->count() - 1);
    }
    if (std::find(m_navigation.begin(), m_navigation.end(), m_contact.GetId()) ==
        m_navigation.end())
        m_combo->setCurrentIndex(-1);
}

bool RizerodDlg::MoveToRizerod(const std::string& id)
{
    RizerodStore& store = GetRizerodStore();
    if (!store.HasRizerod(id))
        return false;
    // The contact shown is saved (when the operator wants) before the window leaves it; a
    // failed save keeps the window where it is.
    if (!AskSaveChanges())
        return false;
    Rizerod copy({}, {}, true);
    if (!store.RebindRizerodDlg(copy, m_contact.GetId(), id))
        return false;
    LoadRizerod(copy, false, true);
    RefreshPages();
    for (const auto& [index, comboId] : m_comboIds) {
        if (comboId == id)
            m_combo->setCurrentIndex(index);
    }
    return true;
}

// --- commands ----------------------------------------------------------------------------------

bool RizerodDlg::RunCommand(int id)
{
    return m_router->Invoke(id);
}

bool RizerodDlg::IsCommandEnabled(int id) const
{
    return m_router->QueryState(id).enabled;
}

void RizerodDlg::NewFromSame(const char* name)
{
    Property field;
    Props props;
    if (GetRizerodStore().FindPropertyByName(&field, name))
        props[field.key] = m_contact.GetProperty(field.key);
    GetRizerodStore().ShowAddRizerodDialogWithProps(this, props, true);
}

void RizerodDlg::RegisterCommands()
{
    using platform::ui::CmdUI;
    platform::ui::CommandRouter& router = *m_router;
    router.SetIdleUpdates(false);
    const auto newRule = [](CmdUI& ui) { ui.Enable(GetRizerodStore().CanEditRizerods()); };
    const auto saveRule = [this](CmdUI& ui) { ui.Enable(CanEditThis() && !IsCreating()); };
    const auto messageRule = [this]() {
        const RizerodStore& store = GetRizerodStore();
        const std::string& id = m_contact.GetId();
        return !id.empty() && store.HasRizerod(id) && id != store.GetMyId();
    };

    router.SetHandler(kCmdNew, [this] { GetRizerodStore().ShowAddRizerodDialog(this); });
    router.SetHandler(kCmdNewSameCompany, [this] { NewFromSame("company"); });
    router.SetHandler(kCmdNewSameGroup, [this] { NewFromSame("group"); });
    router.SetHandler(kCmdImportRizerods, [this] { OpenImportRizerodsDlg(this); });
    router.SetHandler(kCmdSearch, [this] { ShowSearchRizerodsDialog(this); });
    for (int id : {kCmdNew, kCmdNewSameCompany, kCmdNewSameGroup, kCmdImportRizerods, kCmdSearch})
        router.SetUpdateRule(id, newRule);
    // A new operator of the account, through the account wizard.
    router.SetHandler(kCmdAddUser, [this] { ShowAccountWizard(nullptr, this); });
    router.SetUpdateRule(kCmdAddUser, [](CmdUI& ui) {
        ui.Enable(GetSessionContext().sessionReady &&
                  GetRightsManager().HasRight("OPERATORS_MANAGE"));
    });

    router.SetHandler(kCmdSave, [this] { Save(); });
    router.SetHandler(kCmdSaveAndClose, [this] {
        if (Save())
            reject();
    });
    router.SetHandler(kCmdSaveAndNew, [this] {
        if (Save() && GetRizerodStore().ResetDialogToNewRizerod(this))
            RefreshPages();
    });
    for (int id : {kCmdSave, kCmdSaveAndClose, kCmdSaveAndNew})
        router.SetUpdateRule(id, saveRule);

    router.SetHandler(kCmdImportVCard, [this] { ImportVCard(); });
    router.SetUpdateRule(kCmdImportVCard, [this](CmdUI& ui) {
        ui.Enable(GetRizerodStore().CanEditRizerod(m_contact.GetId()));
    });
    router.SetHandler(kCmdExportVCard, [this] { ExportVCard(); });

    router.SetHandler(kCmdRemove, [this] {
        RizerodStore& store = GetRizerodStore();
        // The window may go with a sign-out while the question is open.
        const QPointer<RizerodDlg> self(this);
        if (!store.ConfirmDeleteRizerod(m_contact.GetId(), this, false) || !self)
            return;
        // The contact is gone: there is nothing left to save it into.
        ClearModified();
        store.ResetDialogToNewRizerod(this);
    });
    router.SetUpdateRule(kCmdRemove, [this](CmdUI& ui) {
        const RizerodStore& store = GetRizerodStore();
        const std::string& id = m_contact.GetId();
        ui.Enable(id != store.GetMyId() && store.CanEditRizerod(id));
    });
    router.SetHandler(kCmdClose, [this] { reject(); });

    const auto step = [this](int offset) {
        const auto found = std::find(m_navigation.begin(), m_navigation.end(), m_contact.GetId());
        if (found == m_navigation.end())
            return;
        const auto position = found - m_navigation.begin() + offset;
        if (position < 0 || position >= static_cast<std::ptrdiff_t>(m_navigation.size()))
            return;
        MoveToRizerod(m_navigation[static_cast<std::size_t>(position)]);
    };
    router.SetHandler(kCmdPrevious, [step] { step(-1); });
    router.SetHandler(kCmdNext, [step] { step(1); });

    router.SetHandler(kCmdSendMessage, [this] {
        ChatManager::Instance().OpenRizerodChat(m_contact.GetId(), "ZENTRAVO", true);
    });
    router.SetUpdateRule(kCmdSendMessage, [messageRule](CmdUI& ui) { ui.Enable(messageRule()); });
    router.SetHandler(kCmdSendDocument, [this] {
        std::string path;
        GetSessionContext().ChooseAndSendFile(&path, m_contact.GetId());
    });
    router.SetUpdateRule(kCmdSendDocument, [this, messageRule](CmdUI& ui) {
        ui.Enable(messageRule() && !GetRizerodStore().IsOffline(m_contact.GetId()) &&
                  GetRightsManager().HasRight("APPLICATION_OBJ_SEND_FILE"));
    });
    router.SetHandler(kCmdSendEmail, [this] {
        const std::string email = ValueOf(m_contact, "email");
        if (!email.empty())
            OpenUrlOrShowError("mailto:" + RizerodStore::EncodeMailAddress(email), this);
    });
    router.SetHandler(kCmdChatHistory, [this] {
        GetRizerodStore().OpenRizerodDlg(m_contact.GetId(), this, kRizerodHistoryPage);
    });

    for (int id : kCalendarCommands) {
        router.SetHandler(id, [this, id] {
            if (RizerodPage* calendar = GetPage(kRizerodCalendarPage))
                calendar->HandleCommand(id);
        });
        router.SetUpdateRule(id, [this](CmdUI& ui) {
            RizerodPage* calendar = GetPage(kRizerodCalendarPage);
            ui.Enable(calendar != nullptr);
            if (calendar)
                calendar->UpdateCommand(ui);
        });
    }

    router.SetHandler(kCmdContents, [] { GetSessionContext().OpenManual(); });
    for (int id : kMainWindowCommands) {
        router.SetHandler(id, [id] {
            platform::PostMessage(GetMainWindow(), platform::WM_COMMAND,
                                  static_cast<platform::WPARAM>(id), 0);
        });
    }
    router.SetUpdateRule(kCmdCheckForUpdate, [](CmdUI& ui) {
        ui.Enable(GetSessionContext().sessionReady && HasRight("DASHBOARDS_VIEW_INSTALL"));
    });
    for (int id : kSupportCommands) {
        router.SetHandler(id, [] {
            std::string address = LoadResString(kSupportAddressId);
            std::erase(address, ' ');
            OpenUrlOrShowError(address);
        });
    }
}

// --- vCard ---------------------------------------------------------------------------------------

void RizerodDlg::ImportVCard()
{
    std::string path;
    if (const FileChooser& chooser = OpenChooser())
        path = chooser(this, {});
    else
        path = ChooseVCardFile(this, QFileDialog::AcceptOpen, {});
    if (path.empty())
        return;
    // What the operator typed so far stays: the card's values go over it.
    CollectPages();
    std::vector<std::string> skipped;
    if (!ReadVCardFile(m_contact, path, &skipped)) {
        ShowMessageBox(FormatResString(kVCardNotReadTextId, IsolateText(path)), MB_OK, this,
                       kInformationHeadingId, true);
        return;
    }
    RefreshPages();
    // The card's values are not saved yet: closing or moving on asks first.
    m_generalPage->SetModified(true);
    if (!skipped.empty()) {
        std::string names;
        for (const std::string& name : skipped)
            names += (names.empty() ? "" : ", ") + name;
        ShowMessageBox(FormatResString(kVCardPartlyReadTextId, IsolateText(names)), MB_OK, this,
                       kInformationHeadingId, true);
    }
}

void RizerodDlg::ExportVCard()
{
    std::string offered = ValueOf(m_contact, "name");
    if (offered.empty())
        offered = ValueOf(m_contact, "nick");
    if (offered.empty())
        offered = LoadResString(kNoTitleTextId);
    // The contact's name is outside text: only a plain, visible file name in the dialog's own
    // folder, never a path ("a/../b") or a hidden file.
    offered = SafeOfferedFileName(offered);
    std::string path;
    if (const FileChooser& chooser = SaveChooser())
        path = chooser(this, offered);
    else
        path = ChooseVCardFile(this, QFileDialog::AcceptSave,
                               QString::fromStdString(offered + ".vcf"));
    if (path.empty())
        return;
    CollectPages();
    if (!WriteVCardFile(m_contact, path))
        ShowMessageBox(FormatResString(kVCardNotWrittenTextId, IsolateText(path)), MB_OK, this,
                       kInformationHeadingId, true);
}

// --- installation --------------------------------------------------------------------------------

void InstallRizerodDlg()
{
    SetRizerodWindowFactory([]() -> RizerodWindow* { return new RizerodDlg; });
    AddRizerodIdMover([](const std::string& oldId, const std::string& newId) {
        GetRizerodStore().MoveRizerodDlgId(oldId, newId);
    });
}

void CloseRizerodWindows(bool askToSave)
{
    // A closed window goes a moment later: the list stays valid while it is walked.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* contact = qobject_cast<RizerodDlg*>(window))
            contact->CloseWithSession(askToSave);
    }
}

} // namespace vexlo
