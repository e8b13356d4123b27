#pragma once

// Files offered from a chat window: its "Send Document" and files dropped on it go to the
// colleague of the chat, or to every other member of a conference, each as a transfer of its
// own (server/transfer_handler.h). Main thread.

#include <string>
#include <vector>

namespace vexlo {

class ChatDlg;

// The contacts a chat's files go to: the colleague of an operator chat, the other members of
// a conference; none for a visitor's chat or a chat on another network.
std::vector<std::string> FileRecipientsOf(const ChatDlg& chat);

// "Send Document": the operator picks a file, which is offered to the recipients. False when
// the chat has none, the operator cancelled, or nothing could be offered (the operator is
// told why).
bool SendDocumentFromChat(const ChatDlg& chat);

// Files handed to the chat window (a drop): each is offered to the recipients. How many
// offers went out.
int OfferFilesToChat(const ChatDlg& chat, const std::vector<std::string>& paths);

// Installs the chat windows' file sender (chat_commands.h) that offers files through the
// session: "Send Document", the conference menu's item and drops on the card. Once, with
// the chat frames; again is harmless.
void InstallChatFileSender();

} // namespace vexlo
