#pragma once

// The details page of a contact's card: the page the compact contact list draws into its
// selected row and the full list's avatar shows. Main thread.

#include <string>
#include <string_view>

namespace vexlo {

// The card of the contact (its display name, then job or company, its telephone as a
// "call:" link and its status text) with "{!Picture}" where its picture goes. A contact
// the store does not hold gives a card with an empty name and profile.
std::string BuildRizerodDetailsMarkup(std::string_view id);

} // namespace vexlo
