#include "preferences/ui/preferences_news.h"

#include "contacts/rizerod_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "preferences/private_fields.h"
#include "preferences/ui/notification_dlg.h"
#include "preferences/ui/preferences_control.h"
#include "server/session_context.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <map>

namespace vexlo {

namespace {

constexpr std::uint32_t kNewsPageText = 35211; // "News", the page's title
constexpr std::uint32_t kSubscribedText = 35221;
constexpr std::uint32_t kAddressText = 35223;
constexpr std::uint32_t kAddText = 35222;
constexpr std::uint32_t kRemoveText = 34073;

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

// The addresses of a blank-separated list; the empty pieces where two blanks meet name no
// channel and are left out.
std::vector<std::string> SplitChannels(const std::string& text)
{
    std::vector<std::string> parts;
    SplitString(text, parts, " ");
    parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
    return parts;
}

// The same, each address with its bytes as stored: the own list is written back from them, and
// an address that is not valid UTF-8 must not come back as another one.
std::vector<std::string> SplitStoredChannels(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

PreferencesNews::PreferencesNews(std::string caption, QIcon icon, QWidget* parent)
    : PreferencesPage(kPageId, caption, kApplicationGroup, std::move(icon), parent)
{
    Add<PreferencesTitle>(caption, kPageId, true, this);
    // A font taller than the desktop's makes every line of text taller by g; what follows
    // a line moves down by as much.
    const int g = PreferencesControl::TextGrow();
    SetPageSize(kWidth, kHeight + 5 * g);

    std::map<std::string, std::string> settings;
    ParseKeyValueList(GetRizerodStore().GetMyProperty("settings_rss"), settings, "&");
    const auto modify = settings.find("modify");
    m_modifyAllowed = modify != settings.end() && modify->second == "1";
    for (const std::string& channel :
         SplitChannels(GetSessionContext().GetAccountProperty("rss"))) {
        if (std::find(m_fixed.begin(), m_fixed.end(), channel) == m_fixed.end())
            m_fixed.push_back(channel);
    }

    auto* subscribed = platform::ui::NewPlainLabel(Text(kSubscribedText), this);
    subscribed->setGeometry(3, 28 + g, 437, 16 + g);
    m_list = new QListWidget(this);
    platform::ui::SetDlgCtrlID(m_list, kListId);
    m_list->setGeometry(3, 46 + 2 * g, 427, 224);
    m_list->installEventFilter(this);
    auto* address = platform::ui::NewPlainLabel(Text(kAddressText), this);
    address->setGeometry(3, 278 + 2 * g, 437, 16 + g);
    m_address = new QLineEdit(this);
    platform::ui::SetDlgCtrlID(m_address, kAddressId);
    m_address->setGeometry(3, 296 + 3 * g, 427, 20 + g);
    m_add = new QPushButton(Text(kAddText), this);
    platform::ui::SetDlgCtrlID(m_add, kAddId);
    // 70 wide, unless the caption needs more; the two side by side no wider than the list.
    constexpr int kMostButtonWidth = (427 - 10) / 2;
    const int addWidth = std::clamp(CaptionWidth(*m_add), 70, kMostButtonWidth);
    m_add->setGeometry(3, 324 + 4 * g, addWidth, 24 + g);
    m_add->setAutoDefault(false);
    m_remove = new QPushButton(Text(kRemoveText), this);
    platform::ui::SetDlgCtrlID(m_remove, kRemoveId);
    m_remove->setGeometry(3 + addWidth + 10, 324 + 4 * g,
                          std::clamp(CaptionWidth(*m_remove), 70, kMostButtonWidth), 24 + g);
    m_remove->setAutoDefault(false);

    for (const std::string& channel : m_fixed)
        AddEntry(channel);
    m_remove->setEnabled(false);
    if (!m_modifyAllowed) {
        m_add->setEnabled(false);
        m_list->setEnabled(false);
        m_address->setEnabled(false);
    }

    connect(m_add, &QPushButton::clicked, this, &PreferencesNews::OnAdd);
    connect(m_remove, &QPushButton::clicked, this, &PreferencesNews::OnRemove);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &PreferencesNews::OnSelectionChange);
    connect(m_address, &QLineEdit::textEdited, this, &PreferencesNews::OnAddressChange);
}

PreferencesNews::~PreferencesNews() = default;

bool PreferencesNews::IsFixed(const std::string& channel) const
{
    return std::find(m_fixed.begin(), m_fixed.end(), channel) != m_fixed.end();
}

int PreferencesNews::FindEntry(const std::string& text) const
{
    const QString wanted = QString::fromStdString(text);
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->text().compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void PreferencesNews::AddEntry(const std::string& text)
{
    if (FindEntry(text) < 0)
        m_list->addItem(QString::fromStdString(text));
}

std::vector<std::string> PreferencesNews::GetChannels() const
{
    std::vector<std::string> channels;
    for (int i = 0; i < m_list->count(); ++i)
        channels.push_back(m_list->item(i)->text().toStdString());
    return channels;
}

std::string PreferencesNews::OwnChannels() const
{
    std::string own;
    for (const std::string& channel : GetChannels()) {
        if (IsFixed(channel))
            continue;
        if (!own.empty())
            own += ' ';
        own += channel;
    }
    return own;
}

bool PreferencesNews::IsLoadedEntry(const QString& entry) const
{
    return std::find(m_loadedEntries.begin(), m_loadedEntries.end(), entry) !=
           m_loadedEntries.end();
}

std::string PreferencesNews::ChannelsToStore() const
{
    // A stored address stays while the entry that showed it at load is still listed as it
    // was: one the operator removed and added back in another case is the operator's new one.
    std::vector<std::string> kept;
    for (const std::string& channel : m_loadedStored) {
        const int row = FindEntry(channel);
        if (row >= 0 && IsLoadedEntry(m_list->item(row)->text()))
            kept.push_back(channel);
    }
    // An entry that shows a stored address (in another case, or as the list could show its
    // bytes) is that address, not a new one.
    for (int i = 0; i < m_list->count(); ++i) {
        const QString entry = m_list->item(i)->text();
        const bool stored =
            IsLoadedEntry(entry) &&
            std::any_of(kept.begin(), kept.end(), [&entry](const std::string& c) {
                return QString::fromStdString(c).compare(entry, Qt::CaseInsensitive) == 0;
            });
        if (!stored && !IsFixed(entry.toStdString()))
            kept.push_back(entry.toStdString());
    }
    std::string stored;
    for (const std::string& channel : kept) {
        if (!stored.empty())
            stored += ' ';
        stored += channel;
    }
    return stored;
}

void PreferencesNews::Exchange(bool save)
{
    if (!save) {
        m_loadedStored = SplitStoredChannels(GetRizerodStore().GetMyProperty("rss"));
        for (const std::string& channel : m_loadedStored)
            AddEntry(channel);
        // What the list shows of the stored channels, each once, the fixed ones first; taken
        // from them, not from the list: a second load (after "Default Settings") keeps the
        // entries the operator added, and they are still to be written.
        m_loadedEntries.clear();
        for (const std::vector<std::string>* channels : {&m_fixed, &m_loadedStored}) {
            for (const std::string& channel : *channels) {
                const QString entry = QString::fromStdString(channel);
                const bool listed = std::any_of(
                    m_loadedEntries.begin(), m_loadedEntries.end(), [&entry](const QString& e) {
                        return e.compare(entry, Qt::CaseInsensitive) == 0;
                    });
                if (!listed)
                    m_loadedEntries.push_back(entry);
            }
        }
        m_loadedOwn.clear();
        for (const QString& entry : m_loadedEntries) {
            const std::string channel = entry.toStdString();
            if (IsFixed(channel))
                continue;
            if (!m_loadedOwn.empty())
                m_loadedOwn += ' ';
            m_loadedOwn += channel;
        }
        return;
    }
    if (!m_modifyAllowed)
        return;
    // The list shows each channel once: written back unchanged it would lose the stored
    // addresses it does not show (one the account also lists, another case of an own one).
    if (OwnChannels() != m_loadedOwn) {
        NoteServerKeptChange(LoadResString(kNewsPageText));
        GetRizerodStore().SetMyProperty("rss", ChannelsToStore());
    }
    if (m_changed && GetPreferencesPagesHost().reloadNewsFeeds)
        GetPreferencesPagesHost().reloadNewsFeeds();
}

void PreferencesNews::OnAdd()
{
    if (!m_modifyAllowed)
        return;
    std::string text = m_address->text().toStdString();
    if (text.empty() || FindEntry(text) >= 0)
        return;
    std::string escaped;
    for (const char c : text) {
        if (c == ' ')
            escaped += "%20";
        else
            escaped += c;
    }
    m_list->addItem(QString::fromStdString(escaped));
    m_remove->setEnabled(true);
    m_address->setText(QString::fromStdString(escaped));
    m_changed = true;
}

void PreferencesNews::OnRemove()
{
    if (!m_modifyAllowed)
        return;
    const std::string text = m_address->text().toStdString();
    if (text.empty() || IsFixed(text))
        return;
    int row = FindEntry(text);
    if (row < 0) {
        row = m_list->currentRow();
        if (row >= 0 &&
            (!m_list->item(row)->isSelected() || IsFixed(m_list->item(row)->text().toStdString())))
            row = -1;
    }
    if (row >= 0) {
        delete m_list->takeItem(row);
        m_changed = true;
    }
    m_address->clear();
}

void PreferencesNews::OnDeleteKey()
{
    if (!m_modifyAllowed)
        return;
    const int row = m_list->currentRow();
    if (row < 0 || !m_list->item(row)->isSelected() ||
        IsFixed(m_list->item(row)->text().toStdString()))
        return;
    delete m_list->takeItem(row);
    m_changed = true;
}

void PreferencesNews::OnSelectionChange()
{
    if (!m_modifyAllowed)
        return;
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        const std::string text = m_address->text().toStdString();
        if (text.empty() || IsFixed(text))
            m_remove->setEnabled(false);
        return;
    }
    const std::string entry = selected.front()->text().toStdString();
    m_remove->setEnabled(!IsFixed(entry));
    m_address->setText(QString::fromStdString(entry));
}

void PreferencesNews::OnAddressChange()
{
    if (!m_modifyAllowed)
        return;
    const std::string text = m_address->text().toStdString();
    m_remove->setEnabled(!text.empty() && !IsFixed(text) && FindEntry(text) >= 0);
}

bool PreferencesNews::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        OnDeleteKey();
        return true;
    }
    return PreferencesPage::eventFilter(watched, event);
}

} // namespace vexlo
