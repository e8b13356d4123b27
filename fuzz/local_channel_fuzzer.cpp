// Any bytes as a request on the program's local channel, where a second start (or any
// process of the user) hands its command line over: the frame read by the channel's worker,
// the buffer delivered to the window, and the command read from it there. Nothing may fail
// or hang; the sender gets either nothing or a well-formed reply with the window's answer.

#include "fuzz/fuzz_support.h"
#include "platform/ipc/local_channel.h"
#include "platform/ipc/named_lock.h"
#include "platform/win/message.h"
#include "shell/command_line.h"
#include "shell/message_frame.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace vexlo;
using fuzz::Check;

constexpr const char* kChannelName = "fuzz-channel";
constexpr platform::LRESULT kHandled = 77;

platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                             platform::LPARAM lParam)
{
    if (message != platform::WM_COPYDATA)
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    const auto* data = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
    const std::string text = ReadCopyDataText(data);
    const RemoteCommand command = ParseRemoteCommand(text);
    if (command.kind == HandOverSwitch::None)
        Check(command.value.empty());
    else
        Check(text.size() >= GetSwitchName(command.kind).size());
    return kHandled;
}

std::string g_socketPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateFolder();
    static platform::LocalChannelServer server;
    const platform::HWND window = platform::CreateMessageWindow(&WindowProc);
    Check(window != nullptr);
    Check(server.Listen(kChannelName, window));
    g_socketPath =
        platform::RuntimePathForName(kChannelName, ".sock", sizeof(sockaddr_un::sun_path) - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    Check(g_socketPath.size() < sizeof address.sun_path);
    std::memcpy(address.sun_path, g_socketPath.c_str(), g_socketPath.size() + 1);
    Check(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::send(fd, data + written, size - written, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the worker dropped the request before reading all of it
        written += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);

    // The window runs on this thread: pump while the worker waits for it, until the worker
    // closes the connection.
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        platform::PumpMessages();
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 1) > 0) {
            char buffer[64];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        Check(std::chrono::steady_clock::now() < deadline);
    }
    ::close(fd);

    Check(reply.empty() || reply.size() == 16);
    if (reply.size() == 16) {
        std::uint32_t magic = 0;
        std::uint32_t delivered = 0;
        std::int64_t result = 0;
        std::memcpy(&magic, reply.data(), 4);
        std::memcpy(&delivered, reply.data() + 4, 4);
        std::memcpy(&result, reply.data() + 8, 8);
        Check(magic == 0x50525856);
        Check(delivered <= 1);
        Check(!delivered || result == kHandled);
    }
    return 0;
}
