// A tiny plug-in library for the module tests: a function with a known answer and a counter
// whose value shows whether two loads share one copy of the library and whether the last
// free really unloaded it.

namespace {
int g_counter = 0;
} // namespace

extern "C" int vexlo_test_answer()
{
    return 42;
}

extern "C" int vexlo_test_next_count()
{
    return ++g_counter;
}

#ifdef VEXLO_TEST_MODULE_UNRESOLVED
// Built a second time with a call to a function that no library defines: binding every
// symbol at load time must refuse this library, although the call is never made.
extern "C" int vexlo_test_function_nobody_defines();

extern "C" int vexlo_test_call_missing()
{
    return vexlo_test_function_nobody_defines();
}
#endif
