/*
 * Asks the frames for the interface state through a broadcast answered in place.
 */
#include "Ui/Services/UiState.h"

#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameApi.h"

u32 UiGetState() {
    u32 state = UI_STATE_NONE;
    if (FrameIsInitialized())
        FrameBroadcast(UI_MSG_GET_STATE, nullptr, &state);
    return state;
}
