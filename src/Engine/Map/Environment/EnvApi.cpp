// The environment: records, zone weights, the frame's blend, fades and the fireworks night.
#include "Engine/Map/Environment/EnvPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Polygon.h"
#include "Engine/Services/PostProc/PostProc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Stretches only the far end of the fog, in SetFog and EnvGetFogEnd. It is shared by all
// environments, and EnvSetFogScale keeps it at 0.1 or more. EnvUpdate compares it with
// env->lastFogScale to learn that the device needs the fog again.
f32 s_fogScale = 1.0f;
// The environment whose fog and haze the device holds. A map is loaded before the one it replaces
// is freed, and the old environment's free resets the device fog: the new one must then send its
// own again at its next update, whether or not its blend changed.
const EnvContext* s_fogOwner = nullptr;

constexpr u32 ZONE_CELL_TILES = 16;  // the zone grid's cells: half a chunk

// The string table is shared with the chunk import, which may run on the map loader's thread.
std::mutex& StringsLock() {
    // A function-local static is built on the first call, and the language makes that step
    // thread-safe, so the first user may be either thread.
    static std::mutex s_lock;
    return s_lock;
}

// Maps each interned text to its count of references; callers hold StringsLock. The nodes of an
// unordered_map stay put when it rehashes, so the pointers EnvIntern hands out last until their
// entry is erased.
std::unordered_map<std::u16string, u32>& Strings() {
    static std::unordered_map<std::u16string, u32> s_strings;
    return s_strings;
}

// The single list of the strings a record owns. Interning, counting and releasing all walk it, so
// a new string field has to be added here, or it would keep the caller's pointer and take no
// reference.
template <class F>
void ForEachString(EnvSettings& s, F f) {
    f(s.cloudTexture);
    f(s.name);
    for (const char16_t*& t : s.skyTextures)
        f(t);
    f(s.skyName);
    for (const char16_t*& t : s.waterTextures)
        f(t);
}

// Colours are stored blue first: the bytes 0x10, 0x20, 0x30 give 0xFF302010.
u32 Argb(const u8 bgr[3]) {
    return 0xFF000000u | (u32)bgr[2] << 16 | (u32)bgr[1] << 8 | bgr[0];
}

// ---- The blend ---------------------------------------------------------------------------------

// A group's running sum: its floats and its colour channels as floats.
struct GroupSum {
    // The zone weights added so far. It passes 1 where zones overlap, and EnvUpdate divides it out
    // at the end.
    f32 weight = 0;
    // Gather checks no bound, so 24 must cover the largest group. The local arrays in EnvUpdate
    // use the same size and must grow with it.
    f32 v[24]  = {};
};

// The values index GROUP_FLAGS and the sums in EnvUpdate, so the two lists keep one order, with
// GROUPS last as the count.
enum Group { POST, FOG, LIGHT, SKY, WATER, WIND, GROUPS };
// The flag by which a zone says that its own values count for the group. Without it the global
// record's values stand in at the zone's weight.
constexpr u32 GROUP_FLAGS[GROUPS] = {ENV_FLAG_POST, ENV_FLAG_FOG, ENV_FLAG_LIGHT, ENV_FLAG_SKY, ENV_FLAG_WATER,
                                     ENV_FLAG_WIND};

// The values of a group of a record, and back.
u32 Gather(Group g, const EnvSettings& s, f32* v) {
    // The order of the values is a contract with Scatter, which reads them back by position alone.
    // Colour bytes become floats so that weighted sums neither wrap nor lose their fractions. The
    // return value is the number of floats written.
    u32 n = 0;
    switch (g) {
        case POST:
            v[n++] = s.bloom, v[n++] = s.tintValue, v[n++] = s.tintAmount;
            for (u8 c : s.tintColour)
                v[n++] = c;
            break;
        case FOG:
            for (u8 c : s.fogColour)
                v[n++] = c;
            v[n++] = s.fogStart, v[n++] = s.fogEnd, v[n++] = s.hazeNear, v[n++] = s.hazeFar;
            break;
        case LIGHT:
            for (u8 c : s.ambientColour)
                v[n++] = c;
            v[n++] = s.ambientIntensity;
            for (u8 c : s.sunColour)
                v[n++] = c;
            v[n++] = s.sunIntensity;
            break;
        case SKY:
            for (f32 x : s.sky)
                v[n++] = x;
            for (f32 x : s.sky2)
                v[n++] = x;
            break;
        case WATER:
            for (f32 x : s.waterFactors)
                v[n++] = x;
            // A packed colour is split into its four bytes, lowest first, because blending the
            // whole word would carry from one channel into the next.
            for (u32 colour : s.waterColours)
                for (u32 b = 0; b < 4; ++b)
                    v[n++] = (f32)((colour >> (8 * b)) & 0xFF);
            break;
        case WIND:
            for (f32 x : s.wind)
                v[n++] = x;
            break;
        default: break;
    }
    return n;
}

// Rounds to the nearest byte and lifts negatives to 0. The limit is 255.5 because that value would
// round to 256, which wraps to 0 in a byte.
u8 ColourByte(f32 value, const char* what) {
    ASSERT_MSG(value < 255.5f, what);
    return (u8)std::lround(std::max(value, 0.0f));
}

