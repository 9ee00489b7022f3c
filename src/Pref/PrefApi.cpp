/*
 * Decides when changed preferences are saved, carries out the saves, and fills the store with
 * defaults and loaded data. A change comes back from the store through MarkDirty, which sets the
 * location's dirty bit and deadline; the timer then runs FlushProc, which sends a blob or writes
 * the local profile and either cleans the location or arms a retry. The explicit saves at logout
 * and quit share the same dirty bits and the same save step. PrefInit has to run first, and
 * PrefResetAccount has to open a session before account or character changes count as dirty.
 */
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCli.h"
#include "Chat/Chat.h"
#include "Const/ConstKey.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameIds.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Gr/Gr.h"
#include "Param/Param.h"

#include <cstring>

namespace {

constexpr u32 s_delay[] = {3000, 30000};  // ms by volatility: settings, windows
constexpr u32 PREF_RETRY_FIRST_MS = 3000;
constexpr u32 PREF_RETRY_MAX_MS   = 60000;

// Save scheduling per location. A burst of changes has one deadline that only moves earlier.
struct LocationState {
    bool timerRunning;  // a burst is open (its first change is firstChangeMs)
    bool hasDeadline;
    u32  firstChangeMs;
    u32  deadlineMs;  // on the wrapping game clock
    u32  retryMs;     // wait after a send that could not go
};

bool             s_initialized;
// Bit n stands for location n. It is kept apart from the timing state because a location can be
// dirty with no timer, as after a change outside the game context.
u32              s_dirtyFlags;
// Before the first login and between a logout and the next login the account and character
// preferences belong to no session: their changes are kept in the store but never sent, so none
// reaches the session of the account that logs in next (whose login resets them).
bool             s_noSession;
LocationState    s_locations[PREF_LOCATION_COUNT];
PrefServiceProcs s_services;

// File-id paths open only with a default archive; the flush answers 0 without one (and commits
// what waits, which the next save would do anyway).
bool HasArchive() {
    return FileArchiveFlush(nullptr, 0) != 0;
}

// Guards the use of the game clock, the event timers and the playback test, which the code below
// touches only in a context other than the default one.
bool InContext() {
    return !PropIsDefault();
}

void FlushProc(const EventInfo* info, const void* payload);

// Replaces the location's timer instead of adding another, so one flush at most is pending per
// location. The location number travels as the payload that FlushProc reads back.
void SetTimer(u32 location, u32 now) {
    LocationState& state = s_locations[location];
    // The signed difference stays right when the clock wraps, and a deadline already passed comes
    // out negative and is passed on as 0. Deadline 5000 at time 4400 gives 600 ms, handed over as
    // 0.6 s.
    const i32 wait = (i32)(state.deadlineMs - now);
    EventTimerRemove(FlushProc, location);
    EventTimerAdd(wait > 0 ? (float)wait / 1000.0f : 0.0f, FlushProc, location);
}

// Closes the burst after a successful save, and also when a session opens or ends. The next change
// starts a new burst with its own first-change time, and the retry wait is back at its first step.
void Clean(u32 location) {
    LocationState& state = s_locations[location];
    state.timerRunning = false;
    state.hasDeadline = false;
    state.firstChangeMs = InContext() ? TimeGetMs() : 0;
    state.retryMs = PREF_RETRY_FIRST_MS;
    s_dirtyFlags &= ~(1u << location);
    if (InContext())
        EventTimerRemove(FlushProc, location);
}

void MarkDirty(u32 location, u32 volatility) {
    ASSERT(location < PREF_LOCATION_COUNT);
    ASSERT(volatility < ARRAY_COUNT(s_delay));
    // Returns before the dirty bit is set, so no later flush or PrefSave finds this change.
    if (s_noSession && location != PREF_LOCATION_LOCAL)
        return;
    if (!InContext()) {
        // Nothing to time the save with: it waits for the next change in the game or for the quit.
        s_dirtyFlags |= 1u << location;
        return;
    }
    // In playback neither the dirty bit nor a timer is set, so played changes are not saved.
    if (EventContextIsPlayback())
        return;
    LocationState& state = s_locations[location];
    const u32 now = TimeGetMs();
    if (!state.timerRunning) {
        state.timerRunning = true;
        state.firstChangeMs = now;
    }
    // At most the delay after the burst's first change; a change after that point gets the
    // delay from now. Later changes never move a deadline back.
    const u32 elapsed = now - state.firstChangeMs;
    // A window change at 1000 opens a burst with candidate 1000 + 30000 = 31000. A setting changed
    // at 2000 has elapsed 1000, below 3000, so its candidate is 1000 + 3000 = 4000. Changed at
    // 6000 instead, it has elapsed 5000, and the candidate is 6000 + 3000 = 9000.
    const u32 candidate = elapsed < s_delay[volatility] ? state.firstChangeMs + s_delay[volatility] : now + s_delay[volatility];
    // The sign of the difference tells which is earlier, even across a clock wrap: 4000 against
    // 31000 gives -27000, so the deadline moves forward. A plain comparison would go wrong at the
    // wrap.
    if (!state.hasDeadline || (i32)(candidate - state.deadlineMs) < 0) {
        state.deadlineMs = candidate;
        state.hasDeadline = true;
    }
    // Also done when the deadline did not move: the wait is computed anew from now, so the timer
    // still aims at the same deadline.
    SetTimer(location, now);
    s_dirtyFlags |= 1u << location;
}

// Answers 0 when the data cannot go now, also when no account transport is installed, so the
// location stays dirty and is tried again. The blob is a local array: the pointer handed over is
// valid only during the call.
u32 SendBlob(u32 location) {
    ASSERT(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR);
    TArray<u8> blob(256);
    PrefBlobBuild(location, &blob);
    if (location == PREF_LOCATION_ACCT)
        return s_services.putAccountData ? s_services.putAccountData(blob.Count(), blob.Ptr()) : 0;
    return ChCliSendPrefs(blob.Count(), blob.Ptr());
}

u32 WriteLocal() {
    if (!HasArchive()) {
        LogMsg(LOG_ERROR, "Failed to write preferences file to archive.");
        return 0;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(PREF_LOCAL_FILE_ID, path);
    // By its contract PrefLocalWrite also answers 1 when it leaves an unreadable profile alone;
    // the location then counts as saved and is not retried.
    if (PrefLocalWrite(path))
        return 1;
    LogMsg(LOG_ERROR, "Failed to write preferences file to archive.");
    return 0;
}

// Saves one dirty location now; false leaves it dirty.
bool SaveLocation(u32 location) {
    u32 saved;
    switch (location) {
    case PREF_LOCATION_ACCT:
    case PREF_LOCATION_CHAR: saved = SendBlob(location); break;
    case PREF_LOCATION_LOCAL: saved = WriteLocal(); break;
    default: ASSERT_MSG(false, "No valid case for switch variable 'location'"); return false;
    }
    // Clean also removes the timer, so a save made directly by PrefSave or PrefSendServerData
    // cancels the flush that was still waiting.
    if (saved)
        Clean(location);
    return saved != 0;
}

void FlushProc(const EventInfo*, const void* payload) {
    u32 location;
    // Copied out byte by byte, which asks no alignment of the payload.
    std::memcpy(&location, payload, sizeof(location));
    ASSERT(location < PREF_LOCATION_COUNT);
    // A timer that outlives its reason does nothing: the dirty bit, not the timer, decides whether
    // there is something to save.
    if (!(s_dirtyFlags & (1u << location)))
        return;
    if (SaveLocation(location))
        return;
    // Not possible now (no session, no character, a failed write): the data stays dirty and is
    // tried again, waiting longer each time.
    LocationState& state = s_locations[location];
    const u32 now = TimeGetMs();
    // The burst stays open, so a setting changed during a long wait can pull the retry forward to
    // 3 s after that change.
    state.deadlineMs = now + state.retryMs;
    state.hasDeadline = true;
    // The waits run 3, 6, 12, 24 and 48 s; the next doubling would be 96 s and is cut to 60 s,
    // where it stays until Clean resets it.
    state.retryMs = state.retryMs * 2 > PREF_RETRY_MAX_MS ? PREF_RETRY_MAX_MS : state.retryMs * 2;
    SetTimer(location, now);
}

void Broadcast(u32 changeKind, const PrefChange* change) {
    // The kind is an offset from the first message id, so the kinds and the messages have to keep
    // the same order.
    FrameBroadcast(UI_MSG_PREF_ENUM_CHANGED + changeKind, (void*)change, nullptr);
}

void InstallKeyMap(u32 count, const u32* keys) {
    if (s_services.setKeyMap)
        s_services.setKeyMap(count, keys);
}

// The blob is a list inside the server's message: an empty one still has an address, and is no blob.
void LoadCharacterFromClient(u32 bytes, const void* data) {
    // PrefLoadCharacter asserts that zero bytes come with a null pointer, so the address of an
    // empty list is replaced here.
    PrefLoadCharacter(bytes, bytes ? data : nullptr);
}

// ---- Defaults --------------------------------------------------------------------------------------
bool AccountResetKeeps(u32 flag) {
    // Account flags on this list keep their present value through a login's reset, until the
    // account's blob or a change sets them.
    return flag == 17 || (flag >= 25 && flag <= 35) || flag == 69 || flag == 91 || flag == 92;
}

// The last argument, false in each store here, keeps the location from being marked dirty.
// Otherwise a login would queue a save of mere defaults before the account's own blob is applied.
void ApplyAccountDefaults() {
    PrefStoreString(PREF_STRING_SLOT_ORDER, u"", false);
    for (u32 pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = *PrefGetFlagInfo(pref);
        if (info.location == PREF_LOCATION_ACCT && !AccountResetKeeps(pref))
            PrefStoreFlag(pref, info.defaultValue, false);
    }
    for (u32 pref : {0u, 16u, 17u, 18u})
        PrefResetMappedValue(pref, false);
    PrefStoreValue(PREF_VALUE_CLOCK_MODE, 0, false);
    PrefStoreKeyMap(ConstDefaultKeysGet(), false);
    PrefInstallKeyMap();
}

// The values come from here and not from the flag table: seven flags on, flag 49 off. A change to
// the table's defaults does not reach them.
void ApplyCharacterDefaults() {
    for (u32 pref : {11u, 12u, 13u, 14u, 15u, 16u, 48u})
        PrefStoreFlag(pref, 1, false);
    PrefStoreFlag(49, 0, false);
}

// Has to run before the local profile is read, so that whatever the profile lacks or holds damaged
// keeps a default.
void ApplyLocalDefaults() {
    const i32 language = (i32)OsGetDefaultLanguage();
    PrefStoreValue(PREF_VALUE_LANGUAGE, language, false);
    PrefStoreValue(PREF_VALUE_LANGUAGE_AUDIO, language, false);
    PrefStoreFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1, false);
    QualityDefaults quality;
    PrefAutodetectQuality(false, &quality);
    PrefStoreEnumValue(PREF_ENUM_REFLECTIONS, (i32)quality.reflections, false);
    PrefStoreEnumValue(PREF_ENUM_TERRAIN_QUALITY, (i32)quality.terrainQuality, false);
    PrefStoreEnumValue(PREF_ENUM_SHADOW_QUALITY, (i32)quality.shadowQuality, false);
    PrefStoreFlag(PREF_FLAG_POST_PROCESS, quality.postProcess, false);
    PrefStoreValue(PREF_VALUE_TEXTURE_LOD, (i32)quality.textureQuality, false);

    // The remaining defaults of the tables, in the order their receivers expect the broadcasts.
    enum Kind : u8 { F, V, E };
    // The number is an index into the table of its own kind, so {V, 1} and {E, 1} are different
    // preferences. The rows are stored one by one from the top, and moving a row moves its
    // broadcast.
    static const struct {
        Kind kind;
        u8   pref;
    } s_order[] = {
        {V, 8},   {F, 65},  {F, 84},  {E, 1},   {E, 3},   {V, 22},  {E, 6},   {V, 40},  {E, 7},   {F, 83},
        {V, 13},  {V, 14},  {V, 15},  {V, 29},  {V, 30},  {V, 31},  {V, 32},  {F, 46},  {V, 37},  {V, 38},
        {V, 23},  {V, 25},  {V, 26},  {V, 24},  {V, 27},  {V, 35},  {V, 36},  {V, 7},   {V, 9},   {V, 2},
        {V, 1},   {V, 3},   {V, 4},   {V, 5},   {V, 6},   {V, 19},  {F, 54},  {F, 55},  {F, 56},  {F, 78},
        {F, 106}, {F, 107}, {F, 67},  {F, 68},  {F, 71},  {F, 72},  {F, 82},  {F, 45},  {V, 33},  {V, 34},
        {F, 73},  {F, 74},  {F, 75},  {F, 76},  {F, 77},  {F, 94},  {F, 97},  {F, 98},  {F, 100}, {V, 43},
        {F, 105}, {F, 103},
    };
    for (const auto& row : s_order) {
        switch (row.kind) {
        case F: PrefStoreFlag(row.pref, PrefGetFlagInfo(row.pref)->defaultValue, false); break;
        case V: PrefStoreValue(row.pref, PrefGetValueInfo(row.pref)->defaultValue, false); break;
        case E: PrefStoreEnumValue(row.pref, PrefGetEnumInfo(row.pref)->defaultValue, false); break;
        }
    }
}

// Wipes the timing state without removing timers; a caller that may have some pending removes them
// first, as PrefStopForTest does.
void ResetLocationState() {
    for (u32 location = 0; location < PREF_LOCATION_COUNT; ++location) {
        s_locations[location] = LocationState{};
        s_locations[location].retryMs = PREF_RETRY_FIRST_MS;
        s_locations[location].firstChangeMs = InContext() ? TimeGetMs() : 0;
    }
    s_dirtyFlags = 0;
    s_noSession = true;
}

}  // namespace

