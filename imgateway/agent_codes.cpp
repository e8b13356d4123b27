/*
 * Translates status and result codes between the numbers held in memory and those on the wire, by
 * looking them up in small constant tables. Each public function picks a table and a fallback and
 * leaves the search to Translate. Reading from the wire always yields a code, with a fallback for
 * unknown input. Writing refuses a code its table lacks, by returning false or, for file states,
 * 0. Nothing here keeps state, so calls may come in any order.
 */
#include "imgateway/agent_codes.h"

#include <array>

namespace vexlo::AgentProtocol {

namespace {

// Serves both directions, which works only while every pair maps a number to itself.
constexpr std::array<CodePair, 5> kAuthorizationToWire{{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}};
constexpr std::array<CodePair, 4> kConnectionToWire{{{0, 0}, {1, 1}, {2, 2}, {3, 3}}};
constexpr std::array<CodePair, 4> kConnectionFromWire{{{0, 0}, {1, 1}, {2, 2}, {3, 3}}};

// Network status, per message: the statuses it accepts, in-memory -> wire and back.
constexpr std::array<CodePair, 3> kSignOnToWire{{{0, 1}, {1, 2}, {3, 4}}};
constexpr std::array<CodePair, 3> kSignOnFromWire{{{1, 0}, {2, 1}, {4, 3}}};
constexpr std::array<CodePair, 4> kChangeStatusToWire{{{0, 1}, {1, 2}, {3, 4}, {4, 5}}};
constexpr std::array<CodePair, 4> kChangeStatusFromWire{{{1, 0}, {2, 1}, {4, 3}, {5, 4}}};
constexpr std::array<CodePair, 5> kNotifyToWire{{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}};
constexpr std::array<CodePair, 5> kNotifyFromWire{{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}};

constexpr std::array<CodePair, 9> kFileStateToWire{
    {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}};
constexpr std::array<CodePair, 9> kFileStateFromWire{
    {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}}};

// Must stay different from every wire value in the tables, or a valid code would be refused as
// missing.
constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

CodeTable ToWireTable(StatusUse use)
{
    switch (use) {
    case StatusUse::SignOn:
        return kSignOnToWire;
    case StatusUse::ChangeStatus:
        return kChangeStatusToWire;
    case StatusUse::NotifyList:
        break;
    }
    // Reached for NotifyList and also for a value outside the enumerators.
    return kNotifyToWire;
}

CodeTable FromWireTable(StatusUse use)
{
    switch (use) {
    case StatusUse::SignOn:
        return kSignOnFromWire;
    case StatusUse::ChangeStatus:
        return kChangeStatusFromWire;
    case StatusUse::NotifyList:
        break;
    }
    return kNotifyFromWire;
}

// Negative in-memory codes are not in any table; they must not wrap onto an entry.
bool Known(int code)
{
    return code >= 0;
}

} // namespace

// The first match wins. A caller can tell a miss from a hit only if the fallback is not a second
// value in the table.
std::uint32_t Translate(CodeTable table, std::uint32_t key, std::uint32_t fallback)
{
    for (const CodePair& pair : table) {
        if (pair.first == key)
            return pair.second;
    }
    return fallback;
}

int AuthorizationResultFromWire(std::uint32_t wire)
{
    // An unknown wire value gives 4, the same result as a wire value of 4.
    return static_cast<int>(Translate(kAuthorizationToWire, wire, 4));
}

bool AuthorizationResultToWire(int result, std::uint32_t* wire)
{
    if (!Known(result))
        return false;
    const std::uint32_t value =
        Translate(kAuthorizationToWire, static_cast<std::uint32_t>(result), kNoEntry);
    if (value == kNoEntry)
        return false;
    *wire = value;
    return true;
}

int ConnectionStatusFromWire(std::uint32_t wire)
{
    return static_cast<int>(Translate(kConnectionFromWire, wire, StatusUnknown));
}

bool ConnectionStatusToWire(int status, std::uint32_t* wire)
{
    if (!Known(status))
        return false;
    const std::uint32_t value =
        Translate(kConnectionToWire, static_cast<std::uint32_t>(status), StatusUnknown);
    // Here StatusUnknown itself marks a miss, so a result equal to it is refused.
    if (value == StatusUnknown)
        return false;
    *wire = value;
    return true;
}

int NetworkStatusFromWire(StatusUse use, std::uint32_t wire)
{
    return static_cast<int>(Translate(FromWireTable(use), wire, GatewayStatusUnknown));
}

// The same status can depend on the use: 4 becomes 5 for ChangeStatus but is refused for SignOn.
// On false, *wire is left untouched.
bool NetworkStatusToWire(StatusUse use, int status, std::uint32_t* wire)
{
    if (!Known(status))
        return false;
    const std::uint32_t value =
        Translate(ToWireTable(use), static_cast<std::uint32_t>(status), kNoEntry);
    if (value == kNoEntry)
        return false;
    *wire = value;
    return true;
}

int FileStateFromWire(std::uint32_t wire)
{
    // The table yields 0 to 8, so 9 means only an unknown wire value.
    return static_cast<int>(Translate(kFileStateFromWire, wire, 9));
}

std::uint32_t FileStateToWire(int state)
{
    if (!Known(state))
        return 0;
    // No entry maps to 0, so 0 clearly means no wire code.
    return Translate(kFileStateToWire, static_cast<std::uint32_t>(state), 0);
}

} // namespace vexlo::AgentProtocol