// The inverse of Gather: a field added to one must be added to the other at the same place. The
// comma operator runs left to right, so the chained reads of v[n++] keep their order.
void Scatter(Group g, const f32* v, EnvSettings* s) {
    u32 n = 0;
    switch (g) {
        case POST:
            s->bloom = v[n++], s->tintValue = v[n++], s->tintAmount = v[n++];
            s->tintColour[0] = ColourByte(v[n++], "color.b < 255.5");
            s->tintColour[1] = ColourByte(v[n++], "color.g < 255.5");
            s->tintColour[2] = ColourByte(v[n++], "color.r < 255.5");
            break;
        case FOG:
            s->fogColour[0] = ColourByte(v[n++], "color.b < 255.5");
            s->fogColour[1] = ColourByte(v[n++], "color.g < 255.5");
            s->fogColour[2] = ColourByte(v[n++], "color.r < 255.5");
            s->fogStart = v[n++], s->fogEnd = v[n++], s->hazeNear = v[n++], s->hazeFar = v[n++];
            break;
        case LIGHT:
            s->ambientColour[0] = ColourByte(v[n++], "color.b < 255.5");
            s->ambientColour[1] = ColourByte(v[n++], "color.g < 255.5");
            s->ambientColour[2] = ColourByte(v[n++], "color.r < 255.5");
            s->ambientIntensity = v[n++];
            s->sunColour[0]     = ColourByte(v[n++], "color.b < 255.5");
            s->sunColour[1]     = ColourByte(v[n++], "color.g < 255.5");
            s->sunColour[2]     = ColourByte(v[n++], "color.r < 255.5");
            s->sunIntensity     = v[n++];
            break;
        case SKY:
            for (f32& x : s->sky)
                x = v[n++];
            for (f32& x : s->sky2)
                x = v[n++];
            break;
        case WATER: {
            for (f32& x : s->waterFactors)
                x = v[n++];
            static const char* const TEXTS[4] = {"color.b < 255.5", "color.g < 255.5", "color.r < 255.5",
                                                 "color.a < 255.5"};
            for (u32& colour : s->waterColours) {
                // Cleared first because the channels are ORed in one by one.
                colour = 0;
                for (u32 b = 0; b < 4; ++b)
                    colour |= (u32)ColourByte(v[n++], TEXTS[b]) << (8 * b);
            }
            break;
        }
        case WIND:
            for (f32& x : s->wind)
                x = v[n++];
            break;
        default: break;
    }
}

f32 ZoneWeight(const EnvSettings& s, const std::vector<float2>& polygon, f32 x, f32 y) {
    f32 w = 0.0f;
    if (!polygon.empty()) {
        // The first corner is repeated at the end so that the edge from the last corner back to
        // the first takes part in both the containment test and the distance loop.
        std::vector<float2> closed(polygon);
        closed.push_back(polygon.front());
        const float2 point = {x, y};
        if (!PolygonContainsPoint(point, closed.data(), (u32)closed.size()))
            return 0.0f;
        // A zone with no fade distance is at full weight up to its edge, and the division by
        // s.inner below is avoided.
        if (s.inner == 0.0f)
            return 1.0f;
        f32 d = INFINITY;
        for (size_t i = 0; i + 1 < closed.size(); ++i) {
            const float2 a = closed[i], b = closed[i + 1];
            const f32    ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
            // Projects the point on the edge, with t clamped to the edge's ends; an edge of no
            // length uses its first corner. For the edge (0,0)-(10,0) and the point (4,3), t is
            // 0.4 and the distance 3, so with s.inner at 6 the weight is 0.5.
            f32          t  = len2 > 0 ? ((x - a.x) * ex + (y - a.y) * ey) / len2 : 0.0f;
            t               = std::clamp(t, 0.0f, 1.0f);
            const f32 dx = x - (a.x + t * ex), dy = y - (a.y + t * ey);
            d            = std::min(d, std::sqrt(dx * dx + dy * dy));
        }
        w = std::min(d / s.inner, 1.0f);
    } else {
        const f32 dx = x - s.centreX, dy = y - s.centreY, d2 = dx * dx + dy * dy;
        if (d2 > s.outer)
            return 0.0f;
        if (d2 < s.inner || s.outer <= s.inner)
            return 1.0f;  // inside the inner circle, or no fade ring at all
        // Linear in the squared distance, not in the distance. With inner 100 and outer 400 (radii
        // 10 and 20), a point 15 away has d2 = 225 and weight 175 / 300, about 0.58.
        w = (s.outer - d2) / (s.outer - s.inner);
    }
    // Map data may give a negative fade distance: a weight outside 0..1 would push the blended
    // colours past a byte.
    return std::isnan(w) ? 0.0f : std::clamp(w, 0.0f, 1.0f);
}

// Does nothing without a device. The scale moves only the far end of the fog; the start goes out
// as the record has it.
void SetFog(const EnvSettings& s) {
    if (GrDeviceGetDefaultId() == DDI_INVALID_ID)
        return;
    const u32 argb = Argb(s.fogColour);
    GrDeviceSetFog(nullptr, &argb, s.fogStart, s_fogScale * s.fogEnd);
}

// The device gets both haze distances with their signs reversed, while EnvUpdate compares the
// values as the record holds them.
void SetHaze(const EnvSettings& s) {
    if (GrDeviceGetDefaultId() == DDI_INVALID_ID)
        return;
    GrDeviceSetHaze(nullptr, -s.hazeNear, -s.hazeFar);
}

// Sends the names only when their text has changed. The environment keeps copies rather than
// pointers, as EnvFade can release the record strings they came from. A null name is held as empty
// text, so null and empty compare as equal, and goes out as null.
void SetWaterTextures(EnvContext* env, void* water, const EnvSettings& s) {
    const MapWaterProcs& procs = MapGetFeatureProcs().water;
    const std::u16string base    = s.waterTextures[0] ? s.waterTextures[0] : u"";
    const std::u16string perturb = s.waterTextures[1] ? s.waterTextures[1] : u"";
    if (base == env->waterNames[0] && perturb == env->waterNames[1])
        return;
    env->waterNames[0] = base;
    env->waterNames[1] = perturb;
    if (procs.setTextures)
        procs.setTextures(water, base.empty() ? nullptr : base.c_str(), perturb.empty() ? nullptr : perturb.c_str());
}

