#include "Engine/Model/MdlBloatSkel.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlBloatCodec.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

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
void SkelPut(std::vector<u8>* out, const T& value) {
    const u8* at = (const u8*)&value;
    out->insert(out->end(), at, at + sizeof(T));
}

bool SkelAppend(CMdlCursor* cur, u64 count, u64 size, std::vector<u8>* out) {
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
        SkelPut(out, key);
        SkelPut(out, c);
        if (!SkelAppend(cur, c, 4ull + width, out))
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
        SkelPut(out, q);
    }
    return cur->Skip((u64)(in - start), 1);
}


// ---- Animation files ---------------------------------------------------------------------------

constexpr u32 CHUNK_ANIMATION_FILES = 3005;

// The sequences and events of one skeleton file.
struct Entry {
    std::vector<ModelSequenceRec> seqs;
    std::vector<u32>              eventTimes;
    std::vector<u8>               eventKeys;
};

// The structure of an expanded skeleton chunk, walked in the loader's order and sizes; false
// unless it ends exactly at the chunk's end. Fills the entry's sequences and events.
bool PartialSkeleton(const std::vector<u8>& chunk, Entry* entry) {
    CMdlCursor   cur(chunk.data(), (u32)chunk.size());
    ModelSkelHdr h;
    if (!cur.Read(&h) || !cur.Skip(h.boundCount, 16) || !cur.Skip(h.actionPointCount, 24) ||
        !cur.Skip(h.transformCount, 16))
        return false;
    for (u32 i = 0; i < h.transformCount; ++i) {
        u16 n[3];
        if (!cur.Read(&n) || !cur.Skip(n[0], 16) || !cur.Skip(n[1], 20) || !cur.Skip(n[2], 16))
            return false;
    }
    for (u32 i = 0; i < h.visTrackCount; ++i) {
        u32 words[3];
        if (!cur.Read(&words))
            return false;
        if (words[1] >= 65536) {
            LogMsg(LOG_ERROR, "PartialSkeleton decomp error");
            return false;
        }
        if (!cur.Skip(words[1], 4))
            return false;
    }
    const u8* keys;
    if (!cur.ReadArray(h.seqEventCount, &entry->eventTimes) || !cur.Take(h.seqEventCount, 1, &keys) ||
        !cur.ReadArray(h.sequenceCount, &entry->seqs))
        return false;
    entry->eventKeys.assign(keys, keys + h.seqEventCount);
    for (u32 i = 0; i < h.transformRefCount; ++i) {
        u32 words[4];
        if (!cur.Read(&words) || !cur.Skip(words[3], 4))
            return false;
    }
    if (!cur.Skip(h.soundEventCount, 22) || !cur.Skip(h.soundFileCount, 12) || !cur.Skip(h.texAnimCount, 20))
        return false;
    for (u32 i = 0; i < h.texAnimCount; ++i) {
        u16 n[2];
        if (!cur.Read(&n) || !cur.Skip(n[0], 16) || !cur.Skip(n[1], 16))
            return false;
    }
    const struct {
        u32 count, width;
    } tracks[] = {{h.colourTrackCount, 8}, {h.cloudScaleTrackCount, 8}, {h.scalarTrackCount, 8},
                  {h.byteTrackCount, 5}, {h.float4TrackCount, 20}};
    for (const auto& kind : tracks)
        for (u32 i = 0; i < kind.count; ++i) {
            u32 words[2];
            if (!cur.Read(&words) || !cur.Skip(words[1], kind.width))
                return false;
        }
    return cur.Skip(h.attachEventCount, 12) && !cur.Left();
}

bool IsRooted(const std::u16string& name) {
    return !name.empty() && (name[0] == u'/' || name[0] == u'\\' || (name.size() > 1 && name[1] == u':'));
}

bool SkelNameClimbs(const std::u16string& name) {
    for (size_t at = 0; (at = name.find(u"..", at)) != std::u16string::npos; ++at)
        if ((at == 0 || name[at - 1] == u'/' || name[at - 1] == u'\\') &&
            (at + 2 == name.size() || name[at + 2] == u'/' || name[at + 2] == u'\\'))
            return true;
    return false;
}

std::u16string DirOf(const std::u16string& path) {
    char16_t dir[MDL_PATH_CHARS];
    PathGetDir(dir, path.c_str(), MDL_PATH_CHARS);
    return dir;
}

std::u16string Folded(const std::u16string& s) {
    std::u16string out = s;
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = (char16_t)(c - u'A' + u'a');
        else if (c == u'/')
            c = u'\\';
    return out;
}

