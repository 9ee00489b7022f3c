/*
 * Checks the embedded texts, a table of rows by language columns in which column 0 is English. The
 * system's code page group and language select a column, and ConstTxtEmbGetText reads the row from
 * it, while ConstTxtEmbGetTextIn takes the column directly and so serves as the reference. The
 * tests of the automatic choice first set the process's locale variables, which stay set
 * afterwards, so each such test makes its own setting. The others read the columns directly and do
 * not depend on the locale.
 */
#include "Const/ConstTxtEmb.h"

#include "Base/Os/SysInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// One expected choice of column. Pairs whose language the code page group cannot show expect 0,
// the English column.
struct ColumnRow {
    u32 codePageGroup;
    u32 language;
    u32 column;
};

// A language is shown only where the system's code page can display it.
const ColumnRow s_columnRows[] = {
    {OS_CODEPAGE_GROUP_WESTERN, OS_LANG_ENGLISH, 0},
    {OS_CODEPAGE_GROUP_WESTERN, OS_LANG_FRENCH, 2},
    {OS_CODEPAGE_GROUP_WESTERN, OS_LANG_GERMAN, 3},
    {OS_CODEPAGE_GROUP_WESTERN, OS_LANG_ITALIAN, 4},
    {OS_CODEPAGE_GROUP_WESTERN, OS_LANG_SPANISH, 5},
    {OS_CODEPAGE_GROUP_WESTERN, OS_LANG_KOREAN, 0},
    {OS_CODEPAGE_GROUP_WESTERN, OS_LANG_POLISH, 0},
    {OS_CODEPAGE_GROUP_KOREAN, OS_LANG_KOREAN, 1},
    {OS_CODEPAGE_GROUP_KOREAN, OS_LANG_FRENCH, 0},
    {OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL, OS_LANG_CHINESE_TRADITIONAL, 6},
    {OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL, OS_LANG_CHINESE_SIMPLIFIED, 0},
    {OS_CODEPAGE_GROUP_CHINESE_SIMPLIFIED, OS_LANG_CHINESE_SIMPLIFIED, 7},
    {OS_CODEPAGE_GROUP_CHINESE_SIMPLIFIED, OS_LANG_CHINESE_TRADITIONAL, 0},
    {OS_CODEPAGE_GROUP_JAPANESE, OS_LANG_JAPANESE, 8},
    {OS_CODEPAGE_GROUP_JAPANESE, OS_LANG_KOREAN, 0},
    {OS_CODEPAGE_GROUP_CENTRAL_EUROPE, OS_LANG_POLISH, 9},
    {OS_CODEPAGE_GROUP_CENTRAL_EUROPE, OS_LANG_GERMAN, 0},
    {OS_CODEPAGE_GROUP_CYRILLIC, OS_LANG_RUSSIAN, 10},
    {OS_CODEPAGE_GROUP_CYRILLIC, OS_LANG_ENGLISH, 0},
    {OS_CODEPAGE_GROUP_OTHER, OS_LANG_FRENCH, 0},
    {OS_CODEPAGE_GROUP_OTHER, OS_LANG_RUSSIAN, 0},
};

TEST(ConstTxtEmb, ColumnFollowsCodePageGroupAndLanguage) {
    for (const ColumnRow& row : s_columnRows)
        EXPECT_EQ(ConstTxtEmbGetColumn(row.codePageGroup, row.language), row.column)
            << "group " << row.codePageGroup << " language " << row.language;
}

// The locale's categories decide: the code page group comes from LC_CTYPE, the language from
// LC_MESSAGES (LC_ALL overrides both).
void SetLocale(const char* ctype, const char* messages) {
    // LANG is the fallback for categories that are not set, so it is cleared together with LC_ALL
    // to leave only the two values given here in effect.
    unsetenv("LC_ALL");
    unsetenv("LANG");
    setenv("LC_CTYPE", ctype, 1);
    setenv("LC_MESSAGES", messages, 1);
}

