// Zones: polygonal areas of a map that are filled with scattered models and ground cover, kept in
// the map's `zones` member.
//
//   Layer       ZnCreate, ZnDestroy, ZnDataImport (Bloated data -> Zones or null), ZnDataBloat
//               (Stripped -> Bloated), ZnSetTerrain, ZnSetEnvironment, ZnSetDetail, ZnInstall
//   Definitions ZnDefSet: Create, Purge, AddRef, Release, GetGroundCoverNames, Get
//   Registries  ZnModelSet: FindModel, ApplyShapes, SetTextures, FindTexture, GetTextureSizes;
//               ZnTextureSize (size code -> width, height)
//   Zones       ZnZoneSet: Create, PartitionInsert, Trim, Clear; the edge-tree tests
//               ZnBspPointInside, ZnBspCircleInside, ZnBspClassifySegment; ZnCellClass
//
// Layer data (little-endian, unaligned; records framed as in MsChunk.h). Stripped: u32 signature
// ZN_DATA_SIGNATURE, u8 version 10; tag 1 definitions {u32 count; per definition u32 id, a
// zero-terminated UTF-16 name, u32 A, u32 D, the nine definition arrays}; tag 2 ground-cover sizes
// with a u32 length (as Bloated); tag 3 zones {u32 count; per zone u32 definition id, u8 seed, u16
// quantised height, u32 N, N x (f32 x, f32 y)}; the end record with a u32 length. Bloated: u32
// signature, u32 version 10, then enveloped records: tag 1 {count; per definition id, A, D, the
// nine arrays}; tag 2 {u8 T; T x u32 name index; ceil(T/2) bytes of 4-bit size codes, low nibble
// first}; tag 3 {count; per zone u32 definition id, u8 seed, f32 height, u32 N, N vertices, u32
// cell-class offset, 4 x i32 cell rectangle}; tag 4 the cell classes of all zones; tag 255.
//
// The nine definition arrays (A entries, D variants; 25 A + 8 D bytes): A x u32 fade class, A x
// f32 radius, A x f32 spacing, A x f32 density, A x f32 scale variation, A x u8 pattern, A x u32
// variant count, D x f32 cumulative choice threshold, D x u32 placement flags. The variant names
// come from the layer's dependency-name list, one per variant in definition, entry and variant
// order.
//
// Layer data comes from downloaded map files: nothing in it asserts. Damaged data fails the
// import (null) or the bloat (false) with one Error line; the checks go beyond the framing: ids
// below ZN_DEF_ID_LIMIT and unused, D the sum of the variant counts, radii of at least 0, scale
// variations in [0, 0.5], patterns below ZN_PATTERNS, at most ZN_ENTRY_MAX_VARIANTS variants an
// entry, name indexes within the collected names, zones naming existing definitions, finite
// vertices and heights, stored cell classes (no ZN_CELL_OFFSET_COMPUTE), cell-class rectangles
// within the cell classes. A zone of fewer than 3 or more than 100 vertices is left out with an
// Error line (the bloat gives it no edge tree and no cell classes). Game thread; the bloat keeps no
// module-wide mutable state and may run on any thread (the detail is only read there).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Services/Partition.h"

#include <unordered_set>

constexpr u32 ZN_DATA_SIGNATURE      = 0x59220320;
constexpr u32 ZN_DATA_VERSION        = 10;
constexpr u32 ZN_DEF_ID_LIMIT        = 65536;  // definition ids lie below it
constexpr u32 ZN_ZONE_MAX_VERTICES   = 100;
constexpr u32 ZN_ENTRY_MAX_VARIANTS  = 256;
constexpr u32 ZN_PATTERNS            = 5;      // patterns 0..4
constexpr u32 ZN_LEVELS              = 5;
constexpr f32 ZN_CELL_SIZE           = 192.0f; // the cells of the cell classes
// The zone partition files a zone in every cell its bounding box covers: the zones of a layer may
// take at most PARTITION_FILINGS_MAX filings together (264 zones over the whole of the largest map).
constexpr u32 ZN_PARTITION_TILES     = 16;     // tiles per cell of the zone partition
constexpr u32 ZN_CELL_OFFSET_COMPUTE = 0xFFFFFFFF;
// The bloat computes each zone's cell classes over its bounding box within the map: the zones of a
// layer may take at most this many bytes of them together (64M cells, 66 zones over the whole of
// the largest map), so that a few thousand zones that each cover a large map cannot fill the
// memory and take hours.
constexpr u64 ZN_CELL_CLASS_BYTES_MAX = 1u << 24;
constexpr u32 ZN_DEF_ENTRY_BYTES     = 25;     // the nine arrays per entry
constexpr u32 ZN_DEF_VARIANT_BYTES   = 8;      // and per variant

