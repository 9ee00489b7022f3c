// Keyboard routing: the keyboard focus, hotkeys with the key remapping, modal frames, character
// capture and the input-method messages. A key release always reaches the frames its press did.
#include "Engine/Frame/FrameRoute.h"

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"

#include <cstring>
#include <new>

// A registration node (hotkey or character capture) and a dispatch node (a key delivered and
// still down) have one shape.
struct FrameKeyNode {
    u32                 key;
    u32                 flags;
    // A plain pointer that does not own the frame. It stays usable because FrameKeyTeardown frees
    // the frame's registration and dispatch nodes before the frame goes.
    Frame*              frame;
    TLink<FrameKeyNode> frameLink;  // in the frame's keyRegister or keyDispatch list
    TLink<FrameKeyNode> link;       // in the bucket's, the pressed record's or the capture list
};

// Gives the offset of frameLink, not of link: the per-frame lists and the bucket, pressed and
// capture lists thread the same node through different members, so a list set up with the wrong
// offset would corrupt both.
i32 FrameKeyLinkOffset() {
    return LINK_OFFSET(FrameKeyNode, frameLink);
}

namespace {

// Marks a character capture. Captures share a frame's keyRegister list with its hotkeys, and this
// key value is how the two are told apart there.
constexpr u32 CAPTURE_KEY = (u32)-1;

struct KeyBucket {  // the hotkeys of one frame key, in registration order
    u32                key;
    TList<FrameKeyNode> nodes{LINK_OFFSET(FrameKeyNode, link)};
};

// The state shared by all the routing below. Handlers run by FrameDispatch can re-enter these
// functions and change it, so code that goes on after a dispatch must read it again.
struct KeyState {
    Frame*              focus = nullptr;
    // Maps an OsKey to a frame key; it starts as the identity, so remap[5] is 5 until a table is
    // set.
    u32                 remap[FRAME_KEYS];
    // Runs parallel to modalFocus: entry i of one belongs to entry i of the other, so both are
    // added to and deleted from together. The last entry is the modal frame that limits input.
    TArray<Frame*>      modals;
    TArray<Frame*>      modalFocus;  // the focus current when each modal frame was made
    TArray<KeyBucket*>  buckets;
    TList<FrameKeyNode> captures{LINK_OFFSET(FrameKeyNode, link)};
    TList<FrameKeyNode> pressed[FRAME_KEYS];  // per OsKey: its dispatch nodes
    // Set by the first press even when no frame takes it, so a second press without a release is
    // ignored.
    bool                isPressed[FRAME_KEYS] = {};
    u32                 modifiers = 0;
    u32                 imeState = 0;
    KeyState() {
        for (u32 i = 0; i < FRAME_KEYS; ++i) {
            remap[i] = i;
            // Array elements cannot be given the offset in the declaration as captures is, so it
            // is set here before a node is linked.
            pressed[i].SetLinkOffset(LINK_OFFSET(FrameKeyNode, link));
        }
    }
};

KeyState& K() {
    static KeyState s_keys;
    return s_keys;
}

// The node comes back unlinked, and the caller must put it in its two lists. As its memory is from
// MemAlloc, it has to go through KeyFreeNode and not through delete.
FrameKeyNode* NewNode(u32 key, u32 flags, Frame* frame) {
    return new (MemAlloc(sizeof(FrameKeyNode), 0, __FILE__, __LINE__)) FrameKeyNode{key, flags, frame, {}, {}};
}

// Takes the node out of both its lists at once. The loops that free a list's head until there is
// none rely on this to end.
void KeyFreeNode(FrameKeyNode* node) {
    node->~FrameKeyNode();  // the links unlink themselves
    MemFree(node);
}

// Searches linearly and, with make set, adds an empty bucket when the key has none. Buckets stay
// until FrameKeyShutdown, even after their last hotkey is removed.
KeyBucket* FindBucket(u32 key, bool make) {
    for (KeyBucket* bucket : K().buckets)
        if (bucket->key == key)
            return bucket;
    if (!make)
        return nullptr;
    auto* bucket = new (MemAlloc(sizeof(KeyBucket), 0, __FILE__, __LINE__)) KeyBucket{key};
    K().buckets.Add(bucket);
    return bucket;
}

// A frame counts as inside itself, so a modal frame passes its own test.
bool Inside(const Frame* outer, const Frame* frame) {
    for (; frame; frame = frame->parent)
        if (frame == outer)
            return true;
    return false;
}

Frame* TopModal() {
    return K().modals.Count() ? *K().modals.Top() : nullptr;
}

// With no modal frame open, this holds for every frame.
bool InsideTopModal(const Frame* frame) {
    Frame* top = TopModal();
    return !top || Inside(top, frame);
}

// The focus is excused from the modal test but not from being visible and enabled. Callers that
// must keep input within the modal frame test InsideTopModal as well.
bool Eligible(const Frame* frame) {
    return FrameVisibleInTree(frame) && FrameEnabledInTree(frame) && (frame == K().focus || InsideTopModal(frame));
}

u32 DrawDepth(const Frame* frame) {
    u32 count;
    FrameDrawListGet(&count);  // the depths are those of the current list
    return frame->drawDepth;
}

// Whether cand (flags nf) takes OsKey k from cur (flags cf).
bool Wins(const Frame* cur, u32 cf, const Frame* cand, u32 nf, u32 k) {
    // The tests run from strongest to weakest, and the first that tells the two apart decides.
    // Moving one changes which frame gets a key.
    const KeyState& s = K();
    if (!Eligible(cand))
        return false;
    // A current holder that is missing, or could not take the key itself, loses to any eligible
    // candidate, whatever the flags.
    if (!cur || !FrameVisibleInTree(cur) || !FrameEnabledInTree(cur) || (cur != s.focus && !InsideTopModal(cur)))
        return true;
    // For OsKeys 32 to 43 a registered hotkey beats the plain focus, which FrameKeyRoute enters
    // with flags 0. For key 31 the same pair goes on to the priority test, and without a priority
    // flag the focus keeps the key.
    if (k >= 32 && k <= 43 && ((cf ^ nf) & FRAME_HOTKEY_REGISTERED))
        return (nf & FRAME_HOTKEY_REGISTERED) != 0;
    if ((cf ^ nf) & FRAME_HOTKEY_PRIORITY)
        return (nf & FRAME_HOTKEY_PRIORITY) != 0;
    if (cur == s.focus)
        return false;
    if (cand == s.focus)
        return true;
    // The more specific hotkey wins: one that names its modifiers goes before one that accepts
    // any.
    if ((cf ^ nf) & FRAME_HOTKEY_ANY_MODIFIERS)
        return !(nf & FRAME_HOTKEY_ANY_MODIFIERS);
    // On equal depth the current holder stays, so of two otherwise equal hotkeys the one
    // registered first gets the key.
    return DrawDepth(cand) > DrawDepth(cur);
}

struct Target {
    Frame* frame;
    u32    flags;
    u32    key;
};

// Improves on the best target so far with the hotkeys of frame key j, while k stays the OsKey that
// Wins judges by. The caller seeds best, so the focus competes under the same rules.
void BestHotkey(Target* best, u32 j, u32 k) {
    KeyBucket* bucket = FindBucket(j, false);
    if (!bucket)
        return;
    const u32 m = K().modifiers;
    for (FrameKeyNode* node = bucket->nodes.Head(); node; node = bucket->nodes.Next(node)) {
        ASSERT_MSG(node->key == j, "regNode->key == key");
        // The modifiers must match exactly, not just be included: a hotkey with only the Ctrl flag
        // does not fire while Ctrl and Shift are down. Keys 0, 1 and 2 add Alt, Ctrl and Shift to
        // their own requirement, because pressing such a key already sets its modifier.
        if (!(node->flags & FRAME_HOTKEY_ANY_MODIFIERS)) {
            u32 required = 0;
            if ((node->flags & FRAME_HOTKEY_ALT) || j == 0)
                required |= FRAME_MODIFIER_ALT;
            if ((node->flags & FRAME_HOTKEY_CTRL) || j == 1)
                required |= FRAME_MODIFIER_CTRL;
            if ((node->flags & FRAME_HOTKEY_SHIFT) || j == 2)
                required |= FRAME_MODIFIER_SHIFT;
            if (required != m)
                continue;
        }
        if (Wins(best->frame, best->flags, node->frame, node->flags, k))
            *best = Target{node->frame, node->flags, j};
    }
}

void SendKey(Frame* frame, u32 msgId, u32 key, u32 param, u32 modifiers) {
    FrameMsgKey msg{key, param, modifiers};
    FrameDispatch(frame, msgId, &msg, nullptr);
}

// Drops the focus before telling the old frame, so its handler already sees no focus and may set a
// new one. Callers must therefore check s.focus again afterwards.
void ClearFocus() {
    KeyState& s = K();
    Frame* old = s.focus;
    if (!old)
        return;
    s.focus = nullptr;
    FrameStateChange(old, 0, FRAME_STATE_KEY_FOCUS, 0);
    FrameDispatch(old, FRAME_MSG_KEY_FOCUS, (void*)(intptr_t)0, nullptr);
}

// Lets every key dispatched to the frame go: the frame hears of each one (param 0), while it lives.
void ReleaseDispatched(Frame* frame) {
    if (!frame->input)
        return;
    // The id is kept because a handler may destroy the frame, and reading frame->id after that
    // would touch freed memory.
    const FrameId id = frame->id;
    while (FrameKeyNode* node = frame->input->keyDispatch.Head()) {
        const u32 key = node->key;
        // Freed before the message goes out, so a handler that re-enters here does not find the
        // same key and release it twice. The head is read anew on each turn for the same reason.
        KeyFreeNode(node);
        SendKey(frame, FRAME_MSG_KEY_UP, key, 0, 0);
        if (!FrameAlive(frame, id))
            return;
    }
}

// Takes the character capture along with the hotkeys, since both are in keyRegister.
void RemoveRegistrations(Frame* frame) {
    if (!frame->input)
        return;
    while (FrameKeyNode* node = frame->input->keyRegister.Head())
        KeyFreeNode(node);
}

// ---- Input-method messages ---------------------------------------------------------------------------
Frame* ImeTarget() {
    Frame* focus = K().focus;
    return focus && FrameVisibleInTree(focus) && FrameEnabledInTree(focus) && InsideTopModal(focus) ? focus : nullptr;
}

// Copies the bytes, so the payload need not be aligned. It checks no bounds: callers compare the
// byte count first.
u32 Word(const void* payload, u32 i) {
    u32 v;
    std::memcpy(&v, (const u8*)payload + i * 4, 4);
    return v;
}

// The blocks come from replayed logs too: counts that disagree with the payload drop the event.
}  // namespace

