// Agent sounds.
#include "AgentView/AvSound.h"

#include "AgentView/AvTrigger.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Sound/Snd.h"

#include <unordered_map>

namespace {

// Turns agent events into positioned one-shot sounds. The entry points reduce their arguments to a
// file name taken from a model, or to an archive file id taken from the constant tables, and Play
// and PlayId pass the result to SndPlay3d. Key values are set between that call and
// StartAndRelease. Hits also feed s_hitRate, a sliding count that lets a busy fight add an extra
// sound. AvSoundInit must run before hits are played, because HitFile finds nothing until
// s_hitSound has been filled from HIT_ROWS.
struct HitRow {
    u32 kind, bit, file;
};

// {kind, target bit, file}
constexpr HitRow HIT_ROWS[AV_HIT_ROWS] = {
    {1, 0x1, 79815}, {1, 0x2, 87269}, {1, 0x4, 79822}, {1, 0x8, 79828}, {1, 0x10, 175198}, {1, 0x20, 89729}, {1, 0x40, 79839}, {1, 0x80, 79840}, {1, 0x100, 175204}, {1, 0x200, 79839},
    {2, 0x1, 78310}, {2, 0x2, 111855}, {2, 0x4, 78332}, {2, 0x8, 78343}, {2, 0x10, 175210}, {2, 0x20, 111855}, {2, 0x40, 78354}, {2, 0x80, 78522}, {2, 0x100, 175214}, {2, 0x200, 78354},
    {3, 0x1, 78959}, {3, 0x2, 78970}, {3, 0x4, 78981}, {3, 0x8, 78986}, {3, 0x10, 175220}, {3, 0x20, 111856}, {3, 0x40, 79008}, {3, 0x80, 79019}, {3, 0x100, 175221}, {3, 0x200, 79008},
    {4, 0x1, 175238}, {4, 0x2, 175249}, {4, 0x4, 175260}, {4, 0x8, 175271}, {4, 0x10, 175272}, {4, 0x20, 175283}, {4, 0x40, 175294}, {4, 0x80, 175300}, {4, 0x100, 175311}, {4, 0x200, 175294},
    {5, 0x1, 205556}, {5, 0x2, 205567}, {5, 0x4, 205578}, {5, 0x8, 205589}, {5, 0x10, 205590}, {5, 0x20, 205601}, {5, 0x40, 205612}, {5, 0x80, 205623}, {5, 0x100, 205634}, {5, 0x200, 205612},
    {6, 0x1, 205645}, {6, 0x2, 205656}, {6, 0x4, 205667}, {6, 0x8, 205678}, {6, 0x10, 205679}, {6, 0x20, 205690}, {6, 0x40, 205701}, {6, 0x80, 205712}, {6, 0x100, 205723}, {6, 0x200, 205701},
    {7, 0x1, 80405}, {7, 0x2, 79041}, {7, 0x4, 79050}, {7, 0x8, 79504}, {7, 0x10, 175316}, {7, 0x20, 111857}, {7, 0x40, 79085}, {7, 0x80, 79096}, {7, 0x100, 175320}, {7, 0x200, 79085},
};
constexpr u32 FOOTSTEP_KEYS[AV_FOOTSTEP_KEYS] = {
    // tile 1
    0xD5197425, 0xD51974AF, 0xD5197636, 0xD51976C0, 0xD5197214, 0xD519729E, 0xD519639D, 0xD5196427, 0xD519618C, 0xD5196216,
    0xD51965AE, 0xD5196638, 0xD5195D6A, 0xD5195DF4, 0xD519829C, 0xD5198326, 0xD5197C69, 0xD5197CF3, 0xD519808B, 0xD5198115,
    // tile 2
    0x3634EAA8, 0x3634EB32, 0x3634ECB9, 0x3634ED43, 0x3634E897, 0x3634E921, 0x3634DA20, 0x3634DAAA, 0x3634D80F, 0x3634D899,
    0x3634DC31, 0x3634DCBB, 0x3634D3ED, 0x3634D477, 0x3634F91F, 0x3634F9A9, 0x3634F2EC, 0x3634F376, 0x3634F70E, 0x3634F798,
    // tile 3
    0x9F2F07C6, 0x9F2F0850, 0x9F2F09D7, 0x9F2F0A61, 0x9F2F05B5, 0x9F2F063F, 0x9F2EF73E, 0x9F2EF7C8, 0x9F2EF52D, 0x9F2EF5B7,
    0x9F2EF94F, 0x9F2EF9D9, 0x9F2EF10B, 0x9F2EF195, 0x9F2F163D, 0x9F2F16C7, 0x9F2F100A, 0x9F2F1094, 0x9F2F142C, 0x9F2F14B6,
    // tile 4
    0xC645F321, 0xC645F3AB, 0xC645F532, 0xC645F5BC, 0xC645F110, 0xC645F19A, 0xC645E299, 0xC645E323, 0xC645E088, 0xC645E112,
    0xC645E4AA, 0xC645E534, 0xC645DC66, 0xC645DCF0, 0xC6460198, 0xC6460222, 0xC645FB65, 0xC645FBEF, 0xC645FF87, 0xC6460011,
    // tile 5
    0x3179E5CB, 0x3179E655, 0x3179E7DC, 0x3179E866, 0x3179E3BA, 0x3179E444, 0x3179D543, 0x3179D5CD, 0x3179D332, 0x3179D3BC,
    0x3179D754, 0x3179D7DE, 0x3179CF10, 0x3179CF9A, 0x3179F442, 0x3179F4CC, 0x3179EE0F, 0x3179EE99, 0x3179F231, 0x3179F2BB,
    // tile 6
    0x4F1652C4, 0x4F16534E, 0x4F1654D5, 0x4F16555F, 0x4F1650B3, 0x4F16513D, 0x4F16423C, 0x4F1642C6, 0x4F16402B, 0x4F1640B5,
    0x4F16444D, 0x4F1644D7, 0x4F163C09, 0x4F163C93, 0x4F16613B, 0x4F1661C5, 0x4F165B08, 0x4F165B92, 0x4F165F2A, 0x4F165FB4,
    // tile 7
    0x4FB099FD, 0x4FB09A87, 0x4FB09C0E, 0x4FB09C98, 0x4FB097EC, 0x4FB09876, 0x4FB08975, 0x4FB089FF, 0x4FB08764, 0x4FB087EE,
    0x4FB08B86, 0x4FB08C10, 0x4FB08342, 0x4FB083CC, 0x4FB0A874, 0x4FB0A8FE, 0x4FB0A241, 0x4FB0A2CB, 0x4FB0A663, 0x4FB0A6ED,
    // tile 8
    0x36EB9990, 0x36EB9A1A, 0x36EB9BA1, 0x36EB9C2B, 0x36EB977F, 0x36EB9809, 0x36EB8908, 0x36EB8992, 0x36EB86F7, 0x36EB8781,
    0x36EB8B19, 0x36EB8BA3, 0x36EB82D5, 0x36EB835F, 0x36EBA807, 0x36EBA891, 0x36EBA1D4, 0x36EBA25E, 0x36EBA5F6, 0x36EBA680,
    // tile 9
    0x5475D4DB, 0x5475D565, 0x5475D6EC, 0x5475D776, 0x5475D2CA, 0x5475D354, 0x5475C453, 0x5475C4DD, 0x5475C242, 0x5475C2CC,
    0x5475C664, 0x5475C6EE, 0x5475BE20, 0x5475BEAA, 0x5475E352, 0x5475E3DC, 0x5475DD1F, 0x5475DDA9, 0x5475E141, 0x5475E1CB,
    // tile 10
    0x36FB0255, 0x36FB02DF, 0x36FB0466, 0x36FB04F0, 0x36FB0044, 0x36FB00CE, 0x36FAF1CD, 0x36FAF257, 0x36FAEFBC, 0x36FAF046,
    0x36FAF3DE, 0x36FAF468, 0x36FAEB9A, 0x36FAEC24, 0x36FB10CC, 0x36FB1156, 0x36FB0A99, 0x36FB0B23, 0x36FB0EBB, 0x36FB0F45,
    // tile 11
    0xE5AC3288, 0xE5AC3312, 0xE5AC3499, 0xE5AC3523, 0xE5AC3077, 0xE5AC3101, 0xE5AC2200, 0xE5AC228A, 0xE5AC1FEF, 0xE5AC2079,
    0xE5AC2411, 0xE5AC249B, 0xE5AC1BCD, 0xE5AC1C57, 0xE5AC40FF, 0xE5AC4189, 0xE5AC3ACC, 0xE5AC3B56, 0xE5AC3EEE, 0xE5AC3F78,
    // tile 12 (as tile 2)
    0x3634EAA8, 0x3634EB32, 0x3634ECB9, 0x3634ED43, 0x3634E897, 0x3634E921, 0x3634DA20, 0x3634DAAA, 0x3634D80F, 0x3634D899,
    0x3634DC31, 0x3634DCBB, 0x3634D3ED, 0x3634D477, 0x3634F91F, 0x3634F9A9, 0x3634F2EC, 0x3634F376, 0x3634F70E, 0x3634F798,
};

// The single sound of kinds 8-14, and the busy sound of a kind (0: none).
constexpr u32 KIND_SOUND[AV_HIT_KINDS] = {0, 0, 0, 0, 0, 0, 0, 0, 111858, 107746, 111859, 107738, 111861, 107742, 111860};
// Played on top of the hit's own sound, not in place of it; a 0 leaves the kind without one.
constexpr u32 BUSY_SOUND[AV_HIT_KINDS] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027, 0, 0, 0, 0, 0, 0, 0};
// The striker's own model keys of kind 0 by the chosen target bit's number: primary, secondary.
constexpr u32 KIND0_KEYS[AV_HIT_TARGET_BITS][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};
constexpr u32 MODEL_SOUND_KEYS[AV_MODEL_SOUNDS] = {0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D, 0x3282286F};
// Body sounds by side, for the flag bits 0x20, 0x2, 0x200, 0x40 in that order.
constexpr u32 BODY_BITS[4]     = {0x20, 0x2, 0x200, 0x40};
constexpr u32 BODY_FILES[2][4] = {{230139, 230040, 230106, 230073}, {230128, 230029, 230095, 230062}};
constexpr u32 EFFECT_FILES[SOUND_EFFECTS] = {230194};
constexpr u32 SCRIPTED_KEY_A = 0x590BA63D, SCRIPTED_KEY_C = 0x590BC47E, SCRIPTED_KEY_BITS = 0x590BC668;

