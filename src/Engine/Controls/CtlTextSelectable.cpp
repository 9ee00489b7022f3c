// The selectable text and the natural text order.
#include "Engine/Controls/CtlTextBtn.h"

#include "Engine/Controls/CtlPrivate.h"

#include <algorithm>
#include <cstdio>

namespace {


// Implements a text control that can be hovered, selected and activated, with an optional number
// column before the text. CtlTextSelectableProc keeps one Selectable per frame; measuring and
// drawing read that record. Coded text is sent out for decoding, and the answer returns as
// FRAME_MSG_TEXT_READY, perhaps within the request itself. Mouse input does not change the
// selection flag: the parent is notified, and the flag changes when a select or deselect message
// arrives. A parent may destroy the frame during a notification, so the record must not be used
// afterwards until FrameIsValid has confirmed the frame.
struct Selectable {
    FrameId          frameId = 0;
    u32              m_selected = 0;
    u32              m_selectable = 1;
    TArray<char16_t> text{128};  // coded text and terminator, then the decoded text; or a plain text
    // Where the text to show starts within the array: 0 for a plain text, CTL_NOT_DECODED while an
    // answer is awaited, otherwise the length of the coded part with its terminator.
    u32              m_textResolvedOffset = 0;
    u32              textFlags = 0;
    // -1 means no number: the column is then neither measured nor drawn.
    i32              number = -1;
    float            numberWidth = 0;
    u32              requestCode = 0;  // the code of the latest decoding request

