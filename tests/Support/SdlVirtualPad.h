// SDL virtual game controllers for the gamepad tests of the platform layer and the event pump.
#pragma once

#include "Base/Os/Types.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

// A virtual controller with every standard axis and button, opened as a joystick so that its
// values can be set; the values reach the reads after SDL's next update (each read makes one).
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version     = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type        = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes       = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons    = SDL_CONTROLLER_BUTTON_MAX;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask   = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name        = "virtual pad";
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(device, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(device);
        EXPECT_NE(m_joystick, nullptr) << SDL_GetError();
        m_id = SDL_JoystickInstanceID(m_joystick);
        Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
        Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    }
    ~VirtualPad() { Detach(); }

    void Axis(SDL_GameControllerAxis axis, i16 value) { SDL_JoystickSetVirtualAxis(m_joystick, axis, value); }
    // The mapping stretches the virtual axis' -32768..32767 onto the trigger's 0..32767.
    void Trigger(SDL_GameControllerAxis axis, i16 value) {
        Axis(axis, value == 32767 ? 32767 : (i16)(2 * value + 1 - 32768));
    }
    void Button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0);
    }
    void Detach() {
        if (!m_joystick)
            return;
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int device = 0; device < SDL_NumJoysticks(); ++device) {
            if (SDL_JoystickGetDeviceInstanceID(device) == m_id) {
                SDL_JoystickDetachVirtual(device);
                return;
            }
        }
    }

private:
    SDL_Joystick*  m_joystick = nullptr;
    SDL_JoystickID m_id       = -1;
};
