#pragma once

#include <functional>
#include <string>

namespace vexlo::platform {

enum class LogLevel { Info, Error };

using LogSink = std::function<void(LogLevel, const std::string&)>;

// The platform layer reports what it cannot hand back as a result (a settings file kept
// aside, a socket that could not be bound) through one sink. The program log installs
// itself here; until then lines go to standard error.
void SetLogSink(LogSink sink);
void Log(LogLevel level, const std::string& text);

} // namespace vexlo::platform
