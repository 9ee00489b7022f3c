// The four backdrop scenes over a recording table of the calls they make: the files each creates
// with their flags, the lights, fog, haze and post-processing of its table, the flock and the
// placement that outside files may get wrong, the water's two passes and the wind, and what only a
// selected character brings (rings, the scene-4 prop).
#include "Ui/Pregame/PreEnvironment.h"
#include "Ui/Pregame/PregameTest.h"
#include "Ui/Pregame/UiChModel.h"

#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace prescenetest {

// The attribute numbers the format as argument 1 and the first value as argument 2, so the
// compiler checks each recorded line's values against its format.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
    char    buffer[256];
    // The buffer holds 255 characters and the terminator; vsnprintf cuts a longer line there, so a
    // recorded line has to stay below that to be compared whole.
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

std::string Rgb(const u8 rgb[3]) {
    return Fmt("%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
}

// The scenes' world as the recording table sees it.
struct World {
    std::vector<std::string>                        log;
    // Kept in creation order and with repeats, since the tests compare the whole sequence and one
    // file may be created many times.
    std::vector<std::pair<u32, u32>>                created;  // file id, flags
    std::map<HModel, u32>                           files;
    std::map<std::pair<u32, u32>, std::vector<Vec3>> points;   // (file id, key) -> positions (and directions)
    std::map<HModel, float>                         scales;
    std::vector<Vec3>                               winds;
    std::vector<std::pair<Vec3, Vec3>>              lookAts;
    // What the water update reports back to the scene; a nonzero value makes the scene run its
    // reflection pass in that frame.
    u32                                             wanted = 0;
    HGrTexture                                      surface = nullptr;
    // Counted apart from the surface handle, so a test can announce a remade surface while the
    // handle keeps its value.
    u32                                             surfaceSerial = 0;
    u32                                             caps = 0, level = 0;
    u32                                             nextHandle = 1;
    int                                             lightsHeld = 0;
};
// The table's functions have no other place for state, so they all write here. A test that opens
// several scenes assigns a fresh World before each, after the previous scene's release, because
// closing a model still looks up its file here.
World g;

// Gives 0 for a handle that no model creation recorded, such as a light or a zone, so closing one
// of those is logged as "close 0".
u32 FileOf(const void* model) {
    const auto it = g.files.find((HModel)model);
    return it == g.files.end() ? 0 : it->second;
}

void* NewHandle() {
    // Handles are made-up numbers that are not dereferenced here: the first is 0x100010, the next
    // 0x100020. They are not null, and they stay well below the 0x900000 range used for graphics
    // models.
    return (void*)(uintptr_t)(0x100000 + 16 * g.nextHandle++);
}

// The values differ from one another, so a mixed-up member shows in the logged line. The water
// test expects the low three bytes of both colours, 223344 and 667788, to survive while the scene
// replaces the top byte.
const MapWaterParams s_waterDefaults = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x11223344, 0x55667788};

