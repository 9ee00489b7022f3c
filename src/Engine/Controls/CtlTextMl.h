// Marked-up text: the markup language of decoded game texts and the control that lays it out.
//
//   The language (CtlTextMlMarkup.cpp)
//     CTL_TEXTML_TAG_*          tag codes; bit 30 opens a span, bit 31 closes it
//     CtlTextMl::TagParams      the parameters of one tag; CTL_TEXTML_PARAM_* their bits
//     CtlTextMl::Style          the current text style (the default with the open spans applied)
//     CtlTextMl::ConvertParamSeries, ConvertParamUnsigned, ConvertParamCoordinateFloat
//     CtlTextMl::Parser         the open-span stack and the tag reader
//     CtlTextMlReport, CtlTextMlQuote, CtlTextMlEscapeLiterals
//   The layout (CtlTextMlLayout.cpp): CtlTextMl::Markup with its image and snippet callbacks
//   The control (CtlTextMl.cpp): CtlTextMlProc, CTL_TEXTML_MSG_*, CTL_TEXTML_NOTIFY_*, senders
//
// Markup errors never stop a text: each is logged with severity "Error", quoting only the
// offending tag, and parsing goes on. Literal parameters of a coded text (player names, chat)
// are shown as they are: the control decodes a copy of its coded text whose literal '<' and
// '>' are U+2039 and U+203A, so a player cannot make links, images or colours. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"

// ---- Language ---------------------------------------------------------------------------------------------
constexpr u32 CTL_TEXTML_TAG_OPEN = 0x40000000;   // a span that must be closed
constexpr u32 CTL_TEXTML_TAG_CLOSE = 0x80000000;  // its closer
constexpr u32 CTL_TEXTML_TAG_BR = 0;
constexpr u32 CTL_TEXTML_TAG_BRX = 1;
constexpr u32 CTL_TEXTML_TAG_IMG = 2;
constexpr u32 CTL_TEXTML_TAG_P = 3;
constexpr u32 CTL_TEXTML_TAG_QUOTE = 4;
constexpr u32 CTL_TEXTML_TAG_A = 5;
constexpr u32 CTL_TEXTML_TAG_B = 6;
constexpr u32 CTL_TEXTML_TAG_C = 7;
constexpr u32 CTL_TEXTML_TAG_FONT = 8;
constexpr u32 CTL_TEXTML_TAG_INDENT = 9;
constexpr u32 CTL_TEXTML_TAG_LI = 10;
constexpr u32 CTL_TEXTML_TAG_U = 11;
constexpr u32 CTL_TEXTML_TAG_S = 12;
constexpr u32 CTL_TEXTML_TAG_NONE = 0xFFFFFFFF;  // no tag matched

constexpr u32 CTL_TEXTML_PARAM_HALIGN = 0;
constexpr u32 CTL_TEXTML_PARAM_ART_SIZE = 1;
constexpr u32 CTL_TEXTML_PARAM_CONSUME_V = 2;
constexpr u32 CTL_TEXTML_PARAM_FILE_ID = 3;
constexpr u32 CTL_TEXTML_PARAM_COLOR = 4;
constexpr u32 CTL_TEXTML_PARAM_SIZE = 5;
constexpr u32 CTL_TEXTML_PARAM_HOVER_COLOR = 6;
constexpr u32 CTL_TEXTML_PARAM_TEXT_FLOW = 7;
constexpr u32 CTL_TEXTML_PARAM_VIEW_POS = 8;
constexpr u32 CTL_TEXTML_PARAM_VIEW_SIZE = 9;
constexpr u32 CTL_TEXTML_PARAM_VALUE = 10;  // "=" right after the tag name
constexpr u32 CTL_TEXTML_PARAM_TEXT = 11;

constexpr u32 CTL_TEXTML_HALIGN_CENTER = 1;
constexpr u32 CTL_TEXTML_HALIGN_LEFT = 2;
constexpr u32 CTL_TEXTML_HALIGN_RIGHT = 3;

