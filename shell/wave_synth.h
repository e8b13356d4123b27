#pragma once

// Small sounds made by the program itself: sine tones with soft edges, strung into short
// melodies, as 16-bit mono PCM and as WAVE files. The build makes the program's event
// sounds with them, and the speaker melody plays its tones through them.

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

inline constexpr int kSynthSampleRate = 22050;

// One note of a melody; frequency 0 is a rest.
struct ToneStep
{
    int frequency;
    int milliseconds;
};

// A sine tone of the frequency (0: silence) and length at the volume (0..1), faded in and
// out over a few milliseconds so that it starts and ends without a click.
std::vector<std::int16_t> SynthesizeTone(int frequency, int milliseconds,
                                         int sampleRate = kSynthSampleRate, double volume = 0.4);
// The notes one after the other.
std::vector<std::int16_t> SynthesizeMelody(const std::vector<ToneStep>& steps,
                                           int sampleRate = kSynthSampleRate, double volume = 0.4);
// A RIFF WAVE file (PCM, 16 bits, one channel) holding the samples.
std::string MakeWaveFile(const std::vector<std::int16_t>& samples,
                         int sampleRate = kSynthSampleRate);

} // namespace vexlo
