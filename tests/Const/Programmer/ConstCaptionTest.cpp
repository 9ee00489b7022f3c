// Billing lists, observer and tournament captions, guild service prices and promotion texts.
#include "Const/ConstAccount.h"
#include "Const/Programmer/ConstCaption.h"

#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

// The sets find repeated codes, since a duplicate would leave fewer entries than the list has
// rows. Names are taken from consecutive text ids, 203 + n for countries and 40400 + n for states,
// so the order of each list must follow its texts.
TEST(ConstCaption, BillingLists) {
    std::set<std::string> countries, states;
    for (u32 n = 0; n < CONST_COUNTRIES; ++n) {
        const std::string code = ConstCountryGetCode(n);
        EXPECT_TRUE(code.size() == 2 && isupper(code[0]) && isupper(code[1])) << code;
        countries.insert(code);
        EXPECT_EQ(std::u16string(ConstCountryGetName(n)), std::u16string(TextEncodeId(203 + n)));
    }
    for (u32 n = 0; n < CONST_STATES; ++n) {
        states.insert(ConstStateGetCode(n));
        EXPECT_EQ(std::u16string(ConstStateGetName(n)), std::u16string(TextEncodeId(40400 + n)));
    }
    EXPECT_EQ(countries.size(), CONST_COUNTRIES);
    EXPECT_EQ(states.size(), CONST_STATES);
    // An index past the list gives null here instead of an assertion, so callers have to check the
    // result.
    EXPECT_EQ(ConstCountryGetCode(CONST_COUNTRIES), nullptr);
    EXPECT_EQ(ConstCountryGetName(0xFFFFFFFF), nullptr);
    EXPECT_EQ(ConstStateGetCode(CONST_STATES), nullptr);
    EXPECT_EQ(ConstStateGetName(CONST_STATES), nullptr);
    TextRecycleBuffers();
}

TEST(ConstCaption, ObserverTournamentAndGuildTexts) {
    EXPECT_EQ(ConstObserveGetCategoryTextId(0), 2663u);
    EXPECT_EQ(ConstObserveGetCategoryTextId(9), 69104u);
    struct Case {
        u32 type, text;
    };
    // Types 1 and 13 are the ends of a run where the text id is 2683 plus the type. Types 0, 25,
    // 99 and 103 lie just outside the known ones and share the fallback text 100298.
    const Case types[] = {{0, 100298}, {1, 2684},  {13, 2696},  {14, 34457}, {15, 59961}, {19, 59957}, {20, 59966},
                          {24, 59962}, {25, 100298}, {99, 100298}, {100, 2697}, {101, 2698}, {102, 31743}, {103, 100298}};
    for (const Case& c : types)
        EXPECT_EQ(ConstObserveGetTypeTextId(c.type), c.text) << c.type;
    EXPECT_EQ(ConstTournamentGetTicketTextId(0), 59135u);
    EXPECT_EQ(ConstTournamentGetTicketTextId(1), 75506u);
    EXPECT_EQ(ConstTournamentGetTicketTextId(31), 81921u);
    const u32 stages[] = {73504, 73499, 73500, 73501, 73497, 73496, 73496};
    for (u32 kind = 0; kind < 7; ++kind) {
        // The last round uses kind 1000 to show that an unknown kind gets the same text as kind 5,
        // 73496. The values 3 and 8 must arrive as text parameters 1 and 2 in that order.
        const ConstTournamentStage stage = {kind == 6 ? 1000u : kind, 3, 8};
        EXPECT_EQ(std::u16string(ConstTournamentFormatStage(&stage)),
                  std::u16string(TextEncodeIdParams(stages[kind], {{1, 3u}, {2, 8u}})))
            << kind;
    }
    const u32 prices[] = {1000, 10000, 100000, 50000, 100000, 100000, 25000, 50000, 100000, 10000, 25000, 10000, 10000, 10000, 10000};
    for (u32 service = 0; service < GUILD_SERVICES; ++service) {
        // The second amount starts at 7 so that the expected 0 proves the call wrote it.
        u32 gold = 0, second = 7;
        ConstGuildGetServiceCost(service, &gold, &second);
        EXPECT_EQ(gold, prices[service]);
        EXPECT_EQ(second, 0u);
    }
    u32 gold, second;
    // Unlike the billing lists, these three assert on an index one past the end: the categories
    // run from 0 to 9 and the ticket types from 0 to 31.
    EXPECT_DEATH(ConstGuildGetServiceCost(GUILD_SERVICES, &gold, &second), "service < GUILD_SERVICES");
    EXPECT_DEATH(ConstObserveGetCategoryTextId(10), "category < arrsize\\(s_categoryName\\)");
    EXPECT_DEATH(ConstTournamentGetTicketTextId(32), "ticketType < arrsize\\(s_ticketName\\)");
    TextRecycleBuffers();
}

TEST(ConstCaption, PromotionTexts) {
    // Titles for the ten promotions in order when the feature is 5. Feature 79 replaces them all
    // with 82764, so the feature is decided before the promotion.
    const u32 titles[] = {91, 92, 51763, 91, 91, 92, 51763, 57877, 82798, 82798};
    for (u32 p = 0; p < CONST_ACCOUNT_PROMOTIONS; ++p) {
        EXPECT_EQ(ConstAccountGetPromotionTitle(p, 5), titles[p]);
        EXPECT_EQ(ConstAccountGetPromotionTitle(p, 79), 82764u);
        // The text depends on the feature alone in these samples: whichever promotion is asked
        // for, 5, 79, 81 and 82 each give their own id.
        EXPECT_EQ(ConstAccountGetPromotionText(p, 5), 73491u);
        EXPECT_EQ(ConstAccountGetPromotionText(p, 79), 82766u);
        EXPECT_EQ(ConstAccountGetPromotionText(p, 81), 88083u);
        EXPECT_EQ(ConstAccountGetPromotionText(p, 82), 88082u);
    }
    struct Case {
        u32 feature, a, b, c, file;
    };
    // Features 79 to 82 share their three texts and differ only in the file id. A file id of 0
    // goes with the rest, including 97, which has the same texts as those four.
    const Case cases[] = {{77, 81955, 81953, 81954, 0},      {78, 82404, 82799, 82800, 0},
                          {79, 82405, 81953, 81954, 345011}, {80, 82405, 81953, 81954, 344388},
                          {81, 82405, 81953, 81954, 359267}, {82, 82405, 81953, 81954, 359265},
                          {97, 82405, 81953, 81954, 0},      {98, 81955, 81953, 81954, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConstAccountGetPromotionTextA(c.feature), c.a) << c.feature;
        EXPECT_EQ(ConstAccountGetPromotionTextB(c.feature), c.b) << c.feature;
        EXPECT_EQ(ConstAccountGetPromotionTextC(c.feature), c.c) << c.feature;
        EXPECT_EQ(ConstAccountGetPromotionFileId(c.feature), c.file) << c.feature;
    }
    EXPECT_DEATH(ConstAccountGetPromotionImage(CONST_ACCOUNT_PROMOTIONS), "promotion < ACCOUNT_PROMOTIONS");
    EXPECT_DEATH(ConstAccountGetFeatureTextId(CONST_ACCOUNT_FEATURES), "accountFeature < ACCOUNT_FEATURES");
}
