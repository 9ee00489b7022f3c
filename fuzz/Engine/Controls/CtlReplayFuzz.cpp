// Event logs from arbitrary bytes replayed into a context whose start handler starts the frame
// system on the recording back end with a dialog open: a label, a check box, radio buttons, a
// push button, an image control, a scrolling view with a tall content, a slider, a progress bar
// and tabbed pages. The replayed keys (Tab, hotkeys, mnemonics), characters, mouse, wheel and
// touch events reach the controls; posted records set their texts (coded ones too), states,
// positions, ranges, values and rates, select pages, change the language, and destroy and
// rebuild the dialog, also from inside the controls' notifications.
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
#include "Engine/Text/Text.h"

#include "Support/FuzzReplay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 MAX_PUMPS = 4000;
// The ids run from 1 to CHILDREN without gaps because HostProc picks a child as 1 + target %
// CHILDREN. A control added at the end needs the next id and a larger CHILDREN, or the records
// that use this pick won't reach it.
constexpr u32 LABEL = 1, CHECK = 2, RADIO_A = 3, RADIO_B = 4, PUSH = 5, IMAGE = 6, VIEW = 7, SLIDER = 8, PROGRESS = 9,
              PAGES = 10;
constexpr u32 CHILDREN = 10;

vyfuzz::ReplayHost s_host;
// Made in Start before the first dialog and closed in Quit, so every rebuilt dialog's image
// control is created with the same handle.
HGrMaterial s_material;
u32         s_destroyOn;  // a notification id that makes the host destroy the dialog
bool        s_opening;    // the dialog is being made: a frame may not be destroyed inside its own creation

// Answers only the measure message, with a height of 900 against the 320 the dialog is opened
// with, and passes the rest to the base procedure. The scrolling view's content and all three tab
// pages share it.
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
        const CtlSliderRange range{-5, 20};
        FrameCreate(id, CTL_STYLE_TAB_STOP, SLIDER, CtlSliderProc, (void*)&range, nullptr);
        FrameCreate(id, CTL_PROGRESS_STYLE_PERCENT, PROGRESS, CtlProgressProc, nullptr, nullptr);
        FrameCreate(id, CTL_PAGE_STYLE_HEIGHT_FROM_PAGE | CTL_PAGE_STYLE_WRAP_TABS, PAGES, CtlPageProc, nullptr, nullptr);
        // The calls below need a live dialog, so its id is tested after the children are created,
        // before each page and again before the texts are set.
        if (!FrameIsValid(id))
            return;
        for (i32 code = 0; code < 3 && FrameIsValid(id); ++code) {
            // Pages get codes 0 to 2 and text ids 1 to 3. The select record in HostProc sends
            // target % 3, so the two counts must change together.
            CtlPageAddPageParams page{FrameGetChild(id, PAGES), TextEncodeId(1 + (u32)code), 0, code, TallContentProc,
                                      nullptr};
            if (page.pageControlFrameId)
                CtlPageAddPage(&page);
        }
        if (!FrameIsValid(id))
            return;
        CtlTextSetLiteral(FrameGetChild(id, LABEL), u"Replayed");
        CtlBtnSetLiteral(FrameGetChild(id, CHECK), u"_Check");
        CtlBtnSetLiteral(FrameGetChild(id, RADIO_A), u"_One");
        CtlBtnSetLiteral(FrameGetChild(id, RADIO_B), u"_Two");
        CtlBtnSetLiteral(FrameGetChild(id, PUSH), u"_Push");
    }
    // One outer column holds two nested rows, the buttons and then the slider with the progress
    // bar. Each Begin needs its own End, and each of the ten children is added once.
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
        layout.BeginRow(3, 0, true);
        layout.AddFrame(SLIDER, 3, 1, true)->SetDims({0.5f, 0}, Ui::CLayout::DIMS_FRACTION);
        layout.AddFrame(PROGRESS, 3, 1, true);
        layout.End();
        layout.AddFrame(PAGES, 3, 0, true)->SetDims({0, 60}, Ui::CLayout::DIMS_MAXIMUM);
        layout.AddFrame(VIEW, 3, 3, true);
        layout.End();
    }
    // Zero in s_destroyOn turns this off. The id is not cleared after use, so a rebuilt dialog is
    // destroyed by the same notification again until another record changes it.
    void OnFrameNotify(FrameMsgNotify* n) {
        if (s_destroyOn && n->notifyId == s_destroyOn && !s_opening)
            FrameDestroy(m_frameId);
    }
};

FrameId Dialog() {
    return s_host.Window();
}

// The flag covers only Open, during which the children are created and may notify. It is lowered
// before the focus is set, so a notification from that point on can destroy the dialog.
void MakeDialog() {
    s_opening = true;
    const FrameId dialog = s_host.Open(CFuzzDialog::FrameProc, {420, 320});
    s_opening = false;
    if (dialog && FrameIsValid(dialog))
        FrameSetKeyFocus(dialog);
}

