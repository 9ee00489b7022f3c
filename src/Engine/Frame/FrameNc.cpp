// Non-client zones: the hover state of a frame's title bar, edges, corners, close and toggle
// zones, and the moves, resizes, closes and toggles the left button makes of them. Mouse
// routing hands the frame under the pointer (its non-client focus) every press, move and release.
// Also the frames' title and title-hotkey texts, kept coded and decoded in the player's language.
#include "Engine/Frame/FrameRoute.h"

#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr float START_DISTANCE_SQ = 16;  // a gesture starts beyond 4 units

// One state serves all frames, as only one has the non-client focus at a time. clickElement is the
// zone the button holds, or 0; trackElement is the zone shown as hot.
struct NcState {
    Frame* focus = nullptr;
    u32    clickElement = 0;
    u32    trackElement = 0;
    float2 pressPos{0, 0};
    float  leftOffset = 0, edgeDistance = 0;  // the frame's position at the press
    float  width = 0, height = 0;             // its size at the press (0: that way cannot change)
    // True once the pointer has passed the start distance and the gesture is being announced; the
    // end message is sent only in that case.
    bool   started = false;
    // The cursor last asked for, so that the default is set again only when it changes.
    u32    cursor = 0;
};

NcState& N() {
    static NcState s_nc;
    return s_nc;
}

bool IsSizing(u32 element) {
    // Relies on the eight edges and corners being numbered in one run from TOP_LEFT to LEFT.
    return element >= FRAME_ELEMENT_TOP_LEFT && element <= FRAME_ELEMENT_LEFT;
}

void SetElements(Frame* frame, u32 click, u32 track, u32 flags) {
    NcState& s = N();
    if (click == s.clickElement && track == s.trackElement)
        return;
    FrameMsgNcHot msg{flags, 0, click, track};
    // The mask names both the zone that was left and the one that was entered. If track goes from
    // 3 to 5 while click stays the same, it is 8 | 32 = 40. Masking with 31 keeps the shift within
    // the width of the word.
    if (click != s.clickElement)
        msg.changedMask |= (1u << (s.clickElement & 31)) | (1u << (click & 31));
    if (track != s.trackElement)
        msg.changedMask |= (1u << (s.trackElement & 31)) | (1u << (track & 31));
    // Stored before the dispatch, so a handler that asks for the elements sees the new ones, and a
    // repeated call with the same pair does nothing.
    s.clickElement = click;
    s.trackElement = track;
    FrameDispatch(frame, FRAME_MSG_NC_HOT, &msg, nullptr);
}

u32 CursorOf(u32 element) {
    switch (element) {
        case FRAME_ELEMENT_TOP_LEFT:
        case FRAME_ELEMENT_BOTTOM_RIGHT: return 5;
        case FRAME_ELEMENT_TOP_RIGHT:
        case FRAME_ELEMENT_BOTTOM_LEFT: return 4;
        case FRAME_ELEMENT_RIGHT:
        case FRAME_ELEMENT_LEFT: return 2;
        case FRAME_ELEMENT_TOP:
        case FRAME_ELEMENT_BOTTOM: return 3;
        default: return 0;
    }
}

void FollowCursor(u32 element) {
    NcState& s = N();
    const u32 cursor = CursorOf(element);
    if (cursor == s.cursor)
        return;
    s.cursor = cursor;
    FrameCursorSetDefault(cursor);
}

float2 Offset(float2 pos) {
    NcState& s = N();
    const float2 ui = FrameSys().uiSize;
    // Positions are fractions of the UI area; multiplying by its size gives units. With a width of
    // 1000, going from 0.50 to 0.51 is 10 units.
    return {(pos.x - s.pressPos.x) * ui.x, (pos.y - s.pressPos.y) * ui.y};
}

// The placement that puts the frame's top-left corner at {left offset, edge distance} below
// the parent's top-left client corner, with the size given.
void NcPlace(Frame* frame, float left, float edge, float width, float height) {
    FramePlacement& p = frame->placement;
    // Whatever anchors the frame had are replaced by left and top; only the toggled bit survives.
    p.anchorFlags = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP | (p.anchorFlags & FRAME_ANCHOR_TOGGLED);
    p.x0 = left;
    p.x1 = left + width;
    // Vertical values count downwards from the parent's top: edge 10 with height 50 gives y1 = 10
    // and y0 = 60.
    p.y1 = edge;
    p.y0 = edge + height;
    FrameDirty(frame);
}