// ---- Lifecycle ---------------------------------------------------------------------------------------
void PrefInit() {
    // A second call changes nothing, so values loaded or changed since the first one are kept.
    if (s_initialized)
        return;
    s_initialized = true;
    ResetLocationState();
    PrefStoreStart();
    // The procedure tables are static, so their addresses stay valid for the whole run. They are
    // set before the defaults are stored, so that those stores can already broadcast.
    static const PrefStoreProcs s_storeProcs = {Broadcast, MarkDirty, InstallKeyMap, nullptr};
    PrefStoreSetProcs(&s_storeProcs);
    static const ChCliPrefProcs s_charProcs = {PrefSetValue, PrefSetFlag, LoadCharacterFromClient};
    ChCliSetPrefProcs(&s_charProcs);
    static const ChatPrefProcs s_chatProcs = {PrefGetFlag, PrefGetChatFilterLevel};
    ChatSetPrefProcs(&s_chatProcs);

    ApplyAccountDefaults();
    ApplyCharacterDefaults();
    ApplyLocalDefaults();

    // Serves only the log line. Where the profile is not read, whether because of the flag, for
    // lack of an archive or after a failure, the defaults applied above stand.
    const char* local = "reset by the command line";
    if (!ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL)) {
        local = "none (no archive)";
        if (HasArchive()) {
            char16_t path[FILE_ID_PATH_CHARS];
            MakeArchiveFilePath(PREF_LOCAL_FILE_ID, path);
            local = PrefLocalRead(path) ? "read" : "none";
        }
    }
    LogMsg(LOG_DEBUG, "Preferences: start with the local profile %s", local);
    // Comes after the profile is read, so that it wins over the scales stored there.
    if (ParamGetFlag(PARAM_FLAG_UISIZENORMAL)) {
        PrefStoreEnumValue(PREF_ENUM_UI_SCALE, 0, false);
        PrefStoreValue(PREF_VALUE_MOBILE_UI_SCALE, 2, false);
    }
}

