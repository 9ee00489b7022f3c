// Ground cover: the packing of the ground-cover textures into one atlas, the atlas and its
// texture records, the instanced cluster of each block of 4 x 4 level-0 chunks with its material,
// distance fade and sway.
#include "Engine/Map/Zones/Zones.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace {

// Each level has twice the area of the one below. A single texture reaches level 12 at most (512 x
// 512); the levels above it arise only by joining smaller places in pairs.
constexpr u32 ATLAS_LEVELS = 17;  // 8 x 8 up to 2048 x 2048

// Whether the atlas takes a texture size as it is: 8 <= h <= w <= 512, w <= 2h, powers of two.
bool SizeValid(u32 w, u32 h) {
    // With h <= w <= 2h and powers of two, the shape is either square or twice as wide as high,
    // the two shapes ZnAtlasLevelSize can give. A tall texture such as 64 x 128 fails.
    return h >= 8 && h <= w && w <= 512 && w <= 2 * h && std::has_single_bit(w) && std::has_single_bit(h);
}

// The level of a texture size: log2(w h) - 6; sizes the atlas does not take count as 8 x 8.
u32 SizeLevel(u32 w, u32 h) {
    if (!SizeValid(w, h))
        return 0;
    // For a valid size the area alone names the level, as w h is a power of two: 32 x 16 is 512 =
    // 2^9, so level 3, and 8 x 8 is 2^6, so level 0.
    return (u32)std::countr_zero(w * h) - 6;
}

}  // namespace

// Even levels are square, odd ones twice as wide as high: level 3 is 32 x 16, level 4 is 32 x 32.
// Halving an odd level's width or an even level's height therefore gives exactly the level below,
// which the splitting in ZnClusterPack relies on.
void ZnAtlasLevelSize(u32 level, u32 size[2]) {
    ASSERT(level < ATLAS_LEVELS);
    size[0] = 8u << ((level + 1) / 2);
    size[1] = 8u << (level / 2);
}

