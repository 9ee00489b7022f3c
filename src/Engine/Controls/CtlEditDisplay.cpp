// How the edit control shows its text: the displayed text, horizontal scrolling, caret,
// selection, composition clauses and attribute runs, the input-language indicator, the
// input-method windows' place, and the multi-line edit's lines, displayed range, navigation and
// scroll bar.
#include "Engine/Controls/CtlEditPriv.h"

#include "Base/Os/OsInput.h"
#include "Engine/Controls/CtlScroll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Computes and draws what the edit shows. ContentUpdate, in a single-line and a multi-line form,
// measures the displayed text, settles the scroll position and adds text, selection, caret, runs
// and indicator, each when its layer is dirty. The multi-line form also stores the character
// ranges that keys, wheel and scroll bar hand to SetDisplayed, and the next ContentUpdate turns
// the chosen one back into whole lines. Layout state read between updates is thus that of the last
// update. In frame coordinates y grows upwards. Adding an element can destroy the edit, hence the
// FrameIsValid tests.
constexpr u32 LAYER_RUNS = 4;
constexpr u32 LAYER_CARET = 7;
constexpr u32 LAYER_SELECTION = 8;
constexpr u32 LAYER_INDICATOR = 9;
constexpr float SCROLL_STEP = 80;

bool Dirty(const FrameMsgContentUpdate* msg, u32 layer) {
    return (msg->dirtyLayers >> layer) & 1;
}

// A window pixel of the input method's rectangle, truncated: within 2^29 either way, so that the
// rectangle's sides and sizes stay in 32 bits whatever size the window reports.
i32 ImeWindowPixel(float v) {
    return v == v ? (i32)std::clamp(v, -536870912.0f, 536870912.0f) : 0;
}

bool Contains(const CtlEditRange& r, u32 index) {
    return r.min <= index && index <= r.max;
}

// The wrapped lines of a text: line i starts at start(i) and its rectangle lies below y = 0.
struct Lines {
    TArray<TextLayoutLine> data{64};
    TArray<u32>            starts{64};  // one more than the lines: the text's end

    ~Lines() {
        data.Free();
        starts.Free();
    }
    u32    Count() const { return data.Count(); }
    // Clamped, so an index past the last line gives the text's end: with 2 lines starting at 0 and
    // 5 and 11 characters, S(2) and S(3) are both 11.
    u32    S(u32 i) const { return starts[std::min(i, Count())]; }
    float  Top(u32 i) const { return data[i].rect.y1; }
    float  Bottom(u32 i) const { return data[i].rect.y0; }
    // The line whose characters hold index (s(i) <= index < s(i + 1)), or -1.
    i32 LineOf(u32 index) const {
        // The end is exclusive: an index equal to the text's length is in no line and gives -1.
        for (u32 i = 0; i < Count(); ++i)
            if (S(i) <= index && index < S(i + 1))
                return (i32)i;
        return -1;
    }
};

// Fills lines with the text wrapped to width. starts sums the consumed characters: lines consuming
// 5 and 6 give 0, 5, 11. An empty text has no lines and the single start 0.
void LayOut(FrameId id, const char16_t* text, u32 count, float width, Lines* lines) {
    lines->data.Clear();
    lines->starts.Clear();
    const float lineStep = FrameGetFontHeight(id) + 2;
    // Room for one character per line and two lines more, up to the cap: 3 characters with a line
    // step of 16 give 80.
    const float height = std::min(4000000.0f, ((float)count + 2) * lineStep);
    const float4 rect{0, -height, std::max(width, 1.0f), 0};
    TextLayoutParams params{TEXT_PARAMS_LINE_DATA, nullptr, nullptr, &lines->data, nullptr};
    if (count)
        FrameLayoutText(id, text, count, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr, &params, nullptr);
    u32 s = 0;
    for (const TextLayoutLine& line : lines->data) {
        lines->starts.Add(s);
        s += line.consumedChars;
    }
    lines->starts.Add(s);
}

}  // namespace

