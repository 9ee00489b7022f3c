// Error and notice texts and dialogs: the code table, texts per request kind with the diagnostic
// suffix and the addresses, durations, store sub-codes, and the frames that show them.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Dialog/UiError.h"
#include "Ui/Services/UiServices.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstFileIds.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Pref/Store/PrefStore.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace ctltest;
using Text = std::u16string;

Text Id(u32 id) { return TextEncodeId(id); }
// The string goes in as a literal parameter, shown as it is. The Coded helpers instead nest a text
// that is itself encoded, such as one made by Id or Lit.
Text Lit(u32 id, const char16_t* s) { return TextEncodeIdParams(id, {{TEXT_PARAM_LITERAL_1, s}}); }
Text Coded(u32 id, const Text& a) { return TextEncodeIdParams(id, {{TEXT_PARAM_CODED_1, a.c_str()}}); }
Text Coded2(u32 id, const Text& a, const Text& b) {
    return TextEncodeIdParams(id, {{TEXT_PARAM_CODED_1, a.c_str()}, {TEXT_PARAM_CODED_1 + 1, b.c_str()}});
}
Text Coded3(u32 id, const Text& a, const Text& b, const Text& c) {
    return TextEncodeIdParams(id, {{TEXT_PARAM_CODED_1, a.c_str()}, {TEXT_PARAM_CODED_1 + 1, b.c_str()},
                                   {TEXT_PARAM_CODED_1 + 2, c.c_str()}});
}
Text Hours(u32 id, u32 h) { return TextEncodeIdParams(id, {{TEXT_PARAM_VALUE_1, h}}); }
// Expected form of a dialog text with its code: text 1240 wraps the message as coded parameter 1,
// and the code goes in as literal parameter 2, hence LITERAL_1 + 1. The caller passes the digits
// already padded, such as 007 for code 7.
Text WithCode(const Text& t, const char16_t* code) {
    return TextEncodeIdParams(1240, {{TEXT_PARAM_CODED_1, t.c_str()}, {TEXT_PARAM_LITERAL_1 + 1, code}});
}

NetAddress Address(u32 a, u32 b, u32 c, u32 d, u16 port) {
    NetAddress address{};
    address.family = NET_ADDRESS_FAMILY_IPV4;
    // The port is stored with its two bytes swapped: 6112 is 0x17E0 and becomes 0xE017. The texts
    // must show 6112 again, so a port that is not swapped here would fail the comparisons.
    address.port = (u16)((port >> 8) | (port << 8));
    const u8 bytes[4] = {(u8)a, (u8)b, (u8)c, (u8)d};
    // Copying the bytes keeps them in written order, 10 first, whatever the byte order of the
    // host.
    std::memcpy(&address.address, bytes, 4);
    return address;
}

// Opens a temporary archive before the control test base and the preference store start, and takes
// them down in the reverse order. Tests create their dialogs under parent, a plain 1920 by 1080
// frame below the root.
class UiErrorTest : public CtlTest {
protected:
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-uierror");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        PrefStoreStart();
        parent = Plain(root, 0, {0, 0}, {1920, 1080});
    }
    void TearDown() override {
        PrefStoreStop();
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }
    // Walks from the dialog to its message box (child 0), then to the box's text view and that
    // view's content, and returns the coded text found there. A missing step gives an empty text,
    // which the re-login check relies on, as that dialog has no such message.
    static Text BoxText(FrameId frame) {
        const FrameId box = FrameGetChild(frame, 0);
        const FrameId view = box ? FrameGetChild(box, DLG_MSG_CHILD_TEXT) : 0;
        const FrameId content = view ? CtlViewGetContent(view) : 0;
        if (!content)
            return Text();
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(content, &coded);
        // Building from the range and then again from c_str() cuts the text at its first null, so
        // a terminator counted in the array cannot make equal texts differ.
        return Text(coded.Ptr(), coded.Ptr() + coded.Count()).c_str();
    }
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
    FrameId               parent = 0;
};

