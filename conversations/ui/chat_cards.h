#pragma once

// The markup pages of a chat window: the card on top that shows whom the conversation is
// with (a contact, a visitor, the members of a conference), in a large form or as a bar,
// and the bar above the input (network choice, supervision, typing, telephone). Each build
// reads the stores, rights, settings and theme afresh; every value taken from data is
// escaped. Main thread.

#include <string>
#include <vector>

namespace vexlo {

// A conference member's presence picture and theme colour kind.
struct MemberStatusLook
{
    int picture;
    unsigned colorKind;
};
// For a contact's status: 3, 4, 5, 10 and 11 (free for chat, free for call) read as
// available, 7 away, 8 banned, anything else offline.
MemberStatusLook GetMemberStatusLook(int status);
// How large the members of a conference card are drawn: 0 with pictures (up to 3), 1 status
// buttons (up to 15), 2 status pictures (up to 30), 3 coloured dots.
int GetConferenceSizeClass(int members);

std::string BuildRizerodCardMarkup(const std::string& rizerodId, bool privateChat, bool addPeople,
                                   bool sendFile);
std::string BuildRizerodButtonsMarkup(const std::string& rizerodId, bool privateChat,
                                      bool addPeople, bool sendFile);
// The right margin of the contact bar's name, leaving room for its buttons.
int GetRizerodBarRightMargin(bool addPeople, bool sendFile);
std::string BuildVisitorCardMarkup(const std::string& visitorId);
std::string BuildVisitorHeaderMarkup(const std::string& visitorId);
std::string BuildConferenceHeaderMarkup(const std::vector<std::string>& rizerodIds,
                                        const std::string& visitorId);
std::string BuildConferenceCardMarkup(const std::string& visitorId,
                                      const std::vector<std::string>& rizerodIds);
// One member; empty for an id that is neither a contact nor a visitor.
std::string BuildMemberItemMarkup(const std::string& id, int sizeClass);
std::string BuildChatHeaderMarkup(bool protocolShown, int protocolPicture,
                                  const std::string& protocolName, bool typing,
                                  const std::string& typingName, const std::string& phoneParty,
                                  bool supervised);

} // namespace vexlo
