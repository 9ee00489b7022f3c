// Platform hooks over a fake game-store platform that runs: the account id and its log form,
// tickets answered through callback 168 (the current handle only), the text input shown once,
// the handheld flag; and over the built-in platform, which does not run.
#include "Support/GcTestKit.h"

#include "Net/Cli/GcClient.h"
#include "Net/Cli/GcPlatform.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Exe/FileMgrArchive.h"
#include "Base/Rtl/Path.h"
#include "Platform/StorePlatform/StorePlatform.h"

using namespace gctest;

namespace {

struct Fake {
    u32                            nextHandle = 5;
    u32                            shows = 0;
    u32                            handheld = 0;
    std::vector<std::vector<u8>>   due;  // callback 168 payloads
    bool                           dismissDue = false;
};
Fake* g_fake;

const StorePlatformProcs s_fakeProcs = {
    [] { return 1u; },
    [] {},
    [] { return (u64)76561197960287930ull; },  // [U:1:22202]
    [] { return "Tester"; },
    [] { return 29720u; },
    [] { return g_fake->handheld; },
    [] { return 1u; },
    [](const char* identity) { return strcmp(identity, "auth") ? 0u : g_fake->nextHandle++; },
    [](u32) {},
    [](i32, i32, i32, i32) {
        ++g_fake->shows;
        return 1u;
    },
    [] {},
    [](StoreCallbackProc callback, void* user) {
        for (const std::vector<u8>& payload : g_fake->due)
            callback(STORE_CALLBACK_TICKET, payload.data(), (u32)payload.size(), user);
        g_fake->due.clear();
        if (g_fake->dismissDue) {
            const u8 none = 0;
            callback(STORE_CALLBACK_TEXT_INPUT, &none, 1, user);
            g_fake->dismissDue = false;
        }
    },
};

std::vector<u8> TicketPayload(u32 handle, u32 result, std::vector<u8> ticket) {
    std::vector<u8> out(2572, 0);
    const u32 bytes = (u32)ticket.size();
    memcpy(out.data(), &handle, 4);
    memcpy(out.data() + 4, &result, 4);
    memcpy(out.data() + 8, &bytes, 4);
    if (!ticket.empty())
        memcpy(out.data() + 12, ticket.data(), ticket.size());
    return out;
}

std::vector<std::string> g_tickets;
void OnTicket(const GcPlatformTicket* ticket, void*) {
    g_tickets.push_back(ticket->text ? ticket->text : "(none)");
}

class GcPlatformHooks : public GcTestBase {
protected:
    void SetUp() override {
        GcTestBase::SetUp();
        g_fake = &m_fake;
        g_tickets.clear();
    }
    void TearDown() override {
        GcPlatformShutdown();
        StorePlatformSetProcs(nullptr);
        g_fake = nullptr;
        GcTestBase::TearDown();
    }
    Fake m_fake;
};

TEST_F(GcPlatformHooks, AbsentPlatformIsNoError) {
    u32 error = 9;
    EXPECT_EQ(GcPlatformInit(&error, OnTicket, nullptr), 0u);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(CountLog("Failed to initialize Steam - VY probably not launched from Steam"), 1u);
    EXPECT_EQ(GcPlatformGetAccountIdText(), nullptr);
    EXPECT_EQ(GcPlatformIsSteamDeck(), 0u);
    GcPlatformRequestTicket();  // nothing to ask
    EXPECT_TRUE(g_tickets.empty());
}

TEST_F(GcPlatformHooks, RunningPlatformGivesAccountTicketsAndTextInput) {
    StorePlatformSetProcs(&s_fakeProcs);
    u32 error = 9;
    ASSERT_EQ(GcPlatformInit(&error, OnTicket, nullptr), 1u);
    EXPECT_EQ(error, 0u);
    EXPECT_STREQ(GcPlatformGetAccountIdText(), "76561197960287930");
    EXPECT_EQ(CountLog("Steam Account Id [U:1:22202] (76561197960287930)"), 1u);
    EXPECT_EQ(CountLog("User Tester; Steam App Id 29720"), 1u);

    // Two requests: the answer for the first (older) handle is ignored.
    GcPlatformRequestTicket();
    GcPlatformRequestTicket();
    m_fake.due.push_back(TicketPayload(5, STORE_RESULT_OK, {0x01, 0x02}));
    m_fake.due.push_back(TicketPayload(6, STORE_RESULT_OK, {0xAB, 0x00, 0xFF}));
    GcPlatformRunCallbacks();
    EXPECT_EQ(g_tickets, std::vector<std::string>({"ab00ff"}));
    EXPECT_STREQ(GcPlatformGetTicket(), "ab00ff");
    // A second answer for the current handle replaces the text of the first (whose buffer, under
    // the address sanitizer, is not left behind).
    m_fake.due.push_back(TicketPayload(6, STORE_RESULT_OK, {0x12, 0x34}));
    GcPlatformRunCallbacks();
    EXPECT_EQ(g_tickets.back(), "1234");
    EXPECT_STREQ(GcPlatformGetTicket(), "1234");
    // A failed answer for the current handle: no text.
    GcPlatformRequestTicket();
    m_fake.due.push_back(TicketPayload(7, 2, {}));
    GcPlatformRunCallbacks();
    EXPECT_EQ(g_tickets.back(), "(none)");
    EXPECT_EQ(GcPlatformGetTicket(), nullptr);

    const float rect[4] = {10.5f, 20.f, 110.9f, 50.f};
    EXPECT_EQ(GcPlatformTextInputAvailable(), 1u);
    EXPECT_EQ(GcPlatformShowTextInput(rect), 1u);
    EXPECT_EQ(GcPlatformShowTextInput(rect), 1u);
    EXPECT_EQ(m_fake.shows, 1u);
    m_fake.dismissDue = true;  // dismissed by the user: the next show asks again
    GcPlatformRunCallbacks();
    EXPECT_EQ(GcPlatformShowTextInput(rect), 1u);
    EXPECT_EQ(m_fake.shows, 2u);

    // As an input source of the OS input layer: the on-screen keyboard goes to the platform's text
    // input, and a dismissal reaches the poll's procedure as record 25 with nothing else set.
    m_fake.dismissDue = true;
    GcPlatformRunCallbacks();  // shown flag cleared outside any poll: no record, no crash
    EXPECT_EQ(OsInputOskShow(rect), 1);
    EXPECT_EQ(m_fake.shows, 3u);
    std::vector<OsMsg> records;
    m_fake.dismissDue = true;
    OsInputPollProviders([](const OsMsg* msg, void* out) { static_cast<std::vector<OsMsg>*>(out)->push_back(*msg); },
                         &records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, OS_MSG_OSK_DISMISSED);
    EXPECT_EQ(records[0].a | records[0].b | (i32)records[0].code | (i32)records[0].flags, 0);
    EXPECT_EQ(records[0].data, nullptr);
    OsInputPollProviders([](const OsMsg*, void*) { ADD_FAILURE() << "nothing is due"; }, nullptr);
    EXPECT_EQ(OsInputOskShow(rect), 1);
    EXPECT_EQ(m_fake.shows, 4u);
    // After the shutdown the platform is no longer a source.
    GcPlatformShutdown();
    EXPECT_EQ(OsInputOskShow(rect), 0);
    m_fake.dismissDue = true;
    OsInputPollProviders([](const OsMsg*, void*) { ADD_FAILURE() << "no source left"; }, nullptr);
    ASSERT_EQ(GcPlatformInit(&error, OnTicket, nullptr), 1u);

    EXPECT_EQ(GcClientIsHandheld(), 0u);
    m_fake.handheld = 1;
    EXPECT_EQ(GcClientIsHandheld(), 1u);
    GcPlatformDescription description;
    GcPlatformDescribe(&description);
    EXPECT_EQ(std::u16string(description.platform), u"Steam Deck");
    EXPECT_EQ(std::u16string(description.userAgent), u"Vy/38097.0 (Win32)");
}

// The licence text beside the program, written from the archive; a damaged stream leaves the
// text an earlier run wrote. The test's program folder holds the file for the test's length.
class GcLicenceText : public GcTestBase {
protected:
    void SetUp() override {
        GcTestBase::SetUp();
        char16_t dir[260];
        ASSERT_TRUE(PathGetExeDir(dir, 260));
        m_target = vytest::Narrow(std::u16string(dir)) + "/THIRD-PARTY-LICENSES.md";
        std::ifstream in(m_target, std::ios::binary);
        m_had = in.good();
        if (m_had)
            m_before.assign(std::istreambuf_iterator<char>(in), {});
    }
    void TearDown() override {
        if (m_had)
            std::ofstream(m_target, std::ios::binary) << m_before;
        else
            unlink(m_target.c_str());
        GcTestBase::TearDown();
    }
    std::string Target() const {
        std::ifstream in(m_target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_target, m_before;
    bool        m_had = false;
};

TEST_F(GcLicenceText, ADamagedStreamLeavesTheWrittenTextAsItIs) {
    const std::string text = "# Licences\n\nlibrary one: permissive\n";
    HFile file = FileOpenId(GC_FILE_ID_LICENSES, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, text.data(), (u32)text.size());
    HandleClose(file);
    GcLicenseTextWrite();
    EXPECT_EQ(Target(), text);

    // Stored again with a trailer record no reader understands: the stream fails its check.
    const u8        stored[] = {'x', 'y', 'z', 'w', 4, 0, 2, 0x80};
    CArchiveStream* cookie   = nullptr;
    ArchiveStoreRaw(FileGetManagerObject(m_archive), GC_FILE_ID_LICENSES, 0, stored, sizeof(stored), 4, &cookie);
    ArchiveStreamClose(FileGetManagerObject(m_archive), GC_FILE_ID_LICENSES, 0, &cookie);
    ClearLog();
    GcLicenseTextWrite();
    EXPECT_EQ(Target(), text);
    EXPECT_EQ(CountLog("THIRD-PARTY-LICENSES.md' is left as it is"), 1u);
}

}  // namespace