void Initialise(EnvContext* env, void* terrain, void* water) {
    env->windDir      = {1.0f, 0.0f, 0.0f};
    // The blend and the previous frame both start as the global record, whose fog and haze are
    // sent below, so the first EnvUpdate has a true state to compare with. These copies borrow the
    // global record's strings and hold no references of their own.
    env->blended      = env->global;
    env->last         = env->global;
    env->lastFogScale = s_fogScale;
    EnvLightCreate(env);
    env->sky     = EnvSkyNew(env, ENV_SKY_FAR);
    env->terrain = terrain;
    // The cloud alpha textures are made from the ground heights, so env->terrain must be set
    // before this and without terrain there are none.
    if (terrain) {
        EnvCloudMakeAlpha(env, env->global);
        for (EnvZone* zone : env->zones)
            EnvCloudMakeAlpha(env, zone->s);
    }
    const float world[4]             = {env->params.x0, env->params.y0, env->params.x1, env->params.y1};
    env->partition.m_objectRecordOffset = 0;
    env->partition.Create(world, ZONE_CELL_TILES);
    for (u32 i = 0; i < env->zones.size(); ++i) {
        EnvZone* zone = env->zones[i];
        // The index identifies the zone from here on: it is the key of its cloud and sky weights
        // and fixes the order in which EnvUpdate adds zones up.
        zone->index   = i;
        // s.outer is a squared radius; a negative one is lifted to 0 so the root cannot be NaN.
        // Polygon zones are filed by this circle too, so it has to cover the polygon for EnvUpdate
        // to find the zone everywhere inside it.
        env->partition.UpdateCircle(zone, zone->s.centreX, zone->s.centreY, std::sqrt(std::max(zone->s.outer, 0.0f)));
    }
    if (env->global.waterTextures[0] || env->global.waterTextures[1])
        SetWaterTextures(env, water, env->global);
    SetFog(env->global);
    SetHaze(env->global);
    // Initialise has just sent this record's fog. If the replaced environment is freed afterwards,
    // EnvFree sets the owner to null and the next update sends it again.
    s_fogOwner = env;
}

// The cells of the zone grid over the map that the zones' circles take together, as
// Initialise files them.
u64 ZoneFilings(const EnvContext* env, const MapParams* params) {
    // A scratch grid with the bounds and cell size that Initialise uses, so the cost is counted
    // without filing a single zone.
    CPartition  grid;
    const float world[4] = {params->x0, params->y0, params->x1, params->y1};
    grid.Create(world, ZONE_CELL_TILES);
    u64 filings = 0;
    for (const EnvZone* zone : env->zones) {
        const f32               r = std::sqrt(std::max(zone->s.outer, 0.0f));
        const float             square[4] = {zone->s.centreX - r, zone->s.centreY - r, zone->s.centreX + r,
                                             zone->s.centreY + r};
        const PartitionCellRect cells     = grid.GetCellRect(square);
        // x1 and y1 lie one past the last cell: x from 2 to 5 and y from 1 to 3 make 3 * 2 = 6
        // cells. The cast comes before the multiplication so that the product is 64 bits wide.
        filings += (u64)(cells.x1 - cells.x0) * (cells.y1 - cells.y0);
    }
    return filings;
}

}  // namespace

// ---- Strings -----------------------------------------------------------------------------------

const char16_t* EnvIntern(const char16_t* text) {
    // Null and empty text both give null and take no reference, which matches EnvRelease ignoring
    // null. Other calls take one reference that one EnvRelease must give back.
    if (!text || !text[0])
        return nullptr;
    std::lock_guard<std::mutex> lock(StringsLock());
    // try_emplace leaves a known entry's count alone and starts a new one at 0, so the increment
    // gives 1 for the first user. Equal texts share one pointer.
    auto at = Strings().try_emplace(std::u16string(text), 0).first;
    ++at->second;
    return at->first.c_str();
}

// The entry is found by content, so the text must still be readable and must have been interned.
// When the count reaches 0 the entry goes, and pointers to its text go stale.
void EnvRelease(const char16_t* text) {
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(StringsLock());
    auto at = Strings().find(std::u16string(text));
    ASSERT(at != Strings().end());
    if (--at->second == 0)
        Strings().erase(at);
}

u32 EnvInternedCount() {
    std::lock_guard<std::mutex> lock(StringsLock());
    return (u32)Strings().size();
}

void EnvRecordAddRefs(const EnvSettings& s) {
    // The walk needs a record it may change, hence the copy. The pointers EnvIntern returns can be
    // dropped because a record that is already interned holds those same pointers; on other
    // records this would count the text without making the record point at it.
    EnvSettings copy = s;
    ForEachString(copy, [](const char16_t*& t) { EnvIntern(t); });
}

// Swaps the caller's pointers for the table's, so the buffers the record was filled from may go
// away afterwards.
void EnvRecordIntern(EnvSettings& s) {
    ForEachString(s, [](const char16_t*& t) { t = EnvIntern(t); });
}

// The pointers are cleared as they are released, so releasing the same record twice does not count
// down twice.
void EnvRecordRelease(EnvSettings& s) {
    ForEachString(s, [](const char16_t*& t) {
        EnvRelease(t);
        t = nullptr;
    });
}

// ---- Life --------------------------------------------------------------------------------------

