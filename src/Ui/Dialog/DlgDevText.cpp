#include "Ui/Dialog/UiDialog.h"

#include <cstdio>
#include <string>

namespace {

const char* const s_styleNames[] = {"BODY",     "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL",
                                    "CONTROL_DISABLED", "CONTROL_HIGHLIGHT", "TITLEBAR", "HEADER_1",
                                    "HEADER_2", "BANNER_SUB", "BANNER", "CINECAPTION"};
const char* const s_fontNames[] = {"BODY", "BODY_EMPHASIS", "TITLEBAR", "HEADER_1",
                                   "HEADER_2", "CINECAPTION", "BANNER_SUB", "BANNER"};

struct EffectName {
    u32         bit;
    const char* name;
};
constexpr EffectName s_effects[] = {
    {1, "Bold"},          {2, "Hotkey"},          {4, "Inverse"},      {8, "Outline"},    {16, "Shadow"},
    {32, "Shadow Inverse"}, {64, "Shadow Soft"}, {128, "Strikeout"}, {256, "Underline"},
};

template <size_t N>
const char* NameOf(const char* const (&names)[N], u32 index) {
    return index < N ? names[index] : "?";
}

}  // namespace

std::u16string DlgDevTextDescribeStyle(u32 index, u32 effects, u32 red, u32 green, u32 blue, u32 fontType,
                                       float height) {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof(line), "    * Style: %s (%d)\n    * Font: %s (%d)\n", NameOf(s_styleNames, index),
                  (int)index, NameOf(s_fontNames, fontType), (int)fontType);
    text += line;
    std::snprintf(line, sizeof(line), "    * Effects: %#x", effects);
    text += line;
    if (effects) {
        std::string names;
        u32 rest = effects;
        for (const EffectName& effect : s_effects) {
            if (!(effects & effect.bit))
                continue;
            rest &= ~effect.bit;
            names += names.empty() ? "" : ", ";
            names += effect.name;
        }
        if (rest)
            names += names.empty() ? "?" : ", ?";
        text += " (" + names + ")";
    }
    text += "\n";
    // Each byte in two digits: (1, 0x23, 4) and (0x12, 3, 4) must not print alike.
    std::snprintf(line, sizeof(line), "    * Color (RGB): 0x%02X%02X%02X (%u, %u, %u)\n", red & 0xFF, green & 0xFF,
                  blue & 0xFF, red, green, blue);
    text += line;
    std::snprintf(line, sizeof(line), "    * Height: %.1f\n\n", (double)height);
    text += line;
    return std::u16string(text.begin(), text.end());
}
