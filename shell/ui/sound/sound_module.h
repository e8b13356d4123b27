#pragma once

// The entry point of the sound module (libvexlo_sound.so beside the program). Qt Multimedia
// and the audio system's libraries it brings take a large share of a start to map, and no
// sound plays before the operator has signed in, so the output lives in a module that the
// program loads with the first sound (shell/ui/sound_output.h). The module links Qt and
// nothing of ours: its log lines, and the files it cannot play, come back through the
// functions it is given.

#include "shell/sounds.h"

#include <cstddef>

namespace vexlo {

inline constexpr char kSoundModuleFile[] = "libvexlo_sound.so";
// Raised whenever the entry point or SoundOutput changes.
inline constexpr int kSoundModuleVersion = 2;
inline constexpr char kSoundModuleVersionSymbol[] = "vexlo_sound_module_version";
inline constexpr char kCreateSoundOutputSymbol[] = "vexlo_create_sound_output";

// One line for the program's log (UTF-8).
using SoundLogFn = void (*)(const char* line);
// A file that stays silent, and why (a SoundFault). The path as the caller gave it, with
// its size: a name from outside may hold a NUL. Main thread; also when the decoder finds
// the fault after PlayFile has returned.
using SoundFailedFn = void (*)(const char* path, std::size_t size, int fault);
// A new output on the main thread; the caller owns it and deletes it on the main thread.
using CreateSoundOutputFn = SoundOutput* (*)(SoundLogFn log, SoundFailedFn failed);

} // namespace vexlo