void FrameKeyOnImeEvent(const EventInfo* info, const void* payload) {
    const u32 bytes = info->bytes;
    switch (info->id) {
        case EVENT_IME_CAND_CHANGE:
        case EVENT_IME_CAND_OPEN: {
            // The length is tested first, so word 7 is read only when it is there. It must equal
            // the bytes after the 32-byte header: a block of 48 bytes needs 16 in it.
            if (bytes < 32 || Word(payload, 7) != bytes - 32) {
                LogMsg(LOG_ERROR, "Frame: input-method candidate block of %u bytes dropped", bytes);
                return;
            }
            FrameMsgImeCand cand;
            std::memcpy(cand.header, payload, 32);
            cand.strings = (const u8*)payload + 32;
            if (Frame* target = ImeTarget())
                FrameDispatch(target, info->id == EVENT_IME_CAND_CHANGE ? FRAME_MSG_IME_CAND_CHANGE : FRAME_MSG_IME_CAND_OPEN,
                              &cand, nullptr);
            return;
        }
        case EVENT_IME_CAND_CLOSE:
            if (Frame* target = ImeTarget())
                FrameDispatch(target, FRAME_MSG_IME_CAND_CLOSE, nullptr, nullptr);
            return;
        case EVENT_IME_READING_SHOW: {
            // Word 3 is the text size in bytes and must be even, as the text is char16_t. Word 1
            // counts characters that must fit: 5 need at least 10 bytes. The product is taken in
            // 64 bits, since 0x80000000 * 2 would wrap to 0 in 32 and pass.
            if (bytes < 16 || Word(payload, 3) != bytes - 16 || (Word(payload, 3) & 1) ||
                (u64)Word(payload, 1) * 2 > Word(payload, 3)) {
                LogMsg(LOG_ERROR, "Frame: input-method reading block of %u bytes dropped", bytes);
                return;
            }
            Frame* target = ImeTarget();
            if (!target)
                return;
            // A reading of no characters is passed on as a hide.
            if (!Word(payload, 1)) {
                FrameDispatch(target, FRAME_MSG_IME_READING_HIDE, nullptr, nullptr);
                return;
            }
            FrameMsgImeReading reading{Word(payload, 0), Word(payload, 1), Word(payload, 2), Word(payload, 3),
                                       (const char16_t*)((const u8*)payload + 16)};
            FrameDispatch(target, FRAME_MSG_IME_READING_SHOW, &reading, nullptr);
            return;
        }
        case EVENT_IME_READING_HIDE:
            if (Frame* target = ImeTarget())
                FrameDispatch(target, FRAME_MSG_IME_READING_HIDE, nullptr, nullptr);
            return;
        case EVENT_IME_SET_SELECTION: {
            if (bytes < 12)
                return;
            u32 selection[3];
            std::memcpy(selection, payload, 12);
            if (Frame* target = ImeTarget())
                FrameDispatch(target, FRAME_MSG_IME_SET_SELECTION, selection, nullptr);
            return;
        }
        case EVENT_IME_COMP_TEXT: {
            // 32 bytes of header, the sum of text and clause bytes, then both.
            if (bytes < 36) {
                LogMsg(LOG_ERROR, "Frame: input-method composition of %u bytes dropped", bytes);
                return;
            }
            const u32 textBytes = Word(payload, 6), clauseBytes = Word(payload, 7), clauses = Word(payload, 5);
            const u64 total = (u64)textBytes + clauseBytes;
            // Each clause takes 12 bytes. With 10 bytes of text and 2 clauses, clauseBytes must be
            // 24, word 8 must be 34, and the whole block 70 bytes. The sums are made in 64 bits so
            // that large counts cannot wrap into a match.
            if ((textBytes & 1) || (u64)clauses * 12 != clauseBytes || Word(payload, 8) != total ||
                total != bytes - 36) {
                LogMsg(LOG_ERROR, "Frame: input-method composition of %u bytes dropped", bytes);
                return;
            }
            const u8* text = (const u8*)payload + 36;
            // The message is a local that points into the payload, so a handler has to copy any
            // text or clauses it wants to keep. The text length is passed in characters, and the
            // clause pointer is null when there are no clauses.
            FrameMsgImeComp comp{Word(payload, 0), Word(payload, 1), Word(payload, 2), Word(payload, 3), Word(payload, 4),
                                 (const char16_t*)text, textBytes / 2, clauses ? text + textBytes : nullptr, clauses};
            if (Frame* target = ImeTarget())
                FrameDispatch(target, FRAME_MSG_IME_COMP_TEXT, &comp, nullptr);
            return;
        }
        default: return;
    }
}