// Cell classes (2 bits a cell).
constexpr u32 ZN_CELL_OUTSIDE  = 0;
constexpr u32 ZN_CELL_BOUNDARY = 1;
constexpr u32 ZN_CELL_INSIDE   = 3;

// ---- Definitions ------------------------------------------------------------------------------

struct ZnModelRecord;

struct ZnDefEntry {
    u32                    level;       // 0 ground cover, 1..4 props by radius
    u32                    fadeClass;
    f32                    fadeStart;
    f32                    radius;
    f32                    spacing;
    f32                    density;
    f32                    scale;       // scale variation, 0..0.5
    u32                    pattern;
    u32                    variantCount;
    const f32*             thresholds;  // the entry's runs of the per-variant arrays
    const u32*             flags;
    const char16_t* const* names;
    ZnModelRecord**        records;      // filled on first use by the population
    f32*                   variantFade;  // idem; 0 until then
};

// The nine arrays of one definition as they lie in the layer data (little-endian, unaligned).
struct ZnDefArrays {
    const u8* fadeClass;     // A x u32
    const u8* radius;        // A x f32
    const u8* spacing;       // A x f32
    const u8* density;       // A x f32
    const u8* scale;         // A x f32
    const u8* pattern;       // A x u8
    const u8* variantCount;  // A x u32
    const u8* thresholds;    // D x f32
    const u8* flags;         // D x u32
};
// The arrays laid out back to back from data, in the order of the layer data.
ZnDefArrays ZnDefArraysAt(const u8* data, u32 entryCount, u32 variantCount);

struct ZnDef : CHashKeyStr {  // one heap block: header, name, entries, the per-variant arrays
    virtual ~ZnDef() = default;
    u32              id         = 0;
    u32              refCount   = 0;  // zones using it
    u32              entryCount = 0;
    char16_t*        name       = nullptr;  // inside the block, or null
    ZnDefEntry*      entries    = nullptr;
    THashLink<ZnDef> hashLink;
};

// The level of an entry of that radius, and its fade start at detail (1 or 2).
u32 ZnDefLevel(f32 radius);
f32 ZnDefFadeStart(u32 level, u32 fadeClass, u32 detail);

class ZnDefSet {
public:
    ZnDefSet();
    ~ZnDefSet();  // purges; every definition must be released by then
    ZnDefSet(const ZnDefSet&) = delete;
    ZnDefSet& operator=(const ZnDefSet&) = delete;

    // A definition under id (0: the latest freed id, else the next new one; the slot must be free,
    // id below ZN_DEF_ID_LIMIT) with A entries, the arrays and the D variant names (consecutive
    // terminated strings, D the sum of the variant counts); entries get levels and fade starts at
    // detail. Scale variations outside [0, 0.5] are a broken invariant. Logs (Perf) a definition
    // without variants.
    ZnDef* Create(u32 id, const char16_t* name, u32 entryCount, const ZnDefArrays& arrays, const char16_t* variantNames,
                  u32 detail);
    u32    NextId() const;  // the id that Create(0, ...) would take
    void   Purge();         // destroys the unreferenced definitions, their ids freed
    void   AddRef(ZnDef* def);
    void   Release(ZnDef* def);
    // The variant names of the level-0 entries of the definitions (only referenced ones when
    // onlyReferenced), each name once (case ignored), in definition, entry and variant order.
    void   GetGroundCoverNames(bool onlyReferenced, TArray<const char16_t*>* names) const;
    ZnDef* Get(u32 id) const { return id < m_defArray.Count() ? m_defArray[id] : nullptr; }
    ZnDef* Find(const char16_t* name) const { return m_nameHash.Find(name); }
    u32    Slots() const { return m_defArray.Count(); }
    u32    ChangeCount() const { return m_changeCount; }

private:
    TArray<ZnDef*>            m_defArray{64};
    THash<ZnDef, CHashKeyStr> m_nameHash;
    TArray<u32>               m_freeIds{64};
    u32                       m_changeCount = 0;
};

