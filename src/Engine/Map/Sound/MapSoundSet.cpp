// The map sound set: the layer's import, the per-frame weights and the two mixers.
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Services/MsChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Shared by both mixers of every set and never reset, so a test has to compare the difference
// between two readings.
u64 s_mapSoundSteps = 0;  // MapSoundStepsForTest

u32 ReadU32(const u8* p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

u16 ReadU16(const u8* p) {
    return (u16)(p[0] | p[1] << 8);
}

f32 ReadF32(const u8* p) {
    f32 value;
    memcpy(&value, p, 4);
    return value;
}

// The strings of a name list, up to the empty one that ends it.
std::vector<const char16_t*> IndexNames(const char16_t* names) {
    std::vector<const char16_t*> list;
    if (!names)
        return list;
    for (const char16_t* name = names; *name;) {
        list.push_back(name);
        while (*name)
            ++name;
        ++name;
    }
    return list;
}

// A name index of the layer: none, or a string of the list interned; false when out of range.
bool InternIndex(u32 index, const std::vector<const char16_t*>& names, const char16_t** out) {
    if (index == MAP_SOUND_NAME_NONE) {
        *out = nullptr;
        return true;
    }
    if (index >= names.size())
        return false;
    *out = MapSoundIntern(names[index]);
    return true;
}

void ReleaseNames(MapSoundEmitter* emitter) {
    if (emitter->blendName)
        MapSoundRelease(emitter->blendName);
    if (emitter->exclusiveName)
        MapSoundRelease(emitter->exclusiveName);
    emitter->blendName = emitter->exclusiveName = nullptr;
}

// A fade of 0 skips SndStop and only closes the handle. The pointer is cleared so that a second
// call does nothing.
void CloseSound(MapSoundMixerEntry* entry, u32 fadeMs) {
    if (!entry->sound)
        return;
    if (fadeMs)
        SndStop(entry->sound, fadeMs);
    HandleClose(entry->sound);
    entry->sound = nullptr;
}

// ---- The mixers ----------------------------------------------------------------------------------

void MixerAdd(MapSoundMixer* mixer, i32 key, const char16_t* name, f32 weight) {
    if (!mixer->enabled)
        return;
    const auto found = mixer->entryOfKey.find(key);
    if (found != mixer->entryOfKey.end()) {
        ++s_mapSoundSteps;
        MapSoundMixerEntry& entry = mixer->entries[found->second];
        if (entry.frame == mixer->frame) {
            entry.weight += weight;
        } else {
            entry.frame  = mixer->frame;
            entry.weight = weight;
        }
        return;
    }
    mixer->entryOfKey.emplace(key, mixer->entries.Add({false, mixer->frame, key, name, nullptr, weight}));
}

// Switching off also forgets the failed marks, so those names are tried again once the mixer is
// back on. Enabling a mixer that is already on keeps its entries.
void MixerSetEnabled(MapSoundMixer* mixer, bool enabled) {
    if (!enabled) {
        for (u32 i = 0; i < mixer->entries.Count(); ++i)
            CloseSound(&mixer->entries[i], MAP_SOUND_OFF_FADE);
        mixer->entries.Clear();
        mixer->entryOfKey.clear();
    }
    mixer->enabled = enabled;
}

void MixerRefresh(MapSoundMixer* mixer, u32 flags) {
    TArray<MapSoundMixerEntry>& entries = mixer->entries;
    if (!mixer->enabled || !entries.Count())
        return;
    // Entries not touched this frame sort first, so their sounds are stopped before new ones
    // start; the rest follow by falling weight. Stability matters on equal weights: an entry kept
    // from the last frame stays ahead of one just added, so it keeps its place and its sound.
    std::stable_sort(entries.Ptr(), entries.Ptr() + entries.Count(),
                     [](const MapSoundMixerEntry& a, const MapSoundMixerEntry& b) {
                         ++s_mapSoundSteps;
                         if (a.frame != b.frame)
                             return a.frame < b.frame;
                         return a.weight > b.weight;
                     });
    u32 kept  = 0;
    f32 total = 0.0f;
    for (u32 i = 0; i < entries.Count(); ++i) {
        MapSoundMixerEntry& entry = entries[i];
        if (entry.frame != mixer->frame || kept == MAP_SOUND_VOICES) {
            CloseSound(&entry, MAP_SOUND_STOP_FADE);
            continue;
        }
        total += entry.weight;
        if (!entry.sound && !entry.failed) {
            entry.sound  = SndPlay(entry.name, flags);
            entry.failed = !entry.sound;
        }
        // Compacts in place: kept never exceeds i, and every entry overwritten here has either
        // been closed or already been copied down.
        entries[kept++] = entry;
    }
    entries.Trim(kept);
    // Sorting and trimming moved the entries, so the old positions are wrong. MixerAdd relies on
    // this index in the next frame.
    mixer->entryOfKey.clear();
    for (u32 i = 0; i < kept; ++i)
        mixer->entryOfKey.emplace(entries[i].key, i);
    // Scales down only when the weights exceed 1 together: 0.75 and 0.75 play at 0.5 each, while a
    // lone 0.25 stays at 0.25.
    const f32 divisor = total < 1.0f ? 1.0f : total;
    for (u32 i = 0; i < kept; ++i)
        if (entries[i].sound)
            SndSetVolume(entries[i].sound, entries[i].weight / divisor);
}

bool ReadRecord(const u8** cursor, const u8* end, u32 tag) {
    return MsChunkRead(MAP_STAGE_STRIP, cursor, end, tag, nullptr);
}

}  // namespace