// ---- Characters ---------------------------------------------------------------------------------------
void FrameKeyOnChar(const EventInfo* info, const void* payload) {
    if (info->bytes < 12)
        return;
    KeyState& s = K();
    FrameMsgChar msg{Word(payload, 0) & 0xFFFF, Word(payload, 1), Word(payload, 2)};
    // Input-method characters skip the captures and leave the stored modifiers as they were.
    if (info->id == EVENT_IME_CHAR) {
        if (Frame* target = ImeTarget())
            FrameDispatch(target, FRAME_MSG_CHAR, &msg, nullptr);
        return;
    }
    s.modifiers = msg.modifiers & 7;
    Target best{nullptr, 0, 0};
    for (FrameKeyNode* node = s.captures.Head(); node; node = s.captures.Next(node)) {
        ASSERT_MSG(node->key == CAPTURE_KEY, "regNode->key == (unsigned)-1");
        if (Wins(best.frame, best.flags, node->frame, node->flags, CAPTURE_KEY))
            best = Target{node->frame, node->flags, CAPTURE_KEY};
    }
    if (best.frame) {
        // A character with nonzero flags is delivered only to a capture with the repeat flag.
        // Otherwise it is swallowed: the return below keeps it from the focus either way.
        if (!msg.flags || (best.flags & FRAME_HOTKEY_REPEAT))
            FrameDispatch(best.frame, FRAME_MSG_CHAR, &msg, nullptr);
        return;
    }
    // A character whose key went to a hotkey does not reach the focus.
    Frame* focus = s.focus;
    // The keyDispatch test asks whether the focus holds a key that is still down; FrameKeyRoute
    // links that node before it sends the key-down. InsideTopModal is asked separately because
    // Eligible excuses the focus from it.
    if (focus && Eligible(focus) && InsideTopModal(focus) && focus->input && focus->input->keyDispatch.Head())
        FrameDispatch(focus, FRAME_MSG_CHAR, &msg, nullptr);
}

