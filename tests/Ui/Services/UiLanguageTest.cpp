// The interface's languages: the rule over UI state, game master and territories, stored and
// temporary choices, the reset after a refused language.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Services/UiLanguage.h"
#include "Ui/Services/UiServices.h"
#include "Ui/Services/UiState.h"

#include "Base/Os/SysInfo.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextInt.h"
#include "Lang/Lang.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"

#include "Base/Rtl/Exe/File.h"

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ctltest;

// The three inputs of the language rule that do not come from the interface state. They are
// globals because the procs that return them are plain function pointers; a test changes a value
// here and the next query sees it.
u32 g_gameMaster;
i32 g_installTerritory;
u32 g_accountTerritory;

// Runs the language service against a scripted frame that stands in for the game's. The frame
// reports the state member as the interface state and collects the language broadcasts, so a test
// steers the rule by assigning to state and the globals and then reads the effects from
// broadcasts, the preferences and the text engine.
class UiLanguageTest : public CtlTest {
protected:
    // The mission client keeps its preload record in the archive: an empty one of our own.
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-uilang");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        PrefStoreStart();
        // The chosen languages outlive a single test, so they are reset here as well as in
        // TearDown; the tests count on starting with no language chosen.
        UiLanguageResetForTest();
        g_gameMaster = 0;
        g_installTerritory = 0;
        g_accountTerritory = 0;
        static const UiLanguageProcs procs = {[] { return g_gameMaster; }, [] { return g_installTerritory; }};
        UiLanguageSetProcs(&procs);
        // Only the account's territory is supplied. The other two entries, the region and the
        // client feature query, stay null.
        static const UiNetProcs net = {nullptr, [] { return g_accountTerritory; }, nullptr};
        UiSetNetProcs(&net);
        // The "Game" frame's part: it answers the state and sees the language broadcasts.
        game = Plain(root, 2, {0, 0}, {10, 10});
        FrameRegisterMessage(game, UI_MSG_GET_STATE);
        FrameRegisterMessage(game, FRAME_MSG_LANGUAGE);
        Scripts()[game] = [this](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
            // For UI_STATE_NONE the frame leaves the output untouched, so the query goes
            // unanswered as if no game frame had spoken.
            if (hdr->msgId == UI_MSG_GET_STATE && state != UI_STATE_NONE)
                *(u32*)p2 = state;
            // The message is copied because a test looks at it after the broadcast has ended.
            if (hdr->msgId == FRAME_MSG_LANGUAGE)
                broadcasts.push_back(*(const FrameMsgLanguage*)p1);
            return 0;
        };
    }
    void TearDown() override {
        // The procs are taken away and the language state reset while the store and the frames
        // still exist. The archive was opened before CtlTest::SetUp and is closed after
        // CtlTest::TearDown, so it outlasts the base fixture.
        UiSetNetProcs(nullptr);
        UiLanguageSetProcs(nullptr);
        UiLanguageResetForTest();
        PrefStoreStop();
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }
    std::filesystem::path         archivePath;
    HArchive                      archive = nullptr;
    FrameId                       game = 0;
    u32                           state = UI_STATE_NONE;
    std::vector<FrameMsgLanguage> broadcasts;
};

TEST_F(UiLanguageTest, TheRuleDecidesByStateGameMasterAndTerritoryInItsOrder) {
    constexpr u32 T = UI_LANGUAGE_TEXT, A = UI_LANGUAGE_AUDIO;
    constexpr u32 NONE = UI_STATE_NONE, LOGIN = UI_STATE_PREGAME_LOGIN, GAME = UI_STATE_GAME, STORE = UI_STATE_STORE;
    // The first six columns are the inputs, the last two the expected answer and reason. A refusal
    // before login in territories 5 and 6 gives reason 0, the same as success, so the reason alone
    // does not tell whether a language was allowed.
    const struct {
        i32 language;
        u32 use, state, gm;
        i32 install;
        u32 account, allowed, reason;
    } rows[] = {
        {7, T, NONE, 0, 0, 0, 0, 2},      // never a text language
        {6, A, GAME, 1, 0, 0, 0, 2},      // no audio in language 6, not even for a game master
        {2, 2, GAME, 0, 0, 0, 0, 2},      // no such use
        {18, T, GAME, 0, 0, 0, 0, 2},
        {-1, T, GAME, 0, 0, 0, 0, 2},
        {2, T, NONE, 0, 5, 0, 0, 0},      // before login in territory 5: nothing but 7 for text
        {0, T, LOGIN, 0, 6, 0, 0, 0},
        {7, A, LOGIN, 0, 6, 0, 1, 0},     // ... and 7 and 0 for audio
        {0, A, NONE, 0, 5, 0, 1, 0},
        {3, A, NONE, 0, 5, 0, 0, 0},
        {7, A, NONE, 0, 1, 0, 1, 0},      // other installations: anything that exists
        {12, T, LOGIN, 0, -1, 5, 1, 0},   // the account's territory does not count yet
        {6, T, STORE, 1, 0, 0, 1, 0},     // a game master anywhere
        {7, A, GAME, 1, 0, 0, 1, 0},
        {6, T, STORE, 0, 0, 0, 0, 3},     // the store cannot show 6 and 11 up
        {11, T, STORE, 0, 0, 0, 0, 3},
        {17, T, STORE, 0, 0, 0, 0, 3},
        {5, T, STORE, 0, 0, 0, 1, 0},
        {6, T, GAME, 0, 0, 0, 1, 0},
        {2, T, GAME, 0, 0, 5, 0, 4},      // territories 5 and 6 after login: 7, and 0 for audio
        {0, T, GAME, 0, 0, 6, 0, 4},
        {0, A, GAME, 0, 0, 6, 1, 0},
        {7, A, UI_STATE_ACCOUNT, 0, 0, 5, 1, 0},
        {7, A, GAME, 0, 5, 0, 0, 1},      // elsewhere language 7 is refused
        {10, T, UI_STATE_PREGAME_CHAR_SELECT, 0, 5, 0, 1, 0},
    };
    // Each row sets every input, so no row depends on the one before it.
    for (const auto& row : rows) {
        state = row.state;
        g_gameMaster = row.gm;
        g_installTerritory = row.install;
        g_accountTerritory = row.account;
        // 99 is not a reason in the table, so the comparison also proves that the reason is
        // written when the language is allowed.
        u32 reason = 99;
        EXPECT_EQ(UiLanguageCanSet(row.language, row.use, &reason), row.allowed)
            << "language " << row.language << " use " << row.use << " state " << row.state;
        EXPECT_EQ(reason, row.reason) << "language " << row.language << " use " << row.use << " state " << row.state;
    }
}

