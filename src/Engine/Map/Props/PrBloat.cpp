// The props layer's bloat: Stripped data into the Bloated form, with the collision outlines the
// path builder reads, computed from the collision data of every prop's model file.
#include "Engine/Map/Props/PropsPriv.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Services/MsChunk.h"

#include <cmath>

namespace {

// Answers false so that a caller can log and fail in a single return.
bool BloatFail(const char* what) {
    LogMsg(LOG_ERROR, "Props: bloat failed: %s", what);
    return false;
}

// One model file of the collision model cache.
struct CacheEntry : CHashKeyStr {
    // The entry owns its copy of the file name, which is also its hash key.
    virtual ~CacheEntry() { MemFree(name); }
    char16_t*             name   = nullptr;
    u32                   count  = 0;
    u32                   first  = 0;
    f32                   radius = 0.0f;
    THashLink<CacheEntry> hashLink;
};

// One bounding cylinder of a model: its slot as the key and the first of its values as the radius.
struct RadiusEntry {
    u32 key;
    f32 value;
};

// The collision model cache of one bloat: nothing of it is shared between bloats.
class CollisionCache {
public:
    CollisionCache() : m_hash(LINK_OFFSET(CacheEntry, hashLink), 8) {}
    ~CollisionCache() {
        // The cache owns its entries, and each is taken out of the hash before it is deleted.
        while (CacheEntry* entry = m_hash.Head()) {
            m_hash.Unlink(entry);
            delete entry;
        }
    }
    const CacheEntry* Find(const char16_t* fileName);
    // Entries hold an index into the shared vertex array, not a pointer, since the array grows as
    // models are read. Use the returned pointer before the next Find, which may move the array.
    // Null for a model without collision vertices.
    const PrModelVertex* Vertices(const CacheEntry* entry) const {
        return entry->count ? m_vertices.Ptr() + entry->first : nullptr;
    }

private:
    THash<CacheEntry, CHashKeyStr> m_hash;
    TArray<PrModelVertex>          m_vertices{256};
    TArray<RadiusEntry>            m_radii{16};
};

// Gives the cached entry of a model, reading its file on first use. The result is not null: a
// model that is missing or has no collision data gets an entry with no vertices and a radius of 0.
const CacheEntry* CollisionCache::Find(const char16_t* fileName) {
    if (const CacheEntry* entry = m_hash.Find(fileName))
        return entry;
    CacheEntry* entry = new CacheEntry;
    entry->name       = StrDup(fileName);
    entry->SetString(entry->name);
    // The entry enters the hash before the file is looked at, so a missing model is cached too,
    // and is checked and logged once per bloat however many props use it.
    entry->first = m_vertices.Count();
    m_hash.Add(entry, entry->GetHash());

    const u32 fileId = ExtractArchiveFileId(fileName, nullptr);
    if (fileId && !FileExists(nullptr, fileId, 0)) {
        // The bloat goes on as for a model without collision data.
        LogMsg(LOG_ERROR, "Prop FileExists: %08x", fileId);
        return entry;
    }
    m_radii.Clear();
    TArray<ModelCollisionShape>   vertices(64);
    TArray<ModelBoundingCylinder> cylinders(4);
    // If the file does not open, both arrays stay empty and the entry ends up with no vertices.
    if (HFile file = ModelOpenCollisionData(fileName, nullptr)) {
        ModelReadFileInfo(file, nullptr, nullptr, &vertices, &cylinders);
        HandleClose(file);
    }
    static_assert(sizeof(ModelCollisionShape) == sizeof(PrModelVertex));
    // The two vertex types are copied as raw bytes, which the size check above guards. A model
    // without vertices adds nothing.
    if (vertices.Count())
        std::memcpy((void*)m_vertices.New(vertices.Count()), vertices.Ptr(), vertices.Count() * sizeof(PrModelVertex));
    entry->count = vertices.Count();
    for (u32 i = 0; i < cylinders.Count(); ++i)
        m_radii.Add(RadiusEntry{cylinders[i].slot, cylinders[i].v[0]});
    f32 radius = 0.0f;
    if (m_radii.Count()) {
        // The first cylinder with slot 0 decides the radius; without one, the value from Top
        // stands. Slots 2 and 0 with the radii 5 and 9 give 9.
        radius = m_radii.Top()->value;
        for (u32 i = 0; i < m_radii.Count(); ++i) {
            if (m_radii[i].key == 0) {
                radius = m_radii[i].value;
                break;
            }
        }
    }
    // A radius that is no number would fail the whole map's import.
    if (!(radius >= 0.0f && std::isfinite(radius))) {
        CFileLabel label(fileName);
        LogMsgW(LOG_ERROR, u"Props: model '%s' has an unusable radius", label.Str());
        radius = 0.0f;
    }
    // Finite and not negative from here on, so scaling it by a prop's scale starts from a usable
    // number.
    entry->radius = radius;
    return entry;
}

// The state carried from prop to prop. Models number their groups and portals from 1, so the two
// bases shift them into map-wide numbers. The group table is indexed by map-wide group and holds
// the index of the prop that owns it. The temporary point array is scratch for one model and must
// be empty between models.
struct Builder {
    MsProgress*              progress = nullptr;
    u32                      groupBase  = 0;
    u32                      portalBase = 0;
    TArray<u16>              groupTable{128};
    TArray<PrCollisionPoint> grouped{65536};
    TArray<PrCollisionPoint> ungrouped{65536};
    CollisionCache           cache;
    TArray<PrModelVertex>    m_tmpPointArray{64};
};

// Perpendicular distance (x, y) of p from the line a -> b, through the table reciprocal root.
f32 LineDistance(const PrModelVertex& a, const PrModelVertex& b, const PrModelVertex& p) {
    const f32 dx = b.x - a.x, dy = b.y - a.y;
    // A line whose squared length is zero, denormal or not finite has no usable direction, so the
    // distance from a is taken instead.
    f32       lengthSq = dx * dx + dy * dy;
    if (!(lengthSq > 0.0f && std::isnormal(lengthSq)))
        return std::sqrt((p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y));
    const f32 k = MathRecipSqrt(&lengthSq);
    // The offset of p from a, projected on the line's unit normal. For a line from (0, 0) to (10,
    // 0) and p at (5, 1.5) that is about 1.5.
    return std::fabs((p.x - a.x) * (-dy * k) + (p.y - a.y) * (dx * k));
}

// Height and far-side group are not compared, so they do not keep a vertex from being simplified
// away.
bool SameKind(const PrModelVertex& a, const PrModelVertex& b) {
    return a.flags == b.flags && a.group == b.group && a.portal == b.portal;
}

// False when a portal number or a far-side group runs past the 16 bits the collision point holds for
// it: wrapped, it would name another prop's portal or group and pair portals wrongly.
bool AddModelVertices(Builder* b, u32 propIndex, const PrBloatedProp& record, const PrModelVertex* v, u32 c) {
    ASSERT_MSG(!b->m_tmpPointArray.Count(), "!m_tmpPointArray.Count()");
    // Simplifies the outlines. From each kept anchor, following vertices are dropped while they
    // are of its kind and lie less than 2 model units from the line between the anchor and the
    // vertex after them: of (0, 0), (5, 1), (10, 0) the middle one goes. An anchor that ends an
    // outline or forbids simplifying drops nothing.
    for (u32 j = 0; j < c;) {
        b->m_tmpPointArray.Add(v[j]);
        if (v[j].flags & (PR_VERTEX_NO_SIMPLIFY | PR_VERTEX_END)) {
            ++j;
            continue;
        }
        const PrModelVertex& anchor = v[j];
        u32                  k      = j + 1;
        // The last vertex and outline ends are kept. A vertex marked against simplifying is kept
        // as well, since its flags differ from those of the anchor.
        while (k + 1 < c && !(v[k].flags & PR_VERTEX_END) && SameKind(v[k], anchor) &&
               LineDistance(anchor, v[k + 1], v[k]) < 2.0f)
            ++k;
        j = k;
    }

    const f32 s = record.scale;
    const Vec3 p = record.position, f = record.forward;
    u32  maxGroup = 0, maxPortal = 0;
    bool havePrevious = false;
    f32  px = 0, py = 0, pz = 0;
    u32  pgroup = 0, pflags = 0;
    for (u32 i = 0; i < b->m_tmpPointArray.Count(); ++i) {
        const PrModelVertex& vertex = b->m_tmpPointArray[i];
        // Turns and scales the vertex into the map, with the model's y axis running along forward.
        // With forward (1, 0), scale 2 and position (100, 50), vertex (3, 4) lands on (108, 44).
        // Only the x and y of forward are used, so a tilt does not change the height.
        const f32 tx = s * (f.x * vertex.y + f.y * vertex.x) + p.x;
        const f32 ty = s * (f.y * vertex.y - f.x * vertex.x) + p.y;
        const f32 X = std::round(tx), Y = std::round(ty);
        const f32 Z = s * vertex.z + p.z;
        // Neighbours that fall on the same point after rounding would make an edge of no length,
        // so the second is skipped. The first point after an outline's end is kept even if it
        // repeats the last, because it starts a new outline.
        if (havePrevious && X == px && Y == py && Z == pz && vertex.group == pgroup && !(pflags & PR_VERTEX_END))
            continue;
        havePrevious = true;
        px = X, py = Y, pz = Z, pgroup = vertex.group, pflags = vertex.flags;
        PrCollisionPoint point;
        point.x          = X;
        point.y          = Y;
        point.z          = Z;
        // Group 0 means no group and must stay 0; the others are shifted. With a base of 5, group
        // 2 becomes 7.
        point.group      = vertex.group ? vertex.group + b->groupBase : 0;
        point.flags      = vertex.flags;
        point.portal     = 0;
        point.otherGroup = 0;
        if (vertex.portal) {
            const u32 portal = vertex.portal + b->portalBase;
            const u32 other  = vertex.otherGroup ? vertex.otherGroup + b->groupBase : 0;
            if (portal > 0xFFFF || other > 0xFFFF) {
                // The scratch array is emptied on this way out too, as the assertion at the top
                // expects.
                b->m_tmpPointArray.Clear();
                LogMsg(LOG_ERROR, "Props: prop %u numbers portal %u with far-side group %u, past 65535", propIndex,
                       portal, other);
                return BloatFail("portal numbers past 65535");
            }
            point.portal     = (u16)portal;
            point.otherGroup = (u16)other;
            point.flags |= PR_POINT_PORTAL;
        }
        (vertex.group ? b->grouped : b->ungrouped).Add(point);
        if (vertex.group > maxGroup)
            maxGroup = vertex.group;
        if (vertex.portal > maxPortal)
            maxPortal = vertex.portal;
    }
    b->m_tmpPointArray.Clear();
    // Moved on only after the model's last point, since the whole model shares one base. A model
    // with portals 1 to 3 on a base of 10 uses 11 to 13, and the next one starts at 14.
    b->portalBase += maxPortal;
    if (maxGroup) {
        const u32 old = b->groupTable.Count();
        // One more than the highest group, because entry 0 belongs to no group.
        const u32 size = b->groupBase + maxGroup + 1;
        if (size > old) {
            b->groupTable.SetCount(size);
            for (u32 g = old; g < size; ++g)
                b->groupTable[g] = 0;
        }
        // The cast keeps the whole index, as the prop count is itself a u16.
        for (u32 g = b->groupBase + 1; g <= b->groupBase + maxGroup; ++g)
            b->groupTable[g] = (u16)propIndex;
        b->groupBase += maxGroup;
    }
    return true;
}

// Over the count Bloated prop records at buffer offset first.
bool BuildCollision(Builder* b, TArray<u8>* buffer, u32 first, u32 count, const char16_t* names,
                    TArray<float2>* portalPoints, TArray<PrCollisionPoint>* points) {
    TArray<u32> charIndex(64);
    IPrIndexNames(names, &charIndex);
    // The points the props can give (outline vertices, and each model's collision vertices before
    // they are simplified), counted before any is made; the walk stops where the loop below fails.
    u64 reach = 0;
    // Also fills the model cache, so the main loop finds these models already read. Props with the
    // vis mark are left out because they add no model vertices.
    for (u32 i = 0, at = first; i < count; ++i) {
        if ((u64)at + PR_BLOATED_PROP_BYTES > buffer->Count())
            break;
        PrBloatedProp record;
        PrBloatedPropRead(buffer->Ptr() + at, &record);
        // Computed in 64 bits so that the offset and the outline size cannot wrap past the check.
        if ((u64)at + PR_BLOATED_PROP_BYTES + 8ull * record.outlineCount > buffer->Count() ||
            record.nameIndex >= charIndex.Count())
            break;
        reach += record.outlineCount;
        if (!(record.flags & PR_FLAG_VIS_MARK))
            reach += b->cache.Find(names + charIndex[record.nameIndex])->count;
        at += PR_BLOATED_PROP_BYTES + 8 * record.outlineCount;
    }
    // Checked before the first point is made. The sum is an upper bound, since simplifying and
    // skipping duplicates only lower the real number.
    if (reach > PR_COLLISION_POINTS_MAX) {
        LogMsg(LOG_ERROR, "Props: bloat failed: the props' collision points would pass %u (%llu)", PR_COLLISION_POINTS_MAX,
               (unsigned long long)reach);
        return false;
    }
    // The count is not 0 here: the caller builds collision only for a list with props.
    const f32 step = 1.0f / (f32)count;
    f32       t    = 0.0f;
    u32       at   = first;
    for (u32 i = 0; i < count; ++i) {
        if ((u64)at + PR_BLOATED_PROP_BYTES > buffer->Count())
            return BloatFail("short prop record");
        PrBloatedProp record;
        PrBloatedPropRead(buffer->Ptr() + at, &record);
        const u32 n = record.outlineCount;
        if ((u64)at + PR_BLOATED_PROP_BYTES + 8ull * n > buffer->Count())
            return BloatFail("short outline");
        if (record.nameIndex >= charIndex.Count())
            return BloatFail("a prop's name index lies past the names");
        // Looked up for props with the vis mark too, because they still need the model's radius.
        const CacheEntry* entry = b->cache.Find(names + charIndex[record.nameIndex]);
        for (u32 k = 0; k < n; ++k) {
            float2 vertex;
            // Copied bytewise, as the vertices lie in a byte buffer. They are already map
            // positions, so they go in without scaling or turning, at height 0 and in no group.
            std::memcpy(&vertex, buffer->Ptr() + at + PR_BLOATED_PROP_BYTES + 8 * k, 8);
            PrCollisionPoint point{vertex.x, vertex.y, 0.0f, 0, k + 1 == n ? PR_VERTEX_END : 0u, 0, 0};
            b->ungrouped.Add(point);
        }
        record.radius = record.scale * entry->radius;
        // Fills in the radius that PrDataBloat wrote as 0, directly in the finished record.
        std::memcpy(buffer->Ptr() + at + PR_BLOATED_RADIUS_AT, &record.radius, 4);
        if (entry->count && !(record.flags & PR_FLAG_VIS_MARK) &&
            !AddModelVertices(b, i, record, b->cache.Vertices(entry), entry->count))
            return false;
        if (b->progress) {
            t += step;
            b->progress->Set(t);
        }
        at += PR_BLOATED_PROP_BYTES + 8 * n;
    }
    // Ungrouped points must come first: the loop below uses an index into the ungrouped points as
    // an index into the joined array, which was empty before.
    points->Append(b->ungrouped.Ptr(), b->ungrouped.Count());
    points->Append(b->grouped.Ptr(), b->grouped.Count());
    for (u32 i = 0; i < b->ungrouped.Count(); ++i) {
        if (!(b->ungrouped[i].flags & PR_POINT_PORTAL))
            continue;
        // Each portal is the segment from its point to the next one in the joined array, so the
        // very last point has no partner.
        if (i + 1 >= points->Count()) {
            LogMsg(LOG_ERROR, "Props: portal point %u is the last collision point, skipped", i);
            continue;
        }
        portalPoints->Add(float2{(*points)[i].x, (*points)[i].y});
        portalPoints->Add(float2{(*points)[i + 1].x, (*points)[i + 1].y});
    }
    return true;
}

// Writes the value's bytes as they lie in memory. The argument's type decides the width written,
// hence the casts to u8 at some calls.
template <class T>
void Put(TArray<u8>* buffer, const T& value) {
    buffer->Append((const u8*)&value, (u32)sizeof(T));
}

}  // namespace

