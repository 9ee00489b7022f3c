/*
 * Shows a message box question that counts down in whole seconds and answers itself with button
 * 4's notification. DlgTimeoutStart sets a timer that is due at once. Each timer message carries
 * the seconds left as its code, renews the text and sets the next timer with the smaller count, so
 * the record has to keep only the question. At zero the parent is notified and the frame destroys
 * itself.
 */
#include "Ui/Dialog/UiDialog.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlMsgBox.h"

#include <cmath>
#include <string>

namespace {

// Buttons 4 (decline, the answer when the time runs out) and 6 (keep).
constexpr u32 TIMEOUT_STYLE = DLG_MSG_STYLE_BTN_4 | DLG_MSG_STYLE_BTN_6;

struct TimeoutRecord {
    std::u16string question;  // coded text
};

}  // namespace

u32 DlgTimeoutProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->param && !*hdr->param)
        *hdr->param = new TimeoutRecord{};
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* create = (FrameMsgClassCreate*)p1;
        *create->style |= TIMEOUT_STYLE;
        *create->baseProc = UiMsgBoxProc;
        *create->baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        auto* record = (TimeoutRecord*)*hdr->param;
        ASSERT_MSG(record, "prop");
        // p1 holds the address of the create parameter, not the text itself. A null at either
        // level leaves the question empty, and the text then carries only the seconds.
        const auto* question = p1 ? *(const char16_t* const*)p1 : nullptr;
        if (question)
            record->question = question;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    case FRAME_MSG_TIMER: {
        const FrameId id = hdr->frameId;
        const auto* timer = (const FrameMsgTimer*)p1;
        const auto* record = (const TimeoutRecord*)*hdr->param;
        const u32 remaining = timer->code;
        const float rounded = std::nearbyint(timer->elapsed);
        // Takes off the time that really passed, not a fixed second: code 10 with 2.6 s elapsed
        // rounds to 3 and leaves 7. The clamp to 0..remaining keeps the unsigned subtraction from
        // wrapping after a long stall.
        const u32 elapsed = rounded <= 0.0f ? 0u : rounded >= (float)remaining ? remaining : (u32)rounded;
        const u32 left = remaining - elapsed;
        const char16_t* text =
            record->question.empty()
                ? TextEncodeIdParams(DLG_TIMEOUT_TEXT, {{TEXT_PARAM_VALUE_1, left}})
                : TextEncodeIdParams(DLG_TIMEOUT_TEXT,
                                     {{TEXT_PARAM_CODED_1, record->question.c_str()}, {TEXT_PARAM_VALUE_1, left}});
        FrameSendMessage(id, DLG_MSG_MSG_SET_TEXT, (void*)text, nullptr);
        if (!FrameIsValid(id))
            return 0;
        if (left == 0) {
            FrameNotifyParent(id, DLG_MSG_NOTIFY_BTN4, nullptr, nullptr);
            if (FrameIsValid(id))
                FrameDestroy(id);
            return 0;
        }
        FrameSetTimer(id, left, 1.0f);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        // The base runs first, while the record still exists; its result is kept for the return.
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        auto* record = (TimeoutRecord*)*hdr->param;
        ASSERT_MSG(record, "prop");
        delete record;
        *hdr->param = nullptr;
        return result;
    }
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

void DlgTimeoutStart(FrameId frameId, u32 seconds) {
    FrameSetTimer(frameId, seconds, 0.0f);
}
