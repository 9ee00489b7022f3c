// The chat filter's lists: the player's "ChatFilter.ini" (censor and suppress entries, whole
// words and anywhere, values in any case, unknown values skipped), re-read only when its write
// time is newer and at most once a second (across the clock's 32-bit wrap), and the server's
// section of archive file 10 at levels above 0 once it has arrived.
#include "Support/MissionTestKit.h"

#include "Chat/Chat.h"
#include "Base/Rtl/Time.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace missiontest;
namespace fs = std::filesystem;

namespace {

u32 s_pending = 0;

std::string Utf16File(const std::string& text) {
    std::string units("\xFF\xFE", 2);
    for (char c : text)
        units += std::string{c, '\0'};
    return units;
}

class ChatFilterTest : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        fs::create_directories(m_dir / "Vyrelm");
        s_pending = 0;
        static const ChatProcs s_procs = {
            [](u32) {},
            [](const char16_t*, void (*)(void*, const char16_t*), void*) {},
            [] { return 0u; },
            [](const u8*) -> const char16_t* { return nullptr; },
            [] { return s_pending; },
        };
        ChatSetProcsForTest(&s_procs);
        ChatFilterResetForTest();
    }
    void TearDown() override {
        ChatFilterResetForTest();
        ChatSetProcsForTest(nullptr);
        MissionTest::TearDown();
    }

    // Writes the player's file with a write time `age` seconds from now.
    void PlayerFile(const std::string& body, int age = 0) {
        const fs::path path = m_dir / "Vyrelm" / "ChatFilter.ini";
        std::ofstream(path, std::ios::binary) << Utf16File("[ChatFilter]\r\n" + body);
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(age));
    }
    void ServerFile(const std::string& text) {
        u32 error = 0;
        HFile file = FileOpenId(10, FILE_OPEN_WRITE | FILE_OPEN_RESIZE, &error);
        ASSERT_NE(file, nullptr);
        const std::string bytes = Utf16File(text);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        HandleClose(file);
    }
    static std::string Filter(const std::string& line, u32 level = 0) {
        std::u16string text(line.begin(), line.end());
        ChatFilterApply(text.data(), level);
        return std::string(text.begin(), text.begin() + std::char_traits<char16_t>::length(text.c_str()));
    }
};

TEST_F(ChatFilterTest, ThePlayersListCensorsAndSuppresses) {
    PlayerFile("darn=Censor\r\nheck=censor,WORD\r\nspam=Suppress\r\nzorp=\r\nblip=Shout\r\nquux=Suppress,Word\r\n"
               "---- ho=Censor\r\n");
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"Darn it", "---- it"},
        {"darn darn", "---- darn"},            // the first occurrence only
        {"darned", "----ed"},                  // anywhere
        {"heck, no", "----, no"},              // a whole word at the start
        {"heckle the heck", "heckle the heck"},  // only the first occurrence is looked at
        {"\"heck\"", "\"----\""},
        {"oh:heck;", "oh:----;"},
        {"oh_heck", "oh_heck"},
        {"buy SPAM darn now", ""},             // suppressed: nothing censored
        {"zorp", "----"},                      // an empty value censors
        {"blip", "blip"},                      // an unknown value skips the key
        {"quuxes and quux", "quuxes and quux"},
        {"a quux.", ""},
        {"darn ho", "-------"},               // a later word may match what censoring wrote
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Filter(row.in), row.out) << row.in;
}

TEST_F(ChatFilterTest, AChangedFileTakesEffectOnTheFirstLineASecondAfterTheLastCheck) {
    PlayerFile("alpha=Censor\r\n");
    EXPECT_EQ(Filter("alpha beta"), "----- beta");
    PlayerFile("beta=Censor\r\n", 5);
    TimeContextAdvance(CHAT_FILTER_CHECK_MS - 1);
    EXPECT_EQ(Filter("alpha beta"), "----- beta");  // not looked at yet
    TimeContextAdvance(1);
    EXPECT_EQ(Filter("alpha beta"), "alpha ----");
    // An older or equal write time keeps the lists.
    PlayerFile("alpha=Censor\r\n", -60);
    TimeContextAdvance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter("alpha beta"), "alpha ----");
    // A missing file keeps them too.
    fs::remove(m_dir / "Vyrelm" / "ChatFilter.ini");
    TimeContextAdvance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter("alpha beta"), "alpha ----");

    // Across the wrap of the millisecond clock.
    TimeContextAdvance(0u - TimeGetMs() - 200);
    PlayerFile("gamma=Censor\r\n", 10);
    EXPECT_EQ(Filter("beta gamma"), "beta -----");  // a second has passed since the last check
    PlayerFile("beta=Censor\r\n", 20);
    TimeContextAdvance(500);  // past the wrap, half a second after the check
    EXPECT_EQ(Filter("beta gamma"), "beta -----");
    TimeContextAdvance(500);
    EXPECT_EQ(Filter("beta gamma"), "---- gamma");
}

TEST_F(ChatFilterTest, TheServersSectionActsAboveLevel0OnceItHasArrived) {
    ServerFile("[Motd]\r\ntext=words\r\n[ChatFilter]\r\nomega=Censor,Word\r\nrho=Suppress\r\n");
    s_pending = 1;
    EXPECT_EQ(Filter("omega", 1), "omega");  // not arrived: not read
    s_pending = 0;
    EXPECT_EQ(Filter("omega", 0), "omega");  // level 0 leaves it out
    EXPECT_EQ(Filter("omega omegas", 2), "----- omegas");
    EXPECT_EQ(Filter("RHO here", 2), "");
    // The player's list and the server's both act.
    PlayerFile("here=Censor\r\n");
    TimeContextAdvance(CHAT_FILTER_CHECK_MS);
    EXPECT_EQ(Filter("omega here", 1), "----- ----");
}

TEST_F(ChatFilterTest, AnUnreadableServerFileIsLoggedOnceAndLeavesNoList) {
    EXPECT_EQ(Filter("omega", 1), "omega");  // archive file 10 is absent
    EXPECT_EQ(Filter("omega", 1), "omega");
    u32 lines = 0;
    for (const auto& line : LogLines())
        lines += line.second.find("Failed to load message of the day file.") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    ServerFile("[ChatFilter]\r\nomega=Censor\r\n");
    EXPECT_EQ(Filter("omega", 1), "omega");  // not read again
}

}  // namespace