// A ring of four counters. current is the oldest slot and slotStart the clock time at which that
// slot began; total is kept equal to the sum of the counters. inverse is 1 / slotLength and has to
// change with it.
struct HitRate {
    u32   counters[4] = {};
    u32   current     = 0;
    float slotLength  = AV_HIT_SLOT_SECONDS;
    float inverse     = 1.0f / AV_HIT_SLOT_SECONDS;
    float slotStart   = 0;
    u32   total       = 0;
};

std::unordered_map<u32, u32>  s_hitSound;  // kind x 65536 + target bit -> file
TArray<const char16_t*>       s_reusableFileArray;
HitRate                       s_hitRate;
AvModelSoundHook              s_modelSoundHook = nullptr;

u32 Flags(u32 base, bool important) {
    return base | (important ? AV_SOUND_IMPORTANT : 0);
}

// Plays a file by name at a position and hands back what the sound system gave (null for a
// handleless play or a file that did not play).
HSound Play(const char16_t* file, u32 flags, const Vec3* position, float minDistance) {
    const f32 at[3] = {position->x, position->y, position->z};
    return SndPlay3d(file, flags, at, minDistance);
}

HSound PlayId(u32 fileId, u32 flags, const Vec3* position, float minDistance) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return Play(path, flags, position, minDistance);
}

