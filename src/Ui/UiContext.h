// The UI context: which account the interface serves and since when, with the district counts
// and the game windows' context that live as long as it.
//
//   UiContext, UiContextCreate, UiContextDestroy, UiContextGet, UiContextSetAccount
//   UiGameProcs, UiSetGameProcs   calls up into the game windows (their context and the camera)
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

struct UiContext {
    u32 accountKey[4];       // zero until an account logs in
    u32 startMinutes;        // TimeGetMinutes when made or when the account changed
    u32 lastReminderMinutes;
};

// Asserts "!s_context"; the district counts context and the game context are made with it.
void       UiContextCreate();
void       UiContextDestroy();  // nothing without a context
UiContext* UiContextGet();      // asserts "s_context"
// A different key empties the district counts and resets the game context, and restarts both
// minute fields; the same key changes nothing. Asserts "s_context".
void       UiContextSetAccount(const u32 accountKey[4]);

// The game windows fill this table when they start; unfilled entries do nothing.
struct UiGameProcs {
    void (*contextCreate)();
    void (*contextDestroy)();
    void (*contextReset)();
    void (*setCameraFov)(f32 fov);              // value preference CameraFov
    void (*setCameraRotationSpeed)(f32 speed);  // value preference CameraRotationSpeed / 100
};
void UiSetGameProcs(const UiGameProcs* procs);  // replaces the table; null empties it
const UiGameProcs& UiGetGameProcs();