// The entries are matched to the members of PreSceneServices by position alone, so a new or moved
// member there needs the same change here. The lambdas capture nothing and share their state
// through g.
const PreSceneServices s_recorder = {
    [](u32 fileId, u32 flags) {
        // The file id is remembered under the new handle, which lets the later entries log a
        // stable file number instead of a handle.
        const HModel model = (HModel)NewHandle();
        g.files[model]     = fileId;
        g.created.push_back({fileId, flags});
        return model;
    },
    [](const void* handle) {
        // A null handle leaves no line, so the number of close lines equals the number of real
        // handles closed.
        if (handle)
            g.log.push_back(Fmt("close %u", FileOf(handle)));
    },
    [](HModel model, float seconds, TArray<HGrModel>* list, u32 flags) {
        // The line tells whether a list was passed ("L") or not ("-"). With a list, the model adds
        // 0x900000 plus its file id, which the post-processing entry turns back into the file id.
        g.log.push_back(Fmt("render %u %g %s %u", FileOf(model), seconds, list ? "L" : "-", flags));
        if (list)
            list->Add((HGrModel)(uintptr_t)(0x900000 + FileOf(model)));
    },
    [](HModel model, u32 key, u32 flags) { g.log.push_back(Fmt("seq %u %08X %u", FileOf(model), key, flags)); },
    [](HModel model, u32 key, u32* count, u32* first) {
        *count = key == PRE_SCENE_KEY_FLAP ? 1 : 0;
        *first = 3;
    },
    [](HModel, u32 index, ModelSequenceInfo* info) { *info = {PRE_SCENE_KEY_FLAP, index == 3 ? 2.0f : 0.0f, 0}; },
    [](HModel model, float scale) {
        // The next entry returns this stored scale, or 1 for a model that was not scaled. A scene
        // that compares scales before setting them therefore sees its own earlier change.
        g.scales[model] = scale;
        g.log.push_back(Fmt("scale %u %g", FileOf(model), scale));
    },
    [](HModel model) { return g.scales.count(model) ? g.scales[model] : 1.0f; },
    [](HModel model, const Vec3* p, const Vec3* f) {
        g.log.push_back(Fmt("place %u %g %g %g %g %g %g", FileOf(model), p->x, p->y, p->z, f->x, f->y, f->z));
    },
    [](HModel model, u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions) {
        // Both arrays are emptied first, so a file and key without points yields none at all
        // instead of leaving an earlier query's results.
        positions->Clear();
        directions->Clear();
        const auto it = g.points.find({FileOf(model), key});
        if (it == g.points.end())
            return;
        for (const Vec3& v : it->second) {
            // One vector serves as both position and direction. The place (3, 4, 5) thus also
            // gives the direction (3, 4, 5), which scene 1 is expected to flatten and normalise to
            // (0.6, 0.8, 0).
            positions->Add(v);
            directions->Add(v);
        }
    },
    [](HModel, u32, Vec3* position, float rotation[4], float* value) {
        *position = {1, 2, 3};
        *value    = 0.9f;
    },
    [](HModel model, u32 slot, HGrTexture texture) {
        g.log.push_back(Fmt("blit %u %u %s", FileOf(model), slot, texture ? "surface" : "none"));
    },
    [](const Vec3* wind) { g.winds.push_back(*wind); },
    [](const Vec3*, const Vec3*) {},
    [] { g.log.push_back("postReset"); },
    [](float amount, bool on) { g.log.push_back(Fmt("bloom %g %d", amount, on)); },
    [](float amount, const u8 colour[3], float saturation) {
        g.log.push_back(Fmt("tint %g %s %g", amount, Rgb(colour).c_str(), saturation));
    },
    [](float seconds) { g.log.push_back(Fmt("postUpdate %g", seconds)); },
    [](const TArray<HGrModel>* scene, const TArray<HGrModel>* surface, bool clear, u32 colour) {
        // Each graphics model is decoded to its file id with a space before it, and a bar parts
        // the scene list from the surface list. Two surface models and no scene models would read
        // "postRender | 229360 229361 1 FF0E162B".
        std::string drawn;
        for (const HGrModel m : *scene)
            drawn += Fmt(" %u", (u32)((uintptr_t)m - 0x900000));
        std::string surfaced;
        for (const HGrModel m : *surface)
            surfaced += Fmt(" %u", (u32)((uintptr_t)m - 0x900000));
        g.log.push_back(Fmt("postRender%s |%s %d %08X", drawn.c_str(), surfaced.c_str(), clear, colour));
    },
    [](u32 surface) { return surface == PRE_SCENE_POST_SURFACE ? g.surface : nullptr; },
    [] { return g.surfaceSerial; },
    [](u32 type, const u8 rgb[3], float intensity) {
        // The light's handle is not entered in the files map, so its closing counts as a line but
        // carries file 0.
        g.log.push_back(Fmt("light %u %s %g", type, Rgb(rgb).c_str(), intensity));
        return (HGrLight)NewHandle();
    },
    [](HGrLightZone, u32 type, const u8 rgb[3], float intensity) {
        g.log.push_back(Fmt("zoneLight %u %s %g", type, Rgb(rgb).c_str(), intensity));
        return (HGrLight)NewHandle();
    },
    [](u32 flags) {
        g.log.push_back(Fmt("zone %u", flags));
        return (HGrLightZone)NewHandle();
    },
    [](HGrLight, const Vec3* d, bool world) { g.log.push_back(Fmt("dir %.6f %.6f %.6f %d", d->x, d->y, d->z, world)); },
    [](HGrLight, const u8 rgb[3], float intensity) { g.log.push_back(Fmt("colour %s %g", Rgb(rgb).c_str(), intensity)); },
    [](HGrLight, const u8 rgb[3], float intensity) { g.log.push_back(Fmt("dual %s %g", Rgb(rgb).c_str(), intensity)); },
    [](u32 argb, float start, float end) { g.log.push_back(Fmt("fog %08X %g %g", argb, start, end)); },
    [](float start, float end) { g.log.push_back(Fmt("haze %g %g", start, end)); },
    [](u32 metric) { return metric == 19 ? g.caps : metric == 9 ? g.level : 0u; },
    [](u32 count, const HGrModel*) { g.log.push_back(Fmt("frustum %u", count)); },
    [](const Vec3* eye, const Vec3* target, const Vec3*) { g.lookAts.push_back({*eye, *target}); },
    [](Vec3* out, float, float) { *out = {0, 1, 0}; },
    [](Vec3* out, float, float, bool) { *out = {0, 0, 0}; },
    [] {
        g.log.push_back("waterCreate");
        return (MapWater*)NewHandle();
    },
    [](MapWater*) { g.log.push_back("waterFree"); },
    [](MapWater*, const char16_t* path) { g.log.push_back(Fmt("waterPattern %zu", std::u16string(path).size())); },
    [](MapWater*, const char16_t* path) { g.log.push_back(Fmt("waterPerturb %zu", std::u16string(path).size())); },
    [](MapWater*, u32 mode) { g.log.push_back(Fmt("waterMode %u", mode)); },
    []() -> const MapWaterParams& { return s_waterDefaults; },
    [](MapWater*, float seconds, const Vec3*, const Vec3*, const u8 colour[3], const MapWaterParams* p, u32* wanted) {
        // The parameters are logged as the scene passes them, before the answer about the
        // reflection is written, so one line shows the complete set for the frame.
        g.log.push_back(Fmt("waterUpdate %g %s %g %g %g %g %g %g %g %g %g %g %g %08X %08X", seconds, Rgb(colour).c_str(),
                            p->baseLevel, p->radius, p->amplitude, p->patternScale, p->distortion, p->distortionSpeed,
                            p->scrollScale, p->scrollSpeed, p->fresnel, p->specular, p->reflectionScale,
                            p->waterColour, p->patternColour));
        *wanted = g.wanted;
    },
    [](MapWater*, u32 count, const HGrModel*) { g.log.push_back(Fmt("reflection %u", count)); },
    [](MapWater*, TArray<HGrModel>* list) {
        g.log.push_back("waterModel");
        // The water's surface stands in the drawn list as file 1, which none of the scenes' model
        // files uses.
        list->Add((HGrModel)(uintptr_t)(0x900000 + 1));
    },
    [] { return 0u; },
    [] { ++g.lightsHeld; },
    [] { --g.lightsHeld; },
    [](u32 count, const HGrModel*) { g.log.push_back(Fmt("charLights %u", count)); },
};

