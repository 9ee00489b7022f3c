/*
 * Gives every caller the same setting, 0, and keeps no state.
 */
#include "Net/FileCli/Fc.h"

u32 FcGetSetting() {
    return 0;
}