    // A cleared array fails the second test, as offset 0 is not below a count of 0. So does a
    // coded text whose decoded part was trimmed away.
    bool Shows() const { return m_textResolvedOffset != CTL_NOT_DECODED && m_textResolvedOffset < text.Count(); }
    const char16_t* Shown() const { return Shows() ? text.Ptr() + m_textResolvedOffset : u""; }
    // The offset and code are set before the request goes out, because the answer may arrive
    // inside FrameRequestText and is accepted only if both match. Nothing here may touch the
    // record after that call, since the frame may be gone.
    void Request(FrameId id, u32 code) {
        m_textResolvedOffset = CTL_NOT_DECODED;
        requestCode = code;
        FrameRequestText(id, text.Ptr(), code);
    }
};

void InvalidateText(FrameId id) {
    FrameContentInvalidateLayers(id, CTL_LAYER_TEXT_BIT);
    FrameInvalidateSize(id);
}

// Returns false when the frame did not survive the notification; the caller must then return
// without using its Selectable pointer again.
bool SelectableNotify(FrameId id, u32 notifyId, void* p1) {
    FrameNotifyParent(id, notifyId, p1, nullptr);
    return FrameIsValid(id) != 0;
}

// Draws by sending messages to the frame itself, which CtlTextSelectableProc answers with AddText
// and Background. The record behind s goes away with the frame, so validity is checked after each
// text message.
void SelectableDraw(FrameId id, const Selectable& s, const FrameMsgContentUpdate* msg) {
    if (msg->dirtyLayers & CTL_LAYER_TEXT_BIT) {
        const float4 client = msg->clientRect;
        float x = client.x0;
        if (s.number != -1) {
            // The longest value, -2147483648, takes 11 characters and a terminator, so 16 are
            // enough.
            char digits[16];
            std::snprintf(digits, sizeof(digits), "%i", s.number);
            char16_t wide[16];
            u32 n = 0;
            for (; digits[n]; ++n)
                wide[n] = (char16_t)digits[n];
            wide[n] = 0;
            // The column is cut at the right edge of the client area, and the text starts where it
            // ends. In an area from 0 to 100, a width of 30 gives the number 0 to 30 and the text
            // 30 to 100; a width of 120 leaves the text no room.
            const float4 numberRect{client.x0, client.y0, std::min(client.x0 + s.numberWidth, client.x1), client.y1};
            FrameSendTextMessage(id, CTL_TEXTSELECTABLE_MSG_NUMBER_TEXT, wide, 0xFFFFFFFF, &numberRect, s.textFlags, 0, 0,
                                 nullptr, nullptr);
            if (!FrameIsValid(id))
                return;
            x = std::min(client.x0 + s.numberWidth, client.x1);
        }
        if (s.Shows()) {
            const float4 textRect{x, client.y0, client.x1, client.y1};
            FrameSendTextMessage(id, CTL_TEXTSELECTABLE_MSG_TEXT, s.Shown(), 0xFFFFFFFF, &textRect, s.textFlags, 0, 0,
                                 nullptr, nullptr);
            if (!FrameIsValid(id))
                return;
        }
    }
    // Sent whichever layers are dirty, because Background does its own layer test.
    FrameSendMessage(id, CTL_TEXTSELECTABLE_MSG_BACKGROUND, (void*)msg, nullptr);
}

// The grey override is passed just for a disabled frame, which is why FRAME_MSG_ENABLE has to
// redraw the text layer.
void AddText(FrameId id, const FrameMsgText* msg) {
    const u32 disabled = 0xFF808080;
    FrameContentAddText(id, msg->text, msg->charCount, &msg->rect, msg->layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                        msg->fontFlags, FrameIsEnabled(id) ? nullptr : &disabled, msg->params, msg->models, CTL_LAYER_TEXT);
}

// An unselectable text gets no background, and neither does one that is neither selected nor
// hovered. Hovering a selected text changes 0xFF808080 to 0xFF969696.
void Background(FrameId id, const Selectable& s, const FrameMsgContentUpdate* msg) {
    if (!(msg->dirtyLayers & 1) || !s.m_selectable)
        return;
    const bool hover = FrameHasMouseFocus(id) != 0;
    u32 colour = 0;
    if (s.m_selected)
        colour = hover ? 0xFF969696 : 0xFF808080;
    else if (hover)
        colour = 0xFF404040;
    if (!colour)
        return;
    HGrMaterial material = GrMaterialCreateColor(&colour, 0x20003E0, 0);
    const float2 size{1, 1}, pos{0, 0};
    FrameContentAddQuad(id, &msg->frameRect, material, &size, &pos, 0, nullptr);
    // The handle created for this quad is closed here, so repeated redraws do not pile up handles.
    HandleClose(material);
}

// While nothing can be shown, a single-line control still claims one line of height, so its row
// does not collapse while a text is being decoded; other styles claim nothing. In the clamps here
// an available size of 0 or less sets no limit.
void SelectableMeasure(FrameId id, const Selectable& s, u32 style, FrameMsgMeasure* msg) {
    if (s.Shows()) {
        const float4 rect{0, 0, msg->availableWidth, msg->availableHeight};
        FrameMeasureText(msg->size, id, s.Shown(), 0xFFFFFFFF, &rect, s.textFlags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    } else if (style & CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE) {
        const float line = FrameGetFontHeight(id);
        *msg->size = {0, msg->availableHeight > 0 ? std::min(line, msg->availableHeight) : line};
    } else {
        *msg->size = {0, 0};
    }
    // The column adds to the width of the text: 90 plus 30 with 100 available gives 120, which is
    // cut to 100.
    if (s.number != -1) {
        msg->size->x += s.numberWidth;
        if (msg->availableWidth > 0)
            msg->size->x = std::min(msg->size->x, msg->availableWidth);
    }
    if (msg->availableHeight > 0)
        msg->size->y = std::min(msg->size->y, msg->availableHeight);
}

// Whether the array holds the text (with its terminator) exactly.
bool SameText(const TArray<char16_t>& array, const char16_t* text) {
    const u32 length = StrLen(text);
    // The array may go on after the terminator with a decoded text, so a larger count is no
    // mismatch. Comparing the terminator too rejects a mere prefix: against a stored "abc", the
    // text "ab" differs at index 2.
    if (array.Count() < length + 1)
        return false;
    for (u32 i = 0; i <= length; ++i)
        if (array[i] != text[i])
            return false;
    return true;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

// A case that breaks hands its message on to the base procedure, while one that returns ends it
// here. Cases that find the frame gone return at once, so the base procedure is not called for a
// destroyed frame.
u32 CtlTextSelectableProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        Selectable* s = CtlSlotNew<Selectable>(hdr);
        s->frameId = id;
        s->textFlags = (hdr->style & CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE) ? TEXT_LAYOUT_ONE_LINE : 0;
        // Subscribes to the scale message, on which a coded text is requested again.
        FrameRegisterMessage(id, FRAME_MSG_SCALE_SETTING);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    Selectable* s = CtlSlot<Selectable>(hdr);
    // Past this test the cases may use s without a null check.
    if (!s)
        return FrameCallBaseProc(hdr, p1, p2);
    const u32 style = hdr->style;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // From here on s dangles; the base call after the break uses nothing but the message.
        CtlSlotDelete<Selectable>(hdr);
        break;
    case FRAME_MSG_CONTENT_UPDATE:
        SelectableDraw(id, *s, (const FrameMsgContentUpdate*)p1);
        return 0;
    case FRAME_MSG_GET_MARGINS:
        ASSERT_MSG(p2, "param");
        *(float4*)p2 = {1, 2, 1, 0};  // {left, bottom, right, top}
        return 0;
    case FRAME_MSG_MEASURE:
        SelectableMeasure(id, *s, style, (FrameMsgMeasure*)p1);
        return 1;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = (const FrameMsgMouse*)p1;
        // The select notification goes out before the activate one, so the parent can select the
        // text before it acts on it. If the frame dies in the first, the second is not sent.
        if (m->button == 0 && s->m_selectable) {
            if (!s->m_selected && !SelectableNotify(id, CTL_TEXTSELECTABLE_NOTIFY_SELECT, nullptr))
                return 0;
            if (!(style & CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE) &&
                !SelectableNotify(id, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE, p1))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto* m = (const FrameMsgMouse*)p1;
        // The release must happen over the control: moving off before letting go of the button
        // gives no activation.
        if (m->button == 0 && m->over && s->m_selectable && (style & CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE) &&
            !SelectableNotify(id, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE, p1))
            return 0;
        break;
    }
    case FRAME_MSG_MOUSE_MOVE:
        // Once the parent has selected the text, further moves over it send nothing.
        if ((style & CTL_TEXTSELECTABLE_STYLE_SELECT_ON_HOVER) && s->m_selectable && !s->m_selected &&
            ((const FrameMsgMouse*)p1)->over && !SelectableNotify(id, CTL_TEXTSELECTABLE_NOTIFY_SELECT, nullptr))
            return 0;
        break;
    case FRAME_MSG_MOUSE_FOCUS:
        // The background colour depends on hover, so a focus change needs a redraw.
        FrameContentInvalidate(id);
        break;
    case FRAME_MSG_ENABLE:
        FrameContentInvalidateLayers(id, CTL_LAYER_TEXT_BIT);
        // A null p1 means the frame is being disabled; a selected text then asks its parent to
        // deselect it.
        if (!p1 && s->m_selected && !SelectableNotify(id, CTL_TEXTSELECTABLE_NOTIFY_DESELECT, nullptr))
            return 0;
        break;
    case FRAME_MSG_TEXT_READY: {
        const auto* ready = (const FrameMsgTextReady*)p1;
        // Only the answer to the latest request, while the text still waits for it.
        if (ready->code != s->requestCode || s->m_textResolvedOffset != CTL_NOT_DECODED || !s->text.Count())
            break;
        // The decoded text is put behind the coded part, which stays for later requests. A coded
        // text of two characters has a count of 3 with its terminator, so the decoded text starts
        // at index 3.
        s->m_textResolvedOffset = s->text.Count();
        s->text.Append(ready->text, StrLen(ready->text) + 1);
        InvalidateText(id);  // the parent may destroy the text from the size notification
        if (!FrameIsValid(id) || !SelectableNotify(id, CTL_TEXTSELECTABLE_NOTIFY_TEXT_READY, CtlArg(ready->code)))
            return 0;
        break;
    }
    case FRAME_MSG_SCALE_SETTING:
        // A plain text has offset 0 and needs no new decoding. For a coded one the old decoded
        // part is cut off: with offset 3 and the count back at 3, Shows gives false until the new
        // answer arrives.
        if (s->m_textResolvedOffset != 0 && s->text.Count() && s->text[0]) {
            const u32 codedCount = StrLen(s->text.Ptr()) + 1;
            if (s->text.Count() > codedCount)
                s->text.Trim(codedCount);
            InvalidateText(id);
            if (!FrameIsValid(id))
                return 0;
            s->Request(id, ((const u32*)p1)[1]);  // may be answered at once
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    case FRAME_MSG_TEXT_STYLE:
        InvalidateText(id);
        break;
    case CTL_TEXTSELECTABLE_MSG_DESELECT:
        // The sender has to know the state: deselecting an unselected text asserts, just as
        // selecting a selected one does.
        ASSERT_MSG(s->m_selected, "m_selected");
        s->m_selected = 0;
        FrameContentInvalidate(id);
        return 0;
    case CTL_TEXTSELECTABLE_MSG_SELECT:
        ASSERT_MSG(!s->m_selected, "!m_selected");
        ASSERT_MSG(s->m_selectable, "m_selectable");
        s->m_selected = 1;
        FrameContentInvalidate(id);
        return 0;
    case CTL_TEXTSELECTABLE_MSG_GET_NUMBER:
        ASSERT_MSG(p2, "number");
        *(CtlTextNumber*)p2 = {s->number, s->numberWidth};
        return 0;
    case CTL_TEXTSELECTABLE_MSG_IS_SELECTABLE:
        ASSERT_MSG(p2, "selectable");
        *(u32*)p2 = s->m_selectable;
        return 0;
    case CTL_TEXTSELECTABLE_MSG_IS_SELECTED:
        ASSERT_MSG(p2, "selected");
        *(u32*)p2 = s->m_selected;
        return 0;
    case CTL_TEXTSELECTABLE_MSG_GET_TEXT: {
        auto* out = (TArray<char16_t>*)p2;
        ASSERT_MSG(out, "unencodedText");
        const char16_t* shown = s->Shown();
        // The old content of the array is replaced, and the terminator is copied too, so the
        // result can be read as a string.
        out->Clear();
        out->Append(shown, StrLen(shown) + 1);
        return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_NUMBER: {
        const auto* number = (const CtlTextNumber*)p1;
        ASSERT_MSG(number, "number");
        if (number->number != s->number || number->numberWidth != s->numberWidth) {
            s->number = number->number;
            s->numberWidth = number->numberWidth;
            InvalidateText(id);
        }
        return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE: {
        const u32 selectable = p1 ? 1 : 0;
        if (selectable == s->m_selectable)
            return 0;
        // Stored before the parent hears of it, so a query from inside the notification sees the
        // new state. m_selected stays set until the deselect message comes.
        s->m_selectable = selectable;
        FrameContentInvalidate(id);
        if (!selectable && s->m_selected)
            SelectableNotify(id, CTL_TEXTSELECTABLE_NOTIFY_DESELECT, nullptr);
        return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT:
    case CTL_TEXTSELECTABLE_MSG_SET_TEXT: {
        const auto* text = (const char16_t*)p1;
        const bool coded = hdr->msgId == CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT;
        if (!text) {
            // With the offset at 0, an answer still on its way fails the CTL_NOT_DECODED test and
            // is dropped.
            s->text.Clear();
            s->m_textResolvedOffset = 0;
            s->requestCode = 0;
            InvalidateText(id);
            return 0;
        }
        // The same text does nothing: for a coded text the coded part, for a plain one the text.
        if (coded == (s->m_textResolvedOffset != 0) && SameText(s->text, text))
            return 0;
        CtlTextAssign(&s->text, text);
        InvalidateText(id);
        if (!FrameIsValid(id))
            return 0;
        if (coded)
            s->Request(id, 0);  // may be answered at once, and the owner may destroy the text then
        else
            s->m_textResolvedOffset = 0;
        return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_TEXT:
    case CTL_TEXTSELECTABLE_MSG_NUMBER_TEXT:
        AddText(id, (const FrameMsgText*)p1);
        return 0;
    case CTL_TEXTSELECTABLE_MSG_BACKGROUND:
        Background(id, *s, (const FrameMsgContentUpdate*)p1);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* out) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(out, "unencodedText");
    FrameSendMessage(frameId, CTL_TEXTSELECTABLE_MSG_GET_TEXT, nullptr, out);
}

void CtlTextSelectableSetNumber(FrameId frameId, i32 number, float width) {
    ASSERT_MSG(frameId, "frameId");
    CtlTextNumber record{number, width};
    FrameSendMessage(frameId, CTL_TEXTSELECTABLE_MSG_SET_NUMBER, &record, nullptr);
}

u32 CtlTextSelectableIsSelectable(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    // Stays 0 if the frame does not answer the message.
    u32 out = 0;
    FrameSendMessage(frameId, CTL_TEXTSELECTABLE_MSG_IS_SELECTABLE, nullptr, &out);
    return out;
}

u32 CtlTextSelectableIsSelected(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    u32 out = 0;
    FrameSendMessage(frameId, CTL_TEXTSELECTABLE_MSG_IS_SELECTED, nullptr, &out);
    return out;
}

// Gives 1 when A sorts after B and 0 otherwise, so equal texts and A before B look the same to the
// caller. The shown texts are compared, not the coded ones.
int CtlTextSelectableSortHandler(FrameId frameIdA, FrameId frameIdB) {
    TArray<char16_t> a(128), b(128);
    CtlTextSelectableGetText(frameIdA, &a);
    CtlTextSelectableGetText(frameIdB, &b);
    return CtlTextNaturalCompare(a.Ptr(), b.Ptr()) > 0 ? 1 : 0;
}

// Walks both strings together, reading digit runs as numbers and comparing other characters by
// code unit. A difference between two numbers is remembered in num1 and num2 and not returned at
// once. For "item2" and "item10" the walk reads 2 and 10, reaches both ends and returns -1.
int CtlTextNaturalCompare(const char16_t* str1, const char16_t* str2) {
    ASSERT_MSG(str1, "str1");
    ASSERT_MSG(str2, "str2");
    u32 num1 = 0, num2 = 0;
    for (;;) {
        const char16_t c1 = *str1, c2 = *str2;
        if (IsDigit(c1) && IsDigit(c2)) {
            // An earlier pair of numbers decides before a later pair overwrites it: "2.1" against
            // "10.1" returns -1 here, at the second run of digits.
            if (num1 != num2)
                return num1 > num2 ? 1 : -1;
            char16_t* end1 = nullptr;
            char16_t* end2 = nullptr;
            num1 = StrToUnsigned(str1, &end1, 0);
            num2 = StrToUnsigned(str2, &end2, 0);
            // A digit always reads as a number; the walk moves on by at least that digit.
            str1 = end1 > str1 ? end1 : str1 + 1;
            str2 = end2 > str2 ? end2 : str2 + 1;
            continue;
        }
        if (c1 != c2)
            return c1 > c2 ? 1 : -1;
        // Both strings end together here, so the last numbers read settle the order.
        if (!c1)
            return num1 == num2 ? 0 : (num1 > num2 ? 1 : -1);
        ++str1;
        ++str2;
    }
}
