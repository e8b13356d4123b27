/*
 * Runs either a child role or the GoogleTest suite from one executable, and on both paths runs the
 * registered end steps before main returns.
 */
#include "tests/support/child_process.h"
#include "tests/support/program_end.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexlo::test {

namespace {

std::vector<void (*)()>& EndSteps()
{
    static std::vector<void (*)()> steps;
    return steps;
}

} // namespace

void AtProgramEnd(void (*step)())
{
    EndSteps().push_back(step);
}

void RunProgramEndSteps()
{
    std::vector<void (*)()>& steps = EndSteps();
    while (!steps.empty()) {
        // Taken off the list before it is called, so a step may register another one, which then
        // runs next.
        void (*step)() = steps.back();
        steps.pop_back();
        step();
    }
}

} // namespace vexlo::test

int main(int argc, char** argv)
{
    int exitCode = 0;
    if (vexlo::test::RunChildRoleIfRequested(argc, argv, &exitCode)) {
        vexlo::test::RunProgramEndSteps();
        return exitCode;
    }
    ::testing::InitGoogleTest(&argc, argv);
    exitCode = RUN_ALL_TESTS();
    vexlo::test::RunProgramEndSteps();
    return exitCode;
}
