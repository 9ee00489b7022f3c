// The URL link and the web link: the rows of the link table, the addresses of each link type
// under test hosts (the guild's checked by Python's own URL decoder), the tooltips, and a guild
// name too long for an address.
#include "Support/CodedText.h"
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtlUrl.h"
#include "Ui/Controls/UiCtlWebLink.h"

#include "Base/Services/Url.h"
#include "Const/ConstMission.h"
#include "Const/ConstTest.h"
#include "Engine/Controls/Controls.h"

namespace {

using namespace uitest;

// Runs the links against made-up hosts and records in the parent's script what they open and when
// their availability changes. The URL settings and the mission table are shared beyond one test,
// so TearDown puts both back.
class UiCtlLinkTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        saved = UrlGetSettings();
        // Starts from a copy of the current settings, so only the three hosts change and the other
        // fields keep their values.
        UrlSettings s = saved;
        StrCopy(s.productHost, "site.test", URL_HOST_CHARS);
        StrCopy(s.accountHost, "account.test", URL_HOST_CHARS);
        StrCopy(s.wikiHost, "wiki.game.test", URL_HOST_CHARS);
        UrlSetSettings(s);
        UrlSetLanguage(0);
        parent = Plain(root, 0, {0, 0}, {800, 600});
        // The parent registers for the message so that the address a link opens arrives in the
        // script below, where it is copied into a string.
        FrameRegisterMessage(parent, UI_MSG_OPEN_URL);
        Scripts()[parent] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == UI_MSG_OPEN_URL)
                opened.push_back((const char*)p1);
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* n = (const FrameMsgNotify*)p1;
                if (n->notifyId == UI_CTL_WEB_LINK_NOTIFY_AVAILABLE)
                    availability.push_back((int)(unsigned_ptr)n->p1);
            }
            return 0;
        };
    }
    void TearDown() override {
        // A test may install a table that is a local array of its own; it is removed here so that
        // no later test looks up maps in it.
        ConstMissionSetTableForTest(nullptr, 0);
        UrlSetSettings(saved);
        UiTest::TearDown();
    }
    // The expected address comes from the same lookup the links use, so a comparison with it
    // checks which URL id a link opens, not how the address is spelled.
    static std::string Address(u32 urlId) {
        char url[URL_ADDRESS_CHARS];
        UrlGet(urlId, URL_ADDRESS_CHARS, url);
        return url;
    }
    // What a click on the link's button opens (empty when nothing).
    std::string Click(FrameId link) {
        // Cleared first, so the result belongs to this click alone. The click goes to child 0, the
        // button inside the link, and may open one address at most.
        opened.clear();
        FrameSendMessage(FrameGetChild(link, 0), CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_LE(opened.size(), 1u);
        return opened.empty() ? "" : opened[0];
    }
    // The tooltip text of the link's button, or "" without one.
    static std::string Tooltip(FrameId link) {
        const auto* coded = (const char16_t*)FrameGetTooltipParamForTest(FrameGetChild(link, 0));
        return coded ? codedtext::Show(coded) : "";
    }
    static u32 Available(FrameId link) {
        // 7 is neither of the two real answers, so a message that leaves the value untouched shows
        // up as a mismatch.
        u32 available = 7;
        FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_GET_AVAILABLE, nullptr, &available);
        return available;
    }

    UrlSettings              saved;
    FrameId                  parent = 0;
    std::vector<std::string> opened;
    // Gets an entry only when the link reports a change, 0 for lost and 1 for regained, so it
    // stays empty while a link remains available.
    std::vector<int>         availability;
};