// A selected character: two graphics models, a scale and the prop's action point.
class CTestCharacter final : public UiChModel {
public:
    // Counting does nothing because the tests hold the character as a local variable; its scope,
    // not a count, ends its life.
    void  AddRef() override {}
    void  Release() override {}
    void  SetAppearance(u32) override {}
    void  SetPlacement(const Vec3&, const Vec3&) override {}
    void  SetSequence(u32, u32, const u32*) override {}
    void  RandomizePhase() override {}
    void  MakeCurrent() override {}
    void  GetHeights(float pair[2], float* height) override { pair[0] = pair[1] = 0; }
    void  Update(float, TArray<HGrModel>*) override {}
    void  ApplyFlag() override {}
    void  Equip(u32, u32, u32) override {}
    void  ShowChapterDefault(u32, u32) override {}
    void  ClearItems() override {}
    void  SetItem(u32, u32) override {}
    void  CollectModels(TArray<HGrModel>* list) override {
        // The small ids 7 and 8 cannot be confused with the six-digit file ids when the tests look
        // for them in a postRender line.
        list->Add((HGrModel)(uintptr_t)(0x900000 + 7));
        list->Add((HGrModel)(uintptr_t)(0x900000 + 8));
    }
    // The direction (0, 3, 4) is neither flat nor of unit length on purpose of the check: the
    // scene is expected to place its prop facing (0, 1, 0), the z part dropped and the rest
    // normalised. Without the prop nothing is added, which leads the scene to its default place.
    void GetActionPoints(u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions) override {
        if (key == PRE_SCENE_KEY_PROP && hasProp) {
            positions->Add({5, 6, 7});
            directions->Add({0, 3, 4});
        }
    }
    float GetScale() override { return scale; }

    // Differs from the 1 that the table reports for an unscaled model, so a scene has a reason to
    // rescale its ring.
    float scale   = 1.25f;
    bool  hasProp = true;
};

// Collects error messages alone; the tests count them to tell whether bad placement data was
// reported and how often.
std::vector<std::string> s_errors;