// ---- Model and ground-cover texture registries --------------------------------------------------

struct ZnShapeEntry {  // a model file's shape entry
    u32 kind;
    f32 a, b, c;
};
static_assert(sizeof(ZnShapeEntry) == 16, "the model file's 16-byte shape entry");

constexpr f32 ZN_MODEL_LOD_DEFAULT = 3000.0f;
constexpr f32 ZN_MODEL_LOD_MAX     = 16000.0f;

struct ZnModelRecord : CHashKeyStr {
    virtual ~ZnModelRecord() = default;
    f32                      obstacleRadius = 0.0f;
    f32                      size           = 0.0f;
    f32                      lodDistance    = ZN_MODEL_LOD_DEFAULT;
    u32                      noOcclusion    = 0;  // info flag 0x40
    THashLink<ZnModelRecord> hashLink;
};

struct ZnTextureRecord : CHashKeyStr {
    virtual ~ZnTextureRecord() = default;
    u32                        ordinal = 0;  // 1-based, in creation order
    u32                        width   = 0;
    u32                        height  = 0;
    THashLink<ZnTextureRecord> hashLink;
};

// Width and height of ground-cover size code 0..15 (8 x 8 up to 2048 x 1024).
void ZnTextureSize(u32 code, u32 size[2]);

class ZnModelSet {
public:
    ZnModelSet();
    ~ZnModelSet();
    ZnModelSet(const ZnModelSet&) = delete;
    ZnModelSet& operator=(const ZnModelSet&) = delete;

    // The record of a model file: found, or made from the file's shape entries (a file that cannot
    // be opened keeps the defaults).
    ZnModelRecord* FindModel(const char16_t* fileName);
    // A record's distances from shape entries in order (kind 0 size and LOD distance, kind 1
    // obstacle radius and size) and its no-occlusion flag from the model's info flags.
    static void ApplyShapes(ZnModelRecord* record, u32 infoFlags, const ZnShapeEntry* entries, u32 count);
    // Replaces the texture records: one per distinct name (case ignored; the first size kept),
    // numbered 1, 2, ... in order.
    void SetTextures(u32 count, const char16_t* const* names, const u32 (*sizes)[2]);
    ZnTextureRecord* FindTexture(const char16_t* name) const { return m_textureHash.Find(name); }
    u32              TextureCount() const { return m_textureCount; }
    // The sizes of named textures; a name without a record counts as 8 x 8 (logged, Error).
    void GetTextureSizes(u32 count, const char16_t* const* names, u32 (*sizes)[2]) const;

private:
    void DeleteTextures();

    TArray<ZnShapeEntry>                           m_shapes{16};
    THash<ZnTextureRecord, CHashKeyStr>            m_textureHash;
    THash<ZnModelRecord, CHashKeyStr>              m_modelHash;
    u32                                            m_textureCount = 0;
};

// ---- Zones and their edge trees -----------------------------------------------------------------

struct ZnBspNode {
    f32 x, y;    // a point on the edge's line
    f32 dx, dy;  // the edge vector
    i32 front, back;  // -1: none
};
static_assert(sizeof(ZnBspNode) == 24, "six words");

namespace IZones {
struct Zone {
    u32                   cellOffset;  // first byte of the zone's classes in the cell-class array
    i32                   cellRect[4];  // x0, y0, x1, y1 in 192-unit cells; x1 - x0 a multiple of 4
    i32                   treeRoot;
    ZnDef*                def;          // null for definition id 0
    PartitionObjectRecord partition;
    u32                   seed;
    f32                   refHeight;
    u32                   vertexCount;
    u32                   firstVertex;  // in the vertex array
};
}  // namespace IZones

struct ZnSegment {
    float2 origin;
    float2 vector;
};

class ZnZoneSet {
public:
    // Over the map rectangle; client mode creates the zone partition, bloat mode none.
    ZnZoneSet(ZnDefSet* defs, const f32 mapRect[4], bool clientMode);
    ~ZnZoneSet();
    ZnZoneSet(const ZnZoneSet&) = delete;
    ZnZoneSet& operator=(const ZnZoneSet&) = delete;