void Resize(Frame* frame, float2 d) {
    NcState& s = N();
    const u32 e = s.clickElement;
    // Compares squares to avoid a root: an offset of (3, 2) gives 13 and is still a click, (4, 1)
    // gives 17 and starts the gesture. Once started, the frame also follows the pointer back
    // inside that distance.
    if (!s.started && d.x * d.x + d.y * d.y <= START_DISTANCE_SQ)
        return;
    // The size is worked out from the press each time and not from the last move, so limits that
    // cut it do not add up to a drift. Dragging a left edge to the right makes the frame narrower,
    // and as y grows upwards, dragging the bottom edge up makes it lower.
    float w = s.width, h = s.height;
    if (e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_BOTTOM_LEFT || e == FRAME_ELEMENT_LEFT)
        w = s.width - d.x;
    else if (e == FRAME_ELEMENT_TOP_RIGHT || e == FRAME_ELEMENT_BOTTOM_RIGHT || e == FRAME_ELEMENT_RIGHT)
        w = s.width + d.x;
    if (e == FRAME_ELEMENT_BOTTOM_RIGHT || e == FRAME_ELEMENT_BOTTOM_LEFT || e == FRAME_ELEMENT_BOTTOM)
        h = s.height - d.y;
    else if (e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_TOP_RIGHT || e == FRAME_ELEMENT_TOP)
        h = s.height + d.y;
    // The floor of 10 units applies only to a dimension being dragged; a top or bottom edge leaves
    // the width alone.
    if (e != FRAME_ELEMENT_TOP && e != FRAME_ELEMENT_BOTTOM)
        w = std::max(w, 10.0f);
    if (e != FRAME_ELEMENT_RIGHT && e != FRAME_ELEMENT_LEFT)
        h = std::max(h, 10.0f);
    const int2 least = FrameLeastSize(frame);
    if (least.x)
        w = std::max(w, (float)least.x);
    if (least.y)
        h = std::max(h, (float)least.y);
    // A limit of 0 means none. The maximum is applied after the minimum and so wins if the two
    // conflict.
    if (frame->maxSize[0])
        w = std::min(w, (float)frame->maxSize[0]);
    if (frame->maxSize[1])
        h = std::min(h, (float)frame->maxSize[1]);
    // When a left or top edge is dragged, the position follows the limited size so that the
    // opposite edge stays put. With width 200, a least width of 150 and a drag of 80 to the right,
    // w is 150 and left moves by 50, which keeps the right edge at 200 from the old left.
    float left = s.leftOffset, edge = s.edgeDistance;
    if (e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_BOTTOM_LEFT || e == FRAME_ELEMENT_LEFT)
        left = s.leftOffset - (w - s.width);
    if (e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_TOP_RIGHT || e == FRAME_ELEMENT_TOP)
        edge = s.edgeDistance + (s.height - h);
    if (!s.started) {
        s.started = true;
        const FrameId id = frame->id;
        FrameStateChange(frame, FRAME_STATE_NC_SIZING, 0, 0);
        FrameDispatch(frame, FRAME_MSG_NC_SIZE_BEGIN, nullptr, nullptr);
        // The handlers just called may have destroyed the frame or taken its focus; placing it
        // then would touch a dead frame or go on with an ended gesture.
        if (!FrameAlive(frame, id) || N().focus != frame)
            return;
    }
    NcPlace(frame, left, edge, w, h);
}

}  // namespace

void FrameNcEnter(Frame* frame) {
    // Nothing else is reset here. The frame losing the focus has to go through FrameNcLeave first,
    // because that call ignores a frame which is no longer the focus.
    N().focus = frame;
}

void FrameNcLeave(Frame* frame) {
    NcState& s = N();
    if (s.focus != frame)
        return;
    // Sent while the frame still has the focus, so its handler sees a consistent state when its
    // zones go cold.
    SetElements(frame, 0, 0, 0);
    s.focus = nullptr;
    s.started = false;
    FollowCursor(0);
}