void FrameKeyOnKey(const EventInfo* info, const void* payload) {
    if (info->bytes < 12)
        return;
    FrameKeyRoute(info->id, Word(payload, 0), Word(payload, 1), Word(payload, 2));
}

void FrameKeyOnImeState(const EventInfo* info, const void* payload) {
    if (info->bytes < 12)
        return;
    // Stored even when no frame can be told, so FrameGetImeState stays current.
    K().imeState = Word(payload, 2);
    u32 state[2] = {Word(payload, 1), Word(payload, 2)};
    if (Frame* target = ImeTarget())
        FrameDispatch(target, FRAME_MSG_IME_STATE, state, nullptr);
}

namespace {

// Drops the result of FrameSetKeyFocus, so that it can serve as the callback handed to
// FrameContentSetFocusProc.
void FocusFromFade(FrameId frameId) {
    FrameSetKeyFocus(frameId);
}

}  // namespace

// ---- Routing --------------------------------------------------------------------------------------------
void FrameKeySetModifiers(u32 modifiers) {
    K().modifiers = modifiers & 7;
}

void FrameKeyRoute(u32 id, u32 k, u32 r, u32 modifiers) {
    KeyState& s = K();
    // Only the low three bits are kept. BestHotkey compares the whole value, so a stray higher bit
    // would stop every hotkey that names its modifiers.
    s.modifiers = modifiers & 7;
    if (k >= FRAME_KEYS) {
        LogMsg(LOG_ERROR, "Frame: key %u dropped", k);  // replayed logs are outside data
        return;
    }
    // Keys after two quiet seconds of the gamepad hand the input back to the keyboard.
    if (FrameGamepadSinceLastEvent() >= 2000)
        FrameSetGamepadActive(0, 0);
    if (id == EVENT_KEY_UP) {
        if (FrameGamepadModifierKeyUp(k))
            return;
        // Ignores a release whose press was not recorded here, such as one that FrameMouseTakeKey
        // took.
        if (!s.isPressed[k])
            return;
        s.isPressed[k] = false;
        while (FrameKeyNode* node = s.pressed[k].Head()) {
            Frame* frame = node->frame;
            // The key comes from the node and not from the remap table, so the release names the
            // same key as the press even if the table changed in between.
            const u32 key = node->key;
            KeyFreeNode(node);
            // Param 1 marks a real release; ReleaseDispatched sends 0 when the key is taken away
            // from the frame.
            SendKey(frame, FRAME_MSG_KEY_UP, key, 1, s.modifiers);
        }
        return;
    }
    if (FrameMouseTakeKey(k))
        return;
    if (FrameGamepadModifierKeyDown(k, r))
        return;
    if (!r) {
        if (s.isPressed[k])
            return;
        s.isPressed[k] = true;
    }
    // The focus starts as the target with no flags. If it is null, a key that no hotkey takes is
    // dropped below.
    Target target{s.focus, 0, k};
    BestHotkey(&target, k, k);
    const u32 j = s.remap[k];
    // The hotkeys of the remapped key compete with the winner so far. With remap[5] at 9, OsKey 5
    // tries bucket 5 and then bucket 9, and a winner from bucket 9 is sent key 9. A focus that
    // keeps the key is sent the unmapped 5.
    if (j != k) {
        Target remapped = target;
        BestHotkey(&remapped, j, k);
        target = remapped;
    }
    if (!target.frame)
        return;
    // Repeats reach the focus freely, but a hotkey frame only if it asked for them.
    if (r && target.frame != s.focus && !(target.flags & FRAME_HOTKEY_REPEAT))
        return;
    // Linked before the key-down is sent: if the handler destroys the frame, its teardown finds
    // the node and frees it. Repeats make no node, so one press gives the frame one release.
    if (!r) {
        FrameKeyNode* node = NewNode(target.key, target.flags, target.frame);
        s.pressed[k].LinkTail(node);
        FrameInputOf(target.frame)->keyDispatch.LinkTail(node);
    }
    SendKey(target.frame, FRAME_MSG_KEY_DOWN, target.key, r, s.modifiers);
}

