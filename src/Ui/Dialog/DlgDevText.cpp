/*
 * Shows the text styles and named text colours in a scrolling developer dialog. On creation
 * DlgDevTextProc puts a view with a frame list inside the dialog, and Fill adds a sample and a
 * description for each style, then one line for each colour name. The descriptions come from
 * DlgDevTextDescribeStyle, which turns a style's raw numbers into readable lines and can be called
 * without the dialog. The view is child 0, and the measure message finds it by that code to size
 * the dialog to its content.
 */
#include "Ui/Dialog/UiDialog.h"

#include "Const/ConstFont.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"

#include <cstdio>
#include <string>

namespace {

// Looked up by the style's index in the constant table, so the order must match that table.
const char* const s_styleNames[] = {"BODY",     "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL",
                                    "CONTROL_DISABLED", "CONTROL_HIGHLIGHT", "TITLEBAR", "HEADER_1",
                                    "HEADER_2", "BANNER_SUB", "BANNER", "CINECAPTION"};
// Looked up by font index, in a different order from the style names: TITLEBAR is 2 here but 6
// above.
const char* const s_fontNames[] = {"BODY", "BODY_EMPHASIS", "TITLEBAR", "HEADER_1",
                                   "HEADER_2", "CINECAPTION", "BANNER_SUB", "BANNER"};

struct EffectName {
    u32         bit;
    const char* name;
};
// Each entry is a single bit, and the names are printed in this order whatever the mix of bits.
constexpr EffectName s_effects[] = {
    {1, "Bold"},          {2, "Hotkey"},          {4, "Inverse"},      {8, "Outline"},    {16, "Shadow"},
    {32, "Shadow Inverse"}, {64, "Shadow Soft"}, {128, "Strikeout"}, {256, "Underline"},
};

// The array length is deduced, so adding a name moves the limit by itself. An index past the end
// gives "?" instead of reading beyond the array.
template <size_t N>
const char* NameOf(const char* const (&names)[N], u32 index) {
    return index < N ? names[index] : "?";
}

}  // namespace

// Builds four indented lines and a blank one from the numbers alone. Bits without a name are kept
// visible as a trailing question mark: effects 0x201 print as "0x201 (Bold, ?)", and effects 0
// print no bracket at all.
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
        // Starts with all bits and loses each one that has a name; what is left at the end is
        // unknown.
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
    // Widens byte by byte, which is enough because the names and formats above are ASCII.
    return std::u16string(text.begin(), text.end());
}

namespace {

constexpr u32 DEV_TEXT_SAMPLE = 41;
constexpr u32 DEV_TEXT_DESCRIPTION_COLOR = 0xFFC7F0FE;
constexpr u32 DEV_TEXT_VIEW_STYLE = 0x20380;
constexpr u32 DEV_TEXT_DIALOG_FLAGS = 89;
constexpr u32 DEV_TEXT_COLOR_STYLE = 9;
constexpr u32 DEV_TEXT_PLAIN = 8;

const char16_t* const s_colorNames[] = {u"@CinName",      u"@ItemCommon", u"@ItemEnhance", u"@ItemUncommon",
                                        u"@ItemRare",     u"@ItemUnique", u"@ItemDull",    u"@ItemBasic",
                                        u"@ItemBonus",    u"@ItemAssign", u"@ItemCustom",  u"@ItemRestrict",
                                        u"@Label",        u"@Quest",      u"@Warning"};

// Returns the encoded string by value. Callers that pass its c_str() straight on rely on the
// temporary living to the end of that call.
std::u16string DevTextPlain(const std::u16string& text) {
    return TextEncodeIdParams(DEV_TEXT_PLAIN, {{TEXT_PARAM_LITERAL_1, text.c_str()}});
}

// One counter numbers all items, so codes never repeat: style i gets 2 * i for its sample and 2 *
// i + 1 for its description, and the colours follow after the last style.
void Fill(FrameId list) {
    u32 code = 0;
    for (u32 index = 0; index < CONST_TEXT_STYLES; ++index) {
        const ConstTextStyle* style = ConstTextStyleGet(index);
        const FrameId sample = CtlFrameListAddItem(list, 0, code++, CtlTextProc, nullptr);
        FrameSetTextStyle(sample, style->styleId);
        CtlTextSetText(sample, TextEncodeId(DEV_TEXT_SAMPLE));
        const FrameId description = CtlFrameListAddItem(list, 0, code++, CtlTextProc, nullptr);
        const u32 colour = DEV_TEXT_DESCRIPTION_COLOR;
        FrameSendMessage(description, CTLTEXT_MSG_SET_COLOR, (void*)&colour, nullptr);
        // The height is asked of the frame system by style id, as it is not read from the table
        // entry like the other values.
        const std::u16string text =
            DlgDevTextDescribeStyle(index, style->flags, style->red, style->green, style->blue, style->fontIndex,
                                    FrameGetTextStyleHeight(style->styleId));
        CtlTextSetText(description, DevTextPlain(text).c_str());
    }
    for (const char16_t* name : s_colorNames) {
        const FrameId item = CtlFrameListAddItem(list, 0, code++, CtlTextMlProc, nullptr);
        FrameSetTextStyle(item, DEV_TEXT_COLOR_STYLE);
        // The name serves as both the colour tag and the text inside it, so each line is its own
        // sample. This needs the markup control, not the plain text one used above.
        const std::u16string markup = std::u16string(u"<c=") + name + u">" + name + u"</c>";
        CtlTextMlSetText(item, DevTextPlain(markup).c_str());
    }
}

}  // namespace

u32 DlgDevTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->style |= FRAME_STYLE_POPUP;
        break;
    case FRAME_MSG_CREATE: {
        CtlViewChild content{0, CtlFrameListProc, nullptr};
        const FrameId view = FrameCreate(id, DEV_TEXT_VIEW_STYLE, 0, UiCtlViewProc, &content, nullptr);
        // Without a content frame there is nothing to fill, and the dialog still gets its class
        // and title.
        if (const FrameId list = CtlViewGetContent(view))
            Fill(list);
        FrameAddClass(id, UiCtlDlgProc, DEV_TEXT_DIALOG_FLAGS);
        FrameSetTitle(id, DevTextPlain(u"DlgDevText").c_str());
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto* measure = (FrameMsgMeasure*)p1;
        // The dialog takes the size its view wants within the space offered. If the view is
        // missing, the base procedure measures instead.
        if (const FrameId view = FrameGetChild(id, 0)) {
            const float2 available{measure->availableWidth, measure->availableHeight};
            FrameMeasureIn(measure->size, view, &available);
            return 1;
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