void FrameNcPress(Frame* frame, u32 element, float2 pos, u32 buttonState, u32 flags) {
    NcState& s = N();
    if (s.focus != frame || buttonState != 1)
        return;
    s.pressPos = pos;
    s.started = false;
    const Frame* parent = frame->parent;
    const float4 parentClient = parent ? parent->client : FrameScreenRect();
    if (element == FRAME_ELEMENT_MOVE || IsSizing(element)) {
        // Taken in the form NcPlace expects. With the parent's client top at 800 and the frame's
        // top at 750, the edge distance is 50.
        s.leftOffset = frame->rect.x0 - parentClient.x0;
        s.edgeDistance = parentClient.y1 - frame->rect.y1;
        s.width = frame->rect.x1 - frame->rect.x0;
        s.height = frame->rect.y1 - frame->rect.y0;
    } else if (element != FRAME_ELEMENT_CLOSE && element != FRAME_ELEMENT_TOGGLE) {
        // Other zones start no gesture, so the hot state and the cursor stay as they were.
        return;
    }
    FollowCursor(element);
    SetElements(frame, element, element, flags);
}

void FrameNcMove(Frame* frame, u32 element, float2 pos, u32 flags) {
    NcState& s = N();
    if (s.focus != frame)
        return;
    // Keeps a drag from following the pointer beyond the UI area.
    pos = {std::clamp(pos.x, 0.0f, 1.0f), std::clamp(pos.y, 0.0f, 1.0f)};
    const u32 click = s.clickElement;
    if (IsSizing(click)) {
        Resize(frame, Offset(pos));
        return;
    }
    if (click == FRAME_ELEMENT_CLOSE) {
        // The press stays on the close zone while track follows the pointer, so the frame can tell
        // whether a release now would close it.
        SetElements(frame, FRAME_ELEMENT_CLOSE, element, flags);
        return;
    }
    if (click == FRAME_ELEMENT_MOVE) {
        const float2 d = Offset(pos);
        if (!s.started) {
            if (d.x * d.x + d.y * d.y <= START_DISTANCE_SQ) {
                // Until the gesture starts, the move zone stays hot even if the pointer has
                // slipped onto another one.
                SetElements(frame, FRAME_ELEMENT_MOVE, FRAME_ELEMENT_MOVE, flags);
                return;
            }
            s.started = true;
            const FrameId id = frame->id;
            FrameStateChange(frame, FRAME_STATE_NC_MOVING, 0, 0);
            FrameDispatch(frame, FRAME_MSG_NC_MOVE_BEGIN, nullptr, nullptr);
            if (!FrameAlive(frame, id) || s.focus != frame)
                return;
        }
        // y grows upwards but the edge distance grows downwards, hence the minus: moving up by 30
        // turns a distance of 50 into 20. The size is the one from the press.
        NcPlace(frame, s.leftOffset + d.x, s.edgeDistance - d.y, s.width, s.height);
        return;
    }
    // With no button held, only the hover changes. A held toggle zone falls past every case and
    // stays as it is until the release.
    if (!click) {
        FollowCursor(element);
        SetElements(frame, 0, element, flags);
    }
}

void FrameNcRelease(Frame* frame, u32 element, float2, u32 flags) {
    NcState& s = N();
    if (s.focus != frame)
        return;
    const FrameId id = frame->id;
    // Both are copied first, since the handlers below may change the shared state.
    const u32 click = s.clickElement;
    const bool started = s.started;
    s.started = false;
    // The end message is sent only if the gesture began, so a plain click on an edge sends neither
    // begin nor end.
    if (IsSizing(click) && started) {
        FrameStateChange(frame, 0, FRAME_STATE_NC_SIZING, 0);
        FrameDispatch(frame, FRAME_MSG_NC_SIZE_END, nullptr, nullptr);
    } else if (click == FRAME_ELEMENT_MOVE && started) {
        FrameStateChange(frame, 0, FRAME_STATE_NC_MOVING, 0);
        FrameDispatch(frame, FRAME_MSG_NC_MOVE_END, nullptr, nullptr);
    } else if (click == FRAME_ELEMENT_TOGGLE) {
        // Toggling does not depend on where the button is released. The message carries the new
        // state, 1 for toggled and 0 for not.
        frame->placement.anchorFlags ^= FRAME_ANCHOR_TOGGLED;
        FrameDirty(frame);
        FrameMsgNcToggle toggle{id, (frame->placement.anchorFlags & FRAME_ANCHOR_TOGGLED) ? 1u : 0u};
        FrameDispatch(frame, FRAME_MSG_NC_TOGGLE, &toggle, nullptr);
    } else if (click == FRAME_ELEMENT_CLOSE && element == FRAME_ELEMENT_CLOSE) {
        // Closing needs both press and release on the close zone. On a nonzero result the frame is
        // not touched again.
        if (FrameCloseRecord(frame))
            return;
    }
    // If a handler destroyed the frame or moved the focus, the hot state is no longer this frame's
    // to update.
    if (!FrameAlive(frame, id) || s.focus != frame)
        return;
    FollowCursor(element);
    SetElements(frame, 0, element, flags);
}

