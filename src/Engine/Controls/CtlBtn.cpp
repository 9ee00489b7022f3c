// The button.
#include "Engine/Controls/CtlBtn.h"

#include "Base/Rtl/Uni.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/FrameText.h"

#include <algorithm>

namespace {

constexpr u32 STATE_CHECKED = 0x1;
constexpr u32 STATE_BLINK = 0x2;
constexpr u32 STATE_PUSHED = 0x4;

constexpr u32 BTN_LAYER_IMAGE = 4;
constexpr u32 BTN_LAYER_IMAGE_BIT = 1u << BTN_LAYER_IMAGE;
constexpr u32 TIMER_BLINK = 0;
constexpr u32 LABEL_FONT_FLAGS = 2;

// One button's data. text holds either a plain label, or the coded text with its terminator
// followed by the display text made from it. displayIndex tells where the visible label starts: 0
// for a plain label, the coded length plus 1 for a resolved one, -1 while the display text is
// awaited.
struct Button {
    u32              state = 0;
    TArray<char16_t> text{128};
    i32              displayIndex = -1;
    HFrameImageList  imageList = nullptr;
    u32              imageIndex = 0;
    // 0 while the label does not blink; Blink and the timer handler both use it as the running
    // flag.
    float            blinkSeconds = 0;
    // Negative until a check box or radio box without an image list has been laid out; until then
    // the gamepad pointer message is left unanswered.
    float2           pointerAnchor{-1, -1};
    u32              mnemonic = 0;  // the bound mnemonic key, 0 when none

