// Any arguments (the input cut at NUL bytes) as the program's command line, which links and
// other programs write. Reading may not fail; the command a hand-over switch passes to the
// running instance reads back as the same switch and value.

#include "fuzz/fuzz_support.h"
#include "shell/command_line.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using vexlo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0)
        args.push_back(current);

    const vexlo::CommandLine line = vexlo::ParseCommandLine(args);
    const std::string remote = line.GetRemoteCommand();
    Check(remote.empty() == !line.HasHandOver());
    if (line.HasHandOver()) {
        const vexlo::RemoteCommand command = vexlo::ParseRemoteCommand(remote);
        Check(command.kind == line.handOver);
        Check(command.value == line.handOverValue);
    }
    Check(line.ignored.size() <= args.size());
    return 0;
}