void PrefResetAccount() {
    ASSERT(s_initialized);
    s_noSession = false;
    // Drops dirty bits and timers left from before. The defaults below are stored without marking
    // anything dirty, so the session starts with nothing to send.
    for (u32 location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR})
        Clean(location);
    // A blob leaves out windows in the usual state (see WriteWindows), and reading does not touch
    // those. The windows must therefore stand at their defaults before a blob is applied.
    for (u32 pref = 0; pref < PREF_WINDOWS; ++pref)
        PrefStoreWindowDefault(pref, false);
    ApplyAccountDefaults();
    ApplyCharacterDefaults();
}

// Expects PrefResetAccount to have run, since the blob overwrites only what it holds. With no
// blob, or one that is refused or cut short, the rest keeps its defaults, and the key map is
// installed all the same.
void PrefLoadAccount(u32 bytes, const void* data) {
    ASSERT(bytes || !data);
    ASSERT(s_initialized);
    PrefBlobApply(PREF_LOCATION_ACCT, bytes, (const u8*)data);
    PrefInstallKeyMap();
}

void PrefLoadCharacter(u32 bytes, const void* data) {
    ASSERT(bytes || !data);
    ASSERT(s_initialized);
    constexpr u32 PREF_WINDOW_CHARACTER = 96;
    // Clears just the visible bit; anchors and rectangle stay. It comes before the blob is
    // applied, so a record of this window in the blob can show it again.
    if (PrefGetWindowVisible(PREF_WINDOW_CHARACTER)) {
        PrefWindow window;
        PrefGetWindow(PREF_WINDOW_CHARACTER, &window);
        window.flags &= ~PREF_WINDOW_VISIBLE;
        PrefStoreWindow(PREF_WINDOW_CHARACTER, &window, false);
    }
    PrefBlobApply(PREF_LOCATION_CHAR, bytes, (const u8*)data);
}

