// The game-client API: start and stop, the login road, the session's accessors and setters,
// the saved login and the platform's texts.
#include "Net/Cli/NetGameClient.h"

#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcClient.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcEvents.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcKinds.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcPortalWeb.h"
#include "Net/Cli/GcSrv.h"
#include "Net/Cli/GcState.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"
#include "Param/Param.h"

#include <cstring>
#include <unistd.h>

namespace {

constexpr u32 GC_POST_PORTAL = 12;  // {operation, serial}: a portal operation ended (see GcPortalWeb.h)

// The portal flag is set earlier in NetGameClientInit than s_started. A start that fails in
// between therefore still gets its portal and platform parts shut down.
bool s_started;
bool s_portalStarted;

// OnPost accepts a portal post only when its size equals this struct's, so sender and receiver
// must change together.
struct PortalPost {
    u32 operation, serial;
};

// Reports a failed login as an event. Fields the caller does not supply stay zero; withName adds
// the name typed at the last password login.
void PostLoginFailure(u32 code, const GcPortalStatus* status = nullptr, bool withName = false) {
    GcLoginResult result = {};
    result.code = code;
    if (status) {
        result.portalError[0] = status->code;
        result.portalError[1] = status->server;
        result.portalError[2] = status->module;
        result.portalError[3] = status->line;
    }
    if (withName)
        StrCopy(result.accountName, GcState().typedName, GC_ACCOUNT_CHARS);
    GcStatePost(GC_EVENT_LOGIN, &result, sizeof(result));
}

// On a web thread (or the caller's for a cancel): only the operation and serial cross over.
void LoginNotify(u32 operation, u32 serial, void*) {
    const PortalPost post = {operation, serial};
    EventContext* context = GcState().context;
    // The context is recorded by NetGameClientInit; without one the notification is dropped. The
    // result itself is not sent: HandlePortal fetches it with the operation and serial.
    if (context)
        EventPost(context, 0, GC_POST_PORTAL, &post, sizeof(post));
}

// Indexed by operation minus 5: the first entry is operation 5, the null one is 6 and the last is
// 16.
const char16_t* const s_notifyNames[] = {
    u"PORTAL_NOTIFY_MIGRATE_ACCOUNT",        nullptr,
    u"PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE",  u"PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
    u"PORTAL_NOTIFY_AUTH_PORTAL_ID",         u"PORTAL_NOTIFY_REGISTER_PHONE",
    u"PORTAL_NOTIFY_AUTHZ_REQUEST",          u"PORTAL_NOTIFY_GRANT_AUTHZ",
    u"PORTAL_NOTIFY_DENY_AUTHZ",             u"PORTAL_NOTIFY_WHITELIST_IP",
    u"PORTAL_NOTIFY_PRESENCE_WHISPER",       u"PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
};

// The game thread's side of a portal notification.
void HandlePortal(u32 operation, u32 serial) {
    GcPortalResult result;
    if (!GcPortalWebTakeResult(operation, serial, &result))
        return;  // superseded by a cancel or a later operation
    GcClientState& state = GcState();
    const u32 code = result.status.code;
    // A password login passes through here several times. A good login asks for the game accounts,
    // exactly one account leads to a token request, and the token starts the login transaction.
    // Any failure on the way ends the chain with PostLoginFailure.
    switch (operation) {
    case PORTAL_NOTIFY_LOGIN:
        // Portal code 42 is reported as 242; other nonzero codes pass through unchanged.
        if (code)
            PostLoginFailure(code == 42 ? 242 : code, &result.status);
        else
            GcPortalWebGetGameAccounts(ProductGetId());
        break;
    case PORTAL_NOTIFY_GAME_ACCOUNTS: {
        const char16_t* const* aliases = nullptr;
        u32 count = 0;
        if (!code)
            GcPortalWebGetAccounts(&aliases, &count);
        // The list is fetched only without an error code, so a failed request and an empty list
        // both arrive here with count 0. The posted code tells them apart: 249 when an error was
        // reported, 244 when the list was simply empty.
        if (count == 0) {
            LogMsg(LOG_ERROR, "No Vy1 account associated with this portal account");
            PostLoginFailure(result.hadErrorCode || code ? 249 : 244, &result.status, true);
        } else if (count > 1) {
            LogMsg(LOG_ERROR, "Too many Vy1 accounts associated with this portal account (n=%u)", count);
            PostLoginFailure(245);
        } else {
            // Keeping the alias lets a later NetGameClientLogin without name or password go
            // straight to the token request.
            StrCopy(state.alias, aliases[0], GC_ACCOUNT_CHARS);
            GcPortalWebGetToken(ProductGetId(), state.alias);
        }
        break;
    }
    case PORTAL_NOTIFY_TOKEN:
        if (code) {
            PostLoginFailure(code, &result.status);
            LogMsg(LOG_PERF, "Portal login failure");
        } else {
            u8 userId[16];
            GcPortalWebGetUserId(userId);
            // The provider and character fields are read from the state now, not when the login
            // began, so they must stay untouched while the portal is working.
            GcTransLoginCreate(userId, result.token, state.noCharacter, state.provider, state.requestedCharacter);
            OsSecureZero(userId, sizeof(userId));
        }
        break;
    case PORTAL_NOTIFY_SECONDARY:
        if (code)
            PostLoginFailure(code, &result.status);
        else
            GcStatePost(GC_EVENT_SECOND_FACTOR, &result.authType, sizeof(result.authType));
        break;
    default: {
        // Unsigned arithmetic covers small values too: operation 4 wraps to 0xFFFFFFFF, fails the
        // bound test and gets the unknown name.
        const u32 index = operation - 5;
        const char16_t* name = index < ARRAY_COUNT(s_notifyNames) ? s_notifyNames[index] : u"PORTAL_NOTIFY_UNKNOWN_CODE";
        if (!name)
            break;  // 6 is ignored
        LogMsg(LOG_ERROR, "Unknown PortalNotify code = %S", name);
        PostLoginFailure(243);
        break;
    }
    }
    // The result can hold a login token, so it is wiped after use. The cases leave by break for
    // this reason; a return inside the switch would skip the wipe.
    OsSecureZero(&result, sizeof(result));
}

void OnPost(const EventInfo* info, const void* payload) {
    EventPostHeader head;
    // The sizes are checked in steps: the header must fit before it is read, and the body must fit
    // before the post is accepted. Both are copied out with memcpy, so the payload needs no
    // particular alignment.
    if (info->bytes < sizeof(head))
        return;
    memcpy(&head, payload, sizeof(head));
    if (head.code != GC_POST_PORTAL || head.bytes != sizeof(PortalPost) || info->bytes < sizeof(head) + head.bytes)
        return;
    // Only portal posts are stopped; other posts have already returned above and go on to other
    // handlers. Stopping comes before the replay test, so a replayed portal post is consumed as
    // well.
    if (info->stop)
        *info->stop = 1;
    if (info->flags & EVENT_INFO_REPLAYED)
        return;  // the portal of a recorded session is gone
    PortalPost post;
    memcpy(&post, (const u8*)payload + sizeof(head), sizeof(post));
    HandlePortal(post.operation, post.serial);
}

void TicketNotify(const GcPlatformTicket* ticket, void*) {
    // The event carries only 0 or 250. The ticket text is not part of it;
    // NetGameClientLoginPlatform gets it from GcPlatformGetTicket.
    const u32 code = ticket && ticket->text ? 0 : 250;
    GcStatePost(GC_EVENT_PLATFORM_TICKET, &code, sizeof(code));
}

void ClearContent() {
    GcClientState& state = GcState();
    state.majorRaw = state.minorRaw = state.majorEffective = state.minorEffective = 0;
}

}  // namespace

