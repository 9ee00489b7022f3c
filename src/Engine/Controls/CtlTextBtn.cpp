// The text button.
#include "Engine/Controls/CtlTextBtn.h"

#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Gr/Model/GrModel.h"

#include <algorithm>

namespace {


// Turns mouse and key input on a text into click notifications and draws that text in a normal or
// a hover colour. A press sets pressed and the release sends the click, unless
// CTL_TEXTBTN_STYLE_CLICK_ON_PRESS sends it on the press. The text array holds a plain text, or a
// coded text followed by its decoding, with textOffset marking the visible part; Request starts a
// decoding and FRAME_MSG_TEXT_READY finishes it. Handlers reach the parent through notifications
// and size changes, either of which may destroy the button, so they check FrameIsValid before
// using the TextBtn object again.
struct TextBtn {
    // Shared by mouse and keys: set while a press is under way that may still become a click.
    u32              pressed = 0;
    TArray<char16_t> text{64};  // coded text and terminator, then the decoded text; or a plain text
    // 0 for plain text, CTL_NOT_DECODED while waiting, otherwise the index just past the coded
    // terminator. In a new button it is 0 with an empty array, which Shows counts as nothing to
    // show.
    u32              textOffset = 0;
    u32              color = 0xFF64BEEB;
    u32              hoverColor = 0xFF78D2FF;
    u32              textFlags = 256;
    // Filled only with CTL_TEXTBTN_STYLE_KEEP_MODELS, so that the glyphs can be recoloured without
    // a new layout.
    TArray<HGrModel> models{64};
    u32              modelColor = 0;
    u32              requestCode = 0;  // the code of the latest decoding request

    ~TextBtn() { CloseModels(); }
    void CloseModels() {
        for (HGrModel model : models)
            HandleClose(model);
        models.Clear();
    }
    bool Shows() const { return textOffset != CTL_NOT_DECODED && textOffset < text.Count(); }
    // Falls back to an empty string, so the text and length queries need no case of their own for
    // a button still waiting.
    const char16_t* Shown() const { return Shows() ? text.Ptr() + textOffset : u""; }
    void Request(FrameId id, u32 code) {
        // Both fields are set before the request, because the answer may arrive inside the call
        // and TEXT_READY compares against them.
        textOffset = CTL_NOT_DECODED;
        requestCode = code;
        FrameRequestText(id, text.Ptr(), code);
    }
};

bool IsPressKey(u32 key) {
    return key == CTL_KEY_ENTER || key == CTL_KEY_SPACE || key == CTL_KEY_KEYPAD_ENTER;
}

void TextBtnInvalidate(FrameId id) {
    FrameContentInvalidate(id);
    FrameInvalidateSize(id);
}

// False when the parent destroyed the button meanwhile.
bool NotifyClick(FrameId id, u32 doubleClick) {
    FrameNotifyParent(id, CTL_TEXTBTN_NOTIFY_CLICK, nullptr, CtlArg(doubleClick));
    return FrameIsValid(id) != 0;
}

}  // namespace

