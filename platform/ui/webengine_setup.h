#pragma once

// What the embedded web engine needs before the QApplication is made. Chromium refuses to
// run its sandbox as root, so a program started as root (CI containers) turns the sandbox
// off; everyone else keeps it.

#include <string_view>

namespace vexlo::platform::ui {

// Call once at start, before the QApplication: lets the web engine share its OpenGL
// contexts with the widgets' (Qt::AA_ShareOpenGLContexts) and, when the process runs as
// root, adds "--no-sandbox" to the engine's switches. Returns whether it did the latter.
bool PrepareWebEngine();

// Adds one switch to QTWEBENGINE_CHROMIUM_FLAGS, keeping the switches already there; a
// switch that is there already is not added twice. Must run before the first web page is
// made, as the engine reads the variable once.
void AddChromiumFlag(std::string_view flag);

} // namespace vexlo::platform::ui
