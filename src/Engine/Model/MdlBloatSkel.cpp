#include "Engine/Model/MdlBloatSkel.h"

#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlBloatCodec.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 SECT_ACTION_POINTS = 0x0008, SECT_TRANSFORMS = 0x0010, SECT_TEX_ANIMS = 0x0020;
constexpr u32 SECT_COLOUR = 0x0040, SECT_VIS = 0x0080, SECT_EVENTS = 0x0100, SECT_SOUNDS = 0x0200;
constexpr u32 SECT_CLOUD_SCALE = 0x0400, SECT_SCALAR = 0x0800, SECT_FLOAT4 = 0x1000, SECT_BYTE = 0x2000;
constexpr u32 SECT_TRANSFORM_REFS = 0x4000, SECT_ATTACH = 0x8000;

#pragma pack(push, 1)
struct PackedSequence {  // 22 bytes
    u32   key, start, end;
    u8    firstEvent, endEvent;
    float value;
    u32   loopOffset;
};
struct SoundRecord {  // 21 bytes
    i32   time;
    u32   key;
    u16   variant;
    u8    path;
    float minDistance;
    i16   offset[3];
};
struct PackedSoundRecord {  // 20 bytes
    i32   time;
    u32   key;
    u8    variant;
    u8    path;
    float minDistance;
    i16   offset[3];
};
struct SoundEvent {  // 18 bytes
    i32   time;
    u32   path;
    float minDistance;
    i16   offset[3];
};
#pragma pack(pop)
static_assert(sizeof(PackedSequence) == 22 && sizeof(SoundRecord) == 21 && sizeof(PackedSoundRecord) == 20);
static_assert(sizeof(SoundEvent) == 18);

template <typename T>
void Put(std::vector<u8>* out, const T& value) {
    const u8* at = (const u8*)&value;
    out->insert(out->end(), at, at + sizeof(T));
}

bool Append(CMdlCursor* cur, u64 count, u64 size, std::vector<u8>* out) {
    return cur->Copy(count, size, out);
}

// A delta-delta list of n times, written as n u32 values.
bool Times(CMdlCursor* cur, u32 n, std::vector<u8>* out) {
    const u8* start;
    const u32 left = cur->Left();
    cur->Take(0, 1, &start);
    const size_t at = out->size();
    out->resize(at + 4ull * n);
    u8*       o  = out->data() + at;
    const u8* in = start;
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&o, &in, start + left, n))
        return false;
    return cur->Skip((u64)(in - start), 1);
}

// Tracks {u32 key, u32 c, c × u32 times, c × width}: n tracks, copied.
bool CopyTracks(CMdlCursor* cur, u32 n, u32 width, std::vector<u8>* out) {
    for (u32 i = 0; i < n; ++i) {
        u32 key, c;
        if (!cur->Read(&key) || !cur->Read(&c))
            return false;
        Put(out, key);
        Put(out, c);
        if (!Append(cur, c, 4ull + width, out))
            return false;
    }
    return true;
}

bool Rotations(CMdlCursor* cur, u32 n, std::vector<u8>* out) {
    const u8* start;
    const u32 left = cur->Left();
    cur->Take(0, 1, &start);
    const u8* in   = start;
    u16       a[3] = {0, 0, 0};
    float     prev[4] = {0, 0, 0, 1};
    for (u32 k = 0; k < n; ++k) {
        for (u32 axis = 0; axis < 3; ++axis)
            if (!ExpandSignedDeltaVLEToWord(&in, start + left, &a[axis], a[axis]))
                return false;
        float q[4];
        MdlRotationFromAngles(a[0], a[1], a[2], q);
        const bool flip = k == 0 ? q[3] < 0 : (q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3]) < 0;
        if (flip)
            for (float& c : q)
                c = -c;
        std::copy(q, q + 4, prev);
        Put(out, q);
    }
    return cur->Skip((u64)(in - start), 1);
}

}  // namespace

