// Key names and default bindings: physical keys without a character (no display runs in the
// tests) are named by their texts, numbered keys and the control families carry their numbers.
#include "Const/ConstKey.h"
#include "Const/ConstTest.h"

#include "Engine/Text/Text.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>

namespace {

std::u16string Plain(u32 textId) {
    return TextEncodeId(textId);
}
std::u16string Numbered(u32 textId, u32 number) {
    return TextEncodeIdParams(textId, {{TEXT_PARAM_VALUE_1, number}});
}
std::u16string Family(u32 textId, u32 number, u32 family) {
    return TextEncodeIdParams(textId, {{TEXT_PARAM_VALUE_1, number}, {TEXT_PARAM_VALUE_1 + 1, family}});
}

class ConstKeyTest : public testing::Test {
protected:
    void SetUp() override {
        for (u32 n = 0; n < CONST_KEY_INFOS; ++n)
            m_info[n] = {50000 + n, 60000 + n};
        ConstKeySetInfoForTest(m_info);
    }
    void TearDown() override {
        ConstKeySetInfoForTest(nullptr);
        TextRecycleBuffers();
    }
    ConstKeyInfo m_info[CONST_KEY_INFOS];
};

}  // namespace

TEST_F(ConstKeyTest, PhysicalKeyNames) {
    struct Case {
        u32 key;
        u32 textId;
        int number;  // -1: none
    };
    const Case cases[] = {
        {0, 1521, -1},  {31, 1552, -1},  {32, 1553, 1},  {43, 1553, 12}, {44, 1, -1},    {47, 1, -1},
        {48, 4, -1},    {57, 4, -1},     {58, 1, -1},    {64, 1, -1},    {65, 1554, -1}, {94, 1583, -1},
        {95, 1584, 0},  {96, 1584, 1},   {104, 1584, 9}, {105, 1585, -1}, {106, 1586, -1}, {107, 1587, 1},
        {111, 1587, 5}, {112, 1588, -1}, {115, 1591, -1}, {116, 1, -1},
    };
    for (const Case& c : cases) {
        const std::u16string want = c.number < 0 ? Plain(c.textId) : Numbered(c.textId, (u32)c.number);
        EXPECT_EQ(std::u16string(ConstKeyGetName(c.key)), want) << c.key;
    }
    // Keys 0..115 name themselves apart: 68 texts of their own, the 27 numbered keys, and the
    // shared texts 1 and 4.
    std::set<std::u16string> names;
    for (u32 key = 0; key < CONST_KEY_NONE; ++key)
        names.insert(ConstKeyGetName(key));
    EXPECT_EQ(names.size(), 68u + 27u + 2u);
}

TEST_F(ConstKeyTest, ControlKeyNamesAndTheirFamilies) {
    struct Case {
        u32 key;
        int number;  // -1: none
        u32 family;
    };
    const Case cases[] = {
        {128, -1, 0}, {129, 1, 0},  {132, 4, 0},  {133, -1, 0}, {150, 1, 0},  {157, 8, 0},  {164, 1, 0},
        {171, 8, 0},  {175, -1, 0}, {180, 1, 0},  {181, 2, 0},  {198, 9, 0},  {201, 12, 0}, {229, 1, 1},
        {230, 2, 1},  {236, 8, 1},  {237, 1, 2},  {252, 8, 3},  {253, -1, 0}, {261, -1, 0}, {262, 1, 4},
        {285, 8, 6},  {286, 1, 7},  {293, 8, 7},  {294, -1, 0}, {297, -1, 0},
    };
    for (const Case& c : cases) {
        const u32 row = c.key - CONST_KEY_FIRST;
        std::u16string name, info;
        if (c.number < 0) {
            name = Plain(m_info[row].nameId);
            info = Plain(m_info[row].infoId);
        } else if (c.family) {
            name = Family(m_info[row].nameId, (u32)c.number, c.family);
            info = Family(m_info[row].infoId, (u32)c.number, c.family);
        } else {
            name = Numbered(m_info[row].nameId, (u32)c.number);
            info = Numbered(m_info[row].infoId, (u32)c.number);
        }
        EXPECT_EQ(std::u16string(ConstKeyGetName(c.key)), name) << c.key;
        EXPECT_EQ(std::u16string(ConstKeyGetInfoName(c.key)), info) << c.key;
    }
    // Key 230 is row 102 with number 2 and family 1.
    EXPECT_EQ(std::u16string(ConstKeyGetName(230)), Family(50102, 2, 1));

    EXPECT_DEATH(ConstKeyGetName(117), "key - CONST_KEY_FIRST < arrsize\\(s_keyInfo\\)");
    EXPECT_DEATH(ConstKeyGetName(CONST_KEY_TERM), "key - CONST_KEY_FIRST < arrsize\\(s_keyInfo\\)");
    EXPECT_DEATH(ConstKeyGetInfoName(20), "key >= CONST_KEY_FIRST");
    EXPECT_DEATH(ConstKeyGetInfoName(CONST_KEY_TERM), "key < CONST_KEY_TERM");
}

TEST_F(ConstKeyTest, KeysThatPrintACharacterAreNamedByIt) {
    // SDL's offscreen video (its default layout) answers which character a key prints.
    const char* old = getenv("SDL_VIDEODRIVER");
    const std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    struct Case {
        u32            key;
        std::u16string name;
    };
    const Case cases[] = {
        {65, TextEncodeIdParams(8, {{7, u"A"}})},   {90, TextEncodeIdParams(8, {{7, u"Z"}})},
        {49, TextEncodeIdParams(8, {{7, u"1"}})},   {6, TextEncodeIdParams(8, {{7, u","}})},
        // The space prints no visible character; the keypad keeps its numbered texts.
        {21, Plain(1521 + 21)},                     {96, Numbered(1584, 1)},
        {93, Plain(1554 + 93 - 65)},                {32, Numbered(1553, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(ConstKeyGetName(c.key)), c.name) << c.key;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

TEST(ConstKey, DefaultBindingsAndCodes) {
    const std::set<u32> itself = {5, 6, 7, 8, 11, 12, 19, 23, 24, 25, 26, 27, 48, 57, 91, 92, 93, 94, 95,
                                  96, 97, 98, 99, 100, 101, 102, 103, 104, 106, 110, 111};
    const u32* defaults = ConstDefaultKeysGet();
    std::set<u32> bound;
    for (u32 key = 0; key < CONST_KEY_PHYSICAL; ++key) {
        const u32 code = defaults[key];
        if (itself.count(key)) {
            EXPECT_EQ(code, key);
            continue;
        }
        // Otherwise a control key, each bound once but the language key, or unbound.
        EXPECT_TRUE(code == CONST_KEY_NONE || (code >= CONST_KEY_FIRST && code < CONST_KEY_TERM)) << key;
        if (code != CONST_KEY_NONE && code != 187) {
            EXPECT_TRUE(bound.insert(code).second) << code;
        }
    }
    EXPECT_EQ(defaults[116], CONST_KEY_NONE);
    // The root frame's keys: Print Screen the shot, F11 the options, F12 the exit menu, the
    // Hanja/Kanji key and the right Ctrl key the language.
    EXPECT_EQ(defaults[16], 174u);
    EXPECT_EQ(defaults[42], 141u);
    EXPECT_EQ(defaults[43], 135u);
    EXPECT_EQ(defaults[113], 187u);
    EXPECT_EQ(defaults[115], 187u);
    for (u32 code = 0; code < 400; ++code)
        EXPECT_EQ(ConstKeyIsCode(code), code < 117 || (code >= 128 && code < 298) ? 1u : 0u) << code;
}
