// Frame text: text styles, the line-breaking layout engine with the CJK rules, and the frame API's
// text entry points (FrameLayoutText, FrameMeasureText, FrameContentAddText and the style queries).
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameFont.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameTest.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Font/GrFont.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Fills the gaps TextStyleRegister leaves and is the answer of TextStyleGet while the table is
// empty. Its alpha is not 0, so it passes the alpha asserts of TextStyleGet and TextLayout.
const TextStyle DEFAULT_STYLE{0, 0, 0xFFFFFFFF, nullptr};

// The table is created on first use and the array object is never destroyed, so it stays usable
// during static initialisation and exit.
TArray<TextStyle>& Styles() {
    static TArray<TextStyle>* s_styleData = new (ALLOC(sizeof(TArray<TextStyle>))) TArray<TextStyle>(16);
    return *s_styleData;
}

// Characters that may not start a line. InList searches by halving, so both lists must stay in
// ascending order; the asserts on their sizes don't notice a misplaced entry.
const u16 NO_BREAK_BEFORE[] = {
    0x21,   0x22,   0x25,   0x27,   0x29,   0x2C,   0x2E,   0x3A,   0x3B,   0x3F,   0x5D,   0x7D,
    0xB0,   0xB7,   0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
static_assert(ARRAY_COUNT(NO_BREAK_BEFORE) == 71);

// Characters that may not end a line. 0x2019 is in both lists, so neither side of it is a break.
const u16 NO_BREAK_AFTER[] = {
    0x28,   0x5B,   0x5C,   0x7B,   0xA5,   0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
static_assert(ARRAY_COUNT(NO_BREAK_AFTER) == 23);

// The search compares only the low 16 bits, so the range test is needed: 0x10021 would otherwise
// be found as 0x21.
bool InList(const u16* list, u32 count, u32 c) {
    return std::binary_search(list, list + count, (u16)c) && c <= 0xFFFF;
}

// ---- The font the layout measures and draws with -------------------------------------------------------
TextLayoutFontForTest s_testFont;
bool                  s_hasTestFont = false;

// The font of one TextLayout call. With a test font only height is set: font stays null, value and
// yOffset stay 0.
struct LayoutFont {
    HGrFont font = nullptr;
    float   height = 0;
    u32     value = 0;
    float   yOffset = 0;

    void Measure(const char16_t* text, u32 count, float maxWidth, u32* chars, float* width) const {
        if (s_hasTestFont) {
            s_testFont.measure(text, count, maxWidth, chars, width);
            return;
        }
        GrFontMeasureText(font, text, count, maxWidth, height, 0, chars, width);
    }
};

// A line found by FitLine. The next line starts at start + consumed; drawn is at most consumed,
// since blanks trimmed at the break are consumed without being drawn. The width covers the drawn
// characters.
struct Line {
    u32   start;     // index in the text
    u32   drawn;
    u32   consumed;
    float width;
};

// Space and all control characters, the newline included. The ideographic space 0x3000 isn't blank
// here; it breaks as a CJK character.
bool IsBlank(char16_t c) {
    return c <= 0x20;
}

// One line from text[pos], with remaining characters left: its drawn and consumed counts.
Line FitLine(const LayoutFont& font, const char16_t* text, u32 pos, u32 remaining, float width, float indent,
             bool oneLine) {
    u32   fit = 0;
    float lineWidth = 0;
    font.Measure(text + pos, remaining, width - indent, &fit, &lineWidth);
    fit = std::min(fit, remaining);
    Line line{pos, fit, fit, lineWidth};
    // One-line text is cut where the width ends; a newline doesn't end it.
    if (oneLine)
        return line;
    // s becomes the first newline among the characters that fit, or fit without one. No break may
    // lie beyond it.
    u32 s = 0;
    while (s < fit && text[pos + s] != u'\n')
        ++s;
    // Neither a newline nor the width stops the line before the text ends, so the first
    // measurement stands.
    if (s >= remaining || (s == fit && fit == remaining))
        return line;
    // The text goes on past s: break at the last opportunity at or before it.
    for (u32 r = s + 1; r-- > 0;) {
        // r runs from s down to 0. Reading text[pos + s] is in range because s < remaining here.
        // With "ab cd" and four characters fitting, r = 4 and 3 lie inside or at the start of a
        // word, and r = 2, the space, is taken.
        if (!TextCanBreakBefore(text, pos, pos + r))
            continue;
        // Blanks before the break are not drawn, so they don't shift centred or right-aligned
        // lines.
        u32 end = r;
        while (end > 0 && IsBlank(text[pos + end - 1]))
            --end;
        line.drawn = end;
        // The blank at the break is swallowed, so it doesn't open the next line: "ab cd" broken at
        // 2 draws 2 and consumes 3. A newline at the very start draws 0 and consumes 1, which
        // makes an empty line.
        line.consumed = IsBlank(text[pos + r]) ? r + 1 : r;
        // The first width covered fit characters, so a shorter line is measured again without a
        // limit. From here fit is only a place for the unused count.
        if (line.drawn != fit)
            font.Measure(text + pos, line.drawn, INFINITY, &fit, &line.width);
        return line;
    }
    if (indent > 0) {  // no room after the indent: the whole text moves to the next line
        line.drawn = line.consumed = 0;
        line.width = 0;
        return line;
    }
    // A word wider than the whole line is cut at s. If s is 0, nothing is consumed and TextLayout
    // stops.
    line.drawn = line.consumed = s;
    if (s != fit)
        font.Measure(text + pos, s, INFINITY, &fit, &line.width);
    return line;
}

// Of the bits 0x01, 0x08, 0x40 and 0x10 the first one set, in that order, survives; other bits
// pass unchanged. 0x158 becomes 0x108. The order decides, not whether the bit came from the
// caller, the style or the font.
u32 KeepOneEffect(u32 effects) {
    const u32 order[4] = {0x01, 0x08, 0x40, 0x10};
    for (u32 bit : order)
        if (effects & bit)
            return (effects & ~(0x01u | 0x08u | 0x40u | 0x10u)) | bit;
    return effects;
}

// Rounds v to the nearest multiple of u, which must not be 0: 10.3 with u = 0.5 gives 10.5.
float Snap(float v, float u) {
    return std::round(v / u) * u;
}

}  // namespace

// ---- Line breaking ------------------------------------------------------------------------------------------
bool TextIsCjk(u32 c) {
    // Tests single UTF-16 units. Surrogates are in none of the ranges, so no regular break falls
    // between the two halves of a pair.
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

bool TextNoBreakBefore(u32 c) {
    return InList(NO_BREAK_BEFORE, ARRAY_COUNT(NO_BREAK_BEFORE), c);
}

bool TextNoBreakAfter(u32 c) {
    return InList(NO_BREAK_AFTER, ARRAY_COUNT(NO_BREAK_AFTER), c);
}

bool TextCanBreakBefore(const char16_t* text, u32 start, u32 p) {
    const u32 c = text[p];
    // Text before the line's start doesn't count. A break here gives an empty line, which makes
    // sense only if it swallows a blank.
    if (p == start)
        return c <= 0x20;
    const u32 prev = text[p - 1];
    // Between two non-CJK characters only a blank allows a break; if either neighbour is CJK, the
    // two lists alone decide.
    if (c > 0x20 && !TextIsCjk(c) && !TextIsCjk(prev))
        return false;
    return !TextNoBreakBefore(c) && !TextNoBreakAfter(prev);
}

// ---- Styles -------------------------------------------------------------------------------------------------
void TextStyleRegister(u32 style, u32 fontIndex, u32 fontFlags, const u32* colour, const char16_t* tag) {
    FRAME_THREAD();
    ASSERT_MSG(colour, "color");
    ASSERT_MSG(*colour >> 24, "color.a != 0");
    TArray<TextStyle>& styles = Styles();
    // Registering style 5 in an empty table first adds entries 0 to 5 as defaults, then overwrites
    // 5.
    while (styles.Count() <= style)
        styles.Add(DEFAULT_STYLE);
    // The tag is kept as a pointer, so its string must live as long as the entry.
    styles[style] = TextStyle{fontIndex, fontFlags, *colour, tag};
}

int TextStyleFind(const char16_t* tag) {
    ASSERT_MSG(tag, "textMlFontTag");
    const TArray<TextStyle>& styles = Styles();
    // Entries without a tag are skipped; of equal tags the lowest index wins.
    for (u32 i = 0; i < styles.Count(); ++i)
        if (styles[i].tag && !StrCmpI(styles[i].tag, tag))
            return (int)i;
    return -1;
}

// The reference points into the table, so don't hold it across TextStyleRegister or
// TextStyleClear.
const TextStyle& TextStyleGet(u32 style) {
    const TArray<TextStyle>& styles = Styles();
    if (!styles.Count())
        return DEFAULT_STYLE;
    style = std::min(style, styles.Count() - 1);
    ASSERT_MSG(styles[style].colour >> 24, "s_styleData[style].color.a != 0");
    return styles[style];
}

u32 TextStyleCount() {
    return Styles().Count();
}

void TextStyleClear() {
    Styles().Free();
}

// The struct is copied, so the caller's may go away, but its functions stay in use until null is
// passed.
void TextLayoutSetFontForTest(const TextLayoutFontForTest* font) {
    s_hasTestFont = font != nullptr;
    if (font)
        s_testFont = *font;
}

// ---- Layout -------------------------------------------------------------------------------------------------
void TextLayout(u32 frameStyle, const char16_t* text, u32 charCount, const float4* rectIn, u32 layoutFlags, u32 style,
                u32 fontFlags, const u32* colour, TextLayoutParams* params, TArray<HGrModel>* models) {
    // The lines are all broken first and placed afterwards, because vertical alignment needs their
    // number.
    ASSERT_MSG(params || models, "params || models");
    ASSERT_MSG(text, "text");
    ASSERT_MSG(rectIn, "rect");
    // 1. Style, font and colour.
    const TextStyle& st = TextStyleGet(style == FRAME_TEXT_STYLE_DEFAULT ? frameStyle : style);
    LayoutFont font;
    if (s_hasTestFont) {
        font.height = s_testFont.height;
    } else {
        // The handle obtained here is closed at the end of the function; an early return in
        // between would skip that.
        FrameFontGet(st.fontIndex, &font.font, &font.height, &font.value, &font.yOffset);
    }
    ASSERT_MSG(font.height > 0, "fontHeight");
    const u32 argb = colour && (*colour >> 24) ? *colour : st.colour;
    ASSERT_MSG(argb >> 24, "color.a");
    // 2. One of the exclusive glyph effects.
    const u32 effects = KeepOneEffect(fontFlags | st.fontFlags | font.value);
    float u = FrameGetUiScale();
    // Written as a negation so that NaN also falls back to 1; Snap divides by u.
    if (!(u > 0))
        u = 1;
    // Without params this is 0, and so every later test of pflags also guards the access to
    // params.
    const u32 pflags = params ? params->flags & 0xFF : 0;
    float2* flow = params && (pflags & TEXT_PARAMS_FLOW) ? params->flow : nullptr;
    // 3-5. The rectangle and the number of lines it holds.
    float4 rect = *rectIn;
    // flow->y is normally 0 or negative and lowers the top edge: y1 = 100 with -30 starts at 70.
    // The edge never drops below y0.
    if (flow)
        rect.y1 = std::max(rect.y0, flow->y + rect.y1);
    float width = 0, height = 0;
    // An inverted rectangle counts as zero width and height, and still gets one line.
    if (rect.x0 <= rect.x1 && rect.y0 <= rect.y1) {
        width = rect.x1 - rect.x0;
        height = rect.y1 - rect.y0;
    }
    const float lineStep = font.height + 2;
    u32 maxLines = 1;
    if (!(layoutFlags & TEXT_LAYOUT_ONE_LINE))
        maxLines = height > 4194303 ? 1000 : std::max(1u, MathRoundU((height + 2) / lineStep));
    // 6. The lines: nothing is read past the count or a terminator.
    u32 length = 0;
    while (length < charCount && text[length])
        ++length;
    TArray<Line> lines(16);
    u32 pos = 0;
    while (lines.Count() < maxLines && pos < length) {
        // Only the first line continues behind earlier text. If nothing fits there, its empty line
        // still counts and the text starts on the next line at full width.
        const float indent = flow && !lines.Count() ? flow->x : 0;
        Line line = FitLine(font, text, pos, length - pos, width, indent, (layoutFlags & TEXT_LAYOUT_ONE_LINE) != 0);
        lines.Add(line);
        pos += line.consumed;
        if (!line.consumed && !(indent > 0))
            break;  // no room for a single character: every further line would be the same
    }
    // 7. Outputs.
    if (pflags & TEXT_PARAMS_CHARS)
        *params->chars = pos;
    TArray<TextLayoutLine>* lineData = pflags & TEXT_PARAMS_LINE_DATA ? params->lineData : nullptr;
    // Starts inverted, so that the first line sets it. If there are no lines it stays inverted,
    // which FrameMeasureText reports as size 0.
    float4 bounds{rect.x1, rect.y1, rect.x0, rect.y0};
    // 8. The top line.
    const float n = (float)lines.Count();
    // y is the bottom edge of the top line, and later lines lie below it. With font height 12,
    // three lines and a rectangle from 0 to 100, bottom alignment gives 28; vertical centring
    // gives 20 + 50 - 12 = 58, a block from 30 to 70 at UI scale 1. The bottom flag wins over
    // centring.
    float y;
    if (layoutFlags & TEXT_LAYOUT_BOTTOM)
        y = rect.y0 + (n - 1) * lineStep;
    else if (layoutFlags & TEXT_LAYOUT_VCENTER)
        y = 0.5f * (lineStep * n - 2) + 0.5f * (rect.y0 + rect.y1) - font.height;
    else
        y = rect.y1 - font.height;
    y += font.yOffset;
    y = std::min(y, rect.y1);
    // 9. Each line.
    for (u32 i = 0; i < lines.Count(); ++i) {
        const Line& line = lines[i];
        float x = rect.x0;
        if (layoutFlags & TEXT_LAYOUT_RIGHT)
            x = rect.x1 - line.width;
        else if (layoutFlags & TEXT_LAYOUT_CENTER)
            x = 0.5f * (rect.x0 + rect.x1) - 0.5f * line.width;
        if (flow) {
            // The first line reads flow->x as its indent before the assignment below overwrites
            // it. Bounds start at the unindented position. Centred text moves by half the indent,
            // as the space left over is that much narrower.
            if (!i) {
                bounds.x0 = x;
                x += layoutFlags & TEXT_LAYOUT_CENTER ? 0.5f * flow->x : flow->x;
            } else {
                flow->y -= font.height + 2 * u;
            }
            // The line's end relative to x0. A next call with the same flow and rectangle
            // continues there: after 30 units of text it starts 30 to the right.
            flow->x = x + line.width - rect.x0;
        }
        // Only the origin is snapped to the UI scale's grid; width and height keep their exact
        // values.
        const float sx = Snap(x, u), sy = Snap(y, u);
        const float4 lineRect{sx, sy, sx + line.width, sy + font.height};
        bounds.x0 = std::min(bounds.x0, lineRect.x0);
        bounds.y0 = std::min(bounds.y0, lineRect.y0);
        bounds.x1 = std::max(bounds.x1, lineRect.x1);
        bounds.y1 = std::max(bounds.y1, lineRect.y1);
        // Empty lines get a record too. It points into the caller's text, which must outlive it.
        if (lineData)
            lineData->Add(TextLayoutLine{text + line.start, line.drawn, line.consumed, lineRect});
        // Empty lines and failed builds add no model, so the number of models can be lower than
        // the number of lines.
        if (models && line.drawn) {
            HGrModel model = nullptr;
            if (s_hasTestFont) {
                if (s_testFont.build)
                    model = s_testFont.build(text + line.start, line.drawn, lineRect, argb, effects);
            } else {
                const float origin[3] = {sx, sy, 0};
                const float clip[4] = {lineRect.x0, lineRect.y0, lineRect.x1, lineRect.y1};
                model = GrFontBuildModel(font.font, text + line.start, line.drawn, font.height, origin, clip, argb,
                                         effects);
            }
            if (model)
                models->Add(model);
        }
        y -= font.height + 2 * u;
    }
    if (pflags & TEXT_PARAMS_BOUNDS)
        *params->bounds = bounds;
    lines.Free();
    // 10.
    HandleCloseSafe(font.font);
}

// ---- The frame API's text entry points ----------------------------------------------------------------------
void FrameLayoutText(FrameId frameId, const char16_t* text, u32 charCount, const float4* rect, u32 layoutFlags,
                     u32 style, u32 fontFlags, const u32* colour, TextLayoutParams* params, TArray<HGrModel>* models) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(text, "text");
    TextLayout(frame->textStyle, text, charCount, rect, layoutFlags, style, fontFlags, colour, params, models);
}

float2* FrameMeasureText(float2* out, FrameId frameId, const char16_t* text, u32 charCount, const float4* rect,
                         u32 layoutFlags, u32 style, u32 fontFlags, TextLayoutParams* params) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(text, "text");
    ASSERT(out);
    // The copy keeps the caller's flags and bounds pointer unchanged, but the other outputs are
    // shared: measuring with a flow advances the caller's flow.
    TextLayoutParams copy = params ? *params : TextLayoutParams{0, nullptr, nullptr, nullptr, nullptr};
    float4 local;
    if (!(copy.flags & TEXT_PARAMS_BOUNDS)) {
        copy.flags |= TEXT_PARAMS_BOUNDS;
        copy.bounds = &local;
    }
    TextLayout(frame->textStyle, text, charCount, rect, layoutFlags, style, fontFlags, nullptr, &copy, nullptr);
    const float4& b = *copy.bounds;
    *out = b.x0 <= b.x1 && b.y0 <= b.y1 ? float2{b.x1 - b.x0, b.y1 - b.y0} : float2{0, 0};
    return out;
}

