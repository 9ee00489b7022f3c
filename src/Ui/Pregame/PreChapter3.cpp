// The third backdrop: scenery, props, a platform and a ring under the selected character, two
// models that show the post-processing surface, birds, a sky dome and reflecting water, lit by
// the scene's own light zone under the newer materials.
#include "Ui/Pregame/PreScenePriv.h"
#include "Ui/Pregame/UiChModel.h"

namespace prechapter3 {

// Several files are shared between backdrops: the platform and flock with the second, the ring and
// the first surface model with the fourth.
constexpr u32 FILE_SCENERY = 164364, FILE_PROP_A = 229377, FILE_PLATFORM = 164374, FILE_SURFACE_A = 229360,
              FILE_SURFACE_B = 229361, FILE_RING = 164377, FILE_FLOCK = 164367, FILE_SKY = 301044,
              FILE_PROP_B = 229431;
constexpr u32 FLAGS = 0x22, FLAGS_SKY = 0xA2;

constexpr PreSceneColour KEY_LIGHT{{0xD2, 0xDC, 0xF5}, 0.8f};
constexpr PreSceneColour KEY_SECOND{{0x58, 0x34, 0x62}, 0.3f};
constexpr float KEY_ELEVATION = 0.2783089876174927f, KEY_AZIMUTH = 1.0f;
constexpr PreSceneColour ZONE_A{{0x86, 0xA4, 0xD1}, 0.25f};
constexpr PreSceneColour ZONE_A_SECOND{{0x50, 0x50, 0x50}, 0.79f};
constexpr Vec3           ZONE_A_DIRECTION{0.155885f, -0.935601f, 0.316783f};
constexpr PreSceneColour ZONE_B{{0xD2, 0xDC, 0xF5}, 0.4f};
constexpr u32   FOG_COLOUR = 0xFF0E162B;
constexpr float FOG_START = 1190, FOG_END = 13503, HAZE_START = 4999, HAZE_END = 5000;
constexpr float BLOOM = 0.5f;

constexpr PreSceneWaterSettings WATER = {
    {0.0f, 0.0f, 1.761762f, 0.736737f, 0.8008f, 0.638639f, 1.0f, 0.1001f, 0.3f, 0.992993f}, 0xDB, 0x16};

// Two sets of lights are kept: the key light, and a zone with two lights of its own that
// GetLightZone hands out. Drawing takes a reflection pass and a main pass; between them OnUpdate
// asks for the post-processing surface and leaves the answer in m_surfaceHeld, where MainModels
// finds it.
class CChapter3 final : public PreWaterScene {
public:
    // The handle is good from OnLoad until OnUnload, which sets it back to null.
    HGrLightZone GetLightZone() override { return m_zone.zone; }

protected:
    void OnLoad() override {
        m_scenery  = CreateModel(FILE_SCENERY, FLAGS);
        m_propA    = CreateModel(FILE_PROP_A, FLAGS);
        m_platform = CreateModel(FILE_PLATFORM, FLAGS);
        m_surfaceA = CreateModel(FILE_SURFACE_A, FLAGS);
        m_surfaceB = CreateModel(FILE_SURFACE_B, FLAGS);
        m_ring     = CreateModel(FILE_RING, FLAGS);
        FlockStart(FILE_FLOCK, FLAGS, FLAGS, 2);
        m_skyDome  = CreateModel(FILE_SKY, FLAGS_SKY);
        m_propB    = CreateModel(FILE_PROP_B, FLAGS);
        m_keyLight = PreScene().lightCreate(0, KEY_LIGHT.rgb, KEY_LIGHT.intensity);
        // Must run before the zone lights are set up, because it computes m_keyDirection, which
        // the second zone light uses below.
        ApplyKeyLight();
        // The zone comes first, since both lights are created inside it.
        m_zone.zone      = PreScene().lightZoneCreate(1);
        m_zone.lights[0] = PreScene().lightCreateInZone(m_zone.zone, 0, ZONE_A.rgb, ZONE_A.intensity);
        PreScene().lightSetDualColor(m_zone.lights[0], ZONE_A_SECOND.rgb, ZONE_A_SECOND.intensity);
        PreScene().lightSetDirection(m_zone.lights[0], &ZONE_A_DIRECTION, false);
        m_zone.lights[1] = PreScene().lightCreateInZone(m_zone.zone, 0, ZONE_B.rgb, ZONE_B.intensity);
        // The second zone light shines along the key light's direction, so changing KEY_ELEVATION
        // or KEY_AZIMUTH turns both. ApplyKeyLight alone does not turn this one again.
        PreScene().lightSetDirection(m_zone.lights[1], &m_keyDirection, false);
        PreScene().postProcSetBloom(BLOOM, true);
        WaterCreate();
        // Settles m_position and m_facing, which the platform and ring calls below read.
        CharacterSpotFromScenery(m_scenery);
        PreScene().modelSetPosition(m_platform, &m_position, &m_facing);
        PreScene().modelSetPosition(m_ring, &m_position, &m_facing);
    }
    void OnUnload() override {
        // The list holds addresses because CloseModel works on the member handle itself. A model
        // added to OnLoad has to be added here too; the sky dome is inherited but is closed here
        // as well.
        for (HModel* model : {&m_scenery, &m_propA, &m_platform, &m_surfaceA, &m_surfaceB, &m_ring, &m_skyDome, &m_propB})
            CloseModel(model);
        BirdsClose();
        WaterFree();
        // The lights are closed before the zone that contains them. The loop variable is a
        // reference, so the null reaches the array entry and no stale handle stays behind.
        for (HGrLight& light : m_zone.lights) {
            PreScene().close(light);
            light = nullptr;
        }
        PreScene().close(m_zone.zone);
        m_zone.zone = nullptr;
        PreScene().close(m_keyLight);
        m_keyLight = nullptr;
    }
    void OnActivate() override {
        PreScene().setFog(FOG_COLOUR, FOG_START, FOG_END);
        PreScene().setHaze(HAZE_START, HAZE_END);
        // Only the key light is applied again on activation; the zone's lights keep the settings
        // given at load.
        ApplyKeyLight();
    }
    void OnSelectCharacter(UiChModel* model) override {
        // A null selection leaves the ring's scale alone; the ring is not drawn while nothing is
        // selected.
        if (model)
            PreScene().modelSetScale(m_ring, UiChModelGetScale(model));
    }
    // The wind moves in the pass that advances the models: the reflection when it runs, else the
    // main pass, so once a frame either way.
    void OnUpdate(float dt, const Vec3* eye, const Vec3* target) override {
        const bool reflected = Reflect(dt, eye, target);
        // Asked for anew each frame and before MainPass, because MainModels reads the result. It
        // is a member since MainModels receives only the time.
        m_surfaceHeld        = TakeSurface(m_surfaceA, m_surfaceB);
        MainPass(reflected ? 0.0f : dt, dt, eye, target, FOG_COLOUR);
    }
    // The ring and the two surface models are absent here, so they appear only in the main pass.
    // The four models listed are advanced by this pass when it runs, which is why the main pass
    // may then get zero time.
    void ReflectedModels(float dt) override {
        PreScene().modelRender(m_scenery, dt, &m_renderList, 0);
        PreScene().modelRender(m_propA, dt, &m_renderList, 0);
        PreScene().modelRender(m_platform, dt, &m_renderList, 0);
        PreScene().modelRender(m_propB, dt, &m_renderList, 0);
    }
    void MainModels(float dt) override {
        PreScene().modelRender(m_scenery, dt, &m_renderList, 0);
        PreScene().modelRender(m_propA, dt, &m_renderList, 0);
        PreScene().modelRender(m_propB, dt, &m_renderList, 0);
        // These two go to m_surfaceList and not to the ordinary render list, and only in a frame
        // in which TakeSurface succeeded; otherwise they are skipped altogether.
        if (m_surfaceHeld) {
            PreScene().modelRender(m_surfaceA, dt, &m_surfaceList, 0);
            PreScene().modelRender(m_surfaceB, dt, &m_surfaceList, 0);
        }
        if (m_selected)
            PreScene().modelRender(m_ring, dt, &m_renderList, 0);
        PreScene().modelRender(m_platform, dt, &m_renderList, 0);
    }
    const PreSceneWaterSettings& WaterSettings() override { return WATER; }

private:
    void ApplyKeyLight() {
        // Recomputed from the constants on each call, so calling it at load and again on
        // activation gives the same direction.
        m_keyDirection = LightDirection(KEY_ELEVATION, KEY_AZIMUTH);
        PreScene().lightSetDirection(m_keyLight, &m_keyDirection, false);
        PreScene().lightSetDualColor(m_keyLight, KEY_SECOND.rgb, KEY_SECOND.intensity);
        PreScene().lightSetColor(m_keyLight, KEY_LIGHT.rgb, KEY_LIGHT.intensity);
    }

    HModel       m_scenery = nullptr, m_propA = nullptr, m_platform = nullptr, m_surfaceA = nullptr,
                 m_surfaceB = nullptr, m_ring = nullptr, m_propB = nullptr;
    // Owns the zone and its two lights; OnLoad fills it and OnUnload empties it.
    PreSceneZone m_zone;
    bool         m_surfaceHeld = false;
};

}  // namespace prechapter3

PreEnvironment* PreChapter3Create() {
    return new prechapter3::CChapter3();
}
