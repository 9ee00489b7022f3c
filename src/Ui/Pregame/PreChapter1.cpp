// The first backdrop: scenery, a slow model, birds and a flown camera that the pregame follows;
// the characters stand on a spot the placement model reaches after 100 seconds of its animation.
#include "Base/Rtl/Log.h"
#include "Ui/Pregame/PreScenePriv.h"

#include <numbers>

namespace prechapter1 {

// The bird files go to FlockStart with one flag set for the flock and another for the birds; the
// other four files go through CreateModel with FLAGS_SCENE.
constexpr u32 FILE_SCENERY = 386733, FILE_FLOCK = 386736, FILE_CAMERA = 386737, FILE_PLACEMENT = 386738,
              FILE_SLOW = 386743;
constexpr u32 FLAGS_SCENE = 0xA2, FLAGS_BIRD = 0x02;

constexpr float DEGREES = std::numbers::pi_v<float> / 180.0f;
constexpr PreSceneColour KEY_LIGHT{{0x86, 0xA4, 0xD1}, 0.347f};
constexpr PreSceneColour KEY_SECOND{{0x70, 0x62, 0x62}, 1.0f};
// Written in degrees and converted to radians: 314 becomes about 5.48 and 8 about 0.14.
constexpr float KEY_ELEVATION = 314.0f * DEGREES, KEY_AZIMUTH = 8.0f * DEGREES;
constexpr u32   FOG_COLOUR = 0xFF242A2A;
constexpr float FOG_START = 0, FOG_END = 26000, HAZE_START = 4999, HAZE_END = 5000;
constexpr float BLOOM = 0.337f;
constexpr u8    TINT_COLOUR[3] = {0x43, 0x9C, 0xF7};
constexpr u32   PLACEMENT_POINT = 3;  // the fourth place of the placement model
constexpr float PLACEMENT_TIME  = 100.0f;
// Scales the frame time of m_slow only: a frame of 0.02 s advances it by 0.001 s, so one second of
// its animation lasts 20 seconds on screen.
constexpr float SLOW_RATE       = 0.05f;

// OnLoad creates the models and the key light and settles the character spot once; OnGetCamera
// advances and reads the camera model; OnUpdate fills the render list, hands it to post-processing
// and empties it again. The character lights are taken on activation, not at load, and
// m_lightsHeld records whether OnUnload has to give them back.
class CChapter1 final : public PreSceneBase {
public:
    // Goes with OnGetCamera below, which supplies the view from m_camera.
    int HasSceneCamera() override { return 1; }
    int UsesNewMaterials() override { return 0; }

protected:
    void OnLoad() override {
        m_scenery   = CreateModel(FILE_SCENERY, FLAGS_SCENE);
        FlockStart(FILE_FLOCK, FLAGS_SCENE, FLAGS_BIRD, 0);
        m_camera    = CreateModel(FILE_CAMERA, FLAGS_SCENE);
        // The sequence has to be started here because OnGetCamera only advances the model by the
        // frame time and never picks a sequence.
        PreScene().modelPlaySequenceByKey(m_camera, PRE_SCENE_KEY_CAMERA, 0);
        m_placement = CreateModel(FILE_PLACEMENT, FLAGS_SCENE);
        m_slow      = CreateModel(FILE_SLOW, FLAGS_SCENE);
        m_keyLight  = PreScene().lightCreate(0, KEY_LIGHT.rgb, KEY_LIGHT.intensity);
        ApplyKeyLight();
        PreScene().postProcSetBloom(BLOOM, true);
        PreScene().postProcSetTintImmediate(0.0f, TINT_COLOUR, 1.0f);
        PreScene().setFog(FOG_COLOUR, FOG_START, FOG_END);
        PreScene().setHaze(HAZE_START, HAZE_END);
        // A step of zero time runs the scenery through one render without moving its animation.
        // What it adds to the list is dropped at once, so the first OnUpdate starts with an empty
        // list.
        PreScene().modelRender(m_scenery, 0.0f, &m_renderList, 0);
        m_renderList.Clear();
        PlaceCharacters();
    }
    void OnUnload() override {
        CloseModel(&m_scenery);
        CloseModel(&m_slow);
        CloseModel(&m_placement);
        CloseModel(&m_camera);
        BirdsClose();
        PreScene().close(m_keyLight);
        m_keyLight = nullptr;
        // A scene that was loaded but never activated holds no lights, so it must not release
        // them.
        if (m_lightsHeld)
            PreScene().charLightsRelease();
        m_lightsHeld = false;
    }
    void OnActivate() override {
        ApplyKeyLight();
        // Activation may come more than once between load and unload. The flag lets just the first
        // one acquire, which keeps a single acquire for the single release in OnUnload.
        if (!m_lightsHeld)
            PreScene().charLightsAcquire();
        m_lightsHeld = true;
    }
    int OnGetCamera(float dt, Vec3* eye, Vec3* target, float* fov) override {
        // The null list means this call serves only to move the camera animation on by dt; it must
        // come before modelGetCamera so that the position read belongs to this frame.
        PreScene().modelRender(m_camera, dt, nullptr, 0);
        Vec3  position{0, 0, 0};
        float rotation[4] = {};
        // The model's position is negated on each axis to give the eye, and the target lies one
        // unit from it towards negative y. A position of (10, 20, -30) gives the eye (-10, -20,
        // 30) and the target (-10, -21, 30).
        PreScene().modelGetCamera(m_camera, 0, &position, rotation, fov);
        *eye    = {-position.x, -position.y, -position.z};
        *target = {eye->x, eye->y - 1.0f, eye->z};
        return 1;
    }
    void OnUpdate(float dt, const Vec3*, const Vec3*) override {
        CharacterLights();
        ViewFromScreenCentre();
        WindUpdate(dt);
        PreScene().modelRender(m_scenery, dt, &m_renderList, 0);
        CollectSelected();
        BirdsUpdate(dt);
        PreScene().modelRender(m_slow, dt * SLOW_RATE, &m_renderList, 0);
        FrameLists();
        PreScene().postProcUpdate(dt);
        PreScene().postProcRender(&m_renderList, &m_surfaceList, true, 0);
        // Both lists are members and gather entries through the whole frame, so without clearing
        // them the next frame would submit this frame's entries again.
        m_renderList.Clear();
        m_surfaceList.Clear();
    }

private:
    void ApplyKeyLight() {
        SetLightDirection(m_keyLight, KEY_ELEVATION, KEY_AZIMUTH);
        PreScene().lightSetDualColor(m_keyLight, KEY_SECOND.rgb, KEY_SECOND.intensity);
        PreScene().lightSetColor(m_keyLight, KEY_LIGHT.rgb, KEY_LIGHT.intensity);
    }
    // The placement model's fourth place after its animation; a file with fewer places leaves
    // the characters at the origin facing nowhere, as the other scenes do without their spot.
    void PlaceCharacters() {
        // Takes the output of the two renders below and is dropped on return, so the placement
        // model never reaches m_renderList and is not drawn.
        TArray<HGrModel> scratch;
        PreScene().modelPlaySequenceByKey(m_placement, PRE_SCENE_KEY_PLACEMENT, 6);
        PreScene().modelRender(m_placement, 0.0f, &scratch, 8);
        // The places are read after this step, so they are those of the pose at time 100, not of
        // the start pose.
        PreScene().modelRender(m_placement, PLACEMENT_TIME, &scratch, 8);
        TArray<Vec3> positions, directions;
        PreScene().modelGetActionPoints(m_placement, PRE_SCENE_KEY_BIRD_A, &positions, &directions);
        // Set before the check so that the early return leaves a defined spot.
        m_position = {0, 0, 0};
        m_facing   = {0, 0, 0};
        // Index 3 needs at least four entries, and the two arrays are checked separately because
        // both are indexed below.
        if (positions.Count() <= PLACEMENT_POINT || directions.Count() <= PLACEMENT_POINT) {
            LogMsg(LOG_ERROR, "Pregame scene 1: the placement model has %u places, at least %u needed; characters "
                              "stand at the origin", positions.Count(), PLACEMENT_POINT + 1);
            return;
        }
        m_position   = positions[PLACEMENT_POINT];
        m_facing     = directions[PLACEMENT_POINT];
        // Dropping z before normalising keeps the facing level and of unit length: (3, 4, 5)
        // becomes (0.6, 0.8, 0).
        m_facing.z   = 0.0f;
        MathNormalizeInPlace(&m_facing);
    }

    HModel m_scenery = nullptr, m_camera = nullptr, m_placement = nullptr, m_slow = nullptr;
    bool   m_lightsHeld = false;
};

}  // namespace prechapter1

// Returns a newly allocated scene; OnLoad, not construction, creates its models.
PreEnvironment* PreChapter1Create() {
    return new prechapter1::CChapter1();
}
