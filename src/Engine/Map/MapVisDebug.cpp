// The visibility grid's debug display: the picture of a level over the ground's colours, and the
// outlines of the cells around the camera.
#include "Engine/Map/MapVisDebug.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Services/MapBlockCursor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A picture pixel covers 2 x 2 tiles, the same ground as one level 0 visibility cell (192 units),
// which is why Darken can use pixel coordinates as cell coordinates.
constexpr u32 PICTURE_TILES  = 2 * DEBUG_CX;  // tiles a side the picture covers
constexpr f32 OUTLINE_WIDTH  = 8.0f;
constexpr f32 OUTLINE_LIFT   = 4.0f;          // above the cell's top
constexpr u32 COLOUR_VISIBLE = 0xFF00FF00;
constexpr u32 COLOUR_HIDDEN  = 0xFFFF0000;
constexpr u32 COLOUR_CAMERA  = 0xFFFFFF00;
// The picture's corner in the screen's [-1, 1] square (y up), and its distance in near planes.
constexpr f32 QUAD_RECT[4]   = {-0.95f, 0.35f, -0.35f, 0.95f};
constexpr f32 QUAD_DEPTH     = 2.0f;

// PICTURE_TILES comes from DEBUG_CX alone but also bounds the rows in PaintGround, so the picture
// must be square.
static_assert(DEBUG_CX == DEBUG_CY);

struct LineVertex {
    Vec3 position;
    u32  diffuse;
};
// The vertices go to GrGeosetCreate as raw bytes in position and diffuse order, so padding in this
// struct would garble them.
static_assert(sizeof(LineVertex) == 16);

u16 s_picture[DEBUG_CY * DEBUG_CX];
u16 s_dark[65536];
u32 s_level = 0;

// Fills s_dark during static initialisation, with a grey of half the colour's luminance for each
// R5G6B5 value. Pure red 0xF800 gives grey 0.1495, which rounds to 5 of 31, 9 of 63 and 5 of 31
// and packs to 0x2925.
struct CDarkTable {
    CDarkTable() {
        for (u32 c = 0; c < 65536; ++c) {
            const f32 r = (f32)(c >> 11) / 31.0f, g = (f32)((c >> 5) & 63) / 63.0f, b = (f32)(c & 31) / 31.0f;
            const f32 grey = 0.5f * (0.299f * r + 0.587f * g + 0.114f * b);
            s_dark[c] = (u16)((u32)std::lround(grey * 31.0f) << 11 | (u32)std::lround(grey * 63.0f) << 5 |
                              (u32)std::lround(grey * 31.0f));
        }
    }
} s_darkTable;

// The picture's three handles are remade by each update, while the line texture and material are
// made once and kept until MapVisReleaseDebug. Null means not built, and the add functions rely on
// that.
HGrTexture  s_texture       = nullptr;
HGrMaterial s_material      = nullptr;
HGrModel    s_quad          = nullptr;
HGrTexture  s_lineTexture   = nullptr;
HGrMaterial s_lineMaterial  = nullptr;
HGrModel    s_lines         = nullptr;

void DebugClose(auto*& handle) {
    if (handle)
        HandleClose(handle);
    handle = nullptr;
}

// Takes x and y in cells of the given level, not in pixels. At level 0 a row is 13 words, so cell
// (37, 2) is bit 5 of word 2 * 13 + 1 = 27.
bool Visible(const u32* bits, u32 level, u32 x, u32 y) {
    return (bits[y * MapVisRowWords(level) + (x >> 5)] >> (x & 31)) & 1;
}

// A cursor over one blocked grid: a run of entries read by stepping, the next run sought in the
// next block of the row, the start column of the next row sought at the end column.
struct RowCursor {
    MapBlockCursor c;
    u32            x0;
    u32            bytes;
    void Seek(u32 x, u32 y) {
        if (bytes == 1)
            MapIterSeekBytes(&c, x, y);
        else
            BitArray2dSeek(&c, x, y);
    }
    // The block layout, x1 and the element size must all be set before the Seek, which picks its
    // routine by the element size and works on the filled cursor.
    void Begin(u8* const* blocks, u32 perRow, u32 count, u32 elementBytes, u32 x, u32 y, u32 x1) {
        c              = {};
        c.blocks       = blocks;
        c.blocksPerRow = perRow;
        c.blockCount   = count;
        c.x1           = x1;
        x0             = x;
        bytes          = elementBytes;
        Seek(x, y);
    }
    const u8* Get() const { return c.element; }
    void      Next() {
        // Inside a run only runLast is compared, not x1, so a row turns at the right column only
        // if the run found by the seek ends no later than x1 - 1.
        if (c.run && c.element != c.runLast) {
            c.element += bytes;
            ++c.x;
        } else if (c.x + 1 < c.x1) {
            Seek(c.x + 1, c.y);
        } else {
            Seek(x0, c.y + 1);
        }
    }
};