class PreSceneTest : public testing::Test {
protected:
    void SetUp() override {
        g = World();
        s_errors.clear();
        // The table has to be in place before a scene is created, because creating, loading and
        // activating already call it.
        PreSceneSetServicesForTest(&s_recorder);
        LogSinkRegister(Sink);
    }
    // The scene is released while the recorder is still installed, so its closing calls land in g.
    // Tests that release a scene themselves set m_scene to null, or it would be released twice
    // here.
    void TearDown() override {
        if (m_scene)
            m_scene->Release();
        EXPECT_EQ(g.lightsHeld, 0) << "the character lights are released with the scene";
        LogSinkUnregister(Sink);
        PreSceneSetServicesForTest(nullptr);
    }
    // Each UTF-16 unit is narrowed to one char, which is enough because the tests look at the
    // number of messages and not at their text.
    static void Sink(u32 severity, const char16_t* text) {
        if (severity == LOG_ERROR)
            s_errors.push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
    }
    // Takes a chapter from 1 to 4 without checking it. Points, surface and other inputs in g are
    // best set before the call, since Load and Activate may already read them; the scene stays
    // owned by the fixture through m_scene.
    PreEnvironment* Open(u32 chapter) {
        PreEnvironment* (*const creates[])() = {PreChapter1Create, PreChapter2Create, PreChapter3Create,
                                                PreChapter4Create};
        m_scene = creates[chapter - 1]();
        m_scene->Load();
        m_scene->Activate();
        return m_scene;
    }
    // The lines of the log that start with one of the prefixes.
    static std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) {
        // Log order is kept, and the break stops a line that fits two prefixes from being added
        // twice. A prefix counts at the start of the line alone: "zone" finds both "zone 1" and
        // "zoneLight", while "light" does not find "zoneLight".
        std::vector<std::string> out;
        for (const std::string& line : g.log)
            for (const char* prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }
    // Compares whole lines, so "render 164367 0.1 L 0" for a bird is not mixed up with "render
    // 164367 0.1 L 8" for the flock.
    static u32 Count(const std::string& line) {
        u32 n = 0;
        for (const std::string& l : g.log)
            n += l == line;
        return n;
    }
    // The camera is asked for before the update, as one frame. It gets copies, so whatever a scene
    // writes there cannot change the fixed eye and target that Update receives and that the camera
    // test computes with.
    void Frame(float dt) {
        const Vec3 eye{100, 200, -50}, target{110, 200, -40};
        Vec3       e = eye, t = target;
        float      fov = 0;
        m_scene->GetCamera(dt, &e, &t, &fov);
        m_scene->Update(dt, &eye, &target);
    }
    // Ten bird places for the flock of the scene.
    static void Birds(u32 flockFile, u32 count = PRE_SCENE_BIRD_MODELS) {
        // The first six places go under key A and the rest under key B: 9 places become 6 and 3,
        // 10 become 6 and 4, 11 become 6 and 5.
        std::vector<Vec3> a, b;
        for (u32 i = 0; i < count; ++i)
            (i < 6 ? a : b).push_back({(float)i, 1, 2});
        g.points[{flockFile, PRE_SCENE_KEY_BIRD_A}] = a;
        g.points[{flockFile, PRE_SCENE_KEY_BIRD_B}] = b;
    }

    PreEnvironment* m_scene = nullptr;
};

TEST_F(PreSceneTest, EachSceneCreatesItsFilesWithTheirFlags) {
    // The ten birds share their file id with the flock model created just before them, so scenes 2
    // and 3 create 164367 eleven times in a row.
    const std::vector<std::pair<u32, u32>> birds2(10, {164367, 0x22});
    std::vector<std::pair<u32, u32>>       want[4];
    want[0] = {{386733, 0xA2}, {386736, 0xA2}};
    // Scene 1 creates 386736 once with flags 0xA2 and then ten times with 0x02; the same file is
    // told apart by its flags and its position in the order.
    want[0].insert(want[0].end(), 10, {386736, 0x02});
    want[0].insert(want[0].end(), {{386737, 0xA2}, {386738, 0xA2}, {386743, 0xA2}});
    want[1] = {{386797, 0x22}, {164374, 0x22}, {386747, 0x22}, {164367, 0x22}};
    want[1].insert(want[1].end(), birds2.begin(), birds2.end());
    want[1].push_back({386815, 0xA2});
    want[2] = {{164364, 0x22}, {229377, 0x22}, {164374, 0x22}, {229360, 0x22}, {229361, 0x22}, {164377, 0x22},
               {164367, 0x22}};
    want[2].insert(want[2].end(), birds2.begin(), birds2.end());
    want[2].insert(want[2].end(), {{301044, 0xA2}, {229431, 0x22}});
    want[3] = {{301007, 0x22}, {301072, 0x22}, {300852, 0x22}, {300851, 0x22}, {229360, 0x22},
               {164377, 0x22}, {301069, 0xA2}, {301016, 0x22}, {301026, 0x22}};
    const int sceneCamera[4] = {1, 0, 0, 0}, newMaterials[4] = {0, 0, 1, 1}, zone[4] = {0, 0, 1, 1};
    for (u32 chapter = 1; chapter <= 4; ++chapter) {
        SCOPED_TRACE(chapter);
        g = World();
        // Scene 1 takes its place from the fourth entry, index 3, so the first three are fillers.
        // The other scenes do not create file 386738 and are not affected.
        g.points[{386738, PRE_SCENE_KEY_BIRD_A}] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}};
        PreEnvironment* scene = Open(chapter);
        // Vector equality checks ids, flags, order and number together; an extra or moved creation
        // fails just like a missing one.
        EXPECT_EQ(g.created, want[chapter - 1]);
        EXPECT_EQ(scene->HasSceneCamera(), sceneCamera[chapter - 1]);
        EXPECT_EQ(scene->UsesNewMaterials(), newMaterials[chapter - 1]);
        EXPECT_EQ(scene->GetLightZone() != nullptr, zone[chapter - 1] != 0);
        EXPECT_EQ(g.lightsHeld, chapter <= 2 ? 1 : 0) << "scenes 1 and 2 hold the character lights";
        // Released here so that the close lines can be counted. Scene 1 made 15 models and one
        // light, giving 16 lines; scene 3 made 19 models, a key light, a zone and two zone lights,
        // giving 23.
        scene->Release();
        m_scene = nullptr;
        // Every model, light and zone made is closed again.
        EXPECT_EQ(Lines({"close"}).size(), g.created.size() + (chapter >= 3 ? 4u : 1u));
        EXPECT_EQ(g.lightsHeld, 0);
    }
}

