#pragma once

// A named channel from any process of the user to one window of a running process: the
// stand-in for handing a buffer to another program's window with WM_COPYDATA. The receiver
// listens on a Unix-domain socket "<runtime folder><name>.sock"; each request is delivered
// to its window as WM_COPYDATA on the window's own thread, and the window procedure's
// result travels back to the sender.

#include "platform/win/message.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace vexlo::platform {

// The largest buffer one request may carry; bigger ones are refused by both ends.
inline constexpr std::uint32_t kMaxChannelMessageBytes = 1024 * 1024;

// Receives requests for one window. Listen and Close are called by the owner (normally the
// window's thread); requests are taken one at a time on a worker thread of the object.
class LocalChannelServer final
{
public:
    LocalChannelServer() = default;
    ~LocalChannelServer();
    LocalChannelServer(const LocalChannelServer&) = delete;
    LocalChannelServer& operator=(const LocalChannelServer&) = delete;

    // Starts receiving for `target`. False (and logged) when a live process already listens
    // on the name, when this object already listens, or on a system error. A socket file
    // left by a process that died is removed and taken over.
    bool Listen(const std::string& name, HWND target);
    // Stops receiving and removes the socket file. A delivery in progress is completed
    // first: on the target window's thread, by running the waiting message here; from
    // another thread, by waiting until the window answers or the sender's time-out passes.
    // Calling it from inside the target's WM_COPYDATA handler therefore waits for that
    // request's time-out.
    void Close();
    bool IsListening() const { return m_thread.joinable(); }

private:
    void Run();                    // worker thread
    void HandleConnection(int fd); // worker thread
    void RemoveSocketFileIfOurs();

    std::string m_name;
    std::string m_path;
    HWND m_target = nullptr;
    int m_listenFd = -1;
    int m_stopFd = -1; // an eventfd: readable once Close wants the worker to end
    // Identifies the socket file we bound, so Close never removes a successor's file.
    std::uint64_t m_socketDevice = 0;
    std::uint64_t m_socketInode = 0;
    std::thread m_thread;
    std::atomic<bool> m_workerEnded{false};
};

// True when a live receiver listens on the name (also when it is too busy to accept now).
bool IsChannelListening(const std::string& name);

// Hands `size` bytes (with dwData) to the window listening on the name and stores its answer
// in *result (may be null). True only when the window handled the request and its answer
// arrived within timeoutMs overall (INFINITE waits for ever). False at once when nothing
// listens; false after about timeoutMs when the receiver does not answer; false on a broken
// reply. Never blocks longer than timeoutMs.
bool SendToChannel(const std::string& name, std::uintptr_t dwData, const void* data,
                   std::uint32_t size, std::uint32_t timeoutMs, LRESULT* result);

} // namespace vexlo::platform
