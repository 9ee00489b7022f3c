// The account portal client against portal_peer.py over HTTPS on loopback, with a certificate
// authority, a server certificate for localhost and an unrelated self-signed certificate made by
// the openssl command for the test run.
#include "Support/GcTestKit.h"

#include "Net/Cli/GcPortalWeb.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Cli/GcWeb.h"

#include "Base/Rtl/Base64.h"
#include "Support/RunCommand.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define VY_PORTAL_FREE_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VY_PORTAL_FREE_HOOK 1
#endif
#endif
#ifdef VY_PORTAL_FREE_HOOK
#include <dlfcn.h>
#include <execinfo.h>
#include "Support/SanitizerAllocator.h"
#endif

using namespace gctest;

namespace {

struct Certificates {
    std::string dir, ca, cert, key, otherCert, otherKey;
    bool        made = false;
};

const Certificates& Certs() {
    static Certificates s_certs = [] {
        Certificates c;
        c.dir = testing::TempDir() + "gc_portal_certs_" + std::to_string(getpid());
        mkdir(c.dir.c_str(), 0700);
        c.ca = c.dir + "/ca.pem";
        c.cert = c.dir + "/server.pem";
        c.key = c.dir + "/server.key";
        c.otherCert = c.dir + "/other.pem";
        c.otherKey = c.dir + "/other.key";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";
        {
            std::ofstream ext(c.dir + "/ext");
            ext << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        }
        vytest::RunCommand("openssl req -x509" + ec + " -keyout " + c.dir + "/ca.key -out " + c.ca +
                           " -subj /CN=Vy-Test-CA");
        vytest::RunCommand("openssl req" + ec + " -keyout " + c.key + " -out " + c.dir + "/server.csr -subj /CN=localhost");
        vytest::RunCommand("openssl x509 -req -in " + c.dir + "/server.csr -CA " + c.ca + " -CAkey " + c.dir +
                           "/ca.key -CAcreateserial -days 2 -out " + c.cert + " -extfile " + c.dir + "/ext");
        vytest::RunCommand("openssl req -x509" + ec + " -keyout " + c.otherKey + " -out " + c.otherCert +
                           " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
        struct stat st;
        c.made = stat(c.cert.c_str(), &st) == 0 && stat(c.otherCert.c_str(), &st) == 0;
        return c;
    }();
    return s_certs;
}

// The notifications, as the web thread makes them.
struct Notes {
    std::mutex              lock;
    std::condition_variable changed;
    std::deque<std::pair<u32, u32>> notes;  // operation, serial

    static void Proc(u32 operation, u32 serial, void* user) {
        Notes* self = static_cast<Notes*>(user);
        std::lock_guard<std::mutex> hold(self->lock);
        self->notes.push_back({operation, serial});
        self->changed.notify_all();
    }
    // The next notification's result; operation PORTAL_NOTIFIES when none came in time.
    GcPortalResult Next(int timeoutMs = 15000) {
        std::unique_lock<std::mutex> hold(lock);
        GcPortalResult result = {};
        result.operation = PORTAL_NOTIFIES;
        if (!changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return !notes.empty(); }))
            return result;
        const auto [operation, serial] = notes.front();
        notes.pop_front();
        hold.unlock();
        EXPECT_TRUE(GcPortalWebTakeResult(operation, serial, &result));
        return result;
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return notes.size();
    }
};

u32 Field32(const Posted* posted, u32 offset) {
    u32 value = 0;
    if (posted && offset + 4 <= posted->data.size())
        memcpy(&value, posted->data.data() + offset, 4);
    return value;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if ((unsigned char)c < 0x20) {
            char code[8];
            snprintf(code, sizeof(code), "\\u%04x", c);
            out += code;
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string Reply(int status, const std::string& body, double delay = 0) {
    return R"({"status": )" + std::to_string(status) + R"(, "body": ")" + Escape(body) + R"(", "delay": )" +
           std::to_string(delay) + "}";
}

constexpr char SESSION[] = "S3ss10nText";
constexpr char USER_ID[] = "00112233-4455-6677-8899-AABBCCDDEEFF";
constexpr char TOKEN[] = "0F0E0D0C0B0A09080706050403020100";

std::string SessionRoute(const std::string& reply = "") {
    return R"("/session/create.xml": [)" +
           (reply.empty() ? Reply(200, std::string("<Reply>\n  <Session>") + SESSION + "</Session>\n</Reply>") : reply) +
           "]";
}

class GcPortal : public GcTestBase {
protected:
    void SetUp() override {
        GcTestBase::SetUp();
        ASSERT_TRUE(Certs().made) << "openssl could not make the test certificates";
    }
    void TearDown() override {
        GcPortalWebShutdown();
        GcWebTestPinHost(nullptr, nullptr);
        GcPortalTestSetSpawnedPort(0);
        m_peer.Stop();
        SetSetting(u"PortalHost", "");
        SetSetting(u"PortalCaBundle", "");
        GcTestBase::TearDown();
    }
    static void SetSetting(const char16_t* name, const std::string& value) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
        OsRegSetString(key, name, vytest::Wide(value).c_str());
        OsRegCloseKey(key);
    }
    // Starts the peer with routes (JSON members) and the given certificate, and the portal on it.
    void Start(const std::string& routes, bool tls = true, bool otherCert = false, const char16_t* gate = nullptr,
               const char* bind = nullptr) {
        std::string scenario = "{";
        if (bind)
            scenario += R"("bind": ")" + std::string(bind) + R"(", )";
        if (tls) {
            const Certificates& c = Certs();
            scenario += R"("cert": ")" + (otherCert ? c.otherCert : c.cert) + R"(", "key": ")" +
                        (otherCert ? c.otherKey : c.key) + R"(", )";
        }
        scenario += R"("routes": {)" + routes + "}}";
        const std::string path = testing::TempDir() + "gc_portal_" + std::to_string(getpid()) + ".json";
        std::ofstream(path) << scenario;
        ASSERT_TRUE(m_peer.StartFile(VY_TEST_PEERS_DIR "/portal_peer.py", {path}));
        const std::string port = m_peer.ReadLine(30000);
        ASSERT_FALSE(port.empty());
        m_port = (u16)std::stoi(port);
        SetSetting(u"PortalHost", "localhost:" + port);
        SetSetting(u"PortalCaBundle", Certs().ca);
        GcWebTestPinHost("localhost", "127.0.0.1");
        if (gate)
            GcPortalTestSetSpawnedPort(m_port);
        u32 error = 9;
        ASSERT_EQ(GcPortalWebInit(gate, &error), 1u);
        EXPECT_EQ(error, 0u);
        GcPortalWebSetNotify(Notes::Proc, &m_notes);
    }
    // The next request the peer answered: its JSON after "request ".
    std::string Request() {
        const std::string line = m_peer.ReadLine(15000);
        return line.rfind("request ", 0) == 0 ? line.substr(8) : line;
    }
    static bool Has(const std::string& request, const std::string& part) { return request.find(part) != std::string::npos; }

    vytest::PyPeer m_peer;
    u16            m_port = 0;
    Notes          m_notes;
};