constexpr u32 CTL_TEXTML_TEXT_MAX = 128;  // with the terminator

namespace CtlTextMl {

struct TagParams {
    u32      specified;  // bit n: parameter n
    float2   artSize;
    u32      halign;
    u32      consumeV;
    u32      fileId;
    u32      textFlow;
    u32      color;
    float2   size;
    u32      hoverColor;
    float2   viewPos;
    float2   viewSize;
    u32      value;
    char16_t text[CTL_TEXTML_TEXT_MAX];
    bool Has(u32 param) const { return (specified >> param) & 1; }
};

struct Style {
    u32      anchorValue;
    u32      anchorColor;
    u32      anchorFontFlags;
    u32      anchorHoverColor;
    u32      textColor;
    u32      fontFlags;
    i32      textStyle;  // -1: the frame's
    u32      indentCount;
    u32      insideAnchor;
    char16_t anchorText[CTL_TEXTML_TEXT_MAX];
};
static_assert(sizeof(Style) == 292, "Style is 292 bytes");

// The style a text starts in: anchors light blue (brighter under the mouse) and underlined,
// text in the frame's colour, font and text style.
Style DefaultStyle();

// All parameters of one tag, from after its name: the cursor at the '>' or the text's end.
// Asserts "paramSeries".
const char16_t* ConvertParamSeries(const char16_t* cursor, TagParams* paramSeries);
// A value: "#RRGGBB", "@name", "$name", "0x" hexadecimal or decimal (saturating). The cursor
// after it, or null (value -1) on failure.
const char16_t* ConvertParamUnsigned(const char16_t* cursor, u32* value, bool warnSeparators);
// "(a, b, ...)" of dimensionCount unsigned values as floats: the cursor after the ')', or null
// with the outputs zeroed.
const char16_t* ConvertParamCoordinateFloat(const char16_t* cursor, u32 dimensionCount, float* out);

// The open-span stack of one text and its current style.
class Parser {
public:
    explicit Parser(const Style& defaultStyle);
    ~Parser();
    // At a '<': reads the tag and its parameters and moves the cursor past it (past its '>').
    // Spans are pushed or popped and the style recomputed. Returns the tag's code (with its
    // open or close bit), or CTL_TEXTML_TAG_NONE for an invalid tag (reported and skipped).
    u32 Tag(const char16_t** cursor, TagParams* params);
    const Style& Current() const { return m_current; }
    u32 Depth() const { return m_stack.Count(); }
    // Recomputes the current style from the default style and the open spans, oldest first.
    void ApplyStyle();

private:
    struct Span {
        u32       code;
        TagParams params;
    };
    Style        m_default;
    Style        m_current;
    TArray<Span> m_stack{16};
};

}  // namespace CtlTextMl

// Formats into 1024 characters and logs with severity "Error".
void CtlTextMlReport(const char* format, ...);
// The text from context up to and including its first '>', as UTF-8 for a report (at most 900 bytes).
struct CtlTextMlContext {
    char text[904];
};
CtlTextMlContext CtlTextMlQuote(const char16_t* context);
// A copy of a coded string whose literal '<' and '>' are U+2039 and U+203A.
void CtlTextMlEscapeLiterals(const char16_t* codedString, TArray<char16_t>* out);

// ---- The control ----------------------------------------------------------------------------------------------
constexpr u32 CTL_TEXTML_STYLE_ONE_LINE = 0x2000;               // single lines instead of wrapping
constexpr u32 CTL_TEXTML_STYLE_HIDE_ANCHORS = 0x4000;           // anchors take no room; notification 7
constexpr u32 CTL_TEXTML_STYLE_ANCHOR_CLICK_ON_PRESS = 0x8000;  // the anchor buttons click on press

