// The edit control: text model, character filter, keys, clipboard, mouse, focus, hint and the
// input-method handling.
#include "Engine/Controls/CtlEditPriv.h"

#include "Base/Os/OsClipboard.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Uni.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtOs.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 KEY_CAPS_LOCK = 5;
constexpr u32 KEY_BACKSPACE = 18;
constexpr u32 KEY_DELETE = 19;
constexpr u32 KEY_A = 65, KEY_C = 67, KEY_V = 86, KEY_X = 88;

// Frame id of the edit that holds key focus, whether or not it uses the input method; IsImeFocus
// adds the style test. FocusGained sets it, and FocusLost and the destructor clear it.
FrameId s_imeFocusEdit = 0;
// One switch for all edits, set by CtlEditEnableOnScreenKeyboard. While it is 0, OfferKeyboard
// does nothing.
int     s_onScreenKeyboard = 0;

void DestroyChild(FrameId id, u32 code) {
    if (const FrameId child = FrameGetChild(id, code))
        FrameDestroy(child);
}

bool IsWhite(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}

// A character outside the basic plane is a pair of units: a cut to the maximum or to the free
// space keeps both halves or neither.
bool IsHighSurrogate(char16_t c) {
    // First halves are 0xD800 to 0xDBFF and second halves 0xDC00 to 0xDFFF, so a single unit shows
    // which side of a pair it is.
    return c >= 0xD800 && c < 0xDC00;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// The defaults are filled in first, then the frame is asked through its own message, so a handler
// need only change the entries it cares about. The handler can run any code, so callers test
// FrameIsValid before going on.
CtlEditChildProcs ChildProcs(FrameId id) {
    CtlEditChildProcs procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMessage(id, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
    return procs;
}

}  // namespace

// ---- Filter ---------------------------------------------------------------------------------------------------
char16_t CtlEditFilterChar(u32 style, char16_t c, char16_t prev, char16_t next) {
    // Control characters turn into spaces before the other rules run, so a tab under NO_WHITESPACE
    // is dropped as a space. A line feed survives only with MULTILINE, which makes the NO_NEWLINE
    // test below matter only there.
    if ((c < 32 || c == 127) && !(c == 10 && (style & CTL_EDIT_STYLE_MULTILINE)))
        c = 32;
    const u32 caseStyle = style & (CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER);
    if (caseStyle == CTL_EDIT_STYLE_LOWER && c >= 'A' && c <= 'Z')
        c = (char16_t)(c + 32);
    else if (caseStyle == CTL_EDIT_STYLE_UPPER && c >= 'a' && c <= 'z')
        c = (char16_t)(c - 32);
    else if (caseStyle == (CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER)) {
        // Both case styles together capitalise words: a letter at the start or after whitespace
        // goes up, the others go down, so "hELLO wORLD" becomes "Hello World". Only A to Z are
        // changed.
        if (!prev || IsWhite(prev)) {
            if (c >= 'a' && c <= 'z')
                c = (char16_t)(c - 32);
        } else if (c >= 'A' && c <= 'Z') {
            c = (char16_t)(c + 32);
        }
    }
    if (!(style & (CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_NO_WHITESPACE | CTL_EDIT_STYLE_NO_NEWLINE |
                   CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA)))
        return c;
    if ((style & CTL_EDIT_STYLE_NO_NEWLINE) && c == 10)
        return 0;
    if ((style & CTL_EDIT_STYLE_NO_WHITESPACE) && IsWhite(c))
        return 0;
    // One space is kept between words. For "a  b" in Limit the first space is dropped because
    // whitespace follows it, and the second is kept between 'a' and 'b'. A single trailing space
    // passes, since the next word may still be typed; the text getters leave it out.
    if ((style & CTL_EDIT_STYLE_MULTIWORD) && IsWhite(c)) {
        if (!prev || IsWhite(prev) || IsWhite(next))
            return 0;
        return 32;
    }
    if (!(style & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        return c;
    // ALPHA and NUMERIC together accept letters or digits. The separators of MULTIWORD have
    // already returned above and never reach this test.
    if ((style & CTL_EDIT_STYLE_ALPHA) && UniIsLetter(c))
        return c;
    if ((style & CTL_EDIT_STYLE_NUMERIC) && c >= '0' && c <= '9')
        return c;
    return 0;
}

// ---- Model ----------------------------------------------------------------------------------------------------
CtlEdit::~CtlEdit() {
    // Without this the id of a dead edit would stay recorded as the focus holder.
    if (s_imeFocusEdit == m_frameId)
        s_imeFocusEdit = 0;
    m_clauses.Free();
    // The wipe has to come before Free, while m_text still owns the buffer.
    if (Secret())
        WipeText();
    m_text.Free();
    m_hint.Free();
    m_charAttributes.Free();
}

i64 CtlEdit::FreeSpace() const {
    // Signed: a composition may hold more than the maximum.
    const i64 sel = (i64)SelMax() - (i64)SelMin();
    // Selected units count as free because an insertion replaces them, and Count includes the
    // terminating zero. With a maximum of 10, "hello" and two units selected, the room is 2 + 10 -
    // 6 = 6: three units stay, six arrive, and the zero makes ten.
    return sel + (i64)m_maxCharCount - (i64)Count();
}

// These styles make Limit filter the text again after every edit, not just after a paste or a set.
// A deletion can give a character a new neighbour: "Ab Cd" without its space must become "Abcd"
// when both case styles are set.
bool CtlEdit::Filtered() const {
    return (m_style & (CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER | CTL_EDIT_STYLE_MULTIWORD)) != 0;
}

bool CtlEdit::Secret() const {
    return (m_style & CTL_EDIT_STYLE_PASSWORD) != 0;
}

void CtlEdit::WipeText() {
    // The whole allocation is cleared, not just the counted units, because a longer earlier text
    // may still lie behind the current end. The count itself does not change.
    OsSecureZero(m_text.Ptr(), (size_t)m_text.Alloc() * sizeof(char16_t));
}

// Call this before a password text grows. An ordinary growth could release the old block with the
// password still in it, so the larger block is made here and the old one is wiped. Other edits
// leave growth to the array.
void CtlEdit::ReserveText(u32 count) {
    if (!Secret() || count <= m_text.Alloc())
        return;
    TArray<char16_t> grown(m_text.Chunk());
    grown.Resize(count, m_text.Count());
    std::memcpy(grown.Ptr(), m_text.Ptr(), m_text.Bytes());
    // The old block must be cleared while m_text still owns it, since the move below replaces it.
    WipeText();
    m_text = std::move(grown);
}

// Removes the units from start up to but not including end. Cursor and anchor are left alone, so
// the caller must correct them.
void CtlEdit::DeleteRange(u32 start, u32 end) {
    // The clamp to Length protects the terminating zero from deletion. An empty or reversed range
    // does nothing.
    end = std::min(end, Length());
    if (start >= end)
        return;
    const u32 n = end - start;
    char16_t* p = m_text.Ptr();
    // The tail moves down together with its zero. For "abcdef" and the range 1 to 3, units 3 to 6
    // go to 1 to 4, the count falls from 7 to 5 and "adef" remains.
    for (u32 i = end; i < Count(); ++i)
        p[i - n] = p[i];
    m_text.Trim(Count() - n);
}

void CtlEdit::DeleteSelection() {
    const u32 a = SelMin(), b = SelMax();
    DeleteRange(a, b);
    // Both indices collapse to the start of the removed range. With nothing selected that is the
    // caret's own place, so the call is harmless to repeat.
    m_cursor = m_anchor = a;
}

// Puts raw units at the caret and leaves the caret behind them. It neither filters, checks the
// maximum nor removes the selection; callers do DeleteSelection before it and Limit after it.
void CtlEdit::Insert(const char16_t* text, u32 count) {
    const u32 at = std::min(m_cursor, Length());
    const u32 old = Count();
    ReserveText(old + count);
    m_text.SetCount(old + count);
    char16_t* p = m_text.Ptr();
    // The tail, with its zero, is moved from the back so that no unit is overwritten before it is
    // copied. Inserting two units at 1 in "abcd" moves units 4 down to 1 to places 6 down to 3.
    for (u32 i = old; i-- > at;)
        p[i + count] = p[i];
    for (u32 i = 0; i < count; ++i)
        p[at + i] = text[i];
    m_cursor = m_anchor = at + count;
}

void CtlEdit::ClampIndices() {
    m_cursor = std::min(m_cursor, Length());
    m_anchor = std::min(m_anchor, Length());
}

// Brings the text back within the style and the maximum, and keeps the caret on the same
// characters. wholeFilter filters text that came from outside even when its styles only drop
// characters; force hands the text to the input method even when nothing changed here.
void CtlEdit::Limit(bool wholeFilter, bool force) {
    bool changed = false;
    ClampIndices();
    // The filter stays off while a composition runs, so the unfinished text of the input method is
    // left as it was sent. The call made once composing has ended applies it.
    if (!m_composing && (wholeFilter || Filtered())) {
        TArray<char16_t> out(128);
        const char16_t* p = m_text.Ptr();
        const u32 length = Length();
        out.Resize(length + 1, 0);  // never moves: a password's copy is wiped below
        u32 cursor = m_cursor, anchor = m_anchor;
        for (u32 i = 0; i < length; ++i) {
            // The previous character is taken from the output, not the source, so a dropped
            // character is not seen as a neighbour. The next one has not been filtered yet and
            // comes from the source.
            const char16_t prev = out.Count() ? out[out.Count() - 1] : 0;
            const char16_t next = i + 1 < length ? p[i + 1] : 0;
            const char16_t c = CtlEditFilterChar(m_style, p[i], prev, next);
            if (c) {
                out.Add(c);
                changed |= c != p[i];
                continue;
            }
            changed = true;
            // The test uses the unchanged m_cursor because i counts source units, while the local
            // copy steps back once for each unit dropped ahead of it. With "a  b" under MULTIWORD
            // and the caret at 4, one space goes and the caret ends at 3.
            if (i < m_cursor)
                --cursor;
            if (i < m_anchor)
                --anchor;
        }
        out.Add(0);
        if (changed) {
            m_text.Clear();
            // The filter yields at most one unit for each unit read, so the result is never longer
            // than the text it replaces.
            m_text.Append(out.Ptr(), out.Count());
            m_cursor = cursor;
            m_anchor = anchor;
        }
        if (Secret())
            OsSecureZero(out.Ptr(), out.Bytes());
        out.Free();
    }
    // While composing, the units between cursor and anchor do not count towards the maximum, so
    // unfinished input may run past it. The full count applies again when composing ends.
    const u64 counted = m_composing ? (u64)Count() - (SelMax() - SelMin()) : Count();
    if (counted > m_maxCharCount) {
        // The maximum includes the terminating zero, so one place is held back for it. With a
        // maximum of 5, "abcdefg" keeps four units and becomes "abcd".
        u32 keep = m_maxCharCount - 1;
        if (keep && keep < Length() && IsHighSurrogate(m_text[keep - 1]) && IsLowSurrogate(m_text[keep]))
            --keep;
        if (keep < Length()) {
            m_text.Trim(keep);
            m_text.Add(0);
            changed = true;
        }
        ClampIndices();
    }
    // The text goes first because the selection's indices refer to it.
    if ((changed || force) && IsImeFocus()) {
        PassText();
        PassSelection();
    }
}

// s_imeFocusEdit is set for every focused edit, so the style must be tested here as well.
bool CtlEdit::IsImeFocus() const {
    return s_imeFocusEdit == m_frameId && (m_style & CTL_EDIT_STYLE_ENABLE_IME);
}

void CtlEdit::PassText() {
    OsInputImeSetText(m_text.Ptr(), Length());
}

// Tests the focus itself, so callers may use it after any caret change. PassText has no such test
// and must be called only for an edit with the input method.
void CtlEdit::PassSelection() {
    if (IsImeFocus())
        OsInputImeSetSelection(m_cursor, SelMin(), SelMax());
}

bool CtlEdit::Notify(u32 notifyId, void* p1) {
    // The id is copied first because the parent may destroy this edit during the call, and then
    // the members are gone. On false the caller must return without touching the edit again.
    const FrameId id = m_frameId;
    FrameNotifyParent(id, notifyId, p1, nullptr);
    return FrameIsValid(id) != 0;
}

bool CtlEdit::Invalidate() {
    // The size notification reaches the parent at once, which may destroy this edit.
    const FrameId id = m_frameId;
    FrameContentInvalidate(id);
    FrameInvalidateSize(id);
    return FrameIsValid(id) != 0;
}

// Drops the composition state and its clauses but leaves m_text as it is. It must run before Limit
// where a full filter is wanted, because Limit does not filter while m_composing is set.
void CtlEdit::CancelComposition() {
    if (m_composing) {
        GrDeviceImeCommand(nullptr, CTL_IME_CMD_COMPOSITION_CANCEL, 0, 0);
        m_composing = 0;
        m_clauses.Clear();
    }
}

bool CtlEdit::CloseIme() {
    if (!m_imeOpen)
        return true;
    const FrameId id = m_frameId;
    // The flag is cleared before any call that can reach the parent, so a nested CloseIme returns
    // at once instead of doing the work twice.
    m_imeOpen = 0;
    if (m_composing) {
        GrDeviceImeCommand(nullptr, CTL_IME_CMD_COMPOSITION_END, 0, 0);
        m_composing = 0;
        m_clauses.Clear();
    }
    // Destroying a child may reach the parent, which may destroy this edit.
    DestroyChild(id, CTL_EDIT_CHILD_CANDIDATES);
    if (!FrameIsValid(id))
        return false;
    GrDeviceImeCommand(nullptr, CTL_IME_CMD_CANDIDATE_CLOSE, 0, 0);
    DestroyChild(id, CTL_EDIT_CHILD_READING);
    if (!FrameIsValid(id))
        return false;
    GrDeviceImeCommand(nullptr, CTL_IME_CMD_DISABLE, 0, 0);
    // With this slot at 0, Composition ignores late texts until a FRAME_MSG_IME_STATE sets it
    // again.
    m_imeState[0] = 0;
    const u32 state[3] = {0, m_imeState[1], 0};
    EventSetImeState(state);
    // The second call runs only if the edit outlived the first, and the result tells the caller
    // whether it is still there.
    return Invalidate() && Notify(CTL_EDIT_NOTIFY_CHANGE);
}

// Matches the label to the Caps Lock state of a password edit: one label at most, faded in when
// the key is on, and faded out and destroyed when it is off.
void CtlEdit::RefreshCapsWarning() {
    if (!(m_style & CTL_EDIT_STYLE_PASSWORD))
        return;
    const FrameId id = m_frameId;
    const FrameId warning = FrameGetChild(id, CTL_EDIT_CHILD_CAPS_WARNING);
    if (EventIsKeyToggled(KEY_CAPS_LOCK)) {
        if (warning)
            return;
        // The text comes from a message the edit sends to itself. If nobody fills the record,
        // codedText stays null and no label is made.
        CtlEditCapsWarning query{nullptr, nullptr};
        FrameSendMessage(id, CTL_EDIT_MSG_GET_CAPS_WARNING, nullptr, &query);
        if (!FrameIsValid(id) || !query.codedText)
            return;
        const FrameId label = FrameCreate(id, 0x120, CTL_EDIT_CHILD_CAPS_WARNING, CtlTextProc, (void*)query.codedText,
                                          nullptr);
        // Creating a child can reach the parent, so both the edit and the new label are checked
        // before use.
        if (!FrameIsValid(id) || !FrameIsValid(label))
            return;
        if (query.labelClass)
            FrameAddClass(label, query.labelClass, 0);
        FrameSetOpacity(label, 0);
        FrameFadeOpacity(label, 0, 1, 0.15f, FRAME_FADE_FROM_SOURCE);
    } else if (warning && !FrameIsDestroying(warning)) {
        // The test for a label already being destroyed keeps a second fade from starting over the
        // first.
        FrameFadeOpacity(warning, 1, 0, 0.15f, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
    }
}

void CtlEdit::OfferKeyboard() {
    if (!s_onScreenKeyboard)
        return;
    // Before the first layout there is no rectangle to offer, so the request is remembered and the
    // layout message makes it again if the edit still has focus.
    if (!m_laidOut) {
        m_keyboardPending = 1;
        return;
    }
    float2 pos, size, screen;
    FrameGetGeometry(m_frameId, &pos, &size, nullptr, nullptr);
    const float2 zero{0, 0};
    FrameMapPoint(&pos, m_frameId, &zero, 0);
    FrameGetScreenSize(&screen);
    // A scale of zero or less would spoil the divisions below, so 1 is used instead.
    const float u = FrameGetUiScale() > 0 ? FrameGetUiScale() : 1;
    // Window pixels, y from the top.
    const float rect[4] = {pos.x / u + 0.5f, (screen.y - pos.y - size.y) / u + 0.5f, (pos.x + size.x) / u + 0.5f,
                           (screen.y - pos.y) / u + 0.5f};
    // The flag is set only when showing succeeded, so focus loss and destruction hide only a
    // keyboard that this edit brought up.
    if (OsInputOskShow(rect))
        m_keyboardShown = 1;
}

bool CtlEdit::HintShown() const {
    // m_hint holds the coded text with its zero and then the decoded text, which begins at
    // m_hintDecoded. A value of -1 means the decoded text has not arrived, and nothing is shown
    // for it.
    return Length() == 0 && !m_composing && m_hintDecoded >= 0 && (u32)m_hintDecoded < m_hint.Count();
}

// The result points into the hint, the scratch array or m_text, so it is good only until one of
// these changes or is freed.
const char16_t* CtlEdit::DisplayText(TArray<char16_t>* scratch) const {
    if (HintShown())
        return m_hint.Ptr() + m_hintDecoded;
    if (m_style & CTL_EDIT_STYLE_PASSWORD) {
        scratch->Clear();
        // One asterisk stands for each unit, so an index into the displayed text is also an index
        // into m_text, which hit testing and measuring rely on.
        for (u32 i = 0; i < Length(); ++i)
            scratch->Add(u'*');
        scratch->Add(0);
        return scratch->Ptr();
    }
    return m_text.Ptr();
}

void CtlEdit::SetText(const char16_t* text) {
    ASSERT_MSG(text, "text");
    CancelComposition();
    const u32 count = StrLen(text) + 1;
    // Room is made before Clear and Append so that a password's old block is wiped rather than
    // left to the array's growth.
    ReserveText(count);
    m_text.Clear();
    m_text.Append(text, count);
    m_cursor = m_anchor = Length();
    Limit(true, true);
    m_cursor = m_anchor = Length();
}

void CtlEdit::PostCreate() {
    const float2 zero{0, 0};
    FrameSetScrollOffset(m_frameId, &zero);
    FrameGamepadSetFlags(m_frameId, 57, 0xFFFFFFFF);
}

// Moves only the cursor. The anchor stays for the caller, which is how a drag or a Shift click
// extends the selection.
int CtlEdit::HitTest(float2 point) {
    TArray<char16_t> scratch(16);
    const char16_t* display = DisplayText(&scratch);
    if (HintShown()) {
        // The visible characters belong to the hint, so no position among them means anything in
        // the empty text.
        m_cursor = 0;
        scratch.Free();
        return 1;
    }
    // x is measured from the start of the text. A point at 50 with the client's left edge at 10
    // and a scroll of -100 gives 140, and the prefix widths are compared with that.
    const float x = point.x - m_client.x0 - m_scrollX;
    const float width = m_client.x1 - m_client.x0;
    if (x <= 0)
        m_cursor = 0;
    else if (x > width - m_scrollX && x > MeasurePrefix(display, Length()))
        m_cursor = Length();
    else
        m_cursor = CharAtX(display, Length(), x);
    scratch.Free();
    return 1;
}

void CtlEdit::MouseDown(const FrameMsgMouse* msg) {
    const float2 point{msg->x, msg->y};
    // The move handler compares later positions with this point.
    m_mouseDown = point;
    if (msg->flags & FRAME_MOUSE_FLAG_DOUBLE) {
        // The word around the caret: from its start to the start of the next word.
        const char16_t* p = m_text.Ptr();
        // No new hit test is made; the caret stands where it was. In "one two three" with the
        // caret at 5 the start goes back to 4 and the end runs to 7 and then 8, so "two " is
        // selected.
        u32 start = std::min(m_cursor, Length()), end = start;
        while (start > 0 && !IsWhite(p[start - 1]))
            --start;
        while (end < Length() && !IsWhite(p[end]))
            ++end;
        while (end < Length() && IsWhite(p[end]))
            ++end;
        m_anchor = start;
        m_cursor = end;
        FrameContentInvalidate(m_frameId);
        PassSelection();
        return;
    }
    if (!HitTest(point))
        return;
    // With Shift the old anchor is kept, so the selection reaches from there to the clicked place.
    if (!(msg->modifiers & FRAME_MODIFIER_SHIFT))
        m_anchor = m_cursor;
    FrameContentInvalidate(m_frameId);
    PassSelection();
    // Offers the keyboard again for a click in an edit that already has focus; a newly focused one
    // gets its offer in FocusGained.
    if (FrameHasKeyFocus(m_frameId))
        OfferKeyboard();
}

int CtlEdit::KeyDown(const FrameMsgKey*) {
    return 1;
}

// ---- Messages -------------------------------------------------------------------------------------------------
namespace {

CtlEdit* EditOf(const FrameMsgHdr* hdr) {
    return CtlSlot<CtlEdit>(hdr);
}

void Copy(CtlEdit* e) {
    // A password never reaches the clipboard.
    if (e->m_style & CTL_EDIT_STYLE_PASSWORD)
        return;
    if (e->HintShown()) {
        OsClipboardSetText(e->m_hint.Ptr() + e->m_hintDecoded);
        return;
    }
    const u32 a = e->SelMin(), b = e->SelMax();
    // With nothing selected the clipboard keeps what it had.
    if (a == b)
        return;
    TArray<char16_t> text(128);
    text.Append(e->m_text.Ptr() + a, b - a);
    text.Add(0);
    OsClipboardSetText(text.Ptr());
    text.Free();
}

// false when the edit was destroyed.
bool Paste(CtlEdit* e) {
    // Returning true means only that the edit still exists, not that anything was pasted.
    if (e->m_readOnly || (e->m_style & CTL_EDIT_STYLE_NO_PASTE))
        return true;
    e->CancelComposition();
    // The room is taken before DeleteSelection and already includes the selected units, so
    // removing them first would not change the result.
    const i64 room = e->FreeSpace();
    if (room < 1)
        return true;
    TArray<char16_t> clip(128);
    // One unit more than the room is requested; the loop then stops at the first zero and the
    // count is cut to the room.
    OsClipboardGetText((u32)std::min<i64>(room + 1, 0x7FFFFFFF), &clip);
    u32 n = 0;
    while (n < clip.Count() && clip[n])
        ++n;
    n = (u32)std::min<i64>(n, room);
    if (n && IsHighSurrogate(clip[n - 1]))
        --n;  // its low half was cut at the free space
    e->DeleteSelection();
    e->Insert(clip.Ptr(), n);
    if (e->Secret())
        OsSecureZero(clip.Ptr(), clip.Bytes());
    clip.Free();
    // Pasted text is unfiltered, so every style is applied, and the input method gets the new text
    // in any case.
    e->Limit(true, true);
    return e->Invalidate() && e->Notify(CTL_EDIT_NOTIFY_CHANGE);
}

// false when the edit was destroyed.
bool TypeChar(CtlEdit* e, char16_t c) {
    if (e->m_readOnly)
        return true;
    // Typing fades out the Caps Lock warning, even if the character is then refused.
    if (e->m_style & CTL_EDIT_STYLE_PASSWORD) {
        if (const FrameId warning = FrameGetChild(e->m_frameId, CTL_EDIT_CHILD_CAPS_WARNING))
            if (!FrameIsDestroying(warning))
                FrameFadeOpacity(warning, 1, 0, 0.15f, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
    }
    if (e->FreeSpace() < (IsHighSurrogate(c) ? 2 : 1))
        return true;  // a first half without room for its second
    const u32 at = std::min(e->m_cursor, e->Length());
    const char16_t prev = at ? e->m_text[at - 1] : 0;
    if (IsLowSurrogate(c) && !IsHighSurrogate(prev))
        return true;  // the second half of a pair whose first was not taken
    // At the end of the text this reads the terminating zero, which the filter takes as no next
    // character.
    const char16_t next = e->m_text[at];
    const char16_t f = CtlEditFilterChar(e->m_style, c, prev, next);
    // The filter is asked before anything is changed, so a refused character leaves the selection
    // and a running composition untouched.
    if (!f)
        return true;
    e->CancelComposition();
    e->DeleteSelection();
    e->Insert(&f, 1);
    e->Limit(false, false);
    if (!e->Invalidate() || !e->Notify(CTL_EDIT_NOTIFY_CHANGE))
        return false;
    // The cast relies on FRAME_MSG_CREATE having made a CtlEditMultiLine for this same style bit.
    if (e->m_style & CTL_EDIT_STYLE_MULTILINE)
        ((CtlEditMultiLine*)e)->FollowCaret();
    return true;
}

// Skips the rest of the word and then the whitespace, stopping at the start of the next word. In
// "one  two" index 1 goes to 3 and then to 5.
u32 WordRight(const CtlEdit* e, u32 i) {
    const char16_t* p = e->m_text.Ptr();
    while (i < e->Length() && !IsWhite(p[i]))
        ++i;
    while (i < e->Length() && IsWhite(p[i]))
        ++i;
    return i;
}

// Skips whitespace to the left and then the word before it, stopping at its first character. In
// "one  two" index 6 goes to 5, and index 5 goes to 0.
u32 WordLeft(const CtlEdit* e, u32 i) {
    const char16_t* p = e->m_text.Ptr();
    while (i > 0 && IsWhite(p[i - 1]))
        --i;
    while (i > 0 && !IsWhite(p[i - 1]))
        --i;
    return i;
}

// The common key handling; false when the edit was destroyed.
bool KeyDown(CtlEdit* e, const FrameMsgKey* key) {
    const u32 mods = key->modifiers;
    // Alt combinations are left to the base class.
    if (mods & FRAME_MODIFIER_ALT)
        return true;
    const bool shift = (mods & FRAME_MODIFIER_SHIFT) != 0, ctrl = (mods & FRAME_MODIFIER_CTRL) != 0;
    const bool multi = (e->m_style & CTL_EDIT_STYLE_MULTILINE) != 0;
    // Without Shift the anchor joins the cursor and the selection collapses; with Shift it stays
    // behind and the selection grows or shrinks.
    auto moved = [e, shift]() {
        if (!shift)
            e->m_anchor = e->m_cursor;
        FrameContentInvalidate(e->m_frameId);
        e->PassSelection();
    };
    switch (key->key) {
    case KEY_CAPS_LOCK:
        e->RefreshCapsWarning();
        return FrameIsValid(e->m_frameId) != 0;
    case CTL_KEY_ESCAPE:
        return e->Notify(CTL_EDIT_NOTIFY_ESCAPE);
    case KEY_BACKSPACE:
        if (e->m_readOnly)
            return true;
        if (e->m_cursor != e->m_anchor)
            e->DeleteSelection();
        else if (e->m_cursor > 0) {
            e->DeleteRange(e->m_cursor - 1, e->m_cursor);
            e->m_anchor = --e->m_cursor;
        }
        // The deletion may have joined two words, so styles that depend on neighbours are applied
        // again.
        e->Limit(false, false);
        // The notification goes out even when the caret stood at the start and nothing was
        // removed, so a parent should not take it as proof of a new text.
        return e->Invalidate() && e->Notify(CTL_EDIT_NOTIFY_CHANGE);
    case KEY_DELETE:
        if (e->m_readOnly)
            return true;
        if (e->m_cursor != e->m_anchor)
            e->DeleteSelection();
        else if (e->m_cursor < e->Length())
            e->DeleteRange(e->m_cursor, e->m_cursor + 1);
        e->Limit(false, false);
        return e->Invalidate() && e->Notify(CTL_EDIT_NOTIFY_CHANGE);
    case CTL_KEY_ENTER:
    case CTL_KEY_KEYPAD_ENTER:
        // The line feed is inserted before the notification, so the parent already finds it in the
        // text.
        if (multi && !TypeChar(e, 10))
            return false;
        return e->Notify(CTL_EDIT_NOTIFY_ENTER);
    case CTL_KEY_TAB:
        return e->Notify(CTL_EDIT_NOTIFY_TAB);
    case CTL_KEY_END:
        e->m_cursor = e->Length();
        moved();
        return true;
    case CTL_KEY_HOME:
        e->m_cursor = 0;
        moved();
        return true;
    case CTL_KEY_LEFT:
        // A plain arrow on a selection collapses it to that side and moves no further: with 2 to 5
        // selected, Left gives 2 and Right gives 5. This comes before the Ctrl test, so word jumps
        // start only without a selection or with Shift.
        if (e->m_cursor != e->m_anchor && !shift)
            e->m_cursor = e->SelMin();
        else if (ctrl)
            e->m_cursor = WordLeft(e, e->m_cursor);
        else if (e->m_cursor > 0)
            --e->m_cursor;
        moved();
        return true;
    case CTL_KEY_RIGHT:
        if (e->m_cursor != e->m_anchor && !shift)
            e->m_cursor = e->SelMax();
        else if (ctrl)
            e->m_cursor = WordRight(e, e->m_cursor);
        else if (e->m_cursor < e->Length())
            ++e->m_cursor;
        moved();
        return true;
    default: break;
    }
    if (!ctrl)
        return true;
    switch (key->key) {
    case KEY_A:
        e->m_anchor = 0;
        e->m_cursor = e->Length();
        FrameContentInvalidate(e->m_frameId);
        e->PassSelection();
        return true;
    case KEY_C:
        Copy(e);
        return true;
    case KEY_V:
        return Paste(e);
    case KEY_X:
        // Copy refuses a password, so a cut would delete the text without putting it anywhere.
        if (e->m_readOnly || (e->m_style & CTL_EDIT_STYLE_PASSWORD))
            return true;
        Copy(e);
        e->DeleteSelection();
        e->Limit(false, false);
        return e->Invalidate() && e->Notify(CTL_EDIT_NOTIFY_CHANGE);
    default: return true;
    }
}

void FocusGained(CtlEdit* e) {
    const FrameId id = e->m_frameId;
    // Set before anything else because PassSelection tests it through IsImeFocus.
    s_imeFocusEdit = id;
    e->RefreshCapsWarning();
    if (!FrameIsValid(id))
        return;
    // Focus selects the whole text so that typing replaces it. KEEP_SELECTION and read-only edits
    // keep the selection they had.
    if (!e->m_readOnly && !(e->m_style & CTL_EDIT_STYLE_KEEP_SELECTION)) {
        e->m_anchor = 0;
        e->m_cursor = e->Length();
        FrameContentInvalidate(id);
    }
    if (!e->Notify(CTL_EDIT_NOTIFY_FOCUS_GAINED))
        return;
    if ((e->m_style & CTL_EDIT_STYLE_ENABLE_IME) && !e->m_imeOpen) {
        // Pairs with CloseIme, which does nothing unless this flag is set.
        e->m_imeOpen = 1;
        GrDeviceImeCommand(nullptr, CTL_IME_CMD_ENABLE, 0, 0);
        const u32 state[3] = {0, e->m_imeState[1], 5};
        EventSetImeState(state);
        e->PassText();
        e->PassSelection();
    }
    e->OfferKeyboard();
}

void FocusLost(CtlEdit* e) {
    const FrameId id = e->m_frameId;
    // Another edit may have taken the focus already, and its id must not be cleared.
    if (s_imeFocusEdit == id)
        s_imeFocusEdit = 0;
    if (e->m_style & CTL_EDIT_STYLE_PASSWORD)
        if (const FrameId warning = FrameGetChild(id, CTL_EDIT_CHILD_CAPS_WARNING))
            if (!FrameIsDestroying(warning))
                FrameFadeOpacity(warning, 1, 0, 0.15f, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
    // Closing destroys children and notifies the parent, so the edit may be gone afterwards.
    if (!e->CloseIme())
        return;
    if (e->m_keyboardShown) {
        e->m_keyboardShown = 0;
        OsInputOskHide();
    }
    if (!(e->m_style & CTL_EDIT_STYLE_KEEP_SELECTION)) {
        e->m_anchor = e->m_cursor;
        FrameContentInvalidate(id);
    }
    // This is the last step, so its result is not needed; the caller checks the frame itself.
    e->Notify(CTL_EDIT_NOTIFY_FOCUS_LOST);
}

void ForwardCandidates(FrameId id, const FrameMsgImeCand* cand, bool open) {
    FrameId child = FrameGetChild(id, CTL_EDIT_CHILD_CANDIDATES);
    if (!child) {
        // A change message for a window that does not exist is ignored; only an open message
        // creates one.
        if (!open)
            return;
        const CtlEditChildProcs procs = ChildProcs(id);
        // A handler can set the procedure to null to have no candidate window at all.
        if (!FrameIsValid(id) || !procs.candidateProc)
            return;
        child = FrameCreate(id, 0x120, CTL_EDIT_CHILD_CANDIDATES, procs.candidateProc, nullptr, nullptr);
        if (!FrameIsValid(id) || !FrameIsValid(child))
            return;
    }
    // header[7] is a size in bytes, halved here because the strings are made of two-byte units.
    CtlImeCandidates list{cand->header[0], cand->header[1], cand->header[2], (i32)cand->header[3], cand->header[4],
                          cand->header[5], cand->header[6], (const char16_t*)cand->strings, cand->header[7] / 2};
    FrameSendMessage(child, CTL_IMECAND_MSG_SET_CANDIDATES, &list, nullptr);
}

void ShowReading(FrameId id, const FrameMsgImeReading* reading) {
    FrameId child = FrameGetChild(id, CTL_EDIT_CHILD_READING);
    if (!child) {
        const CtlEditChildProcs procs = ChildProcs(id);
        if (!FrameIsValid(id) || !procs.readingProc)
            return;
        child = FrameCreate(id, 0x120, CTL_EDIT_CHILD_READING, procs.readingProc, nullptr, nullptr);
        if (!FrameIsValid(id) || !FrameIsValid(child))
            return;
    }
    CtlImeReadingList list{reading->horizontal, reading->length, reading->cursor, reading->text, reading->bytes / 2};
    FrameSendMessage(child, CTL_IMEREADING_MSG_SET, &list, nullptr);
}

// Replaces the whole text with the one the input method sent, not just the part being composed. It
// does nothing in a read-only edit or while m_imeState[0] is 0.
void Composition(CtlEdit* e, const FrameMsgImeComp* comp) {
    if (e->m_readOnly || !e->m_imeState[0])
        return;
    // Outside data: indices and clauses clamped to the text.
    e->m_text.Clear();
    if (comp->text && comp->length)
        for (u32 i = 0; i < comp->length && comp->text[i]; ++i)
            e->m_text.Add(comp->text[i]);
    e->m_text.Add(0);
    const u32 length = e->Length();
    e->m_cursor = std::min(comp->start, length);
    e->m_anchor = std::min(comp->end, length);
    // Set before Limit below, which neither filters nor counts the selected range while it is
    // nonzero.
    e->m_composing = comp->composing ? 1 : 0;
    e->m_imeTargetSelect = comp->korean ? 1 : 0;
    e->m_clauses.Clear();
    if (comp->clauses) {
        const u8* bytes = (const u8*)comp->clauses;
        for (u32 i = 0; i < comp->clauseCount; ++i) {
            u32 words[3];
            // Each clause is three 32-bit words, copied out so that the source needs no alignment.
            std::memcpy(words, bytes + 12 * i, 12);
            CtlEditClause clause{std::min(words[0], length), std::min(words[1], length), words[2]};
            // With a text of length 5, words of 7 and 2 are clamped to 5 and 2 and then swapped to
            // 2 and 5, so start never exceeds end.
            if (clause.start > clause.end)
                std::swap(clause.start, clause.end);
            e->m_clauses.Add(clause);
        }
    }
    e->Limit(false, false);
    // The argument tells the parent whether the text is still being composed; the other change
    // notifications pass null.
    if (e->Invalidate())
        e->Notify(CTL_EDIT_NOTIFY_CHANGE, CtlArg(e->m_composing));
}

}  // namespace

u32 CtlEditProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto* create = (FrameMsgClassCreate*)p1;
        const u32 styles = *create->style;
        // These checks run before any object exists. A password may not use the input method, and
        // MULTIWORD needs ALPHA or NUMERIC and cannot go with NO_WHITESPACE, which would drop its
        // separators.
        ASSERT_MSG(!((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD)),
                   "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )");
        ASSERT_MSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) && !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))),
                   "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
                   "CTL_EDIT_STYLE_NUMERIC)) )");
        ASSERT_MSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE)),
                   "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )");
        *create->style |= CTL_STYLE_TAB_STOP;
        *create->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_MSG(hdr->param && !*hdr->param, "!obj");
        // The MULTILINE bit picks the object's type here, and later casts to CtlEditMultiLine
        // trust the same bit, so it must not change during the edit's life.
        CtlEdit* e = (hdr->style & CTL_EDIT_STYLE_MULTILINE) ? (CtlEdit*)CtlSlotNew<CtlEditMultiLine>(hdr)
                                                             : CtlSlotNew<CtlEdit>(hdr);
        e->m_frameId = id;
        e->m_style = hdr->style;
        // m_text holds its terminating zero from the start; the indexing at the caret and the
        // maximum both count on it.
        e->m_text.Add(0);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    CtlEdit* e = EditOf(hdr);
    // Messages that arrive while the slot holds no object go straight to the base.
    if (!e)
        return FrameCallBaseProc(hdr, p1, p2);
    e->m_style = hdr->style;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY: {
        ASSERT_MSG(e, "obj");
        if (e->m_keyboardShown)
            OsInputOskHide();
        CtlSlotDelete<CtlEdit>(hdr);
        break;
    }
    case FRAME_MSG_POST_CREATE:
        e->PostCreate();
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_CHAR: {
        const auto* msg = (const FrameMsgChar*)p1;
        if (!TypeChar(e, (char16_t)msg->character))
            return 0;
        return 1;
    }
    case FRAME_MSG_KEY_DOWN: {
        const auto* key = (const FrameMsgKey*)p1;
        if (!(key->modifiers & FRAME_MODIFIER_ALT)) {
            // The type's own handler goes first. 0 ends the message here, 1 runs the common keys
            // and then follows the caret in a multi-line edit, 3 runs the common keys without
            // following, and other values skip both.
            const int own = e->KeyDown(key);
            if (!own)
                return 0;
            if (own == 1 || own == 3) {
                if (!KeyDown(e, key))
                    return 0;
                if (own == 1 && (e->m_style & CTL_EDIT_STYLE_MULTILINE))
                    ((CtlEditMultiLine*)e)->FollowCaret();
            }
        }
        break;
    }
    case FRAME_MSG_KEY_FOCUS:
        if (p1)
            FocusGained(e);
        else
            FocusLost(e);
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* msg = (const FrameMsgMouse*)p1;
        // A click during a composition only cancels it; the caret is not moved by that click.
        if (e->m_composing) {
            e->CancelComposition();
            FrameContentInvalidate(id);
            break;
        }
        if (msg->button == 0) {
            e->m_mouseHeld = 1;
            e->MouseDown(msg);
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP:
        if (((const FrameMsgMouse*)p1)->button == 0)
            e->m_mouseHeld = 0;
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* msg = (const FrameMsgMouse*)p1;
        // The button state is checked as well as the flag, so a release that never arrived here
        // still ends the drag on the next move.
        if (e->m_composing || !e->m_mouseHeld || !(msg->buttonState & 1)) {
            e->m_mouseHeld = e->m_mouseHeld && (msg->buttonState & 1);
            break;
        }
        const float dx = msg->x - e->m_mouseDown.x, dy = msg->y - e->m_mouseDown.y;
        // A move message without real movement must not run the hit test, or it would undo the
        // word selection of a double click.
        if (dx * dx + dy * dy > 1.1920929e-7f && e->HitTest({msg->x, msg->y})) {
            FrameContentInvalidate(id);
            e->PassSelection();
        }
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL:
        e->MouseWheel((const FrameMsgMouse*)p1);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify n = *(const FrameMsgNotify*)p1;
        // Both the code and the id must match the scroll child that exists now.
        if (n.childCode == CTL_EDIT_CHILD_SCROLL && n.frameId == FrameGetChild(id, CTL_EDIT_CHILD_SCROLL))
            e->ScrollNotify(&n);
        break;
    }
    case FRAME_MSG_GAMEPAD_FOCUS_BUTTON: {
        const auto* msg = (const FrameMsgGamepadFocusButton*)p1;
        if (msg && msg->action == 1 && s_onScreenKeyboard && p2)
            *(int*)p2 = 1;
        break;
    }
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {4, 4, 4, 4};
        return 1;
    case FRAME_MSG_IME_CAND_CHANGE:
        ForwardCandidates(id, (const FrameMsgImeCand*)p1, false);
        return 0;
    case FRAME_MSG_IME_CAND_CLOSE:
        DestroyChild(id, CTL_EDIT_CHILD_CANDIDATES);
        return 0;
    case FRAME_MSG_IME_CAND_OPEN:
        ForwardCandidates(id, (const FrameMsgImeCand*)p1, true);
        return 0;
    case FRAME_MSG_IME_STATE: {
        const u32* state = (const u32*)p1;
        // Only a real change is passed on, since Invalidate also makes the parent look at the size
        // again.
        if (state[0] != e->m_imeState[0] || state[1] != e->m_imeState[1]) {
            e->m_imeState[0] = state[0];
            e->m_imeState[1] = state[1];
            e->Invalidate();
        }
        return 0;
    }
    case FRAME_MSG_IME_READING_HIDE:
        DestroyChild(id, CTL_EDIT_CHILD_READING);
        return 0;
    case FRAME_MSG_IME_READING_SHOW:
        ShowReading(id, (const FrameMsgImeReading*)p1);
        return 0;
    case FRAME_MSG_IME_SET_SELECTION: {
        const u32* words = (const u32*)p1;
        e->m_cursor = std::min(words[0], e->Length());
        // words[1] and words[2] are the two ends and words[0] the cursor, so the anchor is the end
        // where the cursor is not. 5, 2, 5 gives an anchor of 2, and 2, 2, 5 gives 5. The result
        // is not passed back to its sender.
        e->m_anchor = std::min(words[0] == words[2] ? words[1] : words[2], e->Length());
        FrameContentInvalidate(id);
        return 0;
    }
    case FRAME_MSG_IME_COMP_TEXT:
        Composition(e, (const FrameMsgImeComp*)p1);
        return 0;
    case FRAME_MSG_LAYOUT: {
        const auto* msg = (const FrameMsgLayout*)p1;
        // The frame's rectangle is given relative to the client area, and this turns it round.
        // With frameRect.x0 at -4 and a client width of 100, the client runs from 4 to 104.
        e->m_client = {-msg->frameRect.x0, -msg->frameRect.y0, -msg->frameRect.x0 + msg->clientSize.x,
                       -msg->frameRect.y0 + msg->clientSize.y};
        if (!e->m_laidOut) {
            e->m_laidOut = 1;
            if (e->m_keyboardPending) {
                // The request is used up even if focus has moved on, so an old one cannot bring up
                // the keyboard at some later layout.
                e->m_keyboardPending = 0;
                if (FrameHasKeyFocus(id))
                    e->OfferKeyboard();
            }
        }
        e->PlaceImeWindows();
        if (const FrameId warning = FrameGetChild(id, CTL_EDIT_CHILD_CAPS_WARNING)) {
            float2 size{0, 0};
            const float2 available{200, 0};
            FrameMeasureIn(&size, warning, &available);
            // Places the label so that its right edge lies 16 units left of the client area.
            const float2 pos{e->m_client.x0 - 16 - size.x, e->m_client.y1};
            FramePlace(warning, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        TArray<char16_t> scratch(16);
        const char16_t* display = e->DisplayText(&scratch);
        const float line = FrameGetFontHeight(id);
        // An empty or one-character text is given a square of the font height, so the edit never
        // shrinks to nothing.
        if (StrLen(display) < 2) {
            *msg->size = {line, line};
        } else {
            // An available size of zero or less is taken as no limit.
            const float4 rect{0, 0, msg->availableWidth > 0 ? msg->availableWidth : 1e6f,
                              msg->availableHeight > 0 ? msg->availableHeight : 1e6f};
            FrameMeasureText(msg->size, id, display, 0xFFFFFFFF, &rect, TEXT_LAYOUT_ONE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                             nullptr);
        }
        scratch.Free();
        return 1;
    }
    case FRAME_MSG_TEXT_STYLE:
        e->Invalidate();
        break;
    case FRAME_MSG_TEXT_READY: {
        const auto* ready = (const FrameMsgTextReady*)p1;
        // Only the answer to the hint that still waits for it counts.
        if (ready->code == 0 && e->m_hint.Count() && e->m_hintDecoded < 0) {
            // The start index is taken before the append. A coded text of three units and its zero
            // fills 0 to 3, so the decoded text begins at 4.
            e->m_hintDecoded = (i32)e->m_hint.Count();
            e->m_hint.Append(ready->text, StrLen(ready->text) + 1);
            e->Invalidate();
        }
        break;
    }
    case FRAME_MSG_SCALE_SETTING:
        if (e->m_hint.Count()) {
            const u32 coded = StrLen(e->m_hint.Ptr()) + 1;
            // Cuts off the decoded text and keeps the coded one, which is then sent for decoding
            // again. The -1 set next lets the answer be accepted.
            e->m_hint.Trim(coded);
            e->m_hintDecoded = -1;
            if (!e->Invalidate())
                return 0;
            FrameRequestText(id, e->m_hint.Ptr(), 0);
        }
        break;
    case FRAME_MSG_CONTENT_UPDATE:
        e->ContentUpdate((const FrameMsgContentUpdate*)p1);
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_CONTENT_ADD: {
        auto* add = (FrameMsgContentAdd*)p1;
        static const u32 colours[14] = {0, 0xFFF0F0F0, 0, 0x80FA3232, 0, 0x80C8C832, 0xFF64C864,
                                        0x8064C864, 0xFF32C8C8, 0x80FA3232, 0x4032C8C8, 0x40C8C832, 0, 0x60A096DC};
        if (add->element == CTL_EDIT_ELEMENT_BACKGROUND) {
            const bool editable = FrameHasKeyFocus(id) && !e->m_readOnly;
            const float4 r{add->rect.x0 + 1, add->rect.y0 + 1, add->rect.x1 - 1, add->rect.y1 - 1};
            CtlAddColorQuad(id, r, editable ? 0xFF555555 : 0xFF464646, add->layer, add->modelOut);
            return 1;
        }
        ASSERT_MSG(add->element != 2, "element != 2");
        // A zero colour means the element is known but has nothing to draw; it still returns 1
        // below, so the base does not draw it either.
        if (add->element < 14 && colours[add->element]) {
            CtlAddColorQuad(id, add->rect, colours[add->element], add->layer, add->modelOut);
            return 1;
        }
        if (add->element < 14)
            return 1;
        break;
    }
    case CTL_EDIT_MSG_GET_READ_ONLY:
        ASSERT_MSG(p2, "readOnly");
        *(u32*)p2 = e->m_readOnly;
        return 0;
    case CTL_EDIT_MSG_GET_TEXT: {
        ASSERT_MSG(p2, "text");
        const u32 size = (u32)(unsigned_ptr)p1;
        char16_t* out = (char16_t*)p2;
        if (!size)
            return 0;
        u32 n = e->Length();
        // MULTIWORD lets one trailing space stand while typing, and callers never see it: "ab "
        // reads as "ab". The length message trims the same way, so a buffer of that length plus
        // one holds the whole text.
        if ((e->m_style & CTL_EDIT_STYLE_MULTIWORD) && n && IsWhite(e->m_text[n - 1]))
            --n;
        // One place is kept for the zero: a size of 4 turns "hello" into "hel".
        n = std::min(n, size - 1);
        for (u32 i = 0; i < n; ++i)
            out[i] = e->m_text[i];
        out[n] = 0;
        return 0;
    }
    case CTL_EDIT_MSG_GET_TEXT_LENGTH: {
        ASSERT_MSG(p2, "textLen");
        u32 n = e->Length();
        if ((e->m_style & CTL_EDIT_STYLE_MULTIWORD) && n && IsWhite(e->m_text[n - 1]))
            --n;
        *(u32*)p2 = n;
        return 0;
    }
    case CTL_EDIT_MSG_SET_ATTRIBUTES: {
        const auto* attributes = (const CtlEditAttributes*)p1;
        e->m_charAttributes.Clear();
        // A null record, or one without values, removes the attributes.
        if (attributes && attributes->values)
            e->m_charAttributes.Append(attributes->values, attributes->count);
        FrameContentInvalidate(id);
        return 0;
    }
    case CTL_EDIT_MSG_SET_MAX_CHARS: {
        const u32 count = (u32)(unsigned_ptr)p1;
        // The count includes the terminating zero, so 1 allows no characters at all.
        ASSERT_MSG(count >= 1, "charCount >= 1");
        e->m_maxCharCount = count;
        if (e->Count() > count) {
            e->Limit(false, false);
            e->Invalidate();
        }
        return 0;
    }
    case CTL_EDIT_MSG_SET_READ_ONLY:
        e->m_readOnly = (u32)(unsigned_ptr)p1;
        if (e->m_readOnly && e->IsImeFocus())
            e->CancelComposition();
        FrameContentInvalidate(id);
        return 0;
    case CTL_EDIT_MSG_SET_HINT: {
        const auto* coded = (const char16_t*)p1;
        e->m_hint.Clear();
        // This must be set before the request below, because an answer is accepted only while the
        // value is negative. Null or empty text simply removes the hint.
        e->m_hintDecoded = -1;
        if (coded && coded[0]) {
            e->m_hint.Append(coded, StrLen(coded) + 1);
            FrameRegisterMessage(id, FRAME_MSG_SCALE_SETTING);
            FrameRequestText(id, e->m_hint.Ptr(), 0);
        }
        e->Invalidate();
        return 0;
    }
    case CTL_EDIT_MSG_SET_SELECTION: {
        const auto* sel = (const CtlEditSelection*)p1;
        // An index equal to the length is allowed, since Count includes the terminating zero; that
        // is the place after the last character.
        ASSERT_MSG(sel->cursorIndex < e->Count(), "selection.cursorIndex < m_text.Count()");
        ASSERT_MSG(sel->selectionTermIndex < e->Count(), "selection.selectionTermIndex < m_text.Count()");
        e->m_cursor = sel->cursorIndex;
        e->m_anchor = sel->selectionTermIndex;
        FrameContentInvalidate(id);
        e->PassSelection();
        return 0;
    }
    case CTL_EDIT_MSG_SET_TEXT:
        // No change notification is sent for a text set by message, unlike typed or pasted text.
        e->SetText((const char16_t*)p1);
        e->Invalidate();
        return 0;
    case CTL_EDIT_MSG_DRAW_TEXT:
        FrameContentAddTextMsg(id, (const FrameMsgText*)p1);
        return 0;
    case CTL_EDIT_MSG_GET_CAPS_WARNING:
    case CTL_EDIT_MSG_GET_CHILD_PROCS:
        return 0;
    default: break;
    }
    // A handler above may have destroyed the edit (its parent hears size and change notifications).
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

void CtlEditGetText(FrameId frameId, u32 bufferChars, char16_t* buffer) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(buffer, "text");
    FrameSendMessage(frameId, CTL_EDIT_MSG_GET_TEXT, CtlArg(bufferChars), buffer);
}

