// The queries the game makes of the loaded map: altitude, surfaces, rays, sight, walks, props,
// cube maps, water, environment and terrain switches, each forwarded to the map's feature
// through the procedures of MapFeatures.h.
#include "Engine/Map/Map.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Map/MapPath.h"

#include <math.h>

#include <algorithm>

namespace {

// Empty until MapSetFeatureProcs fills it, so each use tests its procedure for null first; a null
// one means that the feature is absent and the query gives its neutral answer.
MapFeatureProcs s_procs;

// For calls that need a map. Those that may come without one use MapGet or MapIsCreated instead,
// or do not ask for the map.
MapContext* Map() {
    MapContext* map = MapGet();
    ASSERT_MSG(map, "map");
    return map;
}

// Up is negative z: the smaller of two altitudes is the higher one.
const Vec3 UP = {0.0f, 0.0f, -1.0f};

// A prop's index from its id, or -1.
i32 PropIndex(MapContext* map, u32 propId) {
    // Without the lookup procedure every id is unknown, which turns the setters by id into no-ops.
    return s_procs.props.findByKey ? s_procs.props.findByKey(map->props, propId) : -1;
}

// The smallest power of two not below value: 33 gives 64, and both 0 and 1 give 1. value must not
// exceed 2^31: past it p would wrap to 0 and the loop would not end.
u32 Pow2(u32 value) {
    u32 p = 1;
    while (p < value)
        p <<= 1;
    return p;
}

}  // namespace

void MapSetFeatureProcs(const MapFeatureProcs* procs) {
    s_procs = procs ? *procs : MapFeatureProcs{};
}

// Refers to the live table, so a caller that holds the reference sees procedures installed later.
const MapFeatureProcs& MapGetFeatureProcs() {
    return s_procs;
}

// ---- Altitude ---------------------------------------------------------------------------------

bool MapQueryAltitude(const AgentPoint* point, float radius, float* altitude, Vec3* normal) {
    // A loaded mesh answers alone. Otherwise the terrain is asked, and for a plane other than 0
    // also the prop which that plane belongs to.
    MapContext* map = Map();
    const MapPathEngineProcs& pe = s_procs.pathEngine;
    if (pe.isLoaded && map->pathEngine && pe.isLoaded(map->pathEngine)) {
        // The mesh is asked for a height and nothing else, so the normal is plain up; radius has
        // no effect on this branch.
        if (normal)
            *normal = UP;
        float height = 0.0f;
        const bool found = pe.queryAltitude && pe.queryAltitude(map->pathEngine, point, &height);
        if (altitude)
            *altitude = found ? height : 0.0f;
        return found;
    }

    float x = point->position.x, y = point->position.y;
    const MapParams& p = map->params;
    // Written as a negation so that NaN coordinates fail it too. An outside point is logged and
    // then moved inside, not refused.
    if (!(x >= p.x0 && x <= p.x1 && y >= p.y0 && y <= p.y1)) {
        LogMsg(LOG_ERROR, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", (double)x,
               (double)y, point->plane, (double)p.x0, (double)p.y0, (double)p.x1, (double)p.y1);
        // The point goes 1 unit inside the edge, or less on a narrower rectangle. Example: with x
        // from -3072 to 3072, x = 5000 becomes 3071 and NaN becomes -3071.
        const float mx = std::min(p.x1 - p.x0, 1.0f), my = std::min(p.y1 - p.y0, 1.0f);
        // NaN coordinates end at the low edge: max and min keep their first argument then.
        x = std::min(std::max(p.x0 + mx, x), p.x1 - mx);
        y = std::min(std::max(p.y0 + my, y), p.y1 - my);
    }
    float terrain = 0.0f;
    // Uses the clamped x and y, not the point's own.
    const float circle[3] = {x, y, radius};
    const bool  found =
        s_procs.terrain.queryAltitude && s_procs.terrain.queryAltitude(map->terrain, circle, &terrain, normal) != 0;
    // A failed lookup counts as altitude 0, whatever the procedure left behind.
    if (!found)
        terrain = 0.0f;
    if (altitude)
        *altitude = terrain;
    // Plane 0 is the ground, where the terrain's answer is final.
    if (point->plane == 0)
        return found;

    // Replaces the terrain's normal, which does not describe a surface on another plane.
    if (normal)
        *normal = UP;
    // Off the ground, a caller who passes no altitude gets false without the prop being asked.
    if (!altitude || !s_procs.path.getProp || !s_procs.props.queryAltitude)
        return false;
    u32 propIndex = 0, propLayer = 0;
    s_procs.path.getProp(map->path, point->plane, &propIndex, &propLayer);
    const Vec3 at   = {x, y, terrain};
    float      prop = 0.0f;
    const u32  hit  = s_procs.props.queryAltitude(map->props, propIndex, propLayer, &at, radius, &prop);
    // False here still leaves the terrain's height in altitude, which is what MapGetAltitude then
    // returns.
    if (!hit)
        return false;
    *altitude = std::min(terrain, prop);  // the higher surface
    return true;
}