// Starts a keyed sound and lets the sound system own it.
void StartAndRelease(HSound sound) {
    if (!sound)
        return;
    SndStart(sound);
    HandleClose(sound);
}

u32 HitFile(u32 kind, u32 bit) {
    // find, not operator[], so that asking for an absent pair inserts nothing. Target bits end at
    // 0x200, below 65536, so kinds cannot run into each other: kind 3 with bit 0x10 is key 196624.
    const auto it = s_hitSound.find(kind * 65536 + bit);
    return it == s_hitSound.end() ? 0 : it->second;
}

// Counts a hit in the four 1.5 s slots; the hits of the last 6 s, this one included.
u32 CountHit() {
    HitRate&    h   = s_hitRate;
    const float now = (float)TriggerGetClock();
    // After 8 slots, 12 s, no counted hit can still matter. Starting afresh spares the loop below
    // from stepping through a long quiet spell.
    if (now - h.slotStart >= 8 * h.slotLength) {
        h = HitRate{};
        h.slotStart = now;
    }
    const u32 n = (u32)((now - h.slotStart) * h.inverse);
    u32       slot;
    // Drop just enough of the oldest slots for the present time to fall in the fourth. With
    // slotStart 0, a hit at 7 s gives n = 4: one slot is dropped, slotStart becomes 1.5, and the
    // hit lands in the slot for 6 to 7.5 s. n = 7 drops all four.
    if (n >= 4) {
        for (u32 i = 0; i < n - 3; ++i) {
            h.slotStart += h.slotLength;
            h.total -= h.counters[h.current];
            h.counters[h.current] = 0;
            h.current             = (h.current + 1) % 4;
        }
        slot = (h.current + 3) % 4;
    } else {
        slot = (h.current + n) % 4;
    }
    ++h.counters[slot];
    return ++h.total;
}

}  // namespace

