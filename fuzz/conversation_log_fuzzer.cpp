// Any bytes as conversations.xml found in the account's folder. Reading may not fail; what
// the log writes back after reading a file reads back to the same file (nothing is lost or
// changed by a second start), and a date survives its written form.

#include "contacts/rizerod_store.h"
#include "conversations/conversation_log.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using vexlo::fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Dates are written in local time; a zone without daylight saving keeps them one to one.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    vexlo::fuzz::PrivateFolder();
    // Chats are kept only for contacts the list holds.
    for (const char* id : {"1", "2", "42", "bob@example.com"})
        vexlo::GetRizerodStore().InsertRizerod(id, {}, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static vexlo::ConversationLog log;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = vexlo::fuzz::WriteInputFile("conversations.xml", bytes);

    std::int64_t time = 0;
    if (vexlo::ConversationLog::ParseFileDate(bytes, time)) {
        std::int64_t again = -1;
        Check(vexlo::ConversationLog::ParseFileDate(vexlo::ConversationLog::FormatFileDate(time),
                                                    again));
        Check(again == time);
    }

    if (!log.Load(path))
        return 0;
    Check(log.Flush());
    const std::string first = vexlo::fuzz::ReadFile(path);
    Check(log.Load(path));
    Check(log.Flush());
    const std::string second = vexlo::fuzz::ReadFile(path);
    if (second != first)
        std::fprintf(stderr, "first write:\n%s\nsecond write:\n%s\n", first.c_str(),
                     second.c_str());
    Check(second == first);
    return 0;
}