// Session, login with a password, the game accounts (two Rows) and a token, with what each
// request carried.
TEST_F(GcPortal, LoginRoadFromSessionToToken) {
    ASSERT_NO_FATAL_FAILURE(Start(SessionRoute() + R"(, "/users/login.xml": [)" +
          Reply(200, std::string("<Reply><UserId>") + USER_ID + "</UserId></Reply>") +
          R"(], "/my_account/game_accounts.xml": [)" +
          Reply(200, "<reply><Rows><row><alias>First \xc3\xa9</alias></row><Row><Alias>Second</Alias></Row></Rows></reply>") +
          R"(], "/my_account/token.xml": [)" + Reply(200, std::string("<Reply><Token>") + TOKEN + "</Token></Reply>") +
          "]"));
    GcPortalWebCreateSession(u"Player@Example.com", u"pass w\u00f6rd");
    GcPortalResult result = m_notes.Next();
    EXPECT_EQ(result.operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(result.status.code, 0u);
    const std::string session = Request();
    EXPECT_TRUE(Has(session, R"("method": "GET", "path": "/session/create.xml")")) << session;
    EXPECT_TRUE(Has(session, R"("Authorization": "Quill 0")")) << session;
    EXPECT_TRUE(Has(session, R"x("User-Agent": "Vy/38097.0 (Win32)")x")) << session;
    const std::string login = Request();
    EXPECT_TRUE(Has(login, R"("path": "/users/login.xml")")) << login;
    EXPECT_TRUE(Has(login, std::string(R"("Authorization": "Quill )") + SESSION + "\"")) << login;
    const std::string password = "pass w\xc3\xb6rd";
    char encoded[64];
    Base64Encode((u32)password.size(), password.data(), sizeof(encoded), encoded);
    EXPECT_TRUE(Has(login, std::string(R"("fields": {"GameCode": "vy1", "LoginName": "Player@Example.com", "Provider": "Portal", "Password": ")") +
                               encoded + "\"}"))
        << login;
    u8 userId[16];
    GcPortalWebGetUserId(userId);
    EXPECT_EQ(userId[0], 0x33);  // the first three groups little-endian
    EXPECT_EQ(userId[3], 0x00);
    EXPECT_EQ(userId[4], 0x55);
    EXPECT_EQ(userId[15], 0xFF);

    GcPortalWebGetGameAccounts(u"vy1");
    result = m_notes.Next();
    EXPECT_EQ(result.operation, PORTAL_NOTIFY_GAME_ACCOUNTS);
    EXPECT_EQ(result.status.code, 0u);
    EXPECT_EQ(result.accountCount, 2u);
    const char16_t* const* aliases = nullptr;
    u32 count = 0;
    GcPortalWebGetAccounts(&aliases, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(aliases[0]), u"First \u00e9");
    EXPECT_EQ(std::u16string(aliases[1]), u"Second");
    EXPECT_TRUE(Has(Request(), R"("fields": {"GameCode": "vy1"})"));

    GcPortalWebGetToken(u"vy1", u"Second");
    result = m_notes.Next();
    EXPECT_EQ(result.operation, PORTAL_NOTIFY_TOKEN);
    EXPECT_EQ(result.status.code, 0u);
    EXPECT_EQ(result.token[0], 0x0C);
    EXPECT_EQ(result.token[15], 0x00);
    EXPECT_TRUE(Has(Request(), R"("fields": {"GameCode": "vy1", "AccountAlias": "Second"})"));
    EXPECT_FALSE(GcPortalWebTakeResult(PORTAL_NOTIFY_TOKEN, result.serial, &result));  // taken once
}

// A character outside the basic plane (U+1F600) reaches the portal as its four-byte UTF-8
// sequence in the login name and the encoded password, and an alias holding one comes back whole
// and goes out again as it came.
TEST_F(GcPortal, CharactersOutsideTheBasicPlaneTravelAsUtf8) {
    ASSERT_NO_FATAL_FAILURE(Start(SessionRoute() + R"(, "/users/login.xml": [)" +
          Reply(200, std::string("<Reply><UserId>") + USER_ID + "</UserId></Reply>") +
          R"(], "/my_account/game_accounts.xml": [)" +
          Reply(200, "<Reply><Row><Alias>Smile \xf0\x9f\x98\x80</Alias></Row></Reply>") +
          R"(], "/my_account/token.xml": [)" + Reply(200, std::string("<Reply><Token>") + TOKEN + "</Token></Reply>") +
          "]"));
    GcPortalWebCreateSession(u"name\U0001F600", u"pw\U0001F600");
    EXPECT_EQ(m_notes.Next().status.code, 0u);
    Request();
    const std::string password = "pw\xf0\x9f\x98\x80";
    char encoded[64];
    Base64Encode((u32)password.size(), password.data(), sizeof(encoded), encoded);
    const std::string login = Request();
    EXPECT_TRUE(Has(login, std::string(R"("LoginName": "name\ud83d\ude00", "Provider": "Portal", "Password": ")") +
                               encoded + "\""))
        << login;

    GcPortalWebGetGameAccounts(u"vy1");
    EXPECT_EQ(m_notes.Next().accountCount, 1u);
    const char16_t* const* aliases = nullptr;
    u32 count = 0;
    GcPortalWebGetAccounts(&aliases, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(aliases[0]), u"Smile \U0001F600");
    Request();
    GcPortalWebGetToken(u"vy1", aliases[0]);
    EXPECT_EQ(m_notes.Next().status.code, 0u);
    const std::string token = Request();
    EXPECT_TRUE(Has(token, R"("AccountAlias": "Smile \ud83d\ude00")")) << token;
}

// The certificate authorities' file named by the configuration store is found under a name with a
// character outside the basic plane (the system holds it as its four-byte sequence).
TEST_F(GcPortal, TheCaBundleIsFoundUnderANameOutsideTheBasicPlane) {
    ASSERT_NO_FATAL_FAILURE(Start(SessionRoute() + R"(, "/users/login.xml": [)" +
                                  Reply(200, std::string("<Reply><UserId>") + USER_ID + "</UserId></Reply>") + "]"));
    const std::string bundle = Certs().dir + "/ca \xf0\x9f\x98\x80.pem";
    std::filesystem::copy_file(Certs().ca, bundle, std::filesystem::copy_options::overwrite_existing);
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
    OsRegSetString(key, u"PortalCaBundle", (vytest::Wide(Certs().dir) + u"\\ca \U0001F600.pem").c_str());
    OsRegCloseKey(key);
    GcPortalWebCreateSession(u"Player@Example.com", u"pw");
    EXPECT_EQ(m_notes.Next().status.code, 0u);
    std::filesystem::remove(bundle);
}

// What a reply's status and body make of the session request.
TEST_F(GcPortal, ReplyStatusesBecomeCodes) {
    const struct {
        std::string    reply;
        bool           otherCert;
        GcPortalStatus status;
    } rows[] = {
        {Reply(404, "<Error code=\"7\"/>"), false, {52, 0, 0, 0}},  // the body is not read
        {Reply(503, ""), false, {48, 0, 0, 0}},
        {Reply(400, "<Error code=\"0x1F\" server=\"017\" module=9 line=\"12x\"/>"), false, {31, 15, 9, 0}},
        {Reply(403, "<Other code=\"5\"/>"), false, {243, 0, 0, 0}},
        {Reply(302, ""), false, {243, 0, 0, 0}},
        {Reply(200, "<Reply><Other>1</Other></Reply>"), false, {243, 0, 0, 0}},
        {Reply(200, "<Reply><Session>two\r\nlines</Session></Reply>"), false, {243, 0, 0, 0}},
        {Reply(200, "<Error code=\"3\"/>"), false, {243, 0, 0, 0}},
        {"", true, {58, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        ClearLog();
        ASSERT_NO_FATAL_FAILURE(Start(SessionRoute(row.reply), true, row.otherCert));
        GcPortalWebCreateSession(u"name", u"password");
        const GcPortalResult result = m_notes.Next();
        EXPECT_EQ(result.operation, PORTAL_NOTIFY_LOGIN);
        EXPECT_EQ(result.status.code, row.status.code);
        EXPECT_EQ(result.status.server, row.status.server);
        EXPECT_EQ(result.status.module, row.status.module);
        EXPECT_EQ(result.status.line, row.status.line);
        if (row.otherCert) {
            EXPECT_EQ(CountLog("Web request invalid certificate"), 1u);
        }
        EXPECT_TRUE(GcPortalWebIsIdle());
        GcPortalWebShutdown();
        m_peer.Stop();
        EXPECT_EQ(m_notes.Count(), 0u);
    }
}

// An element closed right behind its name ("<Name/>") is empty like "<Name />": the reader goes
// on with the elements after it and takes its name without the slash.
TEST(GcPortalReply, ElementsClosedBehindTheirNameAreEmpty) {
    const struct {
        u32         operation;
        std::string body;
        bool        userId;
        u32         authType;  // PORTAL_AUTH_TYPES: none read
        std::vector<std::string> aliases;
    } rows[] = {
        {PORTAL_NOTIFY_LOGIN, std::string("<Reply><Notice/><UserId>") + USER_ID + "</UserId></Reply>", true,
         PORTAL_AUTH_TYPES, {}},
        {PORTAL_NOTIFY_LOGIN, std::string("<Reply><Notice /><UserId>") + USER_ID + "</UserId></Reply>", true,
         PORTAL_AUTH_TYPES, {}},
        {PORTAL_NOTIFY_LOGIN, "<Reply><UserId/><AuthType>Totp</AuthType></Reply>", false, 5, {}},
        {PORTAL_NOTIFY_GAME_ACCOUNTS, "<Reply><Rows><Row/><Row><Alias/><Alias>Second</Alias></Row></Rows></Reply>",
         false, PORTAL_AUTH_TYPES, {"", "Second"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        std::vector<std::string> aliases;
        GcPortalReply reply;
        GcPortalReadReply(
            row.operation, GC_WEB_DONE, 200, (const u8*)row.body.data(), (u32)row.body.size(), &reply,
            [](const char* text, u32 bytes, void* user) {
                static_cast<std::vector<std::string>*>(user)->emplace_back(text, bytes);
            },
            &aliases);
        EXPECT_EQ(reply.status.code, 0u);
        EXPECT_TRUE(reply.hasReply);
        EXPECT_EQ(reply.hasUserId, row.userId);
        EXPECT_EQ(reply.hasAuthType, row.authType != PORTAL_AUTH_TYPES);
        if (reply.hasAuthType) {
            EXPECT_EQ(reply.authType, row.authType);
        }
        EXPECT_EQ(aliases, row.aliases);
    }
}

// AuthType picks the second factor by the first name it begins, in any case; an unknown one is
// an unusable reply. The second factor's success notifies a login.
TEST_F(GcPortal, AuthTypeAsksForASecondFactor) {
    const struct {
        const char* authType;
        u32         operation, code, type;
    } rows[] = {
        {"totp", PORTAL_NOTIFY_SECONDARY, 0, 5},
        {"SMS", PORTAL_NOTIFY_SECONDARY, 0, 1},
        {"smart", PORTAL_NOTIFY_SECONDARY, 0, 2},
        {"Paper", PORTAL_NOTIFY_LOGIN, 243, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.authType);
        ASSERT_NO_FATAL_FAILURE(Start(SessionRoute() + R"(, "/users/login.xml": [)" +
              Reply(200, std::string("<Reply><AuthType>") + row.authType + "</AuthType></Reply>") +
              R"(], "/my_account/upgrade_login.xml": [)" +
              Reply(200, std::string("<Reply><UserId>") + USER_ID + "</UserId></Reply>") + "]"));
        GcPortalWebCreateSession(u"name", u"password");
        GcPortalResult result = m_notes.Next();
        EXPECT_EQ(result.operation, row.operation);
        EXPECT_EQ(result.status.code, row.code);
        EXPECT_EQ(result.authType, row.type);
        if (row.operation == PORTAL_NOTIFY_SECONDARY) {
            GcPortalWebLoginSecondary(u"<b>", 1);
            result = m_notes.Next();
            EXPECT_EQ(result.operation, PORTAL_NOTIFY_LOGIN);
            EXPECT_EQ(result.status.code, 0u);
            Request();
            Request();
            const std::string second = Request();
            EXPECT_TRUE(Has(second, R"("fields": {"Otp": "<b>", "AllowlistIp": ""})")) << second;
        }
        GcPortalWebShutdown();
        m_peer.Stop();
    }
}

// Pasted values are escaped, so the peer's XML parser gives back exactly the typed text; a value
// with a control character is refused with 243 before anything is sent.
TEST_F(GcPortal, PastedValuesAreEscapedAndControlCharactersRefused) {
    ASSERT_NO_FATAL_FAILURE(Start(SessionRoute() + R"(, "/users/login.xml": [)" +
          Reply(200, std::string("<Reply><UserId>") + USER_ID + "</UserId></Reply>") + "]"));
    GcPortalWebCreateSession(u"bad\nname", u"password");
    GcPortalResult result = m_notes.Next();
    EXPECT_EQ(result.operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(result.status.code, 243u);

    GcPortalWebCreateSession(u"a</LoginName><Provider>x&'\"", u"password");
    result = m_notes.Next();
    EXPECT_EQ(result.status.code, 0u);
    EXPECT_TRUE(Has(Request(), "/session/create.xml"));  // the refused name sent nothing before it
    const std::string login = Request();
    EXPECT_TRUE(Has(login, R"("LoginName": "a</LoginName><Provider>x&'\"", "Provider": "Portal")")) << login;

    GcPortalWebGetToken(u"vy1", u"alias\u0007");
    result = m_notes.Next();
    EXPECT_EQ(result.operation, PORTAL_NOTIFY_TOKEN);
    EXPECT_EQ(result.status.code, 243u);
    EXPECT_EQ(m_peer.ReadLine(300), "");
}

// A cancel during the session request notifies once with code 1; the late reply is dropped.
// Without a session the next operations end at once with code 1.
TEST_F(GcPortal, CancelNotifiesOnceAndDropsTheLateReply) {
    ASSERT_NO_FATAL_FAILURE(Start(SessionRoute(Reply(200, std::string("<Reply><Session>") + SESSION + "</Session></Reply>", 0.5))));
    GcPortalWebCreateSession(u"name", u"password");
    GcPortalWebCancel();
    GcPortalResult result = m_notes.Next();
    EXPECT_EQ(result.operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(result.status.code, 1u);
    EXPECT_TRUE(Has(Request(), "/session/create.xml"));
    usleep(800000);
    EXPECT_EQ(m_notes.Count(), 0u);
    EXPECT_TRUE(GcPortalWebIsIdle());
    GcPortalWebGetToken(u"vy1", u"alias");
    result = m_notes.Next();
    EXPECT_EQ(result.operation, PORTAL_NOTIFY_TOKEN);
    EXPECT_EQ(result.status.code, 1u);
}

// The developer's web gate: plain HTTP under "/Spawned/WebGate" on a loopback host; another host
// gets HTTPS on the same port (so a plain server does not understand it).
TEST_F(GcPortal, WebGateIsPlainOnlyOnLoopback) {
    ASSERT_NO_FATAL_FAILURE(Start(R"("/Spawned/WebGate/session/create.xml": [)" +
              Reply(200, std::string("<Reply><Session>") + SESSION + "</Session></Reply>") + "]",
          false, false, u"127.0.0.1"));
    GcPortalWebCreateSession(u"name", u"password");
    const GcPortalResult plain = m_notes.Next();
    EXPECT_TRUE(Has(Request(), R"("path": "/Spawned/WebGate/session/create.xml")"));
    EXPECT_EQ(plain.operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(plain.status.code, 52u);  // the login path has no route: the session request went through
    GcPortalWebShutdown();

    GcWebTestPinHost("gate.test", "127.0.0.1");
    u32 error = 0;
    ASSERT_EQ(GcPortalWebInit(u"gate.test", &error), 1u);
    GcPortalWebSetNotify(Notes::Proc, &m_notes);
    GcPortalWebCreateSession(u"name", u"password");
    const GcPortalResult secure = m_notes.Next();
    EXPECT_EQ(secure.status.code, 58u);
}

// A gate on the loopback address of IPv6 is reached as well: its address goes into the request
// in brackets.
TEST_F(GcPortal, WebGateOnTheIpv6Loopback) {
    ASSERT_NO_FATAL_FAILURE(Start(R"("/Spawned/WebGate/session/create.xml": [)" +
              Reply(200, std::string("<Reply><Session>") + SESSION + "</Session></Reply>") + "]",
          false, false, u"::1", "::1"));
    GcPortalWebCreateSession(u"name", u"password");
    const GcPortalResult plain = m_notes.Next();
    EXPECT_TRUE(Has(Request(), R"("path": "/Spawned/WebGate/session/create.xml")"));
    EXPECT_EQ(plain.operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(plain.status.code, 52u);  // the login path has no route: the session request went through
}

// The port of the setting "PortalHost" is decimal digits alone within 1 to 65,535: a number that
// would wrap onto the peer's port, or the peer's port with a sign or text, names no port (an
// Error line), and the request goes to port 443, where no portal of the test listens (58). The
// peer's port itself reaches the peer, whose session reply is followed by a login without a
// route (52).
TEST_F(GcPortal, PortalHostPortOutsideItsRangeOrWithTextIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Start(SessionRoute()));
    GcPortalWebShutdown();
    const struct {
        std::string port;
        u32         code;
    } rows[] = {
        {std::to_string(m_port), 52},
        {std::to_string(m_port + (1ull << 32)), 58},
        {std::to_string(m_port) + "x", 58},
        {"+" + std::to_string(m_port), 58},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        ClearLog();
        SetSetting(u"PortalHost", "localhost:" + row.port);
        u32 error = 9;
        ASSERT_EQ(GcPortalWebInit(nullptr, &error), 1u);
        GcPortalWebSetNotify(Notes::Proc, &m_notes);
        GcPortalWebCreateSession(u"name", u"password");
        EXPECT_EQ(m_notes.Next().status.code, row.code);
        EXPECT_EQ(CountLog("PortalHost names no port"), row.code == 58 ? 1u : 0u);
        GcPortalWebShutdown();
    }
}

}  // namespace

namespace {

using GcPortalConcurrency = GcPortal;

// Cancels on the test thread racing the web thread's completions: every operation ends with
// exactly one notification, whichever side came first, and a stale reply never notifies.
TEST_F(GcPortalConcurrency, CancelsRacingCompletionsNotifyOnce) {
    ASSERT_NO_FATAL_FAILURE(Start(R"("/Spawned/WebGate/session/create.xml": [)" +
              Reply(200, std::string("<Reply><Session>") + SESSION + "</Session></Reply>") +
              R"(], "/Spawned/WebGate/users/login.xml": [)" +
              Reply(200, std::string("<Reply><UserId>") + USER_ID + "</UserId></Reply>") + "]",
          false, false, u"127.0.0.1"));
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load())
            m_peer.ReadLine(100);  // keeps the peer's output pipe from filling
    });
    u32 cancelled = 0, completed = 0;
    for (u32 round = 0; round < 40; ++round) {
        GcPortalWebCreateSession(u"name", u"password");
        usleep((round % 8) * 700);
        GcPortalWebCancel();
        GcPortalResult result = m_notes.Next();
        ASSERT_EQ(result.operation, PORTAL_NOTIFY_LOGIN);
        (result.status.code == PORTAL_CANCELLED ? cancelled : completed) += 1;
        EXPECT_TRUE(result.status.code == PORTAL_CANCELLED || result.status.code == 0) << result.status.code;
        EXPECT_TRUE(GcPortalWebIsIdle());
    }
    usleep(300000);
    EXPECT_EQ(m_notes.Count(), 0u);
    EXPECT_EQ(cancelled + completed, 40u);
    GcPortalWebShutdown();
    stop = true;
    reader.join();
}

}  // namespace

// ---- The login road of the game-client API: the portal over HTTPS, then the login transaction --
namespace {

constexpr char API_SESSION_KEY[] = "5e55104b3e7900112233445566778899";

std::string AuthScenario() {
    return std::string(R"({"protocol": "auth", "hello": 16, "send": [{"id": 1, "values": [99, 5]}], "decode": true, "reply": {)") +
           R"("56": [)"
           R"({"id": 7, "values": ["@0", "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf", 11, "Beta", 2, "abcd"]},)"
           R"({"id": 17, "values": ["@0", 4, 77, "0000000000000040", "0100000000000000", ")" +
           API_SESSION_KEY + R"(", "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", 10, 8, "0700020003000900", 6, 123]},)"
           R"({"id": 27, "values": ["@0", 31, 32, 0]}]}})";
}

std::string PortalRoutes(double sessionDelay = 0) {
    return SessionRoute(Reply(200, std::string("<Reply><Session>") + SESSION + "</Session></Reply>", sessionDelay)) +
           R"(, "/users/login.xml": [)" + Reply(200, std::string("<Reply><UserId>") + USER_ID + "</UserId></Reply>") +
           R"(], "/my_account/game_accounts.xml": [)" +
           Reply(200, "<Reply><Row><Alias>only</Alias></Row></Reply>") + R"(], "/my_account/token.xml": [)" +
           Reply(200, std::string("<Reply><Token>") + TOKEN + "</Token></Reply>") + "]";
}

class GcLoginRoad : public GcPortal {
protected:
    void SetUp() override {
        GcPortal::SetUp();
        // The API registers the channels and the switchboard itself.
        GcSrvUnregister();
        GcAuthCmdUnregister();
        GcGameCmdUnregister();
    }
    void TearDown() override {
        NetGameClientShutdown();
        GcAuthCmdRegister();
        GcGameCmdRegister();
        GcPortal::TearDown();
    }
    // The portal peer (HTTPS) and the authentication peer, then the network client on them.
    void StartClient(double sessionDelay = 0) {
        ASSERT_NO_FATAL_FAILURE(Start(PortalRoutes(sessionDelay)));
        GcPortalWebShutdown();  // NetGameClientInit starts the portal itself
        ASSERT_TRUE(m_auth.Start(AuthScenario()));
        NetGameClientSetAuthServer(vytest::Wide("127.0.0.1:" + std::to_string(m_auth.Port())).c_str());
        ASSERT_EQ(NetGameClientInit(m_auth.Port()), 1u);
    }
    CPeer m_auth;
};

const Posted* LoginEvent(u32 code) {
    for (const Posted& p : Journal())
        if (p.code == GC_EVENT_LOGIN && p.data.size() == 352 && !memcmp(p.data.data(), &code, 4))
            return &p;
    return nullptr;
}

std::string Wide16(const Posted* p, u32 offset, u32 chars) {
    std::u16string text;
    for (u32 n = 0; n < chars; ++n) {
        char16_t c;
        memcpy(&c, p->data.data() + offset + 2 * n, 2);
        if (!c)
            break;
        text += c;
    }
    return vytest::Narrow(text);
}

// A login as a new user makes it: portal session, login, the one game account, its token, then
// message 56 with the portal's user id and token; event 14 carries the result.
TEST_F(GcLoginRoad, PasswordLoginEndsInTheLoginEvent) {
    ASSERT_NO_FATAL_FAILURE(StartClient());
    GcTestSetNextTransId(1);
    ASSERT_EQ(NetGameClientLogin(u"Tester@Example.com", u"secret", u"Alpha"), 1u);
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_LOGIN) == 1; }, 30000));
    const Posted* login = Last(GC_EVENT_LOGIN);
    ASSERT_EQ(login->data.size(), 352u);
    EXPECT_EQ(Field32(login, 0), 0u);
    EXPECT_EQ(Wide16(login, 4, 32), "Portal");
    EXPECT_EQ(Wide16(login, 68, 64), "Tester@Example.com");
    EXPECT_EQ(Wide16(login, 196, 20), "Alpha");
    EXPECT_EQ(Field32(login, 260), 4u);
    u8 key[16];
    memcpy(key, login->data.data() + 284, 16);
    EXPECT_EQ(key[0], 0x5e);
    EXPECT_EQ(key[15], 0x99);
    const std::string sent = m_auth.Until("recv {\"id\": 56, \"values\": ");
    EXPECT_EQ(sent, "[1, \"33221100554477668899aabbccddeeff\", \"0c0d0e0f0a0b08090706050403020100\", \"Alpha\", "
                    "\"Portal\"]}");
    EXPECT_EQ(NetGameClientGetLoginKind(), 1u);
    EXPECT_EQ(NetGameClientGetAccountMajorContent(1), 0x400000000000002Dull);
    EXPECT_EQ(NetGameClientIsLoggedIn(), 1u);
    GcCharacterEntry entry;
    EXPECT_EQ(NetGameClientGetCharacterByIndex(0, &entry), 1u);
    EXPECT_EQ(NetGameClientGetCharacterByIndex(1, &entry), 0u);
    NetGameClientDisconnect();
    Pump(50);
    EXPECT_EQ(Field32(Last(GC_EVENT_CONNECTION_STATE), 0), 0u);
    EXPECT_EQ(NetGameClientIsLoggedIn(), 0u);
}