// ---- Titles ----------------------------------------------------------------------------------------
namespace {

constexpr u32 TEXT_TITLE  = 0;
constexpr u32 TEXT_HOTKEY = 1;

// A frame's texts: each the coded string with its terminator, followed once decoded by the
// display text with its terminator; empty while never set.
struct NcText {
    FrameId          owner;
    TArray<char16_t> text[2]{TArray<char16_t>(128), TArray<char16_t>(128)};
    bool             pending[2]{};  // a decode was asked for and has not answered
};

TArray<NcText*>& Texts() {  // sorted by owner
    // The table itself is allocated once and never destroyed, so no static destructor runs on it
    // at exit; FrameNcShutdown empties it.
    static TArray<NcText*>* s_texts = new (ALLOC(sizeof(TArray<NcText*>))) TArray<NcText*>(16);
    return *s_texts;
}

// The first index whose owner is not below the given one: the record's place if it exists, else
// where to insert it to keep the order.
u32 NcLowerBound(FrameId owner) {
    TArray<NcText*>& texts = Texts();
    return (u32)(std::lower_bound(texts.Ptr(), texts.Ptr() + texts.Count(), owner,
                                  [](const NcText* r, FrameId id) { return r->owner < id; }) -
                 texts.Ptr());
}

NcText* FindText(FrameId owner) {
    TArray<NcText*>& texts = Texts();
    const u32 at = NcLowerBound(owner);
    return at < texts.Count() && texts[at]->owner == owner ? texts[at] : nullptr;
}

// The decode requests are keyed by frame and text, so that a record may move in the table.
void* DecodeKey(FrameId owner, u32 which) {
    // The low bit holds the text index and the rest the frame: owner 5 with the hotkey gives 11,
    // and OnTextDecoded gets back 11 >> 1 = 5 and 11 & 1 = 1.
    return (void*)(((uintptr_t)owner << 1) | which);
}

u32 CodedChars(const TArray<char16_t>& text) {  // the coded string and its terminator
    // The length stops at the first terminator, so a decoded text behind it is not counted: "ab"
    // followed by "xyz" takes 7 characters in all, of which 3 are the coded part.
    return text.Count() ? StrLen(text.Ptr()) + 1 : 0;
}

void OnTextDecoded(void* param, const char16_t* decoded) {
    const FrameId owner = (FrameId)((uintptr_t)param >> 1);
    const u32 which = (u32)((uintptr_t)param & 1);
    // The record is looked up afresh, and an answer for one that has been removed is dropped.
    NcText* record = FindText(owner);
    if (!record)
        return;
    record->pending[which] = false;
    TArray<char16_t>& text = record->text[which];
    // Drops any earlier display text, so a new answer replaces it and is not added behind it.
    text.Trim(CodedChars(text));
    text.Append(decoded, StrLen(decoded) + 1, __FILE__, __LINE__);
    // The title is drawn into content layer 3 (mask bit 3) by the frames that show one.
    if (FrameFind(owner))
        FrameContentInvalidateLayers(owner, 1u << 3);
}

void CancelDecode(NcText* record, u32 which) {
    if (!record->pending[which])
        return;
    // Must name the same callback and key as the request in Decode, or the wrong request or none
    // would be cancelled.
    TextDecodeCancel(OnTextDecoded, DecodeKey(record->owner, which));
    record->pending[which] = false;
}

// Cuts the text back to its coded string and asks for it to be decoded again; a newer request
// replaces an older one, whose answer could otherwise arrive last.
void Decode(NcText* record, u32 which) {
    CancelDecode(record, which);
    TArray<char16_t>& text = record->text[which];
    if (!text.Count())
        return;
    text.Trim(CodedChars(text));
    // Set before the request: an answer inside the call clears it, and setting it afterwards would
    // leave it true with nothing outstanding.
    record->pending[which] = true;
    TArray<char16_t> coded(text);  // the answer may come inside the call and append to text
    TextDecodeAsync(coded.Ptr(), OnTextDecoded, DecodeKey(record->owner, which));
}

void SetText(FrameId frameId, const char16_t* coded, u32 which) {
    FRAME_THREAD();
    const Frame* frame = FrameGet(frameId);
    ASSERT_MSG(coded, "text");
    if (frame->tearingDown)
        return;  // a handler of its teardown: its texts went, or go, with it
    TArray<NcText*>& texts = Texts();
    const u32 at = NcLowerBound(frameId);
    NcText* record = at < texts.Count() && texts[at]->owner == frameId ? texts[at] : nullptr;
    if (!record) {
        record = new (ALLOC(sizeof(NcText))) NcText;
        record->owner = frameId;
        texts.Insert(at, record, __FILE__, __LINE__);
    }
    TArray<char16_t>& text = record->text[which];
    // The old display text goes at once, so the getter returns an empty string until the new
    // decode answers.
    text.Clear();
    text.Append(coded, StrLen(coded) + 1, __FILE__, __LINE__);
    Decode(record, which);
}

const char16_t* GetText(FrameId frameId, u32 which) {
    FrameGet(frameId);
    const NcText* record = FindText(frameId);
    if (!record)
        return u"";
    const TArray<char16_t>& text = record->text[which];
    const u32 coded = CodedChars(text);
    // Characters beyond the coded part exist only after a decode. The pointer leads into the
    // record's own array, so it holds only until the text is set, decoded again or removed.
    return coded < text.Count() ? text.Ptr() + coded : u"";
}

void DeleteText(NcText* record) {
    // Cancelled before the memory goes, since the keys are made from the record's owner.
    CancelDecode(record, TEXT_TITLE);
    CancelDecode(record, TEXT_HOTKEY);
    record->~NcText();
    MemFree(record);
}

}  // namespace

