// Linked into every test program with windows: the subsystems (and their windows) are
// installed behind the lower layers' interfaces before any test runs, and the QApplication
// the tests made goes when they are done, before the exit, as the program's main does both.

#include "shell/ui/window_ports.h"
#include "tests/support/program_end.h"

#include <QApplication>

namespace {

const bool g_installed = (vexlo::InstallWindowPorts(), true);

// Only with the QApplication does the web engine stop its threads; still running while the
// exit destroys what they use, they corrupt the heap or crash.
const bool g_applicationEnds =
    (vexlo::test::AtProgramEnd([] { delete QApplication::instance(); }), true);

} // namespace