MapSoundSet* MapSoundCreate() {
    return new MapSoundSet;
}

// The set owns each name as soon as it is stored in it, so every failure after the header check
// can end in MapSoundDestroy, which releases what was interned so far.
MapSoundSet* MapSoundImport(const void* data, u32 bytes, const char16_t* names) {
    const u8* cursor = static_cast<const u8*>(data);
    if (!cursor || bytes < 8 || ReadU32(cursor) != MAP_SOUND_MAGIC || ReadU32(cursor + 4) != MAP_SOUND_VERSION)
        return nullptr;
    const u8* const                    end  = cursor + bytes;
    const std::vector<const char16_t*> list = IndexNames(names);
    MapSoundSet*                       set  = MapSoundCreate();
    cursor += 8;
    bool ok = ReadRecord(&cursor, end, 0) && end - cursor >= 4 &&
              InternIndex(ReadU16(cursor), list, &set->global.blendName) &&
              InternIndex(ReadU16(cursor + 2), list, &set->global.exclusiveName);
    if (ok) {
        cursor += 4;
        ok = ReadRecord(&cursor, end, 1) && end - cursor >= 2;
    }
    if (ok) {
        const u32 count = ReadU16(cursor);
        cursor += 2;
        // Checked once before the loop so that the reads inside stay in bounds. With 71 bytes
        // left, 71 / 24 gives 2, and a count of 3 fails.
        ok = (size_t)(end - cursor) / MAP_SOUND_EMITTER_BYTES >= count;
        for (u32 i = 0; ok && i < count; ++i, cursor += MAP_SOUND_EMITTER_BYTES) {
            // The stored order is inner, outer, mid, not ascending.
            const u32 inner = ReadU32(cursor + 12), outer = ReadU32(cursor + 16), mid = ReadU32(cursor + 20);
            const f32 x = ReadF32(cursor + 4), y = ReadF32(cursor + 8);
            // Skipped: no inner radius, radii out of order, or a position that is no number.
            if (inner == 0 || !(inner <= mid && mid <= outer) || !std::isfinite(x) || !std::isfinite(y))
                continue;
            MapSoundEmitter emitter;
            emitter.x      = x;
            emitter.y      = y;
            // Converted before multiplying, because a u32 product would wrap from a radius of
            // 65536 on.
            emitter.inner2 = (f32)inner * (f32)inner;
            emitter.mid2   = (f32)mid * (f32)mid;
            emitter.outer2 = (f32)outer * (f32)outer;
            if (!InternIndex(ReadU16(cursor), list, &emitter.blendName)) {
                ok = false;
                break;
            }
            if (!InternIndex(ReadU16(cursor + 2), list, &emitter.exclusiveName)) {
                // This emitter is not in the set yet, so MapSoundDestroy would not release its
                // blend name.
                ReleaseNames(&emitter);
                ok = false;
                break;
            }
            set->emitters.Add(emitter);
        }
    }
    if (ok)
        ok = ReadRecord(&cursor, end, MS_CHUNK_TAG_END);
    if (!ok) {
        MapSoundDestroy(set);
        return nullptr;
    }
    return set;
}

