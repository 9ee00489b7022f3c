// The second backdrop: scenery with a platform and a ring under the selected character, birds, a
// sky dome and reflecting water, under the older materials and the shared character lights.
#include "Ui/Pregame/PreScenePriv.h"
#include "Ui/Pregame/UiChModel.h"

namespace prechapter2 {

// The platform and flock files are also used by the third backdrop, so a changed file shows in
// both scenes.
constexpr u32 FILE_SCENERY = 386797, FILE_PLATFORM = 164374, FILE_RING = 386747, FILE_FLOCK = 164367,
              FILE_SKY = 386815;
constexpr u32 FLAGS = 0x22, FLAGS_SKY = 0xA2;

constexpr PreSceneColour KEY_LIGHT{{0x86, 0xA4, 0xD1}, 1.0f};
constexpr PreSceneColour KEY_SECOND{{0x70, 0x62, 0x62}, 1.0f};
constexpr float KEY_ELEVATION = 0.10321199893951416f, KEY_AZIMUTH = 2.0636041164398193f;
constexpr u32   FOG_COLOUR = 0xFF242A2A;
constexpr float FOG_START = 0, FOG_END = 26000, HAZE_START = 4999, HAZE_END = 5000;
constexpr float BLOOM = 0.48f;
constexpr u8    TINT_COLOUR[3] = {0x43, 0x9C, 0xF7};

constexpr PreSceneWaterSettings WATER = {
    {0.0f, 0.0f, 4.084084f, 1.69f, 1.409409f, 0.802803f, 0.802803f, 0.01f, 0.3f, 0.992993f}, 0xFF, 0x1E};

// Each frame is drawn in up to two passes: Reflect, which may decline, and then MainPass.
// ReflectedModels and MainModels list the models for them, and the scenery and platform appear in
// both lists, so OnUpdate has to see that their animation time is spent only once.
class CChapter2 final : public PreWaterScene {
public:
    int UsesNewMaterials() override { return 0; }

protected:
    void OnLoad() override {
        m_scenery  = CreateModel(FILE_SCENERY, FLAGS);
        m_platform = CreateModel(FILE_PLATFORM, FLAGS);
        m_ring     = CreateModel(FILE_RING, FLAGS);
        FlockStart(FILE_FLOCK, FLAGS, FLAGS, 2);
        m_skyDome  = CreateModel(FILE_SKY, FLAGS_SKY);
        m_keyLight = PreScene().lightCreate(0, KEY_LIGHT.rgb, KEY_LIGHT.intensity);
        ApplyKeyLight();
        PreScene().postProcSetBloom(BLOOM, true);
        PreScene().postProcSetTintImmediate(0.0f, TINT_COLOUR, 1.0f);
        WaterCreate();
        // Has to come before the two modelSetPosition calls, which put the platform and the ring
        // at m_position and m_facing.
        CharacterSpotFromScenery(m_scenery);
        PreScene().modelSetPosition(m_platform, &m_position, &m_facing);
        PreScene().modelSetPosition(m_ring, &m_position, &m_facing);
        // Acquired once per load and released once in OnUnload, so no flag is needed here, unlike
        // the first backdrop, which acquires on activation.
        PreScene().charLightsAcquire();
    }
    void OnUnload() override {
        CloseModel(&m_scenery);
        CloseModel(&m_platform);
        CloseModel(&m_ring);
        CloseModel(&m_skyDome);
        BirdsClose();
        WaterFree();
        PreScene().close(m_keyLight);
        m_keyLight = nullptr;
        PreScene().charLightsRelease();
    }
    void OnActivate() override {
        // Fog and haze are set on activation and not at load, so they are put back each time this
        // scene becomes the active one.
        PreScene().setFog(FOG_COLOUR, FOG_START, FOG_END);
        PreScene().setHaze(HAZE_START, HAZE_END);
        ApplyKeyLight();
    }
    void OnSelectCharacter(UiChModel* model) override {
        // With no character the ring keeps its last scale, which does not show because MainModels
        // draws it only while m_selected is set.
        if (model)
            PreScene().modelSetScale(m_ring, UiChModelGetScale(model));
    }
    void OnUpdate(float dt, const Vec3* eye, const Vec3* target) override {
        CharacterLights();
        const bool reflected = Reflect(dt, eye, target);
        // When the reflection ran it has already advanced the shared models, so the first time is
        // zero; the second is the full frame time either way. For dt 0.02 the pair is (0, 0.02)
        // after a reflection and (0.02, 0.02) without one.
        MainPass(reflected ? 0.0f : dt, dt, eye, target, FOG_COLOUR);
    }
    // The ring is left out on purpose of this list: it appears in the main pass only.
    void ReflectedModels(float dt) override {
        PreScene().modelRender(m_scenery, dt, &m_renderList, 0);
        PreScene().modelRender(m_platform, dt, &m_renderList, 0);
    }
    void MainModels(float dt) override {
        PreScene().modelRender(m_scenery, dt, &m_renderList, 0);
        if (m_selected)
            PreScene().modelRender(m_ring, dt, &m_renderList, 0);
        PreScene().modelRender(m_platform, dt, &m_renderList, 0);
    }
    // Returns a reference to a namespace constant, so it stays valid for as long as the caller
    // keeps it.
    const PreSceneWaterSettings& WaterSettings() override { return WATER; }

private:
    void ApplyKeyLight() {
        // The direction is kept in the inherited m_keyDirection, not in a local, so it remains
        // available after this call.
        m_keyDirection = LightDirection(KEY_ELEVATION, KEY_AZIMUTH);
        PreScene().lightSetDirection(m_keyLight, &m_keyDirection, false);
        PreScene().lightSetDualColor(m_keyLight, KEY_SECOND.rgb, KEY_SECOND.intensity);
        PreScene().lightSetColor(m_keyLight, KEY_LIGHT.rgb, KEY_LIGHT.intensity);
    }

    // The sky dome handle is inherited from the water scene, yet this class creates it in OnLoad
    // and closes it in OnUnload.
    HModel m_scenery = nullptr, m_platform = nullptr, m_ring = nullptr;
};

}  // namespace prechapter2

PreEnvironment* PreChapter2Create() {
    return new prechapter2::CChapter2();
}
