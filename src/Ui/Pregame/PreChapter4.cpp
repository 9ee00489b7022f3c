// The fourth backdrop: scenery, props (a richer variant on capable devices), a model that shows
// the post-processing surface, a ring under the selected character and a prop at its hand, and a
// sky dome, lit by the scene's own light zone under the newer materials.
#include "Ui/Pregame/PreScenePriv.h"
#include "Ui/Pregame/UiChModel.h"

namespace prechapter4 {

constexpr u32 FILE_SCENERY = 301007, FILE_CHARACTER_PROP = 301072, FILE_PROP_BASIC = 300852,
              FILE_PROP_ADVANCED = 300851, FILE_SURFACE = 229360, FILE_RING = 164377, FILE_SKY = 301069,
              FILE_PROP_A = 301016, FILE_PROP_B = 301026;
constexpr u32 FLAGS = 0x22, FLAGS_SKY = 0xA2;

constexpr PreSceneColour KEY_LIGHT{{0x46, 0x49, 0x50}, 0.8f};
constexpr PreSceneColour KEY_SECOND{{0x63, 0x4D, 0x34}, 0.35f};
constexpr float KEY_ELEVATION = 0.2783089876174927f, KEY_AZIMUTH = 1.0f;
constexpr PreSceneColour ZONE_A{{0x57, 0x92, 0xB7}, 0.553554f};
constexpr PreSceneColour ZONE_A_SECOND{{0x8B, 0x55, 0x2B}, 0.503504f};
constexpr Vec3           ZONE_A_DIRECTION{-0.263263f, -0.801802f, -0.177177f};
constexpr PreSceneColour ZONE_B{{0x46, 0x49, 0x50}, 0.6182184f};
constexpr u32   FOG_COLOUR = 0xFF111523;
constexpr float FOG_START = 1190, FOG_END = 13503, HAZE_START = 4999, HAZE_END = 5000;
constexpr float BLOOM = 0.5f;

// The advanced prop needs a device whose capabilities (metric 19) have bit 0x10000 and whose
// metric 9 is above 1.
constexpr u32 METRIC_CAPS = 19, METRIC_LEVEL = 9, CAPS_ADVANCED = 0x10000;

// These two stand in separately for a selected character that reports no place or no direction for
// the prop.
constexpr Vec3 PROP_FALLBACK_POSITION{0, 0, -60};
constexpr Vec3 PROP_FALLBACK_FACING{0, 1, 0};

// Without water there is a single pass, so OnUpdate builds the whole frame itself: models into the
// render list, the surface model into its own list, the sky dome last, then post-processing.
// Selecting a character moves the hand prop, while the ring's scale is followed each frame. Both
// variants of the richer prop are loaded, and the choice between them is made while drawing.
class CChapter4 final : public PreSceneBase {
public:
    HGrLightZone GetLightZone() override { return m_zone.zone; }

protected:
    void OnLoad() override {
        m_scenery       = CreateModel(FILE_SCENERY, FLAGS);
        m_characterProp = CreateModel(FILE_CHARACTER_PROP, FLAGS);
        m_propBasic     = CreateModel(FILE_PROP_BASIC, FLAGS);
        m_propAdvanced  = CreateModel(FILE_PROP_ADVANCED, FLAGS);
        m_surfaceModel  = CreateModel(FILE_SURFACE, FLAGS);
        m_ring          = CreateModel(FILE_RING, FLAGS);
        m_skyDome       = CreateModel(FILE_SKY, FLAGS_SKY);
        m_propA         = CreateModel(FILE_PROP_A, FLAGS);
        m_propB         = CreateModel(FILE_PROP_B, FLAGS);
        m_keyLight      = PreScene().lightCreate(0, KEY_LIGHT.rgb, KEY_LIGHT.intensity);
        // Computes m_keyDirection, so it has to come before the second zone light takes that
        // direction below.
        ApplyKeyLight();
        m_zone.zone      = PreScene().lightZoneCreate(1);
        m_zone.lights[0] = PreScene().lightCreateInZone(m_zone.zone, 0, ZONE_A.rgb, ZONE_A.intensity);
        PreScene().lightSetDualColor(m_zone.lights[0], ZONE_A_SECOND.rgb, ZONE_A_SECOND.intensity);
        PreScene().lightSetDirection(m_zone.lights[0], &ZONE_A_DIRECTION, false);
        m_zone.lights[1] = PreScene().lightCreateInZone(m_zone.zone, 0, ZONE_B.rgb, ZONE_B.intensity);
        PreScene().lightSetDirection(m_zone.lights[1], &m_keyDirection, false);
        // Must precede the ring's placement, which uses the m_position and m_facing settled here.
        CharacterSpotFromScenery(m_scenery);
        PreScene().modelSetPosition(m_ring, &m_position, &m_facing);
    }
    void OnUnload() override {
        CloseModel(&m_skyDome);
        for (HModel* model : {&m_scenery, &m_characterProp, &m_propBasic, &m_propAdvanced, &m_surfaceModel, &m_ring,
                              &m_propA, &m_propB})
            CloseModel(model);
        // Lights go before their zone, and each handle is nulled through the reference so that the
        // array keeps none that is closed.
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
        ApplyKeyLight();
    }
    // Places the hand prop once per selection; it is not moved again in OnUpdate. A null model
    // leaves it where it was, unseen, since it is drawn only while m_selected is set.
    void OnSelectCharacter(UiChModel* model) override {
        if (!model)
            return;
        TArray<Vec3> positions, directions;
        UiChModelGetActionPoints(model, PRE_SCENE_KEY_PROP, &positions, &directions);
        Vec3 facing = PROP_FALLBACK_FACING;
        // Positions and directions are tested independently: a model with a place but no direction
        // gets its own place with the fallback facing.
        if (directions.Count()) {
            facing   = directions[0];
            // Flattened before normalising, so the prop turns but does not tilt: (0, 2, 5) becomes
            // (0, 1, 0).
            facing.z = 0.0f;
            MathNormalizeInPlace(&facing);
        }
        const Vec3 position = positions.Count() ? positions[0] : PROP_FALLBACK_POSITION;
        PreScene().modelSetPosition(m_characterProp, &position, &facing);
    }
    void OnUpdate(float dt, const Vec3* eye, const Vec3* target) override {
        // There is one surface model here, so the second argument is null. The answer is needed
        // only within this call and stays a local.
        const bool surface = TakeSurface(m_surfaceModel, nullptr);
        PreScene().postProcSetBloom(BLOOM, true);
        PreScene().postProcUpdate(dt);
        WindUpdate(dt);
        PreScene().modelRender(m_scenery, dt, &m_renderList, 0);
        if (surface)
            PreScene().modelRender(m_surfaceModel, dt, &m_surfaceList, 0);
        PreScene().modelRender(m_propA, dt, &m_renderList, 0);
        PreScene().modelRender(m_propB, dt, &m_renderList, 0);
        // Both conditions are read each frame: capabilities 0x30000 with level 2 pick the advanced
        // prop, while the same capabilities with level 1 pick the basic one. Only the chosen prop
        // is rendered, so the other one's animation does not advance.
        const bool advanced = (PreScene().getMetric(METRIC_CAPS) & CAPS_ADVANCED) && PreScene().getMetric(METRIC_LEVEL) > 1;
        PreScene().modelRender(advanced ? m_propAdvanced : m_propBasic, dt, &m_renderList, 0);
        if (m_selected) {
            // Followed each frame instead of on selection, so a character whose scale changes
            // while selected keeps a fitting ring. The comparison is exact, and the scale is set
            // only when it differs.
            const float scale = UiChModelGetScale(m_selected);
            if (PreScene().modelGetScale(m_ring) != scale)
                PreScene().modelSetScale(m_ring, scale);
            PreScene().modelRender(m_ring, dt, &m_renderList, 0);
            PreScene().modelRender(m_characterProp, dt, &m_renderList, 0);
            CollectSelected();
        }
        FrameLists();
        // Remembers where the sky dome's entries will begin. With 12 entries here and 2 added by
        // the dome, the call below gets a count of 2 and a pointer to entry 12. An index also
        // stays right if the list moves its storage while growing.
        const u32 sky = m_renderList.Count();
        LookAt(eye, target, false, true);
        // Added after FrameLists has run, so the dome's entries are not among those it handled;
        // they get their own setFrustumArray call instead, after the LookAt above.
        PreScene().modelRender(m_skyDome, dt, &m_renderList, 0);
        PreScene().setFrustumArray(m_renderList.Count() - sky, m_renderList.Ptr() + sky);
        PreScene().postProcRender(&m_renderList, &m_surfaceList, true, FOG_COLOUR);
        // Cleared only after postProcRender has taken both lists, and needed so that the next
        // frame starts from nothing.
        m_renderList.Clear();
        m_surfaceList.Clear();
    }

private:
    void ApplyKeyLight() {
        // Kept in a member because OnLoad also gives it to the second zone light.
        m_keyDirection = LightDirection(KEY_ELEVATION, KEY_AZIMUTH);
        PreScene().lightSetDirection(m_keyLight, &m_keyDirection, false);
        PreScene().lightSetDualColor(m_keyLight, KEY_SECOND.rgb, KEY_SECOND.intensity);
        PreScene().lightSetColor(m_keyLight, KEY_LIGHT.rgb, KEY_LIGHT.intensity);
    }

    HModel       m_scenery = nullptr, m_characterProp = nullptr, m_propBasic = nullptr, m_propAdvanced = nullptr,
                 m_surfaceModel = nullptr, m_ring = nullptr, m_skyDome = nullptr, m_propA = nullptr, m_propB = nullptr;
    // Zero until ApplyKeyLight first runs in OnLoad.
    Vec3         m_keyDirection{0, 0, 0};
    PreSceneZone m_zone;
};

}  // namespace prechapter4

PreEnvironment* PreChapter4Create() {
    return new prechapter4::CChapter4();
}
