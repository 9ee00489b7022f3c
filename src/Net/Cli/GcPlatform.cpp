// Platform hooks over the game-store platform, and the outside libraries.
#include "Net/Cli/GcPlatform.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsFileRead.h"
#include "Base/Os/OsFileWrite.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Platform/StorePlatform/StorePlatform.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// Connects the client to the game-store platform and looks after two outside resources, the OpenAL
// library and the licence text. One PlatformObject, reached through s_steamManager, exists between
// a successful GcPlatformInit and GcPlatformShutdown; most hooks test that pointer first and do
// nothing without it. Platform callbacks come in through Poll, whether the input layer or
// GcPlatformRunCallbacks starts it, and OnCallback turns them into a ticket answer for the
// client's procedure or a dismissal record for the input layer. The OpenAL handle in s_openal has
// its own lifetime and does not depend on the platform.
constexpr char OPENAL_LIBRARY[] = "libopenal.so.1";

// The platform object is also an input source of the OS input layer: its callbacks run during
// the layer's poll, so a dismissed text input reaches the pump of that run as an input record.
struct PlatformObject final : OsInputProvider {
    PlatformObject(GcPlatformTicketProc ticketProc, void* ticketUser, u32 start)
        : procedure(ticketProc), user(ticketUser), startFlag(start) {}
    void Poll(OsInputCallback callback, void* context) override;
    int  OskIsAvailable() override { return (int)GcPlatformTextInputAvailable(); }
    int  OskShow(const float rect[4]) override { return (int)GcPlatformShowTextInput(rect); }
    void OskHide() override { GcPlatformDismissTextInput(); }

    GcPlatformTicketProc procedure;
    void*                user;
    // Zero stands for no ticket. OnCallback compares each answer with this handle, so it must
    // change whenever a ticket is cancelled or replaced.
    u32                  ticketHandle = 0;
    // Owned here and handed out as a bare pointer; it stays valid until the next request, cancel,
    // repeated answer or shutdown frees it.
    char*                ticketText = nullptr;
    u32                  textInputShown = 0;
    u32                  startFlag;
    OsInputCallback      runCallback = nullptr;  // the input layer's procedure while a poll runs
    void*                runContext = nullptr;
};

PlatformObject* s_steamManager;
// An empty text means that there is no account: GcPlatformGetAccountIdText then returns null,
// which is why shutdown clears the buffer.
char            s_accountIdText[65];
void*           s_openal;

// Needs s_steamManager set. The text is wiped over its strlen before it is freed, which covers all
// of it because hexadecimal digits contain no zero byte.
void FreeTicket() {
    if (s_steamManager->ticketHandle)
        StorePlatformGetProcs()->cancelTicket(s_steamManager->ticketHandle);
    s_steamManager->ticketHandle = 0;
    if (s_steamManager->ticketText) {
        memset(s_steamManager->ticketText, 0, strlen(s_steamManager->ticketText));
        FREE(s_steamManager->ticketText);
        s_steamManager->ticketText = nullptr;
    }
}

// Mirrors the callback's bytes, so the order and sizes are fixed: three words make 12 bytes, and
// the asserted 2572 leaves 2560 for the ticket.
struct TicketPayload {
    u32 handle, result, bytes;
    u8  ticket[STORE_TICKET_BYTES_MAX];
};
static_assert(sizeof(TicketPayload) == 2572);

// Runs inside runCallbacks. The procedure it calls may shut the platform down or ask for another
// ticket, so nothing of s_steamManager is touched after that call.
void OnCallback(u32 id, const void* payload, u32 bytes, void*) {
    if (!s_steamManager)
        return;
    if (id == STORE_CALLBACK_TICKET) {
        // The three leading words must be there before the handle and result can be judged.
        if (bytes < 12)
            return;
        TicketPayload ticket = {};
        // A shorter payload leaves the rest zero and a longer one is cut, so the copy stays inside
        // the local record.
        memcpy(&ticket, payload, bytes < sizeof(ticket) ? bytes : sizeof(ticket));
        if (ticket.handle != s_steamManager->ticketHandle)
            return;  // an older ticket's answer
        GcPlatformTicket answer = {0, nullptr};
        // The claimed length must fit both the array and the payload received: 240 ticket bytes
        // need at least 252 payload bytes. The limit is tested first, so the addition cannot wrap.
        // A length that fails counts as no ticket.
        const u32 count = ticket.bytes <= STORE_TICKET_BYTES_MAX && 12 + ticket.bytes <= bytes ? ticket.bytes : 0;
        if (ticket.result == STORE_RESULT_OK && count) {
            static const char digits[] = "0123456789abcdef";
            char* text = (char*)ALLOC(count * 2 + 1);
            for (u32 n = 0; n < count; ++n) {
                // Two digits for each byte, high half first: 0xA7 becomes "a7".
                text[2 * n] = digits[ticket.ticket[n] >> 4];
                text[2 * n + 1] = digits[ticket.ticket[n] & 15];
            }
            text[count * 2] = 0;
            // A second answer for the same handle replaces the text it gave before.
            if (char* old = s_steamManager->ticketText) {
                memset(old, 0, strlen(old));
                FREE(old);
            }
            s_steamManager->ticketText = text;
            answer.text = text;
        }
        // A failed or empty answer is reported too, with null text, so the requester is not left
        // waiting.
        s_steamManager->procedure(&answer, s_steamManager->user);
    } else if (id == STORE_CALLBACK_TEXT_INPUT) {
        s_steamManager->textInputShown = 0;
        // Null when GcPlatformRunCallbacks started the run; the shown state is then cleared
        // without any input record.
        if (s_steamManager->runCallback) {
            const OsMsg dismissed = {OS_MSG_OSK_DISMISSED, 0, 0, 0, 0, nullptr};
            s_steamManager->runCallback(&dismissed, s_steamManager->runContext);
        }
    }
}

