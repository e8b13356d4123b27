#pragma once

// The application object: it owns the process from the command line to the end. A start
// with a hand-over switch while an instance runs gives that instance its command line and
// ends; otherwise it becomes an instance: the registry, the program log, the settings, the
// language, the wait for a restarting predecessor, the main frame, the bus and the
// plug-ins, then the start message; at the end it releases what it holds in order. The
// main frame's close sequence (exit command, "System/Close", a termination signal) comes
// first and ends the message loop. Main thread.
//
// The program runs it as: HandOverIfRunning (before any window-system work), the window
// system (QApplication, its message pump), InitInstance, the event loop, ExitInstance.

#include "core/main_frame_interface.h"
#include "core/plugin_manager.h"
#include "shell/command_line.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class CInstanceChecker;
class ExitSignalWatcher;

class CZENTRAVOApp final
{
public:
    enum class HandOver {
        NotHandedOver, // go on with InitInstance
        HandedOver,    // the running instance took the command line: end the process
        Failed,        // it did not take it in time: end the process all the same
    };

    // args: the command line without the program's path.
    explicit CZENTRAVOApp(std::vector<std::string> args);
    ~CZENTRAVOApp();
    CZENTRAVOApp(const CZENTRAVOApp&) = delete;
    CZENTRAVOApp& operator=(const CZENTRAVOApp&) = delete;

    // The main frame start-up creates; without one, start-up ends.
    void SetMainFrameFactory(MainFrameFactory factory) { m_frameFactory = std::move(factory); }
    // Builds the built-in server protocol plug-in; without one its id stays reserved.
    void SetServerPluginFactory(PluginManager::ServerPluginFactory factory)
    {
        m_serverPluginFactory = std::move(factory);
    }
    // Set up before InitInstance when the program makes its own; off in tests that never
    // send the process a signal.
    void SetWatchExitSignals(bool watch) { m_watchExitSignals = watch; }

    // How long a hand-over waits for the running instance (kHandOverTimeoutMs).
    void SetHandOverTimeout(std::uint32_t timeoutMs) { m_handOverTimeoutMs = timeoutMs; }

    const CommandLine& GetCommandLine() const { return m_commandLine; }

    // The first steps of start-up: takes the single-instance start-up lock (bounded) and,
    // with a hand-over switch and an instance that has published its main window, hands it
    // the command line. Runs once; InitInstance runs it when the program has not. A
    // hand-over that fails tells the operator in a message box (the presenter installed
    // before this call shows it; the process has no window of its own then).
    HandOver HandOverIfRunning();
    // The rest of start-up. False ends the process at once (hand-over done, no main frame).
    bool InitInstance();
    // After the message loop: releases what the process holds, in order. Returns exitCode.
    int ExitInstance(int exitCode);

    MainFrameInterface* GetMainFrame() const { return m_frame.get(); }

private:
    void StartProgramLog();
    void LoadPlugins();

    CommandLine m_commandLine;
    bool m_handOverChecked = false;
    bool m_startupLockTimedOut = false;
    HandOver m_handOver = HandOver::NotHandedOver;
    bool m_watchExitSignals = true;
    std::uint32_t m_handOverTimeoutMs;
    std::unique_ptr<CInstanceChecker> m_checker;
    MainFrameFactory m_frameFactory;
    PluginManager::ServerPluginFactory m_serverPluginFactory;
    std::unique_ptr<MainFrameInterface> m_frame;
    std::unique_ptr<ExitSignalWatcher> m_exitSignals;
};

// The line logged first in dark green at every start.
inline constexpr const char* kStartupBanner =
    "Vexlo Pro operator console, (c) ZENTRAVO Software. All rights reserved.";

} // namespace vexlo