// ---- Shared -------------------------------------------------------------------------------------------------------
CtlEdit::Visual CtlEdit::VisualIndices() const {
    // primary and secondary are the positions the single-line form scrolls into view, caret and
    // selection the ends of the highlight. Without a composition they are the cursor, with the
    // anchor as selection, and the caret shows only in a writable edit with nothing selected.
    Visual v{m_cursor, m_cursor, m_cursor, m_anchor, false, !m_readOnly && m_cursor == m_anchor};
    if (HintShown() && FrameHasKeyFocus(m_frameId)) {
        v = Visual{0, 0, 0, 0, false, !m_readOnly};
        return v;
    }
    if (m_composing) {
        if (m_imeTargetSelect) {
            v.blink = true;
            v.showCaret = false;
        } else {
            // Clauses with attribute 1 or 3 are joined into one span: 2..4 and 4..7 give 2..7,
            // highlighted without a caret. An empty span shows the caret. With no such clause
            // start keeps its initial value and the cursor stays in use.
            u32 start = 0xFFFFFFFF, end = 0;
            for (const CtlEditClause& c : m_clauses)
                if (c.attribute == 1 || c.attribute == 3) {
                    start = std::min(start, c.start);
                    end = std::max(end, c.end);
                }
            if (start != 0xFFFFFFFF) {
                v.primary = v.caret = start;
                v.secondary = v.selection = end;
                v.showCaret = start == end;
            }
        }
    }
    const u32 length = Length();
    v.primary = std::min(v.primary, length);
    v.secondary = std::min(v.secondary, length);
    v.caret = std::min(v.caret, length);
    v.selection = std::min(v.selection, length);
    return v;
}

float CtlEdit::IndicatorWidth() const {
    return m_imeState[0] ? 1.2f * FrameGetFontHeight(m_frameId) : 0.0f;
}

