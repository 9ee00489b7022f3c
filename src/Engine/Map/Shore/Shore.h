// Shores: animated waves along the water's edge. A map's shore chunk holds chains (polylines
// along a coast, each with a wave texture, a height, a wave rate and an opacity); at run time the
// map is cut into square cells of SHR_CELL_DIMS units and only the cells within SHR_WINDOW_RADIUS
// cells of the camera keep graphics models, built from the chains that cross them. Every frame
// the two wave models of each active cell move their texture across the strip and change their
// opacity, and the cells the visibility grid marks are handed to the renderer.
//
//   Layer      ShrCreate, ShrDataImport (chunk data -> Shore or null), ShrDestroy
//   Frame      ShrSetLighting, ShrUpdate (window and waves), ShrRender (the visible cells' models)
//   Chains     ShrChainCreate, ShrChainDestroy, ShrAddChain, ShrChainGetTextureSize
//   Strips     ShrBuildStripData (vertices and indices), ShrBuildStrip (a geometry set),
//              ShrStripNormal, ShrWave (alpha and texture lift of a wave phase)
//   Map core   ShrInstall: the shore chunk kind's row and the shores' procedures of the map's
//              feature table
//
// Chunk data (Bloated stage only, little-endian, unaligned): u32 signature SHR_SIGNATURE, u32
// version 3, u32 chain count, per chain {u32 flags (bit 0 loop), f32 height, f32 opacity (0..1),
// f32 rate (waves per second), u32 point count n, n x (f32 x, f32 y), u32 texture name index into
// the map's name list}, then the end record (tag 255). The data comes from downloaded map files:
// short data, a wrong signature or version, an opacity outside 0..1, a rate that is no finite
// number, a height or point that is no number within SHR_COORDINATE_LIMIT, a chain without
// points, a name index past the name list and a missing end fail the import with one Error line.
// The import makes no graphics resource and touches no module-wide state (a map's rebloat runs it
// on the downloader's thread); everything else runs on the game thread.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

#include <string>
#include <vector>

constexpr u32 SHR_SIGNATURE     = 0x53484F52;
constexpr u32 SHR_VERSION       = 3;
constexpr f32 SHR_CELL_DIMS     = 3072.0f;
constexpr s32 SHR_WINDOW_RADIUS = 5;
constexpr u32 SHR_WINDOW_DIMS   = 2 * SHR_WINDOW_RADIUS + 1;  // 11 cells a side
constexpr u32 SHR_WINDOW_CELLS  = SHR_WINDOW_DIMS * SHR_WINDOW_DIMS;
constexpr u32 SHR_VIS_LEVEL     = 4;    // the visibility grid's level of one bit per shore cell
constexpr u32 SHR_VERTEX_FVF    = 265;  // position, diffuse colour, one texture coordinate set
constexpr u32 SHR_DEFAULT_TEXTURE_DIMS = 128;
constexpr f32 SHR_CLONE_U_OFFSET       = -0.65f;
// Heights and point coordinates beyond this (far past any map's 390,144 units a side) are
// damaged data.
constexpr f32 SHR_COORDINATE_LIMIT     = 1.0e7f;

// The material state's bits: 0 the two-pass material was not tried yet, 1 the device accepted it.
constexpr u32 SHR_MATERIAL_UNTRIED  = 0x1;
constexpr u32 SHR_MATERIAL_TWO_PASS = 0x2;

struct ShrVertex {
    f32 x, y, z;
    u32 colour;  // A in the top byte, then R, G, B
    f32 u, v;
};
static_assert(sizeof(ShrVertex) == 24, "the strip vertex of format 265");

struct ShrChain {
    f32                 rate    = 0;   // waves per second; 0: the wave stands still
    f32                 bounds[4] = {};  // min x, min y, max x, max y of the points
    f32                 height  = 0;
    u32                 loop    = 0;   // 1: the last point joins the first
    f32                 opacity = 0;   // the wave's opacity at the shore line
    u32                 textureSize[2] = {};  // 0 until read
    std::u16string      textureName;
    std::vector<float2> points;
    u32 GetPointCount() const { return (u32)points.size(); }
};