void AvSoundInit() {
    s_hitSound.clear();
    for (const HitRow& row : HIT_ROWS)
        s_hitSound[row.kind * 65536 + row.bit] = row.file;
    s_hitRate = HitRate{};
}

void AvSoundShutdown() {
    s_hitSound = {};
    s_reusableFileArray.Free();
}

const char16_t* AvSoundPickModelFile(HModel model, u32 key) {
    ASSERT_MSG(!s_reusableFileArray.Count(), "!s_reusableFileArray.Count()");
    ModelGetSoundFiles(model, key, &s_reusableFileArray);
    const u32       count = s_reusableFileArray.Count();
    const char16_t* file  = nullptr;
    if (count == 1)
        file = s_reusableFileArray[0];
    else if (count > 1)
        file = s_reusableFileArray[RandUnsigned() % count];
    // The next call asserts an empty list, so it is cleared here on every path. This drops the
    // pointers, not the strings, and file has already been copied out.
    s_reusableFileArray.Clear();
    return file;
}

// Counts the hit, perhaps adds a busy sound, picks one struck target and finds its file by kind:
// 1-7 from s_hitSound, 8-14 from KIND_SOUND, 0 from the striker's model. A kind of 15 or more
// finds no file and stays silent, though the hit still counts.
void AvSoundPlayHit(HModel striker, u32 kind, u32 targets, const Vec3* position, float minDistance, bool keyA,
                    bool keyB, bool important) {
    ASSERT_MSG(targets, "targets");
    const u32 total = CountHit();
    // From the sixteenth hit in the window on, about one hit in six adds the busy sound. The
    // random number is drawn only when the other conditions hold.
    if (total >= AV_HIT_BUSY_TOTAL && kind < AV_HIT_KINDS && BUSY_SOUND[kind] && RandUnsigned() % 6 == 0)
        StartAndRelease(PlayId(BUSY_SOUND[kind], AV_SOUND_FLAGS_PLAIN, position, minDistance));

    // One of the struck targets, each as likely.
    u32       bits  = targets & ((1u << AV_HIT_TARGET_BITS) - 1);
    const u32 count = MathBitCount(bits);
    if (!count)
        return;  // only bits past the ten targets: no sound names them
    // Each step clears the lowest set bit, so skipping 0 to count - 1 of them leaves the chosen
    // target lowest. For targets 0x15 the count is 3; a skip of 2 leaves 0x10, so number is 4.
    if (count > 1)
        for (u32 skip = RandUnsigned() % count; skip; --skip)
            bits &= bits - 1;
    const u32 number = MathLowBitPos(bits), bit = 1u << number;

    const char16_t* file = nullptr;
    u32             fileId = 0;
    if (kind >= 1 && kind < AV_HIT_KINDS) {
        fileId = HitFile(kind, bit);
        if (!fileId)
            fileId = KIND_SOUND[kind];
    } else if (kind == 0) {
        // Three keys are tried in turn on the striker's model: the target's primary, its
        // secondary, then the general one. With no striker, or no file under any of them, the hit
        // sounds as kind 3 does for the same target.
        if (striker) {
            file = AvSoundPickModelFile(striker, KIND0_KEYS[number][0]);
            if (!file)
                file = AvSoundPickModelFile(striker, KIND0_KEYS[number][1]);
            if (!file)
                file = AvSoundPickModelFile(striker, AV_SOUND_HIT_GENERAL_KEY);
        }
        if (!file)
            fileId = HitFile(3, bit);
    }
    const u32 flags = Flags(AV_SOUND_FLAGS_KEYED, important);
    HSound    sound = file ? Play(file, flags, position, minDistance)
                           : fileId ? PlayId(fileId, flags, position, minDistance) : nullptr;
    if (!sound)
        return;
    // Key values go in while the handle is still held; StartAndRelease starts the sound and closes
    // it.
    if (keyA)
        SndSetSoundKeyValue(sound, AV_SOUND_HIT_KEY_A, 1);
    if (keyB)
        SndSetSoundKeyValue(sound, AV_SOUND_HIT_KEY_B, 1);
    StartAndRelease(sound);
}

