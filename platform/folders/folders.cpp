#include "platform/folders/folders.h"

#include "platform/log/log.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vexlo::platform {

namespace {

std::string ErrnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// An XDG variable counts only when it holds an absolute path.
const char* AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

std::string HomeFolder()
{
    if (const char* home = AbsoluteEnv("HOME"))
        return WithSlash(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return WithSlash(found->pw_dir);
    // No home at all (a bare service account): the root keeps the paths absolute.
    return "/";
}

std::string ProductFolder(const std::string& base)
{
    std::string folder = WithSlash(base) + kProductFolderName + '/';
    if (!EnsureFolder(folder)) {
        const int error = errno;
        Log(LogLevel::Error, "cannot create the folder " + folder + ": " + ErrnoText(error));
    }
    return folder;
}

std::string XdgBase(const char* variable, const char* underHome)
{
    if (const char* value = AbsoluteEnv(variable))
        return WithSlash(value);
    return WithSlash(HomeFolder() + underHome);
}

std::string XdgProductFolder(const char* variable, const char* underHome)
{
    return ProductFolder(XdgBase(variable, underHome));
}

// The runtime fallback must be ours alone: /tmp is shared, and someone else could have
// made the folder first to watch or spoof our sockets.
bool IsPrivateFolder(const std::string& path)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0) {
        Log(LogLevel::Error, "cannot read " + path + ": " + ErrnoText(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        Log(LogLevel::Error, path + " is not a folder of this user's; no runtime folder");
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        Log(LogLevel::Error, "cannot make " + path + " private: " + ErrnoText(errno));
        return false;
    }
    return true;
}

} // namespace

bool EnsureFolder(const std::string& path)
{
    if (path.empty())
        return false;
    // Each step's EEXIST is fine; a file in the way shows as ENOTDIR on the next step or
    // in the final check.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string partial = path.substr(0, end);
        if (!partial.empty() && partial.back() != '/' && ::mkdir(partial.c_str(), 0700) != 0 &&
            errno != EEXIST)
            return false;
        if (end == std::string::npos)
            break;
    }
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string DataFolder()
{
    return XdgProductFolder("XDG_DATA_HOME", ".local/share");
}

std::string ConfigFolder()
{
    return XdgProductFolder("XDG_CONFIG_HOME", ".config");
}

std::string StateFolder()
{
    return XdgProductFolder("XDG_STATE_HOME", ".local/state");
}

std::string RuntimeFolder()
{
    if (const char* value = AbsoluteEnv("XDG_RUNTIME_DIR"))
        return ProductFolder(value);
    const char* tmp = AbsoluteEnv("TMPDIR");
    std::string base = tmp ? tmp : "/tmp";
    if (base.back() != '/')
        base += '/';
    base += "vexlo-runtime-" + std::to_string(::getuid());
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        Log(LogLevel::Error, "cannot create the folder " + base + ": " + ErrnoText(errno));
        return {};
    }
    if (!IsPrivateFolder(base))
        return {};
    return ProductFolder(base);
}

std::string XdgConfigHome()
{
    return XdgBase("XDG_CONFIG_HOME", ".config");
}

std::string XdgDataHome()
{
    return XdgBase("XDG_DATA_HOME", ".local/share");
}

std::string ExecutableFolder()
{
    // readlink says nothing of a target it had to cut short: a buffer it fills may hold only
    // part of the path, so it grows until the whole target fits.
    constexpr std::size_t kLongestRead = std::size_t{1} << 20;
    for (std::string path(4096, '\0'); path.size() <= kLongestRead; path.resize(path.size() * 2)) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length <= 0) {
            Log(LogLevel::Error, "cannot read /proc/self/exe: " + ErrnoText(errno));
            return {};
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            const std::size_t slash = path.rfind('/');
            // Only an absolute path names a folder; anything else is no folder at all.
            return path.front() == '/' && slash != std::string::npos ? path.substr(0, slash + 1)
                                                                     : std::string();
        }
    }
    Log(LogLevel::Error, "cannot read /proc/self/exe: the path is too long");
    return {};
}

} // namespace vexlo::platform
