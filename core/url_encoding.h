#pragma once

// Percent-encoding of texts for web addresses. Escapes stand for bytes; characters above
// U+007F are escaped as the bytes of their UTF-8 form.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

// "%" and two upper-case hex digits of the low 8 bits of the value.
std::string PercentEncodeByte(unsigned value);

// Encodes "%", blanks, the unsafe characters (" < > # { } | \ ^ ~ [ ] `), control
// characters and everything above U+007F; letters, digits and the reserved characters
// ($ & + , . / : ; = ? @ - _ ! * ( ) ') stay. Meant for whole addresses and paths: a value
// put into a query string must go through UrlEncodeQueryValue instead.
std::string UrlEncode(std::string_view text);

// UrlEncode, and the characters that structure a query string (& = + ? #) escaped too, so
// that a value such as "A & B" cannot add a parameter or end the query.
std::string UrlEncodeQueryValue(std::string_view text);

// Decodes escapes of control characters (never %00, which stays as it is), of reserved and
// unsafe characters and runs of escapes that form one UTF-8 character. Escaped letters and
// digits and bytes that are not UTF-8 stay encoded; a decoded "%" is not decoded again.
std::string UrlDecode(std::string_view text);

} // namespace vexlo
