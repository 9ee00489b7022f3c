// The locations set, its layer data in the Stripped and Bloated forms, the bloat and the import.
#include "Engine/Map/Locations/Loc.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Engine/Map/Services/MsChunk.h"

#include <cstring>
#include <new>
#include <numbers>

namespace {

constexpr u32 HEADER_BYTES = 8;

u32 ReadU32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

u16 ReadU16(const u8* p) {
    return (u16)(p[0] | p[1] << 8);
}

bool HeaderOk(u32 bytes, const u8* data) {
    return data && bytes >= HEADER_BYTES && ReadU32(data) == LOC_DATA_SIGNATURE && ReadU32(data + 4) == LOC_DATA_VERSION;
}

// One Bloated list record's body [cursor, end) appended to list.
bool ImportList(TArray<LocEntry>* list, const u8* cursor, const u8* end) {
    if (end - cursor < 2)
        return false;
    const u32 count = ReadU16(cursor);
    cursor += 2;
    if ((size_t)(end - cursor) / sizeof(LocEntry) < count)
        return false;  // the entries would run past the record
    const u32 first = list->Count();
    list->Resize(first + count, first + count);
    if (count)
        memcpy((void*)(list->Ptr() + first), cursor, (size_t)count * sizeof(LocEntry));
    return true;
}

}  // namespace

f32 LocAngleFromByte(u8 angle) {
    return (f32)((double)angle * 2.0 * std::numbers::pi / 256.0);
}

f32 LocValueFromU16(u16 value) {
    constexpr f32 SCALE = 65535.0f / 65536.0f;
    return (f32)value * SCALE;
}

LocData* LocCreate() {
    void* block = MemAlloc(sizeof(LocData), 0, __FILE__, __LINE__);
    return new (block) LocData;
}

void LocDestroy(LocData* data) {
    ASSERT_MSG(data, "locations");
    if (!data)
        return;
    data->~LocData();
    MemFree(data);
}

u32 LocDataImport(LocData* set, u32 stage, u32 bytes, const void* data) {
    ASSERT_MSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
    const u8* cursor = static_cast<const u8*>(data);
    if (!HeaderOk(bytes, cursor))
        return 0;
    const u8* end = cursor + bytes;
    cursor += HEADER_BYTES;
    for (;;) {
        u32 tag = 0, length = 0;
        if (!MsChunkReadAny(MAP_STAGE_BLOAT, &cursor, end, &tag, &length))
            return 0;
        if (tag == MS_CHUNK_TAG_END) {
            // Each list's capacity is cut to its count once, at the end: cut after every record,
            // the next record's growth would move the whole list again, record by record.
            for (TArray<LocEntry>& list : set->lists)
                list.SetAlloc(list.Count(), list.Count());
            return 1;
        }
        if (tag >= LOC_LISTS)
            return 0;
        // The body lies within the data (MsChunkReadAny said so); the entries must lie within it.
        if (!ImportList(&set->lists[tag], cursor, cursor + length))
            return 0;
        cursor += length;
    }
}

LocData* LocImport(u32 bytes, const void* data) {
    LocData* set = LocCreate();
    if (!LocDataImport(set, MAP_STAGE_BLOAT, bytes, data)) {
        LocDestroy(set);
        return nullptr;
    }
    return set;
}

u32 LocDataBloat(u32 bytes, const void* data, TArray<u8>* out) {
    const u8* cursor = static_cast<const u8*>(data);
    if (!HeaderOk(bytes, cursor))
        return 0;
    const u8* end = cursor + bytes;
    out->Append(cursor, HEADER_BYTES);
    cursor += HEADER_BYTES;
    for (;;) {
        u32 tag = 0;
        if (!MsChunkReadAny(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr))
            return 0;
        if (tag != 0 && tag != 1 && tag != MS_CHUNK_TAG_END)
            return 0;
        u32 lengthOffset = 0;
        MsChunkWrite(MAP_STAGE_BLOAT, tag, 0, &lengthOffset, out);
        if (tag == MS_CHUNK_TAG_END)
            return 1;
        if (end - cursor < 2)
            return 0;
        const u32 count = ReadU16(cursor);
        out->Append(cursor, 2);
        cursor += 2;
        if ((size_t)(end - cursor) / LOC_STRIPPED_ENTRY_BYTES < count)
            return 0;
        for (u32 i = 0; i < count; ++i, cursor += LOC_STRIPPED_ENTRY_BYTES) {
            LocEntry entry;
            memcpy(&entry.x, cursor, 4);  // x and y bit for bit
            memcpy(&entry.y, cursor + 4, 4);
            entry.angle = LocAngleFromByte(cursor[8]);
            entry.value = LocValueFromU16(ReadU16(cursor + 9));
            out->Append(reinterpret_cast<const u8*>(&entry), sizeof(entry));
        }
        MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, out);
    }
}