// Drops the found flag, so a result of 0 can mean a height of 0 or nothing found.
float MapGetAltitude(const AgentPoint* point, float radius) {
    float altitude = 0.0f;
    MapQueryAltitude(point, radius, &altitude, nullptr);
    return altitude;
}

// Asks the terrain even when a mesh is loaded, and does not clamp the point as MapQueryAltitude
// does.
float MapGetTerrainAltitude(float x, float y, float radius) {
    MapContext* map       = Map();
    float       altitude  = 0.0f;
    const float circle[3] = {x, y, radius};
    const bool  found =
        s_procs.terrain.queryAltitude && s_procs.terrain.queryAltitude(map->terrain, circle, &altitude, nullptr);
    if (!found) {
        // The point may come from a server message: no terrain there is refused, not asserted.
        LogMsg(LOG_ERROR, "MapGetTerrainAltitude() found no terrain at (%f,%f)", (double)x, (double)y);
        return 0.0f;
    }
    return altitude;
}

void MapGetGroundNormal(const AgentPoint* point, float radius, Vec3* normal) {
    MapContext* map = Map();
    *normal         = UP;
    // Surfaces on other planes count as level.
    if (point->plane != 0 || !s_procs.terrain.queryNormal)
        return;
    const float circle[3] = {point->position.x, point->position.y, radius};
    s_procs.terrain.queryNormal(map->terrain, circle, normal);
}

// Off the ground the type comes from the flags of the prop's model, on it from the terrain tile. 0
// means that no type is known.
u32 MapGetSurfaceType(const AgentPoint* point) {
    MapContext* map = Map();
    if (point->plane > 0) {
        if (!s_procs.path.getProp || !s_procs.props.getModelFileFlags)
            return 0;
        u32 propIndex = 0, propLayer = 0;
        s_procs.path.getProp(map->path, point->plane, &propIndex, &propLayer);
        u32 flags = 0;
        if (!s_procs.props.getModelFileFlags(map->props, propIndex, &flags))
            return 0;
        // The order settles which type wins when several flags are set: 0x90 gives 40, not 12.
        if (flags & 0x100)
            return 28;
        if (flags & 0x10)
            return 40;
        if (flags & 0x80)
            return 12;
        return 0;
    }
    // The tile under the point, rows counted from the north edge.
    const MapParams& p  = map->params;
    // A tile is 96 units wide, 32 to a chunk side. Example: with x0 = -3072 and y1 = 3072, the
    // point (100, 3000) lies in column floor(3172 / 96) = 33 and row floor(72 / 96) = 0.
    const double     tx = floor(((double)point->position.x - p.x0) / 96.0);
    const double     ty = floor(((double)p.y1 - point->position.y) / 96.0);
    const double     nx = floor(((double)p.x1 - p.x0) / 96.0), ny = floor(((double)p.y1 - p.y0) / 96.0);
    // Checked while still double, because a negative or NaN value has no defined conversion to
    // u32. A point exactly on the east or south edge has tx = nx or ty = ny and counts as outside.
    if (!(tx >= 0 && tx < nx && ty >= 0 && ty < ny) || !s_procs.terrain.mapGetTileValue)
        return 0;
    const u32 coord[2] = {(u32)tx, (u32)ty};
    // Keeps bits 2 to 5, so the type is a multiple of 4 up to 60: 0x2B gives 40.
    const u32 type     = s_procs.terrain.mapGetTileValue(map->terrain, coord) & 0x3C;
    // An empty type becomes 4, which keeps 0 free for "no surface known".
    return type ? type : 4;
}