// The key lights' directions d(e, a) = (cos e cos a, cos e sin a, sin e) as Python computes them from
// the tables' angles.
TEST_F(PreSceneTest, LightsFogAndPostProcessingFollowTheSceneTables) {
    // For scene 1 an elevation of -46 degrees and an azimuth of 8 degrees give (0.694658 *
    // 0.990268, 0.694658 * 0.139173, -0.719340), the listed direction. The key light's direction
    // and colours come twice, once when it is made and again after the haze. The first zone light
    // of scene 4 has a direction about 0.86 long, so directions are expected as passed, not
    // normalised.
    const std::vector<std::string> want[4] = {
        {"postReset", "light 0 86A4D1 0.347", "dir 0.687898 0.096678 -0.719340 0", "dual 706262 1", "colour 86A4D1 0.347",
         "bloom 0.337 1", "tint 0 439CF7 1", "fog FF242A2A 0 26000", "haze 4999 5000",
         "dir 0.687898 0.096678 -0.719340 0", "dual 706262 1", "colour 86A4D1 0.347"},
        {"postReset", "light 0 86A4D1 1", "dir -0.470584 0.876320 0.103029 0", "dual 706262 1", "colour 86A4D1 1",
         "bloom 0.48 1", "tint 0 439CF7 1", "fog FF242A2A 0 26000", "haze 4999 5000",
         "dir -0.470584 0.876320 0.103029 0", "dual 706262 1", "colour 86A4D1 1"},
        {"postReset", "light 0 D2DCF5 0.8", "dir 0.519512 0.809092 0.274730 0", "dual 583462 0.3", "colour D2DCF5 0.8",
         "zone 1", "zoneLight 0 86A4D1 0.25", "dual 505050 0.79", "dir 0.155885 -0.935601 0.316783 0",
         "zoneLight 0 D2DCF5 0.4", "dir 0.519512 0.809092 0.274730 0", "bloom 0.5 1", "fog FF0E162B 1190 13503",
         "haze 4999 5000", "dir 0.519512 0.809092 0.274730 0", "dual 583462 0.3", "colour D2DCF5 0.8"},
        {"postReset", "light 0 464950 0.8", "dir 0.519512 0.809092 0.274730 0", "dual 634D34 0.35", "colour 464950 0.8",
         "zone 1", "zoneLight 0 5792B7 0.553554", "dual 8B552B 0.503504", "dir -0.263263 -0.801802 -0.177177 0",
         "zoneLight 0 464950 0.618218", "dir 0.519512 0.809092 0.274730 0", "fog FF111523 1190 13503",
         "haze 4999 5000", "dir 0.519512 0.809092 0.274730 0", "dual 634D34 0.35", "colour 464950 0.8"},
    };
    for (u32 chapter = 1; chapter <= 4; ++chapter) {
        SCOPED_TRACE(chapter);
        g = World();
        g.points[{386738, PRE_SCENE_KEY_BIRD_A}] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}};
        Open(chapter);
        // The whole sequence is compared, so what a scene leaves out is checked too: scene 3 sets
        // no tint, and scene 4 neither tint nor bloom.
        EXPECT_EQ(Lines({"postReset", "light", "zone", "dir", "dual", "colour", "bloom", "tint", "fog", "haze"}),
                  want[chapter - 1]);
        m_scene->Release();
        m_scene = nullptr;
    }
}