// Paints the part of the map under the picture, one tile at a time. The fill comes first, so
// pixels off the map, or the whole picture when the tile grids can't be had, keep the fill colour.
void PaintGround(const MapContext* map, const MapVisDebugState& st) {
    std::fill(std::begin(s_picture), std::end(s_picture), MAP_VIS_DEBUG_FILL);
    const MapTerrainProcs& terrain = MapGetFeatureProcs().terrain;
    MapTileGrids           grids{};
    if (!terrain.getTileGrids || !terrain.getTileGrids(map->terrain, &grids))
        return;
    const s32 x0 = st.intersection[0], y0 = st.intersection[1];
    // The upper clamp keeps the last pixel at DEBUG_CX - 1. The lower bound is taken as it is, so
    // the intersection must not start before originTile: a negative difference would wrap to a
    // huge index and trip the asserts below.
    const s32 x1 = std::min(st.intersection[2], st.originTile[0] + (s32)PICTURE_TILES);
    const s32 y1 = std::min(st.intersection[3], st.originTile[1] + (s32)PICTURE_TILES);
    if (x0 >= x1 || y0 >= y1 || !grids.heightBlockCount || !grids.byteBlockCount)
        return;
    // Heights and bytes have block layouts of their own, hence two cursors. Both must advance
    // exactly once per tile, or colours and heights would drift apart.
    RowCursor heights, bytes;
    heights.Begin(grids.heightBlocks, grids.heightBlocksPerRow, grids.heightBlockCount, 4, (u32)x0, (u32)y0, (u32)x1);
    bytes.Begin(grids.byteBlocks, grids.byteBlocksPerRow, grids.byteBlockCount, 1, (u32)x0, (u32)y0, (u32)x1);
    for (s32 y = y0; y < y1; ++y) {
        const u32 yImage = (u32)(y - st.originTile[1]) / 2;
        ASSERT_MSG(yImage < DEBUG_CY, "yImage < DEBUG_CY");
        for (s32 x = x0; x < x1; ++x) {
            const u32 xImage = (u32)(x - st.originTile[0]) / 2;
            ASSERT_MSG(xImage < DEBUG_CX, "xImage < DEBUG_CX");
            float height;
            std::memcpy(&height, heights.Get(), sizeof(height));
            const u8 value = *bytes.Get();
            u16      colour;
            // z grows downwards, so a smaller height is ground above the water.
            if (height < st.waterLevel)
                colour = value < grids.colourCount ? grids.colours[value] : MAP_VIS_DEBUG_FILL;
            else
                colour = MAP_VIS_DEBUG_WATER;
            // Four tiles share a pixel and the last one written wins. With an origin of 10,
            // columns 14 and 15 both land in pixel 2, and column 15 decides.
            s_picture[yImage * DEBUG_CX + xImage] = colour;
            heights.Next();
            bytes.Next();
        }
    }
}

// Greys out what the normal view can't see at the chosen level, working in place. It needs a
// freshly painted picture, since a second pass would darken the same pixels again.
void Darken() {
    const u32 levelMask = (1u << s_level) - 1;
    ASSERT_MSG(!(DEBUG_CY & levelMask), "!(DEBUG_CY & levelMask)");
    const u32* bits = MapVisGetBits(0, s_level, nullptr);
    for (u32 y = 0; y < DEBUG_CY; ++y)
        for (u32 x = 0; x < DEBUG_CX; ++x) {
            u16& pixel = s_picture[y * DEBUG_CX + x];
            // The shift maps a pixel to its coarse cell: at level 3, pixels 16 to 23 all test cell
            // 2.
            if (!Visible(bits, s_level, x >> s_level, y >> s_level))
                pixel = s_dark[pixel];
            // Tested after the darkening, so an edge mark shows at full strength on hidden cells
            // too.
            if (MapVisGetEdge(x, y))
                pixel = MAP_VIS_DEBUG_EDGE;
        }
}