float CtlEdit::MeasurePrefix(const char16_t* text, u32 count) const {
    if (!count)
        return 0;
    float2 size{0, 0};
    const float4 rect{0, 0, 1e7f, 1e7f};
    FrameMeasureText(&size, m_frameId, text, count, &rect, TEXT_LAYOUT_ONE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    return size.x;
}

u32 CtlEdit::CharAtX(const char16_t* text, u32 count, float x) const {
    if (x <= 0 || !count)
        return 0;
    // The last boundary at or left of x (prefix widths grow with the count).
    u32 lo = 0, hi = count;
    while (lo < hi) {
        // Rounding mid up keeps the loop moving: with lo 3 and hi 4 it tries 4, while trying 3
        // could leave lo unchanged forever.
        const u32 mid = lo + (hi - lo + 1) / 2;
        if (MeasurePrefix(text, mid) <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo >= count)
        return count;
    // lo is now the boundary at or left of x; the nearer neighbour wins and a tie goes left. With
    // boundaries at 10 and 20, x 15 gives the left one and 16 the right one.
    const float left = MeasurePrefix(text, lo), right = MeasurePrefix(text, lo + 1);
    return x - left <= right - x ? lo : lo + 1;
}

// Draws the attribute runs, then the composition clauses, of the characters lineStart to lineEnd,
// whose text begins at lineX. Spans reaching over the line's ends are cut to it by the clamp in
// x(); the multi-line form relies on that, calling this once per line.
void CtlEdit::DrawRuns(const char16_t* display, u32 lineStart, u32 lineEnd, float lineX, float4 lineRect) {
    const FrameId id = m_frameId;
    auto x = [&](u32 index) {
        return lineX + MeasurePrefix(display + lineStart, std::clamp(index, lineStart, lineEnd) - lineStart);
    };
    const u32 runs = std::min(m_charAttributes.Count(), Length());
    u32 i = lineStart;
    while (i < lineEnd && i < runs) {
        const u32 value = m_charAttributes[i];
        u32 j = i + 1;
        while (j < lineEnd && j < runs && m_charAttributes[j] == value)
            ++j;
        if (value && value < 12) {
            const float4 r{x(i), lineRect.y0 - 1, x(j), lineRect.y1 + 1};
            FrameContentAddElement(id, value + CTL_EDIT_ELEMENT_RUN_FIRST, 0, &r, LAYER_RUNS, nullptr);
            if (!FrameIsValid(id))
                return;
        }
        i = j;
    }
    for (const CtlEditClause& c : m_clauses) {
        // Attributes above 6 come from the input method and draw nothing.
        if (c.attribute > 6 || c.end <= lineStart || c.start >= lineEnd || c.start >= c.end)
            continue;
        const float4 r{x(c.start) + 1, lineRect.y0 - 1, x(c.end) - 1, lineRect.y1 + 1};
        FrameContentAddElement(id, c.attribute + CTL_EDIT_ELEMENT_CLAUSE_FIRST, 0, &r, LAYER_RUNS, nullptr);
        if (!FrameIsValid(id))
            return;
    }
}

// Puts the candidate window under the caret line and the reading window to its right, then tells
// the system where the caret is. m_imeCaret, the lower end of the caret, must be set before.
void CtlEdit::PlaceImeWindows() {
    const FrameId id = m_frameId;
    const float width = m_client.x1 - m_client.x0;
    float x = m_imeCaret.x;
    for (u32 code : {CTL_EDIT_CHILD_CANDIDATES, CTL_EDIT_CHILD_READING}) {
        const FrameId child = FrameGetChild(id, code);
        if (!child)
            continue;
        float2 size{0, 0};
        FrameMeasure(&size, child);
        // The first window present is pushed left to fit into the edit: at width 200, x 180 and a
        // window 50 wide, it goes to 150. A reading window after a candidate window starts where
        // that one ends, here 200, and is not pushed.
        if (code == CTL_EDIT_CHILD_CANDIDATES || !FrameGetChild(id, CTL_EDIT_CHILD_CANDIDATES))
            x = std::clamp(x, 0.0f, std::max(0.0f, width - size.x));
        const float2 pos{x, m_imeCaret.y - size.y};
        FramePlace(child, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        x += size.x;
    }
    if (!IsImeFocus())
        return;
    // Window pixels, y from the top of the window.
    const float line = FrameGetFontHeight(id);
    const float2 low{m_imeCaret.x, m_imeCaret.y}, high{m_imeCaret.x, m_imeCaret.y + line};
    float2 a, b, screen;
    FrameMapPoint(&a, id, &low, 0);
    FrameMapPoint(&b, id, &high, 0);
    FrameGetScreenSize(&screen);
    const float u = FrameGetUiScale() > 0 ? FrameGetUiScale() : 1;
    // The y values are flipped to count from the top: with screen height 600, scale 1 and a caret
    // from 100 to 116, the rectangle runs from 484 to 500.
    OsInputImeSetRect(ImeWindowPixel(a.x / u), ImeWindowPixel((screen.y - b.y) / u + 0.5f), ImeWindowPixel(a.x / u) + 1,
                      ImeWindowPixel((screen.y - a.y) / u));
}

// ---- Single line --------------------------------------------------------------------------------------------------
void CtlEdit::ContentUpdate(const FrameMsgContentUpdate* msg) {
    const FrameId id = m_frameId;
    const float4 client = msg->clientRect;
    m_client = client;
    const float width = client.x1 - client.x0, height = client.y1 - client.y0;
    TArray<char16_t> scratch(16);
    const char16_t* display = DisplayText(&scratch);
    const u32 length = StrLen(display);
    const Visual v = VisualIndices();
    const float indicator = IndicatorWidth();
    const float textWidth = MeasurePrefix(display, length);
    const float primary = MeasurePrefix(display, std::min(v.primary, length));
    const float secondary = MeasurePrefix(display, std::min(v.secondary, length));
    // m_scrollX is where the text begins, measured from the client's left edge. A text that fits
    // starts right of the indicator, whatever the earlier scrolling.
    if (textWidth < width - indicator) {
        m_scrollX = indicator;
    } else {
        // Otherwise the offset moves by whole steps of 80 for a position that lies outside, so the
        // text does not shift with every character. At width 200 without indicator and offset 0, a
        // caret at 230 is 30 over, and the offset becomes -80.
        for (float pos : {primary, secondary}) {
            const float at = pos + m_scrollX;
            if (at > width)
                m_scrollX -= std::ceil((at - width) / SCROLL_STEP) * SCROLL_STEP;
            else if (at < indicator)
                m_scrollX += std::ceil((indicator - at) / SCROLL_STEP) * SCROLL_STEP;
        }
        // Keeps the text from ending short of the right edge: a text 240 wide at width 200 stops
        // at -40 rather than -80, and a caret at 230 still shows at 190.
        m_scrollX = std::min(std::max(m_scrollX, width - textWidth), indicator);
    }
    const float x0 = client.x0 + m_scrollX;
    if (Dirty(msg, CTL_LAYER_TEXT)) {
        const float4 rect{x0, client.y0, client.x1, client.y1};
        FrameSendTextMessage(id, CTL_EDIT_MSG_DRAW_TEXT, display, length, &rect, 20, 0, 0, nullptr, nullptr);
        if (!FrameIsValid(id))
            return;
    }
    const float caretPos = MeasurePrefix(display, std::min(v.caret, length));
    const float selPos = MeasurePrefix(display, std::min(v.selection, length));
    if (v.caret != v.selection && Dirty(msg, v.blink ? LAYER_CARET : LAYER_SELECTION)) {
        const float4 r{std::max(client.x0, x0 + std::min(caretPos, selPos)), client.y0,
                       std::min(client.x1, x0 + std::max(caretPos, selPos)), client.y1};
        if (r.x0 < r.x1) {
            FrameContentAddElement(id, CTL_EDIT_ELEMENT_SELECTION, 0, &r, v.blink ? LAYER_CARET : LAYER_SELECTION, nullptr);
            if (!FrameIsValid(id))
                return;
        }
    }
    const float s = FrameGetUiScale() > 0 ? FrameGetUiScale() : 1;
    const float caretX = x0 + caretPos;
    if (v.showCaret && Dirty(msg, LAYER_CARET)) {
        float4 r{caretX - s, client.y0, caretX + s, client.y1};
        // A caret at the edge would be half outside and is moved in by half its width: for s 1 and
        // caretX at client.x0, -1..1 becomes 0..2 from that edge.
        if (r.x0 < client.x0)
            r.x0 += s, r.x1 += s;
        else if (r.x1 > client.x1)
            r.x0 -= s, r.x1 -= s;
        FrameContentAddElement(id, CTL_EDIT_ELEMENT_CARET, 0, &r, LAYER_CARET, nullptr);
        if (!FrameIsValid(id))
            return;
    }
    if (m_imeState[0]) {
        if (Dirty(msg, LAYER_INDICATOR)) {
            const float side = std::max(FrameGetFontHeight(id), 16 * s);
            const float cy = 0.5f * (client.y0 + client.y1);
            const float4 r{client.x0 + 1, cy - 0.5f * side, client.x0 + 1 + side, cy + 0.5f * side};
            FrameContentAddElement(id, CTL_EDIT_ELEMENT_INDICATOR, 0, &r, LAYER_INDICATOR, nullptr);
            if (!FrameIsValid(id))
                return;
        }
        m_imeCaret = {caretX, client.y0};
        PlaceImeWindows();
    }
    if (Dirty(msg, LAYER_RUNS) && !HintShown())
        DrawRuns(display, 0, length, x0, float4{client.x0, client.y0, client.x1, height + client.y0});
    scratch.Free();
}

// ---- Multi-line ---------------------------------------------------------------------------------------------------
void CtlEditMultiLine::PostCreate() {
    const FrameId id = m_frameId;
    const CtlEditChildProcs defaults{nullptr, nullptr, CtlScrollProc};
    CtlEditChildProcs procs = defaults;
    procs.candidateProc = nullptr;
    FrameSendMessage(id, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
    if (!FrameIsValid(id))
        return;
    if (procs.scrollProc) {
        // With the no-scroll-bar style the child exists but hidden, so it takes no width from the
        // text, and the messages about range and position still have a receiver.
        FrameCreate(id, (m_style & CTL_EDIT_STYLE_NO_SCROLLBAR) ? FRAME_STYLE_HIDDEN : 0, CTL_EDIT_CHILD_SCROLL,
                    procs.scrollProc, nullptr, nullptr);
        if (!FrameIsValid(id))
            return;
        FrameLayoutAdd(id, CTL_EDIT_CHILD_SCROLL, FRAME_LAYOUT_CLIENT | FRAME_LAYOUT_RIGHT, 0);
    }
    FrameSetMouseFlags(id, FRAME_MOUSE_WHEEL, 0);
    CtlEdit::PostCreate();
}

// Resets what belonged to the old text: the view returns to its first line, no scroll position
// waits and a part of a wheel notch is forgotten.
void CtlEditMultiLine::SetText(const char16_t* text) {
    CtlEdit::SetText(text);
    m_displayedChars = {0, 0};
    m_firstLine = -1;
    m_scrollX = 0;
    m_wheel.accumulated = 0;
}

// ContentUpdate later takes the first line from the range's min and replaces the range by whole
// lines. An unchanged range redraws nothing and counts as success; after false the key handlers
// return at once.
bool CtlEditMultiLine::SetDisplayed(CtlEditRange range) {
    range.min = std::min(range.min, Length());
    range.max = std::min(range.max, Length());
    if (range.min != m_displayedChars.min || range.max != m_displayedChars.max) {
        m_displayedChars = range;
        return Invalidate();
    }
    return true;
}

void CtlEditMultiLine::StepTo(const CtlEditRange& range) {
    SetDisplayed(range);
}

// Brings the caret back into view: one line forward if that shows it, else to the range around it
// stored by the last update. A visible caret only has its column refreshed at the next update.
void CtlEditMultiLine::FollowCaret() {
    if (Contains(m_displayedChars, m_cursor)) {
        m_followCaret = 1;
        return;
    }
    const FrameId id = m_frameId;
    if (SetDisplayed(Contains(m_lineForward, m_cursor) ? m_lineForward : m_caretRange))
        FrameContentInvalidate(id);
}

void CtlEditMultiLine::ContentUpdate(const FrameMsgContentUpdate* msg) {
    const FrameId id = m_frameId;
    const float4 client = msg->clientRect;
    m_client = client;
    const float line = FrameGetFontHeight(id);
    const float indicator = IndicatorWidth();
    // 1. The text rectangle.
    float4 text{client.x0 + indicator, client.y0, client.x1, client.y1};
    const FrameId scroll = FrameGetChild(id, CTL_EDIT_CHILD_SCROLL);
    if (scroll && FrameIsShown(scroll)) {
        float2 size{0, 0};
        FrameMeasure(&size, scroll);
        text.x1 = std::max(text.x0, client.x1 - size.x - 0.25f * line);
    }
    m_textRect = text;
    const float H = text.y1 - text.y0;
    TArray<char16_t> scratch(16);
    const char16_t* display = DisplayText(&scratch);
    const u32 length = StrLen(display);
    // 2. The lines.
    Lines lines;
    LayOut(id, display, length, text.x1 - text.x0, &lines);
    const u32 n = lines.Count();
    u32 f = 0, b = n;
    const float laidHeight = n ? lines.Top(0) - lines.Bottom(n - 1) : 0;
    if (laidHeight <= H) {
        // 3. Everything fits.
        if (scroll) {
            const CtlScrollRange range{0, n ? n - 1 : 0};
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_PAGE, CtlArg(std::max(n, 1u)), nullptr);
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_POS, CtlArg(0), nullptr);
        }
        // All ranges are equal here, so stepping by wheel or scroll bar asks for what is already
        // shown and changes nothing.
        m_displayedChars = m_lineBack = m_lineForward = m_pageBack = m_pageForward = m_caretRange = {0, length};
        m_firstLine = -1;
    } else {
        // 4. The bottom page: L is its topmost line.
        u32 L = n - 1;
        for (u32 j = n - 1; j >= 1; --j) {
            if (lines.Top(j - 1) - lines.Top(n - 1) < H)
                L = j;
            else
                break;
        }
        // A position from the scroll bar is used once. Otherwise the line holding the first
        // displayed character stays first, even if a new width wrapped the text anew; when the
        // text has shrunk to or below that character, the last line is taken. L limits either.
        if (m_firstLine >= 0) {
            f = std::min((u32)m_firstLine, n - 1);
            m_firstLine = -1;
        } else {
            const i32 at = lines.LineOf(m_displayedChars.min);
            f = at >= 0 ? (u32)at : (m_displayedChars.min >= length ? n - 1 : 0);
        }
        f = std::min(f, L);
        if (scroll) {
            const CtlScrollRange range{0, L};
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_PAGE, CtlArg(1), nullptr);
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_POS, CtlArg(f), nullptr);
        }
        b = f + 1;
        while (b < n && lines.Top(f) - lines.Bottom(b) <= H)
            ++b;
        m_displayedChars = {lines.S(f), lines.S(b)};
        m_lineBack = f == 0 ? m_displayedChars : CtlEditRange{lines.S(f - 1) + 1, lines.S(b - 1)};
        m_lineForward = b >= n ? m_displayedChars : CtlEditRange{lines.S(f + 1) + 1, lines.S(b + 1)};
        if (f == 0) {
            m_pageBack = m_displayedChars;
        } else {
            u32 k = f;
            while (k > 0 && lines.Bottom(k - 1) - lines.Bottom(f) <= H)
                --k;
            m_pageBack = k == f ? CtlEditRange{lines.S(f) + 1, lines.S(f)} : CtlEditRange{lines.S(k) + 1, lines.S(f)};
        }
        if (b >= n) {
            m_pageForward = m_displayedChars;
        } else {
            // The last line shown opens the next page, except when it is the sole one, as then the
            // page would not move on: f 2 and b 6 give 5, f 2 and b 3 give 3.
            const u32 start = b - 1 == f ? b : b - 1;
            u32 j = start;
            while (j + 1 < n && lines.Top(start) - lines.Bottom(j + 1) <= H)
                ++j;
            m_pageForward = {lines.S(start) + 1, lines.S(j + 1)};
        }
        const i32 caretLine = lines.LineOf(std::min(m_cursor, length));
        if (caretLine >= 0) {
            u32 top = (u32)caretLine, bottom = (u32)caretLine;
            while (top > 0 && bottom + 1 < n && lines.Top(top - 1) - lines.Bottom(bottom + 1) <= H)
                --top, ++bottom;
            m_caretRange = {lines.S(top), lines.S(bottom + 1)};
        }
    }
    // Caret line records over the displayed lines.
    const u32 caret = std::min(m_cursor, length);
    // The last displayed line stands in when no displayed line holds the caret, which includes a
    // caret at the end of the text.
    u32 cl = b ? b - 1 : 0;
    for (u32 i = f; i < b; ++i)
        if (lines.S(i) <= caret && caret < lines.S(i + 1)) {
            cl = i;
            break;
        }
    if (n) {
        m_caretLine = {lines.S(cl), lines.S(cl + 1)};
        // At the first or last line the neighbour is set equal to m_caretLine; KeyDown tells by
        // that equality that there is no line to go to.
        m_prevLine = cl == 0 ? m_caretLine : CtlEditRange{lines.S(cl - 1), lines.S(cl) - 1};
        m_nextLine = cl + 1 >= n ? m_caretLine : CtlEditRange{lines.S(cl + 1), lines.S(cl + 2)};
        const float caretX = MeasurePrefix(display + lines.S(cl), std::clamp(caret, lines.S(cl), lines.S(cl + 1)) - lines.S(cl));
        if (m_followCaret) {
            m_caretX = caretX;
            m_followCaret = 0;
        }
    } else {
        m_caretLine = m_prevLine = m_nextLine = {0, 0};
        if (m_followCaret) {
            m_caretX = 0;
            m_followCaret = 0;
        }
    }
    // 5. Text, selection, caret and runs over the displayed lines.
    ASSERT_MSG(b <= n, "displayedLinesTerm");
    ASSERT_MSG(m_displayedChars.min <= length, "m_displayedChars.min <= displayText.Count()");
    ASSERT_MSG(m_displayedChars.max <= length, "m_displayedChars.max <= displayText.Count()");
    if (Dirty(msg, CTL_LAYER_TEXT) && b > f) {
        FrameSendTextMessage(id, CTL_EDIT_MSG_DRAW_TEXT, display + lines.S(f), lines.S(b) - lines.S(f), &text, 0, 0, 0,
                             nullptr, nullptr);
        if (!FrameIsValid(id))
            return;
    }
    // Lines are laid out below y 0; dy moves line f to the top of the text rectangle.
    const float dy = n ? text.y1 - lines.Top(f) : 0;
    const Visual v = VisualIndices();
    const u32 selA = std::min(v.caret, v.selection), selB = std::max(v.caret, v.selection);
    const float s = FrameGetUiScale() > 0 ? FrameGetUiScale() : 1;
    bool caretDrawn = false;
    for (u32 i = f; i < b; ++i) {
        const TextLayoutLine& l = lines.data[i];
        const float4 lineRect{text.x0 + l.rect.x0, l.rect.y0 + dy, text.x0 + l.rect.x1, l.rect.y1 + dy};
        const u32 start = lines.S(i), end = lines.S(i + 1), drawnEnd = start + l.drawnChars;
        auto xOf = [&](u32 index) {
            return text.x0 + MeasurePrefix(display + start, std::clamp(index, start, drawnEnd) - start);
        };
        if (selA != selB && selA < end && selB > start && Dirty(msg, v.blink ? LAYER_CARET : LAYER_SELECTION)) {
            const float4 r{xOf(std::max(selA, start)), lineRect.y0, std::min(text.x1, xOf(std::min(selB, end))),
                           lineRect.y1};
            if (r.x0 < r.x1) {
                FrameContentAddElement(id, CTL_EDIT_ELEMENT_SELECTION, 0, &r, v.blink ? LAYER_CARET : LAYER_SELECTION,
                                       nullptr);
                if (!FrameIsValid(id))
                    return;
            }
        }
        // A caret on a wrap belongs to the line that starts there: with lines at 0 and 5, index 5
        // is on the second. Just the last line also takes its end.
        const bool caretHere = (start <= v.caret && v.caret < end) || (i + 1 == n && v.caret == end);
        if (v.showCaret && caretHere && !caretDrawn) {
            caretDrawn = true;
            const float cx = xOf(v.caret);
            m_imeCaret = {cx, lineRect.y0};
            if (Dirty(msg, LAYER_CARET)) {
                float4 r{cx - s, lineRect.y0, cx + s, lineRect.y1};
                if (r.x0 < client.x0)
                    r.x0 += s, r.x1 += s;
                else if (r.x1 > client.x1)
                    r.x0 -= s, r.x1 -= s;
                FrameContentAddElement(id, CTL_EDIT_ELEMENT_CARET, 0, &r, LAYER_CARET, nullptr);
                if (!FrameIsValid(id))
                    return;
            }
        }
        if (Dirty(msg, LAYER_RUNS) && !HintShown()) {
            DrawRuns(display, start, end, text.x0, lineRect);
            if (!FrameIsValid(id))
                return;
        }
    }
    // An empty text has no line for the loop above to draw the caret on, so it stands at the
    // rectangle's top left, one line high.
    if (n == 0 && v.showCaret && Dirty(msg, LAYER_CARET)) {
        const float4 r{text.x0, text.y1 - line, text.x0 + 2 * s, text.y1};
        FrameContentAddElement(id, CTL_EDIT_ELEMENT_CARET, 0, &r, LAYER_CARET, nullptr);
        if (!FrameIsValid(id))
            return;
    }
    if (m_imeState[0]) {
        if (Dirty(msg, LAYER_INDICATOR)) {
            const float side = std::max(line, 16 * s);
            const float cy = 0.5f * (client.y0 + client.y1);
            const float4 r{client.x0 + 1, cy - 0.5f * side, client.x0 + 1 + side, cy + 0.5f * side};
            FrameContentAddElement(id, CTL_EDIT_ELEMENT_INDICATOR, 0, &r, LAYER_INDICATOR, nullptr);
            if (!FrameIsValid(id))
                return;
        }
        PlaceImeWindows();
    }
    scratch.Free();
}