    // A zone of n >= 3 vertices (clockwise) with its edge tree; cellOffset ZN_CELL_OFFSET_COMPUTE
    // computes and appends its cell classes over the clipped bounding box, any other value takes
    // cellOffset and cellRect as given. A non-zero definition id must name a definition; the zone
    // takes a reference on it.
    IZones::Zone* Create(u32 defId, u32 n, const float2* vertices, u32 seed, f32 refHeight, u32 cellOffset,
                         const i32 cellRect[4]);
    void PartitionInsert(IZones::Zone* zone);  // the vertices' bounding box (client mode)
    u64  PartitionCells(const IZones::Zone* zone) const;  // the cells PartitionInsert files it in
    u64  CellClassBytes(const float2* vertices, u32 n) const;  // the bytes Create computes for them
    void Trim();   // the node, cell-class and vertex arrays cut to their counts
    void Clear();  // purges the definitions, then releases every zone

    u32                 Count() const { return m_zones.Count(); }
    IZones::Zone*       Zone(u32 index) const { return m_zones[index]; }
    const float2*       Vertices(const IZones::Zone* zone) const { return m_vertices.Ptr() + zone->firstVertex; }
    const ZnBspNode*    Nodes() const { return m_nodes.Ptr(); }
    u32                 NodeCount() const { return m_nodes.Count(); }
    TArray<u8>&         CellClasses() { return m_cellClasses; }
    const TArray<u8>&   CellClasses() const { return m_cellClasses; }
    CPartition&         Partition() { return m_partition; }
    u32                 CellClass(const IZones::Zone* zone, i32 cellX, i32 cellY) const;  // inside the rectangle

    bool PointInside(const IZones::Zone* zone, float2 point) const;
    bool CircleInside(const IZones::Zone* zone, float2 centre, f32 radius);
    // Whether the segment reaches the zone's inside, and whether it lies wholly inside.
    void ClassifySegment(const IZones::Zone* zone, const ZnSegment& segment, bool* touchesInside, bool* whollyInside);

    void* terrain     = nullptr;  // ZnSetTerrain
    void* environment = nullptr;  // ZnSetEnvironment (not read here)

private:
    struct WorkItem {
        i32       node;
        ZnSegment segment;
    };
    i32  BuildTree(const float2* vertices, u32 n);
    i32  NewNode(const ZnSegment& segment);
    void InsertSegment(i32 root, const ZnSegment& segment);
    void ComputeCells(IZones::Zone* zone);

    ZnDefSet*            m_defs;
    f32                  m_mapRect[4];
    TArray<u8>           m_cellClasses{16384};
    TArray<ZnBspNode>    m_nodes{16384};
    CPartition           m_partition;
    TArray<i32>          m_walkStack{64};
    TArray<WorkItem>     m_workStack{12};
    CSpare               m_zonePool;
    TArray<float2>       m_vertices{16384};
    TArray<IZones::Zone*> m_zones{64};
};

inline bool ZnBspPointInside(const ZnZoneSet* set, const IZones::Zone* zone, float2 point) {
    return set->PointInside(zone, point);
}
inline bool ZnBspCircleInside(ZnZoneSet* set, const IZones::Zone* zone, float2 centre, f32 radius) {
    return set->CircleInside(zone, centre, radius);
}
inline void ZnBspClassifySegment(ZnZoneSet* set, const IZones::Zone* zone, const ZnSegment& segment, bool* touches,
                                 bool* inside) {
    set->ClassifySegment(zone, segment, touches, inside);
}

// ---- The zone map: streaming windows and population ------------------------------------------

constexpr u32 ZN_SLOTS_PER_CHUNK = 5;
constexpr f32 ZN_CHUNK_SIZE      = 96.0f;  // level-0 chunks; level L has 96 x 2^L
constexpr u32 ZN_FAR_CHUNKS      = 33;     // a camera move of that many level-0 chunks recentres all

// A chunk word: bits 29-31 the prop count, 24-28 the occupied candidate slots, 0-23 the index of
// the first prop in the pool of that count.
constexpr u32 ZN_WORD_COUNT_SHIFT = 29;
constexpr u32 ZN_WORD_SLOT_SHIFT  = 24;
constexpr u32 ZN_WORD_INDEX_MASK  = 0x00FFFFFF;