// ---- Rays and sight ---------------------------------------------------------------------------

bool MapPickRay(const Vec3* start, const Vec3* direction, Vec3* point, u32* plane) {
    MapContext* map = Map();
    // The reach of the pick, in lengths of direction; a prop hit shortens it for the terrain test
    // that follows.
    float       t   = MAP_PICK_DISTANCE;
    bool        hit = false;
    u32 propIndex = 0, propLayer = 0;
    if (s_procs.props.intersectLine &&
        s_procs.props.intersectLine(map->props, start, direction, &t, &propIndex, &propLayer)) {
        *plane = s_procs.path.getPropPlane ? s_procs.path.getPropPlane(map->path, propIndex, propLayer - 1) : 0;
        hit    = true;
    }
    // A copy, so that a terrain test that fails cannot disturb the prop's distance. On a tie the
    // terrain wins.
    float terrainT = t;
    if (s_procs.terrain.queryIntersectRay &&
        s_procs.terrain.queryIntersectRay(map->terrain, start, direction, &terrainT) && terrainT <= t) {
        t      = terrainT;
        *plane = 0;
        hit    = true;
    }
    // A miss clears both outputs, so the origin on plane 0 comes back; the return value tells it
    // from a real hit there.
    if (!hit) {
        *plane = 0;
        *point = {0.0f, 0.0f, 0.0f};
        return false;
    }
    *point = {start->x + direction->x * t, start->y + direction->y * t, start->z + direction->z * t};
    return true;
}

bool MapPickProp(const Vec3* start, const Vec3* direction, float* distance, u32* propIndex) {
    // propIndex is 0 on a miss, which is also a valid index, so the return value has to be
    // checked.
    MapContext* map = Map();
    *propIndex      = 0;
    const MapPropsProcs& pr = s_procs.props;
    if (!pr.getCount || !pr.intersectBounds || !pr.intersectModels)
        return false;
    bool      hit   = false;
    // Every prop is tried. distance enters as the limit and is passed on from prop to prop, so the
    // loop counts on intersectModels accepting nothing but a nearer hit and storing it there; the
    // last hit is then the nearest.
    const u32 count = pr.getCount(map->props);
    for (u32 i = 0; i < count; ++i) {
        // The bounds test gets a copy: a box is entered before the model inside it, and that
        // shorter distance would hide the model's own hit.
        float scratch = *distance;
        if (pr.intersectBounds(map->props, i, start, direction, &scratch) &&
            pr.intersectModels(map->props, i, start, direction, distance)) {
            *propIndex = i;
            hit        = true;
        }
    }
    return hit;
}

bool MapIntersectTerrain(const Vec3* start, const Vec3* direction, float* t) {
    MapContext* map = Map();
    return s_procs.terrain.queryIntersectRay && s_procs.terrain.queryIntersectRay(map->terrain, start, direction, t);
}

u32 MapQueryLine(const Vec3* from, const Vec3* to, TArray<Vec3>* lineVertices) {
    MapContext* map = Map();
    // Without the procedure lineVertices stays as it was.
    return s_procs.terrain.queryLine ? s_procs.terrain.queryLine(map->terrain, from, to, lineVertices) : 0;
}