// Packs by a binary tree: a place of level l is either one texture or two places of level l - 1.
// It first counts the places needed per level, then picks the smallest root, builds the tree,
// hands the textures to the leaves and walks down for the positions. Three 8 x 8 textures need 3
// places at level 0, 2 at level 1 and 1 at level 2, so the atlas is 16 x 16 with textures 2, 1 and
// 0 at (0, 0), (8, 0) and (0, 8).
bool ZnClusterPack(u32 count, const u32 (*sizes)[2], u32 atlas[2], u32 (*positions)[2]) {
    atlas[0] = atlas[1] = 0;
    if (!count)
        return true;
    u32              c[ATLAS_LEVELS]     = {};
    u32              carry[ATLAS_LEVELS] = {};
    std::vector<u32> keys(count);
    for (u32 i = 0; i < count; ++i) {
        const u32 level = SizeLevel(sizes[i][0], sizes[i][1]);
        // Level in the high half, index in the low half, so that one integer sort orders by level.
        // The index has 16 bits, so count must not exceed 65536.
        keys[i]         = level << 16 | i;
        ++c[level];
    }
    // carry[l] is the number of places needed at level l: its own textures plus the pairs from
    // below, rounded up. Once a level has a place, all higher levels have at least one.
    carry[0] = c[0];
    for (u32 l = 1; l < ATLAS_LEVELS; ++l)
        carry[l] = c[l] + (carry[l - 1] + 1) / 2;
    // The top level is a single 2048 x 2048 place, so two or more do not fit. The outputs are
    // still filled: all positions at the corner and the atlas at its largest size.
    if (carry[ATLAS_LEVELS - 1] >= 2) {
        LogMsg(LOG_ERROR, "Maximum groundcover texture budget exceeded");
        for (u32 i = 0; i < count; ++i)
            positions[i][0] = positions[i][1] = 0;
        ZnAtlasLevelSize(ATLAS_LEVELS - 1, atlas);
        return false;
    }
    u32 top = ATLAS_LEVELS - 1;
    // Moves the root down while the level below also needs exactly one place, so carry[top] stays
    // 1. It stops at level 1 at the lowest, so a lone 8 x 8 texture gets a 16 x 8 atlas.
    while (top > 1 && carry[top - 1] == 1)
        --top;

    // Nodes level by level from the top down; each takes the next two of the level below.
    struct Node {
        u32 level;
        i32 child[2] = {-1, -1};
        i32 texture  = -1;
    };
    std::vector<Node> nodes;
    std::vector<u32>  first(ATLAS_LEVELS + 1, 0);  // the first node of each level
    // Appending from the root's level downwards makes node 0 the root and leaves the nodes sorted
    // by falling level, the order in which the textures are handed out below.
    for (u32 l = top + 1; l-- > 0;) {
        first[l] = (u32)nodes.size();
        for (u32 k = 0; k < carry[l]; ++k)
            nodes.push_back(Node{l});
    }
    // Parents come first within a level, and the nodes left without children number c[l], one for
    // each texture of that level. With an odd count below, the last parent has one child and its
    // other half stays empty.
    for (u32 l = top; l >= 1; --l) {
        u32 next = first[l - 1];
        const u32 end = first[l - 1] + carry[l - 1];
        for (u32 k = 0; k < carry[l]; ++k)
            for (u32 s = 0; s < 2 && next < end; ++s)
                nodes[first[l] + k].child[s] = (i32)next++;
    }
    // Falling keys match the falling levels of the nodes, so the n-th leaf and the n-th key have
    // the same level. Among equal levels the higher index comes first.
    std::sort(keys.begin(), keys.end(), [](u32 a, u32 b) { return a > b; });
    u32 taken = 0;
    for (Node& node : nodes)
        if (node.child[0] < 0) {
            ASSERT(taken < count);
            node.texture = (i32)(keys[taken++] & 0xFFFF);
        }
    // Fewer leaves than textures would leave some positions unwritten; the counting above makes
    // the two numbers equal.
    ASSERT(taken == count);

    // Positions depth first from the root at (0, 0).
    std::vector<std::pair<i32, std::pair<u32, u32>>> stack{{0, {0u, 0u}}};
    while (!stack.empty()) {
        const auto [index, at] = stack.back();
        stack.pop_back();
        const Node& node = nodes[(u32)index];
        if (node.texture >= 0) {
            positions[node.texture][0] = at.first;
            positions[node.texture][1] = at.second;
            continue;
        }
        u32 size[2];
        ZnAtlasLevelSize(node.level, size);
        // An odd level splits into left and right halves, an even one into upper and lower: 16 x 8
        // gives two 8 x 8 side by side, 16 x 16 gives two 16 x 8 one above the other. The second
        // child can be missing, the first cannot, since a node without it is a leaf.
        if (node.child[1] >= 0)
            stack.push_back({node.child[1], node.level % 2 ? std::pair{at.first + size[0] / 2, at.second}
                                                           : std::pair{at.first, at.second + size[1] / 2}});
        stack.push_back({node.child[0], at});
    }
    ZnAtlasLevelSize(top, atlas);
    return true;
}

// The reach is counted in steps of 96 with integer division, plus 3 steps. Detail 1 gives 23
// steps, so a fade from 1440 to 2208; detail 2 gives 83 steps, from 7200 to 7968. Detail 0 gives
// far 288 and a negative near distance of -480.
void ZnClusterFadeRange(u32 detail, f32* nearDistance, f32* farDistance) {
    const i32 reach = (i32)detail * (detail < 2 ? 1920 : 3840) / 96 + 3;
    *farDistance    = (f32)reach * 96.0f;
    *nearDistance   = *farDistance - 768.0f;
}