void FrameContentAddText(FrameId frameId, const char16_t* text, u32 charCount, const float4* rect, u32 layoutFlags,
                         u32 style, u32 fontFlags, const u32* colour, TextLayoutParams* params,
                         TArray<HGrModel>* models, u32 layer) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(text, "text");
    TArray<HGrModel> local(64);
    TArray<HGrModel>* array = models ? models : &local;
    // The caller's array may already hold models. With 3 before and 5 after, only the two from
    // index 3 on go to the frame. Ptr() is read after the layout, since appending can move the
    // storage.
    const u32 before = array->Count();
    TextLayout(frame->textStyle, text, charCount, rect, layoutFlags, style, fontFlags, colour, params, array);
    if (array->Count() > before)
        FrameContentAddModels(frame, array->Count() - before, array->Ptr() + before, layer, array == &local);
    local.Free();
}

void FrameContentAddTextMsg(FrameId frameId, const FrameMsgText* msg) {
    ASSERT_MSG(msg, "msg");
    FrameContentAddText(frameId, msg->text, msg->charCount, &msg->rect, msg->layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                        msg->fontFlags, nullptr, msg->params, msg->models, 6);
}

float FrameGetTextStyleHeight(u32 style) {
    // There is no frame here whose own style could stand in for the default.
    ASSERT_MSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    float height = 0;
    FrameFontGet(TextStyleGet(style).fontIndex, nullptr, &height, nullptr, nullptr);
    return height;
}

