// The language list: the display order for a user's default language, the names and the audio
// languages.
#include "Lang/Lang.h"
#include "Lang/LangTest.h"

#include "Base/Os/SysInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads the list back through the index calls, so it shows the state left by the latest rebuild,
// and a missing or surplus entry changes the length compared.
std::vector<u32> Order() {
    std::vector<u32> out;
    for (u32 n = 0; n < LangGetCount(); ++n)
        out.push_back(LangGetByIndex(n));
    return out;
}

// The list outlives a test, so the destructor rebuilds it from the system's default language on
// every way out of the body.
struct RestoreDefault {
    ~RestoreDefault() { LangRebuildForTest(OsGetDefaultLanguage()); }
};

}  // namespace

TEST(Lang, DisplayOrderPutsTheDefaultFirst) {
    RestoreDefault restore;
    const struct {
        u32              defaultLanguage;
        std::vector<u32> order;
    } cases[] = {
        {8, {8, 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 17}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},
        {17, {17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {10, {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17}},
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},  // not offered: language 0 first
    };
    for (const auto& c : cases) {
        LangRebuildForTest(c.defaultLanguage);
        EXPECT_EQ(Order(), c.order) << c.defaultLanguage;
    }
    // Twelve entries make 11 the last valid index. The pattern is a regular expression, hence the
    // escaped parentheses.
    EXPECT_DEATH(LangGetByIndex(12), "index < arrsize\\(s_langEnumLUT\\)");
}

TEST(Lang, NamesAudioAndTextAvailability) {
    RestoreDefault restore;
    // The three arrays run in parallel: n = 11 is language 17, with texts 2572 and 57806.
    const u32 offered[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
    const u32 names[] = {2563, 2564, 2565, 2566, 2567, 2568, 2569, 2570, 57795, 44179, 58781, 2572};
    const u32 alt[] = {57796, 57797, 57798, 57799, 57800, 57801, 57802, 57803, 57804, 57805, 58782, 57806};
    for (u32 n = 0; n < 12; ++n) {
        EXPECT_EQ(LangGetTextId(offered[n]), names[n]);
        EXPECT_EQ(LangGetAltTextId(offered[n]), alt[n]);
    }
    // Ids not offered, in the gap (11) or past the end (18), share one fallback text.
    EXPECT_EQ(LangGetTextId(11), 100298u);
    EXPECT_EQ(LangGetAltTextId(18), 100298u);
    // Also covers the unoffered ids 11 to 16, which report text but no audio.
    for (u32 language = 0; language < 18; ++language) {
        EXPECT_EQ(LangIsAudioAvailable(language), language <= 5 || language == 7 ? 1u : 0u) << language;
        EXPECT_EQ(LangTextIsAvailable(language), language != 7 ? 1u : 0u) << language;
    }
    // A language without audio, such as 9, takes the default's; 4 has its own and keeps it.
    LangRebuildForTest(0);
    EXPECT_EQ(LangGetValidAudio(9), 0u);
    EXPECT_EQ(LangGetValidAudio(4), 4u);
    LangRebuildForTest(3);
    EXPECT_EQ(LangGetValidAudio(9), 3u);
    LangRebuildForTest(8);
    EXPECT_EQ(LangGetValidAudio(9), 0u);  // Japanese has no audio either
}