TEST_F(UiCtlLinkTest, EachRowOfTheUrlTableOpensItsLinkAndTheRowCanChange) {
    // The link ids of the 26 rows.
    const u32 urlIds[UI_CTL_URL_ROWS] = {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 4,  8,
                                         17, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};
    for (u32 row = 0; row < UI_CTL_URL_ROWS; ++row) {
        // The row travels as the create parameter itself, cast to a pointer. Unlike the web link,
        // this control takes the click message directly.
        const FrameId link = Control(parent, 1, UiCtlUrlProc, {0, 0}, {200, 20}, 0, (void*)(unsigned_ptr)row);
        opened.clear();
        FrameSendMessage(link, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
        ASSERT_EQ(1u, opened.size()) << row;
        EXPECT_EQ(Address(urlIds[row]), opened[0]) << row;
        // Destroyed before the next turn, which creates its link under the same child code 1.
        FrameDestroy(link);
    }
    const FrameId link = Control(parent, 1, UiCtlUrlProc, {0, 0}, {200, 20}, 0, (void*)(unsigned_ptr)0);
    FrameSendMessage(link, UI_CTL_URL_MSG_SET_ROW, (void*)(unsigned_ptr)12, nullptr);
    opened.clear();
    FrameSendMessage(link, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_EQ(1u, opened.size());
    // Row 12 of the list above is id 8, counting from 0: eleven rows 26 to 36, then 4, then 8.
    EXPECT_EQ(Address(8), opened[0]);
    // 26 is the first index past the last row. The bound is checked both when the row is changed
    // and when a link is created with it.
    EXPECT_DEATH(FrameSendMessage(link, UI_CTL_URL_MSG_SET_ROW, (void*)(unsigned_ptr)26, nullptr),
                 Asserts("url < arrsize(s_urlInfo)"));
    EXPECT_DEATH(Control(parent, 2, UiCtlUrlProc, {0, 0}, {200, 20}, 0, (void*)(unsigned_ptr)26),
                 Asserts("url < arrsize(s_urlInfo)"));
}

TEST_F(UiCtlLinkTest, WebLinksOpenThePageOfEachLinkTypeWithTheAddressAsTooltip) {
    // Entries left out stay zero, which map 3 relies on below: its type is neither of the two set
    // here, and kind 1 still names it a mission.
    MissionClientData maps[12]{};
    maps[7].mapType = 2;   // an explorable area
    maps[11].mapType = 5;  // a mission
    ConstMissionSetTableForTest(maps, 12);
    const FrameId link = Control(parent, 1, UiCtlWebLinkProc, {0, 0}, {200, 20});
    // A new link opens URL id 4, its tooltip the address without its scheme.
    const std::string first = Address(4);
    EXPECT_EQ(first, Click(link));
    ASSERT_EQ(0u, first.find("https://"));
    EXPECT_EQ("#8(7:'" + first.substr(8) + "')", Tooltip(link));
    EXPECT_EQ(1u, Available(link));

    const std::string wiki = "https://wiki.game.test/wiki/";
    struct Row {
        u32              msgId;
        unsigned_ptr     value;
        UiCtlWebLinkMap  map;
        const char16_t*  guild;
        std::string      page;
    };
    // The same link takes each row in turn, so every row also checks the change from the type
    // before it. In guild names a space becomes '_', while other special characters are escaped
    // byte by byte in UTF-8: é is C3 A9 and gives %C3%A9, '&' gives %26.
    const Row rows[] = {
        {UI_CTL_WEB_LINK_MSG_SET_CHALLENGE, 1452, {}, nullptr, "Game_link:Quest_1452"},
        {UI_CTL_WEB_LINK_MSG_SET_GUILD, 0, {}, u"A b c", "Guild:A_b_c"},
        {UI_CTL_WEB_LINK_MSG_SET_GUILD, 0, {}, u"Caf\u00e9 & co", "Guild:Caf%C3%A9_%26_co"},
        {UI_CTL_WEB_LINK_MSG_SET_SKILL, 3435, {}, nullptr, "Game_link:Skill_3435"},
        {UI_CTL_WEB_LINK_MSG_SET_PROFESSION, 10, {}, nullptr, "Game_link:Skills_for_profession_10"},
        // Kind 0 always names an outpost, whatever the map's type.
        {UI_CTL_WEB_LINK_MSG_SET_MAP, 0, {7, 0}, nullptr, "Game_link:Outpost_7"},
        {UI_CTL_WEB_LINK_MSG_SET_MAP, 0, {7, 1}, nullptr, "Game_link:Explorable_7"},
        {UI_CTL_WEB_LINK_MSG_SET_MAP, 0, {11, 1}, nullptr, "Game_link:Mission_11"},
        {UI_CTL_WEB_LINK_MSG_SET_MAP, 0, {3, 1}, nullptr, "Game_link:Mission_3"},
    };
    for (const Row& row : rows) {
        // What p1 carries depends on the message: a pointer to the map record, a pointer to the
        // guild's name, or the number itself cast to a pointer.
        void* p1 = row.msgId == UI_CTL_WEB_LINK_MSG_SET_MAP ? (void*)&row.map
                   : row.guild                              ? (void*)row.guild
                                                            : (void*)row.value;
        FrameSendMessage(link, row.msgId, p1, nullptr);
        EXPECT_EQ(wiki + row.page, Click(link)) << row.page;
        // The wiki's addresses show only their host.
        EXPECT_EQ("#8(7:'wiki.game.test')", Tooltip(link)) << row.page;
    }
    // Back to a URL id; language changes rebuild the tooltip.
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_URL, (void*)(unsigned_ptr)2, nullptr);
    EXPECT_EQ(Address(2), Click(link));
    EXPECT_EQ("#8(7:'" + Address(2).substr(8) + "')", Tooltip(link));
    // A plain "http://" in any case goes too; a wiki host is cut at the first '/' after it.
    const struct {
        const char* address;
        const char* shown;
    } plain[] = {{"HTTP://help.test/x/lost", "help.test/x/lost"}, {"Http://wiki.help.test/a/b", "wiki.help.test"}};
    for (const auto& row : plain) {
        UrlSettings s = UrlGetSettings();
        StrCopy(s.lostPassword[URL_LOST_PASSWORDS - 1], row.address, URL_ADDRESS_CHARS);  // language 0's
        // The changed settings must be in place before the link is told its URL, because the
        // address and tooltip are then built from them.
        UrlSetSettings(s);
        FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_URL, (void*)(unsigned_ptr)18, nullptr);
        EXPECT_EQ(row.address, Click(link));
        EXPECT_EQ("#8(7:'" + std::string(row.shown) + "')", Tooltip(link)) << row.address;
    }
    EXPECT_TRUE(availability.empty()) << "available throughout";

    // The null parameter is URL id 0, which stands for no URL and is refused.
    EXPECT_DEATH(FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_URL, nullptr, nullptr), Asserts("urlId != URL_ID_NONE"));
    // 3436 is the first skill id out of range; 3435 in the table above is the last one accepted.
    EXPECT_DEATH(FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_SKILL, (void*)(unsigned_ptr)3436, nullptr),
                 Asserts("skillId < SKILLS"));
    EXPECT_DEATH(FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, (void*)u"", nullptr), Asserts("guildName[0]"));
    // The map itself is valid; the second field, the kind, is what fails, since only 0 and 1 are
    // accepted.
    const UiCtlWebLinkMap badMap{7, 2};
    EXPECT_DEATH(FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_MAP, (void*)&badMap, nullptr),
                 Asserts("msg.missionMap < MISSION_MAPS"));
}