u32 CtlTextBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        TextBtn* b = CtlSlotNew<TextBtn>(hdr);
        FrameRegisterMessage(id, FRAME_MSG_SCALE_SETTING);
        FrameSetCursor(id, 1);
        if (const char16_t* coded = *(const char16_t**)p1) {
            CtlTextAssign(&b->text, coded);
            b->Request(id, 0);  // may be answered at once
        }
        // The decoding may have been answered already and the parent may have destroyed the
        // button, so the base class is called only for a living frame.
        return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
    }
    TextBtn* b = CtlSlot<TextBtn>(hdr);
    if (!b)
        return FrameCallBaseProc(hdr, p1, p2);
    const u32 style = hdr->style;
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<TextBtn>(hdr);
        break;
    case FRAME_MSG_CONTENT_UPDATE: {
        if (!b->Shows())
            break;
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        // Chosen anew at every draw, which is why a change of mouse focus has to invalidate the
        // content.
        const u32 colour = FrameHasMouseFocus(id) ? b->hoverColor : b->color;
        const bool keep = (style & CTL_TEXTBTN_STYLE_KEEP_MODELS) != 0;
        // Old models are closed before the call below refills the list.
        if (keep)
            b->CloseModels();
        FrameContentAddText(id, b->Shown(), 0xFFFFFFFF, &msg->clientRect, TEXT_LAYOUT_VCENTER, FRAME_TEXT_STYLE_DEFAULT,
                            b->textFlags, &colour, nullptr, keep ? &b->models : nullptr, CTL_LAYER_TEXT);
        // Recolours the fresh models with modelColor, the colour CTL_TEXTBTN_MSG_SET_MODEL_COLOR
        // sets.
        if (keep)
            for (HGrModel m : b->models)
                GrModelSetColor(m, &b->modelColor);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        // A button without a visible text takes no room until its decoding arrives and invalidates
        // the size.
        if (!b->Shows()) {
            *msg->size = {0, 0};
            return 1;
        }
        const float4 rect{0, 0, msg->availableWidth, msg->availableHeight};
        FrameMeasureText(msg->size, id, b->Shown(), 0xFFFFFFFF, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, b->textFlags, nullptr);
        return 1;
    }
    case FRAME_MSG_KEY_DOWN:
        if (IsPressKey(((const FrameMsgKey*)p1)->key)) {
            // Set before the notification, since the object may be gone when NotifyClick returns.
            b->pressed = 1;
            if (style & CTL_TEXTBTN_STYLE_CLICK_ON_PRESS)
                return NotifyClick(id, 0) ? 1 : 0;
        }
        break;
    case FRAME_MSG_KEY_UP: {
        const auto* key = (const FrameMsgKey*)p1;
        // A release counts only if the button saw the press, so a key pressed elsewhere and let go
        // here does not click.
        if (IsPressKey(key->key) && b->pressed) {
            // Cleared before the notification, so a CTL_TEXTBTN_MSG_CLICK sent by the parent from
            // its handler is not ignored.
            b->pressed = 0;
            // A key the button loses (it became disabled or goes away) is no release by the user.
            if (key->param && !(style & CTL_TEXTBTN_STYLE_CLICK_ON_PRESS) && !NotifyClick(id, 0))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = (const FrameMsgMouse*)p1;
        if (m->button == 0) {
            b->pressed = 1;
            // Only this path can report a double click; clicks sent on release pass 0.
            if ((style & CTL_TEXTBTN_STYLE_CLICK_ON_PRESS) && !NotifyClick(id, (m->flags & FRAME_MOUSE_FLAG_DOUBLE) ? 1 : 0))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto* m = (const FrameMsgMouse*)p1;
        // Dragging off the button disarms it and dragging back arms it again, so the release
        // clicks only over the button. With click on press the click is already sent and nothing
        // needs tracking.
        if ((m->buttonState & 1) && !(style & CTL_TEXTBTN_STYLE_CLICK_ON_PRESS))
            b->pressed = m->over ? 1 : 0;
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto* m = (const FrameMsgMouse*)p1;
        if (m->button == 0 && b->pressed) {
            b->pressed = 0;
            // The over test matters when the pointer left without a move message that cleared
            // pressed.
            if (m->over && !(style & CTL_TEXTBTN_STYLE_CLICK_ON_PRESS) && !NotifyClick(id, 0))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_FOCUS:
        FrameContentInvalidate(id);
        // p1 is non-null when the mouse enters; the parent gets 1 for that and null when it
        // leaves.
        FrameNotifyParent(id, CTL_TEXTBTN_NOTIFY_HOVER, p1 ? CtlArg(1) : nullptr, nullptr);
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_KEY_FOCUS:
        FrameContentInvalidate(id);
        break;
    case FRAME_MSG_TEXT_READY: {
        const auto* ready = (const FrameMsgTextReady*)p1;
        // Only the answer to the latest request, while the text still waits for it.
        if (ready->code != b->requestCode || b->textOffset != CTL_NOT_DECODED || !b->text.Count())
            break;
        // Taken before the append, so it points at the first decoded character: with 2 coded
        // characters and a terminator it becomes 3.
        b->textOffset = b->text.Count();
        b->text.Append(ready->text, StrLen(ready->text) + 1);
        TextBtnInvalidate(id);  // the parent may destroy the button from the size notification
        if (!FrameIsValid(id))
            return 0;
        FrameNotifyParent(id, CTL_TEXTBTN_NOTIFY_TEXT_READY, CtlArg(ready->code), nullptr);
        if (!FrameIsValid(id))
            return 0;
        break;
    }
    case FRAME_MSG_SCALE_SETTING:
        // Offset 0 is plain text and has nothing to decode again.
        if (b->text.Count() && b->textOffset != 0) {
            const u32 codedCount = StrLen(b->text.Ptr()) + 1;
            // Cuts the old decoding off. A button that was showing has textOffset equal to the new
            // count, so Shows is already false if the size notification below leads to a
            // measurement before Request runs.
            if (b->text.Count() > codedCount)
                b->text.Trim(codedCount);
            TextBtnInvalidate(id);
            if (!FrameIsValid(id))
                return 0;
            // The broadcast's second word serves as the request code, so an answer to an earlier
            // request with another code is dropped.
            b->Request(id, ((const u32*)p1)[1]);  // may be answered at once
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    case CTL_TEXTBTN_MSG_CLICK:
        // A click asked for by message is ignored while the user holds the button down.
        if (!b->pressed && !NotifyClick(id, 0))
            return 0;
        return 0;
    case CTL_TEXTBTN_MSG_GET_COLOR:
        ASSERT_MSG(p1, "color");
        *(u32*)p1 = b->color;
        return 0;
    case CTL_TEXTBTN_MSG_GET_HOVER_COLOR:
        ASSERT_MSG(p1, "hoverColor");
        *(u32*)p1 = b->hoverColor;
        return 0;
    case CTL_TEXTBTN_MSG_GET_TEXT: {
        const auto* out = (const CtlTextBuffer*)p1;
        ASSERT_MSG(out && out->buffer, "text");
        // Without this test chars - 1 would wrap round to the largest u32 and the copy would have
        // no limit.
        if (!out->chars)
            return 0;
        const char16_t* shown = b->Shown();
        // Leaves room for the terminator: with 4 chars, a text of 5 characters is cut to 3 and a
        // terminator.
        const u32 count = std::min(StrLen(shown), out->chars - 1);
        for (u32 i = 0; i < count; ++i)
            out->buffer[i] = shown[i];
        out->buffer[count] = 0;
        return 0;
    }
    case CTL_TEXTBTN_MSG_GET_TEXT_LENGTH:
        ASSERT_MSG(p1, "textLen");
        *(u32*)p1 = StrLen(b->Shown());
        return 0;
    case CTL_TEXTBTN_MSG_SET_COLOR:
        // The colour travels in p1 itself, whereas the get messages take a pointer to write
        // through.
        b->color = (u32)(unsigned_ptr)p1;
        FrameContentInvalidate(id);
        return 0;
    case CTL_TEXTBTN_MSG_SET_TEXT_FLAGS:
        // These flags go into measuring as well as drawing, so the size is invalidated too.
        b->textFlags = (u32)(unsigned_ptr)p1;
        TextBtnInvalidate(id);
        return 0;
    case CTL_TEXTBTN_MSG_SET_HOVER_COLOR:
        b->hoverColor = (u32)(unsigned_ptr)p1;
        FrameContentInvalidate(id);
        return 0;
    case CTL_TEXTBTN_MSG_SET_MODEL_COLOR:
        b->modelColor = (u32)(unsigned_ptr)p1;
        // The loop updates models on screen; with none kept, only the stored colour changes.
        for (HGrModel m : b->models)
            GrModelSetColor(m, &b->modelColor);
        return 0;
    case CTL_TEXTBTN_MSG_SET_CODED_TEXT:
        ASSERT_MSG(p1, "codedText");
        CtlTextAssign(&b->text, (const char16_t*)p1);
        TextBtnInvalidate(id);
        if (!FrameIsValid(id))
            return 0;
        b->Request(id, 0);  // may be answered at once, and the parent may destroy the button then
        return 0;
    case CTL_TEXTBTN_MSG_SET_TEXT: {
        const auto* source = (const CtlTextSource*)p1;
        ASSERT_MSG(source && source->text, "text");
        u32 count = 0;
        // The limit is tested before the character is read, so a source without a terminator works
        // as long as maxChars covers only readable characters.
        while (count < source->maxChars && source->text[count])
            ++count;
        b->text.Clear();
        b->text.Append(source->text, count);
        // Append copied the characters alone; Shown and StrLen need the terminator.
        b->text.Add(0);
        // Marks the text as plain, so TEXT_READY ignores a decoding that is still under way.
        b->textOffset = 0;
        TextBtnInvalidate(id);
        return 0;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void CtlTextBtnSetTextFlags(FrameId frameId, u32 flags) {
    ASSERT_MSG(frameId, "frameId");
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_TEXT_FLAGS, CtlArg(flags), nullptr);
}

void CtlTextBtnSetCodedText(FrameId frameId, const char16_t* codedText) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(codedText, "codedText");
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_CODED_TEXT, (void*)codedText, nullptr);
}

// Copies at most maxChars characters, or fewer if a terminator comes first: 3 turns a text of 5
// characters into its first 3.
void CtlTextBtnSetText(FrameId frameId, const char16_t* text, u32 maxChars) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(text, "text");
    CtlTextSource source{text, maxChars};
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_SET_TEXT, &source, nullptr);
}

// The size in chars includes the terminator. With 0 the buffer is left untouched, not even
// terminated.
void CtlTextBtnGetText(FrameId frameId, char16_t* buffer, u32 chars) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(buffer, "text");
    CtlTextBuffer out{buffer, chars};
    FrameSendMessage(frameId, CTL_TEXTBTN_MSG_GET_TEXT, &out, nullptr);
}
