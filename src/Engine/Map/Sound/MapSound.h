// Map sound emitters: the map's sound layer places ambient emitters and names two map-wide
// sounds. Every frame the listener's position blends the emitters' ambient loops (the blend
// mixer) and picks one emitter's exclusive sound by nearness (the selection mixer), handing over
// to the map-wide sounds where no emitter reaches. Each mixer keeps at most four sounds of the
// sound system, started, re-weighted and stopped with a fade.
//
//   MapSoundCreate, MapSoundImport, MapSoundDestroy   the set of a map (the sound chunk kind)
//   MapSoundSetEnabled                                 switches the two mixers
//   MapSoundUpdate                                     the per-frame step at the listener
//   MapSoundIntern, MapSoundRelease                    the process-wide interned sound names
//   MapSoundInstall                                    the chunk kind's row and the map's procedure
//
// Layer data (Stripped record envelope: a tag byte, then the body; little-endian): u32
// MAP_SOUND_MAGIC, u32 version 2; record 0: u16 first and second map-wide sound name indexes;
// record 1: u16 count, then count emitters of 24 bytes (u16 blend and exclusive name indexes,
// f32 x, f32 y, u32 inner, outer and mid radius); end record 255. A name index selects a string
// of the map's name list or is MAP_SOUND_NAME_NONE. Layer data comes from downloaded map files:
// malformed data fails the import (null) and never asserts.
//
// Sets are used on the game thread. The interned names are shared by every set of the process;
// a map may be loaded on another thread while the game thread plays one, so the name table is
// locked (the counts are atomic).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Sound/Snd.h"

#include <unordered_map>


constexpr u32 MAP_SOUND_MAGIC       = 0x6D736E64;  // "dnsm" in file order
constexpr u32 MAP_SOUND_VERSION     = 2;
constexpr u32 MAP_SOUND_NAME_NONE   = 0xFFFF;
constexpr u32 MAP_SOUND_EMITTER_BYTES = 24;
constexpr u32 MAP_SOUND_VOICES      = 4;     // sounds a mixer keeps
constexpr u32 MAP_SOUND_STOP_FADE   = 1000;  // ms: an entry that lost its weight or its place
constexpr u32 MAP_SOUND_OFF_FADE    = 500;   // ms: a mixer switched off
constexpr u32 MAP_SOUND_BLEND_FLAGS = 0;
constexpr u32 MAP_SOUND_SELECT_FLAGS = 3;

struct MapSoundEmitter {
    const char16_t* blendName     = nullptr;  // interned, or null
    const char16_t* exclusiveName = nullptr;
    f32             x = 0, y = 0;
    f32             inner2 = 0, mid2 = 0, outer2 = 0;  // radii squared
};

struct MapSoundMixerEntry {
    bool            failed;  // SndPlay gave no sound: not tried again while the entry lives
    u32             frame;   // the mixer frame of its last weight
    i32             key;     // emitter index, -1 for a map-wide sound
    const char16_t* name;
    HSound          sound;
    f32             weight;
};

struct MapSoundMixer {
    bool                       enabled = true;
    u32                        frame   = 0;
    TArray<MapSoundMixerEntry> entries{10};
    // The entry of each key: an update over thousands of emitters in reach finds its entries
    // without walking those added before them.
    std::unordered_map<i32, u32> entryOfKey;
};

struct MapSoundSet {
    MapSoundEmitter         global;  // blendName: the first map-wide sound, exclusiveName: the second
    TArray<MapSoundEmitter> emitters{9};
    MapSoundMixer           blend;
    MapSoundMixer           selection;
};

MapSoundSet* MapSoundCreate();
// names: the map's name list (zero-terminated strings ended by an empty one), or null.
MapSoundSet* MapSoundImport(const void* data, u32 bytes, const char16_t* names);
void         MapSoundDestroy(MapSoundSet* set);
void         MapSoundSetEnabled(MapSoundSet* set, bool selectionEnabled, bool blendEnabled);
void         MapSoundUpdate(MapSoundSet* set, const Vec3* listener);  // x and y are used

// Names compare with ASCII letters in either case; the first spelling interned is kept. Null
// interns as null. Releasing a name that is not interned is a broken invariant.
const char16_t* MapSoundIntern(const char16_t* name);
void            MapSoundRelease(const char16_t* name);
u32             MapSoundInternedCount();  // distinct names interned now

// A test hook: the mixers' entries found by key and compared by their sorts since the start (an
// emitter finds its entry through the key index, not by a walk of the entries added before it).
u64 MapSoundStepsForTest();

void MapSoundInstall();
