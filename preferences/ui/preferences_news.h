#pragma once

// The "News" page of the preferences window: the RSS channels the news panels read. The
// account's channels (account property "rss") are fixed; the operator's own (own contact
// property "rss", addresses separated by one blank) can be added and removed when the own
// property "settings_rss" holds "modify=1". The save pass writes the own channels when the
// operator changed them and, when the list changed, has the news reader restart. Main thread.

#include "preferences/ui/preferences_page.h"

#include <QString>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace vexlo {

class PreferencesNews final : public PreferencesPage
{
    Q_OBJECT

public:
    static constexpr int kPageId = 35211;
    static constexpr int kListId = 685;
    static constexpr int kAddressId = 634;
    static constexpr int kAddId = 879;
    static constexpr int kRemoveId = 889;
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 380;

    PreferencesNews(std::string caption, QIcon icon, QWidget* parent = nullptr);
    ~PreferencesNews() override;

    void Exchange(bool save) override;

    void OnAdd();
    void OnRemove();
    // The Delete key in the list.
    void OnDeleteKey();
    void OnSelectionChange();
    void OnAddressChange();

    bool IsModifyAllowed() const { return m_modifyAllowed; }
    bool IsChanged() const { return m_changed; }
    const std::vector<std::string>& GetFixedChannels() const { return m_fixed; }
    // The list's entries in order.
    std::vector<std::string> GetChannels() const;
    QListWidget* GetList() const { return m_list; }
    QLineEdit* GetAddress() const { return m_address; }
    QPushButton* GetAddButton() const { return m_add; }
    QPushButton* GetRemoveButton() const { return m_remove; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsFixed(const std::string& channel) const;
    // The row of the entry that equals the text without regard to case; -1 when none.
    int FindEntry(const std::string& text) const;
    void AddEntry(const std::string& text);
    // The entries the operator keeps ("rss"): the fixed ones are the operator's site's.
    std::string OwnChannels() const;
    // What OK writes to "rss" once the list changed: every stored address whose entry is still
    // listed, also one the list shows only once (a fixed channel, another case of an own one),
    // then the entries added since.
    std::string ChannelsToStore() const;
    // The entry is one the list showed at load, as it showed it.
    bool IsLoadedEntry(const QString& entry) const;

    QListWidget* m_list = nullptr;
    QLineEdit* m_address = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    bool m_changed = false;
    bool m_modifyAllowed = false;
    std::vector<std::string> m_fixed;
    // OwnChannels() of the stored list as loaded: OK tells when a change did not reach the
    // server.
    std::string m_loadedOwn;
    // The addresses of "rss" as loaded, as stored.
    std::vector<std::string> m_loadedStored;
    // The entries the list showed at load for the fixed and the stored channels.
    std::vector<QString> m_loadedEntries;
};

} // namespace vexlo
