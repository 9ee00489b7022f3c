// The Environment chunk's reader: eight tables of shared entries (cloud layer, post-processing,
// fog and haze, light colours, name, sky, water, wind), the global record, the zones, the tags
// and the optional polygons, each a Stripped record, ended by the end record.
#include "Engine/Map/Environment/EnvPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Services/Polygon.h"

#include <cstring>
#include <vector>

namespace {

// The first TABLES record tags, 0 to 7, are the table numbers themselves: ReadTable passes t as
// the tag, so the order of the tables here is the order in the data.
constexpr u32 TABLES         = 8;
constexpr u32 NO_NAME        = 0xFFFF;
constexpr u32 TAG_GLOBAL     = 8;
constexpr u32 TAG_ZONES      = 9;
constexpr u32 TAG_TAGS       = 11;
constexpr u32 TAG_POLYGONS   = 12;
constexpr u32 ZONE_BYTES     = 32;
constexpr u32 TAG_BYTES      = 5;
constexpr u32 GLOBAL_BYTES   = 17;
constexpr u32 WATER_KINDS    = 4;
constexpr f32 HALF_PI        = ENV_TWO_PI / 4.0f;
// The longer entry has one more byte at offset 15, which DecodeSky reads for that size alone.
constexpr u32 SKY_BYTES[2]   = {15, 16};  // format 0, any other format
// Sizes in table order. They must agree with the strides and offsets written out in DecodeRecord.
// The sky slot is 0 because ReadTable takes that size from ImportState::skyBytes.
constexpr u32 ENTRY_BYTES[8] = {10, 6, 19, 8, 2, 0, 57, 4};

// State shared by the readers of one import. The table and name pointers borrow the caller's
// memory, so both buffers must stay in place until EnvDataImport returns.
struct ImportState {
    u32                          skyBytes = SKY_BYTES[0];
    EnvContext*                  env      = nullptr;
    std::vector<const char16_t*> names;
    bool                         hasGlobal = false;
    const u8*                    table[TABLES] = {};
    u32                          count[TABLES] = {};
    const char*                  error = nullptr;
};

// Copies the bytes because entries are packed and a field may stand at an odd address. It checks
// no bounds: the caller must have proved that the bytes are there.
template <class T>
T Get(const u8* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// On a short remainder it returns false and leaves both the cursor and the output as they were.
// The cursor must not be past the end, or the unsigned difference would look huge.
template <class T>
bool Take(const u8** cur, const u8* end, T* out) {
    if ((size_t)(end - *cur) < sizeof(T))
        return false;
    std::memcpy((void*)out, *cur, sizeof(T));
    *cur += sizeof(T);
    return true;
}

// Keeps the first message, so an outer reader may call it again with a more general one without
// hiding the cause. The constant false lets callers return the call directly.
bool Fail(ImportState& st, const char* what) {
    if (!st.error)
        st.error = what;
    return false;
}

// A name of the dependency list; the strings are the caller's until the record is interned.
bool Name(ImportState& st, u16 index, const char16_t** out) {
    // The marker for no name succeeds with null, and so must be tested before the range check,
    // which would refuse it.
    if (index == NO_NAME) {
        *out = nullptr;
        return true;
    }
    if (index >= st.names.size())
        return Fail(st, "a name index lies past the dependency list");
    *out = st.names[index];
    return true;
}

// Divides by 256, not 255: 128 gives 0.5 and 255 gives 0.99609375, so 1.0 is never reached.
f32 Byte256(u8 value) {
    return (f32)value / 256.0f;
}

bool DecodeSky(ImportState& st, const u8* e, EnvSettings* r) {
    r->sky[0] = Byte256(e[0]);
    // In the 15-byte form offset 15 already belongs to the next entry, or lies past the table, so
    // the value is set to 0 instead.
    r->sky[1] = st.skyBytes == SKY_BYTES[1] ? Byte256(e[15]) : 0.0f;
    r->sky[2] = Byte256(e[9]);
    for (u32 i = 0; i < 3; ++i)
        if (!Name(st, Get<u16>(e + 1 + 2 * i), &r->skyTextures[i]))
            return false;
    // Maps 16 bits to the range from -1 to just under 1: 0 gives -1, 32768 gives 0 and 65535 gives
    // about 0.99997.
    r->sky2[0] = (f32)Get<u16>(e + 10) / 32768.0f - 1.0f;
    r->sky2[1] = (f32)Get<u16>(e + 12) / 32768.0f - 1.0f;
    r->sky2[2] = Byte256(e[14]);
    return Name(st, Get<u16>(e + 7), &r->skyName);
}

// The table-derived groups of a record from its eight entry indices; the override flags follow
// the indices that are not 0. The strings are left uninterned.
bool DecodeRecord(ImportState& st, const u16 index[TABLES], EnvSettings* r) {
    // All eight indices are checked before a pointer is formed from one. Index 0 needs an entry
    // too, so an empty table makes every record fail.
    for (u32 t = 0; t < TABLES; ++t)
        if (index[t] >= st.count[t])
            return Fail(st, "an entry index lies past its table");
    const u8* e = st.table[0] + 10u * index[0];
    r->cloud[0] = Byte256(e[0]);
    r->cloud[1] = Byte256(e[1]);
    r->cloud[2] = (f32)Get<u32>(e + 2);
    // Spreads the byte over 1 to just under 16: 0 gives 1, 128 gives 8.5.
    r->cloud[3] = 1.0f + (f32)e[6] * 15.0f / 256.0f;
    r->cloud[4] = Byte256(e[7]);
    if (!Name(st, Get<u16>(e + 8), &r->cloudTexture))
        return false;

    e             = st.table[1] + 6u * index[1];
    r->bloom      = Byte256(e[0]);
    r->tintValue  = Byte256(e[1]);
    r->tintAmount = Byte256(e[2]);
    std::memcpy(r->tintColour, e + 3, 3);

    e = st.table[2] + 19u * index[2];
    std::memcpy(r->fogColour, e, 3);
    r->fogStart = (f32)Get<u32>(e + 3);
    r->fogEnd   = (f32)Get<u32>(e + 7);
    r->hazeNear = (f32)Get<s32>(e + 11);
    r->hazeFar  = (f32)Get<s32>(e + 15);

    e = st.table[3] + 8u * index[3];
    std::memcpy(r->ambientColour, e, 3);
    r->ambientIntensity = Byte256(e[3]);
    std::memcpy(r->sunColour, e + 4, 3);
    r->sunIntensity = Byte256(e[7]);

    e = st.table[4] + 2u * index[4];
    if (!Name(st, Get<u16>(e), &r->name))
        return false;

    if (!DecodeSky(st, st.table[5] + st.skyBytes * index[5], r))
        return false;

    e = st.table[6] + 57u * index[6];
    // Refused here so that waterModes[0] stays in 0 to 3 for its users.
    if (e[0] >= WATER_KINDS)
        return Fail(st, "a water kind above 3");
    r->waterModes[0] = e[0];
    r->waterModes[1] = e[1] & 7u;
    r->waterValue    = Get<f32>(e + 5);
    // The nine factors fill offsets 9 to 44; the two colours and two name indices after them
    // complete the 57 bytes.
    for (u32 i = 0; i < 9; ++i)
        r->waterFactors[i] = Get<f32>(e + 9 + 4 * i);
    r->waterColours[0] = Get<u32>(e + 45);
    r->waterColours[1] = Get<u32>(e + 49);
    if (!Name(st, Get<u16>(e + 53), &r->waterTextures[0]) || !Name(st, Get<u16>(e + 55), &r->waterTextures[1]))
        return false;

    e          = st.table[7] + 4u * index[7];
    r->wind[0] = (f32)e[0] * (ENV_TWO_PI / 256.0f);
    r->wind[1] = (f32)e[1] * (ENV_TWO_PI / 256.0f);
    // Bytes 0 to 64 stay between 0 and a quarter turn; larger ones become the same angle less a
    // full turn. 192 is three quarters of a turn and ends as minus a quarter.
    if (r->wind[1] > HALF_PI)
        r->wind[1] -= ENV_TWO_PI;
    r->wind[2] = Byte256(e[2]);
    r->wind[3] = (f32)e[3] * 1000.0f / 256.0f;

    // Listed in table order, since the loop below pairs BITS[t] with index[t].
    constexpr u32 BITS[TABLES] = {ENV_FLAG_CLOUD, ENV_FLAG_POST, ENV_FLAG_FOG,   ENV_FLAG_LIGHT,
                                  0x20,           ENV_FLAG_SKY,  ENV_FLAG_WATER, ENV_FLAG_WIND};
    // Starts from 0 because a zone arrives as a copy of the global record, whose flags are all
    // set. A zone with only index[2] not 0 ends with ENV_FLAG_FOG alone.
    r->flags = 0;
    for (u32 t = 0; t < TABLES; ++t)
        if (index[t])
            r->flags |= BITS[t];
    return true;
}

// The body of the record with this tag: the cursor stands after its tag byte.
bool TaggedRecord(ImportState& st, const u8** cur, const u8* end, u32 tag, const char* missing) {
    return MsChunkRead(MAP_STAGE_STRIP, cur, end, tag, nullptr) || Fail(st, missing);
}

// Notes where the entries lie and steps over them; nothing is decoded until a record refers to
// them.
bool ReadTable(ImportState& st, u32 t, const u8** cur, const u8* end) {
    static const char* const MISSING[TABLES] = {"no cloud table", "no post-processing table", "no fog table",
                                                "no light table", "no name table",            "no sky table",
                                                "no water table", "no wind table"};
    u16 count = 0;
    if (!TaggedRecord(st, cur, end, t, MISSING[t]) || !Take(cur, end, &count))
        return Fail(st, MISSING[t]);
    const u32 size = t == 5 ? st.skyBytes : ENTRY_BYTES[t];
    // Checked before the cursor moves. With a 16-bit count the product is at most 65535 * 57, so
    // it can't overflow.
    if ((size_t)(end - *cur) < (size_t)count * size)
        return Fail(st, "a table runs past the data");
    st.table[t] = *cur;
    st.count[t] = count;
    *cur += (size_t)count * size;
    return true;
}

// Must run after all tables and before ReadZones, which copies the finished global record into
// each zone.
bool ReadGlobal(ImportState& st, const u8** cur, const u8* end) {
    if (!TaggedRecord(st, cur, end, TAG_GLOBAL, "no global environment"))
        return false;
    if ((size_t)(end - *cur) < GLOBAL_BYTES)
        return Fail(st, "a short global environment");
    u16 index[TABLES];
    // Eight 16-bit indices take bytes 0 to 15; byte 16 is the sun angle, in 256ths of a turn.
    std::memcpy(index, *cur, sizeof(index));
    EnvSettings& g = st.env->global;
    EnvRecordRelease(g);
    g          = EnvSettings();
    g.sunAngle = (f32)(*cur)[16] * (ENV_TWO_PI / 256.0f);
    *cur += GLOBAL_BYTES;
    // Decoding goes into a copy, so env->global never holds a borrowed string: if an index is bad,
    // it keeps just the defaults and the sun angle.
    EnvSettings decoded = g;
    if (!DecodeRecord(st, index, &decoded))
        return false;
    EnvRecordIntern(decoded);
    // Set after DecodeRecord, which would otherwise leave only the bits of the indices that are
    // not 0.
    decoded.flags = 0xFFFFFFFF;
    g             = decoded;
    st.hasGlobal  = true;
    return true;
}

bool ReadZones(ImportState& st, const u8** cur, const u8* end) {
    u16 count = 0;
    if (!TaggedRecord(st, cur, end, TAG_ZONES, "no local environments") || !Take(cur, end, &count))
        return Fail(st, "no local environments");
    if ((size_t)(end - *cur) < (size_t)count * ZONE_BYTES)
        return Fail(st, "the local environments run past the data");
    st.env->zones.reserve(st.env->zones.size() + count);
    // Each entry is 16 bytes of indices, a signed centre and two unsigned radii.
    for (u32 i = 0; i < count; ++i, *cur += ZONE_BYTES) {
        const u8* e = *cur;
        u16       index[TABLES];
        std::memcpy(index, e, sizeof(index));
        // The global record's values stand for every group the zone does not override.
        EnvSettings s = st.env->global;
        s.centreX     = (f32)Get<s32>(e + 16);
        s.centreY     = (f32)Get<s32>(e + 20);
        const f32 inner = (f32)Get<u32>(e + 24), outer = (f32)Get<u32>(e + 28);
        // Radii are stored squared: 300 in the data becomes 90000.
        s.inner = inner * inner;
        s.outer = outer * outer;
        // An index of 0 still decodes entry 0 of its table, so what lasts from the copied global
        // record is what lies outside the tables, such as sunAngle.
        if (!DecodeRecord(st, index, &s))
            return false;
        // Interned only once the whole record has decoded; a zone that fails is neither interned
        // nor added.
        EnvRecordIntern(s);
        EnvZone* zone = new EnvZone;
        zone->s       = s;
        st.env->zones.push_back(zone);
    }
    return true;
}

// Needs the zones in place, as each index is checked against their number. An entry is a 16-bit
// key, a 16-bit index and a flag byte.
bool ReadTags(ImportState& st, const u8** cur, const u8* end) {
    u16 count = 0;
    if (!TaggedRecord(st, cur, end, TAG_TAGS, "no environment tags") || !Take(cur, end, &count))
        return Fail(st, "no environment tags");
    if ((size_t)(end - *cur) < (size_t)count * TAG_BYTES)
        return Fail(st, "the environment tags run past the data");
    for (u32 i = 0; i < count; ++i, *cur += TAG_BYTES) {
        const u8* e     = *cur;
        const u16 index = Get<u16>(e + 2);
        EnvTag    tag;
        tag.flags = e[4] & 1u;
        if (index == 0xFFFF) {
            if (!st.hasGlobal)
                return Fail(st, "a tag of the global environment before it was read");
            tag.index = ENV_GLOBAL;
        } else if (index >= st.env->zones.size()) {
            return Fail(st, "a tag names a missing environment");
        } else {
            tag.index = index;
        }
        // A repeated key replaces the earlier tag, so the last entry wins.
        st.env->tags[Get<u16>(e)] = tag;
    }
    return true;
}

bool ReadPolygons(ImportState& st, const u8** cur, const u8* end) {
    // Kept so that, when there are no polygons, the end record is looked for at the same place.
    const u8* saved = *cur;
    if (!MsChunkRead(MAP_STAGE_STRIP, cur, end, TAG_POLYGONS, nullptr)) {
        *cur = saved;  // the record is optional
        return true;
    }
    u16 count = 0;
    if (!Take(cur, end, &count))
        return Fail(st, "a short polygon list");
    // The zones whose points grew, each once: their circles are taken over all their points after
    // the list, not after each entry, which for many entries of one zone would measure its
    // points again for every entry.
    std::vector<EnvZone*> grown;
    for (u32 i = 0; i < count; ++i) {
        u8  n     = 0;
        u16 index = 0;
        if (!Take(cur, end, &n) || !Take(cur, end, &index) || (size_t)(end - *cur) < 8u * n)
            return Fail(st, "a short polygon");
        // Tested before the empty case, so even an entry without points must name an existing
        // zone.
        if (index >= st.env->zones.size())
            return Fail(st, "a polygon names a missing environment");
        EnvZone* zone = st.env->zones[index];
        // An entry without points leaves the zone's centre and radius as they were.
        if (!n)
            continue;
        // Only the first entry with points finds the polygon empty, which is what keeps a zone
        // from being listed twice.
        if (zone->polygon.empty())
            grown.push_back(zone);
        for (u32 k = 0; k < n; ++k, *cur += 8)
            zone->polygon.push_back({Get<f32>(*cur), Get<f32>(*cur + 4)});
    }
    for (EnvZone* zone : grown) {
        float2 centre{};
        // The circle replaces the centre and outer value read with the zone; inner stays as it
        // was.
        PolygonBoundingCircle(zone->polygon.data(), (u32)zone->polygon.size(), &centre, &zone->s.outer);
        zone->s.centreX = centre.x;
        zone->s.centreY = centre.y;
    }
    return true;
}

}  // namespace

// Reads the chunk strictly in order and returns a new context that the caller owns, or null after
// logging the first error.
EnvContext* EnvDataImport(u32 bytes, const void* data, const char16_t* names) {
    ASSERT_MSG(data || !bytes, "data");
    ImportState st;
    st.env = new EnvContext;
    // The list is a run of terminated strings closed by an empty one; a null list counts as no
    // names.
    for (const char16_t* name = names; name && name[0]; name += std::char_traits<char16_t>::length(name) + 1)
        st.names.push_back(name);

    const u8* cur = (const u8*)data;
    const u8* end = cur + bytes;
    u32       signature = 0;
    u16       version = 0, format = 0;
    bool      ok = Take(&cur, end, &signature) && Take(&cur, end, &version) && Take(&cur, end, &format);
    if (!ok || signature != ENV_DATA_SIGNATURE)
        ok = Fail(st, "no environment header");
    else if (version != ENV_DATA_VERSION)
        ok = Fail(st, "wrong version");
    // Must be set before the tables are read, because ReadTable and DecodeSky both depend on it.
    st.skyBytes = SKY_BYTES[format ? 1 : 0];
    for (u32 t = 0; ok && t < TABLES; ++t)
        ok = ReadTable(st, t, &cur, end);
    // The order matters: zones copy the global record, and tags and polygons refer to zones by
    // index. The first failure skips the rest.
    ok = ok && ReadGlobal(st, &cur, end) && ReadZones(st, &cur, end) && ReadTags(st, &cur, end) &&
         ReadPolygons(st, &cur, end);
    if (ok && !MsChunkRead(MAP_STAGE_STRIP, &cur, end, MS_CHUNK_TAG_END, nullptr))
        ok = Fail(st, "no end record");
    if (!ok) {
        LogMsg(LOG_ERROR, "Environment chunk not accepted: %s", st.error ? st.error : "damaged data");
        EnvFreeRecords(st.env);
        return nullptr;
    }
    return st.env;
}
