#pragma once

// Shared libraries loaded at run time (plug-ins are `.so` files exporting extern "C"
// functions such as `load`, `unload` and `plugin_info`).
//
// A library is opened with every symbol bound at once (a plug-in that needs a missing
// function fails to load instead of failing at its first call) and its symbols are kept
// local, so two plug-ins never resolve each other's functions. Loading one path twice
// gives the same handle and one shared copy of the library, freed by the last FreeLibrary.
// All functions may be called on any thread.

#include <functional>
#include <string>

namespace vexlo::platform {

struct ModuleHandle_;
using HMODULE = ModuleHandle_*;

// Opens a library: a path with a '/' is used as given, a bare file name is searched for as
// the system's loader does. nullptr on failure (GetModuleError tells why).
HMODULE LoadLibrary(const std::string& path);

// The address of an exported symbol; nullptr when the library has none of that name or the
// handle is not a loaded library.
void* GetProcAddress(HMODULE module, const char* name);

// Drops one load of the library; the last one unloads it. False for a handle that is not
// (or no longer) loaded through LoadLibrary.
bool FreeLibrary(HMODULE module);

// Loads one of the program's own modules: a library with a version function (`int f()`) and
// one entry point. The entry point's address when the library loads, exports both symbols
// and its version function answers `version`; otherwise nullptr, the library is let go again
// and *why says what failed (the path, the symbol or both versions). A loaded module stays
// loaded for the rest of the process.
void* LoadProgramModule(const std::string& path, const char* versionSymbol, int version,
                        const char* entrySymbol, std::string* why);

// The text of the last failure of these functions on the calling thread (it names the path
// or the symbol); empty when none failed yet. A later success leaves it unchanged.
std::string GetModuleError();

// Takes one function of a loaded library into a pointer of its own type; false when the
// library has no such symbol, the reason then going to why unless an earlier one is there.
// For bindings that take a table of functions and report the first one that was missing.
template <typename Function>
bool BindProc(HMODULE module, const char* name, Function& function, std::string& why)
{
    function = reinterpret_cast<Function>(GetProcAddress(module, name));
    if (!function && why.empty())
        why = GetModuleError();
    return function != nullptr;
}

// BindProc for a binding over several libraries: the first failure also names its library
// in failed.
template <typename Function>
bool BindProcOf(HMODULE module, const char* libraryName, const char* name, Function& function,
                const char*& failed, std::string& why)
{
    const bool first = why.empty();
    if (BindProc(module, name, function, why))
        return true;
    if (first)
        failed = libraryName;
    return false;
}

// The binding of a table of functions over two libraries, as the lazily bound ones are made:
// `first` is loaded before `second` (which may need it), then `bind` takes the functions
// (BindProcOf, which names the library in failed) and may check what it bound. When any of
// it fails both libraries are let go and the log says once "<unavailable> (<library>):
// <why>". Empty when bound; otherwise why.
using LibraryPairBinder =
    std::function<bool(HMODULE first, HMODULE second, const char*& failed, std::string& why)>;
std::string LoadLibraryPair(const char* first, const char* second, const char* unavailable,
                            const LibraryPairBinder& bind);

// A table of functions bound over two libraries, and why it could not be (empty when it was).
template <typename Table> struct LibraryBinding
{
    Table table;
    std::string error;

    // The table when it was bound; nullptr otherwise.
    const Table* Get() const { return error.empty() ? &table : nullptr; }
};

// LoadLibraryPair into a table: bind(table, first, second, failed, why). The table is left
// empty when anything failed.
template <typename Table, typename Bind>
LibraryBinding<Table> BindLibraryPairTable(const char* first, const char* second,
                                           const char* unavailable, Bind bind)
{
    LibraryBinding<Table> bound;
    bound.error = LoadLibraryPair(
        first, second, unavailable,
        [&bound, &bind](HMODULE a, HMODULE b, const char*& failed, std::string& why) {
            return bind(bound.table, a, b, failed, why);
        });
    if (!bound.error.empty())
        bound.table = {};
    return bound;
}

} // namespace vexlo::platform
