// The text label.
#include "Engine/Controls/CtlText.h"

#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Gr/Model/GrModel.h"

namespace {


// Shows a text that is either plain or decoded from a coded string by an asynchronous request. One
// array holds the coded text, its terminator and then the decoded text, and displayIndex says
// where the visible part starts: -1 while an answer is awaited, 0 for plain text, otherwise just
// past the coded terminator. Setting a text or a scale-setting broadcast changes that state in
// CtlTextProc, and FRAME_MSG_TEXT_READY completes it. Measuring and drawing read the text through
// Shows and Shown. The waiting state and request code must be set before FrameRequestText, or an
// immediate answer would be dropped.
struct Label {
    TArray<char16_t> text{128};  // coded text and terminator, then the decoded text; or a plain text
    i32              displayIndex = -1;
    u32              requestCode = 0;  // of the decoding the coded text waits for
    u32              color = 0;
    u32              fontFlags = 0;
    TArray<HGrModel> models{64};  // the model variant's glyph models
    u32              modelColor = 0xFFFFFFFF;

    ~Label() {
        CloseModels();
        text.Free();
        models.Free();
    }
    void CloseModels() {
        for (HGrModel model : models)
            HandleClose(model);
        models.Clear();
    }
    bool Shows() const { return displayIndex >= 0 && (u32)displayIndex < text.Count(); }
    const char16_t* Shown() const { return text.Ptr() + displayIndex; }
};

// With nothing to show, a one-line label still claims one line of height, so its layout does not
// collapse while a decoding is awaited; other labels measure zero.
void TextMeasure(FrameId id, const Label& label, FrameMsgMeasure* msg, u32 style) {
    if (!label.Shows()) {
        *msg->size = {0, (style & CTLTEXT_STYLE_ONE_LINE) ? FrameGetFontHeight(id) : 0.0f};
        return;
    }
    const float4 rect{0, 0, msg->availableWidth, msg->availableHeight};
    FrameMeasureText(msg->size, id, label.Shown(), 0xFFFFFFFF, &rect, CtlTextLayoutFlags(style),
                     FRAME_TEXT_STYLE_DEFAULT, label.fontFlags, nullptr);
}

void TextContentUpdate(FrameId id, Label* label, const FrameMsgContentUpdate* msg, u32 style) {
    if (!(msg->dirtyLayers & CTL_LAYER_TEXT_BIT) || !label->text.Count() || !label->Shows())
        return;
    const bool model = (style & CTLTEXT_STYLE_MODEL) != 0;
    // The old handles are closed and the list emptied first, because the call below fills the same
    // list with the new models.
    if (model)
        label->CloseModels();
    const float4 rect{0, 0, msg->width, msg->height};
    FrameContentAddText(id, label->Shown(), 0xFFFFFFFF, &rect, CtlTextLayoutFlags(style), FRAME_TEXT_STYLE_DEFAULT,
                        label->fontFlags, label->color ? &label->color : nullptr, nullptr,
                        model ? &label->models : nullptr, CTL_LAYER_TEXT);
    // New models do not know the label's colour yet, so it is applied after each layout.
    if (model)
        for (HGrModel m : label->models)
            GrModelSetColor(m, &label->modelColor);
}

// Pass size as true when the text's extent can change. The parent may then react to the size
// change, even by destroying the label.
void TextInvalidate(FrameId id, bool size) {
    FrameContentInvalidateLayers(id, CTL_LAYER_TEXT_BIT);
    if (size)
        FrameInvalidateSize(id);
}

}  // namespace

// Translates bit by bit because the two orders differ: VCENTER (0x20000) becomes 0x4 while the
// lower BOTTOM (0x10000) becomes 0x8, so a shift would not do. CENTER with VCENTER, 0x24000, gives
// 0x5.
u32 CtlTextLayoutFlags(u32 style) {
    u32 flags = 0;
    if (style & CTLTEXT_STYLE_CENTER)
        flags |= 0x1;
    if (style & CTLTEXT_STYLE_RIGHT)
        flags |= 0x2;
    if (style & CTLTEXT_STYLE_VCENTER)
        flags |= 0x4;
    if (style & CTLTEXT_STYLE_BOTTOM)
        flags |= 0x8;
    if (style & CTLTEXT_STYLE_ONE_LINE)
        flags |= 0x10;
    return flags;
}