EnvContext* EnvCreateFromRecords(const MapParams* params, const EnvSettings& global,
                                 const std::vector<EnvZoneDesc>& zones, const std::vector<EnvTagDesc>& tags,
                                 void* terrain, void* water) {
    EnvContext* env = new EnvContext;
    // The plain copy still points at the caller's strings until EnvRecordIntern, on the next line,
    // takes references of its own. The zones below follow the same two steps.
    env->global     = global;
    EnvRecordIntern(env->global);
    for (const EnvZoneDesc& desc : zones) {
        EnvZone* zone    = new EnvZone;
        zone->s          = desc.settings;
        zone->polygon    = desc.polygon;
        // The pointer is kept and read at each EnvUpdate, so the word must live as long as the
        // environment.
        zone->switchWord = desc.switchWord;
        EnvRecordIntern(zone->s);
        env->zones.push_back(zone);
    }
    // Tags that name no existing zone are dropped. When a tag number comes twice, the later entry
    // replaces the earlier one.
    for (const EnvTagDesc& tag : tags)
        if (tag.index == ENV_GLOBAL || tag.index < zones.size())
            env->tags[tag.tag] = EnvTag{tag.index, tag.flags};
    return EnvSetUp(env, params, terrain, water);
}

// The second half of making an environment, run once on records that are already filled in. The
// setUp mark tells EnvFree whether there is more than records to take down.
EnvContext* EnvSetUp(EnvContext* env, const MapParams* params, void* terrain, void* water) {
    ASSERT_MSG(env && !env->setUp, "env");
    env->params = *params;
    env->setUp  = true;
    Initialise(env, terrain, water);
    return env;
}

EnvContext* EnvCreate(const MapParams* params, void* terrain, void* water) {
    // With no zones and default settings, the global record fills the whole blend.
    return EnvCreateFromRecords(params, EnvSettings(), {}, {}, terrain, water);
}

EnvContext* EnvImport(const MapParams* params, u32 bytes, const void* data, const char16_t* names, void* terrain,
                      void* water) {
    // Reading and set-up are separate steps so that the cost of the zones is known before
    // Initialise files them.
    EnvContext* env = EnvDataImport(bytes, data, names);
    if (!env)
        return nullptr;
    const u64 filings = ZoneFilings(env, params);
    // A few huge circles can take more cells than thousands of small ones, so the limit is on
    // cells and not on zones.
    if (filings > PARTITION_FILINGS_MAX) {
        LogMsg(LOG_ERROR, "Environment chunk not accepted: its %u zones take %llu cells of the zone grid, more than %llu",
               (u32)env->zones.size(), (unsigned long long)filings, (unsigned long long)PARTITION_FILINGS_MAX);
        // At this point only records exist: no lights, sky or filed zones. That is why this does
        // not go through the full teardown.
        EnvFreeRecords(env);
        return nullptr;
    }
    return EnvSetUp(env, params, terrain, water);
}

// Returns the string references of the zones and the global record, then deletes them. What
// EnvSetUp made must be gone before, as this does not touch it.
void EnvFreeRecords(EnvContext* env) {
    for (EnvZone* zone : env->zones) {
        EnvRecordRelease(zone->s);
        delete zone;
    }
    env->zones.clear();
    EnvRecordRelease(env->global);
    env->tags.clear();
    delete env;
}

void EnvFree(EnvContext* env) {
    if (!env)
        return;
    if (!env->setUp) {
        EnvFreeRecords(env);
        return;
    }
    // Goes first: it puts the saved record back into env->global, so its strings are the ones
    // released at the end, and it still needs env->sky.
    EnvFireworksStop(env);
    // The grid holds pointers to the zones, so they leave it before EnvFreeRecords deletes them.
    for (EnvZone* zone : env->zones)
        env->partition.Remove(zone);
    EnvLightFree(env);
    EnvCloudFree(env);
    EnvSkyFree(env->sky);
    if (GrDeviceGetDefaultId() != DDI_INVALID_ID) {
        const u32 black = 0;
        GrDeviceSetFog(nullptr, &black, 0.0f, 0.0f);
        GrDeviceSetHaze(nullptr, 0.0f, 0.0f);
    }
    // Null matches no environment, so whichever one updates next sends its fog and haze to the
    // device just reset.
    s_fogOwner = nullptr;
    PostProcReset();
    EnvFreeRecords(env);
}

// ---- Frame -------------------------------------------------------------------------------------

