#pragma once

// What the embedded web engine needs: before the QApplication is made, Chromium's switches
// (it refuses to run its sandbox as root, so a program started as root, as in CI containers,
// turns the sandbox off; everyone else keeps it); before its libraries are loaded, the
// OpenGL context its contexts share with the widgets'.

#include <string_view>

namespace vexlo::platform::ui {

// Call once at start, before the QApplication: lets the web engine share its OpenGL
// contexts with the widgets' (Qt::AA_ShareOpenGLContexts) and, when the process runs as
// root, adds "--no-sandbox" to the engine's switches. Returns whether it did the latter.
// The shared context is set but not made yet: made by the QApplication at its start, as Qt
// does with the attribute alone, it loads the OpenGL driver (on a display without a graphics
// card, a software renderer of some 50 MB of libraries) whether or not a web page is ever
// shown. ShareOpenGLContexts makes it.
bool PrepareWebEngine();

// Call on the main thread after the QApplication is made and before the engine's libraries
// are loaded (with the first browser): makes the shared OpenGL context that PrepareWebEngine
// set (or, when it was not called, makes and sets one, as the engine itself would). Nothing
// when it is made already. The context is freed when the QApplication goes.
void ShareOpenGLContexts();

// Adds one switch to QTWEBENGINE_CHROMIUM_FLAGS, keeping the switches already there; a
// switch that is there already is not added twice. Must run before the first web page is
// made, as the engine reads the variable once.
void AddChromiumFlag(std::string_view flag);

} // namespace vexlo::platform::ui