// The distance is measured on the ground plane only; the camera's height does not count. At detail
// 1 a point 1824 away is halfway through the fade: 1 - 384 / 768 = 0.5, which rounds to 128.
u32 ZnClusterOpacity(const Zones* zones, f32 x, f32 y) {
    f32 nearDistance, farDistance;
    ZnClusterFadeRange(zones->map.detail, &nearDistance, &farDistance);
    const f32 dx = zones->map.camera.x - x;
    const f32 dy = zones->map.camera.y - y;
    const f32 q  = dx * dx + dy * dy;
    if (q > farDistance * farDistance)
        return 0;
    f32 o = 1.0f;
    // Comparing squares saves the root for points outside the fade band. At detail 0 the square of
    // -480 is larger than that of the far distance 288, so the cover has no band: it is opaque up
    // to 288 and gone beyond.
    if (q > nearDistance * nearDistance) {
        f32 root = q;
        MathSqrt(&root);
        o = std::max(1.0f - (root - nearDistance) / (farDistance - nearDistance), 0.0f);
    }
    return (u32)std::lround(o * 255.0f);
}

// ---- The atlas -------------------------------------------------------------------------------

namespace zn_cluster {

// A white quad standing in for a cluster model file that cannot be used: 32 wide, 32 high,
// standing on its lower edge, facing -z.
HGrGeoset PlaceholderQuad() {
    struct Vertex {
        f32 x, y, z, nx, ny, nz, u, v;
    };
    // The fields follow the order of the format flags: position, normal, texture coordinates. Up
    // is -z, so the upper vertices have z = -32 and v = 0.
    Vertex v[4] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                   {-16, 0, -32, 0, 0, -1, 0, 0},
                   {16, 0, 0, 0, 0, -1, 1, 1},
                   {16, 0, -32, 0, 0, -1, 1, 0}};
    u16    index[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, v, 6, index, 0);
}

// An opaque white DXT3 texture of one level: every block alpha all 1, colour 0 white, colour 1
// black, indices 0.
HGrTexture WhiteTexture(const u32 size[2]) {
    // DXT3 stores 4 x 4 pixels in 16 bytes, so both sides must be multiples of 4. An 8 x 8 texture
    // takes 4 blocks, 64 bytes.
    const u32       blocks = (size[0] / 4) * (size[1] / 4);
    std::vector<u8> bits((size_t)blocks * 16, 0);
    for (u32 b = 0; b < blocks; ++b) {
        u8* block = bits.data() + (size_t)b * 16;
        // The first 8 bytes are the alpha of the 16 pixels, the next 2 are colour 0; the remaining
        // 6 stay zero from the vector's construction.
        std::fill(block, block + 10, (u8)0xFF);
    }
    void* levels[1] = {bits.data()};
    return GrTextureCreate(levels, GR_FORMAT_DXT3, size, 1, 0);
}

}  // namespace zn_cluster

// Drops the clusters together with the atlas and records they were built from. Every handle is
// cleared after closing, so a repeated call finds nothing to close. The map's materialState is
// kept, so the result of the material test outlasts a rebuild of the atlas.
void ZnClusterFree(Zones* zones) {
    ZnMapState& map = zones->map;
    for (ZnCluster& cluster : map.clusters) {
        if (cluster.model)
            HandleClose(cluster.model);
        cluster = ZnCluster{};
    }
    // Record 0 stands for no ground cover and owns no geoset.
    for (u32 i = 1; i < map.textures.Count(); ++i)
        if (map.textures[i].geoset)
            HandleClose(map.textures[i].geoset);
    map.textures.Clear();
    if (map.atlas)
        HandleClose(map.atlas);
    map.atlas = nullptr;
    if (map.pixelProgram)
        HandleClose(map.pixelProgram);
    if (map.swayProgram)
        HandleClose(map.swayProgram);
    map.pixelProgram = map.swayProgram = nullptr;
    map.visibleClusters[0].Clear();
    map.visibleClusters[1].Clear();
    map.propsInvalid = 1;
}