TEST_F(UiLanguageTest, AStoredTextLanguageReachesThePreferencesTextAndFramesAndAudioItsPreference) {
    ASSERT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), UI_LANGUAGE_NONE);
    u32 reason = 99;
    // No state is reported and no territory is set, so the rule lets any existing language through
    // and this test sees only the effects of storing one.
    ASSERT_EQ(UiLanguageSet(3, UI_LANGUAGE_TEXT, &reason), 1u);
    EXPECT_EQ(reason, 0u);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 3);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 3);
    EXPECT_EQ(TextGetLanguage(), 3u);
    ASSERT_EQ(broadcasts.size(), 1u);
    EXPECT_EQ(broadcasts[0].language, 3u);
    EXPECT_EQ(broadcasts[0].temporary, 0u);

    // The reason pointer is optional: null is accepted here.
    ASSERT_EQ(UiLanguageSet(4, UI_LANGUAGE_AUDIO, nullptr), 1u);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 4);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), 4);
    EXPECT_EQ(TextGetLanguage(), 3u);  // the audio choice leaves the text alone
    EXPECT_EQ(broadcasts.size(), 1u);

    // A refusal changes nothing.
    ASSERT_EQ(UiLanguageSet(7, UI_LANGUAGE_TEXT, &reason), 0u);
    EXPECT_EQ(reason, UI_LANGUAGE_REASON_UNAVAILABLE);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 3);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 3);
}

// Keeps the two getters apart: UiLanguageGet returns the stored choice, UiLanguageGetEffective the
// language on show. They differ only while a temporary language is active.
TEST_F(UiLanguageTest, TheLanguageKeyShowsEnglishWhileHeldAndAStoredChoiceOfTheSameLanguageKeepsIt) {
    state = UI_STATE_GAME;
    ASSERT_EQ(UiLanguageSet(2, UI_LANGUAGE_TEXT, nullptr), 1u);  // French
    // Drops the broadcast caused by storing French, so that the counts below start with the
    // toggle.
    broadcasts.clear();

    UiLanguageToggle();
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 0);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 2);
    EXPECT_EQ(TextGetLanguage(), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 2);  // the preferences keep the choice
    ASSERT_EQ(broadcasts.size(), 1u);
    EXPECT_EQ(broadcasts[0].language, 0u);
    EXPECT_EQ(broadcasts[0].temporary, 1u);

    UiLanguageStore(2, UI_LANGUAGE_TEXT);  // already chosen: the temporary language stays
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 0);

    UiLanguageEndTemporary();
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 2);
    EXPECT_EQ(TextGetLanguage(), 2u);
    ASSERT_EQ(broadcasts.size(), 2u);
    // The return to the stored language is also broadcast as temporary, since the stored choice
    // did not change.
    EXPECT_EQ(broadcasts[1].language, 2u);
    EXPECT_EQ(broadcasts[1].temporary, 1u);

    // Another stored choice ends a temporary language too.
    UiLanguageToggle();
    // Storing 3 while English is shown over 2 must reach the text engine at once, without a call
    // to UiLanguageEndTemporary.
    ASSERT_EQ(UiLanguageSet(3, UI_LANGUAGE_TEXT, nullptr), 1u);
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 3);
    EXPECT_EQ(TextGetLanguage(), 3u);
}

