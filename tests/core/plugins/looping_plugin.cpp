// A plug-in built as the plug-in SDK tells plug-ins to be: its worker thread calls the host
// over and over, and its OnUnload stops and joins that worker.

#include "sdk/cplugin.h"
#include "tests/core/plugins/test_plugin_calls.h"

#include <atomic>
#include <string_view>
#include <thread>

namespace {

// Keeps calling the host from a worker thread until unload. "Loop" hands over a results record and
// starts the worker, which writes its progress there; OnUnload stops it. The record belongs to the
// caller and must outlive the worker.
class LoopingPlugin final : public vexlo::sdk::CPlugin
{
public:
    const PluginInfo* GetPluginInfo() override { return &m_info; }

    int OnCommand(const char16_t* name, std::uintptr_t, std::uintptr_t data) override
    {
        // Refuses a second "Loop" while a worker exists: assigning to a joinable std::thread would
        // terminate the process.
        if (!name || std::u16string_view(name) != u"Loop" || !data || m_worker.joinable())
            return 1;
        auto* results = reinterpret_cast<vexlo::test::TestLoopResults*>(data);
        m_stop = false;
        m_worker = std::thread([this, results] {
            while (!m_stop) {
                results->inCall = true;
                const int result = CallHost(u"Test/Record", 0, 0);
                results->inCall = false;
                results->lastResult = result;
                ++results->calls;
            }
        });
        return 0;
    }

    int OnUnload() override
    {
        // Raised before the join, which would otherwise never return. The worker reads it between
        // calls, so the join waits out a call in progress.
        m_stop = true;
        if (m_worker.joinable())
            m_worker.join();
        return 0;
    }

private:
    PluginInfo m_info{sizeof(PluginInfo),
                      u"TestLooping",
                      u"Looping test plug-in",
                      0x01000000,
                      u"Test product",
                      u"Test company",
                      u"(c) test",
                      2};
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};

LoopingPlugin g_plugin;

} // namespace
