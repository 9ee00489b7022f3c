// The zone layer's bloat: Stripped data to the Bloated form, with each zone's cell classes
// computed from its edge tree in a temporary layer object in bloat mode. Keeps no module-wide
// state, so that it may run on the downloader's thread.
#include "Engine/Map/Zones/ZnData.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Services/MsChunk.h"

#include <cmath>
#include <cstring>

namespace {

bool BloatFail(const char* why) {
    LogMsg(LOG_ERROR, "Zones: damaged Stripped layer data (%s)", why);
    return false;
}

// Writes the value's bytes with no padding, so the argument's type fixes the field width. A value
// of another type would shift all fields that the import reads after it.
template <class T>
void Put(TArray<u8>* out, T value) {
    out->Append((const u8*)&value, (u32)sizeof(T));
}

// A record copied as it is: tag, u32 length, body.
bool CopyRecord(ZnReader* in, TArray<u8>* out) {
    // Has to come first: the subtraction in the length test below would wrap if fewer bytes than a
    // header were left.
    if (in->Left() < MS_CHUNK_HEADER_BYTES)
        return false;
    u32 length = 0;
    // The length follows the one-byte tag and so may be unaligned, hence the copy.
    memcpy(&length, in->at + 1, 4);
    if ((u64)length > in->Left() - MS_CHUNK_HEADER_BYTES)
        return false;
    out->Append(in->at, MS_CHUNK_HEADER_BYTES + length);
    in->at += MS_CHUNK_HEADER_BYTES + length;
    return true;
}

// Rewrites the definitions without their names and otherwise unchanged. The array contents are
// copied unread; ZnCheckDefArrays judges them at import.
bool BloatDefinitions(ZnReader* in, TArray<u8>* out) {
    if (!MsChunkRead(MAP_STAGE_STRIP, &in->at, in->end, TAG_DEFINITIONS, nullptr))
        return BloatFail("no definition record");
    u32 count = 0;
    if (!in->U32(&count))
        return BloatFail("short definition record");
    u32 lengthOffset = 0;
    // The record's size is not known until the names are dropped, so a length of 0 is written here
    // and MsChunkSetLength fills in the real one after the loop.
    MsChunkWrite(MAP_STAGE_BLOAT, TAG_DEFINITIONS, 0, &lengthOffset, out);
    Put(out, count);
    for (u32 i = 0; i < count; ++i) {
        u32 id = 0, a = 0, d = 0;
        if (!in->U32(&id))
            return BloatFail("short definition");
        const char16_t* cursor = (const char16_t*)in->at;
        // Moves the cursor behind the name's terminator, where the two counts begin. The name
        // itself is not written out.
        if (!StrReadTerminated(&cursor, in->end))
            return BloatFail("definition name without its end");
        in->at = (const u8*)cursor;
        if (!in->U32(&a) || !in->U32(&d))
            return BloatFail("short definition");
        const u64 need = (u64)ZN_DEF_ENTRY_BYTES * a + (u64)ZN_DEF_VARIANT_BYTES * d;
        if (need >= in->Left())  // the later records follow
            return BloatFail("definition arrays past the data");
        Put(out, id);
        Put(out, a);
        Put(out, d);
        out->Append(in->at, (u32)need);
        in->at += need;
    }
    MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, out);
    return true;
}

// One zone as read in the first pass of BloatZones. The vertices pointer refers to the Stripped
// input, which must stay in place until the zone record is written.
struct StrippedZone {
    u32           id;
    u8            seed;
    f32           height;
    u32           n;
    const u8*     vertices;
    IZones::Zone* zone;  // null for fewer than 3 or more than ZN_ZONE_MAX_VERTICES vertices
};