u32 CtlTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        Label* label = CtlSlotNew<Label>(hdr);
        // p1 points to the create parameter, itself a pointer; null creates an empty label that
        // requests nothing.
        const char16_t* coded = *(const char16_t**)p1;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        FrameGamepadSetFlags(id, 0, FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_AUTO_FOCUS);  // no gamepad target
        // Without this registration the label would not be told to decode its text again.
        FrameRegisterMessage(id, FRAME_MSG_SCALE_SETTING);
        if (coded) {
            CtlTextAssign(&label->text, coded);
            label->requestCode = 0;
            FrameRequestText(id, label->text.Ptr(), 0);
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
    Label* label = CtlSlot<Label>(hdr);
    if (!label)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Label>(hdr);
        break;
    case FRAME_MSG_TEXT_READY: {
        const auto* ready = (const FrameMsgTextReady*)p1;
        // Only the answer to the latest request, while the coded text still waits for it, counts:
        // a plain text set since then stays.
        if (label->displayIndex >= 0 || ready->code != label->requestCode)
            break;
        // Taken before the append, so it is the index of the first decoded character. A coded text
        // of 3 characters and its terminator fill 0 to 3, and the decoded text starts at 4.
        label->displayIndex = (i32)label->text.Count();
        label->text.Append(ready->text, StrLen(ready->text) + 1);
        TextInvalidate(id, true);  // the parent may destroy the label from the size notification
        if (!FrameIsValid(id))
            return 0;
        FrameNotifyParent(id, CTLTEXT_NOTIFY_READY, CtlArg(ready->code), nullptr);
        if (!FrameIsValid(id))
            return 0;
        break;
    }
    case FRAME_MSG_SCALE_SETTING:
        // Index 0 means plain text, which has no coded form to decode again.
        if (label->text.Count() && label->displayIndex != 0) {
            // StrLen stops at the first terminator and so measures the coded part alone. With 2
            // coded and 5 decoded characters the array holds 9 and is trimmed to 3.
            const u32 codedCount = StrLen(label->text.Ptr()) + 1;
            if (label->text.Count() > codedCount)
                label->text.Trim(codedCount);
            label->displayIndex = -1;
            // The broadcast's second word becomes the new request code, so TEXT_READY can tell a
            // late answer with another code from the one awaited.
            label->requestCode = ((const u32*)p1)[1];
            TextInvalidate(id, true);  // the parent may destroy the label from the size notification
            if (!FrameIsValid(id))
                return 0;
            // Requested last, after the validity check, since the label's array must still exist
            // here.
            FrameRequestText(id, label->text.Ptr(), label->requestCode);
        }
        break;
    case FRAME_MSG_CONTENT_UPDATE:
        TextContentUpdate(id, label, (const FrameMsgContentUpdate*)p1, hdr->style);
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameContentInvalidate(id);
        FrameInvalidateSize(id);
        break;
    case FRAME_MSG_MEASURE:
        TextMeasure(id, *label, (FrameMsgMeasure*)p1, hdr->style);
        break;
    case CTLTEXT_MSG_GET_CODED: {
        auto* out = (TArray<char16_t>*)p2;
        ASSERT_MSG(out, "codedText");
        CtlTextCopyOut(out, label->text.Count() ? label->text.Ptr() : nullptr);
        break;
    }
    case CTLTEXT_MSG_GET_COLOR:
        ASSERT_MSG(p2, "color");
        *(u32*)p2 = label->color;
        break;
    case CTLTEXT_MSG_GET_SHOWN: {
        auto* out = (TArray<char16_t>*)p2;
        ASSERT_MSG(out, "decodedText");
        CtlTextCopyOut(out, label->Shows() ? label->Shown() : nullptr);
        break;
    }
    case CTLTEXT_MSG_SET_MODEL_COLOR: {
        ASSERT_MSG(FrameTestStyles(id, CTLTEXT_STYLE_MODEL), "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
        ASSERT_MSG(p1, "color");
        const u32 color = *(const u32*)p1;
        if (color != label->modelColor) {
            label->modelColor = color;
            // Recolours the models already drawn, with no new layout; TextContentUpdate gives
            // later models the same colour.
            for (HGrModel m : label->models)
                GrModelSetColor(m, &label->modelColor);
        }
        break;
    }
    case CTLTEXT_MSG_SET_COLOR: {
        ASSERT_MSG(p1, "color");
        const u32 color = *(const u32*)p1;
        if (color != label->color) {
            label->color = color;
            // A colour does not alter the extent, so only the text layer is redrawn.
            TextInvalidate(id, false);
        }
        break;
    }
    case CTLTEXT_MSG_SET_FONT_FLAGS: {
        const u32 flags = (u32)(unsigned_ptr)p1;
        if (flags != label->fontFlags) {
            label->fontFlags = flags;
            // Font flags go into the measuring too, so the size is invalidated as well.
            TextInvalidate(id, true);
        }
        break;
    }
    case CTLTEXT_MSG_SET_CODED:
        ASSERT_MSG(p1, "codedText");
        // Put back to waiting before the request. No redraw is asked for here; that happens when
        // the answer arrives.
        label->displayIndex = -1;
        label->requestCode = 0;
        CtlTextAssign(&label->text, (const char16_t*)p1);
        FrameRequestText(id, label->text.Ptr(), 0);
        break;
    case CTLTEXT_MSG_SET_PLAIN:
        ASSERT_MSG(p1, "text");
        // Index 0 also makes TEXT_READY drop an answer still under way, which would otherwise be
        // appended to the plain text.
        label->displayIndex = 0;
        CtlTextAssign(&label->text, (const char16_t*)p1);
        TextInvalidate(id, true);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void CtlTextSetText(FrameId frameId, const char16_t* codedText) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(codedText, "codedText");
    FrameSendMessage(frameId, CTLTEXT_MSG_SET_CODED, (void*)codedText, nullptr);
}

void CtlTextSetLiteral(FrameId frameId, const char16_t* text) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(text, "text");
    FrameSendMessage(frameId, CTLTEXT_MSG_SET_PLAIN, (void*)text, nullptr);
}

void CtlTextGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(decodedText, "decodedText");
    // Filled with a lone terminator beforehand, so the caller holds a valid empty string even if
    // the frame does not answer the message.
    decodedText->Clear();
    decodedText->Add(0);
    FrameSendMessage(frameId, CTLTEXT_MSG_GET_SHOWN, nullptr, decodedText);
}