    ~Button() {
        HandleCloseSafe(imageList);
        text.Free();
    }
    // False while the display text is awaited, and Shown may be used only when this is true.
    bool Shows() const { return displayIndex >= 0 && (u32)displayIndex < text.Count(); }
    const char16_t* Shown() const { return text.Ptr() + displayIndex; }
};

// Check boxes and radio buttons have a small box beside the label, unless the push look makes them
// look like plain buttons.
bool BoxLayout(u32 style) {
    return (style & (CTLBTN_STYLE_CHECKBOX | CTLBTN_STYLE_RADIO)) && !(style & CTLBTN_STYLE_PUSH_LOOK);
}

// The keys of the style's hotkeys with their flags.
struct StyleKey {
    u32 styleBit, key, flags;
};
// One style bit may own several rows. FRAME_MSG_CREATE registers the rows of the frame's style and
// IsHotkey accepts the same rows, so a key added here works in both places.
constexpr StyleKey STYLE_KEYS[] = {
    {CTLBTN_STYLE_ESCAPE, CTL_KEY_ESCAPE, FRAME_HOTKEY_PRIORITY},
    {CTLBTN_STYLE_DEFAULT, CTL_KEY_ENTER, FRAME_HOTKEY_PRIORITY},
    {CTLBTN_STYLE_DEFAULT, CTL_KEY_KEYPAD_ENTER, FRAME_HOTKEY_PRIORITY},
    {CTLBTN_STYLE_DEFAULT, CTL_KEY_SPACE, 0},
    {CTLBTN_STYLE_ENTER_SPACE, CTL_KEY_ENTER, 0},
    {CTLBTN_STYLE_ENTER_SPACE, CTL_KEY_KEYPAD_ENTER, 0},
    {CTLBTN_STYLE_ENTER_SPACE, CTL_KEY_SPACE, 0},
};

bool IsHotkey(const Button& b, u32 style, u32 key) {
    if (b.mnemonic && key == b.mnemonic)
        return true;
    for (const StyleKey& k : STYLE_KEYS)
        if ((style & k.styleBit) && k.key == key)
            return true;
    return false;
}

// Registers the label's mnemonic twice, plain and with Alt at priority. UnbindMnemonic must run
// before the label changes, as only the latest key is remembered for removal.
void BindMnemonic(FrameId id, Button* b) {
    if (!b->Shows())
        return;
    const u32 key = CtlMnemonicKey(b->Shown());
    if (!key)
        return;
    b->mnemonic = key;
    FrameAddHotkey(id, key, 0);
    FrameAddHotkey(id, key, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ALT);
}

void UnbindMnemonic(FrameId id, Button* b) {
    if (!b->mnemonic)
        return;
    // The flags must match those in BindMnemonic, or a registration stays behind.
    FrameRemoveHotkey(id, b->mnemonic, 0);
    FrameRemoveHotkey(id, b->mnemonic, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ALT);
    b->mnemonic = 0;
}

void InvalidateLook(FrameId id) {
    FrameContentInvalidate(id);
    FrameInvalidateLayout(id);
}

// Metrics are asked for by message, so another procedure in the class chain can supply them;
// fields nobody fills stay 0. Callers test the frame afterwards because a handler may have
// destroyed it.
CtlBtnMetrics BtnMetrics(FrameId id) {
    CtlBtnMetrics m{};
    FrameSendMessage(id, CTLBTN_MSG_GET_METRICS, nullptr, &m);
    return m;
}

float2 ImageDims(const Button& b) {
    float2 dims{0, 0};
    if (b.imageList)
        FrameImageListGetImageDims(&dims, b.imageList);
    return dims;
}

// Unchecks the other radio buttons of the group: backwards up to the group start, forwards up to
// the next group start, both stopping at a frame that is no button.
void ClearGroup(FrameId id) {
    const FrameId parent = FrameGetParent(id);
    FrameId cur = id;
    // The style test is on the current button, so the group start is itself unchecked before the
    // walk ends. With A starting the group of A, B, C and C clicked, B and then A are unchecked; a
    // click on A walks back over nothing.
    while (FrameIsValid(cur) && !FrameTestStyles(cur, CTLBTN_STYLE_GROUP)) {
        const FrameId prev = FrameGetRelative(parent, FRAME_RELATION_PREV_CHILD, cur);
        if (!prev || !FrameHasClass(prev, CtlBtnProc))
            break;
        // Setting the state by message sends the parent no notification, so it hears of the newly
        // checked radio button but not of those unchecked.
        if (FrameTestStyles(prev, CTLBTN_STYLE_RADIO))
            FrameSendMessage(prev, CTLBTN_MSG_SET_CHECKED, CtlArg(0), nullptr);
        cur = prev;
    }
    // The messages above may have led to this frame's destruction, and the forward walk needs it
    // as its starting point.
    if (!FrameIsValid(id))
        return;
    for (FrameId next = FrameGetRelative(parent, FRAME_RELATION_NEXT_CHILD, id); next;
         next = FrameIsValid(next) ? FrameGetRelative(parent, FRAME_RELATION_NEXT_CHILD, next) : 0) {
        if (!FrameHasClass(next, CtlBtnProc) || FrameTestStyles(next, CTLBTN_STYLE_GROUP))
            break;
        if (FrameTestStyles(next, CTLBTN_STYLE_RADIO))
            FrameSendMessage(next, CTLBTN_MSG_SET_CHECKED, CtlArg(0), nullptr);
    }
}

// A click; the parent may destroy the button from each notification.
void Click(FrameId id, Button* b, u32 style) {
    // A disabled button ignores clicks from every source: mouse, hotkey and message.
    if (!FrameIsEnabled(id))
        return;
    if (style & CTLBTN_STYLE_CHECKBOX) {
        // The state changes before the notification, so a parent that queries the button sees the
        // new value. After a notification b must not be touched until the frame is known to be
        // valid, since FRAME_MSG_DESTROY deletes it.
        b->state ^= STATE_CHECKED;
        InvalidateLook(id);
        FrameNotifyParent(id, (b->state & STATE_CHECKED) ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED, nullptr,
                          nullptr);
        if (!FrameIsValid(id))
            return;
    } else if (style & CTLBTN_STYLE_RADIO) {
        // A radio button already checked does not notify CHECKED again, but its group is still
        // cleared and CLICKED still follows.
        if (!(b->state & STATE_CHECKED)) {
            b->state |= STATE_CHECKED;
            InvalidateLook(id);
            FrameNotifyParent(id, CTLBTN_NOTIFY_CHECKED, nullptr, nullptr);
            if (!FrameIsValid(id))
                return;
        }
        ClearGroup(id);
        if (!FrameIsValid(id))
            return;
    }
    FrameNotifyParent(id, CTLBTN_NOTIFY_CLICKED, nullptr, nullptr);
}

// Does nothing when the state is unchanged, so the stream of mouse moves during a press does not
// redraw the button each time.
void SetPushed(FrameId id, Button* b, bool pushed) {
    if (((b->state & STATE_PUSHED) != 0) == pushed)
        return;
    b->state ^= STATE_PUSHED;
    InvalidateLook(id);
}

// Asks through the frame's message chain instead of reading Button, so an overriding procedure
// decides the look; 0 when nobody answers.
u32 QueryState(FrameId id, u32 msgId) {
    u32 v = 0;
    FrameSendMessage(id, msgId, nullptr, &v);
    return v;
}

void AddBackground(FrameId id, const FrameMsgContentAdd* add) {
    u32 colour = 0xFF404040;
    // Checked or pushed wins over the mouse being on the button, which wins over the resting
    // colour.
    if (QueryState(id, CTLBTN_MSG_GET_CHECKED) || QueryState(id, CTLBTN_MSG_GET_PUSHED))
        colour = 0xFF8080FF;
    else if (FrameHasMouseFocus(id))
        colour = 0xFF808080;
    if (!FrameIsValid(id))
        return;
    HGrMaterial material = GrMaterialCreateColor(&colour, 0x20003E0, 0);
    // Inset by 1 on every side to leave a rim. A frame less than 2 wide or high turns the
    // rectangle inside out, which is why it is tested before the quad is added.
    const float4 rect{add->rect.x0 + 1, add->rect.y0 + 1, add->rect.x1 - 1, add->rect.y1 - 1};
    const float2 size{1, 1}, pos{0, 0};
    if (MathRectIsValid(rect))
        FrameContentAddQuad(id, &rect, material, &size, &pos, add->layer, add->modelOut);
    HandleClose(material);
}

// Works out the rectangle r of the image or box first, even if only the text layer is dirty,
// because the label is placed to the right of it. With neither, r stays zero and the label gets
// the whole frame.
void BtnContentUpdate(FrameId id, Button* b, const FrameMsgContentUpdate* msg, u32 style) {
    const CtlBtnMetrics m = BtnMetrics(id);
    if (!FrameIsValid(id))
        return;
    const float w = msg->width, h = msg->height;
    const bool box = BoxLayout(style);
    const float2 img = ImageDims(*b);
    float4 r{0, 0, 0, 0};
    if (b->imageList) {
        switch (m.imageMode) {
        // y grows upwards: the bottom margin raises y0 and the top margin lowers the far edge.
        case 1: r = {m.marginLeft, m.marginBottom, w - m.marginRight, h - m.marginTop}; break;
        case 2:
        case 3: {
            float s = 1;
            // Mode 2 only enlarges, until the image covers the frame; mode 3 only shrinks, until
            // it fits. A 32x32 image in a 64x48 frame has ratios 2 and 1.5: mode 2 scales by 2 to
            // 64x64, running 8 past the top and bottom, while mode 3 keeps 32x32. In a 16x24 frame
            // mode 3 takes 0.5 and gives 16x16. An empty image keeps scale 1, avoiding a division
            // by zero.
            if (img.x > 0 && img.y > 0) {
                const float ry = h / img.y, rx = w / img.x;
                if (m.imageMode == 2 && std::max(rx, ry) > 1)
                    s = std::max(rx, ry);
                if (m.imageMode == 3 && std::min(rx, ry) < 1)
                    s = std::min(rx, ry);
            }
            const float sw = img.x * s, sh = img.y * s;
            r = {(w - sw) / 2, (h - sh) / 2, (w + sw) / 2, (h + sh) / 2};
            r = {r.x0 + m.marginLeft, r.y0 + m.marginBottom, r.x1 - m.marginRight, r.y1 - m.marginTop};
            break;
        }
        default: r = {0, (h - img.y) / 2, img.x, (h + img.y) / 2}; break;
        }
    } else if (box) {
        // The box sits at the left edge, centred in height: a box 12 high in a frame 20 high spans
        // 4 to 16.
        r = {0, h / 2 - m.boxHeight / 2, m.boxWidth, h / 2 + m.boxHeight / 2};
    }
    if (msg->dirtyLayers & BTN_LAYER_IMAGE_BIT) {
        if (b->imageList) {
            FrameContentAddImage(id, &r, b->imageList, b->imageIndex, BTN_LAYER_IMAGE, nullptr);
        } else if (box) {
            FrameContentAddElement(id, 1, b->state & STATE_CHECKED, &r, BTN_LAYER_IMAGE, nullptr);
            if (!FrameIsValid(id))
                return;
        }
    }
    if ((msg->dirtyLayers & CTL_LAYER_TEXT_BIT) && b->Shows()) {
        // The gap is added only after a box; after an image the label starts right at its edge.
        const float4 textRect{r.x1 + (box ? m.boxGap : 0), 0, w, h};
        // The label is sent to the frame itself as a message, so a procedure in the chain can draw
        // it differently; DrawLabel is the button's own answer. The blink phase travels as the
        // extra word.
        FrameSendTextMessage(id, CTLBTN_MSG_DRAW_LABEL, b->Shown(), 0xFFFFFFFF, &textRect, box ? 0x4 : 0x5,
                             LABEL_FONT_FLAGS, (b->state & STATE_BLINK) ? 1 : 0, nullptr, nullptr);
        if (!FrameIsValid(id))
            return;
    }
    if (box && !b->imageList)
        b->pointerAnchor = {(r.x1 - r.x0) / 2, (r.y1 - r.y0) / 2};
}

void DrawLabel(FrameId id, const FrameMsgText* t) {
    // A non-zero extra word is the hidden phase of blinking: nothing is drawn and the label
    // disappears until the next timer.
    if (t->extra)
        return;
    const u32 colour = !FrameIsEnabled(id) ? 0xFF808080 : FrameHasMouseFocus(id) ? 0xFFFFFFFF : 0xFFDCDCDC;
    FrameContentAddText(id, t->text, t->charCount, &t->rect, t->layoutFlags, FRAME_TEXT_STYLE_DEFAULT, t->fontFlags,
                        &colour, t->params, t->models, CTL_LAYER_TEXT);
}

void BtnMeasure(FrameId id, const Button& b, FrameMsgMeasure* msg, u32 style) {
    const CtlBtnMetrics m = BtnMetrics(id);
    if (!FrameIsValid(id))
        return;
    const bool box = BoxLayout(style);
    float2 size;
    // Without a label the size is that of the image, or a square one text line high when there is
    // no image either.
    if (!b.Shows()) {
        if (b.imageList) {
            size = ImageDims(b);
        } else {
            const float line = FrameGetFontHeight(id);
            size = {line, line};
        }
    } else {
        // The measuring rectangle starts after the box and gap, so that the text is measured
        // against the width really left for it.
        const float x = box ? m.boxGap + m.boxWidth : 0;
        const float4 rect{x, 0, msg->availableWidth, msg->availableHeight};
        FrameMeasureText(&size, id, b.Shown(), 0xFFFFFFFF, &rect, box ? 0 : 0x10, FRAME_TEXT_STYLE_DEFAULT,
                         LABEL_FONT_FLAGS, nullptr);
    }
    static const float FACTORS[4] = {1, 3, 4.5f, 6};
    // Style bits 21 and 22 choose a minimum width as a multiple of the height. With a height of 20
    // and the bits holding 2, the factor is 4.5 and the button is at least 90 wide.
    size.x = std::max(size.x, size.y * FACTORS[(style >> 21) & 3]);
    if (box) {
        // Added after the minimum width, so the factor applies to the label alone and the box
        // comes on top of it.
        size.x += m.boxGap + m.boxWidth;
        size.y = std::max(size.y, m.boxHeight);
    }
    *msg->size = size;
}

// Null stops the blinking. The first call flips the phase at once, so the label vanishes
// immediately; a call while blinking only changes the period, which takes effect when the timer is
// next set.
void Blink(FrameId id, Button* b, const float* seconds) {
    if (seconds) {
        if (b->blinkSeconds == 0) {
            b->state ^= STATE_BLINK;
            FrameSetTimer(id, TIMER_BLINK, *seconds);
        }
        b->blinkSeconds = *seconds;
    } else {
        FrameKillTimer(id, TIMER_BLINK);
        // Stopping shows the label whatever the phase was.
        b->state &= ~STATE_BLINK;
        b->blinkSeconds = 0;
    }
    FrameContentInvalidateLayers(id, CTL_LAYER_TEXT_BIT);
}

}  // namespace