// The bytes of one chunk of the container in the data of file (open for reading).
bool ChunkOfFile(HFile file, u32 chunkId, std::vector<u8>* out) {
    u32         bytes  = 0;
    const void* locked = FileLock(file, &bytes);
    bool        found  = false;
    if (locked && bytes && RiffGetType(bytes, locked)) {
        HRiff       riff  = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, locked);
        u32         size  = 0;
        const void* chunk = RiffChunkLock(riff, chunkId, &size);
        if (chunk) {
            out->assign((const u8*)chunk, (const u8*)chunk + size);
            RiffChunkUnlock(riff, chunkId);
            found = true;
        }
        HandleClose(riff);
    }
    FileUnlock(file, locked);
    return found;
}

class CMerge {
public:
    CMerge(const char16_t* modelPath, const u32 signatures[2], u32 transforms) : m_transforms(transforms) {
        m_signatures[0] = signatures[0];
        m_signatures[1] = signatures[1];
        m_modelArchive  = ExtractArchiveFileId(modelPath, nullptr) != 0;
        m_modelDir      = m_modelArchive ? std::u16string() : DirOf(modelPath);
        m_visited.insert(Folded(modelPath));
    }

    std::vector<Entry>          entries;  // the animation files after the model's own
    std::vector<std::u16string> names;

    // The names of a chunk 3005, resolved against listDir (empty: taken as they are).
    void Visit(const std::vector<u8>& list, const std::u16string& listDir) {
        CMdlCursor cur(list.data(), (u32)list.size());
        u32        version, count;
        if (!cur.Read(&version) || !cur.Read(&count) || version != 1 || !count)
            return;
        for (u32 i = 0; i < count; ++i) {
            std::u16string name;
            for (u16 c; cur.Read(&c) && c;)
                name += (char16_t)c;
            if (name.empty())
                return;  // a list cut short: no further names
            Merge(name, listDir);
        }
    }

private:
    void Skip(const std::u16string& name) {
        LogMsg(LOG_ERROR, "MdlBloat: Parse error");
        LogMsg(LOG_ERROR, "failed to combine skeleton %S", name.c_str());
    }

    void Merge(const std::u16string& name, const std::u16string& listDir) {
        if (entries.size() + 1 >= MDL_MERGE_MAX_ENTRIES) {
            LogMsg(LOG_ERROR, "MdlBloat: more than %u skeleton files, %S not merged", MDL_MERGE_MAX_ENTRIES, name.c_str());
            return;
        }
        const u32      fileId = ExtractArchiveFileId(name.c_str(), nullptr);
        std::u16string path   = name;
        if (!fileId) {
            if (IsRooted(name) || (m_modelArchive && SkelNameClimbs(name)) || name.size() + listDir.size() + 2 > MDL_PATH_CHARS)
                return Skip(name);
            if (!listDir.empty()) {
                char16_t joined[MDL_PATH_CHARS];
                PathCombine(joined, listDir.c_str(), name.c_str(), MDL_PATH_CHARS);
                path = joined;
            }
        }
        if (!m_visited.insert(Folded(path)).second)
            return;  // merged once already (or the model itself)
        // The name the loader will resolve against the model's folder.
        std::u16string stored = path;
        if (!fileId && !m_modelDir.empty()) {
            if (path.size() <= m_modelDir.size() || Folded(path.substr(0, m_modelDir.size())) != Folded(m_modelDir))
                return Skip(name);
            stored = path.substr(m_modelDir.size());
        }
        HFile file = fileId ? FileOpenStream(nullptr, fileId, 2, FILE_OPEN_READ, nullptr)
                            : FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
        if (!file) {
            if (fileId)
                LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
            else
                LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file %S", path.c_str());
            return Skip(name);
        }
        std::vector<u8> chunk;
        const bool      found = ChunkOfFile(file, 4001, &chunk);
        HandleClose(file);
        Entry entry;
        if (!found || !PartialSkeleton(chunk, &entry))
            return Skip(name);
        ModelSkelHdr h;
        std::memcpy(&h, chunk.data(), sizeof(h));
        const char* differs = h.modelSignature != m_signatures[0] ? "MdlBloat: Model signatures differ"
                              : h.transformCount != m_transforms  ? "MdlBloat: Animation counts differ"
                              : h.visSignature != m_signatures[1] ? "MdlBloat: Vis signatures differ"
                                                                  : nullptr;
        if (differs) {
            LogMsg(LOG_ERROR, "%s", differs);
            LogMsg(LOG_ERROR, "failed to combine skeleton %S", name.c_str());
            return;
        }
        entries.push_back(std::move(entry));
        names.push_back(stored);
        // Depth first through the animation file's own list.
        HFile packed = fileId ? FileOpenStream(nullptr, fileId, 0, FILE_OPEN_READ, nullptr)
                              : FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
        if (!packed) {
            LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
            return;
        }
        std::vector<u8> list;
        const bool      hasList = ChunkOfFile(packed, CHUNK_ANIMATION_FILES, &list);
        HandleClose(packed);
        if (hasList)
            Visit(list, fileId ? std::u16string() : DirOf(path));
    }