// ---- Lifecycle ------------------------------------------------------------------------------------
u32 NetGameClientInit(u32 port) {
    // The start runs in a fixed order: context, portal, platform, sound library, command handlers,
    // then the first connection. A return of 0 leaves s_started false, and NetGameClientShutdown
    // then undoes only the portal and platform parts.
    ASSERT_MSG(!s_started, "!s_started");
    LogMsg(LOG_DEBUG, "Network client: start with port %u", port);
    GcClientState& state = GcState();
    // Must be set before the portal can notify, since LoginNotify posts to this context.
    state.context = EventContextGetActive();
    MsgQueueSetInterval(GcClientGetFlushQueue(), 16);
    GcLicenseTextWrite();
    u32 error = 0;
    if (!GcPortalWebInit(ParamGetString(PARAM_STRING_PORTAL), &error))
        return 0;
    s_portalStarted = true;
    // The token route works before any password or platform login: the notification is there.
    GcPortalWebSetNotify(LoginNotify, nullptr);
    // Failure here ends the start only when an error code came with it. False with error still 0
    // means going on without the platform; the OpenAL load below follows the same rule.
    if (!GcPlatformInit(&error, TicketNotify, nullptr) && error)
        return 0;
    if (!ParamGetFlag(PARAM_FLAG_FMOD) && !GcOpenALLoad(&error) && error)
        return 0;
    // FQDN is on by default, and NOFQDN wins when both flags are given.
    ParamSetFlag(PARAM_FLAG_FQDN, 1);
    if (ParamGetFlag(PARAM_FLAG_NOFQDN))
        ParamSetFlag(PARAM_FLAG_FQDN, 0);
    // Commands and the post handler are registered before the connection is opened at the end, so
    // the handlers are in place when traffic begins.
    GcAuthCmdRegister();
    GcGameCmdRegister();
    GcConnInit((u16)port);
    GcSrvRegister();
    EventRegisterHandler(EVENT_POST, OnPost, 1);
    s_started = true;
    NetAddress remembered;
    GcAuthCmdGetRememberedAddress(&remembered);
    GcConnAuthConnect(GC_LOOKUP_AUTH, &remembered);
    return 1;
}