// Variant placement flags.
constexpr u32 ZN_PLACE_NO_HEIGHT_TEST = 0x1;
constexpr u32 ZN_PLACE_NO_OBSTACLE    = 0x2;
constexpr u32 ZN_PLACE_TO_NORMAL      = 0x4;
constexpr u32 ZN_PLACE_STEEP          = 0x8;
constexpr u32 ZN_PLACE_FLAT           = 0x10;
constexpr u32 ZN_PLACE_THIRD_NORMAL   = 0x20;
constexpr u32 ZN_PLACE_AT_REFERENCE   = 0x40;
constexpr u32 ZN_PLACE_NOT_ABOVE      = 0x80;
constexpr u32 ZN_PLACE_DEEP           = 0x100;
constexpr u32 ZN_PLACE_ALLOW_TILE_2   = 0x200;
constexpr u32 ZN_PLACE_NEED_TILE_40   = 0x400;
constexpr u32 ZN_PLACE_SHRINK_ONLY    = 0x800;

HANDLE_DECLARE(HModel);
HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrGeoset);
HANDLE_DECLARE(HGrTexture);
HANDLE_DECLARE(HGrMaterialProgram);

// Ground cover: a texture record (index = the ground-cover ordinal of the placements; record 0
// stays empty) and the cluster of one block of 4 x 4 level-0 chunks.
struct ZnClusterTexture {
    HGrGeoset geoset = nullptr;  // the quad of the cluster model
    f32       row0[3] = {};      // w / atlasW, 0, x / atlasW
    f32       row1[3] = {};      // 0, h / atlasH, y / atlasH
    u32       flags   = 0;       // the cluster model's flags; bit 0 animated
};

constexpr u8 ZN_CLUSTER_ANIMATED      = 0x1;
constexpr u8 ZN_CLUSTER_MULTITEXTURED = 0x2;

struct ZnCluster {
    f32      centre[2]    = {};  // the block's corner chunk x 96 + 192
    f32      height       = 0.0f;  // mean z of its ground cover
    f32      texOffset[2] = {};  // u, v of the block's terrain texture
    HGrModel model        = nullptr;  // null: no ground cover in the block
    u8       opacity      = 0;
    u8       flags        = 0;  // ZN_CLUSTER_*
};

// The material state's bits: the program path is not tested yet, the program path works.
constexpr u32 ZN_MATERIAL_UNTESTED = 0x1;
constexpr u32 ZN_MATERIAL_PROGRAMS = 0x2;

struct ZnProp {  // a chunk's props lie consecutive in the pool of their count
    HModel            model;       // levels 1-4 (null while collecting)
    u32               texture;     // level 0: the ground-cover texture ordinal
    u8                mipLevel;    // the prop's level
    u8                variant;     // within its entry
    Vec3              position;
    Vec3              forward;
    Vec3              up;
    f32               scale;
    f32               occlusionDelay;
    f32               opacity;
    const ZnDefEntry* entry;
    u32               frameStamp;  // frame of the last render, 0xFFFFFFFF at creation
};

struct ZnLevel {
    i32         active[4]  = {};  // window x0, y0, x1, y1 in level chunks; all 0 when empty
    i32         mapRect[4] = {};  // the map rectangle in level chunks (rounded to the nearest)
    TArray<u32> words{64};   // W x H chunk words, ring-addressed
    u32         w = 0, h = 0;
    i32         origin[2] = {};  // the chunk at the ring offsets
    i32         offset[2] = {};
};

// The chunk size of a level, the reach of its window (detail 1 or 2) and the window's half size
// in chunks; a prop of the level is drawn within (half - 1) x size.
f32 ZnLevelSize(u32 level);
i32 ZnLevelRange(u32 level, u32 detail);
i32 ZnLevelHalf(u32 level, u32 detail);

struct ZnMapState {
    f32  rect[4]    = {};
    u32  flags      = 0;
    u32  detail     = 1;
    bool clientMode = false;