// Each row gives a request kind and a record, and checks both the text and the code reported
// beside it. Store codes join the two numbers as code x 10000 + sub-code, so 179 with 1049 reports
// 1791049.
TEST_F(UiErrorTest, CodesKindsAndAddressesGiveTheirTexts) {
    const NetAddress none{};
    const NetAddress server = Address(10, 0, 0, 7, 6112);
    const Text serverText = Lit(8, u"10.0.0.7:6112");
    struct Row {
        const char*   name;
        u32           kind;
        UiErrorRecord record;
        Text          expected;
        u32           code;
    };
    UiErrorRecord diag{};
    // The last value is negative to show that the suffix prints it signed, as -1.
    diag.code = 32, diag.diag0 = 5, diag.diag1 = 1, diag.diag2 = 2, diag.diag3 = -1;
    UiErrorRecord territory{};
    // Same kind as the diagnostic record, but here the address is a parameter inside text 1296, so
    // the usual address wrapper, 1241, must not add it a second time.
    territory.code = 8, territory.territory = 2, territory.address = server;
    UiErrorRecord lost{};
    lost.code = 19, lost.address = server;
    UiErrorRecord lostFlag = lost;
    // The flag alone moves the base text from 1289 to 1290; the address is appended in both cases.
    lostFlag.flag = 1;
    UiErrorRecord store{};
    store.code = 179, store.subCode = 1049;
    UiErrorRecord storeNoRow = store;
    // 1050 has no row in the sub-code table: the text falls back to 1272, yet the reported code
    // still carries the sub-code.
    storeNoRow.subCode = 1050;
    UiErrorRecord store175{};
    store175.code = 175, store175.subCode = 1001;
    UiErrorRecord named{};
    // Brackets and a backslash in a name must arrive as the same literal that Lit encodes.
    named.code = 25, named.name = u"a[b]\\c";
    UiErrorRecord plainCode{};
    // An all-zero address adds nothing, so the fallback text stands alone.
    plainCode.code = 999, plainCode.address = none;
    const Row rows[] = {
        {"diagnostic suffix", 14, diag, TextConcatCoded(Id(1261).c_str(), Lit(8, u"\n\n[5:1:2:-1]").c_str()), 32},
        {"territory names its address once", 14, territory,
         Coded3(1296, Id(UiGetTerritoryTextId(2)), serverText, Id(17)), 8},
        {"game lost, flag 0", 29, lost, Coded2(1241, Id(1289), serverText), 19},
        {"game lost, flag 1", 29, lostFlag, Coded2(1241, Id(1290), serverText), 19},
        {"store sub-code with a row", 55, store, Id(39424), 1791049},
        {"store sub-code without a row", 59, storeNoRow, Id(1272), 1791050},
        {"store 175", 55, store175, Id(39379), 1751001},
        {"a rename's name", 37, named, Lit(1273, u"a[b]\\c"), 25},
        {"no row", 13, plainCode, Id(1272), 999},
    };
    for (const Row& row : rows) {
        u32 code = 0;
        EXPECT_EQ(UiErrorBuildText(row.kind, &row.record, &code), row.expected) << row.name;
        EXPECT_EQ(code, row.code) << row.name;
    }
    EXPECT_EQ(UiErrorGetText(7, nullptr, nullptr), Id(1257));
    EXPECT_EQ(UiErrorGetText(128, nullptr, nullptr), Coded(81872, Id(81862)));
    EXPECT_EQ(UiErrorGetText(241, nullptr, nullptr), Id(1262));
}

// The saved reconnect record as the mission client writes it: 73 bytes, version 1, this build,
// the address at byte 17, the minutes at 65 and the CRC-32 of the first 69 bytes.
void WriteReconnectRecord(const NetAddress& address) {
    u8 record[73] = {};
    // Values are copied bytewise because offsets such as 1, 17 and 69 are not aligned for a u32.
    auto put = [&record](u32 at, u32 value) { std::memcpy(record + at, &value, 4); };
    record[0] = 1;
    put(1, ProductGetBuild());
    put(13, 1);
    std::memcpy(record + 17, &address, sizeof(address));
    put(65, TimeGetMinutes());
    // This has to be the last write: the CRC covers bytes 0 to 68 and sits in 69 to 72, so a field
    // changed afterwards would no longer match it.
    put(69, CrcCompute(0, record, 69));
    u32 error = 0;
    HFile file = FileOpenId(CONST_FILE_ID_RECONNECT, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr) << error;
    FileWrite(file, record, sizeof(record));
    // Closed before the caller asks for any text, so the record is complete when it is read.
    HandleClose(file);
}

