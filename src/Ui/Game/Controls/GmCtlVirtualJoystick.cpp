/*
 * Two frame procs work as a pair: the outer area turns mouse and touch input into at most one
 * stick child, and the stick turns drag distances into a knob position and a shaped output. A
 * press creates the stick and records which button or finger holds it; later moves are sent to the
 * stick, which notifies the area, and the area passes the state on to its own parent. Letting go
 * with the holding pointer destroys the stick. Creating, moving or removing a stick reaches the
 * parent's handlers, which may destroy the area, so its frame id is tested again before its record
 * is used.
 */
#include "Ui/Game/Controls/GmCtlVirtualJoystick.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"

#include <cmath>

namespace {

constexpr float STICK_SIZE = 60, STICK_HALF = 30, KNOB_HALF = 13, RIM_DRAG = 30;
// Compared with the squared length, so a deflection up to about 0.0032, or 0.095 units of drag,
// counts as rest; it also keeps the later division by the length away from zero.
constexpr float DEAD_ZONE_SQ = 0.00001f;
constexpr u32 SOLID_FLAGS = 0x20003E0;
constexpr u32 MOUSE_ALL = 0xFFFFFFFF;
constexpr u32 MOUSE_INPUT_FLAGS = 7;

// One white material shared by the knobs of all sticks, alive from class init to class exit.
HGrMaterial s_joystickRectMaterial = nullptr;

struct StickCreate {
    float                      x, y;
    const GmCtlJoystickConfig* config;
};

void AddQuad(FrameId id, const float4& rect, HGrMaterial material, u32 layer) {
    const float2 texSize{1, 1}, texPos{0, 0};
    FrameContentAddQuad(id, &rect, material, &texSize, &texPos, layer, nullptr);
}

class CStick : public CtlInstance<CStick> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = CtlDefProc; }
    static void OnClassInit() {
        ASSERT_MSG(!s_joystickRectMaterial, "!s_joystickRectMaterial");
        const u32 white = 0xFFFFFFFF;
        s_joystickRectMaterial = GrMaterialCreateColor(&white, SOLID_FLAGS, 0);
    }
    static void OnClassExit() {
        if (s_joystickRectMaterial)
            HandleClose(s_joystickRectMaterial);
        // The null lets the assert in OnClassInit hold if the class is set up again.
        s_joystickRectMaterial = nullptr;
    }
    void OnFrameCreate(void** createParam) {
        // The parameter lives on CreateStick's stack, so everything needed later is copied out
        // here, the config included.
        const auto* param = (const StickCreate*)*createParam;
        ASSERT_MSG(param && param->config, "createParam");
        m_start = {param->x, param->y};
        // The frame is placed by its corner: a press at (100, 80) gives (70, 50), which centres
        // the 60-unit frame on the press.
        m_origin = {param->x - STICK_HALF, param->y - STICK_HALF};
        m_config = *param->config;
        FrameSetMouseFlags(m_frameId, 1, 0);
    }
    void OnFrameLayout(FrameMsgLayout*) { FrameMoveTo(m_frameId, &m_origin); }
    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        if (msg->size)
            *msg->size = {STICK_SIZE, STICK_SIZE};
        return 0;
    }
    void OnFrameContentUpdate(FrameMsgContentUpdate* msg) {
        // Bit n of dirtyLayers stands for layer n: 0x1 goes with the backdrop in layer 0 and 0x20
        // with the knob in layer 5, so a move redraws the knob alone.
        if (msg->dirtyLayers & 0x1) {
            const u32 colour = 0x80202020;
            HGrMaterial material = GrMaterialCreateColor(&colour, SOLID_FLAGS, 0);
            AddQuad(m_frameId, msg->frameRect, material, 0);
            HandleClose(material);
        }
        if ((msg->dirtyLayers & 0x20) && s_joystickRectMaterial) {
            // Maps -1..1 to 0..60: a stick x of 0 puts the knob's centre at 30, and 1 puts it at
            // 60, where the quad spans 47 to 73 and reaches past the frame's edge.
            const float cx = (m_stick.x + 1) / 2 * STICK_SIZE, cy = (m_stick.y + 1) / 2 * STICK_SIZE;
            AddQuad(m_frameId, {cx - KNOB_HALF, cy - KNOB_HALF, cx + KNOB_HALF, cy + KNOB_HALF},
                    s_joystickRectMaterial, 5);
        }
    }
    // The move message has the same number, 85, as the area's mouse input switch; the receiving
    // frame decides the meaning, so a move must be sent to the stick and not to the area.
    u32 OnFrameMessage(u32 msgId, void* p1, void*) {
        if (msgId == GM_CTL_JOYSTICK_MSG_MOVE && p1)
            Move(((const GmCtlJoystickMove*)p1)->dx, ((const GmCtlJoystickMove*)p1)->dy);
        return 0;
    }