TEST_F(PreSceneTest, AFlockWithoutTenPlacesDrawsNoBirdsAndSaysSoOnce) {
    // One place too few, the exact number and one too many: a surplus is refused just as a
    // shortage is.
    for (const u32 places : {9u, 10u, 11u}) {
        SCOPED_TRACE(places);
        g = World();
        s_errors.clear();
        Birds(164367, places);
        Open(2);
        // Drops what loading and activating recorded, so the counts below cover the three frames
        // alone.
        g.log.clear();
        for (int i = 0; i < 3; ++i)
            Frame(0.1f);
        // With ten places, ten birds in three frames make 30 lines; otherwise none is expected.
        // The trailing 0 keeps the flock's own lines, which end in 8, out of the count.
        const u32 birdRenders = (u32)Lines({"render 164367 0.1 L 0"}).size();
        EXPECT_EQ(birdRenders, places == 10 ? 30u : 0u);
        EXPECT_EQ(Count("render 164367 0.1 L 8"), 3u) << "the flock itself keeps flying";
        EXPECT_EQ(s_errors.size(), places == 10 ? 0u : 1u);
        m_scene->Release();
        m_scene = nullptr;
    }
}

TEST_F(PreSceneTest, SceneOnePlacesTheCharactersAtTheFourthPlaceOrAtTheOrigin) {
    // The five-place row shows that the fourth place is used and not the last one; its (3, 4, 5)
    // gives the facing (3/5, 4/5, 0). Three places and none at all both fall back to zeros with
    // one error.
    const struct {
        std::vector<Vec3> places;
        Vec3              position, facing;
        u32               errors;
    } rows[] = {
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 4, 5}, {9, 9, 9}}, {3, 4, 5}, {0.6f, 0.8f, 0}, 0},
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 0, 0}, {0, 0, 0}, 1},
        {{}, {0, 0, 0}, {0, 0, 0}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.places.size());
        g = World();
        s_errors.clear();
        g.points[{386738, PRE_SCENE_KEY_BIRD_A}] = row.places;
        Open(1);
        // The sequence is started first, then the model is rendered by 0 and by 100 seconds. This
        // order holds even when the places are missing.
        EXPECT_EQ(Lines({"seq 386738", "render 386738"}),
                  (std::vector<std::string>{"seq 386738 3001B0A7 6", "render 386738 0 L 8", "render 386738 100 L 8"}));
        // Starts from 9s so that the fallback rows prove the scene writes zeros, not that it
        // leaves the caller's values alone.
        Vec3 position{9, 9, 9}, facing{9, 9, 9};
        m_scene->GetCharacterPlacement(&position, &facing);
        EXPECT_FLOAT_EQ(position.x, row.position.x);
        EXPECT_FLOAT_EQ(position.z, row.position.z);
        EXPECT_NEAR(facing.x, row.facing.x, 1e-6);
        EXPECT_NEAR(facing.y, row.facing.y, 1e-6);
        EXPECT_EQ(facing.z, 0.0f);
        EXPECT_EQ(s_errors.size(), row.errors);
        // Its camera: the negated camera position, looking along -y, with the model's field of view.
        Vec3  eye, target;
        float fov = 0;
        // The table reports the camera at (1, 2, 3), so the eye is (-1, -2, -3), and a target one
        // unit along -y has y = -3.
        EXPECT_EQ(m_scene->GetCamera(0.5f, &eye, &target, &fov), 1);
        EXPECT_EQ(eye.x, -1.0f);
        EXPECT_EQ(eye.z, -3.0f);
        EXPECT_EQ(target.y, -3.0f);
        EXPECT_FLOAT_EQ(fov, 0.9f);
        m_scene->Release();
        m_scene = nullptr;
    }
}

