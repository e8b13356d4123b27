#pragma once

// What a test program does once its tests are done, before main returns and the process's
// static objects are destroyed. The program's own main ends so too: its QApplication goes
// first, and with it the web engine and the threads the engine runs; a thread still running
// while the exit destroys the objects it uses corrupts the heap or crashes.

namespace vexlo::test {

// Adds a step to the end of the test program; the steps run newest first.
void AtProgramEnd(void (*step)());

// Runs the steps added so far, each once. Main calls it after the tests (and after a
// child role); a child role may call it itself to look at what is left afterwards.
void RunProgramEndSteps();

} // namespace vexlo::test
