#include "platform/module/module.h"

#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vexlo::platform {
namespace {

using IntFn = int (*)();

IntFn GetIntFn(HMODULE module, const char* name)
{
    return reinterpret_cast<IntFn>(GetProcAddress(module, name));
}

TEST(Module, LoadsLibraryAndCallsExportedFunction)
{
    HMODULE module = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(module, nullptr) << GetModuleError();
    IntFn answer = GetIntFn(module, "vexlo_test_answer");
    ASSERT_NE(answer, nullptr) << GetModuleError();
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Module, SecondLoadSharesStateUntilLastFree)
{
    HMODULE first = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(first, nullptr) << GetModuleError();
    IntFn countFirst = GetIntFn(first, "vexlo_test_next_count");
    ASSERT_NE(countFirst, nullptr);
    EXPECT_EQ(countFirst(), 1);

    HMODULE second = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(second, nullptr) << GetModuleError();
    EXPECT_EQ(second, first);
    IntFn countSecond = GetIntFn(second, "vexlo_test_next_count");
    ASSERT_NE(countSecond, nullptr);
    EXPECT_EQ(countSecond(), 2);

    // One free leaves the library loaded for the other holder.
    ASSERT_TRUE(FreeLibrary(second));
    EXPECT_EQ(countFirst(), 3);
    ASSERT_TRUE(FreeLibrary(first));

    // The last free unloaded it: a new load starts with fresh state.
    HMODULE again = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(again, nullptr) << GetModuleError();
    IntFn countAgain = GetIntFn(again, "vexlo_test_next_count");
    ASSERT_NE(countAgain, nullptr);
    EXPECT_EQ(countAgain(), 1);
    EXPECT_TRUE(FreeLibrary(again));
}

TEST(Module, PluginSymbolsStayOutOfTheGlobalNamespace)
{
    HMODULE module = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(module, nullptr) << GetModuleError();
    // Another plug-in exporting the same names must never bind to this one's functions.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "vexlo_test_answer"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Module, MissingSymbolGivesNullAndNamesIt)
{
    HMODULE module = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(module, nullptr) << GetModuleError();
    EXPECT_EQ(GetProcAddress(module, "plugin_info"), nullptr);
    EXPECT_NE(GetModuleError().find("plugin_info"), std::string::npos) << GetModuleError();
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Module, UnresolvedReferenceFailsAtLoadNotAtFirstCall)
{
    HMODULE module = LoadLibrary(TEST_MODULE_UNRESOLVED_PATH);
    EXPECT_EQ(module, nullptr);
    if (module)
        FreeLibrary(module);
    EXPECT_NE(GetModuleError().find("vexlo_test_function_nobody_defines"), std::string::npos)
        << GetModuleError();
}

TEST(Module, FilesThatAreNoLibraryGiveNullAndNameThePath)
{
    test::TempDir dir;
    const std::string text = dir.str() + "/text_plugin.so";
    std::ofstream(text) << "this is not an ELF library\n";
    const std::string empty = dir.str() + "/empty_plugin.so";
    std::ofstream{empty};
    const std::string missing = dir.str() + "/missing_plugin.so";

    for (const std::string& path : {missing, text, empty, dir.str()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(LoadLibrary(path), nullptr);
        EXPECT_NE(GetModuleError().find(path), std::string::npos) << GetModuleError();
    }
}

TEST(Module, InvalidArgumentsAndHandlesAreRefused)
{
    EXPECT_EQ(LoadLibrary(""), nullptr);
    EXPECT_FALSE(GetModuleError().empty());

    HMODULE module = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(module, nullptr) << GetModuleError();
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "vexlo_test_answer"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));

    ASSERT_TRUE(FreeLibrary(module));
    // The handle is gone: a second free or a lookup must fail instead of reaching the
    // loader with an unloaded library.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetProcAddress(module, "vexlo_test_answer"), nullptr);
    EXPECT_NE(GetModuleError().find("vexlo_test_answer"), std::string::npos);
}

TEST(Module, ErrorTextIsCapturedAtTheFailureAndKeptPerThread)
{
    const std::string mainPath = "/nonexistent/vexlo/main_thread_plugin.so";
    ASSERT_EQ(LoadLibrary(mainPath), nullptr);

    // Later loader activity, ours and the loader's own, must not erase or replace the text.
    HMODULE module = LoadLibrary(TEST_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "vexlo_test_answer"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    dlerror();

    std::string otherError;
    std::thread other([&otherError] {
        const std::string otherPath = "/nonexistent/vexlo/worker_thread_plugin.so";
        if (LoadLibrary(otherPath) == nullptr)
            otherError = GetModuleError();
    });
    other.join();

    EXPECT_NE(otherError.find("worker_thread_plugin.so"), std::string::npos) << otherError;
    EXPECT_NE(GetModuleError().find(mainPath), std::string::npos) << GetModuleError();
}

} // namespace
} // namespace vexlo::platform

namespace {

// The program's own modules: the entry point only from a library of the right version that
// exports both symbols; otherwise nothing, and the reason.
TEST(Module, ProgramModuleNeedsItsVersionAndEntryPoint)
{
    // A program module that loads stays loaded for the rest of the process: this test loads a
    // copy of its own, so the other tests still load and unload the test module afresh.
    const vexlo::test::TempDir dir;
    const std::string copy = dir.str() + "/program_module.so";
    std::filesystem::copy_file(TEST_MODULE_PATH, copy);
    const struct
    {
        const char* name;
        std::string path;
        const char* versionSymbol;
        int version;
        const char* entrySymbol;
        const char* reason; // empty: the entry point is found
    } cases[] = {
        {"right version", copy, "vexlo_test_answer", 42, "vexlo_test_next_count", ""},
        {"other version", copy, "vexlo_test_answer", 43, "vexlo_test_next_count",
         "module version 42, the program needs 43"},
        {"no entry point", copy, "vexlo_test_answer", 42, "vexlo_no_such_entry",
         "vexlo_no_such_entry"},
        {"no version function", copy, "vexlo_no_such_version", 42, "vexlo_test_next_count",
         "vexlo_no_such_version"},
        {"no library", "/nonexistent/libvexlo_missing.so", "vexlo_test_answer", 42,
         "vexlo_test_next_count", "/nonexistent/libvexlo_missing.so"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::string why;
        void* entry = vexlo::platform::LoadProgramModule(test.path, test.versionSymbol,
                                                         test.version, test.entrySymbol, &why);
        if (*test.reason == '\0') {
            EXPECT_NE(entry, nullptr) << why;
        } else {
            EXPECT_EQ(entry, nullptr);
            EXPECT_NE(why.find(test.reason), std::string::npos) << why;
        }
    }
}

} // namespace