TEST_F(PreSceneTest, TheWaterReflectionTakesTheFrameAndTheWindMovesOncePerFrame) {
    for (const u32 chapter : {2u, 3u}) {
        for (const u32 wanted : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "scene " << chapter << ", reflection " << wanted);
            g        = World();
            g.wanted = wanted;
            Birds(164367);
            Open(chapter);
            g.log.clear();
            g.winds.clear();
            // One scenery model per scene stands for the rest: its render lines show how the
            // frame's time is shared between the passes.
            const u32 scenery = chapter == 2 ? 386797 : 164364;
            for (int i = 0; i < 4; ++i)
                Frame(0.25f);
            // The scenery advances by the full time once a frame, in whichever pass runs first.
            EXPECT_EQ(Count(Fmt("render %u 0.25 L 0", scenery)), 4u);
            // With a reflection the scenery is rendered a second time with 0 seconds, to be drawn
            // again without its animation running twice as fast.
            EXPECT_EQ(Count(Fmt("render %u 0 L 0", scenery)), wanted ? 4u : 0u);
            // The reflection has to be handed more than a single model; a list holding just one
            // would be logged as "reflection 1".
            EXPECT_EQ(Count("reflection 1"), 0u);
            EXPECT_EQ(Lines({"reflection"}).size(), wanted ? 4u : 0u);
            EXPECT_EQ(Count("postUpdate 0.25"), 4u) << "post-processing advances once a frame";
            // The wind: after frame k its clock is k / 4 seconds, whichever pass moved it.
            ASSERT_EQ(g.winds.size(), wanted ? 8u : 4u);
            for (u32 k = 1; k <= 4; ++k) {
                // Each pass sets the wind, so with a reflection frame k ends at index 2k - 1,
                // otherwise at k - 1. For k = 3 that is index 5 or 2.
                const Vec3  w     = g.winds[(wanted ? 2 : 1) * k - 1];
                const float clock = 0.25f * k;
                // Two sines of the clock give a direction that is then scaled to length 5.6. At
                // clock 0.25, a is about 0.802 and b about 0.528, so n is about 5.835 and the wind
                // about (3.08, 4.68).
                const double a = std::sin((double)(3.223f * clock) + 0.12431229650974274), b = std::sin(2.223f * clock);
                const double n = 5.6 / std::sqrt(a * a + b * b);
                EXPECT_NEAR(w.x, b * n, 0.03) << k;
                EXPECT_NEAR(w.y, a * n, 0.03) << k;
            }
            // The water's parameters: the defaults with the scene's members.
            const std::string params = chapter == 2 ? "0 2 0 4.08408 1.69 1.40941 0.802803 0.802803 0.01 0.3 0.992993 FF223344 1E667788"
                                                    : "0 2 0 1.76176 0.736737 0.8008 0.638639 1 0.1001 0.3 0.992993 DB223344 16667788";
            // The first update already carries the scene's values. Both scenes pass the colour
            // 98FFFF and keep the default radius of 2, while the colours' top bytes differ: FF and
            // 1E in scene 2, DB and 16 in scene 3.
            EXPECT_EQ(Lines({"waterUpdate"})[0], "waterUpdate 0.25 98FFFF " + params);
            m_scene->Release();
            m_scene = nullptr;
        }
    }
}

TEST_F(PreSceneTest, TheSkyAndTheWaterFollowTheCameraAndTheReflectionMirrorsIt) {
    // Asks for the reflection, so that a single frame runs both passes and each contributes two
    // camera settings.
    g.wanted = 1;
    Birds(164367);
    Open(2);
    g.lookAts.clear();
    Frame(0.1f);
    // eye (100, 200, -50), target (110, 200, -40): mirrored, mirrored and centred, plain, centred.
    ASSERT_EQ(g.lookAts.size(), 4u);
    // Mirroring negates z. Centring subtracts the eye's x and y from both points but keeps the
    // heights: the target (110, 200, -40) becomes (10, 0, -40), and mirrored (10, 0, 40). The
    // reflection's two rows come first because that pass runs first.
    const float want[4][6] = {{100, 200, 50, 110, 200, 40}, {0, 0, 50, 10, 0, 40}, {100, 200, -50, 110, 200, -40},
                              {0, 0, -50, 10, 0, -40}};
    for (u32 i = 0; i < 4; ++i) {
        const auto& [eye, target] = g.lookAts[i];
        const float got[6]        = {eye.x, eye.y, eye.z, target.x, target.y, target.z};
        for (u32 c = 0; c < 6; ++c)
            EXPECT_FLOAT_EQ(got[c], want[i][c]) << i << " " << c;
    }
}

TEST_F(PreSceneTest, RingsAndTheSceneFourPropComeOnlyWithASelectedCharacter) {
    CTestCharacter character;
    for (const u32 chapter : {2u, 3u, 4u}) {
        SCOPED_TRACE(chapter);
        g = World();
        Birds(164367);
        Open(chapter);
        // Scenes 3 and 4 share one ring file, while scene 2 has its own.
        const u32 ring = chapter == 2 ? 386747 : 164377;
        g.log.clear();
        Frame(0.1f);
        EXPECT_EQ(Count(Fmt("render %u 0.1 L 0", ring)), 0u);
        EXPECT_EQ(Count("render 301072 0.1 L 0"), 0u);
        EXPECT_EQ(Lines({"charLights"}).size(), 0u);
        m_scene->SelectCharacter(&character);
        // Scenes 2 and 3 scale the ring inside SelectCharacter. Scene 4 leaves it until a frame
        // finds the ring's scale different from the character's.
        EXPECT_EQ(Count(Fmt("scale %u 1.25", ring)), chapter == 4 ? 0u : 1u) << "scaled on selection";
        g.log.clear();
        // Two frames are needed for scene 4: the first raises the ring from 1 to 1.25, and the
        // second finds them equal and must not scale again.
        Frame(0.1f);
        Frame(0.1f);
        EXPECT_EQ(Count(Fmt("render %u 0.1 L 0", ring)), 2u);
        EXPECT_EQ(Count("render 301072 0.1 L 0"), chapter == 4 ? 2u : 0u);
        if (chapter == 4) {
            EXPECT_EQ(Count("scale 164377 1.25"), 1u) << "rescaled only while the scales differ";
        }
        // The character's two models are drawn.
        const std::vector<std::string> renders = Lines({"postRender"});
        ASSERT_EQ(renders.size(), 2u);
        // The spaces around the ids matter: an id ending in 7 followed by 8 would not match " 7 8
        // ".
        EXPECT_NE(renders[0].find(" 7 8 "), std::string::npos) << renders[0];
        EXPECT_EQ(Lines({"charLights"}).size(), chapter == 2 ? 2u : 0u) << "scene 2 lights the character itself";
        // Deselecting has to stop the ring in the very next frame, although the scene and its
        // models stay loaded.
        m_scene->SelectCharacter(nullptr);
        g.log.clear();
        Frame(0.1f);
        EXPECT_EQ(Count(Fmt("render %u 0.1 L 0", ring)), 0u);
        m_scene->Release();
        m_scene = nullptr;
    }
}