void MapSoundDestroy(MapSoundSet* set) {
    ASSERT(set);
    if (!set)
        return;
    ReleaseNames(&set->global);
    for (u32 i = 0; i < set->emitters.Count(); ++i)
        ReleaseNames(&set->emitters[i]);
    for (MapSoundMixer* mixer : {&set->blend, &set->selection})
        for (u32 i = 0; i < mixer->entries.Count(); ++i)
            CloseSound(&mixer->entries[i], 0);
    delete set;
}

void MapSoundSetEnabled(MapSoundSet* set, bool selectionEnabled, bool blendEnabled) {
    MixerSetEnabled(&set->selection, selectionEnabled);
    MixerSetEnabled(&set->blend, blendEnabled);
}

// The frame numbers must advance before any MixerAdd, and the refreshes must come last: an entry
// whose frame lags behind is what MixerRefresh takes as out of reach and fades out.
void MapSoundUpdate(MapSoundSet* set, const Vec3* listener) {
    ++set->blend.frame;
    ++set->selection.frame;
    const f32 x = listener->x, y = listener->y;
    f32       sum    = 0.0f;
    i32       chosen = -1;
    u32       chosenClass = 0;
    f32       chosenD2    = 0.0f;
    for (u32 i = 0; i < set->emitters.Count(); ++i) {
        const MapSoundEmitter& e  = set->emitters[i];
        const f32              d2 = (x - e.x) * (x - e.x) + (y - e.y) * (y - e.y);
        if (!(d2 < e.outer2))
            continue;  // out of reach (or a listener that is no number)
        // Falls linearly in squared distance: with inner 10 and outer 20, a distance of 15 gives
        // (400 - 225) / 300, about 0.58. Equal radii never reach the division, since d2 is then
        // below inner2.
        const f32 weight = d2 < e.inner2 ? 1.0f : (e.outer2 - d2) / (e.outer2 - e.inner2);
        if (e.blendName) {
            MixerAdd(&set->blend, (i32)i, e.blendName, weight);
            sum += weight;
        }
        if (e.exclusiveName) {
            const u32 cls = d2 <= e.inner2 ? 0 : d2 <= e.mid2 ? 1 : 2;
            // The ring counts before the distance: an emitter 8 away within its inner radius beats
            // one 5 away that is outside its own. Within one ring the nearer wins, and on a tie
            // the later emitter.
            if (chosen < 0 || cls < chosenClass || (cls == chosenClass && d2 <= chosenD2)) {
                chosen      = (i32)i;
                chosenClass = cls;
                chosenD2    = d2;
            }
        }
    }
    // The map-wide sound fills what the emitters leave: a sum of 0.25 gives it 0.75, and from 1 on
    // it gets no weight and fades out.
    if (sum < 1.0f && set->global.blendName)
        MixerAdd(&set->blend, -1, set->global.blendName, 1.0f - sum);
    if (chosen >= 0) {
        const MapSoundEmitter& e = set->emitters[(u32)chosen];
        const f32              c = chosenD2;
        // The emitter's sound fades to 0 at the mid radius, and beyond it the map-wide one rises
        // to 1 at the outer radius. With radii 10, 20 and 30, distance 15 gives the emitter 175 /
        // 300, and distance 25 gives the map-wide sound 225 / 500. Neither divisor can be 0, as c
        // lies strictly between the two radii used.
        if (c > e.mid2) {
            if (set->global.exclusiveName)
                MixerAdd(&set->selection, -1, set->global.exclusiveName, (c - e.mid2) / (e.outer2 - e.mid2));
        } else {
            MixerAdd(&set->selection, chosen, e.exclusiveName, c <= e.inner2 ? 1.0f : (e.mid2 - c) / (e.mid2 - e.inner2));
        }
    } else if (set->global.exclusiveName) {
        MixerAdd(&set->selection, -1, set->global.exclusiveName, 1.0f);
    }
    MixerRefresh(&set->blend, MAP_SOUND_BLEND_FLAGS);
    MixerRefresh(&set->selection, MAP_SOUND_SELECT_FLAGS);
}

u64 MapSoundStepsForTest() {
    return s_mapSoundSteps;
}