void NetGameClientShutdown() {
    LogMsg(LOG_DEBUG, "Network client: shutdown%s", s_started || s_portalStarted ? "" : " (not started)");
    // This makes a second shutdown, or one without a start, do nothing beyond the log line.
    if (!s_started && !s_portalStarted)
        return;
    GcTransDestroyAll();
    if (s_started) {
        // Queued messages are flushed before the connections are closed. The command handlers are
        // unregistered only after GcConnWait has returned.
        MsgQueueFlush(GcClientGetFlushQueue());
        GcSrvCloseAll();
        GcConnStop();
        GcSrvDestroyAll();
        GcConnWait();
        GcAuthCmdUnregister();
        GcGameCmdUnregister();
        GcSrvUnregister();
        EventUnregisterHandler(EVENT_POST, OnPost);
    }
    GcPortalWebShutdown();
    GcPlatformShutdown();
    // The OpenAL library stays loaded: the sound system, which the quit handler stops after the
    // network client, still closes its OpenAL device through it (unloaded, that call crashed at
    // every quit on the software 3-D device). The end of the process releases it.
    GcStateReset();
    // With both flags cleared, NetGameClientInit can run again.
    s_started = false;
    s_portalStarted = false;
}

void NetGameClientSetAuthServer(const char16_t* text) {
    ASSERT(text);
    NetAddress address;
    // Text that does not parse also removes an address fixed by an earlier call.
    if (!ExeAddrFromString(&address, text, GC_AUTH_DEFAULT_PORT)) {
        GcConnClearFixedAddress();
        return;
    }
    char16_t printed[ADDR_STRING_CHARS];
    AddrToString(&address, printed, ARRAY_COUNT(printed), ADDR_FORMAT_HOST_PORT);
    LogMsg(LOG_PERF, "AuthSrv (%S)", printed);
    GcConnSetFixedAddress(&address);
}

void NetGameClientFlush(u32 intervalMs) {
    MsgQueue* queue = GcClientGetFlushQueue();
    MsgQueueSetInterval(queue, intervalMs);
    // The new interval is in force before this test, so shortening it can make the queue due at
    // once; otherwise the messages keep waiting.
    if (MsgQueueTimeToFlush(queue) <= 0)
        MsgQueueFlush(queue);
}

// ---- Login ----------------------------------------------------------------------------------------
u32 NetGameClientLogin(const char16_t* accountName, const char16_t* password, const char16_t* characterName) {
    GcTransCancel(GC_TRANS_CANCEL_ALL);
    // A login still at the portal ends with its notification (code 1) before the new one starts.
    if (s_portalStarted && !GcPortalWebIsIdle())
        GcPortalWebCancel();
    GcTransPump();
    // A caller sees this failure twice: as return value 0 and as a login event with code 248.
    if (!s_portalStarted) {
        PostLoginFailure(248);
        return 0;
    }
    GcClientState& state = GcState();
    // The local copy lets characterName point into the state fields that are overwritten below.
    char16_t requested[GC_NAME_CHARS];
    StrCopy(requested, characterName ? characterName : state.currentCharacter, GC_NAME_CHARS);
    StrCopy(state.requestedCharacter, requested, GC_NAME_CHARS);
    // Records only whether the caller named a character. With null the flag is 1, yet
    // requestedCharacter still holds the current character's name.
    state.noCharacter = characterName ? 0 : 1;
    // Without both name and password the session step is skipped and a token is requested for the
    // stored alias. The provider stays as the last login set it.
    if (!accountName || !password) {
        GcPortalWebGetToken(ProductGetId(), state.alias);
        return 1;
    }
    // These fields must be filled before the session starts: HandlePortal uses the provider for
    // the login transaction and the typed name in a failure report.
    StrCopy(state.provider, u"Portal", GC_PROVIDER_CHARS);
    StrCopy(state.typedName, accountName, GC_ACCOUNT_CHARS);
    StrCopy(state.currentCharacter, requested, GC_NAME_CHARS);
    GcPortalWebSetNotify(LoginNotify, nullptr);
    GcPortalWebCreateSession(accountName, password);
    return 1;
}