TEST_F(UiCtlLinkTest, LongGuildNamesEscapeWholeAndANameBeyondTheAddressLeavesTheLinkUnavailable) {
    const FrameId link = Control(parent, 1, UiCtlWebLinkProc, {0, 0}, {200, 20});
    // 31 characters of three UTF-8 bytes each (and spaces): 279 escaped characters, more than the
    // 256 a plain address holds.
    std::u16string name;
    for (int i = 0; i < 31; ++i)
        name += (i % 8 == 7) ? u' ' : (char16_t)(0x4E00 + i);
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, (void*)name.c_str(), nullptr);
    const std::string url = Click(link);
    const std::string prefix = "https://wiki.game.test/wiki/";
    ASSERT_EQ(0u, url.find(prefix)) << url;
    // The prefix takes 28 characters and "Guild:" 6. Every eighth character of the name is a
    // space, so there are 3 underscores and 28 characters of 9 each, 252: 289 in all.
    EXPECT_GT(url.size(), 256u);
    std::string expected = "Guild:";
    std::string nameUtf8;
    // Encodes the name by hand so that the expectation does not depend on the code under test. The
    // three-byte form suits every non-space character here: 0x4E00 becomes E4 B8 80.
    for (char16_t c : name) {
        if (c == u' ') {
            nameUtf8 += '_';
        } else {
            nameUtf8 += (char)(0xE0 | (c >> 12));
            nameUtf8 += (char)(0x80 | ((c >> 6) & 0x3F));
            nameUtf8 += (char)(0x80 | (c & 0x3F));
        }
    }
    // Python's own decoder turns the page back into the name, as UTF-8 hex.
    const std::vector<std::string> decoded = PythonOracleRun(
        "import urllib.parse\n"
        "print(urllib.parse.unquote_plus('" + url.substr(prefix.size()) + "').encode('utf-8').hex())\n");
    // The decoder's output is compared as hex, so it is plain ASCII whatever encoding the console
    // uses.
    ASSERT_EQ(1u, decoded.size());
    std::string hex;
    // The unsigned type matters: a byte such as E4 in a signed char would be widened to a negative
    // int and print as ffffffe4 instead of e4.
    for (unsigned char c : expected + nameUtf8) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", c);
        hex += two;
    }
    EXPECT_EQ(hex, decoded[0]);
    EXPECT_EQ(1u, Available(link));

    // A name whose page does not fit an address: unavailable, nothing opens, no tooltip.
    const std::u16string huge(200, (char16_t)0x4E2D);
    // 200 characters at 9 escaped characters each make 1800 for the name alone.
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, (void*)huge.c_str(), nullptr);
    EXPECT_EQ(0u, Available(link));
    EXPECT_EQ("", Click(link));
    EXPECT_EQ("", Tooltip(link));
    // The change is reported once, and the long name that did fit has left no entry before it.
    EXPECT_EQ((std::vector<int>{0}), availability);
    // Another link type brings it back; the guild's name is dropped with its type.
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_SKILL, (void*)(unsigned_ptr)5, nullptr);
    EXPECT_EQ(1u, Available(link));
    EXPECT_EQ((std::vector<int>{0, 1}), availability);
    EXPECT_EQ(prefix + "Game_link:Skill_5", Click(link));
    // A new guild name after the skill must be used on its own, with nothing left over from the
    // long one.
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, (void*)u"x", nullptr);
    EXPECT_EQ(prefix + "Guild:x", Click(link));
}

