#include "Engine/Map/Terrain/TrnPrefs.h"

#include <gtest/gtest.h>

namespace {

// One test: the store is process-wide, and the start values are only seen before any change.
TEST(TrnPrefs, StartValuesStoreAndBounds) {
    EXPECT_EQ(TrnPrefsGet(MAP_PREF_TEX_QUALITY), 2u);
    EXPECT_EQ(TrnPrefsGet(MAP_PREF_REFLECTIONS), 1u);
    TrnPrefsSet(MAP_PREF_TEX_QUALITY, 4);
    TrnPrefsSet(MAP_PREF_REFLECTIONS, 0);
    TrnPrefsSet(3, 77);  // not a terrain preference
    EXPECT_EQ(TrnPrefsGet(MAP_PREF_TEX_QUALITY), 4u);
    EXPECT_EQ(TrnPrefsGet(MAP_PREF_REFLECTIONS), 0u);
    EXPECT_DEATH(TrnPrefsGet(0), "Invalid pref");
    EXPECT_DEATH(TrnPrefsSet(MAP_PREF_TEX_QUALITY, 5), "texQuality < MAP_PREF_TEX_QUALITY_TERM");
    EXPECT_DEATH(TrnPrefsSet(MAP_PREF_REFLECTIONS, 4), "reflections < MAP_PREF_REFLECTIONS_TERM");
    TrnPrefsSet(MAP_PREF_TEX_QUALITY, 2);
    TrnPrefsSet(MAP_PREF_REFLECTIONS, 1);
}

}  // namespace
