#include "platform/module/module.h"

#include "platform/log/log.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace vexlo::platform {

namespace {

// The loader's own error text is cleared when read and overwritten by the next dl* call
// (ours or anybody's), so each failure is copied here at once.
thread_local std::string t_lastError;

// Every handle handed out by LoadLibrary with its count of loads not yet freed. Calling the
// loader with a handle it has already unloaded is undefined, so unknown handles are refused
// here instead. The loader is never called with g_modulesMutex held: a library's
// constructors may load further libraries.
std::mutex g_modulesMutex; // guards g_modules
std::unordered_map<void*, int> g_modules;

void SetError(std::string text)
{
    t_lastError = std::move(text);
}

// The loader's pending error text, or `fallback` when it has none.
std::string TakeLoaderError(const std::string& fallback)
{
    const char* text = dlerror();
    return text ? std::string(text) : fallback;
}

bool IsLoaded(void* handle)
{
    std::lock_guard lock(g_modulesMutex);
    return g_modules.count(handle) != 0;
}

} // namespace

HMODULE LoadLibrary(const std::string& path)
{
    if (path.empty()) {
        // The loader would hand back the program itself for an empty name.
        SetError("cannot load a library from an empty path");
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::string text = TakeLoaderError(path + ": cannot load library");
        if (text.find(path) == std::string::npos)
            text = path + ": " + text;
        SetError(std::move(text));
        return nullptr;
    }
    std::lock_guard lock(g_modulesMutex);
    ++g_modules[handle];
    return static_cast<HMODULE>(handle);
}

void* GetProcAddress(HMODULE module, const char* name)
{
    if (!name) {
        SetError("no symbol name given");
        return nullptr;
    }
    void* handle = module;
    if (!handle || !IsLoaded(handle)) {
        SetError(std::string(name) + ": not a loaded library handle");
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle, name);
    if (!address) {
        // A symbol may legitimately resolve to null; it is of no use to a caller either.
        std::string text = TakeLoaderError(std::string(name) + ": symbol resolves to null");
        if (text.find(name) == std::string::npos)
            text += std::string(" (") + name + ")";
        SetError(std::move(text));
    }
    return address;
}

bool FreeLibrary(HMODULE module)
{
    void* handle = module;
    {
        std::lock_guard lock(g_modulesMutex);
        auto it = handle ? g_modules.find(handle) : g_modules.end();
        if (it == g_modules.end()) {
            SetError("not a loaded library handle");
            return false;
        }
        // Erased before the loader unloads it, so a library loaded meanwhile at the same
        // address gets a fresh entry.
        if (--it->second == 0)
            g_modules.erase(it);
    }
    dlerror();
    if (dlclose(handle) != 0) {
        SetError(TakeLoaderError("cannot unload library"));
        return false;
    }
    return true;
}

std::string GetModuleError()
{
    return t_lastError;
}

void* LoadProgramModule(const std::string& path, const char* versionSymbol, int version,
                        const char* entrySymbol, std::string* why)
{
    HMODULE handle = LoadLibrary(path);
    if (!handle) {
        if (why)
            *why = GetModuleError();
        return nullptr;
    }
    auto versionOf = reinterpret_cast<int (*)()>(GetProcAddress(handle, versionSymbol));
    void* entry = GetProcAddress(handle, entrySymbol);
    std::string failure;
    if (!versionOf || !entry)
        failure = GetModuleError();
    else if (const int found = versionOf(); found != version)
        failure = path + ": module version " + std::to_string(found) + ", the program needs " +
                  std::to_string(version);
    if (failure.empty())
        return entry;
    FreeLibrary(handle);
    if (why)
        *why = std::move(failure);
    return nullptr;
}

std::string LoadLibraryPair(const char* first, const char* second, const char* unavailable,
                            const LibraryPairBinder& bind)
{
    std::string why;
    const char* failed = first;
    HMODULE firstModule = LoadLibrary(first);
    HMODULE secondModule = nullptr;
    if (firstModule) {
        failed = second;
        secondModule = LoadLibrary(second);
    }
    if (!firstModule || !secondModule)
        why = GetModuleError();
    else if (bind(firstModule, secondModule, failed, why))
        return {};
    // A library without all its functions is of no use; the other is let go as well.
    if (secondModule)
        FreeLibrary(secondModule);
    if (firstModule)
        FreeLibrary(firstModule);
    if (why.empty())
        why = "cannot be loaded";
    Log(LogLevel::Error, std::string(unavailable) + " (" + failed + "): " + why);
    return why;
}

} // namespace vexlo::platform