bool MapQuerySight(const Vec3* from, const Vec3* to, u32 flags, float* t, float radius) {
    // A segment without length crosses nothing; this returns ahead of Map(), so no map is needed
    // for it.
    if (from->x == to->x && from->y == to->y && from->z == to->z)
        return false;
    MapContext* map = Map();
    bool        hit = s_procs.sight.query && s_procs.sight.query(map->sight, from, to, flags, t, radius);
    if (flags & MAP_SIGHT_TERRAIN) {
        // 1 is the far end of the segment: t is a fraction of the way from from to to.
        float terrainT = 1.0f;
        // t holds a usable value just when the sight data was hit, hence !hit comes first.
        // Example: sight at 0.6 and terrain at 0.4 give 0.4.
        if (s_procs.terrain.queryIntersectSegment &&
            s_procs.terrain.queryIntersectSegment(map->terrain, from, to, &terrainT) && (!hit || terrainT < *t)) {
            *t  = terrainT;
            hit = true;
        }
    }
    return hit;
}

u32 MapSegmentTest(const f32 from[3], const f32 to[3], u32 kinds, f32* fraction) {
    // Without a map the answer is 0, where MapQuerySight would assert.
    if (!MapIsCreated())
        return 0;
    const Vec3 a = {from[0], from[1], from[2]}, b = {to[0], to[1], to[2]};
    return MapQuerySight(&a, &b, kinds, fraction, 0.0f);
}

void MapSightSet(u32 key, u32 state) {
    MapContext* map = Map();
    if (s_procs.sight.setState)
        s_procs.sight.setState(map->sight, key, state);
}

// ---- Paths ------------------------------------------------------------------------------------

void MapWalkPath(const AgentPoint* start, const float2* dir, u32 argument, u32 maxCount, u32* pathCount,
                 AgentPoint* pathArray) {
    // dir is the whole displacement here, not a unit vector: its length is how far to walk.
    ASSERT_MSG(maxCount, "maxCount");
    ASSERT_MSG(pathCount, "pathCount");
    ASSERT_MSG(pathArray, "pathArray");
    MapContext* map = Map();
    *pathCount      = 0;
    const MapPathEngineProcs& pe = s_procs.pathEngine;
    if (pe.isLoaded && map->pathEngine && pe.isLoaded(map->pathEngine)) {
        // A loaded mesh without a walk procedure yields no points; the path data is not tried in
        // its place.
        if (pe.walk)
            pe.walk(map->pathEngine, start, dir, argument, maxCount, pathCount, pathArray);
    } else {
        const float length = sqrtf(dir->x * dir->x + dir->y * dir->y);
        // No direction can be made from a zero move, so the start is returned as the one point.
        if (length == 0.0f) {
            pathArray[0] = *start;
            *pathCount   = 1;
        } else if (s_procs.path.walkDir) {
            const float2 unit = {dir->x / length, dir->y / length};
            // walkDir takes direction and distance apart. The half unit more than asked means that
            // the last point may lie a little past the end of the move.
            s_procs.path.walkDir(map->path, start, &unit, length + 0.5f, argument, maxCount, pathCount, pathArray);
        }
    }
    // The procedures fill the caller's array, so a larger count would mean points written beyond
    // its end.
    ASSERT(*pathCount <= maxCount);
}

bool MapPathIsPointValid(const AgentPoint* point) {
    return MapIsPointOnPath(point);
}

