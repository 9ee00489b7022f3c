// The game-client API's session state.
#include "Net/Cli/GcState.h"

#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcTrans.h"

#include "Base/Os/Err.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Keeps the one session record of the game client, with the operations on it that need more than a
// field write. GcState makes the record on first use, and GcStateReset rebuilds it in the same
// storage, so references to it stay usable. Login replies fill the characters, content sets and
// features, which other transactions then read and edit. Results leave through the two posting
// functions, which use the client's own event context, or the active one while none is set.
constexpr u64 CONTENT_RULE_BIT = 0x40000000ull << 32;

GcClientState* s_state;

}  // namespace

GcClientState& GcState() {
    if (!s_state)
        s_state = new GcClientState();
    return *s_state;
}

GcCharacterEntry* GcStateFindCharacter(const char16_t* name) {
    ASSERT(name);
    for (GcCharacterEntry& entry : GcState().characters)
        if (!StrCmp(entry.name, name, GC_NAME_CHARS))
            return &entry;
    return nullptr;
}

GcCharacterEntry* GcStateAddCharacter(const char16_t* name) {
    if (GcCharacterEntry* entry = GcStateFindCharacter(name))
        return entry;
    GcCharacterEntry* entry = GcState().characters.New();
    // A caller may set just some fields, as a rename does, so the rest must read as zero.
    memset(entry, 0, sizeof(*entry));
    StrCopy(entry->name, name, GC_NAME_CHARS);
    return entry;
}

void GcStateClearCharacters() {
    GcState().characters.Clear();
}

void GcStateSetContent(u64 major, u64 minor) {
    GcClientState& state = GcState();
    state.majorRaw = major;
    state.minorRaw = minor;
    // The effective sets restart from the raw ones, so bits added for an earlier account don't
    // linger.
    state.majorEffective = major;
    state.minorEffective = minor;
    if (!(major & CONTENT_RULE_BIT))
        return;
    if (state.accountType == 10 || state.accountType == 12) {
        state.majorEffective |= 0x2D;
    } else {
        state.majorEffective |= 0x3F;
        state.minorEffective |= 0x20000;
        state.minorEffective |= 1ull << 32;
    }
}

void GcStateSetFeatures(const void* data, u32 bytes) {
    ASSERT(data || !bytes);
    TArray<GcFeature>& features = GcState().features;
    features.Clear();
    // Whole records within the 200-byte cap: 10 bytes give 10 / 4 = 2 records.
    const u32 count = std::min(bytes, GC_FEATURE_BYTES) / sizeof(GcFeature);
    if (count)
        features.Append(static_cast<const GcFeature*>(data), count);
    // GcStateGetFeature's binary search needs this order. Being stable, the sort leaves duplicates
    // in arrival order, so the first one sent is found.
    std::stable_sort(features.begin(), features.end(),
                     [](const GcFeature& a, const GcFeature& b) { return a.feature < b.feature; });
}

u32 GcStateGetFeature(u32 feature) {
    const TArray<GcFeature>& features = GcState().features;
    const GcFeature* found = std::lower_bound(features.begin(), features.end(), feature,
                                              [](const GcFeature& a, u32 key) { return a.feature < key; });
    return found != features.end() && found->feature == feature ? found->count : 0;
}

void GcStateClearAccountSession() {
    GcClientState& state = GcState();
    memset(state.currentCharacter, 0, sizeof(state.currentCharacter));
    memset(state.currentCharacterId, 0, sizeof(state.currentCharacterId));
    GcAuthCmdClearNotices();
    state.loginKind = 0;
    state.features.Clear();
    // While pending, NetGameClientPutAccountData refuses a blob.
    state.accountDataState = NET_PENDING;
}

bool GcStateHasCharacter() {
    return GcState().currentCharacter[0] != 0;
}

void GcStatePost(u32 code, const void* data, u32 bytes) {
    EventContext* context = GcState().context;
    EventPost(context ? context : EventContextGetActive(), 0, code, data, bytes);
}

void GcStatePostSecret(u32 code, const void* data, u32 bytes, u32 secretOffset, u32 secretBytes) {
    EventContext* context = GcState().context;
    EventPostSecret(context ? context : EventContextGetActive(), 0, code, data, bytes, secretOffset, secretBytes);
}

void GcStateReset() {
    GcClientState& state = GcState();
    // Wiped before the destructor, which doesn't clear plain arrays.
    OsSecureZero(state.sessionKey, sizeof(state.sessionKey));
    OsSecureZero(state.accountData, sizeof(state.accountData));
    // The rebuild also nulls the context, so later posts go to the active one.
    state.~GcClientState();
    new (&state) GcClientState();
}
