/*
 * Draws a water scene's frame in two passes that share the render list. Reflect updates the water
 * and, if the water asks for it, renders the mirrored scene into the reflection; MainPass then
 * draws the upright scene, sky and water through post-processing. In both, the sky dome is added
 * last under a view centred on the eye, and the list is cleared at the end for the next pass.
 * WaterCreate must have run before either.
 */
#include "Base/Rtl/Exe/File.h"
#include "Ui/Pregame/PreScenePriv.h"

namespace prescenewater {

constexpr u32 PATTERN_TEXTURE      = 154525;
constexpr u32 PERTURBATION_TEXTURE = 157020;
constexpr u32 WATER_MODE           = 1;
constexpr u8  SUN_COLOUR[3]        = {0x98, 0xFF, 0xFF};

// The water parameters of a scene: the map water's defaults with the scene's members (counted from
// 1: the base level, the radius, the amplitude ...; 14 and 15 the two colours).
MapWaterParams ParamsOf(const PreSceneWaterSettings& s) {
    MapWaterParams p = PreScene().waterGetDefaultParams();
    p.baseLevel       = s.members[0];  // 1
    p.amplitude       = s.members[1];  // 3
    p.patternScale    = s.members[2];  // 4
    p.distortion      = s.members[3];
    p.distortionSpeed = s.members[4];
    p.scrollScale     = s.members[5];
    p.scrollSpeed     = s.members[6];
    p.fresnel         = s.members[7];
    p.specular        = s.members[8];
    p.reflectionScale = s.members[9];  // 11
    // Replaces only the top byte and keeps the default colour below it: 0xFF102030 with alpha 0x80
    // becomes 0x80102030.
    p.waterColour     = (p.waterColour & 0x00FFFFFFu) | (u32)s.waterAlpha << 24;
    p.patternColour   = (p.patternColour & 0x00FFFFFFu) | (u32)s.patternAlpha << 24;
    return p;
}

}  // namespace prescenewater

void PreWaterScene::WaterCreate() {
    using namespace prescenewater;
    m_birdPositions.SetAlloc(PRE_SCENE_BIRD_MODELS, 0);
    m_birdDirections.SetAlloc(PRE_SCENE_BIRD_MODELS, 0);
    m_water = PreScene().waterCreate();
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(PATTERN_TEXTURE, path);
    PreScene().waterSetPatternTexture(m_water, path);
    MakeArchiveFilePath(PERTURBATION_TEXTURE, path);
    PreScene().waterSetPerturbationTexture(m_water, path);
    PreScene().waterSetMode(m_water, WATER_MODE);
}

void PreWaterScene::WaterFree() {
    PreScene().waterFree(m_water);
    m_water = nullptr;
}

bool PreWaterScene::Reflect(float dt, const Vec3* eye, const Vec3* target) {
    using namespace prescenewater;
    const MapWaterParams params = ParamsOf(WaterSettings());
    u32                  wanted = 0;
    PreScene().waterUpdate(m_water, dt, eye, &m_keyDirection, SUN_COLOUR, &params, &wanted);
    // Leaves before wind, models and birds have advanced, so the caller can still give the full dt
    // to MainPass.
    if (!wanted)
        return false;
    LookAt(eye, target, true, false);
    ViewFromScreenCentre();
    WindUpdate(dt);
    ReflectedModels(dt);
    CollectSelected();
    BirdsUpdate(dt);
    PreScene().setFrustumArray(m_renderList.Count(), m_renderList.Ptr());
    // Remembers where the sky's models start. With 12 models in the list, the sky begins at index
    // 12, and only the entries from there on get the centred view's frustum.
    const u32 sky = m_renderList.Count();
    // Centring takes the eye's x and y out of the view, so the sky dome does not shift as the
    // camera moves sideways.
    LookAt(eye, target, true, true);
    PreScene().modelRender(m_skyDome, dt, &m_renderList, 0);
    PreScene().setFrustumArray(m_renderList.Count() - sky, m_renderList.Ptr() + sky);
    PreScene().waterRenderReflection(m_water, m_renderList.Count(), m_renderList.Ptr());
    m_renderList.Clear();
    return true;
}

void PreWaterScene::MainPass(float dt, float postDt, const Vec3* eye, const Vec3* target, u32 clearColour) {
    LookAt(eye, target, false, false);
    ViewFromScreenCentre();
    WindUpdate(dt);
    MainModels(dt);
    CollectSelected();
    BirdsUpdate(dt);
    // Must run before the look-at is centred for the sky, since the scene's models belong to the
    // uncentred view.
    FrameLists();
    const u32 sky = m_renderList.Count();
    PreScene().modelRender(m_skyDome, dt, &m_renderList, 0);
    PreScene().waterAddModel(m_water, &m_renderList);
    LookAt(eye, target, false, true);
    PreScene().setFrustumArray(m_renderList.Count() - sky, m_renderList.Ptr() + sky);
    PreScene().postProcUpdate(postDt);
    PreScene().postProcRender(&m_renderList, &m_surfaceList, true, clearColour);
    m_renderList.Clear();
    m_surfaceList.Clear();
}