void AvSoundPlayFootstep(HModel model, u32 foot, u32 gait, u32 tileType, const Vec3* position, bool important) {
    ASSERT_MSG(tileType, "tileType");
    if (!gait)
        gait = 2;
    // Foot 0-1, gait 1-10 and tile 1-12 map to 0-239: foot 1, gait 3, tile 2 gives 1 + 6 + 40 - 22
    // = 25. The sum is taken in 64 bits so that large arguments cannot wrap back into the table; a
    // sum below 22 wraps to a huge value, which the range check rejects.
    const u64 index = (u64)foot + 2ull * gait + 20ull * tileType - 22;
    if (index >= AV_FOOTSTEP_KEYS || !model)
        return;
    if (const char16_t* file = AvSoundPickModelFile(model, FOOTSTEP_KEYS[index]))
        StartAndRelease(Play(file, Flags(AV_SOUND_FLAGS_PLAIN, important), position, 0));
}

void AvSoundPlayBody(u32 side, u32 flags, const Vec3* position, bool important) {
    // Quality below 1 plays no body sound, 1 only important ones, 2 and up all of them. The side
    // is checked because it indexes BODY_FILES directly.
    const i32 quality = SndGetQualityLevel();
    if (quality < 1 || (!important && quality < 2) || side > 1)
        return;
    // One sound at most per call: the first match in BODY_BITS order wins. Flags 0x42 on side 1
    // match 0x2 before 0x40 and play file 230029.
    for (u32 i = 0; i < 4; ++i) {
        if (flags & BODY_BITS[i]) {
            StartAndRelease(PlayId(BODY_FILES[side][i], Flags(AV_SOUND_FLAGS_PLAIN, important), position, 0));
            return;
        }
    }
}

