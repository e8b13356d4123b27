#include "shell/crash_report.h"

#include "core/chosen_file.h"
#include "core/durable_file.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "platform/text/text.h"
#include "shell/crash_handler.h"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

extern char** environ;

namespace vexlo {

namespace {

// Far above any report the handler writes, with every section a decoding adds.
constexpr std::uintmax_t kLargestReportBytes = 64 * 1024 * 1024;

// Empty when it cannot be read. Whatever else stands under the name (a pipe, a device, a
// folder) reads as empty at once: the opening is never held by a dumps folder's contents.
std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    if (ReadChosenFile(path, kLargestReportBytes, bytes) != ChosenFileRead::kRead)
        bytes.clear();
    return bytes;
}

// Only a regular file is opened: opening a pipe waits for a writer, and a device may have
// effects of its own.
bool IsRegularFile(const std::string& path)
{
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// At most limit bytes from the start of the file.
std::string ReadBytes(const std::string& path, std::size_t limit)
{
    if (!IsRegularFile(path))
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string FromUtf16Le(const std::string& bytes)
{
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    return platform::Utf16ToUtf8(wide);
}

std::string ToUtf16Le(const std::string& text)
{
    std::string bytes;
    for (char16_t c : platform::Utf8ToUtf16(text)) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

std::uint64_t ParseHexAt(const std::string& text, std::size_t pos)
{
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The address of the object's file that a loaded address stands for: the offset from the
// load address plus the virtual address the file gives its first segment (0 for shared
// objects and position-independent programs, the fixed address for others).
std::uint64_t FileAddress(const CrashModule& module, std::uint64_t address)
{
    std::uint64_t firstSegment = 0;
    Elf64_Ehdr header{};
    std::ifstream file;
    if (IsRegularFile(module.path))
        file.open(module.path, std::ios::binary);
    if (file.is_open() && file.read(reinterpret_cast<char*>(&header), sizeof header) &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr)) {
        for (unsigned i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr segment{};
            file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
            if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment))
                break;
            if (segment.p_type == PT_LOAD && segment.p_offset == 0) {
                firstSegment = segment.p_vaddr;
                break;
            }
        }
    }
    return address - module.base + firstSegment;
}

// addr2line's answer for each address of one object: "function at file:line" pairs; empty
// when it cannot be run.
std::vector<std::pair<std::string, std::string>>
ResolveInFile(const std::string& path, const std::vector<std::uint64_t>& addresses)
{
    std::vector<std::string> words{"addr2line", "-f", "-C", "-e", path};
    for (std::uint64_t address : addresses) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%" PRIx64, address);
        words.push_back(text);
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, "addr2line", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string answer;
    if (error == 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(out[0]);
    std::vector<std::pair<std::string, std::string>> resolved;
    std::istringstream lines(answer);
    for (std::string function, location;
         std::getline(lines, function) && std::getline(lines, location);)
        resolved.emplace_back(function, location);
    if (resolved.size() != addresses.size())
        return {};
    return resolved;
}

std::string Hex(std::uint64_t value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*" PRIx64, digits, value);
    return text;
}

} // namespace

CrashReportFacts ParseCrashReport(const std::string& text)
{
    CrashReportFacts facts;
    const std::size_t moduleLine = text.find("\nin module ");
    if (moduleLine != std::string::npos) {
        const std::size_t lineEnd = text.find('\n', moduleLine + 1);
        const std::size_t at = text.rfind(" at ", lineEnd);
        const std::size_t colon = text.find(':', at);
        if (at != std::string::npos && at > moduleLine && colon < lineEnd)
            facts.instructionPointer = ParseHexAt(text, colon + 1);
    }
    std::istringstream lines(text);
    std::string line;
    std::string previous;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("Image Base: 0x", 0) == 0) {
            CrashModule module;
            module.path = previous;
            module.base = ParseHexAt(line, 14);
            const std::size_t size = line.find("Image Size: 0x");
            if (size != std::string::npos)
                module.size = ParseHexAt(line, size + 14);
            facts.modules.push_back(module);
        }
        if (line.rfind("Checksum:   0x", 0) == 0 && !facts.modules.empty()) {
            const std::size_t stamp = line.find("Time Stamp: 0x");
            if (stamp != std::string::npos)
                facts.modules.back().timeStamp =
                    static_cast<std::uint32_t>(ParseHexAt(line, stamp + 14));
        }
        if (line == kCallStackHeading)
            facts.decoded = true;
        if (line == std::string("===== [end of ") + kErrorLogFileName + "] =====")
            facts.complete = true;
        previous = line;
    }
    return facts;
}