private:
    // Adds to the raw drag and derives the rest from it. With the default config, 15 units to the
    // right give a stick x of 0.5, a scale of 0.125 / 0.5 = 0.25 and an output of 0.125; 60 units
    // give 2, cut back to 1, and an output of 1.
    void Move(float dx, float dy) {
        if (dx == 0 && dy == 0)
            return;
        m_drag = {m_drag.x + dx, m_drag.y + dy};
        m_stick = {m_drag.x / RIM_DRAG, m_drag.y / RIM_DRAG};
        const float s2 = m_stick.x * m_stick.x + m_stick.y * m_stick.y;
        if (s2 > DEAD_ZONE_SQ) {
            float s = std::sqrt(s2);
            if (s > 1) {
                m_stick = {m_stick.x / s, m_stick.y / s};
                s = 1;
            }
            // The deflection's length shaped: half deflection gives 0.125 at the default exponent 3.
            const float scale = m_config.responseMode == 1 ? std::pow(s, m_config.responseExponent) / s : 1.0f;
            m_output = {m_stick.x * scale, m_stick.y * scale};
        } else {
            // Only the output is forced to rest; m_stick keeps its tiny value for the knob.
            m_output = {0, 0};
        }
        const FrameId id = m_frameId;
        FrameContentInvalidateLayers(id, 0x20);
        GmCtlJoystickState state{m_stick.x, m_stick.y, m_output.x, m_output.y};
        // Comes last because a handler may destroy this stick, and no member is read afterwards.
        // The state is a local, so receivers must copy what they want to keep.
        FrameNotifyParent(id, GM_CTL_JOYSTICK_NOTIFY_MOVED, &state, nullptr);
    }

    float2              m_start{0, 0};
    float2              m_origin{0, 0};
    float2              m_drag{0, 0};
    float2              m_stick{0, 0};
    float2              m_output{0, 0};
    GmCtlJoystickConfig m_config{1, 3.0f};
};

struct Joystick {
    FrameId             frameId;
    GmCtlJoystickConfig config;
    FrameId             stick;
    i32                 pointer;  // the mouse button or touch index holding the stick, -1 none
    // Tells button numbers from touch indices, which can be equal: a finger with index 0 keeps its
    // stick when mouse button 0 is released.
    u32                 byMouse;
    // Touch records carry positions, so the previous one is kept to form a distance; relative
    // mouse moves arrive as distances already.
    float2              lastTouch;
    u32                 mouseInput;
};

void CreateStick(Joystick* j, float x, float y) {
    const FrameId id = j->frameId;
    StickCreate param{x, y, &j->config};
    const FrameId stick = FrameCreate(id, 0, GM_CTL_JOYSTICK_CHILD_STICK, GmCtlVirtualJoystickStickProc, &param, nullptr);
    if (!FrameIsValid(id))
        return;
    // A stick that did not survive its creation is stored as 0, which leaves the area free to make
    // another on the next press.
    j->stick = FrameIsValid(stick) ? stick : 0;
    FrameNotifyParent(id, GM_CTL_JOYSTICK_NOTIFY_STICK, CtlArg(1), nullptr);
}

// Removes the stick; false when the joystick went away with it.
bool RemoveStick(Joystick* j) {
    // Both ids are copied and the record is reset before the destroy call, so a message that
    // arrives during it finds no stick, and the record is not read again afterwards.
    const FrameId id = j->frameId, stick = j->stick;
    j->stick = 0;
    j->pointer = -1;
    j->byMouse = 0;
    FrameDestroy(stick);
    if (!FrameIsValid(id))
        return false;
    FrameNotifyParent(id, GM_CTL_JOYSTICK_NOTIFY_STICK, CtlArg(0), nullptr);
    return FrameIsValid(id) != 0;
}

}  // namespace

