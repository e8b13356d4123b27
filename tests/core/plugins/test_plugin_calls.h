#pragma once

// What the core tests and their plug-in libraries exchange through plug-in commands.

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

} // namespace vexlo::test