void MapPathOverlayImage(const u32 srcDims[2], const u8* mask, u32 dstDims[2], TArray<u16>* pixels) {
    const u32 sw = srcDims[0], sh = srcDims[1];
    ASSERT(sw <= MAP_PATH_OVERLAY_MAX_DIM && sh <= MAP_PATH_OVERLAY_MAX_DIM);
    // The width is raised to the height where needed, so a picture is not taller than wide: 96 x
    // 160 tiles give 256 x 256, and 64 x 32 stay as they are.
    dstDims[0] = std::max(Pow2(sw), Pow2(sh));
    dstDims[1] = Pow2(sh);
    const u32 dw = dstDims[0], dh = dstDims[1];
    pixels->SetCount(dw * dh);
    // A source without tiles returns early below and leaves this black picture, at least 1 x 1
    // because Pow2(0) is 1.
    std::fill(pixels->Ptr(), pixels->Ptr() + dw * dh, (u16)0);
    ASSERT_MSG(dw >= sw && dh >= sh, "dstDims.x >= srcDims.x && dstDims.y >= srcDims.y");
    // Equal sizes need no scaling: each tile becomes one pixel.
    if (sw == dw && sh == dh) {
        for (u32 i = 0; i < sw * sh; ++i)
            (*pixels)[i] = mask[i] ? MAP_PATH_OVERLAY_BLOCKED : 0;
        return;
    }
    // With a zero side s would be 0 and the division by it below undefined.
    if (!sw || !sh)
        return;
    // Measured in units where a source pixel is dw wide and dh high, output pixel (i, j) covers
    // [i sw, (i + 1) sw) x [j sh, (j + 1) sh): at most two source columns and two rows, whose
    // overlaps add up to sw and sh. 256 overlap products make the 256 S of a whole pixel.
    const u64 s = (u64)sw * sh;
    for (u32 j = 0; j < dh; ++j) {
        const u64 y0 = (u64)j * sh, y1 = y0 + sh;
        for (u32 i = 0; i < dw; ++i) {
            // Example: sw = 3 and dw = 4 give pixel 1 the span [3, 6), which overlaps column 0,
            // [0, 4), by 1 and column 1, [4, 8), by 2: together sw = 3.
            const u64 x0 = (u64)i * sw, x1 = x0 + sw;
            u64 sum = 0;
            for (u64 row = y0 / dh; row * dh < y1 && row < sh; ++row) {
                const u64 wy = std::min(y1, (row + 1) * dh) - std::max(y0, row * dh);
                for (u64 col = x0 / dw; col * dw < x1 && col < sw; ++col) {
                    const u64 wx = std::min(x1, (col + 1) * dw) - std::max(x0, col * dw);
                    // Any mask value other than zero weighs the same.
                    sum += 256 * wx * wy * (mask[row * sw + col] != 0);
                }
            }
            // Two rounded steps: coverage from 0 to 256, then red from 0 to 15. Half covered is
            // (128 * 15 + 128) >> 8 = 8, fully covered 3968 >> 8 = 15. The shift by 11 puts it
            // into the red bits of R5G6B5.
            const u64 red = ((sum + s / 2) / s * 15 + 128) >> 8;
            (*pixels)[j * dw + i] = (u16)(red << 11);
        }
    }
}

void MapTogglePathOverlay() {
    MapContext* map = Map();
    // Switching off just clears the flag; switching on again builds a new picture from the path
    // data as it is then.
    if (map->pathOverlay == 1) {
        map->pathOverlay = 0;
    } else if (s_procs.path.floodTiles) {
        u32        srcDims[2] = {0, 0};
        TArray<u8> mask(256);
        s_procs.path.floodTiles(map->path, srcDims, &mask);
        // The mask comes from the path data: a picture only for what a map can hold and the
        // bytes cover.
        const bool usable = srcDims[0] && srcDims[1] && srcDims[0] <= MAP_PATH_OVERLAY_MAX_DIM &&
                            srcDims[1] <= MAP_PATH_OVERLAY_MAX_DIM && (u64)srcDims[0] * srcDims[1] <= mask.Count();
        if (usable) {
            u32         dstDims[2];
            TArray<u16> pixels(256);
            MapPathOverlayImage(srcDims, mask.Ptr(), dstDims, &pixels);
            ASSERT_MSG(pixels.Ptr(), "bits");
            // The graphics core takes textures of 4 x 4 and more; a map is at least 32 tiles a side.
            if (dstDims[0] >= 4 && dstDims[1] >= 4) {
                const void* levels[1] = {pixels.Ptr()};
                HGrTexture  texture   = GrTextureCreate((void*)levels, GR_FORMAT_R5G6B5, dstDims, 1, 0);
                if (s_procs.terrain.setOverlayTexture)
                    s_procs.terrain.setOverlayTexture(map->terrain, texture);
                // The handle made here is given up whether or not a procedure took the texture;
                // the map itself records no more than the flag.
                HandleCloseSafe(texture);
                map->pathOverlay = 1;
            }
        } else {
            LogMsg(LOG_ERROR, "MapTogglePathOverlay() mask of %u bytes for %u x %u tiles", mask.Count(), srcDims[0],
                   srcDims[1]);
        }
    }
    // Reached on every branch, so the terrain is told the current state even when no picture could
    // be made.
    if (s_procs.terrain.showOverlay)
        s_procs.terrain.showOverlay(map->terrain, map->pathOverlay != 0);
}

