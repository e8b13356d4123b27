#pragma once

// One instant-messaging account of the signed-in operator, copied by value into and out of
// the settings object's account map.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

struct Account
{
    virtual ~Account() = default;

    std::string GetPassword() const { return password; }

    std::uint8_t flags = 0; // 1: signs on automatically
    std::string protocolKey;
    std::string login;
    std::string password;
};

// The flags number at the head of a stored account value ("flags;login;password"), read as
// every reader of the value has read it: blanks, a sign and digits, whatever follows ignored,
// 0 without digits. The value comes from the server, where any program may have put it: one
// beyond the range of int is held at its edge with its last bit kept, so it still says
// whether the password is plain (2 or more) and whether the account signs on (odd), and never
// wraps into the other meaning.
inline int ReadAccountFlags(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long long value = 0;
    bool odd = false;
    bool beyond = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        odd = (digit & 1) != 0;
        if (!beyond)
            value = value * 10 + digit;
        if (value > static_cast<long long>(INT_MAX) + 1)
            beyond = true;
    }
    if (negative)
        value = -value;
    if (beyond || value > INT_MAX || value < INT_MIN) {
        if (negative)
            return odd ? INT_MIN + 1 : INT_MIN;
        return odd ? INT_MAX : INT_MAX - 1;
    }
    return static_cast<int>(value);
}

} // namespace vexlo
