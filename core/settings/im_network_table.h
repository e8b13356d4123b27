#pragma once

// The instant-messaging networks with fixed ids; any other network the gateway offers is
// known by its id and name.

#include <array>
#include <cstdint>
#include <string_view>

namespace vexlo {

struct ImNetwork
{
    std::uint32_t id;
    std::string_view key;
};

inline constexpr std::array<ImNetwork, 3> ImNetworkTable = {{
    {1, "VEXLO"},
    {2, "MSN"},
    {3, "ICQ"},
}};

} // namespace vexlo