// The first underscore decides. "_Save" gives 'S' (83) and "E_xit" gives 'X' (88). If no usable
// letter or digit follows it the result is 0, even when another underscore comes later; an
// underscore at the very end reads the terminator and also gives 0.
u32 CtlMnemonicKey(const char16_t* label) {
    if (!label)
        return 0;
    for (const char16_t* p = label; *p; ++p) {
        if (*p != u'_')
            continue;
        char16_t c = p[1];
        // Only a to z are raised to capitals here, so both cases of a letter bind the same key.
        if (c >= u'a' && c <= u'z')
            c = (char16_t)(c - u'a' + u'A');
        const bool digit = c >= u'0' && c <= u'9';
        // Keys are frame key numbers: a letter beyond them can never be pressed.
        if ((digit || UniIsLetter(c)) && c < FRAME_KEYS)
            return c;
        return 0;
    }
    return 0;
}

// The button's frame procedure. CLASS_CREATE and CREATE run before a Button exists; other messages
// need one and go to the base class without it. Any call that can reach the parent may destroy the
// frame and with it b, so such cases test FrameIsValid before going on.
u32 CtlBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    const u32 style = hdr->style;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        Button* b = CtlSlotNew<Button>(hdr);
        // p1 points to the creation parameter: the coded text, or null for a button without a
        // label.
        const char16_t* coded = *(const char16_t**)p1;
        if (coded) {
            CtlTextAssign(&b->text, coded);
            // Nothing is shown until FRAME_MSG_TEXT_READY brings the display text; displayIndex is
            // still -1.
            FrameRequestText(id, b->text.Ptr(), 0);
        }
        // 57: a focus-button taker, a group, a flick target and auto-focused.
        FrameGamepadSetFlags(id, FRAME_GAMEPAD_FOCUS_BUTTON | FRAME_GAMEPAD_GROUP | FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_AUTO_FOCUS, 0);
        FrameRegisterMessage(id, FRAME_MSG_SCALE_SETTING);
        for (const StyleKey& k : STYLE_KEYS)
            if (style & k.styleBit)
                FrameAddHotkey(id, k.key, k.flags);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    Button* b = CtlSlot<Button>(hdr);
    if (!b)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Button>(hdr);
        break;
    case FRAME_MSG_CONTENT_ADD:
        // Only element 0, the background, is drawn here; others, such as the check box element, go
        // on to the base class.
        if (((const FrameMsgContentAdd*)p1)->element == 0) {
            AddBackground(id, (const FrameMsgContentAdd*)p1);
            return 0;
        }
        break;
    case FRAME_MSG_CONTENT_UPDATE:
        BtnContentUpdate(id, b, (const FrameMsgContentUpdate*)p1, style);
        break;
    case FRAME_MSG_MEASURE:
        BtnMeasure(id, *b, (FrameMsgMeasure*)p1, style);
        break;
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {4, 4, 4, 4};
        return 0;
    case FRAME_MSG_GAMEPAD_POINTER:
        if (b->pointerAnchor.x >= 0 && b->pointerAnchor.y >= 0) {
            auto* msg = (FrameMsgGamepadPointer*)p1;
            msg->point = b->pointerAnchor;
            msg->result |= FRAME_GAMEPAD_POINTER_HANDLED;
        }
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameContentInvalidateLayers(id, BTN_LAYER_IMAGE_BIT | CTL_LAYER_TEXT_BIT);
        FrameInvalidateSize(id);
        break;
    case FRAME_MSG_TEXT_READY: {
        const auto* ready = (const FrameMsgTextReady*)p1;
        // Only while the coded text waits: a plain text set since the request stays.
        if (ready->code != 0 || b->displayIndex >= 0 || !b->text.Count())
            break;
        UnbindMnemonic(id, b);
        // Taken before the append, so it points just past the coded text. For the coded text "ab"
        // the array holds 3 entries with the terminator and displayIndex becomes 3.
        b->displayIndex = (i32)b->text.Count();
        b->text.Append(ready->text, StrLen(ready->text) + 1);
        BindMnemonic(id, b);
        FrameContentInvalidateLayers(id, CTL_LAYER_TEXT_BIT);
        FrameInvalidateSize(id);
        break;
    }
    case FRAME_MSG_SCALE_SETTING:
        // A plain label (index 0) does not depend on the setting. A coded one drops its display
        // text and is requested again.
        if (b->text.Count() && b->displayIndex != 0) {
            UnbindMnemonic(id, b);
            // StrLen stops at the first terminator, which ends the coded part. With "ab" followed
            // by "Hello" the array goes from 9 entries back to 3.
            const u32 codedCount = StrLen(b->text.Ptr()) + 1;
            if (b->text.Count() > codedCount)
                b->text.Trim(codedCount);
            b->displayIndex = -1;
            FrameContentInvalidateLayers(id, CTL_LAYER_TEXT_BIT);
            FrameInvalidateSize(id);  // the parent may destroy the button from the size notification
            if (FrameIsValid(id))
                FrameRequestText(id, b->text.Ptr(), 0);
        }
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = (const FrameMsgMouse*)p1;
        if (m->button == 0 && FrameIsEnabled(id) && !(b->state & STATE_PUSHED)) {
            SetPushed(id, b, true);
            // With this style the click happens on the press, and the release then only clears the
            // pushed state.
            if (style & CTLBTN_STYLE_CLICK_ON_PRESS) {
                Click(id, b, style);
                if (!FrameIsValid(id))
                    return 0;
            }
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = (const FrameMsgMouse*)p1;
        // While the left button is held, the pushed state follows the pointer: dragging off
        // releases the look and coming back restores it. A release outside therefore clicks
        // nothing.
        if (m->buttonState & 1)
            SetPushed(id, b, m->over && FrameIsEnabled(id));
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto* m = (const FrameMsgMouse*)p1;
        if (m->button == 0 && (b->state & STATE_PUSHED)) {
            // Cleared before the click, so the parent finds the button up during its notifications
            // and b is not used after a possible destruction.
            SetPushed(id, b, false);
            if (m->over && !(style & CTLBTN_STYLE_CLICK_ON_PRESS)) {
                Click(id, b, style);
                if (!FrameIsValid(id))
                    return 0;
            }
        }
        break;
    }
    case FRAME_MSG_KEY_DOWN:
        if (IsHotkey(*b, style, ((const FrameMsgKey*)p1)->key)) {
            Click(id, b, style);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_KEY_FOCUS:
    case FRAME_MSG_MOUSE_FOCUS:
    case FRAME_MSG_SHOW:
        FrameContentInvalidate(id);
        break;
    case FRAME_MSG_TIMER:
        // The blinkSeconds test ignores a timer message that arrives after blinking stopped;
        // otherwise the timer is set again for the next phase.
        if (((const FrameMsgTimer*)p1)->code == TIMER_BLINK && b->blinkSeconds > 0) {
            b->state ^= STATE_BLINK;
            FrameSetTimer(id, TIMER_BLINK, b->blinkSeconds);
            FrameContentInvalidateLayers(id, CTL_LAYER_TEXT_BIT);
        }
        break;
    case CTLBTN_MSG_CLICK:
        // A click by message is ignored while the mouse holds the button down, so the two cannot
        // overlap.
        if (!(b->state & STATE_PUSHED)) {
            Click(id, b, style);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    case CTLBTN_MSG_SET_CHECKED:
        // p1 counts as a flag, any non-null value meaning checked. The parent is not notified and
        // the rest of a radio group is left alone; only Click does those.
        if (((b->state & STATE_CHECKED) != 0) != (p1 != nullptr)) {
            b->state ^= STATE_CHECKED;
            InvalidateLook(id);
        }
        break;
    case CTLBTN_MSG_GET_CHECKED:
        ASSERT_MSG(p2, "checked");
        *(u32*)p2 = b->state & STATE_CHECKED;
        return *(u32*)p2;
    case CTLBTN_MSG_GET_PUSHED:
        ASSERT_MSG(p2, "pushed");
        *(u32*)p2 = (b->state & STATE_PUSHED) ? 1 : 0;
        return *(u32*)p2;
    case CTLBTN_MSG_SET_IMAGE_INDEX:
        b->imageIndex = (u32)(unsigned_ptr)p1;
        FrameContentInvalidateLayers(id, BTN_LAYER_IMAGE_BIT);
        break;
    case CTLBTN_MSG_SET_IMAGE_LIST: {
        HFrameImageList list = (HFrameImageList)p1;
        HFrameImageList old = b->imageList;
        // The new list is duplicated before the old handle is closed, so setting the same list
        // again works. The button owns the duplicate, and the caller keeps its own handle.
        b->imageList = list ? (HFrameImageList)HandleDuplicate(list) : nullptr;
        HandleCloseSafe(old);
        FrameContentInvalidateLayers(id, BTN_LAYER_IMAGE_BIT | CTL_LAYER_TEXT_BIT);
        FrameInvalidateSize(id);
        break;
    }
    case CTLBTN_MSG_SET_CODED:
        ASSERT_MSG(p1, "codedText");
        UnbindMnemonic(id, b);
        // -1 hides the label and lets the coming FRAME_MSG_TEXT_READY through; that message then
        // binds the mnemonic and updates the size.
        b->displayIndex = -1;
        CtlTextAssign(&b->text, (const char16_t*)p1);
        FrameRequestText(id, b->text.Ptr(), 0);
        break;
    case CTLBTN_MSG_SET_PLAIN:
        ASSERT_MSG(p1, "text");
        // The old mnemonic goes first and the new one is bound only once text and displayIndex are
        // both set, because BindMnemonic reads the label through them.
        UnbindMnemonic(id, b);
        b->displayIndex = 0;
        CtlTextAssign(&b->text, (const char16_t*)p1);
        BindMnemonic(id, b);
        FrameContentInvalidateLayers(id, CTL_LAYER_TEXT_BIT);
        FrameInvalidateSize(id);
        break;
    case CTLBTN_MSG_BLINK:
        Blink(id, b, (const float*)p1);
        break;
    case CTLBTN_MSG_DRAW_LABEL:
        DrawLabel(id, (const FrameMsgText*)p1);
        return 0;
    default:
        break;
    }
    // The cases that break also reach the base class, which supplies click focus and Tab
    // navigation, unless the frame was destroyed on the way.
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

void CtlBtnSetChecked(FrameId frameId, int checked) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTLBTN_MSG_SET_CHECKED, CtlArg(checked ? 1 : 0), nullptr);
}

