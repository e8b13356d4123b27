#include "conversations/conversation_log.h"

namespace vexlo {

ConversationLog& ConversationLog::Instance()
{
    static ConversationLog log;
    return log;
}

void ConversationLog::RefreshEntry(const std::string& key)
{
    if (m_refresher)
        m_refresher(key);
}

} // namespace vexlo