u32 NetGameClientLoginPlatform(u32 allowCreate, const char16_t* accountName) {
    const char* ticket = GcPlatformGetTicket();
    // A ticket must already be there, so this call belongs after a GC_EVENT_PLATFORM_TICKET with
    // code 0.
    ASSERT_MSG(ticket, "authToken");
    GcTransCancel(GC_TRANS_CANCEL_ALL);
    if (s_portalStarted && !GcPortalWebIsIdle())
        GcPortalWebCancel();
    GcTransPump();
    if (!s_portalStarted) {
        PostLoginFailure(248);
        return 0;
    }
    // Only the provider is stored. The requested character and its flag keep the values of the
    // last NetGameClientLogin, and the token step uses those.
    GcClientState& state = GcState();
    GcPortalWebSetNotify(LoginNotify, nullptr);
    StrCopy(state.provider, GcPlatformGetProvider(), GC_PROVIDER_CHARS);
    GcPortalWebCreateSessionPlatform(state.provider, GcPlatformGetAccountIdText(), ticket, allowCreate, accountName);
    return 1;
}

void NetGameClientPortalLoginSecondary(const char16_t* otp, u32 allowlist) {
    // Only the function's name is logged, never the otp.
    LogMsg(LOG_PERF, "%S", u"NetGameClientPortalLoginSecondary");
    GcPortalWebLoginSecondary(otp, allowlist);
}

// Enters the login at the token step with an alias the caller chose. This serves the case where
// HandlePortal found several accounts and stopped with code 245: the caller can list them with
// NetGameClientGetGameAccounts and pick one.
void NetGameClientLoginAlias(const char16_t* alias) {
    StrCopy(GcState().alias, alias ? alias : u"", GC_ACCOUNT_CHARS);
    GcPortalWebGetToken(ProductGetId(), GcState().alias);
}

void NetGameClientGetGameAccounts(NetGameClientAccounts* accounts) {
    ASSERT(accounts);
    GcPortalWebGetAccounts(&accounts->aliases, &accounts->count);
}

// Ends the account's session but not the client: the portal and the handlers stay up, so a new
// login can follow without another NetGameClientInit.
void NetGameClientDisconnect() {
    GcTransCancel(GC_TRANS_CANCEL_ALL_CLOSE_GAME);
    GcTransPump();
    GcAuthCmdLogout(0);
    GcStateClearAccountSession();
    const u32 flag = 0;
    GcStatePost(GC_EVENT_CONNECTION_STATE, &flag, sizeof(flag));
    GcStateClearCharacters();
    ClearContent();
}

void NetGameClientCancel(u32 kind) {
    LogMsg(LOG_PERF, "%S", u"NetGameClientCancel");
    // Only kind 1 also cancels the portal operation; other kinds touch the transactions alone.
    if (kind == 1 && s_portalStarted)
        GcPortalWebCancel();
    GcTransCancel(kind);
    GcTransPump();
}

u32 NetGameClientIsLoggedIn() {
    return GcStateHasCharacter() && GcAuthCmdIsLoggedIn() ? 1 : 0;
}

void NetGameClientPostPlatformEvent() {
    ASSERT_MSG(GcPlatformGetTicket(), "authToken");
    // The first word is 253 and the other six are zero.
    u32 record[7] = {253};
    GcStatePost(GC_EVENT_PLATFORM, record, sizeof(record));
}

// ---- Accessors ------------------------------------------------------------------------------------
u32 NetGameClientGetAccountType() {
    return GcState().accountType;
}

