#include "conversations/chat_files.h"

#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"

#include <algorithm>

namespace vexlo {

namespace {

constexpr const char* kOwnNetwork = "ZENTRAVO";

} // namespace

std::vector<std::string> FileRecipientsOf(const ChatDlg& chat)
{
    std::vector<std::string> recipients;
    if (!chat.GetRizerodId().empty() || chat.GetProtocol() != kOwnNetwork)
        return recipients;
    const std::string& own = GetRizerodStore().GetMyId();
    for (const std::string& member : chat.GetMembers()) {
        if (member.empty() || member == own ||
            std::find(recipients.begin(), recipients.end(), member) != recipients.end())
            continue;
        recipients.push_back(member);
        // An operator chat goes to its colleague only.
        if (!chat.IsConference())
            break;
    }
    return recipients;
}

bool SendDocumentFromChat(const ChatDlg& chat)
{
    const std::vector<std::string> recipients = FileRecipientsOf(chat);
    if (recipients.empty())
        return false;
    SessionContext& session = GetSessionContext();
    std::string path;
    if (recipients.size() == 1)
        return session.ChooseAndSendFile(&path, recipients.front());
    return session.ChooseAndSendFileToMany(&path, recipients);
}

int OfferFilesToChat(const ChatDlg& chat, const std::vector<std::string>& paths)
{
    return GetSessionContext().SendFiles(FileRecipientsOf(chat), paths);
}

} // namespace vexlo