// A cell of the window; all empty when the cell has no shore.
struct ShrCell {
    u32              chainCount = 0;
    std::vector<f32> values;  // per chain 1 / rate, or 0 when the rate is 0
    HGrModel         model = nullptr;
    HGrModel         clone = nullptr;  // the second wave
};

struct ShrWindow {
    s32     active[4]   = {};  // x0, y0, x1, y1 in cells; x1 and y1 exclusive
    s32     gridDims[2] = {};  // cells of the map rectangle
    ShrCell cells[SHR_WINDOW_CELLS];
    s32     origin[2] = {};  // the cell of cells[0]
    u32     buildCount = 0;  // cells built since creation (diagnostics)
};

struct ShrMap {
    f32                    camera[3] = {};  // the last position given to the update
    std::vector<ShrChain*> scratch;  // the chains crossing the cell being built
    ShrWindow              window;
    f64                    time        = 0;  // wave time in seconds
    Vec3                   lightDir    = {};
    u8                     colour[3]   = {255, 255, 255};  // R, G, B of every cell
    f32                    rect[4]     = {};  // the map rectangle x0, y0, x1, y1
    u32                    materialState = SHR_MATERIAL_UNTRIED;
    TArray<HGrModel>       renderList{64};
};

struct Shore {
    std::vector<ShrChain*> chains;
    ShrMap                 map;
};

Shore* ShrCreate(const f32 mapRect[4]);  // no chains
// Null on damaged data (one Error line); asserts "!bloatDataLength || bloatData". names: zero-
// terminated wide strings ended by an empty one, indexed by position (null: none).
Shore* ShrDataImport(const f32 mapRect[4], u32 dataBytes, const void* data, const char16_t* names);
void   ShrDestroy(Shore* shore);  // the cells' models, the chains and the object
// Each channel of the cell colour: (direction.z x diffuse / 255 x diffuse intensity + ambient /
// 255 x ambient intensity) x 255, limited to 0..255. Colours R, G, B.
void ShrSetLighting(Shore* shore, const Vec3* direction, const u8 diffuse[3], f32 diffuseIntensity,
                    const u8 ambient[3], f32 ambientIntensity);
// Moves the cell window with the camera (building and destroying cells) and animates the waves.
void ShrUpdate(Shore* shore, f32 seconds, f32 waterLevel, const Vec3* camera);
// Appends the models of the active cells that view 0 of the visibility grid marks.
void ShrRender(Shore* shore, TArray<HGrModel>* list);

// Asserts "count" and "points"; computes the bounds.
ShrChain* ShrChainCreate(u32 count, const float2* points, f32 height, u32 loop, f32 opacity, f32 rate);
void      ShrChainDestroy(ShrChain* chain);
void      ShrAddChain(Shore* shore, ShrChain* chain);  // the shore takes it
// The texture's pixel size, read from its file on first need; 128 x 128 (with an Error line) when
// the file cannot be read or gives width 0. Game thread.
void      ShrChainGetTextureSize(ShrChain* chain, u32 size[2]);

// The unit 2-D normal at point i: the left-hand perpendiculars of the segments around it summed
// (two on each side; one for a loop of fewer than 8 points), a zero sum giving (0, 0).
float2    ShrStripNormal(u32 pointCount, const float2* points, u32 loop, u32 i);
// The strip of quads along the part of a chain whose points lie in the cell (x0 <= x < x1, y0 <=
// y < y1). Asserts "points" and "pointCount >= 2". Empty when no segment starts in the cell, or
// when it would need more vertices than 16-bit indices reach (an Error line).
void      ShrBuildStripData(const f32 cellRect[4], u32 pointCount, const float2* points, f32 height, u32 loop,
                            const u32 textureSize[2], f32 opacity, std::vector<ShrVertex>* vertices,
                            std::vector<u16>* indices);
// ShrBuildStripData as a geometry set; null without vertices. Game thread.
HGrGeoset ShrBuildStrip(const f32 cellRect[4], u32 pointCount, const float2* points, f32 height, u32 loop,
                        const u32 textureSize[2], f32 opacity);
// A wave at phase c: its opacity (0..0.9) and the lift s of its texture (offset 1.0625 s - 1).
void      ShrWave(f64 phase, f32* alpha, f32* s);

void ShrInstall();  // at start, before any map loads
