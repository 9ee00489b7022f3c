// The category file and the allowed counts that follow the voice headroom.
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Rtl/Log.h"

#include "Support/SndApiTestKit.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes small category files into a temporary directory, loads them and checks the volumes, types
// and allowed sound counts of the resulting categories. The categories, the loaded file, the load
// factor and the log sink outlive a single test, so the fixture puts them back after each one.
// Tests that vary the load factor set it first, then run the update, then read the counts.
class SndCategoryFile : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_sndErrors.clear();
        ASSERT_TRUE(LogSinkRegister(SndTestErrorSink));
        SndTestSetLoadFactor(1.0f);
    }
    void TearDown() override {
        SndCategoryDestroyAll();
        SndLoadCategoryFile(nullptr);
        SndTestSetLoadFactor(1.0f);
        LogSinkUnregister(SndTestErrorSink);
        TempDirTest::TearDown();
    }
    void Load(const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(Path("cat.ini")) << text;
        SndLoadCategoryFile(WidePath("cat.ini").c_str());
    }
    static CSndCategory* Named(const char* name) { return SndCategoryFind(SndPackName(name)); }
};

TEST_F(SndCategoryFile, SectionsGiveValuesWithDefaultsAndLongNamesAreSkipped) {
    Load("[voices]\nVolume=-300\nEffects=-500\nMinSounds=2\nMaxSounds=10\nSoundType=4\n3DMode=2\n"
         "[plain]\n"
         "[toolongname]\nMaxSounds=3\n");
    CSndCategory* voices = Named("voices");
    // A lookup of an unknown name yields the default category rather than null, so the id is what
    // proves that the section itself was found.
    ASSERT_EQ(voices->GetId(), SndPackName("voices"));
    EXPECT_EQ(voices->GetVolume(), -300);
    EXPECT_EQ(voices->GetEffects(), -500);
    EXPECT_EQ(voices->GetAllowed(), 10);
    EXPECT_EQ(voices->GetSoundType(), 4);
    EXPECT_EQ(voices->Get3dMode(), 2);
    EXPECT_STREQ(voices->GetName(), "voices");

    CSndCategory* plain = Named("plain");
    EXPECT_EQ(plain->GetVolume(), 0);
    EXPECT_EQ(plain->GetEffects(), -10000);
    EXPECT_EQ(plain->m_minSounds, 4);
    EXPECT_EQ(plain->m_maxSounds, 8);
    EXPECT_EQ(plain->GetAllowed(), 8);

    EXPECT_TRUE(SndTestLogged(u"Sound: Category name 'toolongname' is longer than seven characters"));
    // The skipped section made no category: its id finds the default one.
    EXPECT_EQ(SndCategoryFind(SndPackName("toolongname"))->GetId(), SND_CATEGORY_DEFAULT);
}

// The allowed count is v = minimum + headroom x (maximum - minimum), rounded, and it replaces the
// old count when the two differ by more than one. Here 2 + 0.5 x 8 gives 6. The rows depend on
// their order, because each is compared with the count the previous row left behind.
TEST_F(SndCategoryFile, AllowedCountFollowsTheHeadroomOnlyPastOne) {
    Load("[voices]\nMinSounds=2\nMaxSounds=10\n");
    CSndCategory* voices = Named("voices");
    SndTestSetLoadFactor(0.5f);
    SndCategoryUpdateAll();
    EXPECT_EQ(voices->GetAllowed(), 6);
    struct Row {
        f32 headroom;
        i32 allowed;
    } rows[] = {
        {0.625f, 6},   // v = 7: moved by one, kept
        {0.75f, 8},    // v = 8
        {0.6875f, 8},  // v = 7.5 rounds to 8
        {0.5625f, 8},  // v = 6.5 rounds away from zero to 7: kept
        {0.0f, 2},
    };
    for (const Row& row : rows) {
        SndTestSetLoadFactor(row.headroom);
        SndCategoryUpdateAll();
        EXPECT_EQ(voices->GetAllowed(), row.allowed) << row.headroom;
    }
}

TEST_F(SndCategoryFile, SoloSilencesOtherCategoriesAndMuteSilencesItself) {
    Load("[lead]\nSolo=1\nMaxSounds=5\n[backing]\nMaxSounds=5\n[quiet]\nSolo=1\nMute=1\n");
    EXPECT_EQ(Named("lead")->GetAllowed(), 5);
    SndCategoryUpdateAll();
    EXPECT_EQ(Named("lead")->GetAllowed(), 5);
    EXPECT_EQ(Named("backing")->GetAllowed(), 0);
    // Solo does not protect a category from its own mute: this one has both and still gets 0.
    EXPECT_EQ(Named("quiet")->GetAllowed(), 0);
    // A category made afterwards (the default one) is silenced too.
    CSndCategory* fallback = SndCategoryFind(0x12345678);
    fallback->UpdateAllowed();
    EXPECT_EQ(fallback->GetAllowed(), 0);
}

TEST_F(SndCategoryFile, UnknownIdPlaysInTheDefaultCategory) {
    Load("[default]\nMaxSounds=20\n[other]\n");
    CSndCategory* a = SndCategoryFind(0x12345678);
    EXPECT_EQ(a->GetId(), SND_CATEGORY_DEFAULT);
    EXPECT_EQ(a->GetAllowed(), 20);
    // Two different unknown ids give the same object, so their sounds share one allowance of 20.
    EXPECT_EQ(SndCategoryFind(0x9abcdef0), a);
}

TEST_F(SndCategoryFile, MissingFileGivesFallbackCountsToLaterCategories) {
    SndLoadCategoryFile(WidePath("absent.ini").c_str());
    EXPECT_TRUE(SndTestLogged(u"Sound: Failed to load category init file"));
    CSndCategory* made = SndCategoryCreate(SND_CATEGORY_DEFAULT);
    EXPECT_EQ(made->m_minSounds, 4);
    // The starting count of 8 lies between the two limits, although a load factor of 1 would
    // otherwise lead to the maximum of 12.
    EXPECT_EQ(made->GetAllowed(), 8);
    EXPECT_EQ(made->m_maxSounds, 12);
    // Without this the lookup below could return the default category made above, with its maximum
    // of 12.
    SndCategoryDestroyAll();
    // A file that loads ends the fallback: a missing default category starts at zero.
    Load("[other]\n");
    EXPECT_EQ(SndCategoryFind(SND_CATEGORY_DEFAULT)->m_maxSounds, 0);
}

TEST_F(SndCategoryFile, OutsideValuesStayInRange) {
    // The distance between these limits is 4294967295, too large for an i32, so the count has to
    // be worked out in a wider type and still land exactly on either limit.
    Load("[wide]\nMinSounds=-2147483648\nMaxSounds=2147483647\nSoundType=9\n"
         "[neg]\nSoundType=-1\nVolume=junk\n");
    CSndCategory* wide = Named("wide");
    EXPECT_EQ(wide->GetSoundType(), 0);
    EXPECT_EQ(wide->GetAllowed(), 2147483647);
    SndTestSetLoadFactor(0.0f);
    SndCategoryUpdateAll();
    EXPECT_EQ(wide->GetAllowed(), INT32_MIN);
    EXPECT_EQ(Named("neg")->GetSoundType(), 0);
    EXPECT_EQ(Named("neg")->GetVolume(), 0);
}

TEST(SndCategory, MusicCategoryIsThePackedNameMusic) {
    EXPECT_EQ(SndGetMusicCategory(), SndPackName("music"));
}

}  // namespace