float FrameGetFontHeight(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameGetTextStyleHeight(FrameGet(frameId)->textStyle);
}

void FrameSetTextStyle(FrameId frameId, u32 style) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    // Stored before the message, so handlers already see the new style. The message is sent even
    // if the style is unchanged.
    frame->textStyle = style;
    FrameDispatch(frame, FRAME_MSG_TEXT_STYLE, nullptr, nullptr);
}

float FrameGetFontScale() {
    return FrameFontGetScale();
}

// ---- Text requests ----------------------------------------------------------------------------------------
namespace {

// The node's address is the decoder's parameter and identifies the request on cancelling, so each
// node is allocated by itself. It is allocated and freed as raw memory and must stay plain data.
struct TextRequest {
    FrameId frameId;
    u32     code;
};

TArray<TextRequest*>& Requests() {
    static TArray<TextRequest*>* s_requests = new (ALLOC(sizeof(TArray<TextRequest*>))) TArray<TextRequest*>(16);
    return *s_requests;
}

// Takes the node off the list and frees it; the caller must not use it afterwards.
void Forget(TextRequest* node) {
    TArray<TextRequest*>& requests = Requests();
    for (u32 i = 0; i < requests.Count(); ++i)
        if (requests[i] == node) {
            requests.DeleteUnordered(i);
            break;
        }
    FREE(node);
}

void OnDecoded(void* param, const char16_t* text) {
    TextRequest* node = (TextRequest*)param;
    FrameMsgTextReady ready{node->code, text};
    // Code and frame id are copied out because Forget frees the node. It goes before the dispatch,
    // so a handler can request the same code again or destroy the frame without meeting the
    // finished request.
    const FrameId id = node->frameId;
    Forget(node);
    if (Frame* frame = FrameFind(id))
        FrameDispatch(frame, FRAME_MSG_TEXT_READY, &ready, nullptr);
}

}  // namespace