void EnvUpdate(EnvContext* env, void* water, f32 seconds, const Vec3* target, const Vec3* view) {
    // A frame runs in a fixed order: find the zones, weigh them, sum their values by group, fill
    // up with the global record, divide, then pass the blend to the effects. The fireworks step
    // stands apart and needs none of it.
    if (env->fireworks)
        EnvFireworksUpdate(env->fireworks, seconds, view);

    // The zones around the target, each once.
    std::vector<EnvZone*> found;
    // A box of 16 by 16 units with its low corner at the target. It only picks grid cells; the
    // exact test is ZoneWeight.
    const float           rect[4] = {target->x, target->y, target->x + 16.0f, target->y + 16.0f};
    // A zone filed in several cells turns up several times. Marking it with this query's number
    // keeps the first find and skips the rest without a search.
    const s32             stamp   = ++env->partition.m_queryStamp;
    env->partition.QueryCells(env->partition.GetCellRect(rect));
    for (CPartition::Cell* cell : env->partition.GetResults())
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            EnvZone* zone = (EnvZone*)tag->object;
            if (zone->stamp != stamp) {
                zone->stamp = stamp;
                found.push_back(zone);
            }
        }
    // Sorting by index makes the result independent of the cell order: equal weights are settled
    // the same way, and the float sums add up in one order.
    std::sort(found.begin(), found.end(), [](const EnvZone* a, const EnvZone* b) {
        ++g_envStepsForTest;
        return a->index < b->index;
    });

    GroupSum              sums[GROUPS];
    f32                   total = 0.0f;
    // Names and modes cannot be averaged, so they are taken whole from the heaviest zone with the
    // matching flag. As best starts at -1, a zone of weight 0.1 already beats the global record,
    // and on a tie the lower index stays.
    const EnvSettings*    strongest[3] = {&env->global, &env->global, &env->global};  // cloud, sky, water
    f32                   best[3]      = {-1.0f, -1.0f, -1.0f};
    constexpr u32         OWNER_FLAGS[3] = {ENV_FLAG_CLOUD, ENV_FLAG_SKY, ENV_FLAG_WATER};
    // Filled here and then sorted and cut down by EnvCloudUpdate, which relies on a fresh list for
    // the frame.
    std::vector<std::pair<s32, f32>>& pairs = env->cloud.pairs;
    pairs.clear();
    // Each key's pair found in a table: a frame among thousands of zones walks no list of them.
    std::unordered_map<s32, size_t> pairOfKey;
    // The key is a zone index, or -1 for the global record. Several zones without clouds of their
    // own all land on -1 and merge into one pair.
    auto addPair = [&](s32 key, f32 w) {
        const auto known = pairOfKey.find(key);
        if (known != pairOfKey.end()) {
            ++g_envStepsForTest;
            pairs[known->second].second += w;
            return;
        }
        pairOfKey.emplace(key, pairs.size());
        pairs.emplace_back(key, w);
    };
    for (EnvZone* zone : found) {
        // Bit 0 of the switch word turns the zone off for the frame; a zone without a word is on.
        if (zone->switchWord && (*zone->switchWord & 1))
            continue;
        const f32 w = ZoneWeight(zone->s, zone->polygon, target->x, target->y);
        if (w <= 0.0f)
            continue;
        total += w;
        for (u32 k = 0; k < 3; ++k)
            if ((zone->s.flags & OWNER_FLAGS[k]) && w > best[k]) {
                best[k]      = w;
                strongest[k] = &zone->s;
            }
        addPair(zone->s.flags & ENV_FLAG_CLOUD ? (s32)zone->index : -1, w);
        EnvSkyAddWeight(env->sky, zone->s.flags & ENV_FLAG_SKY ? (s32)zone->index : -1, w);
        for (u32 g = 0; g < GROUPS; ++g) {
            f32       v[24];
            // A zone without the group's flag still counts at its full weight but with the global
            // values, so it pulls the group towards the global record.
            const u32 n = Gather((Group)g, zone->s.flags & GROUP_FLAGS[g] ? zone->s : env->global, v);
            for (u32 i = 0; i < n; ++i)
                sums[g].v[i] += w * v[i];
            sums[g].weight += w;
        }
    }
    // The weights end up adding to 1. Zones at 0.3 and 0.2 leave 0.5 for the global record; two
    // zones at 0.8 sum to 1.6 and get 0.5 each.
    if (total < 1.0f) {
        addPair(-1, 1.0f - total);
        EnvSkyAddWeight(env->sky, -1, 1.0f - total);
    } else {
        for (auto& p : pairs)
            p.second /= total;
        EnvSkyNormalize(env->sky, total);
    }

    EnvSettings& b = env->blended;
    // Starting from the global record settles the fields that no group carries, such as sunAngle.
    // The string pointers set here are borrowed from the records and take no references.
    b              = env->global;
    b.cloudTexture = strongest[0]->cloudTexture;
    std::copy(std::begin(strongest[0]->cloud), std::end(strongest[0]->cloud), b.cloud);
    b.skyName = strongest[1]->skyName;
    std::copy(std::begin(strongest[1]->skyTextures), std::end(strongest[1]->skyTextures), b.skyTextures);
    b.waterModes[0] = strongest[2]->waterModes[0];
    b.waterModes[1] = strongest[2]->waterModes[1];
    b.waterValue    = strongest[2]->waterValue;
    // Each slot falls back on its own: a winning zone that names only the first texture gets the
    // second from the global record.
    for (u32 i = 0; i < 2; ++i)
        b.waterTextures[i] = strongest[2]->waterTextures[i] ? strongest[2]->waterTextures[i] : env->global.waterTextures[i];
    for (u32 g = 0; g < GROUPS; ++g) {
        GroupSum& sum = sums[g];
        // The global record supplies the missing weight. A zone with fogEnd 40 at weight 0.25 and
        // a global fogEnd of 100 give 10 + 75 = 85. After this the weight is at least 1, so the
        // division below is sound.
        if (sum.weight < 1.0f) {
            f32       v[24];
            const u32 n = Gather((Group)g, env->global, v);
            for (u32 i = 0; i < n; ++i)
                sum.v[i] += (1.0f - sum.weight) * v[i];
            sum.weight = 1.0f;
        }
        f32 v[24];
        // Slots past the group's own count are still 0, and Scatter does not read them.
        for (u32 i = 0; i < 24; ++i)
            v[i] = sum.v[i] / sum.weight;
        Scatter((Group)g, v, &b);
    }

    PostProcSetBloom(b.bloom, false);
    PostProcSetTintBase(b.tintAmount, b.tintColour, b.tintValue);
    PostProcUpdate(seconds);

    // A reference, not a copy: env->last must keep the previous frame's values until the fog,
    // haze, wind and light steps have compared against them.
    const EnvSettings& last   = env->last;
    // The device may hold another environment's fog, or none, so an unchanged blend is no reason
    // to skip sending.
    const bool         resend = s_fogOwner != env;
    if (resend || s_fogScale != env->lastFogScale || std::memcmp(b.fogColour, last.fogColour, 3) ||
        b.fogStart != last.fogStart || b.fogEnd != last.fogEnd)
        SetFog(b);
    if (resend || b.hazeNear != last.hazeNear || b.hazeFar != last.hazeFar)
        SetHaze(b);
    s_fogOwner = env;

    const f32 gust = b.wind[2];
    // With a steady wind and no gust nothing is recomputed and the wind clock stands still; a gust
    // needs a new direction each frame.
    if (std::memcmp(b.wind, last.wind, sizeof(b.wind)) || gust > 0.0f) {
        env->windClock += seconds;
        const f32 t  = env->windClock;
        // Two sines of different speeds, scaled to unit length, give a gust direction that wanders
        // in the horizontal plane. A length of 0 gives no direction instead of a division by zero.
        const f32 s1 = std::sin(3.223f * t + 0.1243123f), s2 = std::sin(2.223f * t);
        f32       len = std::sqrt(s1 * s1 + s2 * s2);
        const f32 gx = len > 0 ? s2 / len : 0.0f, gy = len > 0 ? s1 / len : 0.0f;
        const f32 heading = b.wind[0], elevation = b.wind[1];
        const Vec3 base = {std::cos(heading) * std::cos(elevation), std::sin(heading) * std::cos(elevation),
                           std::sin(elevation)};
        // The direction without the gust is what the clouds and water follow; the models get the
        // gusty vector below.
        env->windDir = base;
        // A mix from the base direction to the gust direction: 0 keeps the base, 1 is all gust,
        // and 0.5 is halfway.
        Vec3 u       = {base.x + gust * (gx - base.x), base.y + gust * (gy - base.y), base.z + gust * (0.0f - base.z)};
        len          = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        // The mix shortens the vector, so it is scaled back to the length in wind[3]: a mix of
        // length 0.5 and a strength of 2 give a factor of 4.
        const f32 k  = len > 0 ? b.wind[3] / len : 0.0f;
        env->lastWind = {u.x * k, u.y * k, u.z * k};
        ModelSetWind(&env->lastWind);
    }

    // Must follow the wind step, as the clouds drift along env->windDir, and the pair list, which
    // it trims in place.
    EnvCloudUpdate(env, seconds);
    EnvLightUpdate(env, last, b, view);
    EnvSkyUpdate(env->sky, seconds, &b);

    const MapWaterProcs& waterProcs = MapGetFeatureProcs().water;
    SetWaterTextures(env, water, b);
    if (waterProcs.update) {
        MapWaterParams params;
        params.baseLevel       = b.waterValue;
        params.radius          = ENV_SKY_FAR;
        params.amplitude       = b.waterFactors[0];
        params.patternScale    = b.waterFactors[1];
        params.distortion      = b.waterFactors[2];
        params.distortionSpeed = b.waterFactors[3];
        params.scrollScale     = b.waterFactors[4];
        params.scrollSpeed     = b.waterFactors[5];
        params.fresnel         = b.waterFactors[6];
        params.specular        = b.waterFactors[7];
        params.reflectionScale = b.waterFactors[8];
        // The water wants only the horizontal heading, at unit length. A wind blowing straight up
        // or down has none and stays at zero, which also keeps 0 out of the reciprocal root.
        f32 wx = env->windDir.x, wy = env->windDir.y, l2 = wx * wx + wy * wy;
        if (l2 > 0.0f) {
            const f32 r = MathRecipSqrt(&l2);
            wx *= r;
            wy *= r;
        }
        params.windX         = wx;
        params.windY         = wy;
        params.waterColour   = b.waterColours[0];
        params.patternColour = b.waterColours[1];
        u8 sun[3];
        // An intensity above 1 can pass a byte, so the product is clamped: 200 at 1.5 gives 300
        // and is sent as 255.
        for (u32 i = 0; i < 3; ++i)
            sun[i] = (u8)std::clamp(std::lround(b.sunColour[i] * b.sunIntensity), 0l, 255l);
        waterProcs.update(water, seconds, target, &env->light.sunDir, sun, &params, &env->waterReflects);
    }

    // Last on purpose, since `last` above refers to this record. The fog scale is stored with it
    // so that a later change shows up.
    env->last         = b;
    env->lastFogScale = s_fogScale;
}