TEST_F(UiErrorTest, CodeSevenNamesTheSavedGameServerBesideTheRecordsAddress) {
    const NetAddress saved = Address(10, 0, 0, 9, 9112);
    const NetAddress other = Address(10, 0, 0, 7, 6112);
    WriteReconnectRecord(saved);
    const Text base = Id(1257);
    const Text savedText = Lit(8, u"10.0.0.9:9112"), otherText = Lit(8, u"10.0.0.7:6112");
    EXPECT_EQ(UiErrorAppendAddress(7, nullptr, base), Coded2(1241, base, savedText));
    // With two different addresses the text changes from 1241 to 38864, the record's address first
    // and the saved one second.
    EXPECT_EQ(UiErrorAppendAddress(7, &other, base), Coded3(38864, base, otherText, savedText));
    // When both addresses are equal, the server is named once.
    EXPECT_EQ(UiErrorAppendAddress(7, &saved, base), Coded2(1241, base, savedText));
    EXPECT_EQ(UiErrorAppendAddress(5, nullptr, base), base);  // only code 7 looks at the saved server
}

TEST(UiErrorStore, TheSubCodeTableHasItsRowsAndItsGaps) {
    u32 rows = 0;
    // Counts the sub-codes below 2000 that have a text; a row added at 2000 or above would escape
    // this count.
    for (u32 subCode = 0; subCode < 2000; ++subCode)
        rows += UiErrorStoreSubCodeText(subCode) != 0;
    EXPECT_EQ(rows, UI_ERROR_STORE_SUBCODE_ROWS);
    // A text of 0 marks a gap. Several samples sit side by side, such as 1049 and 1050 or 1174 and
    // 1175, to catch a table shifted by one.
    const struct {
        u32 subCode, text;
    } samples[] = {{1001, 39379}, {1008, 39386}, {1022, 38529}, {1033, 0}, {1035, 0}, {1049, 39424}, {1050, 0},
                   {1131, 38529}, {1174, 0},     {1175, 58887}, {1346, 81472}, {1347, 0}};
    for (const auto& s : samples)
        EXPECT_EQ(UiErrorStoreSubCodeText(s.subCode), s.text) << s.subCode;
}

// Minutes become hours rounded up, so 61 gives 2. 525540 minutes are 8759 hours and still counted,
// while one minute more rounds to 8760, which is 365 days, and gives the lasting text. The type
// picks the wording in both ranges.
TEST(UiErrorDuration, HoursRoundUpAndAYearOrMoreIsLasting) {
    const struct {
        u32  minutes, type;
        Text expected;
    } rows[] = {
        {0, 7, Id(1271)},
        {1, 0, Hours(1323, 1)},
        {60, 7, Hours(1316, 1)},
        {61, 7, Hours(1316, 2)},
        {525540, 5, Hours(1318, 8759)},
        {525541, 5, Id(1309)},
        {0xFFFFFFFF, 0, Id(1310)},  // 71,582,789 hours, not the one a 32-bit sum would give
        {0xFFFFFFFF, 29, Id(88053)},
        {90, 25, TextEncodeIdParams(79423, {{TEXT_PARAM_CODED_1, Id(81877).c_str()}, {TEXT_PARAM_VALUE_1, 2}})},
    };
    for (const auto& row : rows)
        EXPECT_EQ(UiErrorDurationText(row.minutes, row.type), row.expected) << row.minutes << " " << row.type;
}

TEST_F(UiErrorTest, DialogsShowTheCodeAnswerAndCloseThemselves) {
    const FrameId notice = UiCreateErrorCode(parent, 5, 7);
    Pump();
    EXPECT_EQ(BoxText(notice), WithCode(Id(1257), u"007"));
    Key(CTL_KEY_ENTER);
    Pump();
    auto notes = TakeNotes();
    // A note reads as child code, then notification. The second number is not the error code: the
    // confirm dialog below is made with 104 and notes 8:8.
    EXPECT_NE(std::find(notes.begin(), notes.end(), "5:7"), notes.end());
    EXPECT_FALSE(FrameIsValid(notice));

    UiErrorRecord store{};
    store.code = 175, store.subCode = 1001;
    const FrameId storeError = UiCreateError(parent, 6, 55, &store);
    // The text is there as soon as the dialog is created, without a Pump. The code is padded to at
    // least three digits, and longer ones appear whole.
    EXPECT_EQ(BoxText(storeError), WithCode(Id(39379), u"1751001"));
    FrameDestroy(storeError);

    const FrameId confirm = UiCreateErrorCode(parent, 8, 104);
    EXPECT_EQ(BoxText(confirm), Id(1246));  // no code suffix
    Pump();
    Key(CTL_KEY_ENTER);
    Pump();
    notes = TakeNotes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "8:8"), notes.end());
    EXPECT_FALSE(FrameIsValid(confirm));

    const FrameId wide = UiCreateErrorCode(parent, 9, 227);
    EXPECT_TRUE(FrameTestStyles(FrameGetChild(wide, 0), DLG_MSG_STYLE_WIDE));
    FrameDestroy(wide);

    const FrameId relogin = UiCreateErrorDialog(parent, 10, Id(1257).c_str(), UI_ERROR_RELOGIN);
    EXPECT_TRUE(FrameHasClass(relogin, UiAuthDialogProc));
    // The re-login dialog replaces the message box, so the text passed in does not appear where
    // BoxText looks.
    EXPECT_EQ(BoxText(relogin), Text());

    const FrameId named = UiCreateErrorDialogWithName(parent, 11, 29, u"Someone");
    EXPECT_EQ(BoxText(named), WithCode(Lit(1274, u"Someone"), u"029"));
}

