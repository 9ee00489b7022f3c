// Event logs from arbitrary bytes replayed into a context whose start handler starts the frame
// system on the recording back end with a dialog open: a label, a check box, radio buttons, a
// push button, an image control and a scrolling view with a tall content. The replayed keys
// (Tab, hotkeys, mnemonics), characters, mouse, wheel and touch events reach the controls;
// posted records set their texts, states, positions and ranges, change the language, and destroy
// and rebuild the dialog, also from inside the controls' notifications.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Event/EvtTest.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"

#include "Support/FuzzReplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 MAX_PUMPS = 4000;
constexpr u32 LABEL = 1, CHECK = 2, RADIO_A = 3, RADIO_B = 4, PUSH = 5, IMAGE = 6, VIEW = 7;

vyfuzz::ReplayHost s_host;
HGrMaterial s_material;
u32         s_destroyOn;  // a notification id that makes the host destroy the dialog

u32 TallContentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *((FrameMsgMeasure*)p1)->size = {180, 900};
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CFuzzDialog : public CtlInstance<CFuzzDialog> {
public:
    static void OnClassCreate(FrameMsgClassCreate* info) { *info->baseProc = CtlDefDlgProc; }
    void OnFrameCreate(void**) {
        const FrameId id = m_frameId;
        FrameCreate(id, CTLTEXT_STYLE_ONE_LINE, LABEL, CtlTextProc, nullptr, nullptr);
        FrameCreate(id, CTL_STYLE_TAB_STOP | CTLBTN_STYLE_CHECKBOX, CHECK, CtlBtnProc, nullptr, nullptr);
        FrameCreate(id, CTL_STYLE_TAB_STOP | CTLBTN_STYLE_RADIO | CTLBTN_STYLE_GROUP, RADIO_A, CtlBtnProc, nullptr,
                    nullptr);
        FrameCreate(id, CTL_STYLE_TAB_STOP | CTLBTN_STYLE_RADIO, RADIO_B, CtlBtnProc, nullptr, nullptr);
        FrameCreate(id, CTL_STYLE_TAB_STOP | CTLBTN_STYLE_DEFAULT | CTLBTN_STYLE_ESCAPE, PUSH, CtlBtnProc, nullptr,
                    nullptr);
        const CtlImgRecord image{s_material, {1, 1}, {0, 0}, {40, 20}};
        FrameCreate(id, CTLIMG_STYLE_COVER, IMAGE, CtlImgProc, (void*)&image, nullptr);
        const CtlViewChild content{0, TallContentProc, nullptr};
        FrameCreate(id, CTL_STYLE_TAB_STOP | CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, VIEW,
                    CtlViewProc, (void*)&content, nullptr);
        if (!FrameIsValid(id))
            return;
        CtlTextSetLiteral(FrameGetChild(id, LABEL), u"Replayed");
        CtlBtnSetLiteral(FrameGetChild(id, CHECK), u"_Check");
        CtlBtnSetLiteral(FrameGetChild(id, RADIO_A), u"_One");
        CtlBtnSetLiteral(FrameGetChild(id, RADIO_B), u"_Two");
        CtlBtnSetLiteral(FrameGetChild(id, PUSH), u"_Push");
    }
    void BuildLayout(Ui::CLayout& layout) override {
        layout.BeginColumn(3, 3, true);
        layout.AddFrame(LABEL, 0, 0, true);
        layout.BeginRow(3, 0, true);
        layout.AddFrame(CHECK, 0, 1, true);
        layout.AddSpace(4, 0, 1);
        layout.AddFrame(RADIO_A, 0, 1, true);
        layout.AddFrame(RADIO_B, 0, 1, true);
        layout.AddFrame(PUSH, 2, 1, true)->SetDims({0.25f, 0}, Ui::CLayout::DIMS_FRACTION);
        layout.End();
        layout.AddFrame(IMAGE, 1, 0, true)->SetDims({60, 30}, Ui::CLayout::DIMS_MAXIMUM);
        layout.AddFrame(VIEW, 3, 3, true);
        layout.End();
    }
    void OnFrameNotify(FrameMsgNotify* n) {
        if (s_destroyOn && n->notifyId == s_destroyOn)
            FrameDestroy(m_frameId);
    }
};

FrameId Dialog() {
    return s_host.Window();
}

void MakeDialog() {
    if (const FrameId dialog = s_host.Open(CFuzzDialog::FrameProc, {420, 320}))
        FrameSetKeyFocus(dialog);
}

u32 HostProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId != FRAME_MSG_POST)
        return 0;
    const auto* post = (const FrameMsgPost*)p1;
    const u32 sum = vyfuzz::PostSum(post);
    const FrameId dialog = Dialog();
    const FrameId child = dialog ? FrameGetChild(dialog, 1 + post->target % 7) : 0;
    switch (post->code % 12) {
        case 0: MakeDialog(); break;
        case 1:
            if (dialog)
                FrameDestroy(dialog);
            break;
        case 2: s_destroyOn = post->target % 12; break;
        case 3:
            if (child && FrameHasClass(child, CtlBtnProc))
                CtlMsgSend85(child);  // a click
            break;
        case 4:
            if (child && FrameHasClass(child, CtlBtnProc))
                CtlBtnSetChecked(child, sum & 1);
            break;
        case 5:
            if (FrameId view = dialog ? FrameGetChild(dialog, VIEW) : 0) {
                CtlViewSetVScrollPos(view, sum * 37);
                CtlViewSetHScrollPos(view, post->target);
            }
            break;
        case 6:
            if (FrameId view = dialog ? FrameGetChild(dialog, VIEW) : 0) {
                const float4 rect{(float)(sum % 50), (float)(post->target % 70), (float)(sum % 50) + 300,
                                  (float)(post->target % 70) + 500};
                CtlViewSetScrollRect(view, &rect);
            }
            break;
        case 7:
            FrameSetLanguage(post->target % 18, post->bytes & 3);
            break;
        case 8:
            if (FrameId button = dialog ? FrameGetChild(dialog, PUSH) : 0) {
                const float seconds = (float)(sum % 8) / 16.0f;
                FrameSendMessage(button, CTLBTN_MSG_BLINK, (sum & 8) ? nullptr : (void*)&seconds, nullptr);
            }
            break;
        case 9:
            if (FrameId label = dialog ? FrameGetChild(dialog, LABEL) : 0) {
                std::u16string text;
                for (u32 i = 0; i < post->bytes && i < 40; ++i)
                    text += (char16_t)(((const u8*)post->data)[i] | 0x20);
                CtlTextSetLiteral(label, text.c_str());
                CtlBtnSetLiteral(FrameGetChild(dialog, CHECK), text.c_str());
            }
            break;
        case 10:
            if (child && FrameHasClass(child, CtlViewProc))
                CtlViewSetLineStep(child, (i32)sum - 100);
            break;
        default:
            if (dialog)
                FrameEnable(dialog, sum & 1);
            break;
    }
    return 0;
}

void Quit() {
    HandleCloseSafe(s_material);
    s_material = nullptr;
}

void Start() {
    const u32 white = 0xFFFFFFFF;
    s_material = GrMaterialCreateColor(&white);
    s_destroyOn = 0;
    s_host.Start(HostProc);
    MakeDialog();
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyfuzz::ReplayFrameLog(data, size, {Start, Quit}, MAX_PUMPS);
    if (s_material)
        std::abort();  // the quit handler closes the material
    return 0;
}