bool DecodeCrashReport(const std::string& dumpFolder)
{
    const std::string reportPath = dumpFolder + kErrorLogFileName;
    const std::string dumpPath = dumpFolder + kFrameDumpFileName;
    struct stat st = {};
    if (::stat(reportPath.c_str(), &st) != 0)
        return false;
    const CrashReportFacts facts = ParseCrashReport(FromUtf16Le(ReadBytes(reportPath)));
    if (!facts.complete || facts.decoded)
        return false;

    // The dump: the frames' addresses, native words, ending with a zero. A report without
    // one (the walk did not finish) still gets its section, so it is reported only once.
    // The handler writes no more frames than kCrashFramesMax: a longer file is not its, and
    // would otherwise grow the report by a line for every word in it.
    std::vector<std::uint64_t> frames;
    const std::string dump = ReadBytes(dumpPath, kCrashFramesMax * sizeof(std::uint64_t));
    for (std::size_t i = 0; i + 8 <= dump.size(); i += 8) {
        std::uint64_t address = 0;
        for (int b = 7; b >= 0; --b)
            address =
                address << 8 | static_cast<unsigned char>(dump[i + static_cast<std::size_t>(b)]);
        if (!address)
            break;
        frames.push_back(address);
    }
    // The handler's own frames come first: the call stack starts at the faulting
    // instruction when the walk found it.
    std::size_t first = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] == facts.instructionPointer) {
            first = i;
            break;
        }
    }

    struct Frame
    {
        std::uint64_t address = 0;
        const CrashModule* module = nullptr;
        std::uint64_t fileAddress = 0;
        std::string function = "??";
        std::string location;
    };
    std::vector<Frame> stack;
    std::map<const CrashModule*, std::vector<std::size_t>> byModule;
    for (std::size_t i = first; i < frames.size(); ++i) {
        Frame frame;
        frame.address = frames[i];
        // A caller's address is where it returns to: the call is the byte before.
        const std::uint64_t lookup = i == first ? frames[i] : frames[i] - 1;
        for (const CrashModule& module : facts.modules) {
            if (lookup >= module.base && lookup - module.base < module.size) {
                frame.module = &module;
                frame.fileAddress = FileAddress(module, lookup);
                byModule[&module].push_back(stack.size());
                break;
            }
        }
        stack.push_back(frame);
    }
    for (const auto& [module, indexes] : byModule) {
        // A file replaced since the crash (an update, a new build) would name wrong places;
        // what is no file now (a pipe would hold the reader for ever) is no longer the one.
        struct stat file = {};
        if (::stat(module->path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
            static_cast<std::uint32_t>(file.st_mtime) != module->timeStamp) {
            for (std::size_t index : indexes)
                stack[index].location = "(the file changed since the crash)";
            continue;
        }
        std::vector<std::uint64_t> addresses;
        for (std::size_t index : indexes)
            addresses.push_back(stack[index].fileAddress);
        const auto resolved = ResolveInFile(module->path, addresses);
        for (std::size_t k = 0; k < resolved.size(); ++k) {
            stack[indexes[k]].function = resolved[k].first;
            if (resolved[k].second.rfind("??", 0) != 0)
                stack[indexes[k]].location = resolved[k].second;
        }
    }

    std::string text = "\r\n";
    text += kCallStackHeading;
    text += "\r\n";
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const Frame& frame = stack[i];
        text += "#" + std::to_string(i) + " 0x" + Hex(frame.address, 16) + " " + frame.function;
        if (frame.module) {
            const std::string& path = frame.module->path;
            text += " (" + path.substr(path.rfind('/') + 1) + "+0x" +
                    Hex(frame.address - frame.module->base, 1) + ")";
        }
        if (!frame.location.empty())
            text += (frame.location[0] == '(' ? " " : " at ") + frame.location;
        text += "\r\n";
    }
    if (stack.empty())
        text += "No frames were recorded.\r\n";
    text += "\r\n===== [end of call stack] =====\r\n";

    // The call stack goes in whole or not at all: a full disk that took part of it would leave
    // the report ending in half a character, and the next start would not try again.
    const std::string bytes = ToUtf16Le(text);
    bool added = false;
    int error = 0;
    const int report = ::open(reportPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (report < 0) {
        error = errno;
    } else {
        const off_t end = ::lseek(report, 0, SEEK_END);
        added = end >= 0 && WriteAll(report, bytes);
        if (!added) {
            error = errno != 0 ? errno : EIO;
            if (end >= 0 && ::ftruncate(report, end) != 0)
                LogColor(kLogRed, "The crash report %s ends in a part of its call stack.",
                         reportPath.c_str());
        }
        if (::close(report) != 0 && added) {
            added = false;
            error = errno;
        }
    }
    LogColor(kLogRed, "The previous run ended in a crash; its report is %s.", reportPath.c_str());
    if (!added)
        LogColor(kLogRed, "The call stack of the crash could not be added to its report (%s).",
                 std::strerror(error));
    const std::string tool = PathBesideProgram(kReportToolFileName);
    if (tool.empty() || ::access(tool.c_str(), X_OK) != 0)
        Log("%s was not found beside the program: the crash report was not sent.",
            kReportToolFileName);
    return added;
}

} // namespace vexlo
