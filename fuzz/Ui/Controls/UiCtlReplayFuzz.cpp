// Event logs from arbitrary bytes replayed into a context whose start handler starts the frame
// system on the recording back end with a game window open: a window-base class with the game
// dialog look (title band, close and collapse buttons, grips), a game button, a check box, a
// slider, a tip box, a hide-UI button, an expand button and a virtual joystick. The replayed keys,
// characters, mouse, wheel and touch events reach them; posted records click and check, set the
// dialog's colour, switch the account flag that spares Escape, the joystick's mouse input, the
// touch skins, the gamepad state and the language, close, disable, and destroy and rebuild the
// window, also from inside its own notification and close handlers.
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstUiMsgIds.h"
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
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Controls/GmCtlVirtualJoystick.h"

#include "Support/FuzzReplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr u32 MAX_PUMPS = 4000;
constexpr u32 BUTTON = 1, CHECK = 2, SLIDER = 3, TIP = 4, HIDE_UI = 5, EXPAND = 6, JOYSTICK = 7;
constexpr u32 CHILDREN = 7;

vyfuzz::ReplayHost s_host;
u32     s_destroyOn;  // a notification id that makes the window destroy itself
u32     s_closeHow;   // 0 closes, 1 vetoes, 2 the window destroys itself from its close handler
bool    s_opening;    // the window is being made: a frame may not be destroyed inside its own creation
bool    s_prefStarted;

void BroadcastPref(u32 kind, const PrefChange* change) {
    if (FrameIsInitialized())
        FrameBroadcast(UI_MSG_PREF_ENUM_CHANGED + kind, (void*)change, nullptr);
}

class CFuzzWindow : public UiCtlClass<CFuzzWindow> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) {
        *msg->baseProc = UiCtlDlgProc;
        *msg->baseFlags = UI_CTL_DLG_CLOSE | UI_CTL_DLG_TITLE | UI_CTL_DLG_COLLAPSE | UI_CTL_DLG_SIZE_WIDTH |
                          UI_CTL_DLG_SIZE_HEIGHT;
    }
    void OnFrameCreate(void**) override {
        const FrameId id = m_frameId;
        struct Child {
            u32       code, style;
            ::FrameProc proc;  // (FrameProc alone names this class's procedure here)
            float2    pos, size;
        } children[] = {
            {BUTTON, UI_CTL_BTN_STYLE_ART | CTL_STYLE_TAB_STOP, UiCtlBtnProc, {10, 10}, {120, 32}},
            {CHECK, CTLBTN_STYLE_CHECKBOX | CTL_STYLE_TAB_STOP, UiCtlBtnProc, {140, 10}, {120, 32}},
            {SLIDER, CTL_STYLE_TAB_STOP, UiCtlSliderProc, {10, 50}, {250, 32}},
            {TIP, 0, UiCtlTipBtnProc, {10, 90}, {120, 40}},
            {HIDE_UI, 0, UiCtlHideUiProc, {140, 90}, {120, 32}},
            {EXPAND, 0, UiCtlBtnExpandProc, {270, 10}, {16, 16}},
            {JOYSTICK, 0, GmCtlVirtualJoystickProc, {10, 140}, {250, 150}},
        };
        for (const Child& c : children) {
            const FrameId child = FrameCreate(id, c.style, c.code, c.proc, nullptr, nullptr);
            if (!FrameIsValid(id))
                return;
            if (FrameIsValid(child))
                FramePlace(child, &c.pos, &c.size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        }
        CtlBtnSetLiteral(FrameGetChild(id, BUTTON), u"_Go");
        CtlBtnSetLiteral(FrameGetChild(id, CHECK), u"_Sound");
    }
    void OnFrameNotify(const FrameMsgNotify* n) override {
        if (s_destroyOn && n->notifyId == s_destroyOn && !s_opening)
            FrameDestroy(m_frameId);
    }
    void OnFrameClose(int* veto) override {
        if (s_closeHow == 1)
            *veto = 1;
        else if (s_closeHow == 2)
            FrameDestroy(m_frameId);
    }
};