TEST_F(UiLanguageTest, TheKeyOverEnglishShowsTheFallbackOrNothing) {
    state = UI_STATE_GAME;
    ASSERT_EQ(UiLanguageSet(0, UI_LANGUAGE_TEXT, nullptr), 1u);
    broadcasts.clear();
    // The fallback depends on the system's language, so it is asked for rather than fixed. If it
    // is 0, the toggle would show what is already on show, and no broadcast is expected.
    const i32 fallback = UiLanguageGetFallback();
    UiLanguageToggle();
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), fallback);
    EXPECT_EQ(broadcasts.size(), fallback == 0 ? 0u : 1u);
}

TEST_F(UiLanguageTest, ARefusedTextLanguageIsResetAndTheAudioFollowsItWhateverTheMatchFlag) {
    state = UI_STATE_GAME;
    ASSERT_EQ(UiLanguageSet(6, UI_LANGUAGE_TEXT, nullptr), 1u);
    ASSERT_EQ(UiLanguageSet(3, UI_LANGUAGE_AUDIO, nullptr), 1u);
    // With the match flag off, the audio would be expected to stay at 3; the checks after the
    // reset show that it follows the text all the same.
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 0);
    state = UI_STATE_STORE;
    u32 reason = 0;
    // Makes sure of the starting point: 6 was accepted in the game state and is refused now that
    // the state is the store.
    ASSERT_EQ(UiLanguageCanSet(6, UI_LANGUAGE_TEXT, &reason), 0u);
    ASSERT_EQ(reason, UI_LANGUAGE_REASON_STORE);

    const u32 osDefault = OsGetDefaultLanguage();
    // A system language of 6, or of 11 and above, falls back to 0, and others are taken as they
    // are: 2 stays 2, 11 becomes 0.
    const i32 expected = osDefault == 6 || osDefault >= 11 ? 0 : (i32)osDefault;
    EXPECT_EQ(UiLanguageGetFallback(), expected);
    UiLanguageReset();
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), expected);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), expected);
    // Not every text language has audio, as 6 shows in the rule's table, so the expected audio is
    // the valid one for the new text language and may differ from it.
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), (i32)LangGetValidAudio((u32)expected));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), (i32)LangGetValidAudio((u32)expected));

    // The store's own fallback is only shown, not stored.
    state = UI_STATE_GAME;
    // Language 6 must be stored in the game state, because the store would refuse it; the state
    // changes only afterwards.
    ASSERT_EQ(UiLanguageSet(6, UI_LANGUAGE_TEXT, nullptr), 1u);
    state = UI_STATE_STORE;
    UiLanguageUseFallback();
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 6);
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), expected);
    UiLanguageEndTemporary();  // 6 is still refused in the store: the fallback stays
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), expected);
    // Once the game state allows 6 again, ending the temporary language brings back the stored
    // choice, which the fallback had left alone.
    state = UI_STATE_GAME;
    UiLanguageEndTemporary();
    EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 6);
}

TEST_F(UiLanguageTest, WithoutAGameFrameTheStateIsNone) {
    // The frame still exists and its script would answer, but a frame that is not registered for
    // the message is not asked. Registering it again brings the answer back, so the state is not
    // remembered from the first query.
    FrameUnregisterMessage(game, UI_MSG_GET_STATE);
    state = UI_STATE_GAME;
    EXPECT_EQ(UiGetState(), UI_STATE_NONE);
    FrameRegisterMessage(game, UI_MSG_GET_STATE);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
}

}  // namespace

namespace {

TEST_F(UiLanguageTest, ApplyRegistersTheStringFilesOfEveryTextLanguageAndNoneForTheOthers) {
    UiLanguageApply();
    const TextCache& cache = TextGetContext()->cache;
    EXPECT_EQ(cache.m_stringsPerFile, 1024u);
    EXPECT_EQ(cache.m_downloadFunc, &UiLanguageRequestTextFile);
    const std::set<u32> withFiles = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
    for (u32 language = 0; language < LANGUAGES; ++language) {
        SCOPED_TRACE(language);
        // A language without files must have a count of 0; its file array is not touched.
        if (!withFiles.count(language)) {
            EXPECT_EQ(cache.m_fileCount[language], 0u);
            continue;
        }
        // Fatal on purpose: the loop below reads entry 98, which exists only if the count is
        // right.
        ASSERT_EQ(cache.m_fileCount[language], 99u);
        // File i holds the strings from i x 1024, named by the archive ids that follow the
        // language's first one.
        const u32 first = language == 17 ? 0x11100 : 0x10000 + 0x100 * language;
        // Takes the first, second and last of the 99 files. For language 3 they are 0x10300,
        // 0x10301 and 0x10362. The end id is exclusive: file 0 covers 0 to 1023 and file 1 starts
        // at 1024.
        for (u32 i : {0u, 1u, 98u}) {
            const TextFileRec& file = cache.m_fileArray[language][i];
            char16_t name[FILE_ID_PATH_CHARS];
            MakeArchiveFilePath(first + i, name);
            EXPECT_EQ(std::u16string(file.name), std::u16string(name)) << i;
            EXPECT_EQ(file.firstId, i * 1024) << i;
            EXPECT_EQ(file.endId, (i + 1) * 1024) << i;
        }
    }
}

}  // namespace
