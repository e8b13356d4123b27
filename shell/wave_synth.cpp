/*
 * Computes sine notes as 16-bit samples and packs samples into a WAVE image held in a string. A
 * melody is the tone routine run once per step, its results joined in order. Nothing is kept
 * between calls, and samples do not carry their rate, so synthesis and packing must be given the
 * same one or pitch and length change.
 */
#include "shell/wave_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexlo {

namespace {

constexpr int kFadeMs = 5;

void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::vector<std::int16_t> SynthesizeTone(int frequency, int milliseconds, int sampleRate,
                                         double volume)
{
    // The product is widened first because rate times milliseconds can exceed an int; 100 ms at
    // 22050 gives 2205 samples. A negative length gives none.
    const int count =
        std::max(0, static_cast<int>(static_cast<long long>(sampleRate) * milliseconds / 1000));
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count), 0);
    if (frequency <= 0 || count == 0)
        return samples;
    // At 22050 this is 110 samples. Half the count caps it so the two ramps of a short tone cannot
    // overlap, and the minimum of 1 keeps the divisions below valid.
    const int fade = std::max(1, std::min(count / 2, sampleRate * kFadeMs / 1000));
    const double amplitude = std::clamp(volume, 0.0, 1.0) * 32767.0;
    for (int i = 0; i < count; ++i) {
        // Both ramps reach exactly 0, at the first and the last sample.
        double envelope = 1.0;
        if (i < fade)
            envelope = static_cast<double>(i) / fade;
        else if (i >= count - fade)
            envelope = static_cast<double>(count - 1 - i) / fade;
        const double phase = 2.0 * std::numbers::pi * frequency * i / sampleRate;
        samples[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(amplitude * envelope * std::sin(phase)));
    }
    return samples;
}

std::vector<std::int16_t> SynthesizeMelody(const std::vector<ToneStep>& steps, int sampleRate,
                                           double volume)
{
    std::vector<std::int16_t> samples;
    // A rest adds its zeros, so later notes keep their time.
    for (const ToneStep& step : steps) {
        const std::vector<std::int16_t> tone =
            SynthesizeTone(step.frequency, step.milliseconds, sampleRate, volume);
        samples.insert(samples.end(), tone.begin(), tone.end());
    }
    return samples;
}

std::string MakeWaveFile(const std::vector<std::int16_t>& samples, int sampleRate)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    AppendLittleEndian(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    AppendLittleEndian(out, 16, 4);                                         // format chunk size
    AppendLittleEndian(out, 1, 2);                                          // PCM
    AppendLittleEndian(out, 1, 2);                                          // one channel
    AppendLittleEndian(out, static_cast<std::uint32_t>(sampleRate), 4);     // samples per second
    AppendLittleEndian(out, static_cast<std::uint32_t>(sampleRate) * 2, 4); // bytes per second
    AppendLittleEndian(out, 2, 2);                                          // block align
    AppendLittleEndian(out, 16, 2);                                         // bits per sample
    out += "data";
    AppendLittleEndian(out, dataBytes, 4);
    for (const std::int16_t sample : samples)
        AppendLittleEndian(out, static_cast<std::uint16_t>(sample), 2);
    return out;
}

} // namespace vexlo
