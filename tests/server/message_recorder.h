#pragma once

// A recording stand-in for the handlers of the server's message table: every call is noted
// with its fields and whether it ran on the main thread; a test can make one code throw,
// fail or run a function of its own (a "modal box" that waits).

#include "server/message_handlers.h"
#include "platform/win/message.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlo::test {

struct HandledMessage
{
    Fields fields;
    bool onMainThread = false;
    ZentravoProtocol* protocol = nullptr;
};

class MessageRecorder final
{
public:
    // A factory for MessageHandlers: a recording handler for every row (or only for the
    // codes given).
    MessageHandlers::HandlerFactory Factory(std::set<std::string> codes = {})
    {
        return [this, codes](const ServerMessageRow& row,
                             MessageHandlers&) -> std::unique_ptr<MessageHandler> {
            if (!codes.empty() && !codes.count(std::string(row.code)))
                return nullptr;
            return std::make_unique<Entry>(this);
        };
    }

    std::vector<HandledMessage> Handled()
    {
        std::lock_guard lock(m_mutex);
        return m_handled;
    }
    std::vector<std::string> Codes()
    {
        std::vector<std::string> codes;
        for (const HandledMessage& message : Handled())
            codes.push_back(message.fields.empty() ? "" : message.fields.front());
        return codes;
    }
    std::size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_handled.size();
    }

    // Runs before the code's handler returns (on the handler's thread).
    std::map<std::string, std::function<void()>> actions;
    std::set<std::string> throwing;
    std::set<std::string> failing;

private:
    class Entry final : public MessageHandler
    {
    public:
        explicit Entry(MessageRecorder* owner) : m_owner(owner) {}
        int Handle(Fields& fields, ZentravoProtocol* protocol) override
        {
            {
                std::lock_guard lock(m_owner->m_mutex);
                m_owner->m_handled.push_back({fields, platform::IsMainThread(), protocol});
            }
            const std::string code = fields.empty() ? "" : fields.front();
            if (auto it = m_owner->actions.find(code); it != m_owner->actions.end())
                it->second();
            if (m_owner->throwing.count(code))
                throw std::runtime_error("handler failed");
            return m_owner->failing.count(code) ? 0 : 1;
        }

    private:
        MessageRecorder* m_owner;
    };

    std::mutex m_mutex;
    std::vector<HandledMessage> m_handled; // guarded by m_mutex
};

} // namespace vexlo::test
