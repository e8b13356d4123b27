// A plug-in that calls host services from a thread of its own: a send that waits for the
// host's main thread, a call of a service that does not exist, and a posted call.

#include "sdk/cplugin.h"
#include "tests/core/plugins/test_plugin_calls.h"

#include <string>
#include <thread>

namespace {

class WorkerPlugin final : public vexlo::sdk::CPlugin
{
public:
    const PluginInfo* GetPluginInfo() override { return &m_info; }

    int OnCommand(const char16_t* name, std::uintptr_t, std::uintptr_t data) override
    {
        const std::u16string command = name ? name : u"";
        if (command == u"Start") {
            Join();
            m_results = {};
            m_worker = std::thread([this] {
                m_results.syncResult = CallHost(u"Test/Record", 7, 0);
                m_results.missingResult = CallHost(u"Test/NoSuchService", 0, 0);
                m_results.asyncResult = CallHostAsync(u"Test/Record", 8, 0);
            });
            return 0;
        }
        if (command == u"Results" && data) {
            Join();
            *reinterpret_cast<vexlo::test::TestWorkerResults*>(data) = m_results;
            return 0;
        }
        return 1;
    }

    int OnUnload() override
    {
        Join();
        return 0;
    }

private:
    void Join()
    {
        if (m_worker.joinable())
            m_worker.join();
    }

    PluginInfo m_info{sizeof(PluginInfo),
                      u"TestWorker",
                      u"Worker test plug-in",
                      0x01000000,
                      u"Test product",
                      u"Test company",
                      u"(c) test",
                      2};
    std::thread m_worker;
    vexlo::test::TestWorkerResults m_results;
};

WorkerPlugin g_plugin;

} // namespace
