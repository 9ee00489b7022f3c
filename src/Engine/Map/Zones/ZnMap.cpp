// The zone map: five levels of chunk windows kept as ring buffers around the camera, the prop
// pools by chunk prop count, and the window moves that release and populate chunks.
#include "Engine/Map/Zones/ZnData.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <cmath>

namespace {

// Level by level: the reach in world units at detail 1, the chunks added beyond that reach on each
// side, and the chunk edge. ZnLevelHalf needs all three in step. For level 1 at detail 1 it gets
// 4416 / 192 + 1 = 24 chunks to each side.
constexpr i32 RANGE[ZN_LEVELS]  = {1920, 4416, 7296, 12288, 15360};
constexpr i32 EXTRA[ZN_LEVELS]  = {4, 1, 1, 1, 1};
constexpr i32 SIZE[ZN_LEVELS]   = {96, 192, 384, 768, 1536};

bool RectEmpty(const i32 r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

// The word of chunk (x, y) of a level; the chunk must lie in the window.
u32& WordOf(ZnLevel& level, i32 x, i32 y) {
    // The ring turns window coordinates into storage by adding the offset. The window is no wider
    // than the ring and the offset stays below the ring size, so a single subtraction is enough to
    // wrap. With w = 48, origin 103 and offset 3, chunk 148 gives 45 + 3 = 48 and lands in column
    // 0.
    i32 cx = x - level.origin[0] + level.offset[0];
    i32 cy = y - level.origin[1] + level.offset[1];
    if (cx >= (i32)level.w)
        cx -= (i32)level.w;
    if (cy >= (i32)level.h)
        cy -= (i32)level.h;
    ASSERT(cx >= 0 && cx < (i32)level.w && cy >= 0 && cy < (i32)level.h);
    return level.words[(u32)cx + level.w * (u32)cy];
}

bool InRect(const i32 r[4], i32 x, i32 y) {
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

i32 FloorChunk(f32 v) {
    return (i32)std::floor(v / ZN_CHUNK_SIZE);
}

// A camera coordinate past this counts at it, so that the windows' chunk numbers stay far inside
// 32 bits.
constexpr f32 CAMERA_REACH = 1.0e9f;

// The camera as the windows take it. The game hands on what the server sent (a map's first camera
// is the start position's raw float bits): a coordinate that is no number counts at the map's left
// or top edge, as the map's visibility rows take it, and one past CAMERA_REACH at that bound.
Vec3 WindowCamera(const ZnMapState& map, const Vec3& camera) {
    Vec3 c = camera;
    // The NaN test has to come first: std::clamp hands a NaN back unchanged, and FloorChunk would
    // then convert it to an integer, which is undefined. z passes through untouched.
    c.x    = std::isnan(c.x) ? map.rect[0] : std::clamp(c.x, -CAMERA_REACH, CAMERA_REACH);
    c.y    = std::isnan(c.y) ? map.rect[3] : std::clamp(c.y, -CAMERA_REACH, CAMERA_REACH);
    return c;
}

}  // namespace

f32 ZnLevelSize(u32 level) {
    return (f32)SIZE[level];
}

i32 ZnLevelRange(u32 level, u32 detail) {
    // Level 0 has a second base from detail 2 up: detail 1 gives 1920, but detail 2 gives 7680 and
    // not twice 1920.
    if (level == 0 && detail >= 2)
        return 3840 * (i32)detail;
    return (i32)detail * RANGE[level];
}

i32 ZnLevelHalf(u32 level, u32 detail) {
    // Half the window's side in chunks. ZnMapInit sizes the ring from it and ZnMapMoveLevel cuts
    // the window with it, so both must see the same detail or a window could outgrow its ring. At
    // level 0 the four extra chunks are one whole cluster block: 1920 / 96 + 4 = 24 at detail 1
    // and 7680 / 96 + 4 = 84 at detail 2, both multiples of 4.
    return ZnLevelRange(level, detail) / SIZE[level] + EXTRA[level];
}

// ---- Construction ----------------------------------------------------------------------------

void ZnMapInit(Zones* zones) {
    ZnMapState& map = zones->map;
    // -1 ends a free list, because 0 is a valid prop index.
    for (i32& head : map.freeHeads)
        head = -1;
    for (TArray<ZnProp>& pool : map.pools)
        pool.SetChunk(8192);
    for (u32 l = 0; l < ZN_LEVELS; ++l) {
        ZnLevel& level = map.levels[l];
        for (u32 i = 0; i < 4; ++i) {
            level.active[i]  = 0;
            // The map's bounds in this level's chunks, rounded to the nearest chunk.
            // ZnMapMoveLevel clips every window to them, so no chunk outside the map is populated
            // by a move.
            level.mapRect[i] = (i32)std::lround(map.rect[i] / (f32)SIZE[l]);
        }
        level.origin[0] = level.origin[1] = level.offset[0] = level.offset[1] = 0;
        // Outside client mode the windows stay empty and no ring is allocated here; ZnMapMoveLevel
        // asserts client mode for that reason.
        if (!map.clientMode)
            continue;
        const i32 d = ZnLevelHalf(l, map.detail);
        level.w = level.h = (u32)(2 * d);
        level.words.SetCount(level.w * level.h);
        // A zero word has a prop count of 0, which the readers and the release take as an empty
        // chunk.
        std::fill(level.words.Ptr(), level.words.Ptr() + level.words.Count(), 0u);
    }
    if (map.clientMode) {
        // One cluster covers 4 x 4 level-0 chunks, so a ring 48 chunks wide needs 12 clusters a
        // side, 144 in all.
        map.clusterSide = map.levels[0].w / 4;
        map.clusters.SetCount(map.clusterSide * (map.levels[0].h / 4));
        for (ZnCluster& cluster : map.clusters)
            cluster = ZnCluster{};
    }
    map.materialState = ZN_MATERIAL_UNTESTED;
    map.afsId         = -1;
    // The camera starts outside the map, so that the first update moves the windows.
    map.camera    = Vec3{map.rect[0] - (map.rect[2] - map.rect[0]), map.rect[3] + (map.rect[3] - map.rect[1]), 0.0f};
    map.target    = Vec3{0.0f, 0.0f, 0.0f};
    map.direction = Vec3{0.0f, 1.0f, 0.0f};
    map.distance  = 0.0f;
    map.propsInvalid = 1;
}

// The windows are released before the clusters go, since ZnMapReleaseRect is what closes the model
// handles the props hold.
void ZnMapFree(Zones* zones) {
    ZnMapState& map = zones->map;
    if (!map.clientMode)
        return;
    for (u32 l = 0; l < ZN_LEVELS; ++l) {
        ZnLevel& level = map.levels[l];
        if (!RectEmpty(level.active))
            ZnMapReleaseRect(zones, l, level.active);
    }
    ZnClusterFree(zones);
}

// ---- Chunks ----------------------------------------------------------------------------------

void ZnMapStoreChunk(Zones* zones, u32 l, i32 x, i32 y, u32 count, u32 slotMask, const ZnProp* props) {
    // Stores a chunk's props as one contiguous block and packs count, slot mask and block index
    // into the chunk's word. The word is overwritten without a look at its old value, so the chunk
    // must be empty: a block still named there would never reach a free list. An empty chunk is
    // left at word 0 and not stored, as a count of 0 has no pool.
    ASSERT_MSG(count, "propCount");
    ASSERT_MSG(count <= ZN_SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
    ZnMapState&     map  = zones->map;
    TArray<ZnProp>& pool = map.pools[count - 1];
    u32             index;
    // Pool count - 1 holds only blocks of exactly count props, so any free block fits. The index
    // counts props, not blocks: with 6 props in the pool for count 3, a new block starts at index
    // 6 and the pool grows to 9.
    if (map.freeHeads[count - 1] >= 0) {
        index = (u32)map.freeHeads[count - 1];
        // A free block's first prop holds the next free block's index in its texture word.
        map.freeHeads[count - 1] = (i32)pool[index].texture;
    } else {
        index = pool.Count();
        pool.SetCount(index + count);
    }
    // A larger index would spill into the slot mask bits of the word.
    ASSERT(index <= ZN_WORD_INDEX_MASK);
    for (u32 i = 0; i < count; ++i)
        pool[index + i] = props[i];
    WordOf(map.levels[l], x, y) = count << ZN_WORD_COUNT_SHIFT | slotMask << ZN_WORD_SLOT_SHIFT | index;
}

u32 ZnMapGetChunkProps(const Zones* zones, u32 l, i32 x, i32 y, const ZnProp** first, u32* slotMask) {
    const ZnMapState& map   = zones->map;
    // The cast is there because WordOf returns a writable reference; the word is only read here.
    ZnLevel&          level = const_cast<ZnLevel&>(map.levels[l]);
    *first                  = nullptr;
    if (slotMask)
        *slotMask = 0;
    // Chunks outside the window count as empty. Without this test WordOf would assert, or name the
    // ring cell of another chunk.
    if (!InRect(level.active, x, y))
        return 0;
    const u32 word  = WordOf(level, x, y);
    const u32 count = word >> ZN_WORD_COUNT_SHIFT;
    ASSERT_MSG(count <= ZN_SLOTS_PER_CHUNK, "*propCount <= SLOTS_PER_CHUNK");
    if (!count)
        return 0;
    *first = &map.pools[count - 1][word & ZN_WORD_INDEX_MASK];
    if (slotMask)
        *slotMask = (word >> ZN_WORD_SLOT_SHIFT) & 0x1F;
    return count;
}

void ZnMapReleaseRect(Zones* zones, u32 l, const i32 rect[4]) {
    ZnMapState& map   = zones->map;
    ZnLevel&    level = map.levels[l];
    for (i32 y = rect[1]; y < rect[3]; ++y)
        for (i32 x = rect[0]; x < rect[2]; ++x) {
            // A reference, so that clearing it below empties the ring cell itself. The rectangle
            // must lie inside the window while origin and offset still describe it, so a move
            // releases before it shifts.
            u32&      word  = WordOf(level, x, y);
            const u32 count = word >> ZN_WORD_COUNT_SHIFT;
            if (!count)
                continue;
            TArray<ZnProp>& pool  = map.pools[count - 1];
            const u32       index = word & ZN_WORD_INDEX_MASK;
            for (u32 i = 0; i < count; ++i) {
                ZnProp& prop = pool[index + i];
                // The handle is closed only for props with a non-zero mipLevel, but the pointer is
                // cleared for all of them, so a block on the free list holds no model.
                if (prop.mipLevel && prop.model)
                    HandleClose(prop.model);
                prop.model = nullptr;
            }
            // Pushes the block on the free list of its count. The old head goes into the first
            // prop's texture word, where ZnMapStoreChunk reads it back; a head of -1 survives the
            // round trip through u32.
            pool[index].texture       = (u32)map.freeHeads[count - 1];
            map.freeHeads[count - 1] = (i32)index;
            word                     = 0;
        }
}

void ZnMapPopulateRect(Zones* zones, u32 l, const i32 rect[4]) {
    for (i32 y = rect[1]; y < rect[3]; ++y)
        for (i32 x = rect[0]; x < rect[2]; ++x)
            ZnPopulateChunk(zones, l, x, y);
}

// Sets a level's window without populating or releasing (the collection's scratch use); the ring
// starts at the window's corner.
void ZnMapSetWindow(Zones* zones, u32 l, const i32 rect[4]) {
    // The ring words are not touched, so whatever the old window held must have been released
    // first, as ZnMapMoveLevel does. An empty rectangle is stored as all zeros, which keeps every
    // empty window equal in the comparison that ends a needless move early.
    ZnLevel& level = zones->map.levels[l];
    ASSERT(RectEmpty(rect) || (rect[2] - rect[0] <= (i32)level.w && rect[3] - rect[1] <= (i32)level.h));
    for (u32 i = 0; i < 4; ++i)
        level.active[i] = RectEmpty(rect) ? 0 : rect[i];
    level.origin[0] = level.active[0];
    level.origin[1] = level.active[1];
    level.offset[0] = level.offset[1] = 0;
}

namespace {

// The level-0 blocks (4 x 4 chunks on multiples of 4) meeting a window, inclusive.
void BlockRange(const i32 r[4], i32 out[4]) {
    // The shift rounds down for negative chunks too, and the upper bounds are exclusive, hence the
    // - 1. Chunks 8 to 19, given as 8 and 20, yield blocks 2 to 4.
    out[0] = r[0] >> 2;
    out[1] = r[1] >> 2;
    out[2] = (r[2] - 1) >> 2;
    out[3] = (r[3] - 1) >> 2;
}

// Tests the block's chunks 4 * bx to 4 * bx + 3 against the window, and the same in y. An empty
// window meets no block, so a first move builds every block and a move to nothing releases every
// one.
bool BlockMeets(const i32 r[4], i32 bx, i32 by) {
    return !RectEmpty(r) && 4 * bx < r[2] && 4 * bx + 4 > r[0] && 4 * by < r[3] && 4 * by + 4 > r[1];
}

// After a move of the level-0 window from old to next: the clusters of the blocks that left are
// released, those of the blocks that entered built (the window moves by whole blocks, so a block
// in both kept its chunks). Nothing while collecting or before the atlas.
void MoveClusters(Zones* zones, const i32 old[4], const i32 next[4]) {
    if (zones->collect)
        return;
    i32 range[4];
    if (!RectEmpty(old)) {
        // Releases come before builds, so that a cluster slot is free when an entering block takes
        // it.
        BlockRange(old, range);
        for (i32 by = range[1]; by <= range[3]; ++by)
            for (i32 bx = range[0]; bx <= range[2]; ++bx)
                if (!BlockMeets(next, bx, by))
                    ZnClusterRelease(zones, bx, by);
    }
    // Without an atlas nothing is built here; once ZnUpdateView has made it, RebuildClusters
    // builds the whole window.
    if (!RectEmpty(next) && zones->map.atlas) {
        BlockRange(next, range);
        for (i32 by = range[1]; by <= range[3]; ++by)
            for (i32 bx = range[0]; bx <= range[2]; ++bx)
                if (!BlockMeets(old, bx, by))
                    ZnClusterBuild(zones, bx, by);
    }
}

// Every cluster of the level-0 window built again.
void RebuildClusters(Zones* zones) {
    const i32* active = zones->map.levels[0].active;
    if (zones->collect || RectEmpty(active))
        return;
    i32 range[4];
    BlockRange(active, range);
    for (i32 by = range[1]; by <= range[3]; ++by)
        for (i32 bx = range[0]; bx <= range[2]; ++bx)
            ZnClusterBuild(zones, bx, by);
}

}  // namespace

// Centres a level's window on chunk (x, y), cut to the map. The window spans at most 2 * d chunks,
// the exact ring size, so two chunks of one window never share a cell. Chunks that stay keep their
// props and their ring cell; the others are released or populated one by one.
void ZnMapMoveLevel(Zones* zones, u32 l, i32 x, i32 y) {
    ZnMapState& map   = zones->map;
    ZnLevel&    level = map.levels[l];
    ASSERT(map.clientMode);
    const i32 d = ZnLevelHalf(l, map.detail);
    i32       next[4] = {std::max(level.mapRect[0], x - d), std::max(level.mapRect[1], y - d),
                         std::min(level.mapRect[2], x + d), std::min(level.mapRect[3], y + d)};
    if (RectEmpty(next))
        next[0] = next[1] = next[2] = next[3] = 0;
    i32 old[4] = {level.active[0], level.active[1], level.active[2], level.active[3]};
    if (std::equal(old, old + 4, next))
        return;
    const bool overlap = !RectEmpty(old) && !RectEmpty(next) && old[0] < next[2] && next[0] < old[2] &&
                         old[1] < next[3] && next[1] < old[3];
    if (overlap) {
        // Release the old chunks outside the new window, shift the ring, populate the new chunks
        // outside the old window.
        for (i32 cy = old[1]; cy < old[3]; ++cy)
            for (i32 cx = old[0]; cx < old[2]; ++cx)
                if (!InRect(next, cx, cy)) {
                    // Released singly because the chunks that leave can form an L shape, and
                    // before the shift because an entering chunk may take over the same cell.
                    const i32 one[4] = {cx, cy, cx + 1, cy + 1};
                    ZnMapReleaseRect(zones, l, one);
                }
        const i32 dx = next[0] - level.origin[0];
        const i32 dy = next[1] - level.origin[1];
        level.origin[0] = next[0];
        level.origin[1] = next[1];
        // Moving the offset by as much as the origin keeps every staying chunk in its cell. With w
        // = 48, going from origin 100 to 103 sets the offset to 3: chunk 103 was in column 3 and
        // still is, while chunk 148 takes column 0, which chunk 100 gave up. Adding w before the
        // second remainder handles moves to the left: -3 becomes 45.
        level.offset[0] = (i32)(((i64)level.offset[0] + dx) % (i64)level.w + level.w) % (i32)level.w;
        level.offset[1] = (i32)(((i64)level.offset[1] + dy) % (i64)level.h + level.h) % (i32)level.h;
        std::copy(next, next + 4, level.active);
        for (i32 cy = next[1]; cy < next[3]; ++cy)
            for (i32 cx = next[0]; cx < next[2]; ++cx)
                if (!InRect(old, cx, cy))
                    ZnPopulateChunk(zones, l, cx, cy);
    } else {
        // With no chunk in common nothing needs to keep its cell, so the whole window is released
        // and the ring starts afresh at offset 0.
        if (!RectEmpty(old))
            ZnMapReleaseRect(zones, l, old);
        ZnMapSetWindow(zones, l, next);
        if (!RectEmpty(next))
            ZnMapPopulateRect(zones, l, next);
    }
    if (l == 0)
        MoveClusters(zones, old, next);
}

// Fills the windows again in place, from the coarsest level to the finest. The released blocks may
// be handed out again, so the prop pointers in the visible lists are stale afterwards;
// propsInvalid makes ZnRender assert until ZnUpdateView has gathered anew.
void ZnMapRepopulate(Zones* zones) {
    for (u32 l = ZN_LEVELS; l-- > 0;) {
        ZnLevel& level = zones->map.levels[l];
        if (RectEmpty(level.active))
            continue;
        ZnMapReleaseRect(zones, l, level.active);
        ZnMapPopulateRect(zones, l, level.active);
    }
    // The atlas is made by the next update, on the game thread.
    zones->map.atlasPending = true;
    zones->map.propsInvalid = 1;
}

// ---- The visible lists ------------------------------------------------------------------------

namespace {

// The clusters with a model whose 384-unit block the map's visibility rows of level 1 mark, per
// view.
void ZnMapGatherClusters(Zones* zones) {
    ZnMapState&    map   = zones->map;
    const ZnLevel& level = map.levels[0];
    if (RectEmpty(level.active) || !map.clusterSide)
        return;
    const u32* rows[2];
    const u32* ends[2];
    for (u32 view = 0; view < 2; ++view)
        rows[view] = MapVisGetBits(view, 1, &ends[view]);
    const i32 cells = (i32)(MAP_CX >> 1);
    const u32 words = MapVisRowWords(1);
    i32       range[4];
    BlockRange(level.active, range);
    for (i32 by = range[1]; by <= range[3]; ++by)
        for (i32 bx = range[0]; bx <= range[2]; ++bx) {
            ZnCluster* cluster = ZnClusterOf(zones, bx, by);
            if (!cluster->model)
                continue;
            // Block column from the map's left edge and row from its top, as the visibility rows
            // run downwards while chunk y runs upwards. The rows start 12 visibility blocks before
            // the camera's, and each of those is 8 of these blocks wide. With visBlock 15, block
            // 70 falls in column 70 - 8 * 3 = 46, which is bit 14 of word 1.
            const i32 q = (4 * bx - level.mapRect[0]) >> 2, r = (level.mapRect[3] - 4 * by - 4) >> 2;
            const i32 column = q - 8 * (map.visBlock[0] - 12), row = r - 8 * (map.visBlock[1] - 12);
            if (column < 0 || column >= cells || row < 0 || row >= cells)
                continue;
            for (u32 view = 0; view < 2; ++view) {
                const u32* word = rows[view] + (u32)row * words + ((u32)column >> 5);
                ASSERT(word < ends[view]);
                if ((*word >> ((u32)column & 31)) & 1)
                    map.visibleClusters[view].Add(cluster);
            }
        }
}

// The props of levels 1-4 whose chunks the map's visibility rows mark, per view.
void ZnMapGather(Zones* zones) {
    ZnMapState& map = zones->map;
    // The camera is held to the map's rectangle, so a camera outside it takes the visibility block
    // at the nearest edge. The clusters read visBlock, so it is set before they are gathered.
    const f32   cx  = std::clamp(map.camera.x, map.rect[0], map.rect[2]);
    const f32   cy  = std::clamp(map.camera.y, map.rect[1], map.rect[3]);
    map.visBlock[0] = (i32)std::floor((cx - map.rect[0]) / ZN_CHUNK_SIZE) >> 5;
    map.visBlock[1] = (i32)std::floor((map.rect[3] - cy) / ZN_CHUNK_SIZE) >> 5;
    map.visible[0].Clear();
    map.visible[1].Clear();
    map.visibleClusters[0].Clear();
    map.visibleClusters[1].Clear();
    ZnMapGatherClusters(zones);
    for (u32 l = 1; l < ZN_LEVELS; ++l) {
        const u32 v = l - 1;
        ASSERT_MSG(v < MAP_VIS_LEVELS, "visLevel < MAP_VIS_MIP_LEVELS");
        const ZnLevel& level = map.levels[l];
        if (RectEmpty(level.active))
            continue;
        const u32* rows[2];
        const u32* ends[2];
        for (u32 view = 0; view < 2; ++view)
            rows[view] = MapVisGetBits(view, v, &ends[view]);
        const i32 cells  = (i32)(MAP_CX >> v);
        const u32 words  = MapVisRowWords(v);
        // Chunks of this level per visibility block of 32 level-0 chunks: 16 at level 1, down to 2
        // at level 4.
        const i32 perBlk = 1 << (5 - l);
        for (i32 y = level.active[1]; y < level.active[3]; ++y) {
            const i32 row = (level.mapRect[3] - 1 - y) - perBlk * (map.visBlock[1] - 12);
            if (row < 0 || row >= cells)
                continue;
            for (i32 x = level.active[0]; x < level.active[2]; ++x) {
                const i32 column = (x - level.mapRect[0]) - perBlk * (map.visBlock[0] - 12);
                if (column < 0 || column >= cells)
                    continue;
                // One bit per view, so the chunk's word is looked up once even when both views see
                // it.
                u32 seen = 0;
                for (u32 view = 0; view < 2; ++view) {
                    const u32* word = rows[view] + (u32)row * words + ((u32)column >> 5);
                    ASSERT(word < ends[view]);
                    seen |= ((*word >> ((u32)column & 31)) & 1) << view;
                }
                if (!seen)
                    continue;
                const ZnProp* first = nullptr;
                const u32     count = ZnMapGetChunkProps(zones, l, x, y, &first, nullptr);
                // The lists hold pointers into the pools, not copies, so they are good only until
                // the next chunk is stored or released.
                for (u32 view = 0; view < 2; ++view)
                    if (seen & (1u << view))
                        for (u32 i = 0; i < count; ++i)
                            map.visible[view].Add(const_cast<ZnProp*>(first + i));
            }
        }
    }
    map.propsInvalid = 0;
}

// Whether the prop hides the camera's target: its models hit by the ray from the camera to the
// target, which passes within the entry's radius.
bool Occludes(const Zones* zones, const ZnProp& prop, const TArray<HGrModel>& list, u32 first) {
    const ZnMapState& map = zones->map;
    if (map.occlusionOff || first >= list.Count() || map.distance < 1e-3f)
        return false;
    const ZnModelRecord* record = prop.entry->records[prop.variant];
    // Written as a negated comparison so that a size that is no number is rejected as well.
    if (!record || record->noOcclusion || !(record->size > 36.0f))
        return false;
    const f32 sx = map.target.x - map.camera.x, sy = map.target.y - map.camera.y;
    const f32 px = prop.position.x - map.camera.x, py = prop.position.y - map.camera.y;
    // Finds the point of the camera-target line nearest to the prop, in the ground plane, to spare
    // most props the ray test. For a target 100 ahead and a prop at (50, 10), u = 5000 / 10000 =
    // 0.5 and the distance is 10, so a radius of 20 goes on to the rays. Clamping u keeps props
    // behind the camera or past the target from counting by the line's extension.
    const f32 len = sx * sx + sy * sy;
    f32       u   = len > 0.0f ? (px * sx + py * sy) / len : 0.0f;
    u             = std::clamp(u, 0.0f, 1.0f);
    const f32 dx = px - sx * u, dy = py - sy * u;
    const f32 r  = prop.entry->radius;
    if (!(dx * dx + dy * dy < r * r))
        return false;
    // The models from first on are those ModelRender has just added for this prop, so the test
    // must run after it.
    for (u32 i = first; i < list.Count(); ++i) {
        f32 hit = map.distance;  // a ray (no cone) up to the target
        if (GrModelIntersectRay(list[i], &map.camera, &map.direction, 0.0f, &hit, 0))
            return true;
    }
    return false;
}

}  // namespace

void ZnRender(Zones* zones, u32 view, f32 dt, f32 speed, u32 frameId, TArray<HGrModel>* list) {
    ASSERT_MSG(zones, "zones");
    ASSERT_MSG(list, "models");
    ZnMapState& map = zones->map;
    ASSERT_MSG(!map.propsInvalid, "!m_propsInvalid");
    static constexpr f32 VARY[4] = {1.0f, 1.01f, 0.99f, 1.005f};
    u32                  n       = frameId;
    for (ZnProp* prop : map.visible[view]) {
        ASSERT_MSG(prop->mipLevel > 0, "prop->mipLevel > 0");
        if (view == 0) {
            // The distance at which ZnPropFade reaches opacity 0, so nothing visible is dropped:
            // at level 1 and detail 1, (24 - 1) * 192 = 4416. Only view 0 is culled and faded.
            const f32 reach = (f32)(ZnLevelHalf(prop->mipLevel, map.detail) - 1) * ZnLevelSize(prop->mipLevel);
            const f32 dx    = map.camera.x - prop->position.x;
            const f32 dy    = map.camera.y - prop->position.y;
            if (dx * dx + dy * dy >= reach * reach)
                continue;
        }
        f32 time = 0.0f;
        // A prop's time advances on its first rendering in a frame; a second view with the same
        // frameId passes 0, so the animation does not run twice. The factor varies from prop to
        // prop by up to one percent.
        if (prop->frameStamp != frameId) {
            ++n;
            time = dt * VARY[n % 4];
        }
        const u32 first = list->Count();
        if (prop->model)
            ModelRender(prop->model, time, list, view == 1 ? MODEL_RENDER_KEEP_LOD : 0);
        // The fade runs even when the prop has no model, which keeps its opacity and delay
        // current. The model is told only when the opacity changed.
        if (view == 0 && ZnPropFade(zones, prop, dt, Occludes(zones, *prop, *list, first)) && prop->model)
            ModelSetOpacity(prop->model, (u32)std::lround(prop->opacity * 255.0f));
        prop->frameStamp = frameId;
    }
    for (ZnCluster* cluster : map.visibleClusters[view]) {
        // The fade is updated first because the opacity tested below decides whether the cluster
        // is listed.
        ZnClusterUpdateFade(zones, cluster);
        if (cluster->flags & ZN_CLUSTER_MULTITEXTURED)
            ZnClusterSetTexTransform(cluster);
        if (cluster->opacity)
            list->Add(cluster->model);
    }
    ZnClusterAnimate(zones, dt, speed);
}

// ---- The view --------------------------------------------------------------------------------

void ZnUpdateView(Zones* zones, const Vec3& eye, const Vec3& target) {
    ASSERT_MSG(zones, "zones");
    ZnMapState& map    = zones->map;
    const Vec3  camera = WindowCamera(map, eye);
    // While collecting, the request stays pending. The clusters are rebuilt for the window as it
    // stands, and a move further down then builds only the blocks that enter.
    if (map.atlasPending && !zones->collect) {
        map.atlasPending = false;
        ZnClusterBuildAtlas(zones);
        RebuildClusters(zones);
    }
    if (camera.x == map.camera.x && camera.y == map.camera.y) {
        if (target.x != map.target.x || target.y != map.target.y || target.z != map.target.z) {
            map.target       = target;
            map.propsInvalid = 1;
        }
    } else {
        const i32 ox = FloorChunk(map.camera.x), oy = FloorChunk(map.camera.y);
        const i32 nx = FloorChunk(camera.x), ny = FloorChunk(camera.y);
        map.camera       = camera;
        map.target       = target;
        map.propsInvalid = 1;
        if (ox != nx || oy != ny) {
            const bool far = std::abs((i64)nx - ox) >= ZN_FAR_CHUNKS || std::abs((i64)ny - oy) >= ZN_FAR_CHUNKS;
            // A level moves only when the camera enters another of its chunks. From level-0 chunk
            // 7 to 8, levels 1 to 3 move (3 to 4, 1 to 2, 0 to 1) and level 4 stays at 0. A far
            // jump moves them all.
            for (u32 l = ZN_LEVELS - 1; l >= 1; --l)
                if (far || (nx >> l) != (ox >> l) || (ny >> l) != (oy >> l))
                    ZnMapMoveLevel(zones, l, nx >> l, ny >> l);
            // The centre is a multiple of 4 either way, because MoveClusters relies on the window
            // moving by whole blocks.
            if (far)
                ZnMapMoveLevel(zones, 0, nx & ~3, ny & ~3);
            else if (nx / 4 != ox / 4 || ny / 4 != oy / 4)
                ZnMapMoveLevel(zones, 0, 4 * (nx / 4), 4 * (ny / 4));
        }
    }
    // Gathering comes after the moves, so the lists point at the chunks now in the windows.
    // Distance and direction are refreshed with them for the occlusion rays.
    if (map.propsInvalid) {
        ZnMapGather(zones);
        const Vec3 delta{map.target.x - map.camera.x, map.target.y - map.camera.y, map.target.z - map.camera.z};
        const f32  squared = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
        map.distance       = std::sqrt(squared);
        // An eye on its target keeps the last direction (no zero vector normalised).
        if (map.distance >= 1e-3f) {
            f32 inverse   = map.distance;
            MathRecip(&inverse);
            map.direction = Vec3{delta.x * inverse, delta.y * inverse, delta.z * inverse};
        }
    }
}

void ZnEnableOcclusionFade(Zones* zones, bool enable) {
    zones->map.occlusionOff = enable ? 0 : 1;
}

// ---- Fades -----------------------------------------------------------------------------------

bool ZnPropFade(const Zones* zones, ZnProp* prop, f32 dt, bool occluding) {
    const ZnDefEntry* entry = prop->entry;
    const u32         level = prop->mipLevel;
    ASSERT_MSG(level > 0, "level > 0");
    f32 t = entry->fadeStart;
    // HUGE_VALF marks a variant without a fade start of its own; taken into the maximum, it would
    // switch the distance fade off.
    if (entry->variantFade[prop->variant] != HUGE_VALF)
        t = std::max(t, entry->variantFade[prop->variant]);
    const f32 m      = (f32)(ZnLevelHalf(level, zones->map.detail) - 1) * ZnLevelSize(level);
    const f32 dx     = zones->map.camera.x - prop->position.x;
    const f32 dy     = zones->map.camera.y - prop->position.y;
    const f32 q      = dx * dx + dy * dy;
    const f32 before = prop->opacity;
    // Fades linearly from 1 at distance t to 0 at m. With t = 4000 and m = 4416, a prop 4208 away
    // gets 208 / 416 = 0.5. ZnRender has already dropped props at m or beyond, so its calls get
    // here only with t below m and the divisor stays positive.
    if (q > t * t) {
        f32 root = q;
        MathSqrt(&root);
        prop->opacity = std::clamp((m - root) / (m - t), 0.0f, 1.0f);
    } else if (level <= 1) {
        prop->opacity = 1.0f;
    } else if (occluding) {
        // Fading starts once the delay has run out and takes 0.4 seconds from 1 to 0.2. The test
        // for more than 0.2 keeps a prop that the distance fade left fainter from being lifted to
        // 0.2 at once.
        if (prop->occlusionDelay == 0.0f) {
            if (prop->opacity > 0.2f)
                prop->opacity = std::max(prop->opacity - 2.0f * dt, 0.2f);
        } else {
            prop->occlusionDelay = std::max(prop->occlusionDelay - dt, 0.0f);
        }
    } else if (prop->occlusionDelay < 0.5f) {
        prop->occlusionDelay = std::min(prop->occlusionDelay + dt, 0.5f);
    } else {
        // Rises from 0.2 to 1 in 0.2 seconds. Once full, the delay is set to 1.5, so the prop must
        // hide the target for that long before it fades again; shorter spells only use up part of
        // the delay, and the next clear frame at full opacity restores it.
        prop->opacity += 4.0f * dt;
        if (prop->opacity >= 1.0f) {
            prop->opacity        = 1.0f;
            prop->occlusionDelay = 1.5f;
        }
    }
    ASSERT_MSG(prop->opacity <= 1.0f, "prop->opacity <= 1.0f");
    ASSERT_MSG(prop->opacity >= 0.0f, "prop->opacity >= 0.0f");
    return prop->opacity != before;
}
