#include "visitors/ui/hidden_domains_editor.h"

#include "controls/ban_list_dlg.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "visitors/visitors_manager.h"

#include <QPointer>

#include <list>
#include <string>

namespace vexlo {

namespace {

// "Manage hidden domains", "Hide domain", "Show domain", "Hide this domain",
// "Hidden domains".
constexpr std::uint32_t kManageDomainsText = 35501;
constexpr std::uint32_t kHideDomainButtonText = 35502;
constexpr std::uint32_t kShowDomainButtonText = 35503;
constexpr std::uint32_t kHideThisDomainText = 35504;
constexpr std::uint32_t kHiddenDomainsText = 35505;

} // namespace

bool ManageHiddenDomains(VisitorsManager& store, QWidget* parent)
{
    // The editor works on a copy: Cancel leaves the store's list as it was.
    std::list<std::string> domains = store.GetHiddenDomains();
    // On the heap and watched: the window it belongs to (Preferences) can be closed while it is
    // open, by a sign-in started elsewhere, and takes the editor with it.
    QPointer<BanListDlg> dialog = new BanListDlg(&domains, parent);
    dialog->SetCaption(LoadResString(kManageDomainsText));
    dialog->SetAddButtonText(LoadResString(kHideDomainButtonText));
    dialog->SetRemoveButtonText(LoadResString(kShowDomainButtonText));
    dialog->SetEditLabel(LoadResString(kHideThisDomainText) + ":");
    dialog->SetListLabel(LoadResString(kHiddenDomainsText) + ":");
    const int result = dialog->DoModal();
    if (!dialog)
        return false;
    delete dialog.data();
    if (result != 1)
        return false;
    if (!store.SetHiddenDomains(domains))
        TellHiddenDomainsNotStored(parent);
    return true;
}

void TellHiddenDomainsNotStored(QWidget* parent)
{
    ShowMessageBoxById(kHiddenDomainsNotStoredTextId, MB_OK, parent, kInformationHeadingId, true);
}

} // namespace vexlo
