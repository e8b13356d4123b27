/*
 * Decodes an uncompressed BMP of 8, 24 or 32 bits into opaque 0xAARRGGBB pixels, top row first.
 * The header fields are checked before anything is sized or read from them, then the palette is
 * loaded and the rows are converted. Each failure leaves the strip empty.
 */
#include "imgateway/status_strip.h"

namespace vexlo {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kUncompressed = 0;
// BI_BITFIELDS with the standard masks is how 32-bit pictures are often written.
constexpr std::uint32_t kBitFields = 3;

std::uint32_t Le16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

// Builds the value byte by byte, so neither alignment nor the machine's byte order matters: 36 04
// 00 00 gives 0x0436, or 1078.
std::uint32_t Le32(const std::uint8_t* p)
{
    return Le16(p) | Le16(p + 2) << 16;
}

// Also wipes a half-filled strip when a bad palette index turns up in the middle of the pixels.
bool Refuse(StatusStripPixels& strip)
{
    strip = {};
    return false;
}

} // namespace

bool ReadStatusStrip(std::span<const std::uint8_t> bytes, StatusStripPixels& strip)
{
    strip = {};
    // These 54 bytes cover each fixed header read below, the last of which ends at offset 50.
    if (bytes.size() < kFileHeaderSize + kInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
        return Refuse(strip);
    const std::uint8_t* data = bytes.data();
    const std::uint64_t pixelOffset = Le32(data + 10);
    const std::uint32_t headerSize = Le32(data + 14);
    // Summed in 64 bits, as 14 + 0xFFFFFFFF would wrap to 13 in 32 bits and pass.
    if (headerSize < kInfoHeaderSize || kFileHeaderSize + std::uint64_t(headerSize) > bytes.size())
        return Refuse(strip);
    const std::int32_t width = static_cast<std::int32_t>(Le32(data + 18));
    const std::int32_t rawHeight = static_cast<std::int32_t>(Le32(data + 22));
    const std::uint32_t planes = Le16(data + 26);
    const std::uint32_t bits = Le16(data + 28);
    const std::uint32_t compression = Le32(data + 30);
    std::uint32_t colours = Le32(data + 46);
    const bool topDown = rawHeight < 0;
    // INT32_MIN has no positive counterpart: refused with the other oversized heights.
    if (rawHeight == INT32_MIN)
        return Refuse(strip);
    const std::int32_t height = topDown ? -rawHeight : rawHeight;
    if (planes != 1 || width <= 0 || height <= 0 || width > kMaxStatusStripSide ||
        height > kMaxStatusStripSide || width < height)
        return Refuse(strip);
    if (bits != 8 && bits != 24 && bits != 32)
        return Refuse(strip);
    if (compression != kUncompressed && !(compression == kBitFields && bits == 32))
        return Refuse(strip);

    // The palette of an 8-bit picture follows the info header.
    std::vector<std::uint32_t> palette;
    if (bits == 8) {
        // Zero stands for the full palette of 256 entries.
        if (colours == 0)
            colours = 256;
        if (colours > 256)
            return Refuse(strip);
        const std::uint64_t paletteStart = kFileHeaderSize + std::uint64_t(headerSize);
        if (paletteStart + std::uint64_t(colours) * 4 > bytes.size())
            return Refuse(strip);
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::uint8_t* entry = data + paletteStart + i * 4;
            // Entries are stored blue, green, red, unused: 10 20 30 00 becomes 0xFF302010.
            palette.push_back(0xFF000000u | std::uint32_t(entry[2]) << 16 |
                              std::uint32_t(entry[1]) << 8 | entry[0]);
        }
    }
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take (120 + 31) / 32 * 4 = 16
    // bytes, one of them padding.
    const std::uint64_t rowBytes = (std::uint64_t(width) * bits + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (pixelOffset > bytes.size() || rowBytes * std::uint64_t(height) > bytes.size() - pixelOffset)
        return Refuse(strip);

    strip.width = width;
    strip.height = height;
    strip.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        // A positive height means the file starts with the bottom row: with height 16, output row
        // 0 comes from file row 15.
        const std::int32_t fileRow = topDown ? y : height - 1 - y;
        const std::uint8_t* row = data + pixelOffset + rowBytes * std::uint64_t(fileRow);
        std::uint32_t* out = &strip.pixels[static_cast<std::size_t>(y) * width];
        for (std::int32_t x = 0; x < width; ++x) {
            if (bits == 8) {
                const std::uint8_t index = row[x];
                // An index past the palette is a broken picture.
                if (index >= palette.size())
                    return Refuse(strip);
                out[x] = palette[index];
            } else {
                const std::uint8_t* p = row + x * (bits / 8);
                // The fourth byte of a 32-bit pixel is ignored, so any transparency in it is lost.
                out[x] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            }
        }
    }
    return true;
}

} // namespace vexlo
