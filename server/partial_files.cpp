#include "server/partial_files.h"

#include "core/chosen_file.h"
#include "core/durable_file.h"
#include "core/plugin_download.h"
#include "core/program_folders.h"
#include "core/program_log.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vexlo {

namespace {

std::mutex g_listLock; // guards the list file

// Each process lists its files in a list of its own, "partial-files-<pid>": a second instance
// started while this one receives a file must not take that file for a killed run's. Older
// runs kept one shared list, "partial-files", still read at the next start.
constexpr const char* kListName = "partial-files";

// The lists in the temporary folder: those the next start works through (the shared list of
// older runs, this process's own with what it listed before this start, and each of a
// process that no longer runs), and those of other instances that still run.
struct Lists
{
    std::vector<std::string> leftover;
    std::vector<std::string> live;
};

Lists FindLists()
{
    Lists lists;
    const std::string folder = GetProgramFolder(kTempFolder);
    const std::string prefix = std::string(kListName) + "-";
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == kListName) {
            lists.leftover.push_back(it->path().string());
            continue;
        }
        if (!name.starts_with(prefix))
            continue;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        pid_t pid = 0;
        const auto [next, status] = std::from_chars(first, last, pid);
        if (status != std::errc() || next != last || pid <= 0)
            continue;
        if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH))
            lists.leftover.push_back(it->path().string());
        else
            lists.live.push_back(it->path().string());
    }
    return lists;
}

// The longest file name the file systems take (NAME_MAX).
constexpr std::size_t kLongestFileName = 255;
constexpr std::string_view kPartialSuffix = ".part-XXXXXX";

// What mkstemp makes of "<target>.part-XXXXXX" (a transfer's) or "<target>.download-XXXXXX"
// (a server document's copy on its way): the list never removes anything else.
bool IsPartialFileName(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    for (const std::string_view marker :
         {std::string_view(".part-"), std::string_view(".download-")}) {
        const std::size_t at = name.rfind(marker);
        if (at != std::string::npos && at > 0 && name.size() == at + marker.size() + 6)
            return true;
    }
    return false;
}

// Far above the paths of every transfer one run makes. Whatever else stands under a list's
// name (a pipe, a device, a folder) reads as an empty list at once rather than holding the
// transfer or the cleaning at the opening.
constexpr std::uintmax_t kLargestListBytes = 16 * 1024 * 1024;

std::vector<std::string> ReadList(const std::string& listPath)
{
    std::vector<std::string> paths;
    std::string bytes;
    if (ReadChosenFile(listPath, kLargestListBytes, bytes) != ChosenFileRead::kRead)
        return paths;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            paths.push_back(line);
    }
    return paths;
}

// Written beside and renamed over the list only once every byte is on disk: a kill or a
// full disk leaves the old list whole, never an empty one that forgets files to clean up.
void WriteList(const std::string& listPath, const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += path + '\n';
    if (!WriteFileDurably(listPath, text))
        LogColor(kLogRed, "Cannot write %s", listPath.c_str());
}

} // namespace

std::string GetPartialFilesListPath()
{
    return GetProgramFolder(kTempFolder) + kListName + '-' + std::to_string(::getpid());
}

std::string PartialFilePattern(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string pattern = path;
    if (pattern.size() - start + kPartialSuffix.size() > kLongestFileName) {
        std::size_t cut = start + kLongestFileName - kPartialSuffix.size();
        while (cut > start && (static_cast<unsigned char>(pattern[cut]) & 0xC0) == 0x80)
            --cut;
        pattern.resize(cut);
    }
    return pattern + std::string(kPartialSuffix);
}

void RegisterPartialFile(const std::string& path)
{
    // A path with a line break would read back as two: such a file is simply not listed.
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos)
        return;
    std::lock_guard lock(g_listLock);
    const std::string listPath = GetPartialFilesListPath();
    const int descriptor =
        ::open(listPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, kPrivateFileMode);
    if (descriptor < 0) {
        LogColor(kLogRed, "Cannot write %s", listPath.c_str());
        return;
    }
    // Where this entry starts. A list that does not end in a line break (an entry an older
    // run could not finish) gets one first, so this path does not read as that line's end.
    struct stat info
    {
    };
    const off_t start = ::fstat(descriptor, &info) == 0 ? info.st_size : -1;
    std::string entry = path + '\n';
    char last = '\n';
    if (start > 0 && ::pread(descriptor, &last, 1, start - 1) == 1 && last != '\n')
        entry.insert(entry.begin(), '\n');
    if (!WriteAll(descriptor, entry)) {
        // A full disk takes part of the entry: a path cut short names no file, and the next
        // entry would run into it and be lost as well. The list is cut back to its last whole
        // entry; this file is then not listed.
        // Should even that fail, the next entry starts on a line of its own all the same.
        LogColor(kLogRed, "Cannot write %s", listPath.c_str());
        if (start < 0 || ::ftruncate(descriptor, start) != 0)
            LogColor(kLogRed, "Cannot cut %s back to its whole entries", listPath.c_str());
    }
    ::close(descriptor);
}

void ForgetPartialFile(const std::string& path)
{
    if (path.empty())
        return;
    std::lock_guard lock(g_listLock);
    const std::string listPath = GetPartialFilesListPath();
    std::vector<std::string> paths = ReadList(listPath);
    const auto before = paths.size();
    std::erase(paths, path);
    if (paths.size() != before)
        WriteList(listPath, paths);
}

int RemoveLeftoverPartialFiles()
{
    const Lists lists = FindLists();
    // What a running instance listed is still being written, even where an ended run's list
    // names the same file; a plug-in folder it downloads an update to is its own until the
    // update is in place.
    std::set<std::string> live;
    std::vector<std::string> busyPluginFolders;
    for (const std::string& listPath : lists.live) {
        for (const std::string& path : ReadList(listPath)) {
            live.insert(path);
            if (IsPluginDownloadTemporary(path))
                busyPluginFolders.push_back(std::filesystem::path(path).parent_path().string());
        }
    }
    // First, while the plug-in temporaries still show how far a cut-off update got.
    SettleInterruptedPluginUpdates(busyPluginFolders);
    std::lock_guard lock(g_listLock);
    int removed = 0;
    for (const std::string& listPath : lists.leftover) {
        for (const std::string& path : ReadList(listPath)) {
            if ((!IsPartialFileName(path) && !IsPluginDownloadTemporary(path)) ||
                live.count(path) > 0)
                continue;
            std::error_code error;
            const auto status = std::filesystem::symlink_status(path, error);
            if (error || !std::filesystem::is_regular_file(status))
                continue;
            if (std::filesystem::remove(path, error)) {
                ++removed;
                Log("Removed the partial file %s left by an earlier run", path.c_str());
            }
        }
        std::error_code error;
        std::filesystem::remove(listPath, error);
    }
    return removed;
}

} // namespace vexlo