TEST_F(UiCtlLinkTest, TheWebLinkFillsItsFrameAndReportsItsLabel) {
    // The link is created without a label, and the later check finds the string at index 3, so
    // that is its default. Index 4 serves for the label set by hand.
    UseStrings({{u"zero", u"one", u"two", u"Link label", u"four"}});
    // Held before the links are created, so that the label can be read while its text is still
    // undecoded.
    HoldStrings();
    const FrameId link = Control(parent, 1, UiCtlWebLinkProc, {10, 10}, {300, 30});
    const FrameId tall = Control(parent, 2, UiCtlWebLinkProc, {10, 50}, {300, 30}, UI_CTL_WEB_LINK_STYLE_TALL);
    TArray<char16_t> label(16);
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_GET_LABEL, nullptr, &label);
    // One element holding 0 is an empty string with its terminator: the caller gets a valid string
    // even before the text arrives.
    ASSERT_EQ(1u, label.Count());
    EXPECT_EQ(0, label[0]) << "nothing decoded yet";
    // The strings must be released before the text is served, and the pump then lets the frames
    // act on the decoded label.
    ReleaseStrings();
    ServeText();
    Pump();
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_GET_LABEL, nullptr, &label);
    EXPECT_EQ(u"Link label", std::u16string(label.Ptr()));
    // The 1 in the note is the link's child code under the parent.
    EXPECT_TRUE(std::find(Notes().begin(), Notes().end(), "1:8") != Notes().end()) << "label decoded, told the parent";
    const float4 button = RectOf(FrameGetChild(link, 0));
    // At the left edge over the whole height, as wide as its text.
    float2 buttonSize;
    // The button's measured width is compared with its placed one, so the check holds for any
    // font.
    FrameMeasure(&buttonSize, FrameGetChild(link, 0));
    EXPECT_FLOAT_EQ(RectOf(link).x0, button.x0);
    EXPECT_FLOAT_EQ(buttonSize.x, button.x1 - button.x0);
    EXPECT_FLOAT_EQ(30, button.y1 - button.y0);
    float2 size, tallSize;
    FrameMeasure(&size, link);
    FrameMeasure(&tallSize, tall);
    EXPECT_GT(size.y, 0);
    // The tall style adds 8 to the height alone; the width stays that of the label.
    EXPECT_FLOAT_EQ(size.y + 8, tallSize.y);
    EXPECT_FLOAT_EQ(size.x, tallSize.x);

    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_LABEL, (void*)TextEncodeId(4), nullptr);
    ServeText();
    Pump();
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_GET_LABEL, nullptr, &label);
    EXPECT_EQ(u"four", std::u16string(label.Ptr()));
    // The web link accepts no create parameter: a label has to be given with the set-label
    // message, and a non-null parameter asserts.
    EXPECT_DEATH(Control(parent, 3, UiCtlWebLinkProc, {0, 0}, {10, 10}, 0, (void*)u"x"), Asserts("!*hdr.param"));
}

}  // namespace