    ZnLevel     levels[ZN_LEVELS];
    Vec3        camera{};
    Vec3        target{};
    Vec3        direction{};
    f32         distance       = 0.0f;
    TArray<ZnProp> pools[ZN_SLOTS_PER_CHUNK];  // pool k - 1 holds blocks of k props
    i32         freeHeads[ZN_SLOTS_PER_CHUNK] = {};
    u32         propsInvalid   = 1;
    u32         occlusionOff   = 0;
    i32         visBlock[2]    = {};  // the camera's 3072-unit block, columns and rows from the top
    TArray<ZnProp*> visible[2]{TArray<ZnProp*>(64), TArray<ZnProp*>(64)};  // view 0 normal, 1 reflection

    // Ground cover: the material state, the texture records, the clusters of the level-0 window
    // (blocks of 4 x 4 chunks aligned on multiples of 4, block (bx, by) at record
    // (bx mod n) + n (by mod n), n = W0 / 4), the id of "znAfs", the atlas, the sway phase, the
    // visible clusters per view. The atlas waits for the first update after an import (the
    // import may run inside a bloat off the game thread).
    u32                      materialState = ZN_MATERIAL_UNTESTED;
    TArray<ZnClusterTexture> textures{8};
    TArray<ZnCluster>        clusters{16};
    u32                      clusterSide  = 0;
    i32                      afsId        = -1;
    HGrTexture               atlas        = nullptr;
    HGrMaterialProgram       pixelProgram = nullptr;  // the program material's, made on first use
    HGrMaterialProgram       swayProgram  = nullptr;
    f32                      phase        = 0.0f;
    bool                     atlasPending = false;
    TArray<ZnCluster*>       visibleClusters[2]{TArray<ZnCluster*>(64), TArray<ZnCluster*>(64)};
};

// The population's state (the zone set's collection target and scratch).
struct ZnPlacement;
struct ZnLayer {
    IZones::Zone*     zone;
    const ZnDefEntry* entry;
    u32               cls;
};

struct Zones {
    Zones(const f32 rect[4], u32 flags, bool clientMode);
    ~Zones();
    // Built and destroyed in this order (destruction reversed).
    ZnDefSet   defs;
    ZnModelSet models;
    ZnMapState map;
    ZnZoneSet  zones;

    // Population state: the collection target (null while streaming), its skip-flat switch, the
    // chunks whose placements were output, the scratch arrays (empty between chunks).
    TArray<ZnPlacement>*    collect  = nullptr;
    bool                    skipFlat = false;
    std::unordered_set<u64> collected;  // keys of the chunks whose placements were output
    TArray<ZnLayer>         layerScratch{21};
    TArray<IZones::Zone*>   zoneScratch{64};
    u32                     partitionStamp = 0;
};

Zones* ZnCreate(const f32 mapRect[4], u32 mapFlags);  // an empty layer in client mode
void   ZnDestroy(Zones* zones);                       // zones non-null
// The layer from Bloated data (names: the dependency-name list ended by an empty name, or null);
// null on damaged data, with one Error line.
Zones* ZnDataImport(const f32 mapRect[4], u32 mapFlags, u32 bytes, const void* data, const char16_t* names);
// Appends the Bloated form of Stripped data to out; false on damaged data (out may then hold a
// partial layer).
bool   ZnDataBloat(const f32 mapRect[4], u32 mapFlags, u32 bytes, const void* data, TArray<u8>* out);
void   ZnSetTerrain(Zones* zones, void* terrain);
void   ZnSetEnvironment(Zones* zones, void* environment);
void   ZnSetDetail(u32 detail);  // module-wide: 0 gives 1; for layers made afterwards
u32    ZnGetDetail();

// Moves the windows with the camera, populating what enters and releasing what leaves. A camera
// coordinate that is no number counts at the map's left or top edge, one past 1e9 at that bound.
void ZnUpdateView(Zones* zones, const Vec3& camera, const Vec3& target);
void ZnEnableOcclusionFade(Zones* zones, bool enable);
// Every level's window released and populated again, coarser levels first.
void ZnMapRepopulate(Zones* zones);
// Moves level's window to be centred on chunk (x, y) (clipped to the map).
void ZnMapMoveLevel(Zones* zones, u32 level, i32 x, i32 y);
// The props of a chunk of a level (0 for a chunk outside the window or empty): count, first prop
// and occupied-slot mask.
u32  ZnMapGetChunkProps(const Zones* zones, u32 level, i32 x, i32 y, const ZnProp** first, u32* slotMask);
// Populates one chunk (it must lie in the level's window and be empty).
void ZnPopulateChunk(Zones* zones, u32 level, i32 x, i32 y);
// The placements of the whole map at levels minLevel..4 without making models (the path and sight
// builders' obstacles); skipFlat leaves out placements of obstacle radius 0. The windows are used
// as scratch and populated again afterwards.
void ZnCollectPlacements(Zones* zones, u32 minLevel, bool skipFlat, TArray<ZnPlacement>* out);

