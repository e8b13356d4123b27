#include "contacts/ui/rizerod_card_sources.h"

#include "contacts/rizerod_store.h"
#include "contacts/ui/rizerod_details.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "telephony/phone_manager.h"

namespace vexlo {

namespace {

// The "Do you want to call ...?" question and its "Phone call" heading.
constexpr std::uint32_t kCallQuestionId = 34956;
constexpr std::uint32_t kPhoneCallHeadingId = 34136;
// The phone's external SIP account.
constexpr int kCallOnExternalAccount = 2;

} // namespace

std::string RizerodAvatarPort::GetPicturePath(std::string_view id) const
{
    return GetAvatarCachePath(id);
}

void RizerodAvatarPort::OfferCall(const std::string& id, QWidget* parent)
{
    const RizerodStore& store = GetRizerodStore();
    // The fields are whatever the contact, a colleague or the server put there: one that is
    // no phone number would call a SIP address of their choosing. The mobile number goes
    // first; a work phone is still called when the mobile field holds something else.
    const std::string mobile = store.GetRizerodProperty(id, "mobile");
    const std::string work = store.GetRizerodProperty(id, "workphone");
    std::string number;
    for (const std::string* kept : {&mobile, &work}) {
        if (IsDialablePhoneNumber(*kept)) {
            number = *kept;
            break;
        }
    }
    if (number.empty()) {
        // Neither can be called: the first one kept is told; no number at all is no call.
        if (const std::string& first = mobile.empty() ? work : mobile; !first.empty())
            TellNotDialable(first);
        return;
    }
    const std::string who =
        IsolateText(store.GetDisplayName(id)) + " (" + IsolateText(number) + ")";
    const std::string question = FormatResString(kCallQuestionId, who);
    if (ShowMessageBox(question, MB_YESNO, parent, kPhoneCallHeadingId) == IDYES)
        MakeCallOrTell(number, kCallOnExternalAccount);
}

RizerodAvatarPort& GetRizerodAvatarPort()
{
    static RizerodAvatarPort port;
    return port;
}

OperatorIdentity ReadOperatorIdentity()
{
    const RizerodStore& store = GetRizerodStore();
    OperatorIdentity own;
    own.name = store.GetDisplayName(store.GetMyId());
    // The record keeps its values under the dictionary's keys (the server's numbers), which
    // only the dictionary maps to these names.
    if (store.FindRizerod(store.GetMyId())) {
        own.known = true;
        own.job = store.GetMyProperty("job");
        own.company = store.GetMyProperty("company");
        own.statusText = store.GetMyProperty("status_text");
    }
    return own;
}

LiteRowSource MakeLiteRizerodRows()
{
    LiteRowSource rows;
    rows.name = [](const std::string& id) { return GetRizerodStore().GetDisplayName(id); };
    rows.statusText = [](const std::string& id) { return GetRizerodStatusText(id); };
    rows.cardPage = [](const std::string& id) { return BuildRizerodDetailsMarkup(id); };
    return rows;
}

void OpenRizerodCardMenu(QWidget* owner, const std::string& id, const QPoint& screen)
{
    RizerodStore& store = GetRizerodStore();
    if (!store.HasRizerod(id))
        return;
    if (store.IsConferenceRizerod(id)) {
        const std::string groupId = store.GetRizerodChatGroupId(id);
        if (!groupId.empty())
            store.ShowConferenceMenu(groupId, owner, true, screen.x(), screen.y());
        return;
    }
    // As in the contact lists, the chat window chooses the network the contact is reached on.
    store.ShowListRizerodMenu(id, "MetaRizerod", owner, screen.x(), screen.y());
}

} // namespace vexlo
