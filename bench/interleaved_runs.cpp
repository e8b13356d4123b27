// Runs commands in turn, one start of each per round, and prints each command's median,
// quartiles and ratio to the first command's median. Used by bench/startup.sh
// (INTERLEAVED=1): started alternately, the commands share whatever the machine does
// meanwhile, where runs of one command after the other's would not.
//
//   interleaved_runs <rounds> <name> <command> [<name> <command> ...]   (a command's words
//   are separated by blanks; no quoting)
//
// A command whose first word is "--until-ready" starts the program named next and ends it
// once it is ready, as startup_probe does (bench/ready_probe.h), but from this process: the
// figure then holds the program alone, where a startup_probe of its own would add that
// process's start and end to it.

#include "bench/ready_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command
{
    std::string name;
    vexlo::bench::CommandLine line;
    std::vector<double> millis;
    int failures = 0;
};

double RunOnce(Command& command)
{
    const vexlo::bench::QuietOutput quiet;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = vexlo::bench::RunCommandLine(command.line, quiet.Get(), environ);
    const auto end = std::chrono::steady_clock::now();
    if (!ok)
        ++command.failures;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double Quantile(const std::vector<double>& sorted, double q)
{
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0) {
        std::fputs("usage: interleaved_runs <rounds> <name> <command> [<name> <command> ...]\n",
                   stderr);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<Command> commands;
    for (int i = 2; i + 1 < argc; i += 2)
        commands.push_back({argv[i], vexlo::bench::ParseCommandLine(argv[i + 1]), {}, 0});
    constexpr int kWarmUpRounds = 3;
    for (int round = 0; round < rounds + kWarmUpRounds; ++round) {
        for (Command& command : commands) {
            const double millis = RunOnce(command);
            if (round >= kWarmUpRounds)
                command.millis.push_back(millis);
        }
    }
    double first = 0;
    std::printf("| command | median | first quartile | third quartile | ratio to the first |\n");
    std::printf("|---|---|---|---|---|\n");
    for (Command& command : commands) {
        std::sort(command.millis.begin(), command.millis.end());
        const double median = Quantile(command.millis, 0.5);
        if (first == 0)
            first = median;
        std::printf("| %s | %.1f ms | %.1f ms | %.1f ms | %.2f |\n", command.name.c_str(), median,
                    Quantile(command.millis, 0.25), Quantile(command.millis, 0.75), median / first);
        if (command.failures)
            std::printf("| (%s failed %d times) | | | | |\n", command.name.c_str(),
                        command.failures);
    }
    return 0;
}
