/*
 * Turns a fatal signal or an escaped C++ exception into a report file, a frame dump and a copy of
 * the log, then starts a report tool. InstallCrashHandler first notes in fixed buffers the facts
 * that cannot be looked up inside a signal handler. A crash passes from CrashSignalHandler to
 * ReportException; an escaped exception gets there through TerminateHandler, which notes it and
 * aborts. The report's parts format text in Piece objects, which ReportOutput gathers for the
 * file. One installation allows one report, and other threads need a ThreadCrashStack for their
 * own signal stack.
 */
#include "shell/crash_handler.h"

#include "core/product_info.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "server/session_context.h"

#include <boost/stacktrace/safe_dump_to.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <typeinfo>
#include <unistd.h>

// Handed to the report tool, so that it runs with the same environment as this process.
extern char** environ;

namespace vexlo {

namespace {

// Everything below is process-wide and fixed-size: the handler allocates nothing.

constexpr std::size_t kPathMax = 4096;
constexpr std::size_t kPendingChars = 7168; // written out once more than this is pending
constexpr std::size_t kPieceChars = 1024;   // one formatted piece at most
// 3072 words are 24576 bytes, which PutStack shows as 768 lines of 32 bytes each.
constexpr std::size_t kStackWords = 3072;   // the stack dump's limit, in 8-byte words
// The report's functions keep large objects on this stack: a MapsReader holds a 16 KB buffer, each
// Piece over 4 KB, and several path buffers are 4 KB each. A larger local buffer anywhere below
// ReportException eats into this size.
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr unsigned kLogCopyAlarmSeconds = 3;
// This one list serves three uses that must agree: the signals that get the handler, those blocked
// while it runs, and those set back to default in child processes.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Windows' exception codes, which the report keeps so its readers need not learn new ones.
constexpr std::uint32_t kAccessViolation = 0xC0000005;
// Reported for SIGABRT when TerminateHandler has noted an escaped exception.
constexpr std::uint32_t kCppException = 0xE06D7363;
// What Windows' abort() raises; not in the table, so "an Unknown exception type".
constexpr std::uint32_t kFatalAppExit = 0x40000015;

// The text carries its own article because the report puts it straight after "caused": "caused an
// Access Violation".
struct ExceptionName
{
    std::uint32_t code;
    const char* text;
};
constexpr ExceptionName kExceptionNames[] = {
    {0x40010005, "a Control-C"},
    {0x40010008, "a Control-Break"},
    {0x80000002, "a Datatype Misalignment"},
    {0x80000003, "a Breakpoint"},
    {0xC0000005, "an Access Violation"},
    {0xC0000006, "an In Page Error"},
    {0xC0000017, "a No Memory"},
    {0xC000001D, "an Illegal Instruction"},
    {0xC0000025, "a Noncontinuable Exception"},
    {0xC0000026, "an Invalid Disposition"},
    {0xC000008C, "a Array Bounds Exceeded"},
    {0xC000008D, "a Float Denormal Operand"},
    {0xC000008E, "a Float Divide by Zero"},
    {0xC000008F, "a Float Inexact Result"},
    {0xC0000090, "a Float Invalid Operation"},
    {0xC0000091, "a Float Overflow"},
    {0xC0000092, "a Float Stack Check"},
    {0xC0000093, "a Float Underflow"},
    {0xC0000094, "an Integer Divide by Zero"},
    {0xC0000095, "an Integer Overflow"},
    {0xC0000096, "a Privileged Instruction"},
    {0xC00000FD, "a Stack Overflow"},
    {0xC0000142, "a DLL Initialization Failed"},
    {0xE06D7363, "a C++ Exception"},
};

// The facts noted at installation.
char g_dumpFolder[kPathMax];
// PutModule compares this with the paths in /proc/self/maps to find the program's own module, so
// the two must be spelled alike. It is also the report tool's first argument.
char g_programPath[kPathMax];
char g_programName[256];
char g_userName[256];
char g_systemName[512];
char g_systemVersion[256];
char g_reportTool[kPathMax];
char g_productName[256];
// High to low, as printed: the four numbers between the dots. They stay 0 when the version cannot
// be read.
std::uint16_t g_version[4];
int g_processors = 0;
long g_utcOffset = 0; // seconds east of UTC
int g_readPipe[2] = {-1, -1};

// The report address: two buffers, the reader takes the one the index names.
char g_reportAddress[2][512];
std::atomic<int> g_reportAddressIndex{0};

// Set at installation; the first report clears it.
std::atomic<bool> g_mayReport{false};
// Together with the thread id below, this lets the signal handler tell the thread that writes the
// report from others that crash meanwhile and have to wait.
std::atomic<bool> g_reporting{false};
std::atomic<pid_t> g_reportingThread{0};

// The escaped exception, noted by the terminate handler before it aborts.
std::atomic<bool> g_escapedException{false};
char g_exceptionType[256];
char g_exceptionWhat[1024];

void* g_altStack = nullptr;

// ---- async-signal-safe helpers ---------------------------------------------------------

void CopyText(char* to, std::size_t size, const char* from)
{
    // A text that does not fit is cut and still gets its NUL: with size 4, "abcde" becomes "abc".
    // A null source gives an empty text. The size must be at least 1, since the NUL is written in
    // any case.
    std::size_t i = 0;
    for (; from && from[i] && i + 1 < size; ++i)
        to[i] = from[i];
    to[i] = '\0';
}

std::size_t TextLength(const char* text)
{
    std::size_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

bool StartsWith(const char* text, const char* prefix)
{
    // A text shorter than the prefix ends the loop at its NUL, which differs from the prefix's
    // character, so nothing behind the text is read.
    for (; *prefix; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

// Reads memory that may not be mapped: false, and nothing raised, for an unreadable page.
bool SafeRead(std::uintptr_t address, void* to, std::size_t size)
{
    iovec local{to, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // The kernel copies from this process to itself and answers with an error or a short count
    // where a plain read would raise a second fault inside the handler.
    const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (n == static_cast<ssize_t>(size))
        return true;
    // A short count or EFAULT is a real answer about the memory. Other errors mean that the call
    // itself was refused, and then the pipe made at installation is tried, if there is one.
    if (n >= 0 || errno == EFAULT || g_readPipe[1] < 0)
        return false;
    // process_vm_readv refused (a sandbox): the kernel checks a pipe write the same way.
    if (::write(g_readPipe[1], reinterpret_cast<const void*>(address), size) !=
        static_cast<ssize_t>(size))
        return false;
    // The bytes just written are taken out again at once. Sizes must stay small enough for the
    // pipe to hold them, because nobody else empties it; the callers here ask for 32 bytes at
    // most.
    return ::read(g_readPipe[0], to, size) == static_cast<ssize_t>(size);
}

// A tiny formatter into a fixed buffer.
class Piece
{
public:
    // Text beyond the buffer is dropped silently, and a null pointer adds nothing, so chained
    // calls need no checks. The text stays NUL-terminated after each call.
    Piece& S(const char* text)
    {
        for (; text && *text && m_length < sizeof m_text - 1; ++text)
            m_text[m_length++] = *text;
        m_text[m_length] = '\0';
        return *this;
    }
    Piece& C(char c)
    {
        const char text[2] = {c, '\0'};
        return S(text);
    }
    // Writes exactly the given number of digits, from the lowest upwards, so higher ones are cut:
    // Hex(0x1234, 2) gives "34" and Hex(0x33, 4) gives "0033". The digits must not exceed 16, the
    // room in the local buffer.
    Piece& Hex(std::uint64_t value, int digits)
    {
        char text[17];
        text[digits] = '\0';
        for (int i = digits - 1; i >= 0; --i, value >>= 4)
            text[i] = "0123456789abcdef"[value & 0xF];
        return S(text);
    }
    // Digits come out lowest first and are then turned round: -42 is gathered as '2', '4' and
    // becomes "-42"; with width 6 three blanks go before it, or behind it when left-aligned. A
    // longer number is not cut to the width.
    Piece& Dec(long long value, int width = 0, bool leftAlign = false)
    {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic also works for the smallest long long, whose positive
        // counterpart does not fit into a signed one.
        unsigned long long magnitude =
            negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        char text[32];
        int length = 0;
        if (negative)
            text[length++] = '-';
        while (n)
            text[length++] = digits[--n];
        text[length] = '\0';
        if (!leftAlign)
            for (int pad = length; pad < width; ++pad)
                C(' ');
        S(text);
        if (leftAlign)
            for (int pad = length; pad < width; ++pad)
                C(' ');
        return *this;
    }
    // Two digits with a leading zero.
    Piece& Dec2(int value)
    {
        C(static_cast<char>('0' + value / 10 % 10));
        return C(static_cast<char>('0' + value % 10));
    }
    const char* Text() const { return m_text; }

private:
    char m_text[kPieceChars * 4 + 1] = {};
    std::size_t m_length = 0;
};

// The report's output: UTF-16LE characters gathered in one buffer and written in blocks.
class ReportOutput
{
public:
    void Open(int fd)
    {
        m_fd = fd;
        m_pending = 0;
    }
    void Put(const Piece& piece) { Put(piece.Text()); }
    void Put(const char* utf8)
    {
        // The buffer is emptied before a piece is added, never in the middle of one, so the loop
        // below needs no check of the space left.
        if (m_pending > kPendingChars)
            Flush();
        // UTF-8 to UTF-16, at most one piece's worth of characters.
        std::size_t chars = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(utf8);
        while (*p && chars < kPieceChars) {
            std::uint32_t code = *p++;
            // The lead byte tells how many bytes follow, and the mask then keeps its payload bits.
            // For C3 BC one byte follows: C3 & 1F is 3, and 3 << 6 | 3C gives FC, the letter "ü".
            int more = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
            if (more)
                code &= 0x3F >> more;
            for (; more && (*p & 0xC0) == 0x80; --more)
                code = code << 6 | (*p++ & 0x3F);
            // The loop above stops at any byte that is not a continuation byte, the closing NUL
            // included, so a sequence cut off by CopyText does not lead past the end of the text.
            if (more)
                code = 0xFFFD; // a cut sequence
            // Characters above FFFF take two units. For 1F600 the rest is F600: its upper bits 3D
            // give D83D, its lower ten bits 200 give DE00.
            if (code >= 0x10000) {
                code -= 0x10000;
                m_text[m_pending++] = static_cast<char16_t>(0xD800 | code >> 10);
                code = 0xDC00 | (code & 0x3FF);
            }
            m_text[m_pending++] = static_cast<char16_t>(code);
            ++chars;
        }
    }
    void Flush()
    {
        // x86-64 keeps char16_t little-endian: the buffer is the file's bytes.
        const auto* bytes = reinterpret_cast<const char*>(m_text);
        // Counted in bytes, two for each UTF-16 unit, because write may take only part of them and
        // the loop goes on from there.
        std::size_t left = m_pending * 2;
        while (left) {
            const ssize_t n = ::write(m_fd, bytes, left);
            if (n < 0 && errno == EINTR)
                continue;
            // On a failed write, such as a full disk, the rest of the block is given up; retrying
            // could keep the handler here without end.
            if (n <= 0)
                break;
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        m_pending = 0;
    }

private:
    int m_fd = -1;
    std::size_t m_pending = 0;
    // Up to 7168 units may be pending when a piece is added, and its 1024 characters may take two
    // units each: 7168 + 2048 = 9216, which fits. Raising either constant keeps this true, as the
    // size is built from both.
    char16_t m_text[kPendingChars + 2 * kPieceChars + 1] = {};
};

// Global because of its size of about 18 KB, which would otherwise lie on the signal stack. Open
// resets it for a file, and Flush must run before that file is closed.
ReportOutput g_out;

// ---- /proc files, read without allocating ----------------------------------------------

char g_fileBuffer[64 * 1024];

// Reads a small /proc file whole into g_fileBuffer (NUL-terminated); its length.
std::size_t ReadSmallFile(const char* path)
{
    // Each call overwrites what the last one read, so callers must take their values out first. A
    // file that cannot be opened leaves an empty text, in which FieldValue finds nothing.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    std::size_t length = 0;
    if (fd >= 0) {
        for (;;) {
            // The last byte is kept for the NUL. Once the buffer is full the size asked for is 0,
            // read returns 0 and the loop ends with the file cut.
            const ssize_t n = ::read(fd, g_fileBuffer + length, sizeof g_fileBuffer - 1 - length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            length += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    g_fileBuffer[length] = '\0';
    return length;
}

// The number after "key" in g_fileBuffer ("MemTotal:       16318340 kB"); -1 when absent.
long long FieldValue(const char* key)
{
    // The key is compared only at the start of a line, and it should include the colon: "MemTotal"
    // alone would leave the ':' in front of the number and give 0.
    for (const char* line = g_fileBuffer; *line;) {
        if (StartsWith(line, key)) {
            const char* p = line + TextLength(key);
            while (*p == ' ' || *p == '\t')
                ++p;
            long long value = 0;
            while (*p >= '0' && *p <= '9')
                value = value * 10 + (*p++ - '0');
            return value;
        }
        while (*line && *line != '\n')
            ++line;
        if (*line)
            ++line;
    }
    return -1;
}

// One line of /proc/self/maps.
struct Mapping
{
    std::uintptr_t start = 0;
    // The first address behind the mapping, so an address equal to it belongs to the next one.
    std::uintptr_t end = 0;
    std::uintptr_t offset = 0;
    bool readable = false;
    // Valid only until the reader's next step, which may move the buffer's contents.
    const char* path = ""; // into the reader's buffer
};

// Moves p to the first character that is no lower-case hex digit, so Next can go on from there:
// "7f00-8000" gives 0x7f00 and leaves p at the '-'.
std::uintptr_t ParseHex(const char*& p)
{
    std::uintptr_t value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value << 4 | static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value << 4 | static_cast<std::uintptr_t>(c - 'a' + 10);
        else
            return value;
    }
}

// Walks /proc/self/maps line by line through a fixed buffer.
class MapsReader
{
public:
    MapsReader() { m_fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC); }
    ~MapsReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MapsReader(const MapsReader&) = delete;
    MapsReader& operator=(const MapsReader&) = delete;

    // A line such as "7f00-8000 r-xp 00001000 08:01 77   /usr/lib/x.so" gives start 0x7f00, end
    // 0x8000, readable, offset 0x1000 and the path. A mapping without a file has an empty path;
    // names like "[stack]" do not begin with '/'.
    bool Next(Mapping* mapping)
    {
        char* line = NextLine();
        if (!line)
            return false;
        const char* p = line;
        mapping->start = ParseHex(p);
        ++p; // '-'
        mapping->end = ParseHex(p);
        ++p;
        mapping->readable = *p == 'r';
        // Skips the four permission letters and the blank behind them.
        p += 5;
        mapping->offset = ParseHex(p);
        // device and inode
        for (int field = 0; field < 2; ++field) {
            while (*p == ' ')
                ++p;
            while (*p && *p != ' ')
                ++p;
        }
        while (*p == ' ')
            ++p;
        mapping->path = p;
        return true;
    }

private:
    // Returns the next line with its newline replaced by NUL, or null at the end. The line lies in
    // m_buffer and must be used before the next call.
    char* NextLine()
    {
        for (;;) {
            for (std::size_t i = m_begin; i < m_end; ++i) {
                if (m_buffer[i] == '\n') {
                    m_buffer[i] = '\0';
                    char* line = m_buffer + m_begin;
                    m_begin = i + 1;
                    return line;
                }
            }
            if (m_fd < 0 || m_eof)
                return nullptr;
            // Keep the started line, read more behind it.
            const std::size_t kept = m_end - m_begin;
            // Moving the unfinished line to the front makes room behind it, so a line split
            // between two reads is whole when it is scanned again.
            std::memmove(m_buffer, m_buffer + m_begin, kept);
            m_begin = 0;
            m_end = kept;
            if (m_end >= sizeof m_buffer - 1)
                m_end = 0; // a line longer than the buffer: dropped
            const ssize_t n = ::read(m_fd, m_buffer + m_end, sizeof m_buffer - 1 - m_end);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_eof = true;
                // A last line without a newline gets one, and the next round returns it like the
                // others. Reading stops one byte short of the buffer's size, so the added byte has
                // room.
                if (m_end > m_begin) {
                    m_buffer[m_end] = '\n';
                    ++m_end;
                }
                continue;
            }
            m_end += static_cast<std::size_t>(n);
        }
    }

    int m_fd = -1;
    bool m_eof = false;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    char m_buffer[16 * 1024];
};

// The mapping holding the address; false when none does.
bool FindMapping(std::uintptr_t address, Mapping* found, char* pathOut, std::size_t pathSize)
{
    MapsReader maps;
    Mapping mapping;
    while (maps.Next(&mapping)) {
        if (address >= mapping.start && address < mapping.end) {
            *found = mapping;
            // The path lies in the reader's buffer, which goes away with this function, so the
            // caller gets its own copy and found->path is turned to that.
            CopyText(pathOut, pathSize, mapping.path);
            found->path = pathOut;
            return true;
        }
    }
    return false;
}

const char* AfterLastSlash(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

// ---- the report's parts ----------------------------------------------------------------

const char* ExceptionText(std::uint32_t code)
{
    for (const ExceptionName& name : kExceptionNames)
        if (name.code == code)
            return name.text;
    return "an Unknown exception type";
}

// Translates the signal and its si_code into the code that heads the report. A null info counts as
// si_code 0 and address 0, which leads to the general code for the signal.
std::uint32_t ExceptionCode(int signal, const siginfo_t* info, std::uintptr_t stackPointer)
{
    const int code = info ? info->si_code : 0;
    switch (signal) {
    case SIGSEGV: {
        // A fault just below the stack pointer is the stack running into its guard.
        const auto address = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
        // The window runs from just under 64 KB below the stack pointer to 4 KB above it. With the
        // pointer at 0x7ffc00020000, a fault at 0x7ffc0001fff8 is a stack overflow; address 0 lies
        // far below the window and stays an access violation.
        if (stackPointer && address < stackPointer + 4096 && address + 65536 > stackPointer)
            return 0xC00000FD;
        return kAccessViolation;
    }
    case SIGBUS:
        return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return 0xC0000094;
        case FPE_INTOVF:
            return 0xC0000095;
        case FPE_FLTDIV:
            return 0xC000008E;
        case FPE_FLTOVF:
            return 0xC0000091;
        case FPE_FLTUND:
            return 0xC0000093;
        case FPE_FLTRES:
            return 0xC000008F;
        case FPE_FLTSUB:
            return 0xC000008C;
        // Also taken for an invalid operation and for a SIGFPE that another process sent.
        default:
            return 0xC0000090;
        }
    case SIGABRT:
        // abort() raises the same signal with and without an exception; the flag set by
        // TerminateHandler tells the two apart.
        return g_escapedException ? kCppException : kFatalAppExit;
    default:
        return 0;
    }
}

// Local time as month/day/year hour:minute:second, seconds in steps of two.
void PutDate(Piece& piece, std::int64_t utcSeconds)
{
    // Uses the offset noted at installation, because localtime_r may take locks and is not allowed
    // in a signal handler. As an example, 1700000000 at offset 0 is day 19675 and second 80000,
    // printed as "11/14/2023 22:13:20".
    const std::int64_t local = utcSeconds + g_utcOffset;
    std::int64_t days = local / 86400;
    std::int64_t rest = local % 86400;
    // Division rounds towards zero, so a time before 1970 needs a step back: -1 gives day 0 and
    // rest -1, corrected to day -1 and second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    days += 719468;
    // The calendar repeats every 146097 days, or 400 years. Years are counted from March here, so
    // the leap day falls at a year's end and the month lengths follow one formula.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. For 11/14/2023 the day of the era is 8658,
    // the year of the era 23 and the day of the year 258.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts from March as 0: 8 is November, and 10 and 11 are January and February, which
    // belong to the next calendar year. That is why the line below adds 1 for months up to 2.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2);
    piece.Dec(month).C('/').Dec(day).C('/').Dec(year).C(' ');
    piece.Dec2(static_cast<int>(rest / 3600)).C(':').Dec2(static_cast<int>(rest / 60 % 60));
    piece.C(':').Dec2(static_cast<int>(rest % 60 & ~1));
}

std::uint64_t Megabytes(std::uint64_t bytes)
{
    // Rounds up, so anything above zero shows as at least 1: 16318340 kB are 15936 MBytes, not
    // 15935.
    return (bytes + 0xFFFFF) >> 20;
}

void PutMachine()
{
    Piece time;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    time.S("Error occurred at ");
    PutDate(time, now.tv_sec);
    time.S(".\r\n");
    g_out.Put(time);
    g_out.Put(Piece()
                  .S(g_programPath[0] ? g_programPath : "Unknown")
                  .S(", run by ")
                  .S(g_userName[0] ? g_userName : "Unknown")
                  .S(".\r\n"));
    g_out.Put(
        Piece().S("Operating system:  ").S(g_systemName).S(" (").S(g_systemVersion).S(").\r\n"));
    // 8664: the processor type Windows gives x86-64.
    g_out.Put(Piece().Dec(g_processors).S(" processor(s), type ").Dec(8664).S(".\r\n"));

    ReadSmallFile("/proc/meminfo");
    const long long total = FieldValue("MemTotal:");
    const long long available = FieldValue("MemAvailable:");
    const long long swapTotal = FieldValue("SwapTotal:");
    const long long swapFree = FieldValue("SwapFree:");
    // With 16000 kB in total and 4000 kB available this gives 75. The test avoids a division by
    // zero when the file could not be read.
    const long long load = total > 0 && available >= 0 ? (total - available) * 100 / total : 0;
    g_out.Put(Piece().Dec(load).S("% memory in use.\r\n"));
    // FieldValue's -1 for a missing line becomes 0 here; converted to unsigned as it is, it would
    // turn into a huge size.
    const auto kb = [](long long value) {
        return static_cast<std::uint64_t>(value > 0 ? value : 0) * 1024;
    };
    g_out.Put(Piece()
                  .Dec(static_cast<long long>(Megabytes(kb(total))))
                  .S(" MBytes physical memory.\r\n"));
    g_out.Put(Piece()
                  .Dec(static_cast<long long>(Megabytes(kb(available))))
                  .S(" MBytes physical memory free.\r\n"));
    g_out.Put(Piece()
                  .Dec(static_cast<long long>(Megabytes(kb(swapTotal))))
                  .S(" MBytes paging file.\r\n"));
    g_out.Put(Piece()
                  .Dec(static_cast<long long>(Megabytes(kb(swapFree))))
                  .S(" MBytes paging file free.\r\n"));
    // The user half of the x86-64 address space, and what the process has not mapped.
    constexpr std::uint64_t kUserSpace = 1ULL << 47;
    // Replaces the memory figures in g_fileBuffer, which have all been taken out by now.
    ReadSmallFile("/proc/self/status");
    const std::uint64_t used = kb(FieldValue("VmSize:"));
    g_out.Put(Piece()
                  .Dec(static_cast<long long>(Megabytes(kUserSpace)))
                  .S(" MBytes user address space.\r\n"));
    g_out.Put(Piece()
                  .Dec(static_cast<long long>(Megabytes(used < kUserSpace ? kUserSpace - used : 0)))
                  .S(" MBytes user address space free.\r\n"));
}

#if defined(__x86_64__)
std::uint64_t Register(const ucontext_t* context, int index)
{
    // A null context, as from a caller without a signal, gives 0 for each register. PutCodeBytes
    // and PutStack treat 0 as "not known".
    return context ? static_cast<std::uint64_t>(context->uc_mcontext.gregs[index]) : 0;
}
std::uintptr_t InstructionPointer(const ucontext_t* context)
{
    return static_cast<std::uintptr_t>(Register(context, REG_RIP));
}
std::uintptr_t StackPointer(const ucontext_t* context)
{
    return static_cast<std::uintptr_t>(Register(context, REG_RSP));
}
unsigned CodeSegment(const ucontext_t* context)
{
    // REG_CSGSFS packs four 16-bit selectors into one register value, CS lowest and SS highest:
    // 0x002b000000000033 gives CS 33 and, in StackSegment, SS 2b.
    return static_cast<unsigned>(Register(context, REG_CSGSFS) & 0xFFFF);
}
unsigned StackSegment(const ucontext_t* context)
{
    return static_cast<unsigned>(Register(context, REG_CSGSFS) >> 48 & 0xFFFF);
}
bool FaultWasWrite(const ucontext_t* context)
{
    // The page-fault error code: bit 1 is set for a write.
    return Register(context, REG_ERR) & 2;
}

void PutRegisters(const ucontext_t* c)
{
    g_out.Put("\r\nContext:\r\n");
    g_out.Put(Piece()
                  .S("RDI:    0x")
                  .Hex(Register(c, REG_RDI), 16)
                  .S("  RSI: 0x")
                  .Hex(Register(c, REG_RSI), 16)
                  .S("  RAX:   0x")
                  .Hex(Register(c, REG_RAX), 16)
                  .S("\r\n"));
    g_out.Put(Piece()
                  .S("RBX:    0x")
                  .Hex(Register(c, REG_RBX), 16)
                  .S("  RCX: 0x")
                  .Hex(Register(c, REG_RCX), 16)
                  .S("  RDX:   0x")
                  .Hex(Register(c, REG_RDX), 16)
                  .S("\r\n"));
    g_out.Put(Piece()
                  .S("RIP:    0x")
                  .Hex(Register(c, REG_RIP), 16)
                  .S("  RBP: 0x")
                  .Hex(Register(c, REG_RBP), 16)
                  .S("  SegCs: 0x")
                  .Hex(CodeSegment(c), 8)
                  .S("\r\n"));
    g_out.Put(Piece()
                  .S("EFlags: 0x")
                  .Hex(Register(c, REG_EFL), 8)
                  .S("  RSP: 0x")
                  .Hex(Register(c, REG_RSP), 16)
                  .S("  SegSs: 0x")
                  .Hex(StackSegment(c), 8)
                  .S("\r\n"));
    g_out.Put(Piece()
                  .S("R8:     0x")
                  .Hex(Register(c, REG_R8), 16)
                  .S("  R9:  0x")
                  .Hex(Register(c, REG_R9), 16)
                  .S("  R10:   0x")
                  .Hex(Register(c, REG_R10), 16)
                  .S("\r\n"));
    g_out.Put(Piece()
                  .S("R11:    0x")
                  .Hex(Register(c, REG_R11), 16)
                  .S("  R12: 0x")
                  .Hex(Register(c, REG_R12), 16)
                  .S("  R13:   0x")
                  .Hex(Register(c, REG_R13), 16)
                  .S("\r\n"));
    g_out.Put(Piece()
                  .S("R14:    0x")
                  .Hex(Register(c, REG_R14), 16)
                  .S("  R15: 0x")
                  .Hex(Register(c, REG_R15), 16)
                  .S("\r\n"));
}
#else
std::uintptr_t InstructionPointer(const ucontext_t*)
{
    return 0;
}
std::uintptr_t StackPointer(const ucontext_t*)
{
    return 0;
}
unsigned CodeSegment(const ucontext_t*)
{
    return 0;
}
bool FaultWasWrite(const ucontext_t*)
{
    return false;
}
void PutRegisters(const ucontext_t*)
{
    g_out.Put("\r\nContext:\r\n");
}
#endif

void PutCodeBytes(std::uintptr_t ip)
{
    Piece bytes;
    bytes.S("\r\nBytes at CS:RIP:\r\n");
    for (std::uintptr_t i = 0; i < 16; ++i) {
        unsigned char byte = 0;
        if (ip && SafeRead(ip + i, &byte, 1))
            bytes.Hex(byte, 2).C(' ');
        else
            bytes.S("?? ");
    }
    g_out.Put(bytes);
}

void PutStack(std::uintptr_t sp)
{
    g_out.Put("\r\n\r\nStack:\r\n");
    // The stack's top: the end of the mapping that holds the stack pointer.
    Mapping stack;
    char path[256];
    // A stack pointer that has left the mapped memory is no reason to stop the report: this part
    // says so and the next parts follow.
    if (!sp || !FindMapping(sp, &stack, path, sizeof path)) {
        g_out.Put("Exception encountered during stack dump.\r\n");
        return;
    }
    std::uintptr_t end = stack.end;
    if ((end - sp) / 8 > kStackWords)
        end = sp + kStackWords * 8;
    for (std::uintptr_t line = sp; line < end; line += 32) {
        std::uint64_t words[4] = {};
        // The last line may be short: with 16 bytes left count is 2, two words are read and shown,
        // and blanks take the place of the other two so that the text column stays aligned.
        const std::size_t count = (end - line) / 8 < 4 ? (end - line) / 8 : 4;
        if (!SafeRead(line, words, count * 8)) {
            g_out.Put("Exception encountered during stack dump.\r\n");
            return;
        }
        Piece piece;
        piece.S("0x").Hex(line, 16).S(": ");
        for (std::size_t i = 0; i < 4; ++i) {
            if (i < count)
                piece.Hex(words[i], 16).C(' ');
            else
                piece.S("                 ");
        }
        // Shows the words' bytes in memory order, which on x86-64 is the reverse of the hex digits
        // beside them. Everything outside printable ASCII becomes a dot, so no NUL or line break
        // gets into the line.
        const auto* bytes = reinterpret_cast<const unsigned char*>(words);
        for (std::size_t i = 0; i < count * 8; ++i)
            piece.C(bytes[i] < 32 || bytes[i] >= 127 ? '.' : static_cast<char>(bytes[i]));
        piece.S("\r\n");
        g_out.Put(piece);
    }
    g_out.Put("\r\n");
}

// One loaded object: its first mapping (file offset 0, an ELF image) up to the end of its
// last mapping.
struct Module
{
    char path[kPathMax];
    std::uintptr_t base;
    std::uintptr_t end;
};
// Global because its path alone takes 4 KB. PutModules fills it for one module at a time, and
// PutModule reads it before it is filled again.
Module g_module;
int g_moduleNumber = 0;

void PutModule(const Module& module)
{
    struct stat st = {};
    const bool known = ::stat(module.path, &st) == 0;
    // Only the program's own entry carries product and version; the other modules get empty texts
    // and 0.0.0.0.
    const bool program = std::strcmp(module.path, g_programPath) == 0;
    g_out.Put(Piece().S("Module ").Dec(++g_moduleNumber).S("\r\n"));
    g_out.Put(Piece().S(module.path).S("\r\n"));
    g_out.Put(Piece()
                  .S("Image Base: 0x")
                  .Hex(module.base, 16)
                  .S("  Image Size: 0x")
                  .Hex(module.end - module.base, 8)
                  .S("\r\n"));
    // ELF images have no checksum; the time stamp is the file's.
    g_out.Put(Piece()
                  .S("Checksum:   0x")
                  .Hex(0, 8)
                  .S("  Time Stamp: 0x")
                  .Hex(known ? static_cast<std::uint32_t>(st.st_mtime) : 0, 8)
                  .S("\r\n"));
    Piece file;
    file.S("File Size:  ").Dec(known ? st.st_size : 0, 10, true).S("  File Time:  ");
    PutDate(file, known ? st.st_mtime : 0);
    g_out.Put(file.S("\r\n"));
    g_out.Put("Version Information:\r\n");
    g_out.Put(Piece().S("   Company:    ").S(program ? "ZENTRAVO Software" : "").S("\r\n"));
    g_out.Put(Piece().S("   Product:    ").S(program ? g_productName : "").S("\r\n"));
    g_out.Put(Piece().S("   FileDesc:   ").S(program ? g_productName : "").S("\r\n"));
    for (const char* label : {"   FileVer:    ", "   ProdVer:    "}) {
        Piece version;
        version.S(label);
        for (int i = 0; i < 4; ++i) {
            version.Dec(program ? g_version[i] : 0);
            if (i < 3)
                version.C('.');
        }
        g_out.Put(version.S("\r\n"));
    }
    g_out.Put("\r\n");
}

void PutModules()
{
    // A module is printed only once the next one begins or the list ends, since its end is not
    // known earlier.
    MapsReader maps;
    Mapping mapping;
    g_moduleNumber = 0;
    bool open = false;
    while (maps.Next(&mapping)) {
        // Further mappings of the same file extend the module: 1000-2000, 2000-5000 and 5000-6000
        // give base 1000 and size 5000. An anonymous mapping between them has another path and is
        // passed over without closing the module.
        if (open && std::strcmp(mapping.path, g_module.path) == 0) {
            g_module.end = mapping.end;
            continue;
        }
        if (mapping.path[0] != '/' || mapping.offset != 0 || !mapping.readable)
            continue;
        // The offset and the path do not make a mapping a module: data files are mapped from
        // offset 0 too. The magic is read with SafeRead because a page of a file that was
        // shortened after mapping cannot be read.
        char magic[4];
        if (!SafeRead(mapping.start, magic, 4) || magic[0] != 0x7F || magic[1] != 'E' ||
            magic[2] != 'L' || magic[3] != 'F')
            continue;
        if (open)
            PutModule(g_module);
        CopyText(g_module.path, sizeof g_module.path, mapping.path);
        g_module.base = mapping.start;
        g_module.end = mapping.end;
        open = true;
    }
    if (open)
        PutModule(g_module);
}

int CreateFile(const char* name)
{
    char path[kPathMax + 64];
    // The name is joined on directly, so g_dumpFolder must already end with a slash. The folder is
    // limited to kPathMax, which leaves the extra 64 bytes for the name.
    CopyText(path, kPathMax, g_dumpFolder);
    const std::size_t length = TextLength(path);
    CopyText(path + length, sizeof path - length, name);
    // O_SYNC makes each write wait until the data is stored, which is worth the time in a process
    // about to end. An earlier file of the same name is emptied, and a new one is open to its
    // owner only.
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_SYNC, 0600);
}

bool DebuggerAttached()
{
    ReadSmallFile("/proc/self/status");
    // The kernel gives 0 when nothing traces the process; a missing line gives -1 and counts as no
    // debugger.
    return FieldValue("TracerPid:") > 0;
}

void ResetCrashSignals()
{
    // For child processes: a copy that kept the handler and then aborted would find a report under
    // way by another thread id, its parent's, and wait in pause() instead of ending.
    for (int signal : kCrashSignals) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
    }
}

// The log window's text, taken in a child process: it holds a still copy of the memory and
// no other thread, and if the copy cannot be taken without waiting (a lock held by a thread
// that is gone there), its own alarm ends it and the partial file is removed.
void CopyLog()
{
    const int fd = CreateFile(kLogCopyFileName);
    if (fd < 0)
        return;
    // _Fork may be called in a signal handler. fork would also run the registered fork handlers,
    // which may need locks held by the crashed thread.
    const pid_t child = ::_Fork();
    if (child == 0) {
        ResetCrashSignals();
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGALRM, &action, nullptr);
        ::alarm(kLogCopyAlarmSeconds);
        ::_exit(WriteLogTextToFile(fd) ? 0 : 1);
    }
    int status = 0;
    bool copied = false;
    if (child > 0) {
        // waitpid is repeated when a signal interrupts it. The wait is short because the child's
        // alarm ends it at the latest.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        copied = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ::close(fd);
    // Covers a fork that failed, a child ended by a signal and a child that reported failure, so a
    // log copy that remains is a complete one.
    if (!copied) {
        char path[kPathMax + 64];
        CopyText(path, kPathMax, g_dumpFolder);
        const std::size_t length = TextLength(path);
        CopyText(path + length, sizeof path - length, kLogCopyFileName);
        ::unlink(path);
    }
}

// Starts the report tool; true when it runs.
bool StartReportTool(const char* crashModule)
{
    if (!g_reportTool[0] || ::access(g_reportTool, X_OK) != 0)
        return false;
    // Taken once, so both address arguments below come from the same buffer even if another thread
    // sets a new address meanwhile.
    const char* address = g_reportAddress[g_reportAddressIndex.load()];
    char* const argv[] = {g_reportTool,
                          g_programPath,
                          const_cast<char*>(crashModule),
                          const_cast<char*>(address),
                          const_cast<char*>(address),
                          nullptr};
    // This pipe tells whether execve worked. Both ends close on exec, so a started tool leaves the
    // parent reading an end of file, while a failed start sends its errno first.
    int result[2];
    if (::pipe(result) != 0)
        return false;
    ::fcntl(result[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(result[1], F_SETFD, FD_CLOEXEC);
    const pid_t child = ::_Fork();
    if (child == 0) {
        ResetCrashSignals();
        ::close(result[0]);
        ::execve(g_reportTool, argv, environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(result[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(result[1]);
    // The parent has closed its own writing end just above; with that still open the read below
    // would never see the end of file. The tool itself is not waited for, as it has to outlive
    // this process.
    int error = 0;
    ssize_t n = -1;
    if (child > 0) {
        do
            n = ::read(result[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
    }
    ::close(result[0]);
    // A successful exec closes the pipe without a word.
    return child > 0 && n == 0;
}

// Runs as ordinary code, not in a signal handler, so it may allocate and rethrow. It must not
// return, hence the abort at its end.
void TerminateHandler()
{
    // Note what escaped, then abort: the report follows from SIGABRT.
    if (std::exception_ptr current = std::current_exception()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        int status = 0;
        char* demangled =
            type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
        // Falls back from the readable name to the raw type name, then to "unknown" when the
        // runtime knows no type.
        CopyText(g_exceptionType, sizeof g_exceptionType,
                 demangled ? demangled : (type ? type->name() : "unknown"));
        std::free(demangled);
        // Rethrowing is the way to reach the object behind an exception_ptr. Types not derived
        // from std::exception have no text, so for them only the type name is reported.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            CopyText(g_exceptionWhat, sizeof g_exceptionWhat, e.what());
        } catch (...) {
            g_exceptionWhat[0] = '\0';
        }
        // Set after both texts are complete, because ExceptionCode and the report rely on them
        // once this is true. Without a current exception it stays false and the abort is reported
        // as a plain one.
        g_escapedException = true;
    }
    std::abort();
}

void CrashSignalHandler(int signal, siginfo_t* info, void* context)
{
    const pid_t self = ::gettid();
    // The reporting thread itself must not wait here, or nobody would finish. If it crashes again
    // it goes on, gets 0 from ReportException and ends by the default action.
    if (!g_mayReport && g_reporting && g_reportingThread != self) {
        // Another thread is writing the report and will end the process.
        for (;;)
            ::pause();
    }
    // The alarm guards against a report that hangs. Its signal must have the default action, since
    // a handler or an ignored SIGALRM would let the process hang after all.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(kCrashAlarmSeconds);
    ReportException(signal, info, static_cast<const ucontext_t*>(context));
    // End by the same signal: default action from here on, raised again when the handler
    // returns (a fault also repeats on its own).
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

} // namespace

// Writes the report, then the frame dump, then the log copy, and starts the tool last, when the
// files are closed. Returns 1 when the tool runs; 0 when a report was already made, the file could
// not be created, a debugger is attached or the tool did not start.
int ReportException(int signal, const siginfo_t* info, const ucontext_t* context)
{
    // The exchange lets exactly one thread through, even if several crash at once. It also makes
    // calls before InstallCrashHandler return without doing anything.
    bool expected = true;
    if (!g_mayReport.compare_exchange_strong(expected, false))
        return 0;
    // Stored before g_reporting, because the signal handler tests the flag first and then the id:
    // a thread that sees the flag set must find the right id.
    g_reportingThread = ::gettid();
    g_reporting = true;

    const std::uintptr_t ip = InstructionPointer(context);
    const std::uintptr_t sp = StackPointer(context);
    const int fd = CreateFile(kErrorLogFileName);
    if (fd < 0) {
        const char message[] = "Error creating exception report\r\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
        g_reporting = false;
        return 0;
    }
    g_out.Open(fd);

    char modulePath[kPathMax];
    Mapping codeMapping;
    const char* crashModule = "Unknown";
    // Code outside any file, such as "[vdso]" or generated code, has no path beginning with '/'
    // and is reported as "Unknown".
    if (ip && FindMapping(ip, &codeMapping, modulePath, sizeof modulePath) &&
        codeMapping.path[0] == '/')
        crashModule = AfterLastSlash(codeMapping.path);
    char crashModuleName[256];
    CopyText(crashModuleName, sizeof crashModuleName, crashModule);

    const std::uint32_t code = ExceptionCode(signal, info, sp);
    // Gives a beginning such as "vexlo caused an Access Violation (0xc0000005)", then "in module
    // libx.so at 0033:" and the address in 16 digits.
    g_out.Put(Piece()
                  .S(g_programName[0] ? g_programName : "Unknown")
                  .S(" caused ")
                  .S(ExceptionText(code))
                  .S(" (0x")
                  .Hex(code, 8)
                  .S(") \r\nin module ")
                  .S(crashModuleName)
                  .S(" at ")
                  .Hex(CodeSegment(context), 4)
                  .C(':')
                  .Hex(ip, 16)
                  .S(".\r\n\r\n"));
    g_out.Put("Exception handler called in ExceptionAttacher - AfxWinMain.\r\n");
    PutMachine();
    // Only the kernel's own fault reports carry the address (not a signal sent by kill).
    if (code == kAccessViolation && info && info->si_code > 0)
        g_out.Put(Piece()
                      .S(FaultWasWrite(context) ? "Write to" : "Read from")
                      .S(" location ")
                      .Hex(reinterpret_cast<std::uintptr_t>(info->si_addr), 16)
                      .S(" caused an access violation.\r\n"));
    if (code == kCppException)
        g_out.Put(
            Piece().S("C++ exception ").S(g_exceptionType).S(": ").S(g_exceptionWhat).S("\r\n"));
    PutRegisters(context);
    PutCodeBytes(ip);
    PutStack(sp);
    PutModules();
    g_out.Put(Piece().S("\r\n===== [end of ").S(kErrorLogFileName).S("] =====\r\n"));
    g_out.Flush();
    ::close(fd);

    // The frames, as Boost.Stacktrace dumps them: raw addresses, decoded at the next start.
    const int dump = CreateFile(kFrameDumpFileName);
    if (dump >= 0) {
        boost::stacktrace::safe_dump_to(0, kCrashFramesMax, dump);
        ::close(dump);
    }
    CopyLog();

    int started = 0;
    // Under a debugger the files are still written; only the tool is left out.
    if (!DebuggerAttached())
        started = StartReportTool(crashModuleName) ? 1 : 0;
    g_reporting = false;
    return started;
}

void SetCrashReportAddress(const std::string& address)
{
    // Fills the buffer not in use and then switches the index, so a crash during the copy still
    // finds the old address whole. Two threads must not call this at the same time, as both would
    // fill the same buffer. Addresses over 511 characters are cut.
    const int next = 1 - g_reportAddressIndex.load();
    CopyText(g_reportAddress[next], sizeof g_reportAddress[next], address.c_str());
    g_reportAddressIndex = next;
}

std::string GetCrashDumpFolder()
{
    return g_dumpFolder;
}

void InstallCrashHandler(const std::string& reportTool)
{
    // The folder is made now: the handler cannot make it.
    CopyText(g_dumpFolder, sizeof g_dumpFolder, GetProgramFolder(kDumpsFolder).c_str());
    const std::string program = PathBesideProgram(GetExeFileName());
    CopyText(g_programPath, sizeof g_programPath, program.c_str());
    std::string name = GetExeFileName();
    // Cuts the ending: "vexlo.bin" becomes "vexlo". A dot in first place is part of the name, so
    // ".vexlo" stays as it is.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    CopyText(g_programName, sizeof g_programName, name.c_str());
    const std::string tool =
        !reportTool.empty() ? reportTool : PathBesideProgram(kReportToolFileName);
    CopyText(g_reportTool, sizeof g_reportTool, tool.c_str());
    CopyText(g_productName, sizeof g_productName, "Vexlo Pro");
    FileVersion version;
    if (ReadFileVersion(&version)) {
        // Each half holds two numbers: 0x00020005 gives 2 and 5.
        g_version[0] = static_cast<std::uint16_t>(version.fileVersionMS >> 16);
        g_version[1] = static_cast<std::uint16_t>(version.fileVersionMS & 0xFFFF);
        g_version[2] = static_cast<std::uint16_t>(version.fileVersionLS >> 16);
        g_version[3] = static_cast<std::uint16_t>(version.fileVersionLS & 0xFFFF);
    }
    // USER is only the second choice, for accounts without an entry in the user database. With
    // neither, the name stays empty and the report says "Unknown".
    if (const passwd* user = ::getpwuid(::getuid()))
        CopyText(g_userName, sizeof g_userName, user->pw_name);
    else if (const char* env = std::getenv("USER"))
        CopyText(g_userName, sizeof g_userName, env);
    utsname system = {};
    if (::uname(&system) == 0) {
        const std::string text = std::string(system.sysname) + " " + system.machine;
        CopyText(g_systemName, sizeof g_systemName, text.c_str());
        CopyText(g_systemVersion, sizeof g_systemVersion, system.release);
    }
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    g_processors = processors > 0 ? static_cast<int>(processors) : 1;
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    ::localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;
    // A repeated installation keeps the pipe it has, and likewise the signal stack below. If no
    // pipe can be made, both ends are -1 and SafeRead does without it.
    if (g_readPipe[0] < 0 && ::pipe2(g_readPipe, O_CLOEXEC) != 0)
        g_readPipe[0] = g_readPipe[1] = -1;
    // An address that was set before the installation is kept.
    if (!g_reportAddress[g_reportAddressIndex][0])
        SetCrashReportAddress(kBuiltInReportMailAddress);

    // A stack for the handler, so that a stack overflow can still be reported.
    if (!g_altStack) {
        g_altStack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (g_altStack == MAP_FAILED)
            g_altStack = nullptr;
    }
    // Without this stack the handler still works for other crashes, since it then runs on the
    // crashed thread's own stack. The setting holds only for the thread that calls this function.
    if (g_altStack) {
        stack_t stack = {};
        stack.ss_sp = g_altStack;
        stack.ss_size = kAltStackSize;
        ::sigaltstack(&stack, nullptr);
    }
    // The first stack walk sets the unwinder up; better here than in the handler.
    void* frames[4];
    boost::stacktrace::safe_dump_to(frames, sizeof frames);

    struct sigaction action = {};
    action.sa_sigaction = CrashSignalHandler;
    // SA_SIGINFO brings the fault address and the registers, on which most of the report depends;
    // SA_ONSTACK moves the handler to the alternate stack where the thread has one.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocks all crash signals while the handler runs, so the signal raised at its end is
    // delivered only after it has returned.
    for (int signal : kCrashSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kCrashSignals)
        ::sigaction(signal, &action, nullptr);
    std::set_terminate(TerminateHandler);
    // Comes last, so that a crash during the installation does not start a report from half-filled
    // facts.
    g_mayReport = true;
}

// Gives the calling thread its own signal stack, as that setting is kept per thread. The object
// must be made and destroyed on the thread it serves.
ThreadCrashStack::ThreadCrashStack()
{
    void* stack =
        ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        return;
    stack_t alternate = {};
    alternate.ss_sp = stack;
    alternate.ss_size = kAltStackSize;
    if (::sigaltstack(&alternate, nullptr) != 0) {
        ::munmap(stack, kAltStackSize);
        // A failure is not reported: the thread runs on without the extra stack, and only its
        // stack overflows go unreported.
        return;
    }
    // Stored only when the stack is in use, so the destructor undoes nothing that was not done.
    m_stack = stack;
}

ThreadCrashStack::~ThreadCrashStack()
{
    if (!m_stack)
        return;
    // The stack is taken out of use before its memory is released; in the other order a signal in
    // between would run on unmapped memory.
    stack_t none = {};
    none.ss_flags = SS_DISABLE;
    ::sigaltstack(&none, nullptr);
    ::munmap(m_stack, kAltStackSize);
}

// Installs the handler before the program's main function runs and passes that function's result
// on. Crashes in the construction of global objects come earlier and are not reported.
int GuardedWinMain(int argc, char** argv, int (*winMain)(int, char**))
{
    InstallCrashHandler();
    return winMain(argc, argv);
}

} // namespace vexlo