// ---- Lifecycle ----------------------------------------------------------------------------------------------
void FrameKeyStart(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_MODAL))
        return;
    KeyState& s = K();
    s.modals.Add(frame);
    // The focus is saved before ClearFocus sets it to null; the other order would leave nothing to
    // restore.
    s.modalFocus.Add(s.focus);
    ClearFocus();
}

void FrameKeyTeardown(Frame* frame) {
    KeyState& s = K();
    if (frame->style & FRAME_STYLE_MODAL) {
        u32 index = (u32)-1;
        // Searched by frame and not just popped, because modal frames may close in another order
        // than they opened.
        for (u32 i = s.modals.Count(); i-- > 0;) {
            if (s.modals[i] == frame) {
                index = i;
                break;
            }
        }
        ASSERT_MSG(index != (u32)-1, "index != (unsigned)-1");
        Frame* restore = s.modalFocus[index];
        // Taken now, while the pointer is known to be good: the handler run by ClearFocus may
        // destroy that frame, and FrameAlive needs the id to tell.
        const FrameId restoreId = restore ? restore->id : 0;
        // Both entries go before any handler runs, so the closing frame no longer holds input back
        // from the frames outside it.
        s.modals.DeleteOrdered(index);
        s.modalFocus.DeleteOrdered(index);
        if (s.focus == frame)
            ClearFocus();
        // The handler of the lost focus may have destroyed the frame to restore.
        if (restore && restore != frame && FrameAlive(restore, restoreId))
            FrameSetKeyFocus(restoreId);
    }
    if (s.focus == frame)
        ClearFocus();
    // Modal frames still open may have saved this frame as the focus to restore. Clearing those
    // entries keeps them from using a dead pointer; such a modal frame then restores nothing.
    for (Frame*& saved : s.modalFocus)
        if (saved == frame)
            saved = nullptr;
    // Registrations go first because ReleaseDispatched runs handlers, and a key routed from one
    // could otherwise still match this frame's hotkeys.
    RemoveRegistrations(frame);
    ReleaseDispatched(frame);
}