u32 GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_SHUTDOWN:
        return 0;
    case FRAME_MSG_CREATE: {
        const auto* config = (const GmCtlJoystickConfig*)(p1 ? *(void**)p1 : nullptr);
        Joystick*   j      = CtlSlotNew<Joystick>(hdr);
        *j                 = {id, config ? *config : GmCtlJoystickConfig{1, 3.0f}, 0, -1, 0, {0, 0}, 0};
        FrameSetMouseFlags(id, 0, MOUSE_ALL);
        FrameSetTouchFlags(id, 1, 0);
        break;
    }
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<Joystick>(hdr);
        // Returns at once, since the record is gone and the lookup below must not reach it.
        return 0;
    default:
        break;
    }
    auto* j = hdr->param ? (Joystick*)*hdr->param : nullptr;
    if (j) {
        switch (hdr->msgId) {
        case GM_CTL_JOYSTICK_MSG_MOUSE_INPUT: {
            const u32 on = p1 ? 1 : 0;
            // p1 is reduced to 1 or 0 first, so two different nonzero values do not count as a
            // change.
            if (on != j->mouseInput) {
                j->mouseInput = on;
                FrameSetMouseFlags(id, on ? MOUSE_INPUT_FLAGS : 0, MOUSE_ALL);
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* msg = (const FrameMsgMouse*)p1;
            if (msg->buttonState && !j->stick) {
                // The holder is recorded before CreateStick, whose notification already runs the
                // parent's code.
                j->pointer = (i32)msg->button;
                j->byMouse = 1;
                CreateStick(j, msg->x, msg->y);
                if (!FrameIsValid(id))
                    return 0;
                FrameMouseLock(msg->button);
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE_RELATIVE:
            if (j->stick) {
                const auto* msg = (const FrameMsgMouse*)p1;
                GmCtlJoystickMove move{{0, 0}, msg->x, msg->y};
                FrameSendMessage(j->stick, GM_CTL_JOYSTICK_MSG_MOVE, &move, nullptr);
            }
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto* msg = (const FrameMsgMouse*)p1;
            if (j->stick && j->byMouse && j->pointer == (i32)msg->button && !RemoveStick(j))
                return 0;
            break;
        }
        case FRAME_MSG_TOUCH_DOWN: {
            const auto* msg = (const FrameMsgTouch*)p1;
            if (msg->over && !msg->delegated && !j->stick) {
                j->pointer = (i32)msg->index;
                j->byMouse = 0;
                j->lastTouch = {msg->x, msg->y};
                CreateStick(j, msg->x, msg->y);
                if (!FrameIsValid(id))
                    return 0;
                if (p2)
                    *(int*)p2 = 1;
            }
            break;
        }
        case FRAME_MSG_TOUCH_MOVE: {
            const auto* msg = (const FrameMsgTouch*)p1;
            if (j->stick && !j->byMouse && j->pointer == (i32)msg->index) {
                GmCtlJoystickMove move{{0, 0}, msg->x - j->lastTouch.x, msg->y - j->lastTouch.y};
                // Stored before the send, because the move reaches the parent's handler and the
                // record may be gone when it returns. From (100, 50) to (112, 47) the stick is
                // sent (12, -3).
                j->lastTouch = {msg->x, msg->y};
                FrameSendMessage(j->stick, GM_CTL_JOYSTICK_MSG_MOVE, &move, nullptr);
            }
            break;
        }
        case FRAME_MSG_TOUCH_UP:
        case FRAME_MSG_TOUCH_CANCEL: {
            const auto* msg = (const FrameMsgTouch*)p1;
            if (j->stick && !j->byMouse && j->pointer == (i32)msg->index && !RemoveStick(j))
                return 0;
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = (const FrameMsgNotify*)p1;
            if (n->childCode == GM_CTL_JOYSTICK_CHILD_STICK && n->notifyId == GM_CTL_JOYSTICK_NOTIFY_MOVED)
                FrameNotifyParent(id, GM_CTL_JOYSTICK_NOTIFY_MOVED, n->p1, nullptr);
            break;
        }
        case FRAME_MSG_MEASURE: {
            auto* msg = (FrameMsgMeasure*)p1;
            if (msg->size)
                *msg->size = {msg->availableWidth, msg->availableHeight};
            break;
        }
        default:
            break;
        }
    }
    // A handler reached above may have destroyed the frame, and then the base proc must not see
    // the message.
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 GmCtlVirtualJoystickStickProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CStick::FrameProc(hdr, p1, p2);
}
