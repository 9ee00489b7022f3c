// The props layer's import: Bloated data into a filled props context.
#include "Engine/Map/Props/PropsPriv.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Services/MsChunk.h"

#include <cmath>

namespace {

// Returns false in each case, so a reader can log and fail in one return statement and
// PrDataImport can use it inside its condition.
bool ImportFail(const char* what) {
    LogMsg(LOG_ERROR, "Props: import failed: %s", what);
    return false;
}

struct Import {
    Props*          props;
    // The read position shared by the readers. Each one moves it past what it used, so they must
    // run in the order of the data.
    PrReader        in;
    const char16_t* names;
    // Where each name starts within names. Filled by the first reader that needs it, because a map
    // without props may never need it.
    TArray<u32>     charIndex{64};
    // Non-zero keeps records 1 to 3; otherwise they are checked for length and stepped over.
    u32             keep;
};

bool ReadHeader(Import* im) {
    u32 signature = 0;
    u8  version   = 0;
    if (!im->in.Take(&signature) || !im->in.Take(&version))
        return ImportFail("short header");
    if (signature != PR_DATA_SIGNATURE || (version != 17 && version != 18))
        return ImportFail("wrong signature or version");
    return true;
}

// Rejects values that would spoil later geometry, then makes the prop and files it for the
// visibility search. The range tests are negated comparisons, so a value that is no number fails
// them too.
bool CreateProp(Import* im, const PrBloatedProp& record, u32 index) {
    Props* props = im->props;
    if (!IPrFinite(record.position) || !IPrFinite(record.up) || !IPrFinite(record.forward))
        return ImportFail("a prop's position or vectors are no numbers");
    // The scale reaches the model's transform, which takes (0, 10000) only.
    if (!(record.scale > 0.0f && record.scale < 10000.0f))
        return ImportFail("a prop's scale lies outside (0, 10000)");
    if (!(record.radius >= 0.0f && std::isfinite(record.radius)))
        return ImportFail("a prop's radius is negative or no number");
    IProps::Prop* prop = IPrNewProp(props);
    // Added to the array before anything else can fail, because PrDestroy finds the props to
    // release through it.
    props->propArray.Add(prop);
    prop->index     = index;
    prop->position  = record.position;
    prop->forward   = record.forward;
    prop->up        = record.up;
    prop->scale     = record.scale;
    prop->modelData = IPrFindModelData(props, im->names + im->charIndex[record.nameIndex]);
    prop->flags     = record.flags;
    f32 radius      = record.radius;
    // A zero radius means none was stored: the shared model bounds times the scale stand in if
    // known, otherwise the default. IPrCreateModel files the prop again by its real bounds later.
    if (radius == 0.0f)
        radius = prop->modelData->radius != 0.0f ? prop->modelData->radius * prop->scale : PR_DEFAULT_RADIUS;
    // Props that are never culled stay out of the partition and are added to each frame's lists
    // directly.
    if (prop->flags & PR_FLAG_NEVER_CULLED)
        props->alwaysList.Add(prop);
    else if (!IPrPartitionInsert(props, prop, radius)) {
        LogMsg(LOG_ERROR, "Props: import failed: prop %u would take the props past %llu cells of the partition", index,
               (unsigned long long)PARTITION_FILINGS_MAX);
        return false;
    }
    return true;
}

bool ReadProps(Import* im) {
    if (!MsChunkRead(MAP_STAGE_BLOAT, &im->in.cur, im->in.end, 0, nullptr))
        return ImportFail("no prop list");
    u16 count = 0;
    if (!im->in.Take(&count))
        return ImportFail("short prop list");
    if (!count)
        return true;
    IPrIndexNames(im->names, &im->charIndex);
    Props* props = im->props;
    props->propArray.Resize(props->propArray.Count() + count, props->propArray.Count());
    for (u32 i = 0; i < count; ++i) {
        PrBloatedProp record;
        if (!im->in.Has(PR_BLOATED_PROP_BYTES))
            return ImportFail("short prop record");
        PrBloatedPropRead(im->in.cur, &record);
        im->in.cur += PR_BLOATED_PROP_BYTES;
        // CreateProp uses this index without a test of its own, so the check has to come first.
        if (record.nameIndex >= im->charIndex.Count())
            return ImportFail("a prop's name index lies past the names");
        if (!CreateProp(im, record, i))
            return false;
        const u32 n = record.outlineCount;
        if (!n)
            continue;
        if (!im->in.Has((u64)n * sizeof(float2)))
            return ImportFail("short outline");
        // The prop CreateProp has just added. Its outline is kept as a start index and a count,
        // since the shared vertex array can move in memory as it grows.
        IProps::Prop* prop = *props->propArray.Top();
        prop->outlineStart = props->m_vertexArray.Count();
        prop->outlineCount = n;
        std::memcpy((void*)props->m_vertexArray.New(n), im->in.cur, n * sizeof(float2));
        im->in.cur += n * sizeof(float2);
    }
    return true;
}

// Records 1 to 3: a u32 count of fixed-size elements, kept only for the path builder.
template <class T>
bool ReadBuildRecord(Import* im, u32 tag, TArray<T>* out, const char* what) {
    if (!MsChunkRead(MAP_STAGE_BLOAT, &im->in.cur, im->in.end, tag, nullptr))
        return ImportFail(what);
    u32 count = 0;
    // The product is taken in 64 bits. With 8-byte elements a count of 536,870,913 needs
    // 4,294,967,304 bytes, which in 32 bits would wrap to 8 and pass the length test.
    if (!im->in.Take(&count) || !im->in.Has((u64)count * sizeof(T)))
        return ImportFail(what);
    if (im->keep) {
        out->SetCount(count);
        if (count)
            std::memcpy((void*)out->Ptr(), im->in.cur, (size_t)count * sizeof(T));
    }
    im->in.cur += (size_t)count * sizeof(T);
    return true;
}

// Ties keys to props, so it must run after ReadProps. If two keys name one prop, the prop keeps
// the later record.
bool ReadKeys(Import* im) {
    if (!MsChunkRead(MAP_STAGE_BLOAT, &im->in.cur, im->in.end, 4, nullptr))
        return ImportFail("no key list");
    u16 count = 0;
    if (!im->in.Take(&count))
        return ImportFail("short key list");
    if (!count)
        return true;
    if (!im->in.Has((u64)count * 4))
        return ImportFail("short key list");
    Props* props = im->props;
    // The array gets its full size at once because the hash links the records where they lie;
    // growing it afterwards would break those links.
    props->keyRecords.SetCount(count);
    // Every record is constructed before the first is read. If a bad index stops the loop below,
    // PrDestroy still looks at the link of each record, including those not reached.
    for (u32 i = 0; i < count; ++i)
        new (props->keyRecords.At(i)) PrKeyRecord;
    for (u32 i = 0; i < count; ++i) {
        u16 key = 0, index = 0;
        im->in.Take(&key);
        im->in.Take(&index);
        if (index >= props->propArray.Count())
            return ImportFail("a key names no prop");
        PrKeyRecord* record = props->keyRecords.At(i);
        record->SetKey(key);
        record->propIndex = index;
        props->keyHash.Add(record, record->GetHash());
        IProps::Prop* prop = props->propArray[index];
        prop->keyRecord    = record;
        if (!(prop->flags & PR_FLAG_KEY_KEEPS))
            prop->flags |= PR_FLAG_KEYED;
    }
    return true;
}

// This chunk is optional. When it is absent the position is put back, so that the end chunk is
// looked for at the same place.
bool ReadTextureNames(Import* im) {
    const u8* saved = im->in.cur;
    if (!MsChunkRead(MAP_STAGE_BLOAT, &im->in.cur, im->in.end, 6, nullptr)) {
        im->in.cur = saved;
        return true;
    }
    u8  reserved = 0;
    u16 count    = 0;
    if (!im->in.Take(&reserved) || reserved)
        return ImportFail("texture names without their reserved zero");
    if (!im->in.Take(&count))
        return ImportFail("short texture names");
    if (count && im->charIndex.Count() == 0)
        IPrIndexNames(im->names, &im->charIndex);
    Props* props = im->props;
    for (u32 i = 0; i < count; ++i) {
        u16 index = 0, name = 0;
        if (!im->in.Take(&index) || !im->in.Take(&name))
            return ImportFail("short texture names");
        if (index >= props->propArray.Count())
            return ImportFail("a texture name names no prop");
        IProps::Prop* prop = props->propArray[index];
        // One prop may be named more than once; the later name replaces the earlier, whose copy is
        // freed here.
        MemFree(prop->textureName);
        // A name index past the list leaves the prop without a replacement texture and does not
        // fail the import, unlike a bad prop index above.
        prop->textureName = name < im->charIndex.Count() ? StrDup(im->names + im->charIndex[name]) : nullptr;
    }
    return true;
}

}  // namespace