// Moves the cursor to the character boundary nearest to point. Only the displayed characters are
// laid out, with the width of the last update, so the lines break as they were drawn. On the hint
// the cursor goes to 0, as its characters are not the text's.
int CtlEditMultiLine::HitTest(float2 point) {
    if (HintShown()) {
        m_cursor = 0;
        return 1;
    }
    TArray<char16_t> scratch(16);
    const char16_t* display = DisplayText(&scratch);
    const u32 length = StrLen(display);
    const u32 first = std::min(m_displayedChars.min, length);
    const u32 last = std::max(first, std::min(m_displayedChars.max ? m_displayedChars.max : length, length));
    Lines lines;
    LayOut(m_frameId, display + first, last - first, m_textRect.x1 - m_textRect.x0, &lines);
    if (!lines.Count()) {
        m_cursor = first;
    } else {
        const float dy = m_textRect.y1 - lines.Top(0);
        u32 i = 0;
        // Finds the first line whose bottom is below point; above the text that is the first line,
        // beneath it the last. With bottoms at 84, 68 and 52, y 70 falls in the second.
        while (i + 1 < lines.Count() && !(lines.Bottom(i) + dy < point.y))
            ++i;
        const u32 start = lines.S(i);
        const u32 k = CharAtX(display + first + start, lines.data[i].drawnChars, point.x - m_textRect.x0);
        m_cursor = first + start + k;
    }
    m_followCaret = 1;
    scratch.Free();
    return 1;
}

