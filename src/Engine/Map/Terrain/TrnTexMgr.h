// The terrain's texture manager: the texturing settings that creation and import give a terrain
// (lighting, shade colour, shininess, material variant, display mode, quality, tile texture
// names) and the fields the update reads (light direction, the chunk of the corner-order cache).
// The texturing work itself (texture phases, cancel, task buffers) is reached through the
// terrain's step table (TrnSteps.h).
//
//   CTrnTexMgr::Set*        store a setting and have the active chunks rebuilt: lighting with
//                           light tasks, the others with texture tasks; the variant and the
//                           display mode run the queued tasks before and after, and do nothing
//                           when unchanged
//   CTrnTexMgr::SetTileTextures   the tile textures by tile id: each name's file loaded once
//                           (TrnTileTex.h; a name already held is reused), the full-detail atlas
//                           rebuilt with one slot per tile id, the average colours; none: one
//                           solid white tile
//   CTrnTexMgr::Tile        the record of a tile id; ids past the tile textures get the white one
//   CTrnTexMgr::GetAverageColors  the 5:6:5 average colour of each tile id
//
// Tile files and textures are loaded only in an interactive property context; elsewhere (tools,
// servers) the manager keeps the names alone.
// A terrain without active chunks (one being made or imported, on whatever thread) has nothing
// to rebuild, so the setters then only store.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Terrain/TrnChunk.h"

#include "Base/Rtl/Rand.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct TrnTerrain;
struct CTrnTileTex;
struct CubeMap;
class TrnTexBlendHi;

constexpr float TRN_DEFAULT_AMBIENT     = 0.55f;
constexpr float TRN_DEFAULT_DIFFUSE     = 0.7f;
constexpr float TRN_DEFAULT_LIGHT_ANGLE = 0.6981317f;  // 40 degrees
constexpr u32   TRN_MAX_DISPLAY_MODE    = 4;

// The material forms tried once on the device (m_programState): the one-pass pixel-program
// ground (full detail and away from it), the four-stage pass ground and the two-pass shiny
// program. Bit 0: still to be tried; bit 1: the device took it.
constexpr u32 TRN_FORM_PROGRAM       = 0;
constexpr u32 TRN_FORM_PASSES        = 1;
constexpr u32 TRN_FORM_SHINY_PROGRAM = 2;
constexpr u32 TRN_FORMS              = 3;
constexpr u32 TRN_FORM_UNTRIED       = 0x1;
constexpr u32 TRN_FORM_WORKED        = 0x2;

struct TrnShininess {
    float        normalScale = 1.0f;
    float        height      = 0.0f;
    float        scale       = 0.0f;
    float        strength    = 0.0f;
    std::u16string texture;  // the shiny texture's name; empty: none
};

class CTrnTexMgr {
public:
    CTrnTexMgr();  // reads the texture quality preference
    ~CTrnTexMgr();
    CTrnTexMgr(CTrnTexMgr&&) noexcept;
    CTrnTexMgr& operator=(CTrnTexMgr&&) noexcept;

    // Frees the texture task's light image and blend texture (a cancelled or finished task).
    void FreeTaskBuffers();

    // Stores the quality level (0..4) the chunk textures are made at.
    void SetTextureQuality(u32 level) { m_qualityLevel = level; }

    void SetAmbient(TrnTerrain* terrain, float value);
    void SetDiffuse(TrnTerrain* terrain, float value);
    void SetLightAngle(TrnTerrain* terrain, float angle);  // direction (cos a, 0, sin a)
    void SetShadeColor(TrnTerrain* terrain, u16 color565);  // kept in both halves of a word
    // The shade colour of bytes r, g, b: a colour brighter than 0.15 (its largest channel over
    // 255) is scaled down to 0.15 (channels rounded), then packed as 5:6:5 with
    // (c x 31 + 128) / 255 and (c x 63 + 128) / 255; a darker one leaves the colour unchanged.
    void SetShadeColorRgb(TrnTerrain* terrain, u8 r, u8 g, u8 b);
    void SetMaterialVariant(TrnTerrain* terrain, u32 variant);  // 0 or 1
    void SetDisplayMode(TrnTerrain* terrain, u32 mode);         // 0..4
    // The lighting constants of the terrain materials (colours ARGB): "lightAmbient" = the
    // ambient colour / 255 x ambientFactor, 1; "lightDiffusePlusAmbient" = each channel of that
    // plus lightFactor x light.z x the light colour / 255, at most 1, and 1.
    static void SetLightConstants(u32 lightColor, float lightFactor, u32 ambientColor, float ambientFactor,
                                  const Vec3& light);
    // The one texture display mode 1 lays over the whole terrain (a duplicate is kept; null: none).
    void SetOverlayTexture(TrnTerrain* terrain, HGrTexture texture);
    // The 4 x 4 texture of colour 0 that flat materials draw, made on first use.
    HGrTexture FlatTexture();
    // The map's cube maps, whose nearest cube the shiny ground reflects (null: none; the map
    // core hands them over once both layers exist and takes them back before destroying them).
    void SetCubeMap(CubeMap* cubeMap) { m_cubeMap = cubeMap; }
    // The environment cube nearest to a point: the cube maps' (CubeMapGetNearest), or without
    // cube maps a grey one made once. Borrowed.
    HGrTexture NearestCube(const Vec3& point);
    // The shiny texture of the shiny materials: the loaded one, else a 4 x 4 texture of the
    // colour made once (0xFF0000FF at full detail, 0xFF8080FF for the program forms away from
    // it). Borrowed.
    HGrTexture ShinyTexture(u32 argbDefault);
    // A built-in program of the shader data by name, made once and kept. Borrowed.
    HGrMaterialProgram Program(const char* name);
    // Strength, scale value, normal scale and height value; texture null or empty: none. Loads
    // the shiny texture (interactive contexts) and, when a device exists, sets the shader
    // constants "trnShinyScale" (1 / scale, 0 for scale 0), "trnShinyStrength", "trnShinyHeight"
    // (-1 / (2 x height), 0, 0, 0), "trnNScale" (normal scale, 0, 0, 0), "trnConst0" (1, 0, 0, 0)
    // and "trnShinyStep" (-0.472, 17.857141, -2, 3).
    void SetShininess(TrnTerrain* terrain, const char16_t* texture, float strength, float scale, float normalScale,
                      float height);
    // count names (count 0: one solid white tile, named by an empty string), at most
    // MAP_TILE_MAX_COUNT. A file that is missing or fails to load becomes the solid white tile
    // with its Error line. Two ids of one name share the record and take a slot each.
    void SetTileTextures(TrnTerrain* terrain, u32 count, const char16_t* const* names);
    // The tile record of a tile id (the solid white one past the records); null when no tile
    // textures are loaded (a context that is not interactive).
    const CTrnTileTex* Tile(u32 tileId);
    const u16*         GetAverageColors(u32* count) const;

