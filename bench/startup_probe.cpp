// Starts the program, waits until it is ready and ends it through its orderly close
// (bench/ready_probe.h). Exit code 0 when the program got that far and ended cleanly. Used
// by bench/startup.sh under hyperfine.
//
//   startup_probe <VexloPro> [arguments...]

#include "bench/ready_probe.h"

#include <cstdio>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: startup_probe <VexloPro> [arguments...]\n", stderr);
        return 2;
    }
    return vexlo::bench::RunUntilReady(argv + 1, nullptr, environ) ? 0 : 1;
}
