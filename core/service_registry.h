#pragma once

// The bus through which the program's parts and its plug-ins reach each other by name:
// named services (one function each, called synchronously) and named events (subscribers
// called in order until one declines). It owns the hidden window through which other
// threads get work done on the main thread: services and events run there as queued
// procedures, and the server messages that connection threads matched wait in the server
// message queue until the main thread runs them.
//
// Names are ASCII ("ANSI"); names given in UTF-16 are narrowed first. Once the closing
// flag is set every operation returns at once (0 unless said otherwise) and queued server
// messages are no longer run.

#include "platform/win/message.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vexlo {

// Messages of the hidden window.
inline constexpr platform::UINT WM_QUEUED_SERVER_MESSAGE = platform::WM_USER + 200;
inline constexpr platform::UINT WM_FILE_UPLOADED = platform::WM_USER + 201;
inline constexpr platform::UINT WM_FILE_DOWNLOADED = platform::WM_USER + 202;

// What calling a service that is not registered answers.
inline constexpr platform::LRESULT kServiceMissing = 0x80000000;

// The longest name, in bytes; longer names are refused.
inline constexpr std::size_t kMaxServiceNameLength = 63;

// A service: (wParam, lParam, extra) -> result. For the host services wParam and lParam
// are the value and data of the caller's plug-in command record and extra its sender's
// name (a const char16_t*), or 0.
using ServiceFunction =
    std::function<platform::LRESULT(platform::WPARAM, platform::LPARAM, platform::LPARAM)>;
// An event subscriber: (wParam, lParam) -> result; 0 ends the round.
using EventSubscriber = std::function<platform::LRESULT(platform::WPARAM, platform::LPARAM)>;

// One matched server message waiting for the main thread; the server link defines it and
// its "System/HandleMessage" service runs and frees it.
struct ServerMessageJob;

// The 32-bit hash of a name's bytes: byte i rotated left by (5 * i) mod 32, all combined by
// exclusive or.
std::uint32_t NameHash(std::string_view name);

// --- set-up (main thread) -------------------------------------------------------------------

// Creates the hidden window on the calling thread, which becomes the main thread (of the
// message layer too), empties both tables, clears the closing flag and creates the event
// "System/MissingService" (handle 1). Returns 1.
int ServiceRegistryInit();
// Frees the tables and destroys the hidden window. At process exit, on the main thread.
void ServiceRegistryShutdown();
// The closing flag, set by the main frame's close handler and never cleared. Setting it also
// answers every call from another thread that waits for the main thread (procedures queued
// to it, sends to its windows) at once, and refuses later ones without waiting: a plug-in's
// host call gets kHostCallRefused, everything else 0.
void SetServiceRegistryClosing();
bool IsServiceRegistryClosing();
// The hidden window (file transfers post their completions to it); null before set-up.
platform::HWND GetServiceRegistryWindow();

// --- services (any thread) ------------------------------------------------------------------

// Returns the name's hash; 0 when closing, for a null, empty or too long name, a null
// function, or when a service with the same hash is registered already (which stays).
std::uint32_t RegisterService(std::u16string_view name, ServiceFunction function);
// Calls the service on the calling thread, outside the bus's lock. kServiceMissing for a
// null name or a name that is not registered; 0 while closing.
platform::LRESULT InvokeService(const char* name, platform::WPARAM wParam, platform::LPARAM lParam,
                                platform::LPARAM extra);
// Calls the service with wParam 0 on the main thread: at once on the main thread, else as
// a queued procedure while the caller waits. kServiceMissing for a null name; 0 while
// closing (also for a call that was waiting when the flag was set).
platform::LRESULT InvokeServiceOnMainThread(std::u16string_view name, platform::LPARAM lParam,
                                            platform::LPARAM extra);

// --- events (any thread) --------------------------------------------------------------------

// Appends an event without subscribers and returns its handle (index + 1); 0 when an event
// of the same name exists, for a null, empty or too long name, or while closing.
int CreateNamedEvent(const char* name);
// The index of the event of that name; -1 when none.
int FindEventByName(const char* name);
// Appends the subscriber; returns the new subscriber count | index << 16; 0 for an unknown
// event, a null function or while closing. Subscribers cannot be removed.
int SubscribeEvent(std::u16string_view name, EventSubscriber subscriber);
// Calls the subscribers in subscription order under the event lock; the first that
// returns 0 ends the round. Returns the last result, 0 without subscribers, -1 for an index
// outside the table.
platform::LRESULT FireEvent(int index, platform::WPARAM wParam, platform::LPARAM lParam);
// Fires the event of the handle (index + 1) with lParam 0 on the main thread (the caller
// waits); -1 for a bad handle, 0 while closing.
platform::LRESULT FireEventOnMainThread(int handle, platform::WPARAM wParam);

// --- server messages ------------------------------------------------------------------------

// The most the queued jobs may hold, in bytes as the queuing side counts them, before a
// connection thread that waits for room (WaitForServerMessageRoom) stops reading. A sign-in
// with 10,000 visitors and 5,000 contacts holds about 17 MB when all of it waits at once.
// With the batch the main thread runs meanwhile, and the lines of the one read that found
// room, twice this is about the most held.
inline constexpr std::size_t kMaxQueuedServerMessageBytes = 64 * 1024 * 1024;

// On a connection's thread: appends the job, counting `bytes` for it (what it holds), and,
// when the queue was empty, posts WM_QUEUED_SERVER_MESSAGE to the hidden window, so one
// wake serves every job queued before it is handled. Returns 1. The main thread takes the
// queued jobs out under the queue's lock and runs them after releasing it
// ("System/HandleMessage", one at a time, in arrival order), so a handler that waits (a
// modal box, a thread join) never holds up a connection thread's append.
int QueueServerMessage(ServerMessageJob* job, std::size_t bytes = 0);
// Removes every queued job; each is freed through the disposer.
void ClearServerMessageQueue();
// A connection's thread, before it reads more: while the queued jobs hold
// kMaxQueuedServerMessageBytes or more, waits until the main thread takes them out, the
// program closes or stopRequested answers true; that is asked again whenever
// WakeServerMessageRoomWaiters is called. The main thread may be waiting for the caller's
// thread (a join after its stop), so the stop must end the wait: the code that signals the
// stop calls WakeServerMessageRoomWaiters after it. On the main thread, which alone takes
// jobs out, answers at once. True when there is room.
bool WaitForServerMessageRoom(const std::function<bool()>& stopRequested);
// Any thread, after signalling a stop: every WaitForServerMessageRoom asks its stop again.
void WakeServerMessageRoomWaiters();
// What the queued jobs hold now, in bytes, and how many times a connection's thread began
// to wait for room (both to be observed).
std::size_t GetQueuedServerMessageBytes();
std::uint64_t GetServerMessageRoomWaits();
// Frees a job that will never run: one still queued when the queue is cleared or the bus
// shuts down, one left when the program starts closing, one that no "System/HandleMessage"
// takes. The server link sets it with its handler; without one such jobs are only
// forgotten. ServiceRegistryInit clears it.
using ServerMessageJobDisposer = void (*)(ServerMessageJob* job);
void SetServerMessageJobDisposer(ServerMessageJobDisposer disposer);

} // namespace vexlo
