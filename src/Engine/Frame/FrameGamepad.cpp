// The gamepad part of frames: their gamepad flags and flick margins, and the list of gamepad
// frames that gamepad messages are offered to.
#include "Engine/Frame/FrameInput.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameRoute.h"
#include "Engine/Frame/FrameTest.h"

namespace {

// Membership is recorded twice, here and as gamepadListed in the frame's input part, and the two
// must change together. The list holds plain pointers, so FrameGamepadTeardown has to take a frame
// out before it goes.
struct GamepadState {
    bool           enabled = false;
    TArray<Frame*> frames{64};  // the list of gamepad frames, in order
};

GamepadState& G() {
    static GamepadState s;
    return s;
}

// Removes in order, so the frames left keep their relative places. The flag spares unlisted frames
// the search.
void Unlist(Frame* frame) {
    FrameInputPart* part = frame->input;
    if (!part || !part->gamepadListed)
        return;
    TArray<Frame*>& frames = G().frames;
    for (u32 i = 0; i < frames.Count(); ++i) {
        if (frames[i] == frame) {
            frames.DeleteOrdered(i);
            break;
        }
    }
    part->gamepadListed = false;
}

// Unlisting first means a frame that is already listed moves to the end and never stands in the
// list twice.
void ListAtEnd(Frame* frame) {
    Unlist(frame);
    FrameInputOf(frame)->gamepadListed = true;
    G().frames.Add(frame);
}

}  // namespace

void FrameGamepadEnable() {
    G().enabled = true;
}

int FrameGamepadIsEnabled() {
    return G().enabled ? 1 : 0;
}

// The clear mask is applied before the set mask, so a bit in both ends up set: flags 3 with clear
// 1 and set 5 become 7. Flags that drop to zero leave the frame listed, and a listed frame keeps
// its place here, while FrameGamepadRegister moves it to the end.
void FrameGamepadSetFlags(FrameId frameId, u32 set, u32 clear) {
    Frame* frame = FrameGet(frameId);
    if (!G().enabled || frame->tearingDown)
        return;  // a handler of its teardown lists no frame that goes next
    FrameInputPart* part = FrameInputOf(frame);
    part->gamepadFlags   = (part->gamepadFlags & ~clear) | set;
    if (part->gamepadFlags && !part->gamepadListed)
        ListAtEnd(frame);
}

u32 FrameGamepadGetFlags(FrameId frameId) {
    const Frame* frame = FrameGet(frameId);
    return frame->input ? frame->input->gamepadFlags : 0;
}

void FrameGamepadSetMargin(FrameId frameId, float margin) {
    Frame* frame = FrameGet(frameId);
    if (G().enabled && !frame->tearingDown)  // as for the flags
        FrameInputOf(frame)->gamepadMargin = margin;
}

float FrameGamepadGetMargin(FrameId frameId) {
    const Frame* frame = FrameGet(frameId);
    return frame->input ? frame->input->gamepadMargin : 0.0f;
}

void FrameGamepadRegister(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    if (G().enabled && !frame->tearingDown)
        ListAtEnd(frame);
}

// Returns how many frames are listed, which can exceed the number written to out; a caller must
// clamp it to max before reading the array.
u32 FrameGamepadGetFrames(FrameId* out, u32 max) {
    ASSERT(out || !max);
    const TArray<Frame*>& frames = G().frames;
    for (u32 i = 0; i < frames.Count() && i < max; ++i)
        out[i] = frames[i]->id;
    return frames.Count();
}

void FrameGamepadTeardown(Frame* frame) {
    Unlist(frame);
    FrameGamepadNavTeardown(frame);
}

void FrameGamepadShutdown() {
    // Listed frames have an input part, because ListAtEnd creates or fetches it first, so no null
    // test is needed. The enabled switch survives a shutdown.
    for (Frame* frame : G().frames)
        frame->input->gamepadListed = false;
    G().frames.Clear();
    FrameGamepadNavShutdown();
    FrameGamepadBindShutdown();
}

void FrameGamepadResetForTest() {
    FrameGamepadShutdown();
    FrameGamepadBindResetForTest();
    FrameGamepadNavResetForTest();
    G().enabled = false;
}
