// What the UI start and stop hand to subsystems this program does not have yet: the frame
// system's interface scale setting, post-processing's start and stop, the model impostors and
// effects, the agent view, the markup text's shared inline image, gamepad input and the edit
// controls' on-screen keyboard. Each subsystem fills its entries when it exists; until then an
// unfilled entry does nothing. The alert, game-window and on-screen keyboard entries exist:
// unfilled they are the alert windows (Alert/Alert.h), the game window's own minimise and restore
// and the edit controls' switch (CtlEditEnableOnScreenKeyboard); tests fill them to record the
// calls.
//
//   UiStartServices, UiSetStartServices, UiGetStartServices
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

struct UiStartServices {
    void (*alertShow)(u32 embeddedText, u32 supportLink);
    u32 (*alertAsk)(u32 embeddedText, u32 embeddedQuestion, u32 supportLink);  // 1: yes
    void (*windowMinimize)();
    void (*windowRestore)();
    void (*setUiScale)(i32 setting, u32 flag);  // FrameSetUiScaleSetting, FrameSetUiScaleFlag
    void (*postProcInit)(u32 passMask);
    void (*postProcShutdown)();
    void (*impostorsStart)();
    void (*impostorsStop)();
    void (*modelEffectsStart)(u32 fileId);
    void (*agentViewResume)();
    void (*agentViewSetShadowQuality)(u32 quality);
    // texture file, texture size, texture position, drawn size, offset
    void (*markupSetInlineImage)(u32 fileId, const u32 textureSize[2], const u32 texturePos[2], const u32 drawSize[2],
                                 const i32 offset[2]);
    void (*markupReleaseInlineImage)();
    void (*gamepadInputEnable)(u32 on);
    void (*onScreenKeyboardEnable)();
    // The agent view's suspension and its shadow quality (preference 0) as it stands; the
    // screenshot raises the quality for its frame and restores it. Unfilled: nothing, quality 0.
    void (*agentViewSuspend)();
    u32 (*agentViewGetShadowQuality)();
};
void UiSetStartServices(const UiStartServices* services);  // replaces the table; null empties it
const UiStartServices& UiGetStartServices();