// Remakes texture, material and model from s_picture, closing the old ones first, the model before
// the material and texture it was built from.
void BuildQuad() {
    DebugClose(s_quad);
    DebugClose(s_material);
    DebugClose(s_texture);
    void*     levels[1] = {s_picture};
    const u32 dims[2]   = {DEBUG_CX, DEBUG_CY};
    s_texture           = GrTextureCreate(levels, GR_FORMAT_R5G6B5, dims, 1, GR_TEXTURE_NO_MIPS);
    const u32 texOp = GR_TEXOP_LOAD, texFlags = 0;
    s_material      = GrMaterialCreate(1, &s_texture, &texOp, &texFlags, nullptr, nullptr,
                                       GR_MATERIAL_DISABLE_CULLING | GR_MATERIAL_NO_DEPTH_TEST | GR_MATERIAL_NO_DEPTH_WRITE,
                                       GR_SORT_DEFAULT);
    // MapVisDebugAddFinal scales and shifts this quad on the assumption that it spans exactly 0 to
    // 1 on both axes.
    const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    s_quad              = GrBuildQuadModel(unit, 0.0f, 1, s_material);
}

// Appends one cell's frame as four strips lying inside its bounds, so neighbouring frames don't
// cover each other. A cell adds 16 vertices and indices are 16 bits wide, so one geoset holds at
// most 4096 cells, which limits MAP_VIS_DEBUG_RADIUS to 31 (63 x 63 = 3969 cells).
void Outline(std::vector<LineVertex>* v, std::vector<u16>* idx, f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 colour) {
    const f32 w = OUTLINE_WIDTH;
    const f32 strips[4][4] = {{x0, y0, x1, y0 + w}, {x0, y1 - w, x1, y1}, {x0, y0, x0 + w, y1}, {x1 - w, y0, x1, y1}};
    for (const auto& s : strips) {
        const u16 base = (u16)v->size();
        v->push_back({{s[0], s[1], z}, colour});
        v->push_back({{s[2], s[1], z}, colour});
        v->push_back({{s[2], s[3], z}, colour});
        v->push_back({{s[0], s[3], z}, colour});
        // Facing up (towards negative z), where the camera looks from.
        for (u16 k : {0, 2, 1, 0, 3, 2})
            idx->push_back((u16)(base + k));
    }
}