// Returns 0 once SetDisplayed has failed, 3 for Ctrl with Home or End, 1 for keys without a case
// here and 2 otherwise. The stored ranges may be older than the text, so positions taken from them
// are held to length.
int CtlEditMultiLine::KeyDown(const FrameMsgKey* key) {
    const bool shift = (key->modifiers & FRAME_MODIFIER_SHIFT) != 0, ctrl = (key->modifiers & FRAME_MODIFIER_CTRL) != 0;
    const u32 length = Length();
    const char16_t* p = m_text.Ptr();
    auto moved = [this, shift]() {
        if (!shift)
            m_anchor = m_cursor;
        FrameContentInvalidate(m_frameId);
        PassSelection();
    };
    switch (key->key) {
    case CTL_KEY_HOME:
    case CTL_KEY_END: {
        m_caretX = key->key == CTL_KEY_HOME ? 0 : m_textRect.x1 - m_textRect.x0;
        if (ctrl)
            return 3;
        u32 end = std::min(m_caretLine.max, length);
        if (end > m_caretLine.min && end < length && (p[end - 1] == u'\n' || p[end - 1] == u' '))
            --end;
        else if (end > m_caretLine.min && end == length && p[end - 1] == u'\n')
            --end;
        m_cursor = key->key == CTL_KEY_HOME ? std::min(m_caretLine.min, length) : end;
        moved();
        return 2;
    }
    case CTL_KEY_PAGE_DOWN:
        if (m_cursor >= length)
            return 2;
        m_cursor = std::min(m_pageForward.min, length);
        if (!SetDisplayed(m_pageForward))
            return 0;
        moved();
        return 2;
    case CTL_KEY_PAGE_UP:
        if (m_cursor == 0)
            return 2;
        m_cursor = std::min(m_pageBack.min, length);
        if (!SetDisplayed(m_pageBack))
            return 0;
        moved();
        return 2;
    case CTL_KEY_DOWN:
    case CTL_KEY_UP: {
        const bool down = key->key == CTL_KEY_DOWN;
        const bool lastLine = m_nextLine.min == m_caretLine.min && m_nextLine.max == m_caretLine.max;
        const bool firstLine = m_prevLine.min == m_caretLine.min && m_prevLine.max == m_caretLine.max;
        if (down && lastLine && m_cursor >= length)
            return 2;
        if (!down && firstLine && m_cursor == 0)
            return 2;
        const CtlEditRange target = down ? m_nextLine : m_prevLine;
        const u32 start = std::min(target.min, length), end = std::clamp(target.max, start, length);
        u32 chars = 0;
        if (end > start) {
            const float4 rect{0, 0, std::max(m_caretX, 0.0f), 1e6f};
            TextLayoutParams params{TEXT_PARAMS_CHARS, nullptr, &chars, nullptr, nullptr};
            TArray<char16_t> scratch(16);
            const char16_t* display = DisplayText(&scratch);
            if (StrLen(display) >= end)
                FrameLayoutText(m_frameId, display + start, end - start, &rect, TEXT_LAYOUT_ONE_LINE,
                                FRAME_TEXT_STYLE_DEFAULT, 0, nullptr, &params, nullptr);
            scratch.Free();
        }
        u32 caret = start + std::min(chars, end - start);
        if (caret == end && caret > start && caret < length && (p[caret - 1] == u'\n' || p[caret - 1] == u' '))
            --caret;
        m_cursor = caret;
        moved();
        if (!Contains(m_displayedChars, m_cursor)) {
            const CtlEditRange& step = down ? m_lineForward : m_lineBack;
            if (!SetDisplayed(Contains(step, m_cursor) ? step : m_caretRange))
                return 0;
        }
        return 2;
    }
    default: return 1;
    }
}