void PrefSendServerData() {
    if (!s_initialized || (InContext() && EventContextIsPlayback()))
        return;
    for (u32 location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
        // A failed send is not rescheduled here: the location stays dirty and its timer stays as
        // it was.
        if (s_dirtyFlags & (1u << location))
            SaveLocation(location);
    }
}

// Belongs after PrefSendServerData at a logout; called before it, the dirty bits would be gone and
// nothing would be sent.
void PrefDropServerData() {
    if (!s_initialized)
        return;
    // Taken before Clean clears the bits, for the log line.
    const u32 dropped = s_dirtyFlags & ((1u << PREF_LOCATION_ACCT) | (1u << PREF_LOCATION_CHAR));
    for (u32 location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR})
        Clean(location);
    s_noSession = true;
    if (dropped)
        LogMsg(LOG_DEBUG, "Preferences: the session ended with the dirty locations 0x%x unsent; they are dropped", dropped);
}

void PrefSave() {
    if (!s_initialized || (InContext() && EventContextIsPlayback())) {
        LogMsg(LOG_DEBUG, "Preferences: save skipped%s", s_initialized ? " in playback" : " (not started)");
        return;
    }
    const u32 dirty = s_dirtyFlags;
    // The local save below does not depend on this result, so it happens even when the server data
    // cannot go.
    PrefSendServerData();
    if (s_dirtyFlags & (1u << PREF_LOCATION_LOCAL))
        SaveLocation(PREF_LOCATION_LOCAL);
    LogMsg(LOG_DEBUG, "Preferences: save of the dirty locations 0x%x leaves 0x%x", dirty, s_dirtyFlags);
}

