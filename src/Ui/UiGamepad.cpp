// The UI start's ties of the gamepad: the frame system's pointer is made of the controls' image
// control, and the input hints and tuning reach the frame system's gamepad settings and queries.
#include "Ui/UiPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsInput.h"
#include "Engine/Controls/CtlImage.h"
#include "Engine/Frame/FrameInput.h"
#include "Ui/Services/UiInput.h"

u32 IUiGamepadFindBinding(u32 frameKey, UiGamepadBinding* out) {
    ASSERT(out);
    FrameGamepadBindingDesc desc{};
    // Key 0 is no key: every empty slot of the tables would hold it.
    if (!frameKey || !FrameGamepadFindBinding(frameKey, &desc))
        return 0;
    *out = UiGamepadBinding{frameKey, desc.button, desc.modifier, desc.field};
    return 1;
}

namespace {

const UiInputProcs s_inputProcs = {
    [](float x, float y) {
        const float2 deadZone{x, y};
        FrameGamepadSetDeadZone(&deadZone);
    },
    FrameGamepadSetPointerSpeed,
    FrameGamepadSetFlick,
    nullptr,  // touch, tap and swipe settings belong to the touch routing and the controls
    nullptr,
    nullptr,
    FrameGamepadGetActivePad,
    [](i32 pad) -> u32 { return pad >= 0 && pad < (i32)OS_INPUT_MAX_GAMEPADS ? OsInputGamepadGetSupport((u32)pad) : 0; },
    IUiGamepadFindBinding,
    [](u32 frameKey, u32* osKey) -> u32 {
        u32 at = 0;
        return FrameKeyEnumOsKeys(frameKey, &at, osKey) ? 1 : 0;
    },
};

const FrameGamepadPointerProcs s_pointerProcs = {CtlImgProc, CtlImgSetImage};

}  // namespace

void IUiInstallGamepadProcs() {
    FrameGamepadSetPointerProcs(&s_pointerProcs);
    UiInputSetProcs(&s_inputProcs);
}