// A second login while the first is still at the portal ends the first with code 1, once.
TEST_F(GcLoginRoad, SecondLoginEndsTheFirstWithCode1Once) {
    ASSERT_NO_FATAL_FAILURE(StartClient(0.4));
    NetGameClientLogin(u"first", u"one", nullptr);
    NetGameClientLogin(u"Tester@Example.com", u"two", nullptr);
    ASSERT_TRUE(PumpUntil([] { return LoginEvent(0) != nullptr; }, 30000));
    Pump(600);
    u32 cancelled = 0;
    for (const Posted& p : Journal())
        cancelled += p.code == GC_EVENT_LOGIN && Field32(&p, 0) == 1;
    EXPECT_EQ(cancelled, 1u);
    EXPECT_EQ(Count(GC_EVENT_LOGIN), 2u);
}

// Failures on the road leave the record zero but for the code and the portal's detail.
TEST_F(GcLoginRoad, NotStartedAndPortalFailuresPostTheirCodes) {
    NetGameClientLogin(u"name", u"pw", nullptr);
    Pump(50);
    ASSERT_NE(LoginEvent(248), nullptr);
}

class GcLoginRecorded : public GcLoginRoad {
protected:
    void SetUp() override {
        m_logPath = Home() + "/login" + std::to_string(getpid()) + ".log";
        m_recordPath = vytest::Wide(m_logPath);
        GcLoginRoad::SetUp();
    }
    std::string m_logPath;
};