void EnvCollectModels(EnvContext* env, const Vec3* eye, TArray<HGrModel>* models) {
    EnvCloudCollect(env, models);
    EnvSkyCollect(env->sky, eye, models);
    if (env->fireworks)
        EnvFireworksAddModel(env->fireworks, models);
}

// Zone 0 puts the default back; 1 and 2 select the environment's light zones 0 and 1. If that
// light zone does not exist, the current selection stays as it was.
void EnvSelectLightZone(u32 zone) {
    // The zones belong to the loaded map's environment; without one there is nothing to select.
    switch (zone) {
        case 0: GrLightZoneResetCurrent(); return;
        case 1:
        case 2:
            if (HGrLightZone current = EnvLightZone(zone - 1))
                GrLightZoneSetCurrent(current);
            return;
    }
    ASSERT_MSG(false, "No valid case for switch variable 'zone'");
}

// ---- Commands ----------------------------------------------------------------------------------

void EnvFade(EnvContext* env, u32 fromTag, u32 toTag) {
    // An unknown destination tag is logged and changes nothing, while an unknown source tag falls
    // back to the global record as the one overwritten.
    auto to = env->tags.find(toTag);
    if (to == env->tags.end()) {
        LogMsg(LOG_ERROR, "EnvFade() could not find tagged environment %u", toTag);
        return;
    }
    // fromTag names the record that is overwritten and toTag the one copied into it. The switch is
    // made at once, and the next EnvUpdate blends from the new values.
    EnvSettings* target = &env->global;
    auto         from   = env->tags.find(fromTag);
    if (from != env->tags.end() && from->second.index != ENV_GLOBAL && from->second.index < env->zones.size())
        target = &env->zones[from->second.index]->s;
    const u32          toIndex = to->second.index;
    const EnvSettings* source  = toIndex == ENV_GLOBAL || toIndex >= env->zones.size() ? &env->global : &env->zones[toIndex]->s;
    // When both tags lead to the same record there is nothing to copy, and its strings stay as
    // they are.
    if (target != source) {
        // The target becomes a second owner of these strings and needs references of its own, or
        // releasing both records would count each string down once too often.
        EnvRecordAddRefs(*source);
        // Everything after the shape and the flags.
        EnvSettings copy = *source;
        EnvRecordRelease(*target);
        // The shape stays because the zone is filed in the grid under its old circle, and the
        // flags stay because they say which groups the zone rules.
        copy.centreX = target->centreX;
        copy.centreY = target->centreY;
        copy.inner   = target->inner;
        copy.outer   = target->outer;
        copy.flags   = target->flags;
        *target      = copy;
    }
    // The set of cloud keys is the same as before although the record behind one has changed, so
    // EnvCloudUpdate would not notice by itself.
    env->cloud.built = false;
    EnvSkyInvalidate(env->sky);
}