void AvSoundPlayIncoming(float seconds, const Vec3* from, const Vec3* to, bool important) {
    const Vec3 at{from->x + 0.9f * (to->x - from->x), from->y + 0.9f * (to->y - from->y),
                  from->z + 0.9f * (to->z - from->z)};
    HSound sound = PlayId(AV_SOUND_FILE_INCOMING, Flags(AV_SOUND_FLAGS_KEYED, important), &at, 0);
    if (!sound)
        return;
    // The lead in milliseconds before the impact, at least 100 (a flight time from the server
    // past the range of the key is held at its top).
    const float lead  = (seconds - 0.22f) * 1000.0f;
    // A time of 1 s gives a lead of 780 ms; 0.3 s gives 80, raised to 100. NaN fails the first
    // comparison and also yields 100, so no float outside the range of u32 reaches the cast.
    const u32   value = lead > 100.0f ? (lead < 4.0e9f ? (u32)lead : 4000000000u) : 100;
    SndSetSoundKeyValue(sound, AV_SOUND_INCOMING_KEY, value);
    StartAndRelease(sound);
}

// Neither SndStart nor HandleClose is called here, so a non-null handle is left to the caller;
// AvSoundPlayModelSound does the same.
HSound AvSoundPlayFile(const char16_t* fileName, const Vec3* position, bool important) {
    return Play(fileName, Flags(AV_SOUND_FLAGS_PLAIN, important), position, 0);
}

void AvSoundPlayEffect(u32 effect, const Vec3* position, bool important) {
    ASSERT_MSG(effect < SOUND_EFFECTS, "effect < SOUND_EFFECTS");
    StartAndRelease(PlayId(EFFECT_FILES[effect], Flags(AV_SOUND_FLAGS_PLAIN, important), position, 0));
}

HSound AvSoundPlayModelSound(HModel model, u32 index, const Vec3* position, bool important) {
    // Called before the checks, so a test also sees requests that end without a sound, such as a
    // null model or an index past the table.
    if (s_modelSoundHook)
        s_modelSoundHook(model, index, position, important);
    if (!model || index >= AV_MODEL_SOUNDS)
        return nullptr;
    const char16_t* file = AvSoundPickModelFile(model, MODEL_SOUND_KEYS[index]);
    return file ? Play(file, Flags(AV_SOUND_FLAGS_PLAIN, important), position, 0) : nullptr;
}

void AvSoundPlayScripted(u32 a, u32 bits, u32 c, const Vec3* position, bool important) {
    HSound sound = PlayId(AV_SOUND_FILE_SCRIPTED, Flags(AV_SOUND_FLAGS_KEYED, important), position, 0);
    if (!sound)
        return;
    SndSetSoundKeyValue(sound, SCRIPTED_KEY_A, a);
    SndSetSoundKeyValue(sound, SCRIPTED_KEY_C, c);
    // The sound gets a bit number, not the mask: bits 0x14 is passed as 4, its highest set bit,
    // and lower bits have no effect.
    SndSetSoundKeyValue(sound, SCRIPTED_KEY_BITS, MathHighBitPos(bits));
    StartAndRelease(sound);
}

// The listed types give kinds 8-14, whose sound does not depend on the target; any other type gets
// kind 3, which has a file for each target bit.
u32 AvSoundHitKindOfItem(u32 itemType) {
    switch (itemType) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7:
    case 13: return 10;
    case 8: return 14;
    case 11: return 11;
    default: return 3;
    }
}

void AvSoundSetModelSoundHookForTest(AvModelSoundHook hook) {
    s_modelSoundHook = hook;
}