// The callback and its context are kept only for the length of this run, because OnCallback has no
// other way to reach the input layer's pump.
void PlatformObject::Poll(OsInputCallback callback, void* context) {
    runCallback = callback;
    runContext = context;
    StorePlatformGetProcs()->runCallbacks(OnCallback, nullptr);
    // A callback may have shut the platform down (this object is gone then).
    if (s_steamManager == this) {
        runCallback = nullptr;
        runContext = nullptr;
    }
}

}  // namespace

u32 GcPlatformInit(u32* error, GcPlatformTicketProc procedure, void* user) {
    ASSERT(error && procedure);
    *error = 0;
    const StorePlatformProcs* procs = StorePlatformGetProcs();
    if (!procs->init()) {
        LogMsg(LOG_DEBUG, "Failed to initialize Steam - VY probably not launched from Steam");
        return 0;
    }
    const u64 id = procs->getUserId();
    StrPrintf(s_accountIdText, sizeof(s_accountIdText), "%I64u", id);
    const u32 high = (u32)(id >> 32);
    char letter;
    // The high word holds the universe in its top 8 bits and the account type in the next 4. For
    // id 0x0110000100000001 the high word is 0x01100001, so the type is 1, the universe 1 and the
    // account 1, logged as "[U:1:1]".
    switch ((high >> 20) & 15) {
    case 1: letter = 'U'; break;
    case 3: letter = 'G'; break;
    case 4: letter = 'A'; break;
    case 7: letter = 'g'; break;
    case 10: letter = 'a'; break;
    default: letter = '?'; break;
    }
    char shown[64];
    StrPrintf(shown, sizeof(shown), "[%c:%u:%u]", letter, high >> 24, (u32)id);
    LogMsg(LOG_PERF, "Steam Account Id %s (%I64u)", shown, id);
    LogMsg(LOG_PERF, "User %s; Steam App Id %u", procs->getPersonaName(), procs->getAppId());
    s_steamManager = new PlatformObject(procedure, user, procs->getStartFlag());
    OsInputAddProvider(s_steamManager, GC_PLATFORM_INPUT_PRIORITY);
    return 1;
}

void GcPlatformShutdown() {
    if (!s_steamManager)
        return;
    // The order matters: the input layer must let go of the object before it is deleted, and the
    // ticket can be cancelled only while both the object and the platform still exist.
    OsInputRemoveProvider(s_steamManager);
    FreeTicket();
    delete s_steamManager;
    s_steamManager = nullptr;
    memset(s_accountIdText, 0, sizeof(s_accountIdText));
    StorePlatformGetProcs()->shutdown();
}

void GcPlatformRunCallbacks() {
    if (s_steamManager)
        s_steamManager->Poll(nullptr, nullptr);
}

void GcPlatformRequestTicket() {
    if (!s_steamManager)
        return;
    // Cancelling first also changes the handle, so a late answer to the old ticket no longer
    // matches in OnCallback.
    FreeTicket();
    s_steamManager->ticketHandle = StorePlatformGetProcs()->requestTicket("auth");
    // A refusal brings no callback to wait for, so the procedure is called from here, before this
    // function returns.
    if (!s_steamManager->ticketHandle) {
        const GcPlatformTicket none = {0, nullptr};
        s_steamManager->procedure(&none, s_steamManager->user);
    }
}

void GcPlatformCancelTicket() {
    if (s_steamManager)
        FreeTicket();
}