void EnvFireworksStart(EnvContext* env, const char16_t* const textureNames[4], const char16_t* soundName, u32 skyValue,
                       u32 colourSet) {
    // A second start is ignored; otherwise the night values would be saved over the record to
    // return to.
    if (env->fireworks)
        return;
    env->fireworks = EnvFireworksCreate(textureNames, soundName, colourSet);
    env->saved     = env->global;
    // The saved copy holds its own references, so the textures released from the global record
    // below remain valid for the way back.
    EnvRecordAddRefs(env->saved);
    env->hasSaved = true;
    EnvSettings& g = env->global;
    // The night is made by changing the global record alone. Zones that carry the flag for a group
    // keep their own values there.
    g.bloom        = 0.6f;
    g.fogColour[0] = g.fogColour[1] = g.fogColour[2] = 0;
    g.ambientColour[0] = 0x76, g.ambientColour[1] = 0x74, g.ambientColour[2] = 0x69;
    g.ambientIntensity = 0.2f;
    g.sunColour[0] = 0xFF, g.sunColour[1] = 0x7F, g.sunColour[2] = 0x76;
    g.sunIntensity = 0.896094f;
    g.sky[2]       = 1.0f;
    g.sky2[2]      = 0.0f;
    // Drops the sky textures in slots 1 and 2 and leaves slot 0 in place.
    for (u32 i = 1; i < 3; ++i) {
        EnvRelease(g.skyTextures[i]);
        g.skyTextures[i] = nullptr;
    }
    EnvSkyInvalidate(env->sky);
    EnvSkySetNight(env->sky, true, skyValue, soundName);
}

// Does nothing when no show was started, so EnvFree can call it unconditionally.
void EnvFireworksStop(EnvContext* env) {
    if (!env->fireworks && !env->hasSaved)
        return;
    EnvFireworksFree(env->fireworks);
    env->fireworks = nullptr;
    if (env->hasSaved) {
        // The night record gives up its strings, then the saved record moves back with the
        // references it holds. Clearing env->saved without a release is part of that move. An
        // EnvFade into the global record made during the show is undone here.
        EnvRecordRelease(env->global);
        env->global   = env->saved;
        env->saved    = EnvSettings();
        env->hasSaved = false;
    }
    EnvSkyInvalidate(env->sky);
    EnvSkySetNight(env->sky, false, 0, nullptr);
}

void EnvSetFogScale(f32 scale) {
    // The floor keeps the scale above zero, so the fog end neither collapses nor turns negative.
    // The device sees the new scale at the next EnvUpdate.
    s_fogScale = std::max(scale, 0.1f);
}

// ---- Getters -----------------------------------------------------------------------------------

f32 EnvGetFogEnd(const EnvContext* env) {
    // Above a scale of 1 this reaches further than the fog on the device: with fogEnd 1000 and
    // scale 2 it returns 2500, while SetFog sends 2000. At 1 or below the two agree.
    return s_fogScale > 1.0f ? env->blended.fogEnd * (s_fogScale + 0.5f) : env->blended.fogEnd * s_fogScale;
}

void EnvGetFogColor(const EnvContext* env, u8 colour[3]) {
    std::memcpy(colour, env->blended.fogColour, 3);
}

// 0 reads the frame's blend, 1 the global record; other values assert and leave *light untouched.
// The sun angle is the global one in the blend too, as no group blends it.
void EnvGetLight(const EnvContext* env, u32 which, MapEnvLight* light) {
    const EnvSettings* s = nullptr;
    switch (which) {
        case 0: s = &env->blended; break;
        case 1: s = &env->global; break;
        default: ASSERT_MSG(false, "No valid case for switch variable 'type'"); return;
    }
    *light = {};
    std::memcpy(light->ambientColour, s->ambientColour, 3);
    light->ambientIntensity = s->ambientIntensity;
    std::memcpy(light->sunColour, s->sunColour, 3);
    light->sunIntensity = s->sunIntensity;
    light->sunAngle     = s->sunAngle;
}

Vec3 EnvGetSunDirection(const EnvContext* env) {
    return env->light.sunDir;
}

f32 EnvGetWindStrength(const EnvContext* env) {
    return env->blended.wind[3] / ENV_WIND_DIVISOR;
}

// The modes come whole from the heaviest water zone and are not averaged, so this can jump from
// one frame to the next.
u32 EnvGetWaterModes(const EnvContext* env) {
    return env->blended.waterModes[0];
}

u32 EnvGetReflectFlags(const EnvContext* env) {
    return env->blended.waterModes[1];
}

f32 EnvGetWaterValue(const EnvContext* env) {
    return env->blended.waterValue;
}