void FrameKeyStateHook(Frame* frame, u32 now, u32 changed) {
    KeyState& s = K();
    // Asks about the focus and not about the changed frame, since hiding an ancestor hides the
    // focus too.
    if ((changed & FRAME_STATE_HIDING_MASK) && s.focus && !FrameVisibleInTree(s.focus))
        ClearFocus();
    if ((changed & FRAME_STATE_DISABLED) && (now & FRAME_STATE_DISABLED))
        ReleaseDispatched(frame);
}

void FrameKeyStartFocusProc() {
    FrameContentSetFocusProc(FocusFromFade);
}

// Frees the nodes without sending key-up or focus messages. The remap table is left as it is;
// FrameKeyResetRemap restores that.
void FrameKeyShutdown() {
    KeyState& s = K();
    s.focus = nullptr;
    s.modals.Clear();
    s.modalFocus.Clear();
    for (u32 k = 0; k < FRAME_KEYS; ++k) {
        while (FrameKeyNode* node = s.pressed[k].Head())
            KeyFreeNode(node);
        s.isPressed[k] = false;
    }
    for (KeyBucket* bucket : s.buckets) {
        // The bucket's nodes are freed first, while the list they unlink themselves from still
        // exists.
        while (FrameKeyNode* node = bucket->nodes.Head())
            KeyFreeNode(node);
        bucket->~KeyBucket();
        MemFree(bucket);
    }
    s.buckets.Clear();
    while (FrameKeyNode* node = s.captures.Head())
        KeyFreeNode(node);
    s.modifiers = 0;
    s.imeState = 0;
    FrameContentSetFocusProc(nullptr);
}