// A recorded login session's log holds no session key, though the handlers saw it.
TEST_F(GcLoginRecorded, EventLogHoldsNoSessionKey) {
    ASSERT_NO_FATAL_FAILURE(StartClient());
    NetGameClientLogin(u"Tester@Example.com", u"secret", u"Alpha");
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_LOGIN) == 1; }, 30000));
    const Posted* login = Last(GC_EVENT_LOGIN);
    const std::string key(login->data.begin() + 284, login->data.begin() + 300);
    EXPECT_EQ((u8)key[0], 0x5e);
    m_auth.Stop();
    TearDown();
    std::ifstream file(m_logPath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(log.size(), 352u);
    const std::u16string name = u"Tester@Example.com";
    EXPECT_NE(log.find(std::string((const char*)name.data(), name.size() * 2)), std::string::npos);  // the record is there
    EXPECT_EQ(log.find(key), std::string::npos);
    SetUp();
}

// Without a Secret Service the saved login's read, write and delete answer 254, 255 and 256.
TEST_F(GcLoginRoad, SavedLoginWithoutTheServiceAnswersItsCodes) {
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = bus ? bus : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    NetGameClientSavedLoginWrite(u"user", u"password");
    NetGameClientSavedLoginRead();
    NetGameClientSavedLoginDelete();
    Pump(100);
    if (bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(Count(GC_EVENT_SAVED_LOGIN_READ), 1u);
    EXPECT_EQ(Last(GC_EVENT_SAVED_LOGIN_READ)->data.size(), 336u);
    EXPECT_EQ(Field32(Last(GC_EVENT_SAVED_LOGIN_READ), 0), 254u);
    EXPECT_EQ(Field32(Last(GC_EVENT_SAVED_LOGIN_WRITE), 0), 255u);
    EXPECT_EQ(Field32(Last(GC_EVENT_SAVED_LOGIN_DELETE), 0), 256u);
}

}  // namespace