u32 CtlBtnGetChecked(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    // Starts at 0, which is the result if the frame does not answer the message.
    u32 value = 0;
    FrameSendMessage(frameId, CTLBTN_MSG_GET_CHECKED, nullptr, &value);
    return value;
}

u32 CtlBtnGetPushed(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    u32 value = 0;
    FrameSendMessage(frameId, CTLBTN_MSG_GET_PUSHED, nullptr, &value);
    return value;
}

// Two messages, because setting a list keeps the old index. A null list removes the image.
void CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, u32 index) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTLBTN_MSG_SET_IMAGE_LIST, (void*)imageList, nullptr);
    FrameSendMessage(frameId, CTLBTN_MSG_SET_IMAGE_INDEX, CtlArg(index), nullptr);
}

// The text goes through a text request and appears when that is answered; CtlBtnSetLiteral shows
// its text as given, at once.
void CtlBtnSetText(FrameId frameId, const char16_t* codedText) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(codedText, "codedText");
    FrameSendMessage(frameId, CTLBTN_MSG_SET_CODED, (void*)codedText, nullptr);
}

void CtlBtnSetLiteral(FrameId frameId, const char16_t* text) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(text, "text");
    FrameSendMessage(frameId, CTLBTN_MSG_SET_PLAIN, (void*)text, nullptr);
}
