#include "Engine/Map/Terrain/TrnTexMgr.h"

#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrImage.h"

#include <cmath>

CTrnTexMgr::CTrnTexMgr() : m_qualityLevel(TrnPrefsGet(MAP_PREF_TEX_QUALITY)) {
    m_tileNames.assign(1, std::u16string());
}

void CTrnTexMgr::ImageFree::operator()(void* bits) const {
    GrImageFree(bits);
}

void CTrnTexMgr::FreeTaskBuffers() {
    m_lightMap.reset();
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
    if (m <= 0.15f)
        return;
    const u32 c[3] = {MathRoundU((float)r * 0.15f / m), MathRoundU((float)g * 0.15f / m),
                      MathRoundU((float)b * 0.15f / m)};
    SetShadeColor(terrain, (u16)((c[0] * 31 + 128) / 255 << 11 | (c[1] * 63 + 128) / 255 << 5 | (c[2] * 31 + 128) / 255));
}

void CTrnTexMgr::SetMaterialVariant(TrnTerrain* terrain, u32 variant) {
    ASSERT(variant <= 1);
    if (variant == m_materialVariant)
        return;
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

void CTrnTexMgr::SetShininess(TrnTerrain* terrain, const char16_t* texture, float strength, float scale,
                              float normalScale, float height) {
    m_shininess.strength    = strength;
    m_shininess.scale       = scale;
    m_shininess.normalScale = normalScale;
    m_shininess.height      = height;
    m_shininess.texture     = texture ? texture : u"";
    Rebuild(terrain, TRN_AREA_REBUILD);
}

void CTrnTexMgr::SetTileTextures(TrnTerrain* terrain, u32 count, const char16_t* const* names) {
    ASSERT(!count || names);
    if (!count)
        m_tileNames.assign(1, std::u16string());
    else
        m_tileNames.assign(names, names + count);
    Rebuild(terrain, TRN_AREA_REBUILD);
}
