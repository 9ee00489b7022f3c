// Event logs from arbitrary bytes replayed into a context whose start handler starts the frame
// system with a graphics device on the recording back end: the replayed window sizes, DPI changes, posted records, signals, updates and renders
// reach the frame system's handlers and a small tree of frames that subscribes to its broadcasts,
// moves, makes and destroys frames and sets timers as the records say; the replayed keys,
// characters, input-method blocks, mouse and touch events are routed to those frames, which
// take the focus, hotkeys, drags (with a drag frame that follows the pointer), tooltips and touches
// as the records say. Gamepad support is on with a pointer and the panel as a navigation layer, so
// that the replayed pads, buttons and sticks drive the gamepad pointer as well. Posted records of
// code 1000 and up hide, disable, fade and answer hit tests with non-client zones, and arm a
// handler that destroys a frame (the one hearing it, its parent, or a child of the panel) when
// a chosen message next arrives: the ways frames go while the frame system is still using them.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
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
#include <unistd.h>
#include <vector>

namespace {

constexpr u32 MAX_PUMPS = 4000;

FrameId s_panel;
FrameId s_root;
FrameId s_drag;

// The armed destruction: when a frame of this target next hears s_doomMessage (outside the making
// of a frame, where destroying it or what is above it is misuse), it destroys the frame s_doomWhich
// names, once.
constexpr u32 kDoomMessages[] = {
    FRAME_MSG_KEY_FOCUS,   FRAME_MSG_KEY_UP,      FRAME_MSG_KEY_DOWN,    FRAME_MSG_MOUSE_UP,       FRAME_MSG_MOUSE_DOWN,
    FRAME_MSG_MOUSE_FOCUS, FRAME_MSG_NC_HOT,      FRAME_MSG_NC_MOVE_BEGIN, FRAME_MSG_TOOLTIP,      FRAME_MSG_OPACITY,
    FRAME_MSG_ACTIVATE,    FRAME_MSG_GAMEPAD_POINTER, FRAME_MSG_GAMEPAD_NAVIGATE, FRAME_MSG_DRAG_END, FRAME_MSG_DRAG_HOVER,
    FRAME_MSG_DRAG_OVER,   FRAME_MSG_DROP,        FRAME_MSG_SHOW,        FRAME_MSG_ENABLE,         FRAME_MSG_LAYOUT,
    FRAME_MSG_MEASURE,     FRAME_MSG_POSITION,    FRAME_MSG_HIT_TEST,    FRAME_MSG_TOUCH_DOWN,     FRAME_MSG_TOUCH_UP,
    FRAME_MSG_MOUSE_FOCUS_CHANGED, FRAME_MSG_CONTENT_UPDATE, FRAME_MSG_CLOSE, FRAME_MSG_DESTROY, FRAME_MSG_NOTIFY,
    FRAME_MSG_MOUSE_MOVE,  FRAME_MSG_GAMEPAD_FOCUS_BUTTON,
};
u32 s_doomMessage;  // 0: none armed
u32 s_doomWhich;    // 0 the frame hearing it, 1 its parent, 2 the panel's last child, 3 its first child
u32 s_making;       // frames of this target between their class creation and their creation
u32 s_zone;         // the hit-test element odd frames answer (0: as the frame system found)

void Doom(FrameId heard) {
    FrameId doomed = heard;
    if (s_doomWhich == 1)
        doomed = FrameGetParent(heard);
    else if (s_doomWhich == 2 && FrameIsValid(s_panel))
        doomed = FrameGetRelative(s_panel, FRAME_RELATION_LAST_CHILD, 0);
    else if (s_doomWhich == 3 && FrameIsValid(s_panel))
        doomed = FrameGetRelative(s_panel, FRAME_RELATION_FIRST_CHILD, 0);
    if (doomed && doomed != s_root && FrameIsValid(doomed)) {
        s_doomMessage = 0;
        FrameDestroy(doomed);
    }
}

// The frame the lifecycle records act on: the panel's last child, or the panel.
FrameId Subject(u32 sum) {
    const FrameId last = FrameGetRelative(s_panel, FRAME_RELATION_LAST_CHILD, 0);
    return last && !(sum & 1) ? last : s_panel;
}

void Lifecycle(u32 op, u32 target, u32 sum) {
    const FrameId subject = Subject(sum);
    switch (op % 8) {
        case 0:
            s_doomMessage = kDoomMessages[target % (sizeof(kDoomMessages) / sizeof(kDoomMessages[0]))];
            s_doomWhich = (sum >> 1) % 4;
            break;
        case 1: FrameShow(subject, (target & 1) ? 0 : 1); break;
        case 2: FrameEnable(subject, (target & 1) ? 0 : 1); break;
        case 3:
            FrameSetOwnOpacity(subject, (target & 2) ? 1 : 0);
            if (FrameIsValid(subject))
                FrameSetOpacity(subject, (float)(target % 101) / 100.0f);
            break;
        case 4:
            FrameRegisterMessage(subject, FRAME_MSG_TOOLTIP);
            FrameRegisterMessage(subject, FRAME_MSG_MOUSE_FOCUS_CHANGED);
            break;
        case 5: s_zone = target % 16; break;
        case 6:
            FrameFadeOpacity(subject, (float)(target % 101) / 100.0f, (float)(sum % 101) / 100.0f,
                             (float)(target % 200) / 100.0f, (target >> 8) & 7);
            break;
        default: FrameGamepadSetFlags(subject, target & 0xff, sum & 0xff); break;
    }
}

u32 FuzzProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        ++s_making;
    if (hdr->msgId == FRAME_MSG_CREATE && s_making)
        --s_making;
    if (hdr->msgId == FRAME_MSG_HIT_TEST && s_zone && (hdr->frameId & 1) && *((FrameMsgHitTest*)p1)->result)
        *((FrameMsgHitTest*)p1)->result = (int)s_zone;
    if (s_doomMessage && hdr->msgId == s_doomMessage && hdr->frameId && !s_making)
        Doom(hdr->frameId);
    switch (hdr->msgId) {
        case FRAME_MSG_POST: {
            auto* post = (const FrameMsgPost*)p1;
            u32 sum = 0;
            for (u32 i = 0; i < post->bytes; ++i)  // the data must be readable to its end
                sum += ((const u8*)post->data)[i];
            if (!FrameIsValid(s_panel))
                break;
            if (post->code >= 1000) {
                Lifecycle(post->code - 1000, post->target, sum);
                break;
            }
            switch (post->code % 10) {
                case 0: {
                    float2 pos{(float)(sum % 2000) - 500, (float)(post->target % 1500) - 300};
                    float2 size{(float)(post->bytes * 7 % 900), (float)(sum % 700)};
                    FramePlace(s_panel, &pos, &size, post->target & 0x3e);
                    break;
                }
                case 1: {
                    FrameId child = FrameCreate(s_panel, post->target & 0x3ff, sum, FuzzProc, nullptr, nullptr);
                    if (FrameIsValid(child))
                        FrameSetTimer(child, post->target, (float)(sum % 100) / 50.0f);
                    break;
                }
                case 2:
                    if (FrameId last = FrameGetRelative(s_panel, FRAME_RELATION_LAST_CHILD, 0))
                        FrameDestroy(last);
                    break;
                case 3: {
                    int result;
                    float2 point{(float)(sum % 1600), (float)(post->target % 1000)};
                    FrameFindAtPoint(&point, 0, &result);
                    break;
                }
                case 4:
                    FrameSetLanguage(post->target % 20, post->bytes & 3);
                    break;
                case 5:
                    FrameSetKeyFocus(FrameGetRelative(s_panel, FRAME_RELATION_LAST_CHILD, 0));
                    break;
                case 6:
                    FrameAddHotkey(s_panel, post->target % 120, sum & 0x3f);
                    if (sum & 0x40)
                        FrameCaptureChars(s_panel, sum & FRAME_HOTKEY_REPEAT);
                    break;
                case 7:
                    if (sum & 2) {  // the drag frame that follows the pointer, with a child, or its end
                        if (FrameIsDragFrame(s_drag)) {
                            FrameDragFrameDestroy();
                            break;
                        }
                        const float2 size{(float)(post->target % 300), (float)(sum % 200)}, hotspot{5, 5};
                        s_drag = FrameDragFrameCreate(0, FuzzProc, nullptr, &size, &hotspot);
                        if (FrameIsValid(s_drag)) {
                            const FrameId child = FrameCreate(s_drag, 0, 1, FuzzProc, nullptr, nullptr);
                            const float2 pos{2, 2}, childSize{10, 10};
                            if (FrameIsValid(child))
                                FramePlace(child, &pos, &childSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
                        }
                        break;
                    }
                    FrameDragStart(s_panel, post->target % 3, sum & 1, sum, post->bytes ? post->data : nullptr, post->bytes);
                    break;
                case 8:
                    if (FrameId last = FrameGetRelative(s_panel, FRAME_RELATION_LAST_CHILD, 0)) {
                        FrameSetMouseFlags(last, post->target & 0x7f, sum & 0x7f);
                        FrameSetTouchFlags(last, post->target & 3, sum & 3);
                        FrameSetTooltip(last, post->target & 0x300, FuzzProc, nullptr, 0);
                    }
                    break;
                default: {
                    u32 remap[FRAME_KEYS];
                    for (u32 i = 0; i < FRAME_KEYS; ++i)
                        remap[i] = (i * (sum | 1) + post->target) % FRAME_KEYS;
                    FrameSetKeyRemap(FRAME_KEYS, remap);
                    break;
                }
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_KEY_DOWN:
            if (FrameIsValid(s_panel) && (hdr->frameId & 3) == 0)
                FrameMouseLock(((const u32*)p1)[0] % 5);
            break;
        case FRAME_MSG_TIMER:
            if (((const FrameMsgTimer*)p1)->code & 1)
                FrameDestroy(hdr->frameId);
            break;
        default:
            break;
    }
    return 0;
}

u32 PointerImageProc(const FrameMsgHdr*, void*, void*) {
    return 0;
}

void PointerSetImage(FrameId, HGrMaterial, const float2&, const float2&, const float2&) {}

void Start() {
    s_doomMessage = s_doomWhich = s_making = s_zone = 0;
    s_panel = FrameCreate(0, 0, 1, FuzzProc, nullptr, nullptr);
    s_root = FrameIsValid(s_panel) ? FrameGetParent(s_panel) : 0;
    for (u32 id : {FRAME_MSG_POST, FRAME_MSG_UPDATE, FRAME_MSG_UI_SCALE, FRAME_MSG_OS_SIGNAL, FRAME_MSG_PREPARE,
                   FRAME_MSG_LANGUAGE})
        FrameRegisterMessage(s_panel, id);
    FrameGamepadEnable();
    static const FrameGamepadPointerProcs s_pointerProcs{PointerImageProc, PointerSetImage};
    FrameGamepadSetPointerProcs(&s_pointerProcs);
    const u32 art[2] = {32, 32}, hotspot[2] = {16, 16};
    FrameGamepadSetPointer(u"pointer.tga", art, hotspot, 8);
    if (FrameIsValid(s_panel))
        FrameGamepadAddLayer(s_panel);
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyfuzz::ReplayFrameLog(data, size, {Start, nullptr}, MAX_PUMPS);
    return 0;
}