void FrameKeyResetRemap() {
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        K().remap[i] = i;
}

// ---- API ------------------------------------------------------------------------------------------------------
int FrameSetKeyFocus(FrameId frameId) {
    FRAME_THREAD();
    KeyState& s = K();
    Frame* frame = frameId ? FrameGet(frameId) : nullptr;
    if (frame == s.focus)
        return 0;
    if (frame && (!FrameVisibleInTree(frame) || frame->tearingDown))
        return 0;  // a frame being taken down has let the keyboard go for good
    Frame* old = s.focus;
    if (old) {
        ClearFocus();
        if (frame && (s.focus || !FrameAlive(frame, frameId)))
            return 1;  // the old focus's handler moved the focus itself, or the frame is gone
    }
    if (!frame)
        return 1;
    // Set before the state change and the message, so that handlers already see the new focus.
    s.focus = frame;
    FrameStateChange(frame, FRAME_STATE_KEY_FOCUS, 0, 0);
    FrameDispatch(frame, FRAME_MSG_KEY_FOCUS, (void*)(intptr_t)1, nullptr);
    return 1;
}

FrameId FrameGetKeyFocus() {
    FRAME_THREAD();
    return K().focus ? K().focus->id : 0;
}

void FrameAddHotkey(FrameId frameId, u32 key, u32 flags) {
    Frame* frame = FrameGet(frameId);
    if (frame->tearingDown)
        return;  // a handler of its teardown: its keys went, or go, with it
    FrameInputPart* part = FrameInputOf(frame);
    KeyBucket* bucket = FindBucket(key, true);
    // Nothing is added if the frame has the same hotkey already, or one for this key that accepts
    // any modifiers: with the latter on key 20, adding key 20 with Ctrl changes nothing.
    for (FrameKeyNode* node = part->keyRegister.Head(); node; node = part->keyRegister.Next(node)) {
        if (node->key == key &&
            (node->flags == (flags | FRAME_HOTKEY_REGISTERED) || (node->flags & FRAME_HOTKEY_ANY_MODIFIERS)))
            return;
    }
    // The opposite case: a hotkey that accepts any modifiers replaces the frame's narrower ones
    // for the key. The next node is read before the current one is freed.
    if (flags & FRAME_HOTKEY_ANY_MODIFIERS) {
        for (FrameKeyNode* node = part->keyRegister.Head(); node;) {
            FrameKeyNode* next = part->keyRegister.Next(node);
            if (node->key == key)
                KeyFreeNode(node);
            node = next;
        }
    }
    FrameKeyNode* node = NewNode(key, flags | FRAME_HOTKEY_REGISTERED, frame);
    bucket->nodes.LinkTail(node);
    part->keyRegister.LinkTail(node);
}