// ---- Props ------------------------------------------------------------------------------------

void MapSetPropBlocker(u32 propId, u32 layer, bool enable) {
    MapContext* map   = Map();
    const i32   index = PropIndex(map, propId);
    if (index < 0 || !s_procs.path.getPropPlane || !s_procs.path.setPlaneEnabled)
        return;
    const u32 plane = s_procs.path.getPropPlane(map->path, (u32)index, layer);
    // Plane 0 is the ground, so it stands for "no plane for this layer" and must not be switched.
    if (plane == 0)
        return;
    s_procs.path.setPlaneEnabled(map->path, plane, enable);
}

// An unknown propId is ignored without a message, as in the other setters by id.
void MapSetPropState(u32 propId, u32 slot) {
    MapContext* map   = Map();
    const i32   index = PropIndex(map, propId);
    if (index >= 0 && s_procs.props.updateTexture)
        s_procs.props.updateTexture(map->props, (u32)index, slot);
}

void MapSetPropAnimation(u32 propId, u32 key, u32 flags) {
    MapContext* map   = Map();
    const i32   index = PropIndex(map, propId);
    if (index >= 0 && s_procs.props.playSequence)
        s_procs.props.playSequence(map->props, (u32)index, key, flags);
}

void MapSetPropColor(u32 propId, const f32 values[5]) {
    MapContext* map   = Map();
    const i32   index = PropIndex(map, propId);
    if (index >= 0 && s_procs.props.setColor)
        s_procs.props.setColor(map->props, (u32)index, values);
}

void MapSetPropParam(u32 propId, u32 value, MapPropPaintProc procedure) {
    MapContext* map   = Map();
    const i32   index = PropIndex(map, propId);
    if (index >= 0 && s_procs.props.setPaint)
        s_procs.props.setPaint(map->props, (u32)index, value, procedure);
}

void MapPropsReset() {
    MapContext* map = Map();
    if (s_procs.props.reset)
        s_procs.props.reset(map->props);
}

// Takes the prop's index, not the id that the setters take.
const char16_t* MapGetPropName(u32 propIndex) {
    MapContext* map = Map();
    return s_procs.props.getName ? s_procs.props.getName(map->props, propIndex) : nullptr;
}

// ---- Looks ------------------------------------------------------------------------------------

HGrTextureCube MapGetCubeMap(const Vec3* point) {
    MapContext* map = Map();
    if (s_procs.cubeMap.getNearest)
        return s_procs.cubeMap.getNearest(map->cubeMap, point);
    // Without the cube map feature, one opaque grey cube map is made on first use and kept in the
    // map, so later calls return the same handle.
    if (!map->cubeDefault) {
        const u32 grey   = 0xFF808080;
        map->cubeDefault = GrTextureCubeCreateColor(&grey, 0);
    }
    return map->cubeDefault;
}