// Fields are packed without padding, so the floats start at odd alignments such as byte 2 and have
// to be copied out. The caller checks that the whole record is there. PrBloatedPropWrite uses the
// same offsets, and the two must change together.
void PrBloatedPropRead(const u8* b, PrBloatedProp* r) {
    std::memcpy(&r->nameIndex, b, 2);
    std::memcpy(&r->position, b + 2, 12);
    std::memcpy(&r->up, b + 14, 12);
    std::memcpy(&r->forward, b + 26, 12);
    std::memcpy(&r->scale, b + 38, 4);
    std::memcpy(&r->radius, b + PR_BLOATED_RADIUS_AT, 4);
    r->flags        = b[46];
    r->outlineCount = b[47];
}

void PrBloatedPropWrite(const PrBloatedProp& r, u8* b) {
    std::memcpy(b, &r.nameIndex, 2);
    std::memcpy(b + 2, &r.position, 12);
    std::memcpy(b + 14, &r.up, 12);
    std::memcpy(b + 26, &r.forward, 12);
    std::memcpy(b + 38, &r.scale, 4);
    std::memcpy(b + PR_BLOATED_RADIUS_AT, &r.radius, 4);
    b[46] = r.flags;
    b[47] = r.outlineCount;
}

// A stripped record takes 20 bytes: the orientation is three angle bytes at 14 and the scale a
// single code at 17, and both are handed on undecoded.
void PrStrippedPropRead(const u8* b, PrStrippedProp* r) {
    std::memcpy(&r->nameIndex, b, 2);
    std::memcpy(&r->position, b + 2, 12);
    std::memcpy(r->angles, b + 14, 3);
    r->scaleCode    = b[17];
    r->flags        = b[18];
    r->outlineCount = b[19];
}

