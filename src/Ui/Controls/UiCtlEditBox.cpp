// The edit box skin and its input-method indicator.
#include "Ui/Controls/UiCtlBtn.h"

#include "Ui/Controls/UiCtlImeCand.h"
#include "Ui/Controls/UiCtlPrivate.h"
#include "Ui/Controls/UiTip.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Text/Text.h"

namespace {

using namespace uictl;

constexpr u32 IME_LANG_CHT = 2, IME_LANG_CHS = 3;
constexpr u32 HINT_TEXT = 42;

// These handles belong to the class, not to one frame, so all edit boxes draw with the same ones.
// Class init creates them, class shutdown closes them, and the drawing cases test for null first.
HGrMaterial     s_editCaretMaterial = nullptr;
HGrMaterial     s_selectionMaterial = nullptr;
HFrameImageList s_imeIndicatorList = nullptr;

void AddSolid(FrameId id, const FrameMsgContentAdd* add, HGrMaterial material) {
    const float2 texSize{1, 1}, texPos{0, 0};
    FrameContentAddQuad(id, &add->rect, material, &texSize, &texPos, add->layer, add->modelOut);
}

}  // namespace

// Turns an input-method language and state into an index in the indicator list. On false, *image
// is left as it was and nothing should be drawn.
bool UiCtlEditBoxImeImage(u32 language, u32 state, u32* image) {
    if (language == 0 || language == 5)
        return false;
    const u32 high = state >> 16;
    u32 index;
    // With the upper half of the state empty, a nonzero state picks the image numbered like the
    // language and a zero state picks image 0. Language 3 with state 1 gives 3. With the upper
    // half set, language 3 and state 0x20000 give 15 + 2 = 17.
    if (high == 0) {
        index = state ? language : 0;
    } else if (language == IME_LANG_CHT) {
        index = 4 + high;
    } else if (language == IME_LANG_CHS) {
        index = 15 + high;
    } else {
        LogMsg(LOG_DEBUG, "UiCtlEditBox: no input-method indicator for language %u with state 0x%X", language, state);
        return false;
    }
    // The upper half can be as large as 65535, so the sum is checked against the image count the
    // list was built with.
    if (index >= UI_CTL_IME_IMAGES) {
        LogMsg(LOG_DEBUG, "UiCtlEditBox: no input-method indicator %u (language %u, state 0x%X)", index, language, state);
        return false;
    }
    *image = index;
    return true;
}

