// Starts programs in turn with the start_stamps library preloaded and prints, per program,
// the median time of each point it passed and of its end, in milliseconds since its start:
// where a start's time goes, next to a yardstick's.
//
//   start_stamp_runs <rounds> <libstart_stamps.so> <name> <command> [<name> <command> ...]
//
// A command's words are separated by blanks; one whose first word is "--until-ready" is
// started and ended as interleaved_runs does (bench/ready_probe.h).

#include "bench/ready_probe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

struct Command
{
    std::string name;
    vexlo::bench::CommandLine line;
    std::map<std::string, std::vector<double>> stamps;
};

double NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void RunOnce(Command& command, const std::string& library, bool keep)
{
    char path[] = "/tmp/start-stamps-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(2);
    }
    ::unlink(path);
    const vexlo::bench::QuietOutput quiet;
    setenv("START_STAMPS_FD", std::to_string(fd).c_str(), 1);
    setenv("LD_PRELOAD", library.c_str(), 1);
    const double start = NowMs();
    setenv("START_STAMPS_T0", std::to_string(static_cast<long long>(start * 1e6)).c_str(), 1);
    const bool ok = vexlo::bench::RunCommandLine(command.line, quiet.Get(), environ);
    const double end = NowMs() - start;
    unsetenv("LD_PRELOAD");
    if (keep && ok) {
        std::string text(8192, '\0');
        const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
        std::istringstream lines(text.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0));
        std::string name;
        for (double ms = 0; lines >> name >> ms;)
            command.stamps[name].push_back(ms);
        command.stamps["process-ended"].push_back(end);
    }
    ::close(fd);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || argc % 2 != 1) {
        std::fputs("usage: start_stamp_runs <rounds> <libstart_stamps.so> <name> <command> "
                   "[<name> <command> ...]\n",
                   stderr);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const std::string library = argv[2];
    std::vector<Command> commands;
    for (int i = 3; i + 1 < argc; i += 2)
        commands.push_back({argv[i], vexlo::bench::ParseCommandLine(argv[i + 1]), {}});
    constexpr int kWarmUpRounds = 2;
    for (int round = 0; round < rounds + kWarmUpRounds; ++round) {
        for (Command& command : commands)
            RunOnce(command, library, round >= kWarmUpRounds);
    }
    for (const Command& command : commands) {
        std::printf(
            "%s\n| point | median (ms) | since the point before | runs |\n|---|---|---|---|\n",
            command.name.c_str());
        std::vector<std::pair<double, std::string>> points;
        for (const auto& [name, values] : command.stamps)
            points.emplace_back(Median(values), name);
        std::sort(points.begin(), points.end());
        double previous = 0;
        for (const auto& [median, name] : points) {
            std::printf("| %s | %.2f | %.2f | %zu |\n", name.c_str(), median, median - previous,
                        command.stamps.at(name).size());
            previous = median;
        }
        std::printf("\n");
    }
    return 0;
}
