// Event logs from arbitrary bytes replayed into a context whose start handler starts the frame
// system with a graphics device on the recording back end: the replayed window sizes, DPI changes, posted records, signals, updates and renders
// reach the frame system's handlers and a small tree of frames that subscribes to its broadcasts,
// moves, makes and destroys frames and sets timers as the records say; the replayed keys,
// characters, input-method blocks, mouse and touch events are routed to those frames, which
// take the focus, hotkeys, drags (with a drag frame that follows the pointer), tooltips and touches
// as the records say. Gamepad support is on with a pointer and the panel as a navigation layer, so
// that the replayed pads, buttons and sticks drive the gamepad pointer as well.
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
FrameId s_drag;

u32 FuzzProc(const FrameMsgHdr* hdr, void* p1, void*) {
    switch (hdr->msgId) {
        case FRAME_MSG_POST: {
            auto* post = (const FrameMsgPost*)p1;
            u32 sum = 0;
            for (u32 i = 0; i < post->bytes; ++i)  // the data must be readable to its end
                sum += ((const u8*)post->data)[i];
            if (!FrameIsValid(s_panel))
                break;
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
    s_panel = FrameCreate(0, 0, 1, FuzzProc, nullptr, nullptr);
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
