#pragma once

// One instant-messaging account of the signed-in operator, copied by value into and out of
// the settings object's account map.

#include <cstdint>
#include <string>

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

} // namespace vexlo
