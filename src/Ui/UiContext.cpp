/*
 * Owns the one UI context and ties its lifetime to the district counts and, through a table of
 * optional function pointers, to the game windows' context. Creation fills the context before
 * either of them is made, and destruction takes both down before the context goes.
 */
#include "Ui/UiContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Time.h"
#include "Ui/Services/UiDistrictCounts.h"

#include <cstring>

namespace {

UiContext*  s_context;
UiGameProcs s_game;

void StartMinutes(UiContext* context) {
    context->startMinutes = context->lastReminderMinutes = TimeGetMinutes();
}

}  // namespace

void UiContextCreate() {
    ASSERT_MSG(!s_context, "!s_context");
    s_context = new UiContext{};
    StartMinutes(s_context);
    DistrictCountsContextCreate();
    if (s_game.contextCreate)
        s_game.contextCreate();
}

void UiContextDestroy() {
    if (!s_context)
        return;
    DistrictCountsContextDestroy();
    if (s_game.contextDestroy)
        s_game.contextDestroy();
    delete s_context;
    s_context = nullptr;
}

UiContext* UiContextGet() {
    ASSERT_MSG(s_context, "s_context");
    return s_context;
}

void UiContextSetAccount(const u32 accountKey[4]) {
    ASSERT_MSG(s_context, "s_context");
    if (!std::memcmp(s_context->accountKey, accountKey, sizeof(s_context->accountKey)))
        return;
    // Both resets run before the new key is copied, so a contextReset that calls UiContextGet
    // still finds the previous account.
    DistrictCountsReset();
    if (s_game.contextReset)
        s_game.contextReset();
    std::memcpy(s_context->accountKey, accountKey, sizeof(s_context->accountKey));
    StartMinutes(s_context);
}

void UiSetGameProcs(const UiGameProcs* procs) {
    s_game = procs ? *procs : UiGameProcs{};
}

const UiGameProcs& UiGetGameProcs() {
    return s_game;
}