const char* GcPlatformGetTicket() {
    ASSERT_MSG(s_steamManager, "s_steamManager");
    return s_steamManager->ticketText;
}

const char16_t* GcPlatformGetProvider() {
    return u"Steam";
}

const char* GcPlatformGetAccountIdText() {
    return s_accountIdText[0] ? s_accountIdText : nullptr;
}

u32 GcPlatformIsSteamDeck() {
    return s_steamManager && StorePlatformGetProcs()->isHandheld() ? 1 : 0;
}

u32 GcPlatformTextInputAvailable() {
    return s_steamManager && s_steamManager->startFlag ? 1 : 0;
}

u32 GcPlatformShowTextInput(const float rect[4]) {
    ASSERT(rect);
    if (!s_steamManager)
        return 0;
    if (s_steamManager->textInputShown)
        return 1;
    // Edges become position and size: {100, 200, 400, 240} is asked for as x 100, y 200, width
    // 300, height 40. A refusal returns zero, so a later call may ask again.
    s_steamManager->textInputShown = StorePlatformGetProcs()->showTextInput(
        (i32)rect[0], (i32)rect[1], (i32)(rect[2] - rect[0]), (i32)(rect[3] - rect[1]));
    return s_steamManager->textInputShown;
}

void GcPlatformDismissTextInput() {
    if (!s_steamManager || !s_steamManager->textInputShown)
        return;
    StorePlatformGetProcs()->dismissTextInput();
    // Cleared at once and not on the platform's callback, so a new input can be shown straight
    // away.
    s_steamManager->textInputShown = 0;
}

void GcPlatformDescribe(GcPlatformDescription* description) {
    ASSERT(description);
    memset(description, 0, sizeof(*description));
    OsSysInfo info;
    OsGetSysInfo(&info);
    description->memoryMb = info.memoryMb;
    description->processors = info.processors;
    StrCopy(description->platform, GcPlatformIsSteamDeck() ? u"Steam Deck" : u"Windows", 16);
    char agent[128];
    StrPrintf(agent, sizeof(agent), "%S/%u.0 (Win32)", ProductGetShortName(), ProductGetBuild());
    StrUtf8Decode(description->userAgent, agent, 128);
}

// ---- Libraries -------------------------------------------------------------------------------------
u32 GcOpenALLoad(u32* error) {
    ASSERT(error);
    *error = 0;
    // A repeated load keeps the one handle, so a single GcOpenALFree is enough.
    if (s_openal)
        return 1;
    // RTLD_NOW resolves the symbols here, so an incomplete library fails at load and not at a
    // later call. RTLD_LOCAL keeps its symbols out of the global lookup; they are found through
    // the handle.
    s_openal = dlopen(OPENAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!s_openal) {
        const char* reason = dlerror();
        LogMsg(LOG_ERROR, "Failed to load '%s' err=%s", OPENAL_LIBRARY, reason ? reason : "unknown");
        return 0;
    }
    return 1;
}

// Anything looked up through the handle must no longer be used after this. Clearing the handle
// lets a later GcOpenALLoad start again.
void GcOpenALFree() {
    if (s_openal)
        dlclose(s_openal);
    s_openal = nullptr;
}

void* GcOpenALGetLibrary() {
    return s_openal;
}

void GcLicenseTextWrite() {
    u32 error = 0;
    HFile file = FileOpenId(GC_FILE_ID_LICENSES, FILE_OPEN_READ, &error);
    if (!file)
        return;
    u32 bytes = 0;
    void* data = FileLock(file, &bytes);
    char16_t dir[260], target[300];
    PathGetExeDir(dir, 260);
    PathCombine(target, dir, u"THIRD-PARTY-LICENSES.md", 300);
    if (FileReadFailed(file)) {
        // A damaged stream reads as nothing: the text written by an earlier run stays.
        LogMsg(LOG_ERROR, "Licence text cannot be read; '%S' is left as it is", target);
        FileUnlock(file, data);
        HandleClose(file);
        return;
    }
    TArray<u8> existing;
    // Length and content must both match for the write to be skipped; with zero bytes the
    // comparison is left out. An empty program directory also prevents the write.
    const bool same = OsFileReadAll(target, bytes, &existing) && existing.Count() == bytes &&
                      (!bytes || !memcmp(existing.Ptr(), data, bytes));
    if (dir[0] && !same && !OsFileWriteReplace(target, data, bytes))
        LogMsg(LOG_ERROR, "Licence text '%S' cannot be written", target);
    // The lock is held until here because both the comparison and the write read from data.
    FileUnlock(file, data);
    HandleClose(file);
}