u32 PrefIsDirty(u32 location) {
    ASSERT(location < PREF_LOCATION_COUNT);
    return (s_dirtyFlags >> location) & 1;
}

void PrefSetServiceProcs(const PrefServiceProcs* procs) {
    // Copies the table, so the caller's may go away. Null leaves null entries, which the callers
    // here test before use.
    s_services = procs ? *procs : PrefServiceProcs{};
}

// ---- Helpers -----------------------------------------------------------------------------------------
namespace {

// Window flag bit and the placement flag it mirrors.
constexpr struct {
    u32 window;
    u32 placement;
} s_windowBits[] = {
    {PREF_WINDOW_PLACEMENT_1, 0x01},
    {PREF_WINDOW_LEFT, FRAME_ANCHOR_LEFT},
    {PREF_WINDOW_TOP, FRAME_ANCHOR_TOP},
    {PREF_WINDOW_RIGHT, FRAME_ANCHOR_RIGHT},
    {PREF_WINDOW_BOTTOM, FRAME_ANCHOR_BOTTOM},
    {PREF_WINDOW_TOGGLE, 0x20},
};

}  // namespace

void PrefBuildWindow(u32 pref, const FramePlacement* placement, PrefWindow* window) {
    ASSERT(window);
    ASSERT(placement);
    PrefGetWindow(pref, window);
    // Keeps only the visible bit of the stored flags. The loop rebuilds the others from the
    // placement, so an anchor the window no longer has is cleared too.
    window->flags &= PREF_WINDOW_VISIBLE;
    for (const auto& bit : s_windowBits) {
        if (placement->anchorFlags & bit.placement)
            window->flags |= bit.window;
    }
    window->x0 = placement->x0;
    window->y0 = placement->y0;
    window->x1 = placement->x1;
    window->y1 = placement->y1;
}

void PrefWindowToPlacement(const PrefWindow* window, FramePlacement* position) {
    ASSERT(position);
    ASSERT(window);
    *position = FramePlacement{};
    // Flags without a row in the table, such as the visible bit, are not carried over; a caller
    // that needs them reads the window itself.
    for (const auto& bit : s_windowBits) {
        if (window->flags & bit.window)
            position->anchorFlags |= bit.placement;
    }
    position->x0 = window->x0;
    position->y0 = window->y0;
    position->x1 = window->x1;
    position->y1 = window->y1;
}

u32 PrefGetChatFilterLevel() {
    // Territories 5 and 6 give level 3 whatever the flags say. Elsewhere flag 2 gives 2, flag 3
    // alone gives 0 and neither gives 1; with both set, flag 2 wins.
    const u32 territory = s_services.getTerritory ? s_services.getTerritory() : 0;
    if (territory == 5 || territory == 6)
        return 3;
    if (PrefGetFlag(2))
        return 2;
    if (!PrefGetFlag(3))
        return 1;
    return 0;
}