    u32                      m_signatures[2];
    u32                      m_transforms;
    bool                     m_modelArchive;
    std::u16string           m_modelDir;
    std::set<std::u16string> m_visited;
};

// The sequences of every entry with skeleton-file index 0, by key, each key from its earliest
// entry only, renumbered into one new event table.
void Combine(const char16_t* label, const std::vector<Entry>& all, std::vector<ModelSequenceRec>* seqs,
             std::vector<u32>* times, std::vector<u8>* keys) {
    struct Item {
        u32              entry;
        ModelSequenceRec rec;
    };
    std::vector<Item> items;
    for (u32 e = 0; e < all.size(); ++e)
        for (const ModelSequenceRec& rec : all[e].seqs) {
            if (rec.skelIndex)
                continue;
            if (!rec.key) {
                LogMsg(LOG_ERROR, "Model (%S): sequence without key in skeleton file %u dropped", label, e);
                continue;
            }
            items.push_back({e, rec});
        }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rec.key < b.rec.key; });
    seqs->clear();
    times->clear();
    keys->clear();
    for (size_t i = 0; i < items.size();) {
        const u32 key = items[i].rec.key, entry = items[i].entry;
        for (; i < items.size() && items[i].rec.key == key; ++i) {
            if (items[i].entry != entry)
                continue;
            if (seqs->size() == 0xFFFF) {
                LogMsg(LOG_ERROR, "skeleton exceeds maximum sequences after combination");
                return;
            }
            ModelSequenceRec rec   = items[i].rec;
            const Entry&     from  = all[entry];
            const u32        first = rec.firstEvent, end = rec.endEvent;
            const u32        start = (u32)times->size();
            if (first > end || end > from.eventTimes.size() || start + (end - first) > 255) {
                LogMsg(LOG_ERROR, "Model (%S): events of sequence %u do not fit, sequence dropped", label, rec.key);
                continue;
            }
            times->insert(times->end(), from.eventTimes.begin() + first, from.eventTimes.begin() + end);
            keys->insert(keys->end(), from.eventKeys.begin() + first, from.eventKeys.begin() + end);
            rec.skelIndex  = (u8)entry;
            rec.firstEvent = (u8)start;
            rec.endEvent   = (u8)times->size();
            seqs->push_back(rec);
        }
    }
}

}  // namespace

