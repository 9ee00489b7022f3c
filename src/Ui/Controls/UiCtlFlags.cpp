/*
 * Keeps one shared flag word; set wins over clear, and a test needs all mask bits.
 */
#include "Ui/Controls/UiCtl.h"

namespace {
u32 s_flags = 0;
}

void UiCtlSetFlags(u32 set, u32 clear) {
    s_flags = (s_flags & ~clear) | set;
}

u32 UiCtlTestFlags(u32 mask) {
    return (s_flags & mask) == mask ? 1 : 0;
}
