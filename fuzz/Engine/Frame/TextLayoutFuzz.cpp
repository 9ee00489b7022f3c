// The text layout over arbitrary UTF-16 text (lone surrogates, no terminator), counts,
// rectangles, flow points and flags, with a fixed-advance font: it never asserts, never reads
// past the count or the text, and its outputs agree with each other.
#include "Engine/Frame/FrameTest.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Measure(const char16_t* text, u32 count, float maxWidth, u32* chars, float* width) {
    u32 n = 0;
    while (n < count && text[n] && (float)(n + 1) * 7 <= maxWidth)
        ++n;
    *chars = n;
    *width = (float)n * 7;
}

template <class T>
T Take(const uint8_t*& data, size_t& size) {
    T value{};
    const size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

// Input: rect (4 floats), flow (2 floats), layout flags, params flags, count kind, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_font = [] {
        static const TextLayoutFontForTest font{9, Measure, nullptr};
        TextLayoutSetFontForTest(&font);
        return true;
    }();
    (void)s_font;
    float4 rect = Take<float4>(data, size);
    float2 flow = Take<float2>(data, size);
    const u32 layoutFlags = Take<u8>(data, size);
    const u32 paramFlags = Take<u8>(data, size) | TEXT_PARAMS_CHARS | TEXT_PARAMS_LINE_DATA;
    const u8  countKind = Take<u8>(data, size);
    // The text in a block of exactly its size, so that a read past it is caught.
    const size_t chars = size / 2;
    std::vector<char16_t> text(chars ? chars : 1);
    std::memcpy(text.data(), data, chars * 2);
    const bool terminated = countKind & 1;
    if (terminated)
        text.push_back(0);
    const u32 count = terminated && (countKind & 2) ? 0xFFFFFFFF : (u32)(chars ? countKind % (chars + 1) : 0);
    // A copy of exactly the characters the count allows when it is not 0xFFFFFFFF.
    std::vector<char16_t> exact(text.begin(), text.begin() + (count == 0xFFFFFFFF ? text.size() : count));
    const char16_t* laid = exact.empty() ? u"" : exact.data();

    float4 bounds;
    u32 consumed = 0;
    TArray<TextLayoutLine> lines(16);
    TextLayoutParams params{paramFlags, &bounds, &consumed, &lines, &flow};
    TextLayout(0, laid, exact.empty() ? 0 : count, &rect, layoutFlags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr, &params,
               nullptr);
    u32 total = 0;
    for (const TextLayoutLine& line : lines) {
        if (line.start != laid + total || line.drawnChars > line.consumedChars)
            abort();
        total += line.consumedChars;
    }
    if (total != consumed || consumed > exact.size())
        abort();
    lines.Free();
    return 0;
}