u32 MdlBloatSkeleton(const char16_t* label, const u8* data, u32 bytes, std::vector<u8>* out, MdlSkelBloatInfo* info) {
    out->clear();
    *info = MdlSkelBloatInfo();
    if (bytes <= 4)
        return 1;
    CMdlCursor cur(data, bytes);
    u32        head[11];
    if (!cur.Read(&head))
        return 0;
    const u32 flags = head[2], boundCount = head[5], seqCount = head[6];
    info->classFlags = head[7];
    ModelSkelHdr hdr{};
    std::memcpy(&hdr, head, sizeof(head));

    std::vector<u8> bounds, points, heads, bodies, events, seqs, refs, sounds, texHeads, texBodies, colour, scalar;
    std::vector<u8> byteTracks, float4, attach, vis, cloudScale;
    if (!Append(&cur, boundCount, 16, &bounds))
        return 0;
    if (flags & SECT_ACTION_POINTS) {
        if (!cur.Read(&hdr.actionPointCount) || !Append(&cur, hdr.actionPointCount, 24, &points))
            return 0;
    }
    if (flags & SECT_TRANSFORMS) {
        u32 count, lastPop;
        if (!cur.Read(&count) || !cur.Read(&lastPop) || !cur.Fits(22ull * count))
            return 0;
        hdr.transformCount = count;
        hdr.lastPopCount   = (i32)lastPop;
        for (u32 i = 0; i < count; ++i) {
            u16 n[3];
            if (!Append(&cur, 1, 16, &heads) || !cur.Read(&n))
                return 0;
            Put(&bodies, n);
            if (!Times(&cur, n[0], &bodies) || !Append(&cur, n[0], 12, &bodies) || !Times(&cur, n[1], &bodies) ||
                !Rotations(&cur, n[1], &bodies) || !Times(&cur, n[2], &bodies) || !Append(&cur, n[2], 12, &bodies))
                return 0;
        }
    }
    u32 eventCount = 0;
    if (flags & SECT_EVENTS) {
        if (!cur.Read(&eventCount) || eventCount > 0xFFFF || !Append(&cur, eventCount, 5, &events))
            return 0;
    }
    std::vector<PackedSequence> packed;
    if (!cur.ReadArray(seqCount, &packed))
        return 0;
    for (const PackedSequence& p : packed) {
        ModelSequenceRec s{0, p.key, p.start, p.end, p.firstEvent, p.endEvent, p.loopOffset, p.value};
        Put(&seqs, s);
    }
    if (flags & SECT_TRANSFORM_REFS) {
        u32 n;
        if (!cur.Read(&n) || n > 0xFFFF)
            return 0;
        for (u32 i = 0; i < n; ++i) {
            u32 words[4];
            if (!cur.Read(&words))
                return 0;
            Put(&refs, words);
            if (!Append(&cur, words[3], 4, &refs))
                return 0;
        }
        hdr.transformRefCount = (u16)n;
    }
    std::vector<SoundRecord> records;
    u32                      soundFiles = 0;
    std::vector<u8>          soundFileBytes;
    if (flags & SECT_SOUNDS) {
        u32 w;
        if (!cur.Read(&w) || !cur.Read(&soundFiles))
            return 0;
        const u32 n = w & 0xFFFF;
        if (w & 0x10000) {
            if (!cur.ReadArray(n, &records))
                return 0;
        } else {
            std::vector<PackedSoundRecord> narrow;
            if (!cur.ReadArray(n, &narrow))
                return 0;
            for (const PackedSoundRecord& r : narrow)
                records.push_back({r.time, r.key, r.variant, r.path, r.minDistance, {r.offset[0], r.offset[1], r.offset[2]}});
        }
        if (!Append(&cur, soundFiles, 12, &soundFileBytes))
            return 0;
    }
    if (flags & SECT_COLOUR) {
        u32 n;
        if (!cur.Read(&n) || n > 0xFFFF || !CopyTracks(&cur, n, 4, &colour))
            return 0;
        hdr.colourTrackCount = (u16)n;
    }
    if (flags & SECT_TEX_ANIMS) {
        u32 count;
        if (!cur.Read(&count) || !cur.Read(&hdr.texAnimWord) || !cur.Fits(24ull * count))
            return 0;
        hdr.texAnimCount = count;
        for (u32 i = 0; i < count; ++i) {
            u16 n[2];
            if (!Append(&cur, 1, 20, &texHeads) || !cur.Read(&n))
                return 0;
            Put(&texBodies, n);
            if (!Times(&cur, n[0], &texBodies) || !Append(&cur, n[0], 12, &texBodies) || !Times(&cur, n[1], &texBodies) ||
                !Append(&cur, n[1], 12, &texBodies))
                return 0;
        }
    }
    struct ByteCounted {
        u32              flag;
        u32              width;
        u8*              count;
        std::vector<u8>* out;
    } const byteCounted[] = {
        {SECT_SCALAR, 4, &hdr.scalarTrackCount, &scalar},
        {SECT_BYTE, 1, &hdr.byteTrackCount, &byteTracks},
        {SECT_FLOAT4, 16, &hdr.float4TrackCount, &float4},
    };
    for (const ByteCounted& section : byteCounted) {
        if (!(flags & section.flag))
            continue;
        u32 n;
        if (!cur.Read(&n) || n > 0xFF || !CopyTracks(&cur, n, section.width, section.out))
            return 0;
        *section.count = (u8)n;
    }
    if (flags & SECT_ATTACH) {
        u32       n;
        const u8 *kinds, *names;
        if (!cur.Read(&n) || n > 0xFFFF || !Append(&cur, n, 4, &attach) || !cur.Take(n, 1, &kinds) ||
            !cur.Take(n, 1, &names))
            return 0;
        for (u32 i = 0; i < n; ++i) {
            const u32 pair[2] = {kinds[i], names[i]};
            Put(&attach, pair);
        }
        hdr.attachEventCount = (u16)n;
    }
    if (flags & SECT_VIS) {
        if (!cur.Read(&hdr.visTrackCount))
            return 0;
        for (u32 i = 0; i < hdr.visTrackCount; ++i) {
            u32 words[3];
            if (!cur.Read(&words))
                return 0;
            Put(&vis, words);
            if (!Append(&cur, words[1], 4, &vis))
                return 0;
        }
    }
    if (flags & SECT_CLOUD_SCALE) {
        u32 n;
        if (!cur.Read(&n) || n > 0xFF || !CopyTracks(&cur, n, 4, &cloudScale))
            return 0;
        hdr.cloudScaleTrackCount = (u8)n;
    }
    hdr.seqEventCount = (u16)eventCount;

    // Sound effects take the index of their sequence: the first with the key, plus the variant.
    std::vector<std::pair<u32, SoundEvent>> resolved;
    const auto* seqRecs = (const u8*)seqs.data();
    for (const SoundRecord& r : records) {
        u32 index = MDL_SOUND_AMBIENT_INDEX;
        i32 time  = 0;
        if (r.key != MDL_SOUND_AMBIENT_KEY) {
            u32 first = seqCount;
            for (u32 s = 0; s < seqCount && first == seqCount; ++s)
                if (MdlLoad<ModelSequenceRec>(seqRecs + 23ull * s).key == r.key)
                    first = s;
            const u64 at = (u64)first + r.variant;
            if (first == seqCount || at >= seqCount || MdlLoad<ModelSequenceRec>(seqRecs + 23 * at).key != r.key) {
                LogMsg(LOG_ERROR, "Model (%S): Sound effect missing sequence %u:%u", label, r.key, (u32)r.variant);
                continue;
            }
            index = (u32)at;
            time  = r.time;
        }
        resolved.push_back({index, SoundEvent{time, r.path, r.minDistance, {r.offset[0], r.offset[1], r.offset[2]}}});
    }
    std::stable_sort(resolved.begin(), resolved.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.time < b.second.time;
    });
    for (const auto& r : resolved)
        Put(&sounds, r.first);
    for (const auto& r : resolved)
        Put(&sounds, r.second);
    sounds.insert(sounds.end(), soundFileBytes.begin(), soundFileBytes.end());
    hdr.soundEventCount = (u32)resolved.size();
    hdr.soundFileCount  = soundFiles;

    Put(out, hdr);
    for (const std::vector<u8>* part : {&bounds, &points, &heads, &bodies, &vis, &events, &seqs, &refs, &sounds, &texHeads,
                                        &texBodies, &colour, &cloudScale, &scalar, &byteTracks, &float4, &attach})
        out->insert(out->end(), part->begin(), part->end());
    info->boundCount = boundCount;
    info->bounds     = std::move(bounds);
    return 1;
}