// The code picks the action, while the target and the sum supply its arguments. Dialog and child
// are looked up afresh for each record, since an earlier one may have destroyed them, and are 0
// when there is no dialog. Target 23 gives 1 + 23 % 10 = 4, RADIO_B.
u32 HostProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId != FRAME_MSG_POST)
        return 0;
    const auto* post = (const FrameMsgPost*)p1;
    const u32 sum = vyfuzz::PostSum(post);
    const FrameId dialog = Dialog();
    const FrameId child = dialog ? FrameGetChild(dialog, 1 + post->target % CHILDREN) : 0;
    switch (post->code % 15) {
        case 0: MakeDialog(); break;
        case 1:
            if (dialog)
                FrameDestroy(dialog);
            break;
        case 2: s_destroyOn = post->target % 12; break;  // 4: the size notification
        case 3:
            // The target can name any of the ten children, so the class is tested first, and a
            // record that names another kind of control does nothing.
            if (child && FrameHasClass(child, CtlBtnProc))
                CtlMsgSend85(child);  // a click
            break;
        case 4:
            if (child && FrameHasClass(child, CtlBtnProc))
                CtlBtnSetChecked(child, sum & 1);
            break;
        case 5:
            if (FrameId view = dialog ? FrameGetChild(dialog, VIEW) : 0) {
                // Positions are deliberately not clamped to the content: a sum of 100 asks for
                // 3700 in a content 900 high.
                CtlViewSetVScrollPos(view, sum * 37);
                CtlViewSetHScrollPos(view, post->target);
            }
            break;
        case 6:
            if (FrameId view = dialog ? FrameGetChild(dialog, VIEW) : 0) {
                // The rectangle is 300 by 500 wherever it starts. Sum 120 and target 75 give left
                // 20, top 5, right 320, bottom 505.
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
                // Runs from 0 to 7/16 in steps of 1/16, and bit 3 of the sum sends null instead:
                // sum 5 sends 0.3125, sum 13 sends null.
                const float seconds = (float)(sum % 8) / 16.0f;
                FrameSendMessage(button, CTLBTN_MSG_BLINK, (sum & 8) ? nullptr : (void*)&seconds, nullptr);
            }
            break;
        case 9:
            if (FrameId label = dialog ? FrameGetChild(dialog, LABEL) : 0) {
                std::u16string text;
                // Setting bit 0x20 keeps every character nonzero, so c_str() is not cut short at a
                // zero byte; byte 0 becomes a space. No payload gives an empty text.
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
        case 11:
            if (FrameId slider = dialog ? FrameGetChild(dialog, SLIDER) : 0) {
                // The unsigned products wrap, and the casts spread small inputs over the whole
                // signed range. Sum 1 and target 1 give -1640531535 and 40503; min and max then
                // put the lower bound first.
                const i32 a = (i32)(sum * 2654435761u), b = (i32)(post->target * 40503u);
                const CtlSliderRange range{std::min(a, b), std::max(a, b)};
                if (sum & 1)
                    FrameSendMessage(slider, CTL_SLIDER_MSG_SET_RANGE, (void*)&range, nullptr);
                // The value is read after any range change and sent back unchanged.
                i32 value = 0;
                FrameSendMessage(slider, CTL_SLIDER_MSG_GET_VALUE, &value, nullptr);
                FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, (void*)(intptr_t)value, nullptr);
            }
            break;
        case 12:
            if (FrameId progress = dialog ? FrameGetChild(dialog, PROGRESS) : 0) {
                const u32 messages[3] = {CTL_PROGRESS_MSG_SET_VALUE, CTL_PROGRESS_MSG_SET_MAX, CTL_PROGRESS_MSG_SET_PERCENT};
                FrameSendMessage(progress, messages[post->target % 3], CtlArg(sum), nullptr);
                // The multiplier is odd, so different sums give different bit patterns, and the
                // rate can come out negative, infinite or NaN. Bit 2 of the target decides whether
                // it is sent.
                u32 bits = sum * 2654435761u;
                float rate;
                std::memcpy(&rate, &bits, 4);
                if (post->target & 4)
                    CtlProgressSetRate(progress, rate);
            }
            break;
        case 13:
            if (FrameId label = dialog ? FrameGetChild(dialog, LABEL) : 0) {
                CtlTextSetText(label, TextEncodeId(1 + sum % 5));
                // Setting the text may raise the notification that destroys the dialog, so it is
                // tested again before the pages are looked up.
                if (FrameIsValid(dialog))
                    if (FrameId pages = FrameGetChild(dialog, PAGES))
                        FrameSendMessage(pages, CTL_PAGE_MSG_SELECT, CtlArg(post->target % 3), nullptr);
            }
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

// Statics outlive one input, so the destroy id is reset here to keep a replay independent of the
// previous one. The material must exist before MakeDialog, whose image control takes it.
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
    // A handle left here would be overwritten by the next Start and leak.
    if (s_material)
        std::abort();  // the quit handler closes the material
    return 0;
}
