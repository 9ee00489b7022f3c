#include "Base/Rtl/Time.h"

#include "Base/Os/ExeTime.h"

u32 TimeGetMs() {
    return ExeTimeGetMs();
}

u32 TimeGetMsLive() {
    return ExeTimeGetMs();
}