namespace {

#ifdef VY_PORTAL_FREE_HOOK
// Every block the allocator frees while armed is searched for the secrets; a hit counts as ours
// unless the block is freed by the HTTP or TLS library itself (its first frame outside this
// program lies in one of them: those libraries keep copies of what they send and receive, out of
// this program's reach).
namespace freedsecret {

std::atomic<bool>        s_armed;
std::vector<std::string> s_needles;  // set while disarmed
std::atomic<u32>         s_ours[4];
thread_local bool        t_inHook;

bool InLibrary(const char* file) {
    return strstr(file, "libcurl") || strstr(file, "libssl") || strstr(file, "libcrypto") || strstr(file, "libnghttp");
}

// The sanitizer runtime that calls the hook: linked into the program by clang, a library of its
// own with g++. Its frames are passed over as the program's are.
bool InSanitizer(const char* file) {
    return strstr(file, "libasan") || strstr(file, "libubsan");
}

void FreeHook(const volatile void* ptr) {
    if (!ptr || t_inHook || !s_armed.load(std::memory_order_acquire))
        return;
    t_inHook = true;
    const void* block = const_cast<const void*>(ptr);
    const size_t size = __sanitizer_get_allocated_size(block);
    for (size_t n = 0; n < s_needles.size() && n < 4; ++n) {
        const std::string& needle = s_needles[n];
        if (!memmem(block, size, needle.data(), needle.size()))
            continue;
        void* frames[64];
        const int count = backtrace(frames, 64);
        Dl_info self = {}, info = {};
        dladdr((void*)&FreeHook, &self);
        bool theirs = false;
        for (int f = 0; f < count; ++f) {
            if (!dladdr(frames[f], &info) || !info.dli_fname || (self.dli_fname && !strcmp(info.dli_fname, self.dli_fname)) ||
                InSanitizer(info.dli_fname))
                continue;
            theirs = InLibrary(info.dli_fname);
            break;
        }
        if (!theirs)
            s_ours[n].fetch_add(1);
    }
    t_inHook = false;
}

void MallocHook(const volatile void*, size_t) {}

void Install() {
    static const bool s_installed = [] {
        void* frames[4];
        backtrace(frames, 4);  // loads the unwinder before a hook needs it
        return __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
    }();
    ASSERT_TRUE(s_installed);
}

}  // namespace freedsecret

// The password (as the request's encoded value) and the session key reach the request body, its
// header, the reply and the texts built on the way; once the login is done none of this
// program's own copies goes back to the allocator holding them, nor does the first session's
// when a second login replaces it.
TEST_F(GcPortal, LoginFreesNoCopyOfThePasswordOrSession) {
    ASSERT_NO_FATAL_FAILURE(freedsecret::Install());
    const std::string second = "Z9ndSess10nKey";
    ASSERT_NO_FATAL_FAILURE(Start(SessionRoute(Reply(200, std::string("<Reply><Session>") + SESSION + "</Session></Reply>") +
                                               ", " + Reply(200, "<Reply><Session>" + second + "</Session></Reply>")) +
                                  R"(, "/users/login.xml": [)" +
                                  Reply(200, std::string("<Reply><UserId>") + USER_ID + "</UserId></Reply>") + "]"));
    const std::string password = "A long pass phrase, 0123456789 and more";
    char encoded[128];
    Base64Encode((u32)password.size(), password.data(), sizeof(encoded), encoded);
    // The session's text alone: a string's clearing puts a terminator over its first byte.
    freedsecret::s_needles = {encoded, std::string(SESSION).substr(1)};
    for (auto& ours : freedsecret::s_ours)
        ours = 0;
    freedsecret::s_armed = true;
    GcPortalWebCreateSession(u"player@example.com", vytest::Wide(password).c_str());
    const GcPortalResult first = m_notes.Next();
    GcPortalWebCreateSession(u"player@example.com", vytest::Wide(password).c_str());
    const GcPortalResult again = m_notes.Next();
    GcPortalWebShutdown();  // the web thread has freed every request once it ended
    freedsecret::s_armed = false;
    EXPECT_EQ(first.operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(first.status.code, 0u);
    EXPECT_EQ(again.operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(again.status.code, 0u);
    EXPECT_EQ(freedsecret::s_ours[0].load(), 0u) << "blocks freed holding the encoded password";
    EXPECT_EQ(freedsecret::s_ours[1].load(), 0u) << "blocks freed holding the first session (its reply or header)";
}

// The second factor's code reaches the request body; once the request is done none of this
// program's copies goes back to the allocator holding it.
TEST_F(GcPortal, SecondFactorFreesNoCopyOfTheCode) {
    ASSERT_NO_FATAL_FAILURE(freedsecret::Install());
    ASSERT_NO_FATAL_FAILURE(Start(SessionRoute() + R"(, "/users/login.xml": [)" +
                                  Reply(200, "<Reply><AuthType>totp</AuthType></Reply>") +
                                  R"(], "/my_account/upgrade_login.xml": [)" +
                                  Reply(200, std::string("<Reply><UserId>") + USER_ID + "</UserId></Reply>") + "]"));
    GcPortalWebCreateSession(u"player@example.com", u"password");
    const GcPortalResult asked = m_notes.Next();
    EXPECT_EQ(asked.operation, PORTAL_NOTIFY_SECONDARY);
    freedsecret::s_needles = {"Zq83027415"};
    for (auto& ours : freedsecret::s_ours)
        ours = 0;
    freedsecret::s_armed = true;
    GcPortalWebLoginSecondary(u"Zq83027415", 0);
    const GcPortalResult done = m_notes.Next();
    GcPortalWebShutdown();
    freedsecret::s_armed = false;
    EXPECT_EQ(done.operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(done.status.code, 0u);
    EXPECT_EQ(freedsecret::s_ours[0].load(), 0u) << "blocks freed holding the code";
}
#endif

// A login name "domain\user;rest" with an empty password asks for the Windows-integrated login;
// no security package exists here, so its credentials are refused with 48, in one notification,
// and no login request goes out.
TEST_F(GcPortal, IntegratedLoginEndsWith48) {
    ASSERT_NO_FATAL_FAILURE(Start(SessionRoute()));
    GcPortalWebCreateSession(u"DOMAIN\\player;extra", u"");
    const GcPortalResult result = m_notes.Next();
    EXPECT_EQ(result.operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(result.status.code, 48u);
    EXPECT_TRUE(Has(Request(), "/session/create.xml"));
    EXPECT_EQ(m_peer.ReadLine(300), "");
    EXPECT_EQ(m_notes.Count(), 0u);
    EXPECT_EQ(CountLog("Security package 'NTLM' is not available"), 1u);
}

}  // namespace

// ---- The saved login against a real Secret Service -----------------------------------------------
namespace {

class GcSavedLoginRecorded : public GcTestBase {
protected:
    void SetUp() override {
        m_logPath = Home() + "/saved" + std::to_string(getpid()) + ".log";
        m_recordPath = vytest::Wide(m_logPath);
        GcTestBase::SetUp();
    }
    std::string m_logPath;
};

// The body of the next test, run by it inside a private session bus with an unlocked keyring:
// write, read and delete answer 0 with the login in event 210, and the recorded event log holds
// the user name but not the password.
TEST_F(GcSavedLoginRecorded, Inner) {
    if (!getenv("VY_GC_CRED_INNER"))
        GTEST_SKIP() << "runs only inside GcSavedLogin.AgainstGnomeKeyring";
    NetGameClientSavedLoginWrite(u"alice@example.com", u"Pw-9f3kq-secret");
    NetGameClientSavedLoginRead();
    NetGameClientSavedLoginDelete();
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_SAVED_LOGIN_DELETE) == 1; }));
    EXPECT_EQ(Field32(Last(GC_EVENT_SAVED_LOGIN_WRITE), 0), 0u);
    EXPECT_EQ(Field32(Last(GC_EVENT_SAVED_LOGIN_DELETE), 0), 0u);
    const Posted* read = Last(GC_EVENT_SAVED_LOGIN_READ);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->data.size(), 336u);
    EXPECT_EQ(Field32(read, 0), 0u);
    EXPECT_EQ(Wide16(read, 4, 64), "alice@example.com");
    EXPECT_EQ(Wide16(read, 132, 101), "Pw-9f3kq-secret");
    TearDown();
    std::ifstream file(m_logPath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::u16string user = u"alice@example.com", password = u"Pw-9f3kq-secret";
    EXPECT_NE(log.find(std::string((const char*)user.data(), user.size() * 2)), std::string::npos);
    EXPECT_EQ(log.find(std::string((const char*)password.data(), password.size() * 2)), std::string::npos);
    SetUp();
}

TEST(GcSavedLogin, AgainstGnomeKeyring) {
    auto have = [](const char* name) {
        return vytest::RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1 && echo yes") == "yes\n";
    };
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon"))
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is missing (scripts/setup installs dbus and gnome-keyring)";
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = 0;
    const std::string home = testing::TempDir() + "gc_cred_home_" + std::to_string(getpid());
    vytest::RunCommand("rm -rf '" + home + "'; mkdir -p '" + home + "/run'; chmod 700 '" + home + "/run'");
    const std::string out = vytest::RunCommand(
        "export HOME='" + home + "' XDG_RUNTIME_DIR='" + home + "/run' XDG_DATA_HOME='" + home +
        "/data' VY_GC_CRED_INNER=1; timeout 120 dbus-run-session -- sh -c '"
        "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
        "exec \"$0\" --gtest_filter=GcSavedLoginRecorded.Inner' '" + std::string(self) + "'");
    vytest::RunCommand("rm -rf '" + home + "'");
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

}  // namespace