// A nonzero argument selects the effective word, zero the raw one. NetGameClientDisconnect clears
// both forms.
u64 NetGameClientGetAccountMajorContent(u32 effective) {
    return effective ? GcState().majorEffective : GcState().majorRaw;
}

u64 NetGameClientGetAccountMinorContent(u32 effective) {
    return effective ? GcState().minorEffective : GcState().minorRaw;
}

u32 NetGameClientGetRegion() {
    return GcState().region;
}

u32 NetGameClientGetTerritory() {
    return GcState().territory;
}

u32 NetGameClientGetAccountFeature(u32 feature) {
    return GcStateGetFeature(feature);
}

u32 NetGameClientGetLoginKind() {
    return GcState().loginKind;
}

void NetGameClientGetAccountName(char16_t* buffer, u32 chars) {
    ASSERT_MSG(buffer, "buffer");
    StrCopy(buffer, GcState().accountName, chars);
}

void NetGameClientGetMachineId(u8 id[16]) {
    ASSERT_MSG(id, "guid");
    GcAuthCmdGetMachineId(id);
}

u32 NetGameClientGetShopCounter() {
    return GcState().shopCounter;
}

i32 NetGameClientGetServerHello(u32* value) {
    ASSERT(value);
    u32 connId;
    const i32 query = GcAuthCmdQueryServerError(&connId);
    // A pending link is not treated as an error here. Any other nonzero result sets value to
    // 0xFFFFFFFF and is returned in place of the hello's own state.
    if (query != 0 && query != NET_PENDING) {
        *value = (u32)-1;
        return query;
    }
    return GcAuthCmdGetServerHello(value);
}

i32 NetGameClientGetServerFileState() {
    return GcAuthCmdGetServerFileState();
}

void NetGameClientGetPing(u32* latest, u32* average) {
    ASSERT(latest && average);
    *latest = GcGameCmdGetPing(0);
    u32 sum = 0, count = 0;
    // Index 0 is also the latest ping. The first zero ends the average: 40, 60, 0 gives 100 / 2 =
    // 50, and a zero at the start gives 0 without dividing.
    for (; count < GC_GAME_PINGS; ++count) {
        const u32 ping = GcGameCmdGetPing(count);
        if (!ping)
            break;
        sum += ping;
    }
    *average = count ? sum / count : 0;
}

void NetGameClientGetFrameStats(float* seconds, u32* count) {
    ASSERT(seconds && count);
    *seconds = GcState().frameSeconds;
    *count = GcState().frameCount;
}

void NetGameClientSetFrameStats(float seconds, u32 count) {
    GcState().frameSeconds = seconds;
    GcState().frameCount = count;
}

u32 NetGameClientGetCharacterByIndex(u32 index, GcCharacterEntry* dst) {
    ASSERT(dst);
    // Clearing first means a failed lookup leaves an all-zero entry rather than the caller's old
    // data.
    memset(dst, 0, sizeof(*dst));
    const TArray<GcCharacterEntry>& list = GcState().characters;
    if (index >= list.Count())
        return 0;
    *dst = list[index];
    return 1;
}

u32 NetGameClientGetCharacterSummary(const char16_t* name, GcCharacterEntry* dst) {
    ASSERT(dst);
    memset(dst, 0, sizeof(*dst));
    // A null name selects the current character.
    const GcCharacterEntry* entry = GcStateFindCharacter(name ? name : GcState().currentCharacter);
    if (!entry)
        return 0;
    *dst = *entry;
    return 1;
}

u32 NetGameClientGetNotice(const u8 key[16], GcAccountNotice* dst) {
    ASSERT_MSG(dst, "info");
    return GcAuthCmdGetNotice(key, dst) ? 1 : 0;
}

u32 NetGameClientGetAccountData(NetGameClientAccountData* data) {
    ASSERT_MSG(data, "data");
    // Calling this while the data is still pending asserts. After that it returns 1 whatever the
    // state became, so the byte count is what tells a caller how much there is.
    ASSERT_MSG(GcState().accountDataState != NET_PENDING, "s_authDataError != NET_PENDING");
    data->bytes = GcState().accountDataBytes;
    data->data = GcState().accountData;
    return 1;
}

i32 NetGameClientCheckAuth() {
    u32 connId;
    return GcAuthCmdQueryServerError(&connId);
}

void NetGameClientNotify() {}