TEST_F(PreSceneTest, SceneFourPlacesItsPropAtTheCharacterAndPicksThePropVariant) {
    CTestCharacter character;
    Open(4);
    g.log.clear();
    m_scene->SelectCharacter(&character);
    // The same character is selected again with its action point gone. The scene has to ask anew
    // and move the prop to (0, 0, -60), not keep the place found before.
    character.hasProp = false;
    m_scene->SelectCharacter(&character);
    EXPECT_EQ(Lines({"place 301072"}),
              (std::vector<std::string>{"place 301072 5 6 7 0 1 0", "place 301072 0 0 -60 0 1 0"}));
    // Variant 300851 needs both values: level 1 fails it at caps 0x10000, and caps 0xFFFF fail it
    // even at level 5. In those cases 300852 is drawn instead.
    const struct {
        u32 caps, level, drawn, hidden;
    } rows[] = {{0x10000, 2, 300851, 300852}, {0x10000, 1, 300852, 300851}, {0xFFFF, 5, 300852, 300851}};
    for (const auto& row : rows) {
        // The values change while the scene stays open, so the rows also show that the choice is
        // made again in each frame and not once at loading.
        g.caps = row.caps, g.level = row.level;
        g.log.clear();
        Frame(0.1f);
        EXPECT_EQ(Count(Fmt("render %u 0.1 L 0", row.drawn)), 1u) << row.caps << " " << row.level;
        EXPECT_EQ(Count(Fmt("render %u 0.1 L 0", row.hidden)), 0u);
    }
}

TEST_F(PreSceneTest, SurfaceModelsTakeTheSurfaceOnlyWhenItChanges) {
    Birds(164367);
    Open(3);
    g.log.clear();
    Frame(0.1f);
    EXPECT_EQ(Lines({"blit"}).size(), 0u) << "no surface: nothing to rebind";
    EXPECT_EQ(Count("render 229360 0.1 L 0"), 0u) << "and nothing drawn";
    // Two frames follow with the same surface: the first binds it to slot 5 of both models and the
    // second must not bind it again, yet both frames draw them.
    g.surface = (HGrTexture)NewHandle();
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(Lines({"blit"}), (std::vector<std::string>{"blit 229360 5 surface", "blit 229361 5 surface"}));
    EXPECT_EQ(Count("render 229360 0.1 L 0"), 2u);
    const std::vector<std::string> renders = Lines({"postRender"});
    // The two surface models come after the bar, in the separate surface list, followed by the
    // clear flag and scene 3's fog colour FF0E162B.
    EXPECT_NE(renders.back().find("| 229360 229361 1 FF0E162B"), std::string::npos) << renders.back();
    // Post-processing made again between two frames: the new surface may have the old number, so
    // a new serial alone hands it over again.
    g.log.clear();
    // The surface handle stays the same, so the serial is the single difference. The first of the
    // two frames rebinds both models and the second finds nothing new.
    ++g.surfaceSerial;
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(Lines({"blit"}), (std::vector<std::string>{"blit 229360 5 surface", "blit 229361 5 surface"}));
    // Without a surface a new serial changes nothing.
    g.surface = nullptr;
    // This frame takes in the loss of the surface before the log is cleared, which leaves the next
    // one to show the effect of the serial alone.
    Frame(0.1f);
    g.log.clear();
    ++g.surfaceSerial;
    Frame(0.1f);
    EXPECT_EQ(Lines({"blit"}).size(), 0u);
}

}  // namespace prescenetest