TEST(ConstTxtEmb, WesternCodePageWithKoreanLanguageShowsEnglish) {
    SetLocale("en_US.UTF-8", "ko_KR.UTF-8");
    // These stop the test early if the locale was not understood as intended, since column 0 would
    // then prove nothing about the Korean case.
    ASSERT_EQ(OsGetCodePageGroup(), OS_CODEPAGE_GROUP_WESTERN);
    ASSERT_EQ(OsGetDefaultLanguage(), OS_LANG_KOREAN);
    EXPECT_EQ(ConstTxtEmbGetText(27), ConstTxtEmbGetTextIn(27, 0));
    EXPECT_STREQ(ConstTxtEmbGetText(27), "Vyrelm");
}

TEST(ConstTxtEmb, FrenchSystemShowsTheFrenchColumn) {
    SetLocale("fr_FR.UTF-8", "fr_FR.UTF-8");
    EXPECT_STREQ(ConstTxtEmbGetText(27), "VYRELM");
    // Row 13 reads the same in French and English, so the addresses are compared; only row 27
    // shows by its content that column 2 was chosen.
    EXPECT_EQ(ConstTxtEmbGetText(13), ConstTxtEmbGetTextIn(13, 2));
}

TEST(ConstTxtEmb, ProductNameIsUpperCaseOnlyInTheFourWesternTranslations) {
    for (u32 column = 0; column < TXTEMB_COLUMNS; ++column) {
        // Columns 2 to 5 are French, German, Italian and Spanish, as in the table of columns
        // above.
        bool upper = column >= 2 && column <= 5;
        EXPECT_STREQ(ConstTxtEmbGetTextIn(27, column), upper ? "VYRELM" : "Vyrelm") << column;
    }
}

TEST(ConstTxtEmb, ColumnsWithoutTranslationHoldTheEnglishText) {
    for (u32 row = 0; row < TEXTEMBS; ++row) {
        const char* english = ConstTxtEmbGetTextIn(row, 0);
        ASSERT_NE(english, nullptr);
        EXPECT_GT(std::strlen(english), 0u) << row;
        for (u32 column = 0; column < TXTEMB_COLUMNS; ++column) {
            // Row 27 is the one row whose text differs between columns, and the test above covers
            // it. A real translation added to any other row makes this test fail.
            if (row == 27 && column >= 2 && column <= 5)
                continue;
            EXPECT_STREQ(ConstTxtEmbGetTextIn(row, column), english) << row << "/" << column;
        }
    }
}

struct TextRow {
    u32         row;
    const char* text;
};

// Rows that other modules name, and texts with escapes and a non-ASCII character.
const TextRow s_textRows[] = {
    {0, "Vyrelm is currently installed at this location:"},
    {11, "Already Running\n\nVyrelm is unable to start because another copy is already running on this "
         "computer, or because the application has insufficient rights to successfully detect whether another "
         "copy is already running on this computer."},
    {17, "Downloading %u.%uMB (%uKB/sec)"},
    {35, "C:\\Program Files"},
    {42, "&Send report to Quillfen"},
    {51, "Sho&w details >>"},
    {57, "Vyrelm has detected that your System\u2019s Video Card is an unsupported hardware device. Please be "
         "certain that your Video Card meets the minimum system requirements to play Vyrelm as intended."},
    {71, "&View results"},
};

TEST(ConstTxtEmb, EnglishTextsAreStoredExactly) {
    for (const TextRow& row : s_textRows)
        EXPECT_STREQ(ConstTxtEmbGetTextIn(row.row, 0), row.text) << row.row;
}

// TEXTEMBS is the first row past the end. The assertion ends the process with exit code 1, so the
// call runs in a child process.
TEST(ConstTxtEmbDeath, RowBeyondTheTableAsserts) {
    EXPECT_EXIT(ConstTxtEmbGetText(TEXTEMBS), testing::ExitedWithCode(1), "textEmb < TEXTEMBS");
}

}  // namespace