constexpr u32 CTL_TEXTML_MSG_REDECODE = 85;           // with rewriting on: decode again
constexpr u32 CTL_TEXTML_MSG_GET_ANCHOR_TEXT = 86;    // p1 const CtlTextMlAnchorQuery*, p2 buffer
constexpr u32 CTL_TEXTML_MSG_GET_ANCHOR_PARAM = 87;   // p1 const CtlTextMlAnchorQuery*, p2 buffer
constexpr u32 CTL_TEXTML_MSG_GET_DECODED = 88;        // p2 TArray<char16_t>*
constexpr u32 CTL_TEXTML_MSG_GET_CODED = 89;          // p2 TArray<char16_t>*
constexpr u32 CTL_TEXTML_MSG_SET_ANCHOR_COLOR = 90;   // p1 ARGB
constexpr u32 CTL_TEXTML_MSG_SET_ANCHOR_FLAGS = 91;   // p1 font flags
constexpr u32 CTL_TEXTML_MSG_SET_ANCHOR_HOVER = 92;   // p1 ARGB
constexpr u32 CTL_TEXTML_MSG_SET_TEXT_COLOR = 93;     // p1 ARGB
constexpr u32 CTL_TEXTML_MSG_SET_REWRITE = 94;        // p1 value
constexpr u32 CTL_TEXTML_MSG_SET_FONT_FLAGS = 95;     // p1 flags
constexpr u32 CTL_TEXTML_MSG_SET_TEXT = 97;           // p1 coded string
constexpr u32 CTL_TEXTML_MSG_SET_TEXT_IMAGES = 98;    // p1 const CtlTextMlTextImages*

constexpr u32 CTL_TEXTML_NOTIFY_ANCHOR_TEXTS = 7;  // p1 const CtlTextMlAnchorTexts*
constexpr u32 CTL_TEXTML_NOTIFY_ANCHOR = 8;        // p1 anchor value, p2 the child's notification word
constexpr u32 CTL_TEXTML_NOTIFY_REWRITE = 9;       // p2 TArray<char16_t>*: a copy the parent may change
constexpr u32 CTL_TEXTML_NOTIFY_DECODED = 10;      // p1 request code

constexpr u32 CTL_TEXTML_CHILD_IMAGE = 0;
constexpr u32 CTL_TEXTML_CHILD_ANCHOR_IMAGE = 1;
constexpr u32 CTL_TEXTML_CHILD_ANCHOR = 2;

struct CtlTextMlAnchorQuery {
    u32 anchorValue;
    u32 bufferChars;
};

struct CtlTextMlTextImages {
    const char16_t*        codedText;
    u32                    imageCount;
    const char16_t* const* imageFilenames;
};

struct CtlTextMlAnchorText {
    u32       anchorValue;
    char16_t* text;  // owned (CtlTextMlFreeAnchorTexts)
};

struct CtlTextMlAnchorTexts {
    const CtlTextMlAnchorText* entries;
    u32                        count;
};

namespace CtlTextMl {
struct AnchorParam {
    u32      anchorValue;
    char16_t text[CTL_TEXTML_TEXT_MAX];
};
}  // namespace CtlTextMl

u32 CtlTextMlProc(const FrameMsgHdr* hdr, void* p1, void* p2);

void CtlTextMlSetText(FrameId frameId, const char16_t* codedText);  // 97; asserts "codedText"
void CtlTextMlSetFlags(FrameId frameId, u32 fontFlags);            // 95
void CtlTextMlGetAnchorText(FrameId frameId, u32 anchorValue, char16_t* buffer, u32 bufferChars);       // 86
void CtlTextMlGetAnchorParamText(FrameId frameId, u32 anchorValue, char16_t* buffer, u32 bufferChars);  // 87
void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);  // 88; asserts "decodedText"
void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText);      // 89; asserts "codedText"
// The bullet of every markup control (null file name: none), replacing the previous one.
void CtlTextMlSetBullet(const char16_t* fileName, const float2& artSize, const float2& offset, const float2& viewSize,
                        const float2& viewPos);
void CtlTextMlFreeAnchorTexts(CtlTextMlAnchorText* entries, u32 count);  // the owned texts, last first
