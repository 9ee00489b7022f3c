/*
 * Runs a yes/no dialog with a message and an icon, which can hold back the Yes button for a short
 * countdown. Creation builds the children; in the timed form it also registers for update
 * messages, which drive Countdown until it enables Yes and stops the updates. Clicks are passed to
 * the parent as notifications, and the handler itself does not close the dialog. The icon list
 * belongs to the frame class, so it is loaded at class setup and shared by the dialogs.
 */
#include "Ui/Dialog/UiReconnect.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr u32 ICON_ART_FILE = 144535;
constexpr u32 ICON_IMAGE = 1;
constexpr u32 TEXT_YES = 25, TEXT_NO = 26;
constexpr u32 STYLE_MESSAGE = 0x20000, STYLE_TIMER = 0x28000, STYLE_YES = 0x444000, STYLE_NO = 0x442000;
constexpr u32 STYLE_DIALOG = 0x10;

HFrameImageList s_imageList;

struct Reconnect {
    FrameId id;
    float   timer;  // seconds, from -3 up to 0
};

// Floor rounds towards minus infinity, so the result stays negative until the timer really reaches
// 0: -2.4 gives -3 and -0.2 gives -1.
i32 WholeSeconds(float timer) {
    return (i32)std::floor(timer);
}

// Dropping the sign of the floored value rounds the remaining time up: -2.4 reads as minutes 00
// and seconds 03, and -75 would read as 01 and 15.
const char16_t* TimeText(float timer) {
    const i32 s = std::abs(WholeSeconds(timer));
    char16_t minutes[16], seconds[16];
    auto format = [](char16_t (&out)[16], i32 value) {
        char narrow[16];
        // The output is plain ASCII, so each char can be widened to a char16_t directly.
        std::snprintf(narrow, sizeof(narrow), "%02i", value);
        for (u32 i = 0; i < 16; ++i)
            out[i] = (char16_t)(unsigned char)narrow[i];
    };
    format(minutes, s / 60);
    format(seconds, s % 60);
    return TextEncodeIdParams(RECONNECT_TEXT_TIME, {{TEXT_PARAM_LITERAL_1, minutes}, {TEXT_PARAM_LITERAL_1 + 1, seconds}});
}

void CreateChildren(Reconnect* self, const UiReconnectCreate* create) {
    const FrameId id = self->id;
    const FrameId yes = FrameCreate(id, STYLE_YES, RECONNECT_CHILD_YES, UiCtlBtnProc, nullptr, u"BtnYes");
    CtlBtnSetText(yes, TextEncodeId(TEXT_YES));
    const FrameId no = FrameCreate(id, STYLE_NO, RECONNECT_CHILD_NO, UiCtlBtnProc, nullptr, u"BtnNo");
    CtlBtnSetText(no, TextEncodeId(TEXT_NO));
    const FrameId message = FrameCreate(id, STYLE_MESSAGE, RECONNECT_CHILD_MESSAGE, CtlTextMlProc, nullptr, u"TxtMessage");
    if (create->codedText)
        CtlTextMlSetText(message, create->codedText);
    const FrameId icon = FrameCreate(id, 0, RECONNECT_CHILD_ICON, CtlImgProc, nullptr, u"ImgIcon");
    // Without an image list the icon frame still exists but gets no picture.
    if (s_imageList) {
        float2 dims{0, 0}, texDims{0, 0}, texPos{0, 0};
        FrameImageListGetImageDims(&dims, s_imageList);
        HGrMaterial material = FrameImageListGetImage(s_imageList, ICON_IMAGE, &texDims, &texPos);
        CtlImgSetImage(icon, material, dims, texDims, texPos);
        HandleCloseSafe(material);
    }
    if (create->timed) {
        // The timer starts below zero and counts up. Yes is disabled for the wait while No is left
        // as it is, so the user can still decline.
        self->timer = -RECONNECT_WAIT;
        FrameEnable(yes, 0);
        const FrameId timer = FrameCreate(id, STYLE_TIMER, RECONNECT_CHILD_TIMER, CtlTextProc, nullptr, u"TxtTimer");
        CtlTextSetText(timer, TimeText(self->timer));
        FrameRegisterMessage(id, FRAME_MSG_UPDATE);
    }
    FrameSetForm(id, u"DlgReconnect");
}

void Countdown(Reconnect* self, float smoothed) {
    // The whole second before and after the step are compared so that the text is rewritten only
    // when it changes: from -2.1 to -1.9 the floor goes from -3 to -2, while -2.9 to -2.8 changes
    // nothing.
    const i32 before = WholeSeconds(self->timer);
    self->timer += smoothed;
    const i32 now = WholeSeconds(self->timer);
    // Also holds when a long step jumps past 0. Dropping the update message here ends the
    // countdown, so this branch does not run again on later updates.
    if (now >= 0) {
        if (const FrameId timer = FrameGetChild(self->id, RECONNECT_CHILD_TIMER))
            FrameDestroy(timer);
        FrameEnable(FrameGetChild(self->id, RECONNECT_CHILD_YES), 1);
        FrameUnregisterMessage(self->id, FRAME_MSG_UPDATE);
    } else if (now != before) {
        if (const FrameId timer = FrameGetChild(self->id, RECONNECT_CHILD_TIMER))
            CtlTextSetText(timer, TimeText(self->timer));
    }
}

}  // namespace

u32 UiReconnectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Reconnect* self = hdr->param ? (Reconnect*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->style |= STYLE_DIALOG;
        break;
    case FRAME_MSG_CLASS_INIT: {
        // A list that is still set would have its handle overwritten and lost; class shutdown
        // resets it to null so that the class can be set up again.
        ASSERT_MSG(!s_imageList, "!s_imageList");
        // Art 256 wide and 64 high gives a row of four 64 by 64 images, from which ICON_IMAGE
        // selects one.
        const u32 imageDims[2] = {64, 64}, artDims[2] = {256, 64};
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(ICON_ART_FILE, path);
        s_imageList = FrameImageListCreateFromArt(0, 7, 0, imageDims, artDims, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseSafe(s_imageList);
        s_imageList = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        const auto* create = p1 ? *(const UiReconnectCreate* const*)p1 : nullptr;
        ASSERT_MSG(create, "msg.createParam");
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        // Stored in the frame's slot before the children are created, so messages arriving during
        // that work find the state.
        self = new Reconnect{hdr->frameId, 0.0f};
        *hdr->param = self;
        FrameAddClass(hdr->frameId, UiCtlDlgProc, 0);
        CreateChildren(self, create);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete self;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->notifyId == CTLBTN_NOTIFY_CLICKED && n->childCode == RECONNECT_CHILD_YES)
            FrameNotifyParent(hdr->frameId, RECONNECT_NOTIFY_YES, nullptr, nullptr);
        else if (n->notifyId == CTLBTN_NOTIFY_CLICKED && n->childCode == RECONNECT_CHILD_NO)
            FrameNotifyParent(hdr->frameId, RECONNECT_NOTIFY_NO, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_UPDATE:
        if (self)
            Countdown(self, ((const float*)p1)[0]);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
