#pragma once

// The code maps of the gateway's messages: six messages carry a result, status or state
// code whose wire value differs from, or is checked against, the value kept in memory. Each
// field goes through a constant table in each direction. The tables are constant data, so
// any thread may use them without a lock.

#include <cstdint>
#include <span>
#include <utility>

namespace vexlo::AgentProtocol {

// The status of one network sign-on on the gateway, and of a watched contact.
enum GatewayStatus : int {
    GatewayStatusOnline = 0,
    GatewayStatusAway = 1,
    GatewayStatusShownOffline = 2,
    GatewayStatusInvisible = 3,
    GatewayStatusOffline = 4,
    // A wire status that the reader did not know.
    GatewayStatusUnknown = 5,
};

// The sign-on's connection state as the gateway reports it.
enum ConnectionStatus : int {
    StatusSignedOn = 0,
    StatusConnectingError = 1,
    StatusAuthorizationError = 2,
    StatusConnectionBroken = 3,
    StatusUnknown = 4,
};

using CodePair = std::pair<std::uint32_t, std::uint32_t>;
using CodeTable = std::span<const CodePair>;

// The value of the key's entry, or the default when the table has none.
std::uint32_t Translate(CodeTable table, std::uint32_t key, std::uint32_t fallback);

// Which of the three messages that share the network status numbering: each accepts its
// own part of it.
enum class StatusUse { SignOn, ChangeStatus, NotifyList };

// Authorization result (1-byte wire field): 0 to 4 both ways; a wire byte outside reads as 4,
// an in-memory value outside cannot be written.
int AuthorizationResultFromWire(std::uint32_t wire);
bool AuthorizationResultToWire(int result, std::uint32_t* wire);

// Connection status: wire 0 to 3; anything else reads as StatusUnknown, which cannot be
// written.
int ConnectionStatusFromWire(std::uint32_t wire);
bool ConnectionStatusToWire(int status, std::uint32_t* wire);

// Network status (wire = in-memory + 1), limited to what the message accepts; a wire code
// outside reads as GatewayStatusUnknown, an in-memory code outside cannot be written.
int NetworkStatusFromWire(StatusUse use, std::uint32_t wire);
bool NetworkStatusToWire(StatusUse use, int status, std::uint32_t* wire);

// File state: in-memory 0 to 8 as wire 1 to 9. Reads an unknown code as 9, writes an
// unknown in-memory code as 0 (never refuses).
int FileStateFromWire(std::uint32_t wire);
std::uint32_t FileStateToWire(int state);

} // namespace vexlo::AgentProtocol
