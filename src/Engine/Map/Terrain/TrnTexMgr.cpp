/*
 * Keeps a terrain's texturing settings, textures and tile records, and turns changes to them into
 * work for the update. A setter that takes the terrain stores its value and then calls Rebuild,
 * which invalidates the active chunks for light work or a full texture rebuild. Fallback textures
 * and programs are made on first request and stay owned here, so callers get borrowed handles.
 * SetTileTextures hands over to LoadTiles, which fills the records, atlas origins and average
 * colours that are indexed by tile id.
 */
#include "Engine/Map/Terrain/TrnTexMgr.h"

#include "Engine/Map/Terrain/TrnBlend.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTileTex.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <cmath>
#include <string_view>

CTrnTexMgr::CTrnTexMgr() : m_qualityLevel(TrnPrefsGet(MAP_PREF_TEX_QUALITY)), m_atlas(new TrnTexBlendHi) {
    m_tileNames.assign(1, std::u16string());
    // The fixed seeds make each new manager draw the same sequences for the same order of calls.
    m_random.Seed(0);
    m_vertexRandom.Seed(0);
}

// Defaulted here rather than in the class, because deleting the unique_ptr members needs the
// complete CTrnTileTex and TrnTexBlendHi, which the class header only declares.
CTrnTexMgr::~CTrnTexMgr()                                = default;
CTrnTexMgr::CTrnTexMgr(CTrnTexMgr&&) noexcept            = default;
CTrnTexMgr& CTrnTexMgr::operator=(CTrnTexMgr&&) noexcept = default;

void CTrnTexMgr::ImageFree::operator()(void* bits) const {
    GrImageFree(bits);
}

void CTrnTexMgr::HandleFree::operator()(void* handle) const {
    HandleClose(handle);
}

HGrTexture CTrnTexMgr::FlatTexture() {
    if (!m_flat) {
        const u32 color = 0;
        m_flat.reset(GrTextureCreateColor(&color));
    }
    return static_cast<HGrTexture>(m_flat.get());
}

HGrTexture CTrnTexMgr::NearestCube(const Vec3& point) {
    if (m_cubeMap)
        return (HGrTexture)CubeMapGetNearest(m_cubeMap, &point);
    if (!m_greyCube) {
        const u32 grey = 0xFF808080u;
        m_greyCube.reset(GrTextureCubeCreateColor(&grey, 0));
    }
    return static_cast<HGrTexture>(m_greyCube.get());
}

HGrTexture CTrnTexMgr::ShinyTexture(u32 argbDefault) {
    if (m_shiny)
        return static_cast<HGrTexture>(m_shiny.get());
    // Slot 1 serves every colour other than 0xFF0000FF and keeps the first one it is made with, so
    // callers must use just one further colour; a third would get the texture of the second.
    auto& made = m_shinyDefault[argbDefault == 0xFF0000FFu ? 0 : 1];
    if (!made)
        made.reset(GrTextureCreateColor(&argbDefault));
    return static_cast<HGrTexture>(made.get());
}

HGrMaterialProgram CTrnTexMgr::Program(const char* name) {
    // The key is a std::string, so equal names find one program whatever pointer they come by.
    auto& kept = m_programs[name];
    if (!kept) {
        const PostProcShaderProgram* program = PostProcShaderFindProgram(name);
        ASSERT_MSG(program, "program");
        kept.reset(GrMaterialProgramCreate(program->pixel ? GR_PROGRAM_PIXEL : GR_PROGRAM_VERTEX,
                                           program->tokenCount * 4, program->tokens, program->constantCount,
                                           program->constantNames));
    }
    return static_cast<HGrMaterialProgram>(kept.get());
}

void CTrnTexMgr::SetOverlayTexture(TrnTerrain* terrain, HGrTexture texture) {
    TrnCheckTerrain(terrain);
    // The duplicate is made before reset closes the old handle, so passing the texture already
    // held works. m_overlayTexture must be refreshed with it, or it would name a closed handle.
    m_overlay.reset(texture ? HandleDuplicate(texture) : nullptr);
    m_overlayTexture = static_cast<HGrTexture>(m_overlay.get());
    Rebuild(terrain, TRN_AREA_REBUILD);
}

void CTrnTexMgr::FreeTaskBuffers() {
    m_lightMap.reset();
    m_loResBuffer.reset();
}

void CTrnTexMgr::Rebuild(TrnTerrain* terrain, u32 flags) {
    ASSERT(terrain);
    CTrnUpdate& update = terrain->update;
    if (!update.m_activeRect.Empty())
        update.Invalidate(terrain, update.m_activeRect, flags);
}

void CTrnTexMgr::SetAmbient(TrnTerrain* terrain, float value) {
    m_ambient = value;
    Rebuild(terrain, TRN_AREA_LIGHT);
}

void CTrnTexMgr::SetDiffuse(TrnTerrain* terrain, float value) {
    m_diffuse = value;
    Rebuild(terrain, TRN_AREA_LIGHT);
}

