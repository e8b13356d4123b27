#pragma once

// The details page of a contact's card: the page the compact contact list draws into its
// selected row and the full list's avatar shows. What colleagues set is escaped, and a line
// break in it shows as a blank: each field keeps its own line. Main thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

// The status picture of a contact card for the contact's overall presence.
std::uint32_t RizerodStatusPicture(int presence);
// The card of the contact (its status picture and display name, "private" at the right,
// then job or company, its telephone as a "call:" link and its status text, and a "Menu"
// button) with "{!Picture}" where its picture goes; the conference card for a conference
// entry. A contact the store does not hold gives a card with an empty name and profile.
std::string BuildRizerodDetailsMarkup(std::string_view id);
// The conference entry's card: its name, its title line and "conference".
std::string BuildKeyValueMarkup(std::string_view id);
// The preview card of a contact being edited, from the values given (the telephone plain,
// the "Offline" picture).
std::string BuildRizerodItemMarkup(std::string_view name, std::string_view job,
                                   std::string_view company, std::string_view telephone,
                                   std::string_view status, bool isPrivate);

} // namespace vexlo