// Reads the Stripped chunks in their fixed order and appends the Bloated ones. Chunks 1 to 3 have
// no Stripped source and are computed from the props. On false the buffer may already hold part of
// the output, so the caller must not use it.
bool PrDataBloat(u32 dataBytes, const void* data, const char16_t* names, MsProgress* progress, TArray<u8>* buffer) {
    ASSERT_MSG(dataBytes, "dataBytes");
    ASSERT_MSG(data, "data");
    ASSERT_MSG(buffer, "buffer");
    PrReader in{(const u8*)data, (const u8*)data + dataBytes};
    TArray<PrCollisionPoint> points(10);
    TArray<u16>              groupTable(128);
    TArray<float2>           portalPoints(32);

    // Header.
    u32 signature = 0;
    u8  version   = 0;
    if (!in.Take(&signature) || !in.Take(&version))
        return BloatFail("short header");
    // Both accepted versions are read the same way, and the output carries PR_DATA_VERSION
    // whichever came in.
    if (signature != PR_DATA_SIGNATURE || (version != 17 && version != 18))
        return BloatFail("wrong signature or version");
    Put(buffer, PR_DATA_SIGNATURE);
    Put(buffer, (u8)PR_DATA_VERSION);

    // Prop list.
    if (!MsChunkRead(MAP_STAGE_STRIP, &in.cur, in.end, 0, nullptr))
        return BloatFail("no prop list");
    u32 lengthOffset = 0;
    // Written with a length of 0, which MsChunkSetLength fills in once the contents are complete.
    // Each chunk below works the same way, reusing lengthOffset.
    MsChunkWrite(MAP_STAGE_BLOAT, 0, 0, &lengthOffset, buffer);
    u16 count = 0;
    if (!in.Take(&count))
        return BloatFail("short prop list");
    Put(buffer, count);
    if (count) {
        buffer->Resize(buffer->Count() + PR_BLOATED_PROP_BYTES * count, buffer->Count());
        // Kept as an offset, not a pointer, because appending records and outlines can move the
        // buffer.
        const u32 first = buffer->Count();
        // Packed angles divide a full turn into 256 steps, so 64 is about 1.5708 radians.
        const f64 k     = 6.2831854820251465 / 256.0;
        for (u32 i = 0; i < count; ++i) {
            PrStrippedProp packed;
            if (!in.Has(PR_STRIPPED_PROP_BYTES))
                return BloatFail("short prop record");
            PrStrippedPropRead(in.cur, &packed);
            in.cur += PR_STRIPPED_PROP_BYTES;
            const f64 a0 = packed.angles[0] * k, a1 = packed.angles[1] * k, a2 = packed.angles[2] * k;
            PrBloatedProp record;
            record.nameIndex = packed.nameIndex;
            record.position  = packed.position;
            // With all three angles 0, forward is (0, 1, 0) and up is (0, 0, -1), so up runs
            // towards negative z. A third angle of 64 alone turns forward to about (1, 0, 0).
            record.forward   = {(f32)(std::sin(a2) * std::cos(a1) - std::cos(a2) * std::sin(a0) * std::sin(a1)),
                                (f32)(std::cos(a2) * std::cos(a0)),
                                (f32)(-std::sin(a1) * std::sin(a2) - std::cos(a2) * std::sin(a0) * std::cos(a1))};
            record.up        = {(f32)(-std::sin(a1) * std::cos(a0)), (f32)(-std::sin(a0)),
                                (f32)(-std::cos(a1) * std::cos(a0))};
            // Code 0 gives 0.0078125, so the smallest code still leaves a prop with some size, and
            // 128 gives 1.00390625.
            record.scale        = (f32)packed.scaleCode * (1.9921875f / 256.0f) + 0.0078125f;
            // Only a placeholder: the model's radius is known in BuildCollision, which overwrites
            // it.
            record.radius       = 0.0f;
            record.flags        = packed.flags;
            record.outlineCount = packed.outlineCount;
            PrBloatedPropWrite(record, buffer->New(PR_BLOATED_PROP_BYTES));
            for (u32 v = 0; v < packed.outlineCount; ++v) {
                i16 offset[2];
                if (!in.Take(&offset))
                    return BloatFail("short outline");
                // Packed outlines are offsets from the prop: at x = 1000 an offset of -24 gives
                // 976. The vertices follow their record directly, and BuildCollision steps over
                // them by outlineCount.
                const float2 vertex = {(f32)offset[0] + packed.position.x, (f32)offset[1] + packed.position.y};
                Put(buffer, vertex);
            }
        }
        // Made anew for each bloat, so group and portal numbers start over and the model cache
        // ends with this block.
        Builder builder;
        builder.progress = progress;
        if (!BuildCollision(&builder, buffer, first, count, names, &portalPoints, &points))
            return false;
        groupTable.Append(builder.groupTable.Ptr(), builder.groupTable.Count());
    }
    MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, buffer);

    // Collision points, group table, portal points.
    MsChunkWrite(MAP_STAGE_BLOAT, 1, 0, &lengthOffset, buffer);
    // Each table is its element count followed by the raw elements. A map without props still gets
    // the three chunks, with counts of 0.
    Put(buffer, points.Count());
    buffer->Append((const u8*)points.Ptr(), points.Bytes());
    MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, buffer);
    MsChunkWrite(MAP_STAGE_BLOAT, 2, 0, &lengthOffset, buffer);
    Put(buffer, groupTable.Count());
    buffer->Append((const u8*)groupTable.Ptr(), groupTable.Bytes());
    MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, buffer);
    MsChunkWrite(MAP_STAGE_BLOAT, 3, 0, &lengthOffset, buffer);
    Put(buffer, portalPoints.Count());
    buffer->Append((const u8*)portalPoints.Ptr(), portalPoints.Bytes());
    MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, buffer);

    // Key list.
    if (!MsChunkRead(MAP_STAGE_STRIP, &in.cur, in.end, 4, nullptr))
        return BloatFail("no key list");
    u16 keys = 0;
    // The whole list is checked before the copy below, which takes the keys unchanged and moves
    // the cursor by hand.
    if (!in.Take(&keys) || !in.Has(4ull * keys))
        return BloatFail("short key list");
    MsChunkWrite(MAP_STAGE_BLOAT, 4, 0, &lengthOffset, buffer);
    Put(buffer, keys);
    buffer->Append(in.cur, 4u * keys);
    in.cur += 4u * keys;
    MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, buffer);

    // Texture names (optional).
    const u8* saved = in.cur;
    if (!MsChunkRead(MAP_STAGE_STRIP, &in.cur, in.end, 6, nullptr)) {
        // The cursor goes back to where it stood, so that the end chunk is looked for from the
        // same place.
        in.cur = saved;
    } else {
        MsChunkWrite(MAP_STAGE_BLOAT, 6, 0, &lengthOffset, buffer);
        u8  reserved = 0;
        u16 textures = 0;
        if (!in.Take(&reserved) || reserved)
            return BloatFail("texture names without their reserved zero");
        Put(buffer, (u8)0);
        if (!in.Take(&textures) || !in.Has(4ull * textures))
            return BloatFail("short texture names");
        Put(buffer, textures);
        buffer->Append(in.cur, 4u * textures);
        in.cur += 4u * textures;
        MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, buffer);
    }

    // End.
    if (!MsChunkRead(MAP_STAGE_STRIP, &in.cur, in.end, MS_CHUNK_TAG_END, nullptr))
        return BloatFail("no end");
    // The end chunk has no contents, but its length is set like that of the others.
    MsChunkWrite(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, &lengthOffset, buffer);
    MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, buffer);
    return true;
}
