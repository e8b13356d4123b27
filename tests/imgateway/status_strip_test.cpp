/*
 * Feeds ReadStatusStrip with BMP files built in memory and checks the pixels it returns or its
 * refusal. Each case starts from the defaults of Bmp and changes a few fields, and Build turns the
 * result into bytes. Accepted pixels come out top row first, as 32-bit values with FF above red,
 * green and blue, whatever the file's format. The last test passes such a strip on to the plug-in
 * interface, where it becomes square images.
 */
#include "imgateway/status_strip.h"

#include "core/plugin_images.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A BMP spelt out field by field: file header, 40-byte info header, palette, pixel rows as
// given (padding included).
struct Bmp
{
    std::int32_t width = 2;
    std::int32_t height = 1;
    std::uint32_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t planes = 1;
    std::uint32_t headerSize = 40;
    std::uint32_t colours = 0;
    std::vector<std::uint32_t> palette;
    Bytes rows;
    // Added to the pixel offset the header would name.
    std::int64_t offsetShift = 0;
    char magic1 = 'M';

    // Derives only the sizes and the pixel offset; the other fields are written as set, even when
    // they contradict each other, which the refused cases need.
    Bytes Build() const
    {
        Bytes b;
        auto u16 = [&](std::uint32_t v) {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        auto u32 = [&](std::uint32_t v) {
            u16(v);
            u16(v >> 16);
        };
        // The 40 is fixed because a full header is written even when headerSize claims otherwise.
        // Two palette entries give 14 + 40 + 8 = 62.
        const std::uint32_t offset = static_cast<std::uint32_t>(
            14 + 40 + palette.size() * 4 + static_cast<std::uint64_t>(offsetShift));
        b.push_back('B');
        b.push_back(static_cast<std::uint8_t>(magic1));
        u32(static_cast<std::uint32_t>(offset + rows.size()));
        u32(0);
        u32(offset);
        u32(headerSize);
        u32(static_cast<std::uint32_t>(width));
        // The cast keeps the bits of a negative height: -2 is written as FE FF FF FF.
        u32(static_cast<std::uint32_t>(height));
        u16(planes);
        u16(bits);
        u32(compression);
        u32(static_cast<std::uint32_t>(rows.size()));
        u32(2835);
        u32(2835);
        u32(colours);
        u32(0);
        for (std::uint32_t entry : palette)
            u32(entry);
        b.insert(b.end(), rows.begin(), rows.end());
        return b;
    }
};

TEST(StatusStripTest, ReadsTheUncompressedFormats)
{
    struct Case
    {
        const char* name;
        Bmp bmp;
        int width;
        int height;
        std::vector<std::uint32_t> pixels;
    };
    Bmp bottomUp;
    bottomUp.height = 2;
    bottomUp.width = 2;
    // Two rows of 8 bytes (6 of pixels, 2 of padding): the bottom row first.
    bottomUp.rows = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0,
                     0xFF, 0x00, 0xFF, 0x10, 0x20, 0x30, 0, 0};
    Bmp topDown = bottomUp;
    topDown.height = -2;
    Bmp wide32;
    wide32.bits = 32;
    // The fourth byte of a pixel does not become its alpha: 10 20 30 00 reads as 0xFF302010.
    wide32.compression = 3;
    wide32.rows = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00};
    Bmp paletted;
    paletted.bits = 8;
    paletted.colours = 2;
    // Index 1 comes first in the row, so the first pixel is 0xFF112233. The row's last two bytes
    // are padding.
    paletted.palette = {0x00FF00FF, 0x00112233};
    paletted.rows = {0x01, 0x00, 0x00, 0x00};
    const Case cases[] = {
        {"24 bits, bottom-up", bottomUp, 2, 2, {0xFFFF00FF, 0xFF302010, 0xFF030201, 0xFF060504}},
        {"24 bits, top-down", topDown, 2, 2, {0xFF030201, 0xFF060504, 0xFFFF00FF, 0xFF302010}},
        {"32 bits", wide32, 2, 1, {0xFF302010, 0xFF605040}},
        {"8 bits with a palette", paletted, 2, 1, {0xFF112233, 0xFFFF00FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusStripPixels strip;
        ASSERT_TRUE(ReadStatusStrip(c.bmp.Build(), strip));
        EXPECT_EQ(strip.width, c.width);
        EXPECT_EQ(strip.height, c.height);
        EXPECT_EQ(strip.pixels, c.pixels);
    }
}

TEST(StatusStripTest, RefusesWhatItCannotRead)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // The starting point is 2 by 1 pixels at 24 bits with its full 8-byte row, so the change is
    // what gets the file refused.
    auto with = [](auto change) {
        Bmp bmp;
        bmp.rows = Bytes(8, 0x7F);
        change(bmp);
        return bmp.Build();
    };
    // Leaves 61 of 62 bytes. The lost byte is only row padding, and that is enough for a refusal.
    Bytes truncated = with([](Bmp&) {});
    truncated.pop_back();
    const Case cases[] = {
        {"no bytes", {}},
        {"pixel rows cut short", truncated},
        {"not BM", with([](Bmp& b) { b.magic1 = 'A'; })},
        {"compressed", with([](Bmp& b) { b.compression = 1; })},
        {"16 bits", with([](Bmp& b) { b.bits = 16; })},
        {"two planes", with([](Bmp& b) { b.planes = 2; })},
        {"height 0", with([](Bmp& b) { b.height = 0; })},
        {"height INT32_MIN", with([](Bmp& b) { b.height = INT32_MIN; })},
        {"width 0", with([](Bmp& b) { b.width = 0; })},
        {"narrower than high", with([](Bmp& b) { b.width = 1, b.height = 2; })},
        {"wider than the limit", with([](Bmp& b) { b.width = 5000; })},
        {"old 12-byte header", with([](Bmp& b) { b.headerSize = 12; })},
        {"header past the bytes", with([](Bmp& b) { b.headerSize = 0x7FFFFFFF; })},
        {"pixels past the bytes", with([](Bmp& b) { b.offsetShift = 100000; })},
        {"palette larger than 256", with([](Bmp& b) { b.bits = 8, b.colours = 300; })},
        {"palette past the bytes", with([](Bmp& b) { b.bits = 8, b.colours = 256; })},
        {"index past the palette", with([](Bmp& b) {
             // The palette holds one colour, so the second pixel's index 1 has no entry.
             b.bits = 8, b.colours = 1, b.palette = {0}, b.rows = {0, 1, 0, 0};
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusStripPixels strip;
        // A value left over from earlier use, to show that a refusal also resets the output.
        strip.width = 9;
        EXPECT_FALSE(ReadStatusStrip(c.bytes, strip));
        EXPECT_EQ(strip.width, 0);
        EXPECT_TRUE(strip.pixels.empty());
    }
}

TEST(StatusStripTest, AStripGivesSquareImagesToThePlugInInterface)
{
    Bmp bmp;
    bmp.width = 4;
    bmp.height = 2;
    // Four pixels of 3 bytes make 12, a multiple of 4, so these rows need no padding.
    bmp.rows = Bytes(2 * 12, 0x40);
    StatusStripPixels strip;
    ASSERT_TRUE(ReadStatusStrip(bmp.Build(), strip));
    const PluginImageStrip view = strip.AsPluginImageStrip();
    const PluginImageList images = CopyPluginImageStrip(&view);
    // The height sets the side of an image: a strip 4 wide and 2 high gives two images of 2 by 2.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].width, 2);
    EXPECT_EQ(images[1].pixels.front(), 0xFF404040u);
}

} // namespace
} // namespace vexlo
