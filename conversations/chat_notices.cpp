/*
 * Keeps the two installed callbacks in function-local statics, each an empty function from its
 * first use, so showing a popup answers null and playing a sound does nothing until SetChatNotices
 * moves real ones in.
 */
#include "conversations/chat_notices.h"

namespace vexlo {
namespace {

MessagePopupShower& Shower()
{
    static MessagePopupShower shower;
    return shower;
}

ChatSoundPlayer& Player()
{
    static ChatSoundPlayer player;
    return player;
}

} // namespace

void SetChatNotices(MessagePopupShower shower, ChatSoundPlayer player)
{
    Shower() = std::move(shower);
    Player() = std::move(player);
}

MessagePopup* ShowMessagePopup(MessagePopupOwner& owner, const std::string& rizerodId,
                               const std::string& protocol, const std::string& text)
{
    return Shower() ? Shower()(owner, rizerodId, protocol, text) : nullptr;
}

void PlayChatSound(const std::string& file)
{
    if (Player())
        Player()(file);
}

} // namespace vexlo