u32 MdlBloatSkeleton(const char16_t* label, const u8* data, u32 bytes, std::vector<u8>* out, MdlSkelBloatInfo* info,
                     const char16_t* modelPath, const u8* animList, u32 animListBytes) {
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
    if (!SkelAppend(&cur, boundCount, 16, &bounds))
        return 0;
    if (flags & SECT_ACTION_POINTS) {
        if (!cur.Read(&hdr.actionPointCount) || !SkelAppend(&cur, hdr.actionPointCount, 24, &points))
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
            if (!SkelAppend(&cur, 1, 16, &heads) || !cur.Read(&n))
                return 0;
            SkelPut(&bodies, n);
            if (!Times(&cur, n[0], &bodies) || !SkelAppend(&cur, n[0], 12, &bodies) || !Times(&cur, n[1], &bodies) ||
                !Rotations(&cur, n[1], &bodies) || !Times(&cur, n[2], &bodies) || !SkelAppend(&cur, n[2], 12, &bodies))
                return 0;
        }
    }
    u32 eventCount = 0;
    if (flags & SECT_EVENTS) {
        if (!cur.Read(&eventCount) || eventCount > 0xFFFF || !SkelAppend(&cur, eventCount, 5, &events))
            return 0;
    }
    std::vector<PackedSequence> packed;
    if (!cur.ReadArray(seqCount, &packed))
        return 0;
    Entry own;
    for (const PackedSequence& p : packed)
        own.seqs.push_back({0, p.key, p.start, p.end, p.firstEvent, p.endEvent, p.loopOffset, p.value});
    if (flags & SECT_TRANSFORM_REFS) {
        u32 n;
        if (!cur.Read(&n) || n > 0xFFFF)
            return 0;
        for (u32 i = 0; i < n; ++i) {
            u32 words[4];
            if (!cur.Read(&words))
                return 0;
            SkelPut(&refs, words);
            if (!SkelAppend(&cur, words[3], 4, &refs))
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
        if (!SkelAppend(&cur, soundFiles, 12, &soundFileBytes))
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
            if (!SkelAppend(&cur, 1, 20, &texHeads) || !cur.Read(&n))
                return 0;
            SkelPut(&texBodies, n);
            if (!Times(&cur, n[0], &texBodies) || !SkelAppend(&cur, n[0], 12, &texBodies) || !Times(&cur, n[1], &texBodies) ||
                !SkelAppend(&cur, n[1], 12, &texBodies))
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
        if (!cur.Read(&n) || n > 0xFFFF || !SkelAppend(&cur, n, 4, &attach) || !cur.Take(n, 1, &kinds) ||
            !cur.Take(n, 1, &names))
            return 0;
        for (u32 i = 0; i < n; ++i) {
            const u32 pair[2] = {kinds[i], names[i]};
            SkelPut(&attach, pair);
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
            SkelPut(&vis, words);
            if (!SkelAppend(&cur, words[1], 4, &vis))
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

    std::vector<ModelSequenceRec> finalSeqs = own.seqs;
    if (modelPath && animList && animListBytes) {
        own.eventTimes.resize(eventCount);
        if (eventCount)
            std::memcpy(own.eventTimes.data(), events.data(), 4ull * eventCount);
        own.eventKeys.assign(events.begin() + 4ll * eventCount, events.end());
        const u32 signatures[2] = {head[3], head[4]};
        CMerge    merge(modelPath, signatures, hdr.transformCount);
        const bool archive = ExtractArchiveFileId(modelPath, nullptr) != 0;
        merge.Visit(std::vector<u8>(animList, animList + animListBytes), archive ? std::u16string() : DirOf(modelPath));
        if (!merge.entries.empty()) {
            std::vector<Entry> all;
            all.push_back(std::move(own));
            for (Entry& e : merge.entries)
                all.push_back(std::move(e));
            std::vector<u32> times;
            std::vector<u8>  keys;
            Combine(label, all, &finalSeqs, &times, &keys);
            events.clear();
            for (u32 t : times)
                SkelPut(&events, t);
            events.insert(events.end(), keys.begin(), keys.end());
            hdr.seqEventCount = (u16)times.size();
            info->mergedNames = std::move(merge.names);
        }
    }
    hdr.sequenceCount = (u32)finalSeqs.size();
    for (const ModelSequenceRec& rec : finalSeqs)
        SkelPut(&seqs, rec);
    const u32 seqTotal = hdr.sequenceCount;

    // Sound effects take the index of their sequence: the first with the key, plus the variant.
    std::vector<std::pair<u32, SoundEvent>> resolved;
    const auto*                  seqRecs = (const u8*)seqs.data();
    std::unordered_map<u32, u32> firstOfKey;
    if (!records.empty())
        for (u32 s = 0; s < seqTotal; ++s)
            firstOfKey.emplace(u32(finalSeqs[s].key), s);
    for (const SoundRecord& r : records) {
        u32 index = MDL_SOUND_AMBIENT_INDEX;
        i32 time  = 0;
        if (r.key != MDL_SOUND_AMBIENT_KEY) {
            const auto found = firstOfKey.find(u32(r.key));
            const u32  first = found == firstOfKey.end() ? seqTotal : found->second;
            const u64  at    = (u64)first + r.variant;
            if (first == seqTotal || at >= seqTotal || MdlLoad<ModelSequenceRec>(seqRecs + 23 * at).key != r.key) {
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
        SkelPut(&sounds, r.first);
    for (const auto& r : resolved)
        SkelPut(&sounds, r.second);
    sounds.insert(sounds.end(), soundFileBytes.begin(), soundFileBytes.end());
    hdr.soundEventCount = (u32)resolved.size();
    hdr.soundFileCount  = soundFiles;

    SkelPut(out, hdr);
    for (const std::vector<u8>* part : {&bounds, &points, &heads, &bodies, &vis, &events, &seqs, &refs, &sounds, &texHeads,
                                        &texBodies, &colour, &cloudScale, &scalar, &byteTracks, &float4, &attach})
        out->insert(out->end(), part->begin(), part->end());
    info->boundCount = boundCount;
    info->bounds     = std::move(bounds);
    return 1;
}
