// Gamepads over SDL's game-controller API: slots 0..3 in order of arrival, one normalised state
// record per read.
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"

#include "Base/Os/Err.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Polls SDL game controllers and turns one slot's raw axes and buttons into an OsGamepadState.
// s_pads is the state shared by the whole path: Load starts the SDL subsystem on first use, Sync
// matches the slots to the attached devices, and OsInputGamepadRead then scales what the chosen
// slot reports. Stop undoes all of it, at process exit or for a test, after which the next call
// loads again.
struct GamepadState {
    bool                loaded;
    bool                started;  // the game-controller subsystem runs
    bool                exitRegistered;
    SDL_GameController* slots[OS_INPUT_MAX_GAMEPADS];
    SDL_JoystickID      ids[OS_INPUT_MAX_GAMEPADS];
};

GamepadState s_pads;

// Controllers are closed before the subsystem that owns them is quit. A second run finds empty
// slots and started false, so a test reset followed by the exit handler does no harm.
void Stop() {
    for (u32 pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
        if (s_pads.slots[pad])
            SDL_GameControllerClose(s_pads.slots[pad]);
        s_pads.slots[pad] = nullptr;
        s_pads.ids[pad]   = -1;
    }
    if (s_pads.started)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    s_pads.started = false;
    s_pads.loaded  = false;
}

void Load() {
    if (s_pads.loaded)
        return;
    // Set before the start is tried, so a failed start is not repeated on each read; only Stop
    // clears it.
    s_pads.loaded  = true;
    s_pads.started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (s_pads.started) {
        // The reads ask the state; events would only pile up in SDL's queue, which the OS input
        // pump drains only while the game window's video runs.
        SDL_GameControllerEventState(SDL_IGNORE);
        SDL_JoystickEventState(SDL_IGNORE);
    }
    for (SDL_JoystickID& id : s_pads.ids)
        id = -1;
    // Stop leaves this flag alone, so loading again after a test reset does not register the
    // handler twice.
    if (!s_pads.exitRegistered) {
        s_pads.exitRegistered = true;
        std::atexit(Stop);
    }
}

// The slot is tested as well as the id, since an id means something only while its slot is filled.
bool Holds(SDL_JoystickID id) {
    for (u32 pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad)
        if (s_pads.slots[pad] && s_pads.ids[pad] == id)
            return true;
    return false;
}

// Frees the slots of controllers that went, then gives new controllers the first free slots in
// SDL's device order (the order of arrival).
void Sync() {
    // With events ignored, SDL refreshes attachment, axes and buttons only when asked, so this has
    // to come before the checks below.
    SDL_GameControllerUpdate();
    for (u32 pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
        if (s_pads.slots[pad] && !SDL_GameControllerGetAttached(s_pads.slots[pad])) {
            SDL_GameControllerClose(s_pads.slots[pad]);
            s_pads.slots[pad] = nullptr;
            s_pads.ids[pad]   = -1;
        }
    }
    const int devices = SDL_NumJoysticks();
    for (int device = 0; device < devices; ++device) {
        // Device indices shift when a controller leaves, so open ones are recognised by instance
        // id. Without Holds, each read would open the same device into another slot.
        if (!SDL_IsGameController(device) || Holds(SDL_JoystickGetDeviceInstanceID(device)))
            continue;
        // The search starts at 0 for each device: if slot 0 empties while slot 1 is held, the
        // newcomer gets 0 and the other player keeps 1.
        u32 pad = 0;
        while (pad < OS_INPUT_MAX_GAMEPADS && s_pads.slots[pad])
            ++pad;
        // With all slots taken, further devices wait; a later read picks them up once a slot is
        // free.
        if (pad == OS_INPUT_MAX_GAMEPADS)
            return;
        SDL_GameController* controller = SDL_GameControllerOpen(device);
        if (!controller)
            continue;
        s_pads.slots[pad] = controller;
        s_pads.ids[pad]   = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    }
}

// SDL's trigger 0..32767 as the byte the state is built from.
u32 TriggerByte(i32 v) {
    // Rounds to nearest: 16384 gives 127.504 and so 128, while 64 gives 0.498 and so 0. Negative
    // input counts as released.
    return (u32)std::lround((double)std::max(v, 0) * 255.0 / 32767.0);
}