HGrTextureCube MapGetCubeMapByIndex(u32 which) {
    // Uses MapGet so that a call without a map returns null and does not assert.
    MapContext* map = MapGet();
    if (!map || !s_procs.cubeMap.getGlobal)
        return nullptr;
    return s_procs.cubeMap.getGlobal(map->cubeMap, which);
}

f32 MapGetWaterHeight() {
    MapContext* map = Map();
    return s_procs.water.getHeight ? s_procs.water.getHeight(map->water) : 0.0f;
}

// The unnamed third argument has no effect.
void MapEnvFade(u32 fromTag, u32 toTag, f32) {
    MapContext* map = Map();
    if (s_procs.environment.fade)
        s_procs.environment.fade(map->environment, fromTag, toTag);
}

void MapEnvCommand(const char16_t* const textureNames[4], const char16_t* soundName, u32 skyValue, u32 colourSet) {
    MapContext* map = Map();
    if (s_procs.environment.fireworksStart)
        s_procs.environment.fireworksStart(map->environment, textureNames, soundName, skyValue, colourSet);
}

void MapEnvReset() {
    MapContext* map = Map();
    if (s_procs.environment.fireworksStop)
        s_procs.environment.fireworksStop(map->environment);
}

// Needs no map: the light zone is selected without naming an environment.
void MapEnvSetMode(u32 lightZone) {
    if (s_procs.environment.selectLightZone)
        s_procs.environment.selectLightZone(lightZone);
}

u32 MapEnvGetValue() {
    MapContext* map = Map();
    return s_procs.environment.getWaterMode ? s_procs.environment.getWaterMode(map->environment) : 0;
}

// Types 0 and 1 are the valid ones; without the feature both get the default light. Another type
// asserts and leaves light unwritten.
void MapGetLight(u32 type, MapEnvLight* light) {
    MapContext* map = Map();
    switch (type) {
        case 0:
        case 1:
            if (s_procs.environment.getLight)
                s_procs.environment.getLight(map->environment, type, light);
            else
                *light = MAP_ENV_LIGHT_DEFAULT;
            return;
    }
    ASSERT_MSG(false, "No valid case for switch variable 'type'");
}

// ---- Terrain ----------------------------------------------------------------------------------

void MapSetTerrainBudget(u32 budget) {
    ASSERT(budget < MAP_TERRAIN_BUDGETS);
    MapContext* map = Map();
    if (s_procs.terrain.setBudget)
        s_procs.terrain.setBudget(map->terrain, budget);
}

void MapTerrainEnableUpdates(bool on) {
    MapContext* map = Map();
    if (s_procs.terrain.enableUpdates)
        s_procs.terrain.enableUpdates(map->terrain, on);
}

void MapTerrainRefresh() {
    MapContext* map = Map();
    if (s_procs.terrain.refresh)
        s_procs.terrain.refresh(map->terrain);
}

u32 MapTerrainGetVertexRect(const float worldRect[4], u32 alignment, u32 vertexRect[4], u32 centre[2], u32 count[2]) {
    ASSERT_MSG(vertexRect, "vertexRect");
    MapContext* map = Map();
    // Without the procedure the rectangle is zeroed, but centre and count are left as the caller
    // had them.
    if (!s_procs.terrain.queryVertexRect) {
        std::fill(vertexRect, vertexRect + 4, 0u);
        return 0;
    }
    return s_procs.terrain.queryVertexRect(map->terrain, worldRect, alignment, vertexRect, centre, count);
}

void MapTerrainGetBasic(float out[2], u32 element) {
    // Cleared first, so that a bad element or an absent procedure gives zeros.
    out[0] = out[1] = 0.0f;
    if (element >= MAP_ELEMENTS) {
        ASSERT_MSG(false, "element < MAP_ELEMENTS");
        return;
    }
    if (s_procs.terrain.queryElementSize)
        s_procs.terrain.queryElementSize(out, element);
}

void MapOccludersDump() {
    if (s_procs.occluders.renderToggle)
        s_procs.occluders.renderToggle();
}
