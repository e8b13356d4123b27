#pragma once

// What several fuzz targets share: a private folder for the files a parser reads and the
// settings, state and data the code under it writes (never the operator's own), and the
// check that ends a run on a broken promise.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <stdlib.h>

namespace vexlo::fuzz {

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Made on first use, in memory when the machine has /dev/shm, and removed at exit. The
// program's configuration, state, data and runtime folders point into it.
inline const std::string& PrivateFolder()
{
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "vexlo-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            ::setenv(name, pattern.c_str(), 1);
        return pattern;
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}

// Writes the bytes to a file of that name in the private folder; its path.
inline std::string WriteInputFile(std::string_view name, std::string_view bytes)
{
    const std::string path = PrivateFolder() + "/" + std::string(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    Check(out.good());
    return path;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vexlo::fuzz