// ---- Setters and small senders --------------------------------------------------------------------
void NetGameClientSetRegion(u32 region) {
    // The value -3 (0xFFFFFFFD) means keep the current region.
    if (region != (u32)-3)
        GcState().region = region;
}

void NetGameClientSetLanguage(u32 language) {
    // Remembers the last language passed on, so repeats send nothing. It begins at 0, so asking
    // for 0 before any other language is also treated as a repeat.
    static u32 s_language;
    if (language > GC_AUTH_LANGUAGE_MAX || language == s_language)
        return;
    s_language = language;
    GcAuthCmdSetLanguage(language);
}

void NetGameClientSetFriendStatus(u32 status) {
    u32 connId;
    // The status is dropped silently unless the query gives 0, which excludes a pending link too.
    if (GcAuthCmdQueryServerError(&connId) == 0)
        GcAuthCmdSendFriendStatus(status);
}

void NetGameClientShopCounterIncrement() {
    ++GcState().shopCounter;
}

i32 NetGameClientSendLoginChoice(u8 value) {
    u32 connId;
    // The query's result doubles as the return value: 0 means the choice was handed on, anything
    // else that nothing was sent. NetGameClientSendAuthText works the same way.
    const i32 error = GcAuthCmdQueryServerError(&connId);
    if (!error)
        GcAuthCmdSendLoginChoice(value);
    return error;
}

i32 NetGameClientSendAuthText(const char16_t* text) {
    u32 connId;
    const i32 error = GcAuthCmdQueryServerError(&connId);
    if (!error)
        GcAuthCmdSendText(text);
    return error;
}

// ---- Saved login ----------------------------------------------------------------------------------
namespace {

// The event record for a saved login. The sizes are 4 + 128 + 202 + 2 = 336 bytes; pad makes the
// last two explicit, so the whole record has named, zeroed fields.
struct SavedLogin {
    u32      code;
    char16_t userName[64];
    char16_t password[101];
    u16      pad;
};
static_assert(sizeof(SavedLogin) == 336);

void OnSavedRead(const OsCredLogin* login, void*) {
    SavedLogin record = {};
    if (login) {
        StrCopy(record.userName, login->userName, 64);
        StrCopy(record.password, login->password, 101);
    } else {
        // With no saved login the strings stay empty and the code is 254; a login that was read
        // keeps code 0.
        record.code = 254;
    }
    // The password's place in the record is passed along: 202 bytes from offset 132.
    GcStatePostSecret(GC_EVENT_SAVED_LOGIN_READ, &record, sizeof(record), offsetof(SavedLogin, password),
                      sizeof(record.password));
    // The stack copy holds the password in plain text, so it is wiped once posted.
    OsSecureZero(&record, sizeof(record));
}

void OnSavedWritten(bool ok, void*) {
    // Success is code 0; a failed write gives 255 and a failed delete 256.
    const u32 code = ok ? 0 : 255;
    GcStatePost(GC_EVENT_SAVED_LOGIN_WRITE, &code, sizeof(code));
}

void OnSavedDeleted(bool ok, void*) {
    const u32 code = ok ? 0 : 256;
    GcStatePost(GC_EVENT_SAVED_LOGIN_DELETE, &code, sizeof(code));
}

}  // namespace

void NetGameClientSavedLoginRead() {
    // The outcome arrives as an event from the callback, not as a return value; writing and
    // deleting work alike.
    OsCredRead(OnSavedRead, nullptr);
}

void NetGameClientSavedLoginWrite(const char16_t* userName, const char16_t* password) {
    OsCredWrite(userName, password, OnSavedWritten, nullptr);
}

void NetGameClientSavedLoginDelete() {
    OsCredDelete(OnSavedDeleted, nullptr);
}

u32 NetGameClientCanSaveLogin() {
    return 1;
}

u32 NetGameClientHasNativeLogin() {
    return 0;
}

const char16_t* NetGameClientGetPlatformText(u32 index) {
    // The ids are not in ascending order, so the position counts: index 1 gives 79626 and index 9
    // gives 79625. Index 0 is the empty text, and 10 or more asserts.
    static const u32 s_ids[] = {79626, 79624, 79627, 79628, 79629, 79630, 79631, 79632, 79625};
    if (index == 0)
        return u"";
    ASSERT_MSG(index <= ARRAY_COUNT(s_ids), "No valid case for switch variable 'string'");
    return TextEncodeId(s_ids[index - 1]);
}
