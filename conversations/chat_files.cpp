/*
 * Works out who may receive files from a chat and passes each offer to the session context. The
 * free functions serve a chat window directly through FileRecipientsOf; SessionFileSender, once
 * installed, serves callers that bring their own member ids. Both ways leave out the operator's
 * own id.
 */
#include "conversations/chat_files.h"

#include "contacts/rizerod_store.h"
#include "conversations/chat_commands.h"
#include "conversations/chat_dlg.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"

#include <algorithm>

namespace vexlo {

namespace {

constexpr const char* kOwnNetwork = "ZENTRAVO";

// The name the chat announces: the chosen file without its folder.
std::string FileNameOf(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so "a.pdf" stays whole while
    // "docs/a.pdf" becomes "a.pdf".
    return path.substr(path.rfind('/') + 1);
}

// Offers through the session context, which checks the right and the sign-in and tells the
// operator what could not be sent.
class SessionFileSender final : public ChatFileSender
{
public:
    std::string ChooseAndSendFile(ChatDlg&, const std::string& member) override
    {
        std::string path;
        if (!GetSessionContext().ChooseAndSendFile(&path, member) || path.empty())
            return {};
        return FileNameOf(path);
    }

    std::string ChooseAndSendFileToMany(ChatDlg&, const std::vector<std::string>& members) override
    {
        // The operator's own id is among a conference's members; nothing goes to it.
        const std::string& own = GetRizerodStore().GetMyId();
        std::vector<std::string> others;
        for (const std::string& member : members) {
            // The search through the ids already taken drops repeats and keeps the order: with own
            // id "me", {"a", "me", "a", "b"} becomes {"a", "b"}.
            if (!member.empty() && member != own &&
                std::find(others.begin(), others.end(), member) == others.end())
                others.push_back(member);
        }
        std::string path;
        // The empty test comes first, so the operator is not asked for a file that nobody would
        // get.
        if (others.empty() || !GetSessionContext().ChooseAndSendFileToMany(&path, others) ||
            path.empty())
            return {};
        return FileNameOf(path);
    }

    bool SendFile(ChatDlg&, const std::string& member, const std::string& path) override
    {
        if (member == GetRizerodStore().GetMyId())
            return false;
        // One member and one path make one offer at most, so a count of 1 means it went out.
        return GetSessionContext().SendFiles({member}, {path}) == 1;
    }
};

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

void InstallChatFileSender()
{
    // Static, because the installed pointer must outlive this call; installing again sets the same
    // address.
    static SessionFileSender sender;
    SetChatFileSender(&sender);
}

} // namespace vexlo