void FrameSetTitle(FrameId frameId, const char16_t* codedTitle) {
    SetText(frameId, codedTitle, TEXT_TITLE);
}

void FrameSetTitleHotkey(FrameId frameId, const char16_t* codedHotkey) {
    SetText(frameId, codedHotkey, TEXT_HOTKEY);
}

const char16_t* FrameGetTitle(FrameId frameId) {
    return GetText(frameId, TEXT_TITLE);
}

const char16_t* FrameGetTitleHotkey(FrameId frameId) {
    return GetText(frameId, TEXT_HOTKEY);
}

void FrameNcRedecodeTitles() {
    FRAME_THREAD();
    TArray<NcText*>& texts = Texts();
    for (NcText* record : texts) {  // an answer inside a call changes the record's texts only
        Decode(record, TEXT_TITLE);
        Decode(record, TEXT_HOTKEY);
    }
}

u32 FrameNcPendingTitlesForTest() {
    u32 pending = 0;
    for (const NcText* record : Texts())
        pending += (u32)record->pending[TEXT_TITLE] + (u32)record->pending[TEXT_HOTKEY];
    return pending;
}

void FrameNcTeardown(Frame* frame) {
    // The focus must have left the frame by now, or the shared state would keep a pointer to a
    // frame that is going away.
    ASSERT_MSG(N().focus != frame, "this != s_focus");
    TArray<NcText*>& texts = Texts();
    const u32 at = NcLowerBound(frame->id);
    if (at < texts.Count() && texts[at]->owner == frame->id) {
        NcText* record = texts[at];
        // The ordered delete keeps the table sorted for the binary search.
        texts.DeleteOrdered(at);
        DeleteText(record);
    }
}

void FrameNcShutdown() {
    N() = NcState{};
    TArray<NcText*>& texts = Texts();
    while (texts.Count()) {
        // Taken from the end, so no other record has to shift.
        NcText* record = texts[texts.Count() - 1];
        texts.DeleteLast();
        DeleteText(record);
    }
}

void FrameGetNonclientElements(FrameId frameId, u32* clickElement, u32* trackElement) {
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(clickElement, "clickElement");
    ASSERT_MSG(trackElement, "trackElement");
    // The state describes the focus frame only; asked about another frame, the answer is 0 for
    // both.
    const bool focus = N().focus == frame;
    *clickElement = focus ? N().clickElement : 0;
    *trackElement = focus ? N().trackElement : 0;
}
