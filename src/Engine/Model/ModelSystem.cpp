#include "Engine/Model/Model.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <atomic>

namespace {

u32 s_releasedCache;
i32 s_disableImpostors;
i32 s_forceFullLod;
// Set by map loads, which may run on the downloader's thread as well as the game thread.
std::atomic<u32> s_materialMode{0};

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

void ModelSetMaterialMode(u32 mode) {
    ASSERT(mode <= 1);
    // No material set exists before the material module, so a change has nothing to purge.
    s_materialMode.store(mode, std::memory_order_relaxed);
}

u32 ModelGetMaterialMode() {
    return s_materialMode.load(std::memory_order_relaxed);
}
