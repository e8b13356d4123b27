#pragma once

// What a chat window needs of the program's notices: the popup that announces an unread
// message while the window is not looked at, and the incoming-message sound. Both live in
// the shell, which installs them; without them (headless, tests) no popup shows and no
// sound plays. Main thread.

#include <functional>
#include <string>

namespace vexlo {

// A chat's message popup as the chat sees it: something it owns and frees.
class MessagePopup
{
public:
    virtual ~MessagePopup() = default;
};

// The chat window's side of its message popup.
class MessagePopupOwner
{
public:
    virtual ~MessagePopupOwner() = default;
    // The chat's message popup, or null; set to null the chat forgets it.
    virtual MessagePopup* GetMessagePopup() const = 0;
    virtual void SetMessagePopup(MessagePopup* popup) = 0;
    // What the chat is with: a visitor's id, else a conference's chat group, else neither.
    virtual std::string GetChatVisitorId() const = 0;
    virtual std::string GetChatConferenceId() const = 0;
};

// Shows (or keeps) the owner's popup for a message from the contact; the popup or null.
using MessagePopupShower =
    std::function<MessagePopup*(MessagePopupOwner& owner, const std::string& rizerodId,
                                const std::string& protocol, const std::string& text)>;
// Plays a sound file when sounds are on.
using ChatSoundPlayer = std::function<void(const std::string& file)>;

// Installs both (empty removes them).
void SetChatNotices(MessagePopupShower shower, ChatSoundPlayer player);

MessagePopup* ShowMessagePopup(MessagePopupOwner& owner, const std::string& rizerodId,
                               const std::string& protocol, const std::string& text);
void PlayChatSound(const std::string& file);

} // namespace vexlo