u32 UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        // A second init without a shutdown would overwrite live handles and leak them.
        ASSERT_MSG(!s_editCaretMaterial, "!s_editCaretMaterial");
        const u32 caret = 0xFFF0F0F0, selection = 0x60A096DC;
        s_editCaretMaterial = GrMaterialCreateColor(&caret, SOLID_MATERIAL_FLAGS, 0);
        s_selectionMaterial = GrMaterialCreateColor(&selection, SOLID_MATERIAL_FLAGS, 0);
        s_imeIndicatorList = MakeImageList(17, 7, 0, 17, 17, 128, 128, 8959, UI_CTL_IME_IMAGES);
        return 0;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        // Closing and nulling go together: a later class init asserts that the caret material is
        // null.
        for (HGrMaterial* m : {&s_editCaretMaterial, &s_selectionMaterial}) {
            if (*m)
                HandleClose(*m);
            *m = nullptr;
        }
        if (s_imeIndicatorList)
            HandleClose(s_imeIndicatorList);
        s_imeIndicatorList = nullptr;
        return 0;
    // The label colour depends on the enabled state, so the content has to be built again. The
    // message still goes on to the base.
    case FRAME_MSG_ENABLE:
        FrameContentInvalidate(id);
        break;
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {6, 3, 6, 3};
        return 0;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        switch (add->element) {
        case CTL_EDIT_ELEMENT_BACKGROUND: {
            bool lit = false;
            if (FrameHasKeyFocus(id)) {
                // Stays 0, meaning editable, if nothing answers the query. Handling a message can
                // destroy the frame, so its validity is tested before anything is drawn.
                u32 readOnly = 0;
                FrameSendMessage(id, CTL_EDIT_MSG_GET_READ_ONLY, nullptr, &readOnly);
                if (!FrameIsValid(id))
                    return 0;
                lit = readOnly == 0;
            }
            // The lit art needs both key focus and an editable box; a focused read-only box gets
            // the same art as an unfocused one.
            AddArtThirds(id, add->rect, lit ? 134717 : 134716, 32, 16, add->layer, add->modelOut);
            return 0;
        }
        case CTL_EDIT_ELEMENT_CARET:
            if (s_editCaretMaterial)
                AddSolid(id, add, s_editCaretMaterial);
            return 0;
        case CTL_EDIT_ELEMENT_INDICATOR: {
            u32 image = 0;
            // Focus is tested first, so an unfocused box neither reads the input-method state nor
            // draws an indicator. The element counts as handled either way and does not reach the
            // base.
            if (FrameHasKeyFocus(id) && s_imeIndicatorList &&
                UiCtlEditBoxImeImage(EventGetImeFlags(), EventGetImeCode(), &image))
                FrameContentAddImage(id, &add->rect, s_imeIndicatorList, image, add->layer, add->modelOut);
            return 0;
        }
        case CTL_EDIT_ELEMENT_SELECTION:
            if (s_selectionMaterial)
                AddSolid(id, add, s_selectionMaterial);
            return 0;
        default:
            break;
        }
        break;
    }
    case CTLBTN_MSG_DRAW_LABEL: {
        const auto* t = (const FrameMsgText*)p1;
        // Disabled text is grey, enabled text near white; the pointer to this local is valid for
        // the length of the call below.
        const u32 colour = FrameIsEnabled(id) ? 0xFFF0F0F0 : 0xFFA0A0A0;
        FrameContentAddText(id, t->text, t->charCount, &t->rect, t->layoutFlags, FRAME_TEXT_STYLE_DEFAULT, t->fontFlags,
                            &colour, nullptr, t->models, 6);
        return 0;
    }
    // The answer is filled in and the message then still goes to the base, as with the child
    // procedures below.
    case CTL_EDIT_MSG_GET_CAPS_WARNING:
        if (p2)
            *(CtlEditCapsWarning*)p2 = {TextEncodeId(HINT_TEXT), UiTipTextProc};
        break;
    case CTL_EDIT_MSG_GET_CHILD_PROCS:
        // This answer has no null test besides the assertion: the sender must supply the record.
        ASSERT_MSG(p2, "param");
        *(CtlEditChildProcs*)p2 = {UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
        break;
    default:
        break;
    }
    // A frame destroyed while a message was handled must not be passed to the base, so the result
    // is then 0.
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// An edit control made of two layers: CtlEditProc is the base that supplies the behaviour, and
// UiCtlEditBoxProc is added to the same frame for the looks.
u32 UiCtlEditProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlEditProc;
        return 0;
    case FRAME_MSG_CREATE:
        // The skin class is added before the create message goes down to the base, so it is
        // already in place while the base builds the control.
        FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0);
        break;
    default:
        break;
    }
    return FrameIsValid(hdr->frameId) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// Works like UiCtlEditProc on top of the autocomplete control, and additionally names the
// procedures for the suggestion list and its frame.
u32 UiCtlEditAutoProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlEditAutoCompleteProc;
        return 0;
    case FRAME_MSG_CREATE:
        FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0);
        break;
    // Answered here in full: the base does not see this message, even when p2 is null.
    case CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST_INFO:
        if (p2)
            *(CtlEditAutoCompleteListInfo*)p2 = {UiCtlTextSelectableProc, UiCtlEditListFrameProc, 1.0f, -1.0f, 0, 0, 100.0f};
        return 0;
    default:
        break;
    }
    return FrameIsValid(hdr->frameId) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
