// What the four backdrop scenes share: their calls out (PreSceneServices), the members every scene
// has and the routines that behave the same in each.
#pragma once

#include "Base/Rtl/Array.h"
#include "Ui/Pregame/PreEnvironment.h"
#include "Ui/Pregame/PregameTest.h"

const PreSceneServices& PreScene();

// A light's colour row: three bytes and an intensity.
struct PreSceneColour {
    u8    rgb[3];
    float intensity;
};

class PreSceneBase : public PreEnvironment {
protected:
    // Scene model creation: the archive path of the file id at the origin with the flags.
    static HModel CreateModel(u32 fileId, u32 flags);
    static void   CloseModel(HModel* model);  // null-tolerant; clears it
    // d = (cos e cos a, cos e sin a, sin e), not in world space.
    static void SetLightDirection(HGrLight light, float elevation, float azimuth);
    static Vec3 LightDirection(float elevation, float azimuth);
    void        WindUpdate(float dt);
    static void ViewFromScreenCentre();
    static void LookAt(const Vec3* eye, const Vec3* target, bool mirror, bool centre);
    // The flock and its birds (scenes 1 to 3): created, flapping out of phase.
    void FlockStart(u32 flockFileId, u32 flockFlags, u32 birdFlags, u32 flockSequenceFlags);
    void BirdsUpdate(float dt);
    void BirdsClose();
    // The character's spot from the scenery's action point (scenes 2 to 4).
    void CharacterSpotFromScenery(HModel scenery);
    // Scenes 1 and 2: the selected character lit by the shared character lights.
    void CharacterLights();
    void CollectSelected();  // the selected character's models into the render list
    void FrameLists();       // the frustum of the render list and of the post-surface list
    // Keeps post surface 6 when it changed (its handle or the post-processing surface serial) and
    // hands it to the surface models; true while one is held.
    bool TakeSurface(HModel a, HModel b);

    TArray<HGrModel> m_renderList{64};
    TArray<HGrModel> m_surfaceList{64};
    HGrLight         m_keyLight = nullptr;
    float            m_windClock = 0.0f;
    Vec3             m_position{0, 0, 0};
    Vec3             m_facing{0, 0, 0};
    HModel           m_birds[PRE_SCENE_BIRD_MODELS] = {};
    HModel           m_flock = nullptr;
    TArray<Vec3>     m_birdPositions{21};
    TArray<Vec3>     m_birdDirections{21};
    bool             m_birdsBroken = false;  // the flock reported a wrong number of places: no birds
    HGrTexture       m_surface = nullptr;    // the last post surface handed to the surface models
    u32              m_surfaceSerial = 0;    // the post-processing surface serial it was taken under

public:
    HGrLightZone GetLightZone() override { return nullptr; }
    void         GetCharacterPlacement(Vec3* position, Vec3* facing) override {
        if (position)
            *position = m_position;
        if (facing)
            *facing = m_facing;
    }
};

// Scenes 3 and 4: a light zone with two lights.
struct PreSceneZone {
    HGrLightZone zone = nullptr;
    HGrLight     lights[2] = {};
};

constexpr Vec3 PRE_SCENE_UP{0, 0, -1};

// Scenes 2 and 3: the water plane with its reflection pass before the main pass.
struct PreSceneWaterSettings {
    float members[10];  // members 1 and 3 to 11 of the water parameters, in that order
    u8    waterAlpha;   // the fourth byte of member 14
    u8    patternAlpha; // the fourth byte of member 15
};

class PreWaterScene : public PreSceneBase {
protected:
    void WaterCreate();
    void WaterFree();
    // The reflection pass; false when the water wants none.
    bool Reflect(float dt, const Vec3* eye, const Vec3* target);
    // The main pass, dt 0 when the reflection ran: view, wind, the scene's models (MainModels),
    // the selected character, the birds, the sky and the water, post-processing.
    void MainPass(float dt, float postDt, const Vec3* eye, const Vec3* target, u32 clearColour);
    virtual void ReflectedModels(float dt) = 0;  // into the render list
    virtual void MainModels(float dt)      = 0;
    virtual const PreSceneWaterSettings& WaterSettings() = 0;

    MapWater* m_water   = nullptr;
    HModel    m_skyDome = nullptr;
    Vec3      m_keyDirection{0, 0, 0};
};