u32 CtlEditGetTextLength(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    // Stays 0 if no handler fills it in.
    u32 length = 0;
    FrameSendMessage(frameId, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    return length;
}

void CtlEditSetText(FrameId frameId, const char16_t* text) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(text, "text");
    FrameSendMessage(frameId, CTL_EDIT_MSG_SET_TEXT, (void*)text, nullptr);
}

void CtlEditSetSelection(FrameId frameId, u32 cursor, u32 anchor) {
    ASSERT_MSG(frameId, "frameId");
    CtlEditSelection selection{cursor, anchor};
    FrameSendMessage(frameId, CTL_EDIT_MSG_SET_SELECTION, &selection, nullptr);
}

// count includes the terminating zero: 9 allows eight units.
void CtlEditSetMaxChars(FrameId frameId, u32 count) {
    CtlMsgSend89(frameId, CtlArg(count));
}

// Takes effect at the next offer; a keyboard that is already up is not hidden by passing 0.
void CtlEditEnableOnScreenKeyboard(int enable) {
    s_onScreenKeyboard = enable;
}

// slotObject must be the object from an edit's slot. The attribute pointer in the result still
// belongs to the edit, and the range and height values stay 0 for a single-line one.
void CtlEditGetStateForTest(const void* slotObject, CtlEditStateForTest* out) {
    const auto* e = (const CtlEdit*)slotObject;
    *out = CtlEditStateForTest{e->m_cursor, e->m_anchor, e->m_composing, e->m_maxCharCount, e->m_scrollX, 0, 0, 0, 0, 0,
                               0, 0, e->m_clauses.Count(), e->m_charAttributes.Ptr(),
                               e->m_charAttributes.Count()};
    if (e->m_style & CTL_EDIT_STYLE_MULTILINE) {
        const auto* m = (const CtlEditMultiLine*)e;
        out->displayedMin = m->m_displayedChars.min;
        out->displayedMax = m->m_displayedChars.max;
        out->pageForwardMin = m->m_pageForward.min;
        out->pageForwardMax = m->m_pageForward.max;
        out->pageBackMin = m->m_pageBack.min;
        out->pageBackMax = m->m_pageBack.max;
        out->textHeight = m->m_textRect.y1 - m->m_textRect.y0;
    }
}