u32 EnvGetWaterReflects(const EnvContext* env) {
    return env->waterReflects;
}

// Slot 0 is the sun with its direction, slot 1 the ambient light, whose direction stays at its
// cleared value. Both come from the last blend.
void EnvGetLights(const EnvContext* env, MapSunLight lights[2]) {
    const EnvSettings& b = env->blended;
    lights[0]            = {};
    lights[0].direction  = env->light.sunDir;
    std::memcpy(lights[0].colour, b.sunColour, 3);
    lights[0].intensity = b.sunIntensity;
    lights[1]           = {};
    std::memcpy(lights[1].colour, b.ambientColour, 3);
    lights[1].intensity = b.ambientIntensity;
}

const EnvSettings& EnvGetBlended(const EnvContext* env) {
    // The strings in this record are borrowed from the global record and the zones, so they last
    // no longer than those do.
    return env->blended;
}

const EnvSettings& EnvGetGlobal(const EnvContext* env) {
    return env->global;
}

u64 EnvStepsForTest() {
    return g_envStepsForTest;
}

std::vector<std::pair<s32, f32>> EnvGetCloudPairs(const EnvContext* env) {
    // After an EnvUpdate this is the trimmed list: at most two pairs, heaviest first.
    return env->cloud.pairs;
}

u32 EnvGetCloudModelCount(const EnvContext* env) {
    return (env->cloud.models[0] ? 1 : 0) + (env->cloud.models[1] ? 1 : 0);
}

Vec3 EnvGetLastWind(const EnvContext* env) {
    return env->lastWind;
}

bool EnvHasFireworks(const EnvContext* env) {
    return env->fireworks != nullptr;
}

// Runs the frame's own weight rule on a description, with no environment needed. The switch word
// is not looked at.
f32 EnvZoneWeight(const EnvZoneDesc& zone, f32 x, f32 y) {
    return ZoneWeight(zone.settings, zone.polygon, x, y);
}

// ---- The Environment chunk kind and the map's procedures ---------------------------------------

namespace {

EnvContext* Of(void* env) {
    return static_cast<EnvContext*>(env);
}

// The zones learn the map's environment (or that it is gone).
void HandToZones(MapContext* map) {
    // Called after each change of map->environment, also when it becomes null, so that the zones
    // do not keep a pointer to a freed environment.
    if (map->zones && MapGetFeatureProcs().zones.setEnvironment)
        MapGetFeatureProcs().zones.setEnvironment(map->zones, map->environment);
}

void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
    // The cloud alpha textures are cut from the terrain's heights, so the terrain must come first.
    // A map holds one environment at a time.
    ASSERT_MSG(map->terrain, "terrain");
    ASSERT(!map->environment);
    map->environment = EnvCreate(&map->params, map->terrain, map->water);
    HandToZones(map);
}

void Destroy(u32, MapContext* map) {
    EnvFree(Of(map->environment));
    map->environment = nullptr;
    HandToZones(map);
}

u32 Load(u32, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t* names, MsProgress*,
         MapContext* map) {
    ASSERT(!map->environment);
    // A rejected chunk leaves null here. The zones are told in both cases, and the return value
    // reports 1 for success and 0 for failure.
    map->environment = EnvImport(&map->params, bytes, data, names, map->terrain, map->water);
    HandToZones(map);
    return map->environment ? 1 : 0;
}

}  // namespace

void EnvInstall() {
    // The row is read, changed and written back so that its other entries survive; the procedure
    // table below is handled the same way.
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_ENVIRONMENT);
    row.create       = Create;
    row.destroy      = Destroy;
    row.load         = Load;
    MapSetChunkInfo(MAP_CHUNK_ENVIRONMENT, &row);

    MapFeatureProcs      procs = MapGetFeatureProcs();
    MapEnvironmentProcs& e     = procs.environment;
    // The table passes the environment as void*. Lambdas without captures turn into plain function
    // pointers and cast it back through Of; functions that take no environment are entered
    // directly.
    e.fade = [](void* env, u32 fromTag, u32 toTag) { EnvFade(Of(env), fromTag, toTag); };
    e.fireworksStart = [](void* env, const char16_t* const names[4], const char16_t* sound, u32 sky, u32 set) {
        EnvFireworksStart(Of(env), names, sound, sky, set);
    };
    e.fireworksStop   = [](void* env) { EnvFireworksStop(Of(env)); };
    e.selectLightZone = EnvSelectLightZone;
    e.getWaterMode    = [](void* env) { return EnvGetWaterModes(Of(env)); };
    e.getLight        = [](void* env, u32 which, MapEnvLight* light) { EnvGetLight(Of(env), which, light); };
    e.setFogScale     = EnvSetFogScale;
    e.update = [](void* env, void* water, f32 seconds, const Vec3* target, const Vec3* view) {
        EnvUpdate(Of(env), water, seconds, target, view);
    };
    e.getWaterValue    = [](void* env) { return EnvGetWaterValue(Of(env)); };
    e.getLights        = [](void* env, MapSunLight lights[2]) { EnvGetLights(Of(env), lights); };
    e.getFogEnd        = [](void* env) { return EnvGetFogEnd(Of(env)); };
    e.getWindStrength  = [](void* env) { return EnvGetWindStrength(Of(env)); };
    e.getReflectFlags  = [](void* env) { return EnvGetReflectFlags(Of(env)); };
    e.getWaterReflects = [](void* env) { return EnvGetWaterReflects(Of(env)); };
    e.getFogColor      = [](void* env, u8 colour[3]) { EnvGetFogColor(Of(env), colour); };
    e.collect = [](void* env, const Vec3* eye, TArray<HGrModel>* models) { EnvCollectModels(Of(env), eye, models); };
    MapSetFeatureProcs(&procs);
}