// Builds one model with the outlines of the cells around the camera, coloured by their level 0
// bits whatever level the picture shows. The old model is closed before the first return, so
// without a cast no stale outlines remain.
void BuildLines(const MapContext* map, const MapVisDebugState& st) {
    DebugClose(s_lines);
    if (!st.cast)
        return;
    const MapParams&        p       = map->params;
    const float             originX = p.x0 + (float)st.originTile[0] * (float)MAP_TILE_DIMS;
    const float             top     = p.y1 - (float)st.originTile[1] * (float)MAP_TILE_DIMS;
    const u32*              bits    = MapVisGetBits(0, 0, nullptr);
    std::vector<LineVertex> vertices;
    std::vector<u16>        indices;
    const s32 r = (s32)MAP_VIS_DEBUG_RADIUS;
    for (s32 cy = std::max(0, st.camera[1] - r); cy <= std::min((s32)MAP_CY - 1, st.camera[1] + r); ++cy)
        for (s32 cx = std::max(0, st.camera[0] - r); cx <= std::min((s32)MAP_CX - 1, st.camera[0] + r); ++cx) {
            const MapVisCell* cell = MapVisGetDebugCell((u32)cx, (u32)cy);
            // -FLT_MAX is itself a finite number, so isfinite alone would let it through.
            if (!std::isfinite(cell->min) || cell->min == -FLT_MAX)
                continue;  // outside the map
            const u32 colour = cx == st.camera[0] && cy == st.camera[1] ? COLOUR_CAMERA
                               : Visible(bits, 0, (u32)cx, (u32)cy)      ? COLOUR_VISIBLE
                                                                         : COLOUR_HIDDEN;
            // Columns count east from the origin and rows count south from the top: cell (3, 3)
            // has its west edge at originX + 576 and its north edge at top - 576.
            const f32 x0 = originX + (f32)cx * (f32)MAP_VIS_CELL_DIMS, y1 = top - (f32)cy * (f32)MAP_VIS_CELL_DIMS;
            // The cell's top before the grid lowered it; z grows downwards.
            const f32 z = cell->min + st.heightOffset - OUTLINE_LIFT;
            Outline(&vertices, &indices, x0, y1 - (f32)MAP_VIS_CELL_DIMS, x0 + (f32)MAP_VIS_CELL_DIMS, y1, z, colour);
        }
    if (indices.empty())
        return;
    // A white texture modulated by the vertex colour leaves the vertex colour unchanged. Unlike
    // the picture's material, this one keeps the depth test.
    if (!s_lineMaterial) {
        const u32 white = 0xFFFFFFFF;
        s_lineTexture   = GrTextureCreateColor(&white);
        const u32 texOp = GR_TEXOP_MODULATE, texFlags = 0;
        s_lineMaterial  = GrMaterialCreate(1, &s_lineTexture, &texOp, &texFlags, nullptr, nullptr,
                                           GR_MATERIAL_DISABLE_CULLING | GR_MATERIAL_NO_DEPTH_WRITE |
                                               GR_MATERIAL_USES_DIFFUSE,
                                           GR_SORT_DEFAULT);
    }
    HGrGeoset set = GrGeosetCreate((u32)vertices.size(), GR_FVF_POSITION | GR_FVF_DIFFUSE, vertices.data(),
                                   (u32)indices.size(), indices.data(), 0);
    s_lines = GrModelCreate(1, &set, &s_lineMaterial, nullptr, nullptr);
    HandleClose(set);
    // The vertices are already in world units, so the model needs an identity world transform;
    // push and pop preserve the caller's.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(s_lines, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

// Needs a loaded map. The steps depend on each other: Darken alters what PaintGround drew, and
// BuildQuad makes the texture from the finished picture.
void MapVisDebugUpdate() {
    const MapContext* map = MapGet();
    ASSERT(map);
    MapVisDebugState st{};
    MapVisGetDebugState(&st);
    PaintGround(map, st);
    Darken();
    BuildQuad();
    BuildLines(map, st);
}

// The list receives this module's own handle, which the next update or MapVisReleaseDebug closes,
// so the caller must neither close it nor use it after that.
void MapVisDebugAdd(TArray<HGrModel>* models) {
    ASSERT(models);
    if (s_lines)
        models->Add(s_lines);
}

void MapVisDebugAddFinal(TArray<HGrModel>* models) {
    ASSERT(models);
    if (!s_quad)
        return;
    // The unit quad stretched over the picture's corner of the screen, a little past the near
    // plane, in camera space (x to the side, y up, z forward).
    Vec3 eye = {0.0f, 0.0f, 0.0f}, nearCentre;
    GrTransformPoints(GR_TRANSFORM_VIEW, true, 1, &eye);
    // The unprojected screen centre lies on the near plane, so its distance from the eye is the
    // near distance.
    GrTransformUnproject(&nearCentre, 0.0f, 0.0f, false);
    const f32 dx = nearCentre.x - eye.x, dy = nearCentre.y - eye.y, dz = nearCentre.z - eye.z;
    const f32 depth = QUAD_DEPTH * std::sqrt(dx * dx + dy * dy + dz * dz);
    f32       tangents[2];
    GrTransformGetFovTangents(tangents);
    // At a given depth the screen's half extent is tangent * depth. With tangents of 1 and a near
    // distance of 5, depth is 10, the quad is 6 x 6 and its corner sits at (-9.5, 3.5, 10).
    const Vec3 scale  = {(QUAD_RECT[2] - QUAD_RECT[0]) * tangents[0] * depth,
                         (QUAD_RECT[3] - QUAD_RECT[1]) * tangents[1] * depth, 1.0f};
    const Vec3 offset = {QUAD_RECT[0] * tangents[0] * depth, QUAD_RECT[1] * tangents[1] * depth, depth};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // The inverse view cancels the camera's own transform, which keeps the quad fixed on the
    // screen as the camera moves.
    GrTransformMultiplyInverseView(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, &scale, &offset);
    GrModelSetTransform(s_quad, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // It joins after the pass fixed its models' transform states: it takes the view's own.
    GrModelSetFrustum(s_quad);
    models->Add(s_quad);
}

// Closes models before the materials and textures they use. Every handle ends up null, so a
// repeated call does nothing and a later update builds everything anew.
void MapVisReleaseDebug() {
    DebugClose(s_quad);
    DebugClose(s_material);
    DebugClose(s_texture);
    DebugClose(s_lines);
    DebugClose(s_lineMaterial);
    DebugClose(s_lineTexture);
}

// Only stores the level; the picture changes at the next MapVisDebugUpdate.
void MapVisDebugSetLevel(u32 level) {
    ASSERT(level < MAP_VIS_LEVELS);
    s_level = level;
}

// Rows of DEBUG_CX pixels in R5G6B5, all zero before the first update and overwritten in place by
// each later one.
const u16* MapVisDebugGetPicture() {
    return s_picture;
}

// The table has an entry for every 16-bit value, so no range check is needed.
u16 MapVisDebugDarken(u16 colour) {
    return s_dark[colour];
}
