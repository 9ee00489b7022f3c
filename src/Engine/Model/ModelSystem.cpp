#include "Engine/Model/Model.h"

#include "Base/Rtl/Log.h"

namespace {

u32 s_releasedCache;
i32 s_disableImpostors;
i32 s_forceFullLod;

}  // namespace

void ModelSetReleasedCache(u32 on) {
    s_releasedCache = on;
    LogMsg(LOG_DEBUG, "Model: released-data cache %u", on);
}

void ModelDisableImpostors(bool on) {
    s_disableImpostors += on ? 1 : -1;
    LogMsg(LOG_DEBUG, "Model: impostors disabled %d", s_disableImpostors);
}

void ModelForceFullLod(bool on) {
    s_forceFullLod += on ? 1 : -1;
    LogMsg(LOG_DEBUG, "Model: full detail forced %d", s_forceFullLod);
}

void ModelShutdown() {
    // No model data is ever loaded in this build, so the cache holds nothing to release.
    LogMsg(LOG_DEBUG, "Model: shutdown (released-data cache %u, nothing cached)", s_releasedCache);
}