void FrameRemoveHotkey(FrameId frameId, u32 key, u32 flags) {
    Frame* frame = FrameGet(frameId);
    if (!frame->input)
        return;
    TList<FrameKeyNode>& list = frame->input->keyRegister;
    for (FrameKeyNode* node = list.Head(); node;) {
        FrameKeyNode* next = list.Next(node);
        // The flags must be those given to FrameAddHotkey, leaving aside the registered bit it
        // adds. Captures are passed over, so only FrameReleaseChars or FrameRemoveHotkeys takes
        // them out.
        if (node->key == key && node->key != CAPTURE_KEY && (node->flags & ~FRAME_HOTKEY_REGISTERED) == flags)
            KeyFreeNode(node);
        node = next;
    }
}

void FrameRemoveHotkeys(FrameId frameId) {
    RemoveRegistrations(FrameGet(frameId));
}

void FrameCaptureChars(FrameId frameId, u32 flags) {
    Frame* frame = FrameGet(frameId);
    if (frame->tearingDown)
        return;  // as for hotkeys
    // Keeps a frame to one capture, with the newest flags. FrameReleaseChars depends on this when
    // it stops at the first one found.
    FrameReleaseChars(frameId);
    FrameKeyNode* node = NewNode(CAPTURE_KEY, flags, frame);
    K().captures.LinkTail(node);
    FrameInputOf(frame)->keyRegister.LinkTail(node);
}

void FrameReleaseChars(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    if (!frame->input)
        return;
    TList<FrameKeyNode>& list = frame->input->keyRegister;
    for (FrameKeyNode* node = list.Head(); node; node = list.Next(node)) {
        if (node->key == CAPTURE_KEY) {
            KeyFreeNode(node);
            return;
        }
    }
}

// Finds the next OsKey mapped to key. The caller starts *enumIndex at 0 and repeats until 0 is
// returned. If OsKeys 7 and 9 both map to 9, the calls give 7 (index 8), then 9 (index 10), then
// 0, with *osKey left alone.
int FrameKeyEnumOsKeys(u32 key, u32* enumIndex, u32* osKey) {
    ASSERT_MSG(enumIndex, "enumIndex");
    ASSERT_MSG(osKey, "osKey");
    for (u32 i = *enumIndex; i < FRAME_KEYS; ++i) {
        if (K().remap[i] == key) {
            *osKey = i;
            *enumIndex = i + 1;
            return 1;
        }
    }
    *enumIndex = FRAME_KEYS;
    return 0;
}

void FrameGetKeyRemap(u32 count, u32* out) {
    ASSERT_MSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    ASSERT(out);
    std::memcpy(out, K().remap, sizeof(K().remap));
}

void FrameSetKeyRemap(u32 count, const u32* table) {
    FRAME_THREAD();
    ASSERT_MSG(count == FRAME_KEYS, "count == arrsize(s_remapTable)");
    ASSERT(table);
    // Replaces the whole table at once. Keys already down are not affected, as their nodes hold
    // the key they were sent with.
    std::memcpy(K().remap, table, sizeof(K().remap));
    if (FrameIsInitialized())
        FrameBroadcastInternal(FRAME_MSG_KEY_MAP, nullptr, nullptr);
}

u32 FrameGetModifiers() {
    return K().modifiers;
}

u32 FrameGetImeState() {
    return K().imeState;
}
