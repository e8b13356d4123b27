// Makes the program's event sounds (short melodies of sine tones) and the dial pad's key
// tones, written as WAVE files into the folder named on the command line (the "Sounds"
// folder beside the program).

#include "shell/wave_synth.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two tables drive the work: melodies listed as steps of frequency and length, and dial keys
// listed as pairs of frequencies. For each entry main has the samples synthesized, wraps them as a
// WAVE image and writes it under the entry's own name, so a name in a table is also the file name
// on disk. The first file that fails ends the run with 1 and leaves the earlier ones in place; a
// wrong number of arguments ends it with 2 before anything is written.
struct SoundFile
{
    const char* name;
    std::vector<vexlo::ToneStep> melody;
};

// Notes in hertz.
constexpr int C5 = 523, D5 = 587, E5 = 659, F5 = 698, G5 = 784, A5 = 880, B5 = 988, C6 = 1047;
constexpr int E6 = 1319, G4 = 392, A4 = 440, Ring1 = 440, Ring2 = 480, Dial = 425;

const std::vector<SoundFile>& Sounds()
{
    // A step with frequency 0 is a pause. The steps of "ring.wav" add up to 400 + 400 + 200 + 400
    // + 400 + 1200 = 3000 ms, pauses included, the same as the 1000 + 2000 ms of "calling.wav".
    static const std::vector<SoundFile> sounds = {
        {"incoming message.wav", {{E5, 90}, {0, 30}, {A5, 140}}},
        {"incoming chat.wav", {{C5, 110}, {E5, 110}, {G5, 110}, {C6, 220}}},
        {"ring.wav", {{Ring1, 400}, {Ring2, 400}, {0, 200}, {Ring1, 400}, {Ring2, 400}, {0, 1200}}},
        {"calling.wav", {{Dial, 1000}, {0, 2000}}},
        {"dial.wav", {{Dial, 150}, {0, 100}, {Dial, 150}}},
        {"new visitor.wav", {{E5, 100}, {G5, 100}, {0, 40}, {E6, 160}}},
        {"visitor is logging.wav", {{G5, 100}, {0, 40}, {B5, 160}}},
        {"visitor in the queue.wav", {{A5, 120}, {0, 60}, {A5, 120}, {0, 60}, {E6, 220}}},
        {"chat transfer.wav", {{C6, 120}, {G5, 120}, {E5, 120}, {C6, 220}}},
        {"callback request.wav", {{D5, 150}, {F5, 150}, {A5, 250}}},
        {"call transfer.wav", {{A4, 160}, {C5, 160}, {A4, 160}, {C5, 240}}},
        {"incoming file.wav", {{G4, 100}, {C5, 100}, {E5, 100}, {G5, 200}}},
    };
    return sounds;
}

// The dial pad's keys: the two tones of each key sounding together, as a telephone's.
struct DialKeyTone
{
    const char* name;
    int low;
    int high;
};
// Keys in one row of the pad share the low tone and keys in one column share the high one: 5 is
// 770 with 1336, and 8 below it is 852 with 1336.
constexpr DialKeyTone kDialKeyTones[] = {
    {"dtmf 1.wav", 697, 1209},    {"dtmf 2.wav", 697, 1336}, {"dtmf 3.wav", 697, 1477},
    {"dtmf 4.wav", 770, 1209},    {"dtmf 5.wav", 770, 1336}, {"dtmf 6.wav", 770, 1477},
    {"dtmf 7.wav", 852, 1209},    {"dtmf 8.wav", 852, 1336}, {"dtmf 9.wav", 852, 1477},
    {"dtmf star.wav", 941, 1209}, {"dtmf 0.wav", 941, 1336}, {"dtmf hash.wav", 941, 1477},
};
constexpr int kDialKeyMs = 160;

// Mixes the two tones by adding them sample by sample. Both are made with the same length, rate
// and last argument, so equal indexes fall on the same moment.
std::vector<std::int16_t> DialKeySamples(const DialKeyTone& key)
{
    std::vector<std::int16_t> low =
        vexlo::SynthesizeTone(key.low, kDialKeyMs, vexlo::kSynthSampleRate, 0.2);
    const std::vector<std::int16_t> high =
        vexlo::SynthesizeTone(key.high, kDialKeyMs, vexlo::kSynthSampleRate, 0.2);
    // The sum is formed as int and the cast back to 16 bits does not clip, so the two tones
    // together must stay within the 16-bit range; raising 0.2 eats into that room.
    for (std::size_t i = 0; i < low.size() && i < high.size(); ++i)
        low[i] = static_cast<std::int16_t>(low[i] + high[i]);
    return low;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too: it leaves the stream in a failed state, and the write then
    // does nothing.
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    // "out" becomes "out/". An empty argument stays empty, so the files go to the current folder
    // and not to the root.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    for (const SoundFile& sound : Sounds())
        if (!WriteFile(folder + sound.name,
                       vexlo::MakeWaveFile(vexlo::SynthesizeMelody(sound.melody))))
            return 1;
    for (const DialKeyTone& key : kDialKeyTones)
        if (!WriteFile(folder + key.name, vexlo::MakeWaveFile(DialKeySamples(key))))
            return 1;
    return 0;
}