// Works in two passes: the first reads all zones and adds up the bytes their cell classes will
// take, the second builds the zones. Data over the limit is thus refused before any edge tree is
// built by Create.
bool BloatZones(const f32 mapRect[4], u32 mapFlags, ZnReader* in, TArray<u8>* out) {
    if (!MsChunkRead(MAP_STAGE_STRIP, &in->at, in->end, TAG_ZONES, nullptr))
        return BloatFail("no zone record");
    u32 count = 0;
    if (!in->U32(&count))
        return BloatFail("short zone record");
    // From here on errors clear ok instead of returning, so that the temporary layer reaches
    // ZnDestroy at the end.
    Zones*               zones = ZnNewZones(mapRect, mapFlags, false);
    TArray<StrippedZone> kept(64);
    TArray<float2>       scratch(32);
    bool                 ok        = true;
    u64                  cellBytes = 0;
    for (u32 i = 0; ok && i < count; ++i) {
        StrippedZone z = {};
        u16          q = 0;
        if (!in->U32(&z.id) || !in->U8(&z.seed) || !in->U16(&q) || !in->U32(&z.n)) {
            ok = BloatFail("short zone");
            break;
        }
        if ((u64)z.n * 8 > in->Left()) {
            ok = BloatFail("zone vertices past the data");
            break;
        }
        z.vertices = in->at;
        in->at += (size_t)z.n * 8;
        // Maps the 16-bit value to heights from -25000 in steps of 50000 / 65536: 0 gives -25000,
        // 32768 gives 0 and 65535 about 24999.24. The import rounds the result to a whole number.
        z.height = (f32)((double)q * 0.762939453125 - 25000.0);
        scratch.SetCount(z.n);
        if (z.n)
            memcpy((void*)scratch.Ptr(), z.vertices, (size_t)z.n * 8);
        for (const float2& v : scratch)
            if (!std::isfinite(v.x) || !std::isfinite(v.y)) {
                ok = BloatFail("zone vertex not a finite number");
                // Leaves just the vertex loop; the cleared ok ends the zone loop.
                break;
            }
        // A zone of fewer than 3 vertices has no shape, one of more than 100 is too many: the
        // import leaves both out, so neither gets an edge tree or cell classes (the tree of a
        // polygon of n crossing edges has up to n * n / 2 nodes: 20,000 vertices would take
        // gigabytes and hours).
        if (ok && z.n >= 3 && z.n <= ZN_ZONE_MAX_VERTICES)
            cellBytes += zones->zones.CellClassBytes(scratch.Ptr(), z.n);
        // Zones of an unusable vertex count are kept too, because the record is written with the
        // original count and needs an entry for each.
        kept.Add(z);
    }
    if (ok && cellBytes > ZN_CELL_CLASS_BYTES_MAX) {
        LogMsg(LOG_ERROR, "Zones: damaged Stripped layer data (its zones take %llu bytes of cell classes, more than %llu)",
               (unsigned long long)cellBytes, (unsigned long long)ZN_CELL_CLASS_BYTES_MAX);
        ok = false;
    }
    for (u32 i = 0; ok && i < kept.Count(); ++i) {
        StrippedZone& z = kept[i];
        if (z.n < 3 || z.n > ZN_ZONE_MAX_VERTICES)
            continue;
        scratch.SetCount(z.n);
        memcpy((void*)scratch.Ptr(), z.vertices, (size_t)z.n * 8);
        // Id 0, since the temporary layer holds no definitions; the zone's real id is written from
        // z.id below. The offset value asks Create to compute the classes, so there is no
        // rectangle to pass.
        z.zone = zones->zones.Create(0, z.n, scratch.Ptr(), z.seed, z.height, ZN_CELL_OFFSET_COMPUTE, nullptr);
    }
    if (ok) {
        zones->zones.Trim();
        u32 lengthOffset = 0;
        MsChunkWrite(MAP_STAGE_BLOAT, TAG_ZONES, 0, &lengthOffset, out);
        Put(out, count);
        const TArray<u8>& cells = zones->zones.CellClasses();
        for (const StrippedZone& z : kept) {
            Put(out, z.id);
            Put(out, z.seed);
            Put(out, z.height);
            Put(out, z.n);
            out->Append(z.vertices, z.n * 8);
            // A zone without an object gets the end of the class bytes as its offset and an
            // all-zero rectangle. These fill the fixed fields that the import reads before it
            // leaves the zone out.
            Put(out, z.zone ? z.zone->cellOffset : cells.Count());
            for (u32 k = 0; k < 4; ++k)
                Put(out, z.zone ? z.zone->cellRect[k] : 0);
        }
        MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, out);
        // Here the size is already known, so the header gets its final length at once.
        MsChunkWrite(MAP_STAGE_BLOAT, TAG_CELLS, cells.Count(), nullptr, out);
        out->Append(cells.Ptr(), cells.Count());
    }
    // The class bytes belong to this layer, so they must have been copied to out by now.
    ZnDestroy(zones);
    return ok;
}

}  // namespace

// Output is appended step by step, so after a false return out may hold a partial result that the
// caller must discard. The ground-cover and end records pass through unchanged, and the import is
// what checks their contents.
bool ZnDataBloat(const f32 mapRect[4], u32 mapFlags, u32 bytes, const void* data, TArray<u8>* out) {
    ASSERT_MSG(!bytes || data, "!stripDataLength || stripData");
    ASSERT_MSG(out, "buffer");
    ZnReader in{(const u8*)data, (const u8*)data + bytes};
    u32      signature = 0;
    u8       version   = 0;
    // The version is a single byte in Stripped data, while ZnDataImport reads four bytes for it in
    // the Bloated form.
    if (!in.U32(&signature) || !in.U8(&version) || signature != ZN_DATA_SIGNATURE || version != ZN_DATA_VERSION)
        return BloatFail("header");
    Put(out, ZN_DATA_SIGNATURE);
    Put(out, ZN_DATA_VERSION);
    if (!BloatDefinitions(&in, out))
        return false;
    if (!CopyRecord(&in, out))
        return BloatFail("no ground-cover record");
    if (!BloatZones(mapRect, mapFlags, &in, out))
        return false;
    if (!CopyRecord(&in, out))
        return BloatFail("no end record");
    return true;
}
