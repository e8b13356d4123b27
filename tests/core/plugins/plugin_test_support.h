#pragma once

// What the plug-in host tests share: the test plug-in libraries, a capture of the program
// log, an in-program protocol plug-in that records its commands, and a fixture that sets
// the host up (bus, host services, main window, a fresh plug-in manager) and tears it down.

#include "core/cplugin.h"
#include "core/host_services.h"
#include "core/host_window.h"
#include "core/plugin.h"
#include "core/plugin_host.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "platform/text/text.h"
#include "platform/win/message.h"
#include "tests/core/plugins/test_plugin_calls.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo::test {

constexpr platform::DWORD kGuardMs = 20000; // only against hangs

// The path of a test plug-in library by its target name ("good_plugin").
inline std::string TestPluginPath(const std::string& name)
{
    return std::string(VEXLO_TEST_PLUGIN_DIR) + name + ".so";
}

// Copies a test plug-in into a folder under another file name; returns the new path.
inline std::string CopyTestPlugin(const std::string& name, const std::filesystem::path& folder,
                                  const std::string& fileName)
{
    std::filesystem::create_directories(folder);
    const auto target = folder / fileName;
    std::filesystem::copy_file(TestPluginPath(name), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target.string();
}

// Whether the process has a file mapped (a library still loaded).
inline bool IsMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() >= path.size() &&
            line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    }
    return false;
}

// The program log's lines (text without time and line end, colour) while it lives.
class LogCapture final
{
public:
    struct Line
    {
        std::string text;
        std::uint32_t colour;
    };

    LogCapture()
    {
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t colour) {
            std::string text = line;
            const auto start = text.find("> ");
            if (start != std::string::npos)
                text.erase(0, start + 2);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            std::lock_guard lock(m_mutex);
            m_lines.push_back(Line{text, colour});
        });
    }
    ~LogCapture() { GetProgramLog().SetViewSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int Count(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                              [&](const Line& l) { return l.text == text; }));
    }
    bool Has(const std::string& text, std::uint32_t colour)
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const Line& l) { return l.text == text && l.colour == colour; });
    }
    // The position of the first line with that text; -1 when none.
    int IndexOf(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].text == text)
                return static_cast<int>(i);
        }
        return -1;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// A protocol plug-in that lives in the program, as the built-in server protocol plug-in
// does; it records every command it gets.
class RecordingProtocolPlugin final : public CPlugin, public ProtocolPlugin
{
public:
    struct Command
    {
        std::u16string name;
        std::uintptr_t value;
        std::uintptr_t data;
        bool onMainThread;
    };

    explicit RecordingProtocolPlugin(std::u16string name, std::uint32_t kind = PLUGIN_KIND_PROTOCOL)
        : m_name(std::move(name))
    {
        m_info.name = m_name.c_str();
        m_info.kind = kind;
    }

    const PluginInfo* GetPluginInfo() override { return &m_info; }
    int OnLoad() override
    {
        ++loads;
        return 0;
    }
    void Register() override { ++registrations; }
    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data) override
    {
        commands.push_back(Command{name ? name : u"", value, data, platform::IsMainThread()});
        if (onCommand)
            return onCommand(commands.back());
        return 0;
    }
    int OnCopyData(const void* data) override
    {
        copyData = data;
        return 0;
    }

    std::vector<Command> commands;
    std::function<int(const Command&)> onCommand;
    const void* copyData = nullptr;
    int loads = 0;
    int registrations = 0;

private:
    std::u16string m_name;
    PluginInfo m_info{sizeof(PluginInfo), nullptr, u"Vexlo Pro", 0x01000000,
                      u"ZENTRAVO",        u"",     u"",          PLUGIN_KIND_PROTOCOL};
};

// Gives a host service a test body for the lifetime of the object.
class ScopedServiceBody final
{
public:
    ScopedServiceBody(std::u16string name, ServiceFunction body) : m_name(std::move(name))
    {
        EXPECT_TRUE(SetHostServiceBody(m_name, std::move(body)));
    }
    ~ScopedServiceBody() { SetHostServiceBody(m_name, nullptr); }
    ScopedServiceBody(const ScopedServiceBody&) = delete;
    ScopedServiceBody& operator=(const ScopedServiceBody&) = delete;

private:
    std::u16string m_name;
};

// Builds a recording plug-in set up inside the program under the id and path given.
inline PluginManager::ServerPluginFactory
RecordingServerFactory(RecordingProtocolPlugin** created = nullptr)
{
    return [created](int id, const std::string& path) -> std::unique_ptr<Plugin> {
        auto plugin = std::make_unique<RecordingProtocolPlugin>(u"ZENTRAVO");
        plugin->Create(id, plugin.get(), path);
        if (created)
            *created = plugin.get();
        return plugin;
    };
}

// Takes back every body a part or a test installed behind the host services: they keep
// them for the life of the process, past the host's shutdown, so a test that installs them
// (RegisterProtocolServices) would hand them to every later test.
inline void RemoveHostServiceBodies()
{
    for (const std::u16string& name : GetHostServiceNames())
        SetHostServiceBody(name, nullptr);
}

// The host as the program sets it up: bus and host services with their built-in answers, a
// main window, an empty plug-in manager; torn down in the order of the program's exit.
class PluginHostFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DestroyPluginManager();
        RemoveHostServiceBodies();
        RegisterHostServices();
        m_hostWindow = std::make_unique<HostWindow>(
            [this](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                   platform::LPARAM lParam) -> platform::LRESULT {
                if (message == platform::WM_COMMAND)
                    m_mainWindowCommands.push_back(wParam);
                return platform::DefWindowProc(hwnd, message, wParam, lParam);
            });
        m_liveRecords = CountLiveHostCommandRecords();
    }

    void TearDown() override
    {
        GetPluginManager().UnloadAllPlugins();
        DestroyPluginManager();
        platform::PumpMessages();
        m_hostWindow.reset();
        GetPluginHost().Shutdown();
        RemoveHostServiceBodies();
        EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords) << "command records leaked";
    }

    // Runs a service as the good plug-in would: through the channel, with its name as sender.
    int CallAsPlugin(const char16_t* plugin, const char16_t* service, std::uintptr_t value,
                     std::uintptr_t data, bool async = false)
    {
        TestServiceCall call;
        call.value = value;
        call.data = data;
        const bool sent = SendPluginCommand(plugin, async ? u"CallServiceAsync" : u"CallService",
                                            reinterpret_cast<std::uintptr_t>(service),
                                            reinterpret_cast<std::uintptr_t>(&call));
        EXPECT_TRUE(sent);
        return call.result;
    }

    Plugin* LoadTestPlugin(const std::string& name)
    {
        EXPECT_TRUE(GetPluginManager().LoadPluginFile(TestPluginPath(name))) << name;
        return GetPluginManager().GetPlugins().empty() ? nullptr
                                                       : GetPluginManager().GetPlugins().back();
    }

    std::unique_ptr<HostWindow> m_hostWindow;
    std::vector<platform::WPARAM> m_mainWindowCommands;
    long m_liveRecords = 0;
};

} // namespace vexlo::test
