// A library for LD_PRELOAD that notes when a Qt program passes a few points of its start:
// the loader done, QApplication made, the first main window, dialog and editable combo box,
// the first icon theme look-ups, the event loop, the first paints and the end of the
// process's own clean-up. It takes the calls through the dynamic linker (each point is an
// exported function the program calls), so the program runs unchanged and unslowed, unlike
// under breakpoints or a sampling profiler. Times are in milliseconds since START_STAMPS_T0
// (CLOCK_MONOTONIC nanoseconds, set by whoever starts the program); the lines "name time" go
// to the file descriptor START_STAMPS_FD when the process ends. bench/start_stamp_runs
// starts programs with it.

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

double g_origin = 0;
int g_fd = -1;
std::array<char, 4096> g_lines;
std::size_t g_used = 0;

double NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void Stamp(const char* name)
{
    if (g_fd < 0 || g_used >= g_lines.size())
        return;
    const int n = std::snprintf(g_lines.data() + g_used, g_lines.size() - g_used, "%s %.3f\n",
                                name, NowMs() - g_origin);
    if (n > 0)
        g_used = std::min(g_lines.size(), g_used + static_cast<std::size_t>(n));
}

// Only the first two calls of a point: later ones belong to the running program.
void StampFirst(int& calls, const char* name)
{
    if (calls >= 2)
        return;
    char numbered[64];
    std::snprintf(numbered, sizeof numbered, "%s#%d", name, ++calls);
    Stamp(numbered);
}

template <typename Function>
Function Next(const char* symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

__attribute__((constructor)) void Begin()
{
    const char* origin = std::getenv("START_STAMPS_T0");
    const char* fd = std::getenv("START_STAMPS_FD");
    if (!origin || !fd)
        return;
    g_origin = std::atof(origin) / 1e6;
    g_fd = std::atoi(fd);
    // Children (a browser process, a helper) are not this program's start.
    unsetenv("LD_PRELOAD");
    Stamp("libraries-loaded");
}

__attribute__((destructor)) void End()
{
    if (g_fd < 0)
        return;
    Stamp("exit-done");
    [[maybe_unused]] const ssize_t written = ::write(g_fd, g_lines.data(), g_used);
}

} // namespace

// The points. Each calls on to the real function; a value returned as an object comes back
// through the hidden pointer that is the first argument.
extern "C" {

void _ZN12QApplicationC1ERiPPci(void* self, int& argc, char** argv, int flags)
{
    Stamp("qapplication");
    Next<void (*)(void*, int&, char**, int)>("_ZN12QApplicationC1ERiPPci")(self, argc, argv, flags);
    Stamp("qapplication-done");
}

int _ZN16QCoreApplication4execEv()
{
    Stamp("event-loop");
    const int code = Next<int (*)()>("_ZN16QCoreApplication4execEv")();
    Stamp("event-loop-done");
    return code;
}

void _ZN11QMainWindowC2EP7QWidget6QFlagsIN2Qt10WindowTypeEE(void* self, void* parent, int flags)
{
    static int calls = 0;
    StampFirst(calls, "main-window");
    Next<void (*)(void*, void*, int)>("_ZN11QMainWindowC2EP7QWidget6QFlagsIN2Qt10WindowTypeEE")(
        self, parent, flags);
}

void _ZN7QDialogC2EP7QWidget6QFlagsIN2Qt10WindowTypeEE(void* self, void* parent, int flags)
{
    static int calls = 0;
    StampFirst(calls, "dialog");
    Next<void (*)(void*, void*, int)>("_ZN7QDialogC2EP7QWidget6QFlagsIN2Qt10WindowTypeEE")(
        self, parent, flags);
}

void _ZN9QComboBox11setEditableEb(void* self, bool editable)
{
    static int calls = 0;
    static int done = 0;
    StampFirst(calls, "editable-combo");
    Next<void (*)(void*, bool)>("_ZN9QComboBox11setEditableEb")(self, editable);
    StampFirst(done, "editable-combo-done");
}

void* _ZN5QIcon9fromThemeERK7QString(void* result, const void* name)
{
    static int calls = 0;
    static int done = 0;
    StampFirst(calls, "icon-theme");
    void* icon = Next<void* (*)(void*, const void*)>("_ZN5QIcon9fromThemeERK7QString")(result, name);
    StampFirst(done, "icon-theme-done");
    return icon;
}

void _ZN13QBackingStore10beginPaintERK7QRegion(void* self, const void* region)
{
    static int calls = 0;
    StampFirst(calls, "paint");
    Next<void (*)(void*, const void*)>("_ZN13QBackingStore10beginPaintERK7QRegion")(self, region);
}

void _ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint(void* self, const void* region,
                                                            void* window, const void* offset)
{
    static int calls = 0;
    Next<void (*)(void*, const void*, void*, const void*)>(
        "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint")(self, region, window, offset);
    StampFirst(calls, "paint-done");
}

} // extern "C"