void FrameRequestText(FrameId frameId, const char16_t* encodedString, u32 code) {
    ASSERT_MSG(frameId, "frameId");
    const Frame* frame = FrameGet(frameId);
    ASSERT_MSG(encodedString, "string");
    if (frame->tearingDown)
        return;  // a handler of its teardown: its requests went, or go, with it
    TArray<TextRequest*>& requests = Requests();
    // This keeps at most one request per frame and code, so the search can stop at the first
    // match. The decode is cancelled before its node is freed, or the callback could get a
    // dangling pointer.
    for (u32 i = 0; i < requests.Count(); ++i) {
        TextRequest* old = requests[i];
        if (old->frameId == frameId && old->code == code) {
            TextDecodeCancel(OnDecoded, old);
            Forget(old);
            break;
        }
    }
    TextRequest* node = (TextRequest*)ALLOC(sizeof(TextRequest));
    *node = TextRequest{frameId, code};
    // Listed before decoding starts, so OnDecoded would find it even if the answer came within the
    // call. The node may be gone afterwards and isn't touched again.
    requests.Add(node);
    TextDecodeAsync(encodedString, OnDecoded, node);
}

void FrameTextTeardown(Frame* frame) {
    TArray<TextRequest*>& requests = Requests();
    // Runs backwards because a removal may move the last entry into the gap, and that entry has
    // been checked already.
    for (u32 i = requests.Count(); i-- > 0;) {
        TextRequest* node = requests[i];
        if (node->frameId != frame->id)
            continue;
        TextDecodeCancel(OnDecoded, node);
        Forget(node);
        // Keeps the next index inside the list however many entries were removed: after deleting
        // entry 4 of 5, i stays 4 and the loop goes on at 3.
        i = std::min(i, requests.Count());
    }
}

u32 FrameTextPendingRequestsForTest() {
    return Requests().Count();
}
