#include "platform/log/log.h"

#include <cstdio>
#include <mutex>

namespace vexlo::platform {

namespace {
std::mutex g_sinkMutex; // guards g_sink
LogSink g_sink;
} // namespace

void SetLogSink(LogSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void Log(LogLevel level, const std::string& text)
{
    LogSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(level, text);
    else
        std::fprintf(stderr, "%s%s\n", level == LogLevel::Error ? "error: " : "", text.c_str());
}

} // namespace vexlo::platform