// Levels 0, 1 and 2 each have their own flag pair. Level 3 comes from the territory alone: passing
// it clears both flags, which reads back as 1 elsewhere.
void PrefSetChatFilterLevel(u32 level) {
    PrefSetFlag(2, level == 2 ? 1 : 0);
    PrefSetFlag(3, level == 0 ? 1 : 0);
}

u32 PrefGetPostProcMask() {
    // Bits 0, 2, 3 and 4 are on in any case; with all three preferences on as well the mask is
    // 0x7F.
    u32 mask = 0x1D;
    if (PrefGetFlag(PREF_FLAG_POST_PROC_BLOOM_HD))
        mask |= 0x02;
    if (PrefGetFlag(PREF_FLAG_POST_PROC_FXAA))
        mask |= 0x20;
    if (PrefGetFlag(PREF_FLAG_POST_PROC_SSAO))
        mask |= 0x40;
    return mask;
}

void PrefQualityFromCaps(u32 caps, u32 memoryBytes, u32 a, u32 b, QualityDefaults* out) {
    ASSERT(out);
    // Whole megabytes, rounded down: 0x4000000 bytes give 64, one byte less gives 63 and misses
    // the 64 MB test below.
    const u32 mem = memoryBytes >> 20;
    const bool shaders = (caps & 0x100) != 0;
    out->reflections = (shaders && mem >= 32) ? (b < 1 ? 1 : b == 1 ? 2 : 3) : 0;
    // Level 1 is the floor. At exactly 32 MB the result is at most 2, because the test for 3 is
    // strict, while the reflections above already start at 32.
    if (!shaders || mem < 16 || (a == 0 && b == 0))
        out->terrainQuality = 1;
    else
        out->terrainQuality = (mem > 32 && (caps & 0x8000)) ? 3 : 2;
    out->shadowQuality = (mem > 32 && b >= 1) ? 2 : 1;
    const bool fullCaps = (caps & 0x8000) && (caps & 0x2000000);
    out->postProcess = (fullCaps && mem >= 64 && a >= 1) ? 1 : 0;
    // Builds on postProcess, so it cannot be on alone.
    out->advancedPostProcess = (out->postProcess && mem >= 128 && (caps & 0x40000) && (caps & 0x400000) && a >= 2) ? 1 : 0;
    out->forceFiltering = (fullCaps && a >= 2) ? 1 : 0;
    // Runs the other way from the levels above: more memory gives the smaller number, with 0 above
    // 16 MB.
    out->textureQuality = mem <= 8 ? 2 : mem <= 16 ? 1 : 0;
}

void PrefAutodetectQuality(bool useDevice, QualityDefaults* out) {
    // If caps and memory stay 0, the rule gives the lowest levels: reflections 0, terrain 1,
    // shadows 1, no post-processing and texture 2.
    u32 caps = 0, memory = 0, a = 1, b = 1;
    if (useDevice && GrDeviceExists()) {
        caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
        memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
        a = GrDeviceGetMetric(nullptr, GR_METRIC_ADAPTER_TIER_A);
        b = GrDeviceGetMetric(nullptr, GR_METRIC_ADAPTER_TIER_B);
    } else {
        // This call has no outputs for the tiers, so both stay 1. Without a device postProcess can
        // still come on, but forceFiltering and advancedPostProcess cannot, since they need the
        // first tier at 2 or more.
        GrDeviceGetAdapterInfo(GrDeviceChooseInterface(), 0, 0, nullptr, &caps, &memory);
    }
    PrefQualityFromCaps(caps, memory, a, b, out);
}

// ---- Tests -------------------------------------------------------------------------------------------
void PrefStopForTest() {
    // The timers go first, while the context still allows it, because the reset below forgets
    // them.
    if (InContext()) {
        for (u32 location = 0; location < PREF_LOCATION_COUNT; ++location)
            EventTimerRemove(FlushProc, location);
    }
    s_initialized = false;
    ResetLocationState();
    PrefStoreSetProcs(nullptr);
    PrefStoreStop();
    ChCliSetPrefProcs(nullptr);
    PrefSetServiceProcs(nullptr);
}

u32 PrefGetDeadlineForTest(u32 location, u32* deadlineMs) {
    ASSERT(location < PREF_LOCATION_COUNT);
    *deadlineMs = s_locations[location].deadlineMs;
    // With 0 returned, the deadline written above is only a leftover of an earlier burst, or 0.
    return s_locations[location].hasDeadline ? 1 : 0;
}
