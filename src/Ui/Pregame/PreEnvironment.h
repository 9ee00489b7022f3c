// The pregame's backdrop scenes: four small hand-built worlds of models, lights, fog, birds,
// post-processing and water behind the pregame screens. Every scene derives from PreEnvironment,
// whose operations are all the pregame frame calls.
//
//   PreEnvironment                 the protocol between the pregame frame and a scene
//   PreChapter1Create ... PreChapter4Create   a new scene, nothing loaded yet
//   PRE_SCENE_*                    what the scenes rely on of their model files
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLight.h"

class UiChModel;

class PreEnvironment {
public:
    // Unloads when loaded, then destroys the scene.
    void Release();
    // Sets the model view at the origin looking along +y, resets post-processing, loads.
    void Load();
    // After Load: fog, haze and the light colours. Asserts "m_loaded".
    void Activate();
    void Update(float dt, const Vec3* eye, const Vec3* target);
    void SelectCharacter(UiChModel* model);  // null: none
    virtual HGrLightZone GetLightZone() = 0;
    virtual void         GetCharacterPlacement(Vec3* position, Vec3* facing) = 0;  // null pointers skipped
    virtual int          HasSceneCamera() { return 0; }
    virtual int          UsesNewMaterials() { return 1; }
    // Nonzero when the scene drives the camera (eye, target and field of view filled).
    int GetCamera(float dt, Vec3* eye, Vec3* target, float* fov) { return OnGetCamera(dt, eye, target, fov); }

    UiChModel* GetSelectedCharacter() const { return m_selected; }
    bool       IsLoaded() const { return m_loaded != 0; }

protected:
    virtual ~PreEnvironment() = default;
    virtual void OnLoad()                                         = 0;
    virtual void OnUnload()                                       = 0;
    virtual void OnActivate()                                     = 0;
    virtual void OnUpdate(float dt, const Vec3* eye, const Vec3* target) = 0;
    virtual void OnSelectCharacter(UiChModel*) {}
    virtual int  OnGetCamera(float, Vec3*, Vec3*, float*) { return 0; }

    UiChModel* m_selected = nullptr;  // not owned
    u32        m_loaded   = 0;
};

PreEnvironment* PreChapter1Create();
PreEnvironment* PreChapter2Create();
PreEnvironment* PreChapter3Create();
PreEnvironment* PreChapter4Create();

// Keys of the scenes' model files.
constexpr u32 PRE_SCENE_BIRD_MODELS      = 10;
constexpr u32 PRE_SCENE_KEY_FLAP         = 0x9D32401F;  // a bird's flapping
constexpr u32 PRE_SCENE_KEY_FLOCK        = 0x3049478F;  // the flock's flight
constexpr u32 PRE_SCENE_KEY_BIRD_A       = 0x5F84D798;  // bird places (and scene 1's character places)
constexpr u32 PRE_SCENE_KEY_BIRD_B       = 0x0023EDD3;
constexpr u32 PRE_SCENE_KEY_CHARACTER    = 0x8EBF;      // the character's spot in the scenery
constexpr u32 PRE_SCENE_KEY_PROP         = 0x9A20;      // where scene 4's prop sits on the character
constexpr u32 PRE_SCENE_KEY_CAMERA       = 0x300016BD;  // scene 1's camera flight
constexpr u32 PRE_SCENE_KEY_PLACEMENT    = 0x3001B0A7;  // scene 1's placement model
constexpr u32 PRE_SCENE_POST_SURFACE     = 6;           // the post surface the surface models show
constexpr u32 PRE_SCENE_BLIT_SLOT        = 5;