// SDL's y axes grow downwards; -1 - y turns -32768..32767 into 32767..-32768 exactly.
i32 Up(i32 sdlY) {
    return -1 - sdlY;
}

// The bit column holds bit numbers, not masks; the read shifts 1u by them. The triggers are
// missing here because SDL reports them as axes.
constexpr struct {
    SDL_GameControllerButton button;
    u32                      bit;
} BUTTONS[] = {
    {SDL_CONTROLLER_BUTTON_A, OS_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, OS_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, OS_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, OS_GAMEPAD_Y},
    {SDL_CONTROLLER_BUTTON_START, OS_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, OS_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, OS_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, OS_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, OS_GAMEPAD_LEFT_STICK},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, OS_GAMEPAD_RIGHT_STICK},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, OS_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, OS_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, OS_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, OS_GAMEPAD_DPAD_RIGHT},
};

}  // namespace

void OsInputGamepadNormalizeStick(i32 x, i32 y, f32* outX, f32* outY) {
    ASSERT(outX && outY);
    // The half step makes the uneven integer range symmetric: 32767 becomes 1 and -32768 becomes
    // -1.
    const f32    fx = ((f32)x + 0.5f) / 32767.5f;
    const f32    fy = ((f32)y + 0.5f) / 32767.5f;
    const f32    m2 = fx * fx + fy * fy;
    // The square of the 0.24 dead-zone radius, compared with the squared length to spare the root.
    const double dead = 0.0576f;
    if (-dead < (double)m2 && (double)m2 < dead) {
        *outX = *outY = 0.0f;
        return;
    }
    const f32 m = std::sqrt(m2);
    // Rescales the length so that output starts at 0 on the dead zone's edge: a length of 0.5
    // gives (0.5 - 0.24) / 0.76, about 0.342. A full diagonal has length 1.414, is capped at 1 and
    // gives about 0.707 on each axis.
    const f32 t = (f32)(((double)std::min(m, 1.0f) - (double)0.24f) / (double)0.76f);
    *outX = std::clamp(t * (fx / m), -1.0f, 1.0f);
    *outY = std::clamp(t * (fy / m), -1.0f, 1.0f);
}

// Answers for the subsystem, not for the slot: 2 when it runs, even with no controller attached,
// otherwise 1.
u32 OsInputGamepadGetSupport(u32 index) {
    ASSERT_MSG(index < OS_INPUT_MAX_GAMEPADS, "index < OS_INPUT_MAX_GAMEPADS");
    Load();
    return s_pads.started ? 2 : 1;
}

// Returns 1 with the record filled, or 0 with it untouched when the subsystem is not running or
// the slot is empty.
int OsInputGamepadRead(u32 index, OsGamepadState* out) {
    ASSERT_MSG(index < OS_INPUT_MAX_GAMEPADS, "index < OS_INPUT_MAX_GAMEPADS");
    ASSERT(out);
    Load();
    if (!s_pads.started)
        return 0;
    Sync();
    SDL_GameController* c = s_pads.slots[index];
    if (!c)
        return 0;
    auto axis = [c](SDL_GameControllerAxis a) { return (i32)SDL_GameControllerGetAxis(c, a); };
    OsInputGamepadNormalizeStick(axis(SDL_CONTROLLER_AXIS_LEFTX), Up(axis(SDL_CONTROLLER_AXIS_LEFTY)),
                                 &out->leftX, &out->leftY);
    OsInputGamepadNormalizeStick(axis(SDL_CONTROLLER_AXIS_RIGHTX), Up(axis(SDL_CONTROLLER_AXIS_RIGHTY)),
                                 &out->rightX, &out->rightY);
    const u32 left  = TriggerByte(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    const u32 right = TriggerByte(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    out->leftTrigger  = (f32)left / 255.0f;
    out->rightTrigger = (f32)right / 255.0f;
    u32 buttons = 0;
    for (const auto& b : BUTTONS)
        if (SDL_GameControllerGetButton(c, b.button))
            buttons |= 1u << b.bit;
    // A trigger counts as pressed as soon as its byte is not 0, which a raw value of 65 already
    // reaches.
    if (left)
        buttons |= 1u << OS_GAMEPAD_LEFT_TRIGGER;
    if (right)
        buttons |= 1u << OS_GAMEPAD_RIGHT_TRIGGER;
    out->buttons = buttons;
    return 1;
}

void OsInputGamepadResetForTest() {
    Stop();
}