// Codes and store sub-codes come from the servers: every 32-bit code reads as itself, and a
// sub-code whose dialog code would pass 32 bits never lands on one of the special codes.
TEST_F(UiErrorTest, ServerCodesPastTheSignedRangeAndHugeSubCodesShowAsNotices) {
    // Read as a signed number this code would be negative; the dialog must show 2147483648.
    const FrameId high = UiCreateErrorCode(parent, 12, 0x80000000u);
    EXPECT_EQ(BoxText(high), WithCode(Id(1272), u"2147483648"));
    FrameDestroy(high);

    // 179 x 10000 is 0x1B5030, and adding 0xFFE4B00A gives 0x10000003A, which 32 bits cut to 0x3A,
    // or 58. The expected result drops the sub-code and reports plain 179 in an ordinary notice.
    const struct {
        u32       subCode;  // 179 x 10000 + this wraps to the special code in 32 bits
        FrameProc wrongProc;
    } rows[] = {
        {0xFFE4B00Au, UiErrorRestartProc},  // 58
        {0xFFE4B038u, UiErrorConfirmProc},  // 104
        {0xFFE4AFDEu, UiAuthDialogProc},    // 14
    };
    for (const auto& row : rows) {
        UiErrorRecord store{};
        store.code = 179, store.subCode = row.subCode;
        u32 code = 0;
        EXPECT_EQ(UiErrorBuildText(59, &store, &code), Id(1272)) << row.subCode;
        EXPECT_EQ(code, 179u) << row.subCode;
        const FrameId dialog = UiCreateError(parent, 13, 59, &store);
        EXPECT_TRUE(FrameHasClass(dialog, UiNoticeProc)) << row.subCode;
        EXPECT_FALSE(FrameHasClass(dialog, row.wrongProc)) << row.subCode;
        EXPECT_EQ(BoxText(dialog), WithCode(Id(1272), u"179")) << row.subCode;
        FrameDestroy(dialog);
    }
}

TEST_F(UiErrorTest, TheReloginPanelOpensTheDialogOnceAndLaysItselfOut) {
    const FrameId panel = FrameCreate(parent, 0, 3, UiReauthProc, nullptr, nullptr);
    const float2 pos{100, 100}, size{400, 200};
    FramePlace(panel, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Pump();
    Pump();
    const FrameId button = FrameGetChild(panel, UI_REAUTH_CHILD_BUTTON);
    const FrameId label = FrameGetChild(panel, UI_REAUTH_CHILD_LABEL);
    float2 at{0, 0}, got{0, 0};
    FrameGetGeometry(label, &at, &got, nullptr, nullptr);
    // The label is 300 wide in a panel of 400, which leaves 50 on each side. Heights count from
    // the bottom edge, so it spans 90 to 190 of the 200.
    EXPECT_FLOAT_EQ(at.x, 50);
    EXPECT_FLOAT_EQ(at.y, 90);
    EXPECT_FLOAT_EQ(got.x, 300);
    EXPECT_FLOAT_EQ(got.y, 100);
    FrameGetGeometry(button, &at, &got, nullptr, nullptr);
    // Derived from the button's own width, so the check holds for whatever size the button takes.
    EXPECT_FLOAT_EQ(at.x, (400 - got.x) / 2);
    EXPECT_FLOAT_EQ(at.y, 50);

    FrameNotifyParent(button, 7, nullptr, nullptr);  // the button was clicked
    const FrameId dialog = FrameGetChild(panel, UI_REAUTH_CHILD_DIALOG);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(FrameHasClass(dialog, UiAuthDialogProc));
    // The button stays disabled while the dialog is open, which keeps a second click from opening
    // another; the dialog's closing notification enables it again.
    EXPECT_FALSE(FrameIsEnabled(button));
    FrameNotifyParent(dialog, 7, nullptr, nullptr);  // the re-login dialog closed
    EXPECT_TRUE(FrameIsEnabled(button));
}

}  // namespace
