// Glyph streams for tests: nibbles packed low half first, and a two-level encoder of small
// hand-drawn glyphs ('#' ink, anything else blank).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GlyphNibbles {
    std::vector<uint8_t> nibbles;

    GlyphNibbles& Put(std::initializer_list<unsigned> values) {
        for (unsigned v : values)
            nibbles.push_back((uint8_t)(v & 15));
        return *this;
    }
    GlyphNibbles& Number(unsigned v) {
        if (v < 8)
            return Put({v});
        if (v / 8 < 15)
            return Put({8 + v % 8, v / 8});
        return Put({8 + v % 8, 15, (v / 8) % 16, v / 128});
    }
    GlyphNibbles& Run(unsigned length) {
        if (length <= 15)
            return Put({length - 1});
        Put({15});
        unsigned rest = length - 16;
        for (; rest >= 15; rest -= 15)
            Put({15});
        return Put({rest});
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out((nibbles.size() + 1) / 2, 0);
        for (size_t i = 0; i < nibbles.size(); ++i)
            out[i / 2] |= (uint8_t)(nibbles[i] << (i % 2 ? 4 : 0));
        return out;
    }
};

// A two-level stream of rows of equal length, top rows below the cell's top: type 15 when the
// first pixel is ink (a run is never empty), else type 0.
inline std::vector<uint8_t> GlyphFromRows(unsigned top, const std::vector<std::string>& rows) {
    GlyphNibbles n;
    const unsigned w = (unsigned)rows[0].size(), h = (unsigned)rows.size();
    bool ink = rows[0][0] == '#';
    n.Number(top).Number(w - 1).Number(h - 1).Put({ink ? 15u : 0u});
    unsigned run = 0;
    for (const std::string& row : rows) {
        for (char c : row) {
            if ((c == '#') != ink) {
                n.Run(run);
                ink = !ink;
                run = 0;
            }
            ++run;
        }
    }
    n.Run(run);
    return n.Bytes();
}
