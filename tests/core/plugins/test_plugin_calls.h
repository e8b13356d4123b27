#pragma once

// What the core tests and their plug-in libraries exchange through plug-in commands.

#include <atomic>
#include <cstdint>

namespace vexlo::test {

// "CallService" / "CallServiceAsync" (value: the service name): the plug-in calls the
// service with these arguments and stores what CallHost (or CallHostAsync) answered.
struct TestServiceCall
{
    std::uintptr_t value = 0;
    std::uintptr_t data = 0;
    std::int32_t result = -1;
};

// "Results" of the worker plug-in, after its thread was joined.
struct TestWorkerResults
{
    std::int32_t syncResult = -1;    // CallHost of "Test/Record" from the worker
    std::int32_t missingResult = -1; // CallHost of a service that does not exist
    std::int32_t asyncResult = -1;   // CallHostAsync of "Test/Record"
};

// "Loop" of the looping plug-in (data: this record, owned by the test): what its worker's
// host calls answered, counted as they return.
struct TestLoopResults
{
    std::atomic<bool> inCall{false}; // the worker is inside CallHost
    std::atomic<std::int32_t> calls{0};
    std::atomic<std::int32_t> lastResult{-1};
};

} // namespace vexlo::test
