// The dispatched input state, updated from every record the pump handles.
#include "Engine/Event/EvtOs.h"

#include "Engine/Event/EvtIds.h"

#include "Base/Os/Err.h"

#include <cstring>

namespace {

struct DispatchedState {
    u32 keys[(KEYS + 31) / 32];
    u32 buttonState;
    u32 windowSize[2];
    u32 dpi[2];
};

DispatchedState s_asyncState;

u32 Word(const void* payload, u32 index) {
    u32 value;
    std::memcpy(&value, (const u8*)payload + index * 4, 4);
    return value;
}

}  // namespace

void EventDispatchedStateUpdate(u32 id, const void* payload, u32 bytes) {
    switch (id) {
        case EVENT_DPI_CHANGED:
            if (bytes >= 8) {
                s_asyncState.dpi[0] = Word(payload, 0);
                s_asyncState.dpi[1] = Word(payload, 1);
            }
            break;
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP:
            if (bytes >= 4) {
                u32 key = Word(payload, 0);
                if (key < KEYS) {
                    u32 bit = 1u << (key & 31);
                    if (id == EVENT_KEY_DOWN)
                        s_asyncState.keys[key / 32] |= bit;
                    else
                        s_asyncState.keys[key / 32] &= ~bit;
                }
            }
            break;
        case EVENT_MOUSE_DOWN:
        case EVENT_MOUSE_MOVE:
        case EVENT_MOUSE_UP:
        case EVENT_MOUSE_WHEEL:
            if (bytes >= sizeof(EventMouse)) {
                EventMouse mouse;
                std::memcpy(&mouse, payload, sizeof(mouse));
                s_asyncState.buttonState = mouse.buttonState;
            }
            break;
        case EVENT_WINDOW_SIZE:
            if (bytes >= 8) {
                s_asyncState.windowSize[0] = Word(payload, 0);
                s_asyncState.windowSize[1] = Word(payload, 1);
            }
            break;
        default:
            break;
    }
}

u32 EventIsKeyDown(u32 key) {
    ASSERT(key < KEYS);
    return (s_asyncState.keys[key / 32] >> (key & 31)) & 1;
}

u32 EventIsButtonDown(u32 button) {
    ASSERT(button < BUTTONS);
    return (s_asyncState.buttonState >> button) & 1;
}

void EventGetDpi(u32 out[2]) {
    ASSERT(out);
    out[0] = s_asyncState.dpi[0];
    out[1] = s_asyncState.dpi[1];
}

void EventGetWindowSize(u32 out[2]) {
    ASSERT(out);
    out[0] = s_asyncState.windowSize[0];
    out[1] = s_asyncState.windowSize[1];
}

void EventResetDispatchedStateForTest() {
    s_asyncState = DispatchedState{};
}