void CTrnTexMgr::SetLightAngle(TrnTerrain* terrain, float angle) {
    m_lightAngle = angle;
    m_lightDir   = {std::cos(angle), 0.0f, std::sin(angle)};
    Rebuild(terrain, TRN_AREA_LIGHT);
}

void CTrnTexMgr::SetShadeColor(TrnTerrain* terrain, u16 color565) {
    m_shadeColor = (u32)color565 << 16 | color565;
    Rebuild(terrain, TRN_AREA_LIGHT);
}

void CTrnTexMgr::SetShadeColorRgb(TrnTerrain* terrain, u8 r, u8 g, u8 b) {
    const u8    top = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float m   = (float)top / 255.0f;
    // A largest channel of 38 or less (38 / 255 = 0.149) ends here, which also keeps black from
    // dividing by zero below.
    if (m <= 0.15f)
        return;
    // 255, 128, 0 scales to 38, 19, 0, which packs as 5, 5, 0, or 0x28A0.
    const u32 c[3] = {MathRoundU((float)r * 0.15f / m), MathRoundU((float)g * 0.15f / m),
                      MathRoundU((float)b * 0.15f / m)};
    SetShadeColor(terrain, (u16)((c[0] * 31 + 128) / 255 << 11 | (c[1] * 63 + 128) / 255 << 5 | (c[2] * 31 + 128) / 255));
}

void CTrnTexMgr::SetMaterialVariant(TrnTerrain* terrain, u32 variant) {
    ASSERT(variant <= 1);
    if (variant == m_materialVariant)
        return;
    // Tasks queued under the old variant run before the field changes; the second flush runs the
    // rebuild's tasks before returning.
    terrain->update.Flush(terrain);
    m_materialVariant = variant;
    Rebuild(terrain, TRN_AREA_REBUILD);
    terrain->update.Flush(terrain);
}

void CTrnTexMgr::SetDisplayMode(TrnTerrain* terrain, u32 mode) {
    TrnCheckTerrain(terrain);
    ASSERT_MSG(mode <= TRN_MAX_DISPLAY_MODE, "No valid case for switch variable 'm_displayMode'");
    if (mode == m_displayMode)
        return;
    terrain->update.Flush(terrain);
    m_displayMode = mode;
    Rebuild(terrain, TRN_AREA_REBUILD);
    terrain->update.Flush(terrain);
}

namespace {

// The constant's id by its name (registered on first use).
void SetConstant(const char* name, const float value[4]) {
    GrDeviceSetShaderConstant(nullptr, GrMatConstGetId(name), value);
}

}  // namespace

void CTrnTexMgr::SetShininess(TrnTerrain* terrain, const char16_t* texture, float strength, float scale,
                              float normalScale, float height) {
    m_shininess.strength    = strength;
    m_shininess.scale       = scale;
    m_shininess.normalScale = normalScale;
    m_shininess.height      = height;
    m_shininess.texture     = texture ? texture : u"";
    // The old texture goes even when none replaces it, and ShinyTexture then falls back to a plain
    // colour.
    m_shiny.reset();
    if (!m_shininess.texture.empty() && PropIsInteractive())
        m_shiny.reset(GrTextureLoad(m_shininess.texture.c_str(), 0));
    // Without a device only the constants are skipped: the settings are kept and the rebuild still
    // follows.
    if (GrDeviceGetDefaultId() != DDI_INVALID_ID) {
        const float k = scale != 0.0f ? 1.0f / scale : 0.0f;
        const float shinyScale[4] = {k, k, k, k};
        const float shinyStrength[4] = {strength, strength, strength, strength};
        const float shinyHeight[4] = {-1.0f / (2.0f * height), 0, 0, 0};
        const float nScale[4] = {normalScale, 0, 0, 0};
        const float const0[4] = {1, 0, 0, 0};
        const float step[4] = {-0.472f, 17.857141f, -2.0f, 3.0f};
        SetConstant("trnShinyScale", shinyScale);
        SetConstant("trnShinyStrength", shinyStrength);
        SetConstant("trnShinyHeight", shinyHeight);
        SetConstant("trnNScale", nScale);
        SetConstant("trnConst0", const0);
        SetConstant("trnShinyStep", step);
    }
    Rebuild(terrain, TRN_AREA_REBUILD);
}

void CTrnTexMgr::SetLightConstants(u32 lightColor, float lightFactor, u32 ambientColor, float ambientFactor,
                                   const Vec3& light) {
    if (GrDeviceGetDefaultId() == DDI_INVALID_ID)
        return;
    float ambient[4], diffuse[4];
    for (u32 c = 0; c < 3; ++c) {
        const u32 shift = 16 - 8 * c;  // red, green, blue
        ambient[c]      = (float)(ambientColor >> shift & 0xFF) / 255.0f * ambientFactor;
        // The ambient term is already inside this sum. Ambient 0.5 plus a full light channel at
        // factor 1 and light.z 0.64 gives 1.14, sent as 1. Only the upper end is limited, and the
        // ambient constant itself is sent as computed.
        const float v   = ambient[c] + lightFactor * light.z * (float)(lightColor >> shift & 0xFF) / 255.0f;
        diffuse[c]      = v < 1.0f ? v : 1.0f;
    }
    ambient[3] = diffuse[3] = 1.0f;
    SetConstant("lightAmbient", ambient);
    SetConstant("lightDiffusePlusAmbient", diffuse);
}

