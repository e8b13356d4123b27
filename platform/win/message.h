#pragma once

// Message windows, per-thread message queues and the message loop.
//
// A window is a handle into a process-wide table with a window procedure; it belongs to
// the thread that created it, and every message to it runs on that thread. Handles are
// never reused, so a message to a destroyed window fails instead of reaching a stranger.
//
// SendMessage to a window of another thread blocks until the owner has run it; while it
// waits, the sender still runs sends addressed to its own windows, so two threads that send
// to each other cannot deadlock. Posted messages, sends and timers of one thread are
// handled by RunMessageLoop/PumpMessages, or by the Qt event loop on the main thread of the
// program (platform/ui/message_pump.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vexlo::platform {

struct WindowHandle_;
using HWND = WindowHandle_*;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

using WNDPROC = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Message numbers keep their Win32 values.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

struct MSG
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
};

// The payload of WM_COPYDATA: lParam points at it for the duration of the send.
struct COPYDATASTRUCT
{
    std::uintptr_t dwData = 0;
    DWORD cbData = 0;
    const void* lpData = nullptr;
};

// --- threads -------------------------------------------------------------------------------

// A small process-unique id of the calling thread (never 0).
DWORD GetCurrentThreadId();

// The main thread is the one that runs the program's event loop; RunOnMainThread targets it.
// SetMainThread makes the calling thread the main thread (and gives it a queue); it is
// called once at start, before other threads need the main thread.
void SetMainThread();
bool IsMainThread();
DWORD GetMainThreadId();

// --- windows -------------------------------------------------------------------------------

// Window classes: a name bound to a window procedure. Registering a name twice fails.
bool RegisterWindowClass(const std::string& className, WNDPROC proc);
bool UnregisterWindowClass(const std::string& className);

// Creates a message window owned by the calling thread. WM_CREATE is sent before the call
// returns. Returns nullptr when the class is unknown.
HWND CreateWindowOfClass(const std::string& className, const std::string& title = {});
// Creates a message window with its own procedure and no registered class ("STATIC").
HWND CreateMessageWindow(WNDPROC proc, const std::string& title = {});

// Destroys a window: WM_DESTROY is sent, its timers are killed, pending posts to it are
// dropped and senders still waiting for it get 0. Only the owner thread may destroy it.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
DWORD GetWindowThreadId(HWND hwnd);
std::string GetClassName(HWND hwnd);
std::string GetWindowText(HWND hwnd);
bool SetWindowText(HWND hwnd, const std::string& text);

// Replaces the window procedure and returns the previous one (empty for a destroyed window).
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
// What a window procedure returns for messages it does not handle.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A pointer-sized user value kept with the window (GWLP_USERDATA).
LPARAM GetWindowUserData(HWND hwnd);
LPARAM SetWindowUserData(HWND hwnd, LPARAM value);

// --- messages ------------------------------------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A send that gives up after timeoutMs. Returns false on time-out or when the window does
// not exist (the owner may still run the message later; its result is then discarded).
// `keepAlive` is held until the owner is done with the message, so what lParam points at
// may outlive a sender that gave up.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                        LRESULT* result, std::shared_ptr<void> keepAlive = nullptr);

// What a refused send answers, by message.
using SendRefusal = std::function<LRESULT(UINT msg)>;
// From now on every send from another thread to a window of `threadId` is answered at once
// with refusal(msg) and never run, and so are the sends already waiting for that thread:
// a thread that will not pump again (a program that closes) must not keep its callers
// waiting for ever. SendMessageTimeout then answers false with the refusal as its result.
// A null refusal accepts sends again. False when the thread has no queue.
bool RefuseCrossThreadSends(DWORD threadId, SendRefusal refusal);
// False when the window does not exist.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same for a message that carries a record: when the message is dropped unrun (its
// window destroyed, or its thread ended, before it was handled) `dropped` runs, on the
// thread that dropped it, so the record is freed. Not called when the post fails (false):
// the poster still owns the record then.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::function<void()> dropped);
// Posts a message without window to a thread's queue; false when that thread has none.
bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Waits for the next posted message or timer of the calling thread, running incoming sends
// meanwhile. False when WM_QUIT was retrieved (msg->wParam is the exit code); that also
// clears the queue's quit state.
bool GetMessage(MSG* msg);
// Takes the next posted message or due timer without waiting; sends are run first. A
// thread-posted WM_QUIT that it reaches is taken out of the posted messages and kept as the
// queue's quit state (with its exit code), so what was posted after it still runs.
bool PeekMessage(MSG* msg);
LRESULT DispatchMessage(const MSG& msg);

// Runs the calling thread's loop until PostQuitMessage; returns the exit code.
int RunMessageLoop();
// Handles everything that is ready now without waiting. Returns false once WM_QUIT was
// seen (the quit is kept, so an outer loop sees it too), with its exit code in *exitCode.
bool PumpMessages(int* exitCode = nullptr);
// Pumps until `done` answers true or timeoutMs passed; true when `done` did.
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Milliseconds until the next timer of the calling thread is due (at most INT_MAX for a timer
// further off); -1 when none is set.
int NextTimerDueMs();

// A file descriptor that becomes readable whenever the calling thread's queue gets work
// (a post, a send, a queued procedure, a timer change). Reading it with
// AcknowledgeQueueWakeFd clears it. Lets another event loop pump this thread's queue.
int GetQueueWakeFd();
void AcknowledgeQueueWakeFd();

// --- timers --------------------------------------------------------------------------------

// Sets or resets a timer of a window: WM_TIMER with wParam = id every elapseMs (or the proc
// is called instead). Timers fire only while the owner thread handles its queue.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
bool KillTimer(HWND hwnd, UINT_PTR id);

// --- procedures on the main thread ----------------------------------------------------------

// Queues fn to the main thread and waits for its result. The main thread runs queued
// procedures when it handles WM_NULL (like an alertable wait); the call posts WM_NULL to
// `wake` when given, else to the main thread's queue. On the main thread fn runs at once.
// Without a main thread, or once procedures are cancelled (the main loop has ended), the
// call returns 0 at once.
LRESULT RunOnMainThread(const std::function<LRESULT()>& fn, HWND wake = nullptr);
// Runs every procedure queued to the calling thread (the main thread); returns how many.
int RunQueuedProcedures();
// Completes every waiting procedure with 0 and refuses new ones from now on.
void CancelQueuedProcedures();

// --- time ----------------------------------------------------------------------------------

// Milliseconds since an arbitrary start, 32 bits wide: it wraps after 49.7 days, so
// intervals are computed as unsigned differences.
DWORD GetTickCount();
void Sleep(DWORD ms);

} // namespace vexlo::platform