// The names lie end to end, each closed by a zero, with an empty name closing the list. For "ab"
// and "cde" the starts are 0 and 3, and the scan stops at 7. The output must come in empty, and a
// null list leaves it so.
void IPrIndexNames(const char16_t* names, TArray<u32>* charIndex) {
    ASSERT_MSG(!charIndex->Count(), "!m_charIndex.Count()");
    if (!names)
        return;
    for (u32 at = 0; names[at];) {
        charIndex->Add(at);
        while (names[at])
            ++at;
        ++at;
    }
}

Props* PrDataImport(const f32 mapRect[4], u32 dataBytes, const void* data, const char16_t* names, u32 keepBuildData) {
    ASSERT_MSG(dataBytes, "dataBytes");
    ASSERT_MSG(data, "data");
    Import im{PrCreate(mapRect), {(const u8*)data, (const u8*)data + dataBytes}, names, TArray<u32>(64), keepBuildData};
    Props* props = im.props;
    // The chain stops at the first reader that fails, and its order is the order of the chunks.
    // Keys and texture names refer to props by index, so they can only follow the prop list.
    const bool ok = ReadHeader(&im) && ReadProps(&im) &&
                    ReadBuildRecord(&im, 1, &props->collisionPoints, "short collision points") &&
                    ReadBuildRecord(&im, 2, &props->groupTable, "short group table") &&
                    ReadBuildRecord(&im, 3, &props->portalPoints, "short portal points") && ReadKeys(&im) &&
                    ReadTextureNames(&im) &&
                    (MsChunkRead(MAP_STAGE_BLOAT, &im.in.cur, im.in.end, MS_CHUNK_TAG_END, nullptr) || ImportFail("no end"));
    if (!ok) {
        // Whatever was read so far hangs off the context, so one call releases it and the caller
        // sees either a full context or null.
        PrDestroy(props);
        return nullptr;
    }
    return props;
}