void CtlEditMultiLine::MouseWheel(const FrameMsgMouse* msg) {
    // The wheel's delta is a float kept in the bits of button, so the bytes are copied, not
    // converted.
    float delta;
    std::memcpy(&delta, &msg->button, 4);
    const float steps = CtlStepAccumulatorAdd(&m_wheel, delta);
    // Only the sign is used: -240 gives -2 and moves one line forward.
    const i32 notches = (i32)(steps / 120.0f);
    if (notches < 0)
        StepTo(m_lineForward);
    else if (notches > 0)
        StepTo(m_lineBack);
}

void CtlEditMultiLine::ScrollNotify(const FrameMsgNotify* msg) {
    switch (msg->notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_FORWARD: StepTo(m_lineForward); break;
    case CTL_SCROLL_NOTIFY_LINE_BACK: StepTo(m_lineBack); break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: StepTo(m_pageForward); break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: StepTo(m_pageBack); break;
    case CTL_SCROLL_NOTIFY_POSITION: {
        const i32 line = (i32)(u32)(unsigned_ptr)msg->p1;
        ASSERT_MSG(0 <= line, "0<=(int)msg.notifyData");
        // Line numbers have a meaning only during an update, so this one waits in m_firstLine for
        // the next ContentUpdate.
        m_firstLine = line;
        Invalidate();
        break;
    }
    default: break;
    }
}
