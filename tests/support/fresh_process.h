#pragma once

// For the checks of what a process does once (a library mapped with its first use, a
// module tried once): they run in a process of their own, started afresh from the test
// program, so they hold whether the test program runs each test alone or all of them in
// one process, where the tests before have long mapped the library.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace vexlo::test {

namespace detail {

// The child's side: the checks, their failures written where the parent shows them, and
// the exit code saying whether there were any.
template <typename Checks> [[noreturn]] void RunChecksAndExit(Checks& checks)
{
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        checks();
    }
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed())
            continue;
        ++failures;
        std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "(unknown)",
                     result.line_number(), result.message());
    }
    // exit(): the folders the test made go with the exit handlers.
    std::exit(failures == 0 ? 0 : 1);
}

} // namespace detail

// Runs `checks` (gtest expectations and assertions) in a child that starts the test program
// again and runs this test up to here (a death test's child); its failures are reported
// here, with their places. What the test did before this call is done again in the child.
template <typename Checks> void ExpectInFreshProcess(Checks checks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(detail::RunChecksAndExit(checks), ::testing::ExitedWithCode(0), "");
}

} // namespace vexlo::test
