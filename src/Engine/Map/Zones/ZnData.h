// The zone layer's private pieces shared by its import and its bloat.
#pragma once

#include "Engine/Map/Zones/Zones.h"

#include <cstddef>
#include <cstring>

// The record tags of the layer's Stripped and Bloated data.
constexpr u32 TAG_DEFINITIONS = 1;
constexpr u32 TAG_TEXTURES    = 2;
constexpr u32 TAG_ZONES       = 3;
constexpr u32 TAG_CELLS       = 4;

// A bounds-checked little-endian reader over [at, end).
struct ZnReader {
    const u8* at;
    const u8* end;

    size_t Left() const { return (size_t)(end - at); }
    template <class T>
    bool Read(T* value) {
        if (Left() < sizeof(T))
            return false;
        memcpy(value, at, sizeof(T));
        at += sizeof(T);
        return true;
    }
    bool U8(u8* value) { return Read(value); }
    bool U16(u16* value) { return Read(value); }
    bool U32(u32* value) { return Read(value); }
    bool I32(i32* value) { return Read(value); }
    bool F32(f32* value) { return Read(value); }
};

// Whether a definition's arrays hold valid entries: D the sum of the variant counts, at most
// ZN_ENTRY_MAX_VARIANTS variants an entry, radii of at least 0, scale variations in [0, 0.5],
// patterns below ZN_PATTERNS.
bool ZnCheckDefArrays(const ZnDefArrays& arrays, u32 entryCount, u32 variantCount);

// A zero-filled layer object in client or bloat mode.
Zones* ZnNewZones(const f32 mapRect[4], u32 mapFlags, bool clientMode);

// The zone map's windows and pools (client mode) and their release: the models of the props
// still in the windows are closed.
void ZnMapInit(Zones* zones);
void ZnMapFree(Zones* zones);
// Chunk storage of a level's window: a chunk's props stored as one block of its count's pool,
// a rectangle released (models closed, blocks freed) or populated chunk by chunk, and the window
// set without either (the collection's scratch use).
void ZnMapStoreChunk(Zones* zones, u32 level, i32 x, i32 y, u32 count, u32 slotMask, const ZnProp* props);
void ZnMapReleaseRect(Zones* zones, u32 level, const i32 rect[4]);
void ZnMapPopulateRect(Zones* zones, u32 level, const i32 rect[4]);
void ZnMapSetWindow(Zones* zones, u32 level, const i32 rect[4]);
