#pragma once

// Exact, font-free resources for layout tests: every character (code point) of a font of
// size s is s/2 pixels wide (one more when bold), its ascent is s*4/5 and its descent the
// rest. Pictures: "pic:WxH" is a W x H picture; a positive number is a square picture of
// the size asked (16 when none); anything else is nothing.

#include "controls/markup/markup_drawing.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo::test {

class FixedPicture final : public MarkupPicture
{
public:
    explicit FixedPicture(MarkupSize size) : m_size(size) {}
    MarkupSize GetSize() const override { return m_size; }

private:
    MarkupSize m_size;
};

class FixedMetrics final : public MarkupResources
{
public:
    FontMetrics GetFontMetrics(const MarkupFont& font) override
    {
        const int ascent = font.size * 4 / 5;
        return {ascent, font.size - ascent};
    }
    int GetTextWidth(const MarkupFont& font, std::string_view text) override
    {
        int chars = 0;
        for (char c : text) {
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++chars;
        }
        return chars * (font.size / 2 + (font.bold ? 1 : 0));
    }
    std::shared_ptr<const MarkupPicture> LoadPicture(std::string_view source,
                                                     int wantedSize) override
    {
        ++loads;
        lastWantedSize = wantedSize;
        int w = 0, h = 0;
        if (source.starts_with("pic:") &&
            std::sscanf(std::string(source.substr(4)).c_str(), "%dx%d", &w, &h) == 2)
            return std::make_shared<FixedPicture>(MarkupSize{w, h});
        int id = 0;
        if (std::sscanf(std::string(source).c_str(), "%d", &id) == 1 && id > 0 &&
            std::to_string(id) == source) {
            const int side = wantedSize > 0 ? wantedSize : 16;
            return std::make_shared<FixedPicture>(MarkupSize{side, side});
        }
        return nullptr;
    }

    int loads = 0;
    int lastWantedSize = -1;
};

} // namespace vexlo::test