void CTrnTexMgr::SetTileTextures(TrnTerrain* terrain, u32 count, const char16_t* const* names) {
    ASSERT(!count || names);
    ASSERT_MSG(count <= MAP_TILE_MAX_COUNT, "count <= MAP_TILE_MAX_COUNT");
    if (!count)
        m_tileNames.assign(1, std::u16string());
    else
        m_tileNames.assign(names, names + count);
    if (PropIsInteractive())
        LoadTiles(count, names);
    Rebuild(terrain, TRN_AREA_REBUILD);
}

// Works in passes: the first resolves each name to an earlier id, a held record or a newly opened
// file; the second loads records and fills the atlas in id order; the last closes the files. Names
// A, B, A give firsts 0, 1, 0, and id 2 copies the record of id 0, already set because a first id
// is lower than its repeats.
void CTrnTexMgr::LoadTiles(u32 count, const char16_t* const* names) {
    // Each id's record: the first id of an equal name opens the file (when the store does not
    // hold that name), later ids of that name share what the first gets.
    struct Entry {
        CTrnTileTex* record = nullptr;
        HFile        file   = nullptr;
        u32          first  = 0;  // the id whose entry this one shares
        bool         fresh  = false;
    };
    std::vector<Entry>                          entries(count);
    std::unordered_map<std::u16string_view, u32> seen;
    for (u32 i = 0; i < count; ++i) {
        Entry& e = entries[i];
        e.first  = i;
        const auto [at, added] = seen.emplace(std::u16string_view(names[i]), i);
        if (!added) {
            e.first = at->second;
            continue;
        }
        const auto held = m_tileHash.find(std::u16string(names[i]));
        // Records made for files that did not open are held too, so their names are not opened
        // again.
        if (held != m_tileHash.end()) {
            e.record = held->second.get();
            continue;
        }
        u32 error = 0;
        e.file    = FileOpen(names[i], FILE_OPEN_READ, &error);
        e.fresh   = true;
    }

    const u32 slots = count ? count : 1;
    m_tiles.assign(slots, nullptr);
    m_tileOrigins.assign(slots, {0.0f, 0.0f});
    m_averageColors.assign(count, 0);
    m_atlas->Setup(slots);
    if (!count) {
        std::unique_ptr<CTrnTileTex>& white = m_tileHash[u"SolidWhite"];
        if (!white) {
            white.reset(new CTrnTileTex);
            TrnTileTexSolid(white.get());
        }
        m_tiles[0] = white.get();
        m_atlas->AddTile(white.get());
        m_tileOrigins[0] = {white->atlasU, white->atlasV};
        // With count 0 there are no entries, so this return leaves no file open.
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        Entry& e = entries[i];
        if (e.first != i) {
            e.record = entries[e.first].record;
        } else if (e.fresh) {
            std::unique_ptr<CTrnTileTex> record(new CTrnTileTex);
            if (e.file)
                TrnTileTexLoad(record.get(), names[i], e.file);
            else
                TrnTileTexFailed(record.get(), names[i]);
            // Taken before the move empties record; the object keeps its address when the map
            // rehashes.
            e.record = record.get();
            m_tileHash[std::u16string(names[i])] = std::move(record);
        }
        m_tiles[i] = e.record;
        // Repeated names are added again, so each id gets its own slot. The origin is copied out
        // at once because a shared record has room for only one.
        m_atlas->AddTile(e.record);
        m_tileOrigins[i]   = {e.record->atlasU, e.record->atlasV};
        m_averageColors[i] = e.record->averageColor;
    }
    for (Entry& e : entries)
        HandleCloseSafe(e.file);
}

const CTrnTileTex* CTrnTexMgr::Tile(u32 tileId) {
    if (tileId < m_tiles.size())
        return m_tiles[tileId];
    // LoadTiles leaves at least one slot, so an empty list means it has not run.
    if (m_tiles.empty())
        return nullptr;
    if (!m_white) {
        m_white.reset(new CTrnTileTex);
        TrnTileTexSolid(m_white.get());
    }
    return m_white.get();
}

// The pointer lasts until LoadTiles next refills the vector. After a load with no tiles the count
// is 0, although Tile(0) gives the white record.
const u16* CTrnTexMgr::GetAverageColors(u32* count) const {
    ASSERT(count);
    *count = (u32)m_averageColors.size();
    return m_averageColors.data();
}