    u32   m_displayMode     = 0;  // 0 normal, 1 one overlay over the whole terrain, 2, 3, 4
    u32   m_materialVariant = 0;
    u32   m_qualityLevel;
    float m_ambient    = TRN_DEFAULT_AMBIENT;
    float m_diffuse    = TRN_DEFAULT_DIFFUSE;
    u32   m_shadeColor = 0;
    float m_lightAngle = TRN_DEFAULT_LIGHT_ANGLE;
    Vec3  m_lightDir   = {0.7660444f, 0.0f, 0.6427876f};  // (cos a, 0, sin a)
    TrnShininess                m_shininess;
    std::vector<std::u16string> m_tileNames;  // by tile id; at least one
    // The tile store: the full-detail atlas, the records by name and by tile id, and the average
    // colour of each tile id.
    std::unique_ptr<TrnTexBlendHi> m_atlas;
    std::unordered_map<std::u16string, std::unique_ptr<CTrnTileTex>> m_tileHash;
    std::vector<CTrnTileTex*>    m_tiles;
    std::vector<std::array<float, 2>> m_tileOrigins;  // each tile id's slot origin in the atlas
    std::vector<u16>             m_averageColors;
    std::unique_ptr<CTrnTileTex> m_white;  // for tile ids past the records
    CRandom                      m_random;        // the variants drawn for a chunk's blend texture
    CRandom                      m_vertexRandom;  // those of a full-detail chunk's layers
    TrnChunkCoord m_cornerChunk = {0xFFFFFFFFu, 0xFFFFFFFFu};  // owner of the corner-order cache
    // Texture task scratch (TrnLightMap.h): the shadow plane (272 rows of 34 bytes), the light
    // values (256 x 256 at most) and the DXT5 light image being built (null between chunks).
    std::vector<u8> m_cornerCodes;  // the 1024 corner order codes of m_cornerChunk (TrnBlend.h)
    std::vector<u8> m_shadowPlane;
    std::vector<u8> m_lightBuffer;
    struct ImageFree {
        void operator()(void* bits) const;  // GrImageFree
    };
    std::unique_ptr<void, ImageFree> m_lightMap;
    std::unique_ptr<void, ImageFree> m_loResBuffer;
    struct HandleFree {
        void operator()(void* handle) const;  // HandleClose
    };
    std::unique_ptr<void, HandleFree> m_overlay;  // the overlay texture
    std::unique_ptr<void, HandleFree> m_flat;
    std::unique_ptr<void, HandleFree> m_shiny;  // the shininess texture (null: none)
    HGrTexture                        m_overlayTexture = nullptr;  // m_overlay's handle
    u32 m_programState[TRN_FORMS] = {TRN_FORM_UNTRIED, TRN_FORM_UNTRIED, TRN_FORM_UNTRIED};
    CubeMap*                          m_cubeMap = nullptr;
    std::unique_ptr<void, HandleFree> m_greyCube;
    std::unique_ptr<void, HandleFree> m_shinyDefault[2];  // 0xFF0000FF, 0xFF8080FF
    std::unordered_map<std::string, std::unique_ptr<void, HandleFree>> m_programs;  // by built-in name

private:
    void Rebuild(TrnTerrain* terrain, u32 flags);
    void LoadTiles(u32 count, const char16_t* const* names);
};
