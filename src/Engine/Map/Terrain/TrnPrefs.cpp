#include "Engine/Map/Terrain/TrnPrefs.h"

#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"

#include <atomic>

namespace {

// Atomic: a terrain imported on the downloader's thread reads the quality while the game thread
// may set it.
struct TrnPrefs {
    std::atomic<u32> texQuality{2};
    std::atomic<u32> reflections{1};
};

TrnPrefs s_prefs;

}  // namespace

void TrnPrefsSet(u32 pref, u32 value) {
    switch (pref) {
    case MAP_PREF_REFLECTIONS:
        s_prefs.reflections.store(value, std::memory_order_relaxed);
        ASSERT_MSG(value < MAP_PREF_REFLECTIONS_TERM, "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
        break;
    case MAP_PREF_TEX_QUALITY:
        s_prefs.texQuality.store(value, std::memory_order_relaxed);
        ASSERT_MSG(value < MAP_PREF_TEX_QUALITY_TERM, "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
        break;
    default:
        break;
    }
}

u32 TrnPrefsGet(u32 pref) {
    switch (pref) {
    case MAP_PREF_REFLECTIONS:
        return s_prefs.reflections.load(std::memory_order_relaxed);
    case MAP_PREF_TEX_QUALITY:
        return s_prefs.texQuality.load(std::memory_order_relaxed);
    default:
        ASSERT_MSG(false, "No valid case for switch variable '\"Invalid pref\"'");
        return 0;
    }
}

void TrnPrefsApply(TrnTerrain* terrainPtr) {
    // Also called where a terrain is made (maybe off the game thread): it claims nothing.
    TrnCheckTerrain(terrainPtr, false);
    CTrnUpdate& update = terrainPtr->update;
    const u32 quality = s_prefs.texQuality.load(std::memory_order_relaxed);
    if (quality == terrainPtr->texMgr.m_qualityLevel)
        return;
    terrainPtr->texMgr.SetTextureQuality(quality);
    // A terrain without active chunks (one being made or imported, maybe on the downloader's
    // thread) has nothing to rebuild; the refresh would claim it for the calling thread.
    if (update.m_activeRect.Empty())
        return;
    update.Refresh(terrainPtr, update.m_activeRect, 0);
    update.m_flags |= TRN_UPDATE_REEVALUATE;
    update.Flush(terrainPtr);
}