// A level 1-4 prop's opacity for this frame of the normal view: faded by distance beyond its fade
// start, else (levels 2-4) by occlusion of the camera's target: fully opaque for 1.5 time units,
// then down at 2 a unit to 0.2; after the occlusion 0.5 units of wait, then up at 4 a unit. True
// when the opacity changed.
bool ZnPropFade(const Zones* zones, ZnProp* prop, f32 dt, bool occluding);
// Draws one view (0 normal, 1 reflection) of the props the last update listed: ModelRender into
// list with the frame's time step (0 for a prop already drawn in this frame), then in the normal
// view the fades. Asserts that the lists are current ("!m_propsInvalid").
void ZnRender(Zones* zones, u32 view, f32 dt, f32 speed, u32 frameId, TArray<HGrModel>* list);

// Ground cover: the atlas size of a packing level (0: 8 x 8 up to 16: 2048 x 2048), and the
// packing of count texture sizes into one atlas: the atlas size and each texture's position.
// Sizes outside 8 <= h <= w <= 512, w <= 2h count as 8 x 8. More than 2048 x 2048 of textures
// logs "Maximum groundcover texture budget exceeded" (Error), puts every texture at (0, 0) in a
// 2048 x 2048 atlas and returns false.
void ZnAtlasLevelSize(u32 level, u32 size[2]);
bool ZnClusterPack(u32 count, const u32 (*sizes)[2], u32 atlas[2], u32 (*positions)[2]);
// A cluster's fade: fully drawn within the near distance, gone beyond the far one (detail 1: 1440
// and 2208); the opacity byte of a cluster centred at (x, y) for the layer's camera.
void ZnClusterFadeRange(u32 detail, f32* nearDistance, f32* farDistance);
u32  ZnClusterOpacity(const Zones* zones, f32 x, f32 y);
// The atlas of the referenced ground-cover names and their texture records (a cluster model file
// that cannot be used gets a white quad); replaces the previous atlas.
void ZnClusterBuildAtlas(Zones* zones);
// The cluster of the level-0 block whose first chunk is (4 bx, 4 by) from the window's chunks:
// one instanced model of its ground cover, or none.
void ZnClusterBuild(Zones* zones, i32 bx, i32 by);
void ZnClusterRelease(Zones* zones, i32 bx, i32 by);  // the block's model closed
ZnCluster* ZnClusterOf(Zones* zones, i32 bx, i32 by);
void ZnClusterUpdateFade(Zones* zones, ZnCluster* cluster);
void ZnClusterSetTexTransform(ZnCluster* cluster);
void ZnClusterAnimate(Zones* zones, f32 dt, f32 speed);  // the sway phase and "znAfs"
// Every cluster model, the records' geometry sets and the atlas closed; the lists invalid.
void ZnClusterFree(Zones* zones);
// Tests: the terrain texture of the block at a tile (a new handle the caller closes, or null) in
// place of the map core's (null: none).
void ZnClusterSetBlockTextureForTest(HGrTexture (*proc)(i32 tileX, i32 tileY));

// Pieces of the population, exposed for tests: the seed of a layer's draws, the noise, the slope
// tests of flags 0x10 and 0x8 on a normal, the quantised scale.
u32  ZnChunkSeed(i32 x, i32 y, u32 level, u32 zoneSeed);
f32  ZnNoise(i32 x, i32 y, f32 frequency);
bool ZnSlopeAllowed(u32 flags, const Vec3& normal);
f32  ZnQuantScale(f32 variation, f32 t);

// Puts the zones chunk kind's row and the zones' procedures into the map core.
void ZnInstall();