// Frees the old state, collects geometry and textures by name, packs the textures and copies them
// into the atlas, then writes one record per name. Several names may share a slot, so slots are
// packed and names are recorded. Without names the map is left without an atlas, which makes
// ZnClusterBuild and ZnClusterAnimate return early.
void ZnClusterBuildAtlas(Zones* zones) {
    ZnMapState& map = zones->map;
    ZnClusterFree(zones);
    TArray<const char16_t*> names(16);
    zones->defs.GetGroundCoverNames(true, &names);
    const u32 n = names.Count();
    if (!n)
        return;
    std::vector<std::array<u32, 2>> sizes(n);
    zones->models.GetTextureSizes(n, names.Ptr(), reinterpret_cast<u32(*)[2]>(sizes.data()));
    // A size the packing counts as 8 x 8 (a layer's size codes reach 2048 x 1024) is 8 x 8 for its
    // placeholder, its slot's copy and its record too: else its copy would spread over its
    // neighbours' places and its record would reach past the atlas.
    for (std::array<u32, 2>& size : sizes)
        if (!SizeValid(size[0], size[1]))
            size = {8, 8};
    std::vector<HGrGeoset>  geosets(n, nullptr);
    std::vector<u32>        slotOf(n, 0), flags(n, 0);
    std::vector<HGrTexture> slots(2 * (size_t)n, nullptr);  // the files' textures, then placeholders
    u32                     slotCount = 0;
    ModelGetClusterInfo(n, names.Ptr(), geosets.data(), &slotCount, slotOf.data(), slots.data(), flags.data());
    for (u32 i = 0; i < n; ++i) {
        // A name is kept as loaded only when both its geometry and its texture are there.
        // Otherwise both are replaced, and the new white texture gets a slot of its own after the
        // files' slots, which is why the array has room for 2n.
        if (geosets[i] && slotOf[i] < slotCount && slots[slotOf[i]])
            continue;
        if (geosets[i]) {
            // A cluster model without a texture: its geometry is kept out with it.
            LogMsg(LOG_ERROR, "Zones: ground cover '%S' has no texture; a white quad stands in", names[i]);
            HandleClose(geosets[i]);
        }
        geosets[i]       = zn_cluster::PlaceholderQuad();
        slots[slotCount] = zn_cluster::WhiteTexture(sizes[i].data());
        slotOf[i]        = slotCount++;
        // Clears the sway bit too, so a placeholder does not make its cluster animated.
        flags[i]         = 0;
    }
    // A slot takes the size of the last name using it.
    std::vector<std::array<u32, 2>> slotSizes(slotCount, std::array<u32, 2>{8, 8});
    for (u32 i = 0; i < n; ++i)
        slotSizes[slotOf[i]] = sizes[i];
    std::vector<std::array<u32, 2>> positions(slotCount);
    u32                             atlas[2];
    ZnClusterPack(slotCount, reinterpret_cast<const u32(*)[2]>(slotSizes.data()), atlas,
                  reinterpret_cast<u32(*)[2]>(positions.data()));
    map.atlas = GrTextureCreateEmpty(GR_FORMAT_DXT3, atlas, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    for (u32 s = 0; s < slotCount; ++s) {
        // Only the slot's own area: a texture larger than its recorded size stays out of its
        // neighbours' places.
        const u32 rect[4] = {0, 0, slotSizes[s][0], slotSizes[s][1]};
        GrTextureBlt(map.atlas, positions[s].data(), slots[s], rect, 0, 0);
    }
    // Name i becomes record i + 1, which leaves index 0 free to mean no texture; ZnClusterBuild
    // skips props with that index.
    map.textures.SetCount(n + 1);
    map.textures[0] = ZnClusterTexture{};
    for (u32 i = 0; i < n; ++i) {
        ZnClusterTexture& record = map.textures[i + 1];
        const f32         aw = (f32)atlas[0], ah = (f32)atlas[1];
        const auto&       at = positions[slotOf[i]];
        record.geoset        = geosets[i];
        // The two rows map the geometry's 0..1 coordinates into the slot's place. An 8 x 8 texture
        // at (8, 0) in a 16 x 16 atlas gets a scale of 0.5 and an offset of 0.5 across, so u runs
        // from 0.5 to 1.
        record.row0[0]       = (f32)sizes[i][0] / aw;
        record.row0[1]       = 0.0f;
        record.row0[2]       = (f32)at[0] / aw;
        record.row1[0]       = 0.0f;
        record.row1[1]       = (f32)sizes[i][1] / ah;
        record.row1[2]       = (f32)at[1] / ah;
        record.flags         = flags[i];
    }
    // The pixels are in the atlas by now, so the source textures can go. The geosets are not
    // closed here: the records own them until ZnClusterFree.
    for (u32 s = 0; s < slotCount; ++s)
        if (slots[s])
            HandleClose(slots[s]);
}

// ---- Clusters ------------------------------------------------------------------------------------

namespace zn_cluster {

constexpr u32 CAPS_FIXED_LAYERS    = 0x200;      // the device draws material data with layers only
constexpr u32 CAPS_PROGRAMS        = 0x2000000;
constexpr u32 CAPS_VERTEX_PROGRAMS = 0x8000;

// The registers of both ground-cover programs, in order.
const char* const PROGRAM_CONSTANTS[17] = {
    "grConstColor",  "lightAmbient",  "lightDiffusePlusAmbient", "znAfs",         "znConst3",      "znConst1",
    "znConst2",      "grZhot",        "grViewProjT0",            "grViewProjT1",  "grViewProjT2",  "grViewProjT3",
    "grWorldViewT0", "grWorldViewT1", "grWorldViewT2",           "grTexTrans0T0", "grTexTrans0T1"};

// Stand-in (docs/stand-ins.md): the terrain's drawn texture of the chunk holding a tile
// (MapGetTerrainTexture of the map core) is not offered yet, so no block has one and clusters
// take the one-layer atlas material; tests put a procedure in its place.
HGrTexture (*s_blockTexture)(i32 tileX, i32 tileY) = nullptr;

// The caller closes the returned handle, so a procedure put in place must hand over a reference of
// its own.
HGrTexture BlockTexture(i32 tileX, i32 tileY) {
    return s_blockTexture ? s_blockTexture(tileX, tileY) : nullptr;
}

HGrMaterialProgram MakeProgram(const char* name) {
    const PostProcShaderProgram* program = PostProcShaderFindProgram(name);
    ASSERT(program);
    // The size is passed in bytes, four per token. The 17 must stay equal to the length of
    // PROGRAM_CONSTANTS, whose order gives the registers.
    return GrMaterialProgramCreate(program->pixel ? GR_PROGRAM_PIXEL : GR_PROGRAM_VERTEX, program->tokenCount * 4,
                                   program->tokens, 17, PROGRAM_CONSTANTS);
}

void SetConstant(const char* name, const f32 (&value)[4]) {
    GrDeviceSetShaderConstant(nullptr, GrMatConstGetId(name), value);
}

// The cluster's material: with the block's terrain texture, the embedded material data where the
// device draws material data with programs, else the program material while it works on this
// device (tested once); else one layer over the atlas.
HGrMaterial Material(Zones* zones, HGrTexture block, ZnCluster* cluster, bool animated) {
    // Besides returning the material, which the caller closes, this records in the cluster's flags
    // what was chosen. ZN_CLUSTER_MULTITEXTURED is set on the two paths that use the block's
    // texture and cleared on the last one; ZnClusterSetTexTransform asserts it.
    ZnMapState& map      = zones->map;
    const u32   caps     = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    const bool  programs = (caps & CAPS_PROGRAMS) && (caps & CAPS_VERTEX_PROGRAMS);
    HGrTexture  two[2]   = {map.atlas, block};
    if (block && !(caps & CAPS_FIXED_LAYERS) && programs) {
        cluster->flags |= ZN_CLUSTER_MULTITEXTURED;
        if (animated)
            cluster->flags |= ZN_CLUSTER_ANIMATED;
        // The map's creation flag 0x20 selects a variant of these files that differs only by 16
        // bytes; the same data serves both.
        const PostProcShaderMaterial* data = PostProcShaderFindMaterial(animated ? "ZnGroundSway" : "ZnGroundStill");
        ASSERT(data);
        const u32 transform = 0;
        return GrMaterialCreateFromData(data->bytes, data->data, 2, two, 1, &transform, 0);
    }
    if (map.materialState && block && programs) {
        // The programs are made on first use and shared by later clusters until ZnClusterFree
        // closes them.
        if (!map.pixelProgram)
            map.pixelProgram = MakeProgram("ZnGroundPixel");
        const bool sway = animated && (caps & CAPS_PROGRAMS);
        if (sway && !map.swayProgram)
            map.swayProgram = MakeProgram("ZnGroundSwayVertex");
        const u32          textureCount = 2;
        const s32          transforms[2] = {-1, 0};
        const u32          blend         = GR_TEXOP_BLEND;
        const HGrMaterialProgram vertex  = sway ? map.swayProgram : nullptr;
        HGrMaterial material = GrMaterialCreateProgram(1, &map.pixelProgram, &vertex, &textureCount, two, nullptr,
                                                       nullptr, transforms, &blend,
                                                       GR_MATERIAL_USES_CONST_COLOR | GR_MATERIAL_CARRIED_D |
                                                           GR_MATERIAL_DISABLE_CULLING,
                                                       10);
        bool usable = true;
        if (map.materialState & ZN_MATERIAL_UNTESTED) {
            // The bit is cleared before the result is known, so the device is asked once whatever
            // the answer. In later calls usable keeps its initial true.
            map.materialState &= ~ZN_MATERIAL_UNTESTED;
            usable = GrDevicePrepareMaterial(nullptr, material);
            if (usable) {
                map.materialState |= ZN_MATERIAL_PROGRAMS;
                // Set once, when the test succeeds. znAfs gets a starting value here and is
                // rewritten by each ZnClusterAnimate that finds an atlas.
                SetConstant("znConst1", {6.2831855f, -3.1415927f, 1.0f, -0.5f});
                SetConstant("znConst2", {-2.5239851e-07f, 2.4760900e-05f, -0.0013888397f, 0.041666642f});
                SetConstant("znConst3", {0.15915494f, 0.25f, 0.001f, 0.0f});
                SetConstant("znAfs", {0.0f, 0.0f, 0.0f, 0.0f});
            } else {
                LogMsg(LOG_PERF, "Zones: the ground-cover program material does not work on this device");
                // The rejected material is closed here because control goes on to the one-layer
                // material below, which is returned in its place.
                HandleClose(material);
                map.materialState &= ~ZN_MATERIAL_PROGRAMS;
            }
        }
        if (usable) {
            cluster->flags |= ZN_CLUSTER_MULTITEXTURED;
            if (sway)
                cluster->flags |= ZN_CLUSTER_ANIMATED;
            return material;
        }
    }
    // Here the block has no usable second texture, so the cluster takes no texture transform. An
    // animated flag set by the caller stays.
    cluster->flags &= (u8)~ZN_CLUSTER_MULTITEXTURED;
    const u32 op       = GR_TEXOP_BLEND;
    const u32 argument = 18;
    return GrMaterialCreate(1, &map.atlas, &op, &argument, nullptr, nullptr,
                            GR_MATERIAL_CARRIED_D | GR_MATERIAL_DISABLE_CULLING, 10);
}

}  // namespace zn_cluster

ZnCluster* ZnClusterOf(Zones* zones, i32 bx, i32 by) {
    ZnMapState& map = zones->map;
    const i32   n   = (i32)map.clusterSide;
    ASSERT(n > 0);
    // The clusters form a ring in both directions, and the second remainder brings negative blocks
    // into range: with n = 5, block -1 gives -1, then 4. Blocks n apart share an entry, so an
    // entry holds one of them at a time.
    const i32 cx = ((bx % n) + n) % n, cy = ((by % n) + n) % n;
    return &map.clusters[(u32)(cx + n * cy)];
}

// Empties the entry whichever block it was built for, since the lookup wraps around.
void ZnClusterRelease(Zones* zones, i32 bx, i32 by) {
    ZnCluster* cluster = ZnClusterOf(zones, bx, by);
    if (cluster->model)
        HandleClose(cluster->model);
    *cluster = ZnCluster{};
}

// Gathers the block's props that have a ground-cover texture and turns them into one instanced
// model. The entry is released first, so without an atlas or any such prop it stays empty with a
// null model.
void ZnClusterBuild(Zones* zones, i32 bx, i32 by) {
    ZnMapState& map = zones->map;
    ZnClusterRelease(zones, bx, by);
    if (!map.atlas)
        return;
    ZnCluster*  cluster = ZnClusterOf(zones, bx, by);
    const i32   x0 = 4 * bx, y0 = 4 * by;
    const i32*  mapRect = map.levels[0].mapRect;
    std::vector<const ZnProp*> gathered;
    f32                        zSum = 0.0f;
    for (i32 y = y0; y < y0 + 4; ++y)
        for (i32 x = x0; x < x0 + 4; ++x) {
            const ZnProp* first = nullptr;
            const u32     count = ZnMapGetChunkProps(zones, 0, x, y, &first, nullptr);
            for (u32 i = 0; i < count; ++i) {
                zSum += first[i].position.z;
                // Index 0 means no texture, and an index past the records has no geoset to draw.
                if (first[i].texture && first[i].texture < map.textures.Count())
                    gathered.push_back(first + i);
            }
        }
    if (gathered.empty())
        return;
    const u32 count     = (u32)gathered.size();
    // ZnClusterUpdateFade measures the camera's distance to this point, so the whole block fades
    // as one.
    cluster->centre[0]  = (f32)x0 * ZN_CHUNK_SIZE + 192.0f;
    cluster->centre[1]  = (f32)y0 * ZN_CHUNK_SIZE + 192.0f;
    cluster->height     = zSum / (f32)count;
    const i32 y1        = y0 + 4;
    // The origin of the 32 x 32 chunk square holding the block, negated. Squares are counted from
    // the map's edges, not from 0: with mapRect[0] = -48 and x0 = -8 the distance 40 rounds down
    // to 32, so the square starts at -16. In y they are counted down from mapRect[3], and the
    // further 32 leads to the square's lower edge.
    cluster->texOffset[0] = -ZN_CHUNK_SIZE * (f32)(((x0 - mapRect[0]) & ~31) + mapRect[0]);
    cluster->texOffset[1] = -ZN_CHUNK_SIZE * (f32)(mapRect[3] - ((mapRect[3] - y1) & ~31) - 32);

    // Parallel arrays, one entry per instance: geometry, three rows of the world transform with
    // the position in the last column, and two rows of the atlas transform.
    std::vector<HGrGeoset> geosets(count);
    std::vector<std::array<f32, 4>> xw(count), yw(count), zw(count);
    std::vector<std::array<f32, 3>> xt(count), yt(count);
    u32 clusterFlags = 0;
    for (u32 i = 0; i < count; ++i) {
        const ZnProp&           prop   = *gathered[i];
        const ZnClusterTexture& record = map.textures[prop.texture];
        const Vec3              f = prop.forward, u = prop.up;
        // The cross product of forward and up. With forward (0, 1, 0) and up (0, 0, -1) it is (-1,
        // 0, 0), and the signs below turn the three vectors into the identity rotation.
        const Vec3              r{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
        geosets[i] = record.geoset;
        xw[i]      = {-r.x, r.y, -r.z, prop.position.x};
        yw[i]      = {-f.x, f.y, -f.z, prop.position.y};
        zw[i]      = {-u.x, u.y, -u.z, prop.position.z};
        xt[i]      = {record.row0[0], record.row0[1], record.row0[2]};
        yt[i]      = {record.row1[0], record.row1[1], record.row1[2]};
        clusterFlags |= record.flags;
    }
    // The cluster has a single material, so one swaying record makes the whole cluster animated.
    const bool animated = clusterFlags & 1;
    if (animated)
        cluster->flags |= ZN_CLUSTER_ANIMATED;
    HGrTexture  block    = zn_cluster::BlockTexture(x0 - mapRect[0], mapRect[3] - y1);
    HGrMaterial material = zn_cluster::Material(zones, block, cluster, animated);
    // The block's texture was needed only to create the material, and this function owns the
    // handle.
    if (block)
        HandleClose(block);
    // Matches the alpha of the white set below. ZnClusterUpdateFade sends a colour only when the
    // opacity differs from this value, so the two must agree.
    cluster->opacity = 255;
    cluster->model   = GrModelCreateInstanced(count, geosets.data(), material,
                                              reinterpret_cast<const f32(*)[4]>(xw.data()),
                                              reinterpret_cast<const f32(*)[4]>(yw.data()),
                                              reinterpret_cast<const f32(*)[4]>(zw.data()),
                                              reinterpret_cast<const f32(*)[3]>(xt.data()),
                                              reinterpret_cast<const f32(*)[3]>(yt.data()), animated ? 0x120 : 0);
    HandleClose(material);
    if (!cluster->model)
        return;
    const u32 white = 0xFFFFFFFF;
    GrModelSetSubmodelColor(cluster->model, 0, &white);
    // The instances already carry world positions, so the model itself gets the identity. Push and
    // pop keep the caller's world transform.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(cluster->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetCategory(cluster->model, 8);
}

// Needs a cluster with a model. The opacity goes into the top byte of the colour, so 128 gives
// 0x80FFFFFF; an unchanged opacity costs no model call.
void ZnClusterUpdateFade(Zones* zones, ZnCluster* cluster) {
    const u32 opacity = ZnClusterOpacity(zones, cluster->centre[0], cluster->centre[1]);
    if (opacity == cluster->opacity)
        return;
    cluster->opacity = (u8)opacity;
    const u32 colour = opacity << 24 | 0xFFFFFF;
    GrModelSetSubmodelColor(cluster->model, 0, &colour);
}

void ZnClusterSetTexTransform(ZnCluster* cluster) {
    ASSERT_MSG(cluster->flags & ZN_CLUSTER_MULTITEXTURED, "cluster->flags & CLUSTER_FLAG_MULTITEXTURED");
    // Overwrites the current texture transform without a push, unlike the world transform in
    // ZnClusterBuild.
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // 3072 world units span the terrain texture once. The negative y scale with the offset of 1
    // flips v: 0 maps to 1 and 3072 maps to 0.
    const Vec3 scale{1.0f / 3072.0f, -1.0f / 3072.0f, 1.0f};
    const Vec3 offset{0.0f, 1.0f, 0.0f};
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, &scale, &offset);
    const Vec3 by{cluster->texOffset[0], cluster->texOffset[1], 0.0f};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &by);
    // This brings in the view current at the time of the call, so the transform holds for that
    // view only and must be set again when the view changes.
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    GrModelSetTexTransform(cluster->model, 0);
}

void ZnClusterAnimate(Zones* zones, f32 dt, f32 speed) {
    ZnMapState& map = zones->map;
    // Wrapping at a full turn keeps the phase small, so float precision does not fade over a long
    // run. The phase advances even without an atlas.
    map.phase       = std::fmod(map.phase + dt * speed, 6.2831854820251465f);
    if (!map.atlas)
        return;  // no ground cover sways
    // The id is looked up by name once; a negative afsId means not yet.
    if (map.afsId < 0)
        map.afsId = (i32)GrMatConstGetId("znAfs");
    const f32 value[4] = {16.0f, 0.2f, 0.0f, map.phase};
    GrDeviceSetShaderConstant(nullptr, (u32)map.afsId, value);
}

// Affects clusters built afterwards; those already built keep their material. Null restores the
// state in which no block has a texture.
void ZnClusterSetBlockTextureForTest(HGrTexture (*proc)(i32 tileX, i32 tileY)) {
    zn_cluster::s_blockTexture = proc;
}
