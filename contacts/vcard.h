#pragma once

// vCard files of one contact: the 2.1 subset the contact window exports and imports. One
// card, one property per line (no folding, no quoted-printable, no character-set
// parameter), lines ending in CR LF. Files are written in UTF-8; reading takes UTF-8 and
// falls back to Windows-1252 for files made elsewhere.
//
// Values are written as they are but for two escapes, so that an export reads back
// unchanged: the address and the notes go through the line protocol's field escaping (line
// breaks become "<BR>", so a multi-line note stays on one line), and every value has "\"
// put before each ";" and "\" it holds and its line breaks written "\n" (a lone CR "\r"),
// so that no value starts a property line of its own. The reader splits a value only at a
// ";" without "\" before it and reads "\;", "\\", "\n" and "\r" back; a "\" before
// anything else stays as it is, as cards of other programs write it.

#include "server/props.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlo {

class Rizerod;

// The card of a contact, from its values by property name ("first_name", "notes", ...)
// and its id, each line only when its value is not empty. The card is valid UTF-8: bytes of
// a value that are no UTF-8 are written as U+FFFD.
using VCardValueReader = std::function<std::string(std::string_view name)>;
std::string BuildVCardText(const VCardValueReader& value, std::string_view id);

// The values of the first card of the text, by contact property name in the order read;
// nullopt when the text holds no "BEGIN:VCARD" line. The text is UTF-8, its lines ending in
// CR LF, LF or a lone CR; malformed lines are skipped. Cards of vCard 3.0 and 4.0 are read
// too: "TYPE=" parameters, folded lines, numbers and e-mail addresses without the 2.1
// parameters. A value encoded as quoted-printable or base64 is not read (its name goes to
// skipped), nor are the lines a quoted-printable value goes on over. skipped, when given, gets
// the name of each line with a value that was not read (once each), to tell the operator: at
// most 20 names, a name longer than 60 bytes cut and ended with "…", and a last "…" when
// there were more.
std::optional<std::vector<std::pair<std::string, std::string>>>
ParseVCardText(std::string_view text, std::vector<std::string>* skipped = nullptr);

// Writes the contact's card to the file (created, or replaced whole in one step); false for
// an empty path, a missing folder or when the file cannot be written, and the file of that
// name is then as it was.
bool WriteVCardFile(const Rizerod& contact, const std::string& path);
// Stores the values of the first card of the file into the contact (a name the dictionary
// does not hold is not stored; properties the card does not mention keep their values);
// true when the file holds a "BEGIN:VCARD" line, false for an empty path or a file that
// cannot be read.
// skipped as for ParseVCardText.
bool ReadVCardFile(Rizerod& contact, const std::string& path,
                   std::vector<std::string>* skipped = nullptr);

} // namespace vexlo