FrameId Window() {
    return s_host.Window();
}

void MakeWindow() {
    s_opening = true;
    s_host.Open(CFuzzWindow::FrameProc, {420, 360});
    s_opening = false;
}

u32 HostProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId != FRAME_MSG_POST)
        return 0;
    const auto* post = (const FrameMsgPost*)p1;
    const u32 sum = vyfuzz::PostSum(post);
    const FrameId window = Window();
    const FrameId child = window ? FrameGetChild(window, 1 + post->target % CHILDREN) : 0;
    switch (post->code % 14) {
        case 0: MakeWindow(); break;
        case 1:
            if (window)
                FrameDestroy(window);
            break;
        case 2: s_destroyOn = post->target % 12; break;
        case 3:
            if (child && (FrameHasClass(child, CtlBtnProc) || FrameHasClass(child, UiCtlTipBtnProc)))
                CtlMsgSend85(child);  // a click
            break;
        case 4:
            if (child && (FrameHasClass(child, CtlBtnProc) || FrameHasClass(child, UiCtlTipBtnProc)))
                CtlBtnSetChecked(child, sum & 1);
            break;
        case 5:
            if (window) {
                const u32 colour = sum * 0x01010101u + post->target;
                FrameSendMessage(window, UI_CTL_DLG_MSG_SET_COLOR, (void*)&colour, nullptr);
            }
            break;
        case 6: PrefSetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, sum & 1); break;
        case 7: FrameSetLanguage(post->target % 18, post->bytes & 3); break;
        case 8:
            if (FrameId stick = window ? FrameGetChild(window, JOYSTICK) : 0)
                FrameSendMessage(stick, GM_CTL_JOYSTICK_MSG_MOUSE_INPUT, CtlArg(sum & 1), nullptr);
            break;
        case 9: UiCtlSetFlags((sum & 1) ? UI_CTL_FLAG_MOBILE_HUD : 0, (sum & 1) ? 0 : UI_CTL_FLAG_MOBILE_HUD); break;
        case 10:
            if (window)
                FrameEnable(window, sum & 1);
            break;
        case 11:
            s_closeHow = post->target % 3;
            if (window)
                FrameClose(window);
            break;
        case 12: FrameSetGamepadActive((int)(sum & 1), (sum & 1) ? 0 : -1); break;
        default:
            if (FrameId tip = window ? FrameGetChild(window, TIP) : 0) {
                const u32 colour = sum << 24 | post->target;
                FrameSendMessage(tip, UI_CTL_DLG_MSG_SET_COLOR, (void*)&colour, nullptr);
            }
            break;
    }
    return 0;
}

void Quit() {
    UiCtlSetFlags(0, 0xFFFFFFFF);
    if (s_prefStarted) {
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
        s_prefStarted = false;
    }
}

void Start() {
    FrameGamepadEnable();
    if (!s_prefStarted) {
        PrefStoreStart();
        PrefStoreProcs procs{};
        procs.broadcast = BroadcastPref;
        PrefStoreSetProcs(&procs);
        s_prefStarted = true;
    }
    s_destroyOn = 0;
    s_closeHow = 0;
    s_host.Start(HostProc);
    MakeWindow();
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Art comes from archive files: an empty archive of our own, the art loads as missing.
    const std::string artPath = vyfuzz::FuzzTempPath("art.dat");
    const std::u16string artWide(artPath.begin(), artPath.end());
    u32 error = 0;
    HArchive archive = ArchiveOpen(artWide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        std::abort();
    ArchiveSetDefault(archive);
    vyfuzz::ReplayFrameLog(data, size, {Start, Quit}, MAX_PUMPS);
    if (s_prefStarted)
        std::abort();  // the quit handler stops the store
    HandleClose(archive);
    return 0;
}
