// The pregame frame in the game window on a private X server (Xvfb), drawn by the OpenGL ES 3 back
// end with the fourth backdrop scene: its models are synthetic model files of our own (written by
// tests/Support/peers/model_writer.py into an archive of the test's own, each shape one solid
// colour), and two characters of plain shape join through the character select as the front-end
// screens hand them over. A pixel rule on read-backs: the sky dome's colour where no model is, the
// platform's at its projected centre, the selected character's at its projected middle, and the
// ring around the character's feet only while a character is selected. With VY_PREGAME_IMAGES set
// to a folder the read-backs are written there as PNG files.
#include "Support/CtlXWindow.h"
#include "Support/ModelFiles.h"
#include "Support/TestArchive.h"

#include "Ui/Pregame/PreEnvironment.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiPregame.h"
#include "Ui/Pregame/UiPregameTest.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Ui/DnStat.h"
#include "Ui/UiCharModel.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace pgscenex {

using namespace ctltest;

// The scene's files (the fourth backdrop's ids) and the test's own: the characters and the solid
// textures.
constexpr u32 FILE_SCENERY = 301007, FILE_CHARACTER_PROP = 301072, FILE_PROP_BASIC = 300852,
              FILE_PROP_ADVANCED = 300851, FILE_SURFACE = 229360, FILE_RING = 164377, FILE_SKY = 301069,
              FILE_PLATFORM = 301016, FILE_PROP = 301026;
constexpr u32 FILE_CHARACTER_A = 700001, FILE_CHARACTER_B = 700002;
constexpr u32 TEX_SKY = 700101, TEX_PLATFORM = 700102, TEX_RING = 700103, TEX_CHARACTER_A = 700104,
              TEX_CHARACTER_B = 700105, TEX_OTHER = 700106;

constexpr u32 SKY_COLOUR = 0xFF2050E0, PLATFORM_COLOUR = 0xFFE03020, RING_COLOUR = 0xFFE0E020,
              CHARACTER_A_COLOUR = 0xFF20D040, CHARACTER_B_COLOUR = 0xFFD020D0, OTHER_COLOUR = 0xFF808080;

// The colour of the palette a pixel shows: the nearest in direction (the lights and the material
// mode scale a texture's colour, they do not turn it), 0 for a dark pixel.
u32 Shows(u32 argb) {
    const float r = (float)((argb >> 16) & 0xFF), g = (float)((argb >> 8) & 0xFF), b = (float)(argb & 0xFF);
    const float length = std::sqrt(r * r + g * g + b * b);
    if (length < 64)
        return 0;
    u32   best = 0;
    float bestCos = 0;
    for (u32 colour : {SKY_COLOUR, PLATFORM_COLOUR, RING_COLOUR, CHARACTER_A_COLOUR, CHARACTER_B_COLOUR, OTHER_COLOUR}) {
        const float cr = (float)((colour >> 16) & 0xFF), cg = (float)((colour >> 8) & 0xFF), cb = (float)(colour & 0xFF);
        const float c = (r * cr + g * cg + b * cb) / length / std::sqrt(cr * cr + cg * cg + cb * cb);
        if (c > bestCos)
            bestCos = c, best = colour;
    }
    return bestCos > 0.98f ? best : 0;
}

// The character's plain shape: 30 wide, 60 high, standing on its placement (z points down).
constexpr float CHARACTER_HEIGHT = 60;

std::string PyPath(u32 fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return "chr(" + std::to_string((u32)path[0]) + ") + chr(" + std::to_string((u32)path[1]) + ")";
}

// The Python that writes every model: shape(texture path, quads, action points) makes a model file
// of one geoset of double-sided quads (each four corners) in one solid-textured material.
std::string ModelBody() {
    std::string body = R"(
import struct
def shape(texture, quads, points=()):
    vertices = b''
    indices = []
    for q in quads:
        base = len(indices) // 12 * 4
        for x, y, z in q:
            vertices += struct.pack('<fffff', x, y, z, 0.5, 0.5)
        for a, b, c in ((0, 1, 2), (0, 2, 3)):
            indices += [base + a, base + b, base + c, base + a, base + c, base + b]
    g = w.geoset(indices=indices, vertices=4 * len(quads), fvf=0x11, groups=(1,), transforms=(0,), vertex_bytes=vertices)
    # The root bone carries the action points (their count in bits 8-12 of its flags).
    skel = w.skeleton(action_points=[(k, x, y, z, 0, 0) for k, x, y, z in points], bounds=[(0, 1000.0, 1000.0, 0.0)],
                      transforms=[((0.0, 0.0, 0.0), len(points) << 8, [], [], [])])
    return w.container([(w.GEOMETRY_FILES, w.name_list([texture])), (w.SKELETON, skel), (w.GEOMETRY, w.geometry(geosets=[g]))])
def flat(r0, r1, z):
    return [(r0[0], r0[1], z), (r1[0], r0[1], z), (r1[0], r1[1], z), (r0[0], r1[1], z)]
def box(h):
    return [[(-h, -h, -h), (h, -h, -h), (h, h, -h), (-h, h, -h)], [(-h, -h, h), (h, -h, h), (h, h, h), (-h, h, h)],
            [(-h, -h, -h), (h, -h, -h), (h, -h, h), (-h, -h, h)], [(-h, h, -h), (h, h, -h), (h, h, h), (-h, h, h)],
            [(-h, -h, -h), (-h, h, -h), (-h, h, h), (-h, -h, h)], [(h, -h, -h), (h, h, -h), (h, h, h), (h, -h, h)]]
far = [[(5000, 5000, 0), (5001, 5000, 0), (5001, 5001, 0), (5000, 5001, 0)]]
)";
    auto tex = [](u32 id) { return PyPath(id); };
    body += "files['scenery'] = shape(" + tex(TEX_OTHER) + ", far, [(0x8EBF, 0.0, 0.0, 0.0)])\n";
    body += "files['other'] = shape(" + tex(TEX_OTHER) + ", far)\n";
    body += "files['sky'] = shape(" + tex(TEX_SKY) + ", box(600.0))\n";
    // The platform: a square 160 a side on the ground under the character's spot.
    body += "files['platform'] = shape(" + tex(TEX_PLATFORM) + ", [flat((-80, -80), (80, 80), 0.0)])\n";
    // The ring: four bars around the spot from 22 to 40 out, just above the platform.
    body += "files['ring'] = shape(" + tex(TEX_RING) +
            ", [flat((-40, -40), (40, -22), -0.5), flat((-40, 22), (40, 40), -0.5),"
            " flat((-40, -22), (-22, 22), -0.5), flat((22, -22), (40, 22), -0.5)])\n";
    // The characters: a block 30 wide, 10 deep and 60 high on the placement.
    const std::string block = "[[(-15, -5, 0), (15, -5, 0), (15, -5, -60), (-15, -5, -60)],"
                              " [(-15, 5, 0), (15, 5, 0), (15, 5, -60), (-15, 5, -60)],"
                              " [(-15, -5, -60), (15, -5, -60), (15, 5, -60), (-15, 5, -60)]]";
    body += "files['a'] = shape(" + tex(TEX_CHARACTER_A) + ", " + block + ")\n";
    body += "files['b'] = shape(" + tex(TEX_CHARACTER_B) + ", " + block + ")\n";
    return body;
}

// ---- The characters ------------------------------------------------------------------------------

// A character of plain shape: one model file of the test's own, placed where the pregame puts it.
class PgxCharacter final : public UiChModel {
public:
    explicit PgxCharacter(u32 fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        const Vec3 origin{0, 0, 0};
        m_model = ModelCreate({path, &origin, MODEL_CREATE_IMMEDIATE | MODEL_CREATE_NO_IMPOSTOR, nullptr});
    }
    void AddRef() override { ++m_refs; }
    void Release() override {
        if (--m_refs == 0)
            delete this;
    }
    void SetAppearance(u32) override {}
    void SetPlacement(const Vec3& position, const Vec3& direction) override {
        placed = position;
        ModelSetPosition(m_model, &position, &direction);
    }
    void SetSequence(u32, u32, const u32*) override {}
    void RandomizePhase() override {}
    void MakeCurrent() override {}
    void GetHeights(float pair[2], float* height) override {
        pair[0] = CHARACTER_HEIGHT / 2, pair[1] = CHARACTER_HEIGHT;
        if (height)
            *height = CHARACTER_HEIGHT;
    }
    void Update(float seconds, TArray<HGrModel>* drawList) override { ModelRender(m_model, seconds, drawList, 0); }
    void ApplyFlag() override {}
    void Equip(u32, u32, u32) override {}
    void ShowChapterDefault(u32, u32) override {}
    void ClearItems() override {}
    void SetItem(u32, u32) override {}
    void CollectModels(TArray<HGrModel>* list) override { ModelRender(m_model, 0, list, 0); }
    void GetActionPoints(u32, TArray<Vec3>* positions, TArray<Vec3>* directions) override {
        positions->Clear();
        directions->Clear();
    }
    float GetScale() override { return 1.0f; }

    Vec3 placed{-1, -1, -1};

private:
    ~PgxCharacter() override { HandleClose(m_model); }
    HModel m_model = nullptr;
    u32    m_refs  = 0;
};

// ---- What the pregame calls besides the scene and the models -----------------------------------

Vec3 g_eye{0, 0, 0}, g_forward{0, 0, 0};  // the camera of the last rendered frame
u32  g_rendered = 0;

const UiPregameServices s_pgxServices = {
    [](u32 index) -> PreEnvironment* {
        switch (index) {
            case 0: return PreChapter1Create();
            case 1: return PreChapter2Create();
            case 2: return PreChapter3Create();
            default: return PreChapter4Create();
        }
    },
    [](u32, u32) {},                                      // no sound device
    [](u32 fileId) -> u32 { return FileExists(nullptr, fileId, 0) ? 1 : 0; },
    [](u32, const u32*, u32) {},                          // no downloads
    [](u32) -> u32 { return 0; },                         // the characters carry no items
    [](u32, const u32*, TArray<u32>*) {},
    [] {},
    ModelAdvanceTime,
    ModelGetMaterialMode,
    ModelSetMaterialMode,
    [] { return (i32)3; },                                // the fourth backdrop
    [] {},
    [] { return 0u; },
    [] {},
    [] {},
    [](const Vec3* eye, const Vec3* forward) {            // the listener follows the camera
        g_eye     = *eye;
        g_forward = *forward;
        ++g_rendered;
    },
    [] { GrDeviceFlush(nullptr); },
    [](const Vec3* eye, const Vec3* direction) {
        ModelViewSet(eye->x, eye->y, eye->z, direction->x, direction->y, direction->z);
    },
    UiCharLightsApply,
};

u32 PgxScreen(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}
const UiPregameFrontEnd s_pgxScreens = {
    PgxScreen,
    PgxScreen,
    [](FrameId, const UiPregameLogin*) {},
    [](u32, u32, const u8*, UiChSummary* out) {
        *out = UiChSummary{};
        return 1u;
    },
};

void PgxNoLatency(u32* current, u32* average) {
    *current = *average = 0;
}
void PgxNoAddress(u8 address[24]) {
    std::memset(address, 0, 24);
}
const DnStatSources s_pgxStat = {PgxNoLatency, PgxNoAddress, [] { return false; }, [] {}, [] {}, [] { return 0u; }};

class UiPregameSceneXTest : public testing::Test, protected CtlXWindow {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("vy-pregamex-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(vytest::OpenDefaultArchive(folder / "scene.dat", &archive));
        const std::pair<u32, u32> textures[] = {{TEX_SKY, SKY_COLOUR},         {TEX_PLATFORM, PLATFORM_COLOUR},
                                                {TEX_RING, RING_COLOUR},       {TEX_CHARACTER_A, CHARACTER_A_COLOUR},
                                                {TEX_CHARACTER_B, CHARACTER_B_COLOUR}, {TEX_OTHER, OTHER_COLOUR}};
        for (const auto& [id, colour] : textures)
            WriteTexture(id, colour);
        ModelFileSet files = ModelFilesMake(ModelBody());
        const std::pair<u32, const char*> models[] = {
            {FILE_SCENERY, "scenery"},     {FILE_CHARACTER_PROP, "other"}, {FILE_PROP_BASIC, "other"},
            {FILE_PROP_ADVANCED, "other"}, {FILE_SURFACE, "other"},        {FILE_RING, "ring"},
            {FILE_SKY, "sky"},             {FILE_PLATFORM, "platform"},    {FILE_PROP, "other"},
            {FILE_CHARACTER_A, "a"},       {FILE_CHARACTER_B, "b"}};
        for (const auto& [id, name] : models) {
            ASSERT_TRUE(files.count(name)) << name;
            HFile out = FileOpenStream(archive, id, MODEL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(out, nullptr) << id;
            FileWrite(out, files[name].data(), (u32)files[name].size());
            HandleClose(out);
        }
        g_rendered = 0;
        Start(u"Pregame scene");
        UiPregameSetServicesForTest(&s_pgxServices);
        UiPregameSetFrontEnd(&s_pgxScreens);
        DnStatSetSourcesForTest(&s_pgxStat);
    }
    void TearDown() override {
        if (pregame && FrameIsValid(pregame))
            FrameDestroy(pregame);
        for (int i = 0; i < 4; ++i)
            Pump();
        ModelShutdown();
        ModelDefCacheClear();
        DnStatSetSourcesForTest(nullptr);
        UiPregameSetFrontEnd(nullptr);
        UiPregameSetServicesForTest(nullptr);
    }
    ~UiPregameSceneXTest() override {
        PropContextSet(nullptr);  // the archive belongs to the default context
        if (archive)
            HandleClose(archive);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A 16 x 16 texture of one colour, a DDS file stored under the archive id.
    void WriteTexture(u32 fileId, u32 argb) {
        const u32 dims[2] = {16, 16};
        void*     bits    = GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
        u32*      level   = (u32*)((u8* const*)bits)[0];
        std::fill(level, level + 16 * 16, argb);
        const std::string    file = (folder / (std::to_string(fileId) + ".dds")).string();
        const std::u16string wide(file.begin(), file.end());
        ASSERT_TRUE(GrImageWriteFile(wide.c_str(), bits, nullptr, GR_FORMAT_A8R8G8B8, dims, 1));
        GrImageFree(bits);
        std::ifstream           in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        u32   error  = 0;
        HFile stored = FileOpenId(fileId, FILE_OPEN_WRITE, &error);
        ASSERT_NE(stored, nullptr) << error;
        FileWrite(stored, bytes.data(), (u32)bytes.size());
        HandleClose(stored);
    }

    // The window's pixels (1024 x 768, top row first) as 0xAARRGGBB.
    std::vector<u32> ReadBack() {
        const u32        dims[2] = {1024, 768};
        std::vector<u32> pixels((size_t)dims[0] * dims[1]);
        GrDeviceReadPixels(device, GR_FORMAT_A8R8G8B8, dims, pixels.data());
        return pixels;
    }
    // With VY_PREGAME_IMAGES set, the pixels as a PNG file of that name in that folder.
    static void WriteImage(const std::vector<u32>& pixels, const char* name) {
        if (const char* dir = std::getenv("VY_PREGAME_IMAGES")) {
            std::vector<unsigned char> rgb;
            for (u32 p : pixels)
                rgb.insert(rgb.end(), {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p});
            const std::string path = std::string(dir) + "/" + name + ".png";
            EXPECT_TRUE(stbi_write_png(path.c_str(), 1024, 768, 3, rgb.data(), 1024 * 3)) << path;
        }
    }
    // Where the camera of the last frame shows a world point, in window pixels (top row 0).
    float2 Projected(const Vec3& point) {
        FrameSetProjection(pregame, 1.3089970f, 48000.0f, 2);
        const Vec3 target{g_eye.x + g_forward.x, g_eye.y + g_forward.y, g_eye.z + g_forward.z};
        const Vec3 up{0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &g_eye, &target, &up);
        float screen[2];
        GrTransformProject(screen, &point);
        return {(screen[0] + 1) / 2 * 1024, (1 - screen[1]) / 2 * 768};
    }
    // Frames of a quarter second each: the camera's springs settle within a few seconds.
    void Settle(float seconds) {
        for (float t = 0; t < seconds; t += 0.25f) {
            PropContextSet(nullptr);
            EventContextPump(context, now += 250);
            PropContextSet(context->prop);
        }
        Pump();
    }
    static bool Is(u32 want, u32 got) { return Shows(got) == want; }
    static u32 At(const std::vector<u32>& pixels, float2 p) {
        const u32 x = (u32)std::clamp(p.x, 0.0f, 1023.0f), y = (u32)std::clamp(p.y, 0.0f, 767.0f);
        return pixels[(size_t)y * 1024 + x];
    }
    // The slot that the character select adds for a character named name.
    PgxCharacter* AddCharacter(const char16_t* name, u32 fileId) {
        UiChInfo info{};
        for (u32 i = 0; name[i] && i + 1 < UI_CH_NAME_CHARS; ++i)
            info.name[i] = name[i];
        auto* model = new PgxCharacter(fileId);
        model->AddRef();  // the character select's own reference
        UiChSlotAdd add{&info, model};
        FrameNotifyParent(FrameGetChild(pregame, PREGAME_CHILD_CHAR_SELECT), PREGAME_SELECT_ADD_SLOT, &add, nullptr);
        model->Release();
        return model;
    }
    void Highlight(const char16_t* name) {
        FrameNotifyParent(FrameGetChild(pregame, PREGAME_CHILD_CHAR_SELECT), PREGAME_SELECT_HIGHLIGHT,
                          (void*)name, nullptr);
    }

    std::filesystem::path folder;
    HArchive              archive = nullptr;
    FrameId               pregame = 0;
};

TEST_F(UiPregameSceneXTest, TheFourthSceneShowsItsModelsAndTheSelectedCharacter) {
    ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    pregame = FrameCreate(0, 0, 5, UiPregameProc, nullptr, nullptr);  // no account name: character select
    const float2 pos{0, 0}, size{1024, 768};
    FramePlace(pregame, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    ASSERT_TRUE(FrameGetChild(pregame, PREGAME_CHILD_CHAR_SELECT));
    PgxCharacter* a = AddCharacter(u"Alpha", FILE_CHARACTER_A);
    PgxCharacter* b = AddCharacter(u"Beta", FILE_CHARACTER_B);
    for (int i = 0; i < 4; ++i)
        Pump();
    ASSERT_GT(g_rendered, 0u) << "the pregame drew no frame";
    // Both stand on the scenery's character spot.
    for (const PgxCharacter* c : {a, b}) {
        EXPECT_EQ(c->placed.x, 0.0f);
        EXPECT_EQ(c->placed.y, 0.0f);
        EXPECT_EQ(c->placed.z, 0.0f);
    }

    // The places looked at, projected with the camera of the frame read back: the sky high in
    // the middle of the window, the platform's centre (the spot), the ring beside the character's
    // feet on either side, the character's middle.
    struct Look {
        std::vector<u32> pixels;
        u32              sky, spot, ringWest, ringEast, middle;
    };
    auto take = [&] {
        Look l;
        l.pixels   = ReadBack();
        l.sky      = At(l.pixels, {512, 40});
        l.spot     = At(l.pixels, Projected({0, 0, 0}));
        l.ringWest = At(l.pixels, Projected({-31, 0, -0.5f}));
        l.ringEast = At(l.pixels, Projected({31, 0, -0.5f}));
        l.middle   = At(l.pixels, Projected({0, 0, -CHARACTER_HEIGHT / 2}));
        return l;
    };
    // The textures load in the background: a few frames between read-backs until the colours show.
    auto wait = [&](const char* name, const std::function<bool(const Look&)>& done) {
        Settle(6);
        Look l = take();
        for (int tries = 0; tries < 40 && !done(l); ++tries) {
            for (int i = 0; i < 5; ++i)
                Pump();
            l = take();
        }
        WriteImage(l.pixels, name);
        return l;
    };

    // No selection: sky, platform, no ring, no character.
    const Look none = wait("none", [](const Look& l) { return Is(SKY_COLOUR, l.sky) && Is(PLATFORM_COLOUR, l.spot); });
    EXPECT_TRUE(Is(SKY_COLOUR, none.sky)) << std::hex << none.sky;
    EXPECT_TRUE(Is(PLATFORM_COLOUR, none.spot)) << std::hex << none.spot;
    EXPECT_TRUE(Is(PLATFORM_COLOUR, none.ringWest)) << std::hex << none.ringWest;
    EXPECT_TRUE(Is(PLATFORM_COLOUR, none.ringEast)) << std::hex << none.ringEast;
    EXPECT_TRUE(Is(SKY_COLOUR, none.middle)) << std::hex << none.middle;

    // Each character selected in turn stands on the spot with the ring around its feet.
    struct Choice {
        const char16_t* name;
        const char*     image;
        u32             colour;
    };
    for (const Choice& choice : {Choice{u"Alpha", "alpha", CHARACTER_A_COLOUR}, Choice{u"Beta", "beta", CHARACTER_B_COLOUR}}) {
        SCOPED_TRACE(choice.image);
        Highlight(choice.name);
        const u32  colour = choice.colour;
        const Look with   = wait(choice.image, [colour](const Look& l) { return Is(colour, l.middle); });
        EXPECT_TRUE(Is(colour, with.middle)) << std::hex << with.middle;
        EXPECT_TRUE(Is(RING_COLOUR, with.ringWest)) << std::hex << with.ringWest;
        EXPECT_TRUE(Is(RING_COLOUR, with.ringEast)) << std::hex << with.ringEast;
        EXPECT_TRUE(Is(SKY_COLOUR, with.sky)) << std::hex << with.sky;
    }

    // The selection cleared again: the ring and the character are gone.
    Highlight(u"Nobody");
    const Look again = wait("again", [](const Look& l) { return Is(SKY_COLOUR, l.middle); });
    EXPECT_TRUE(Is(SKY_COLOUR, again.middle)) << std::hex << again.middle;
    EXPECT_TRUE(Is(PLATFORM_COLOUR, again.ringWest)) << std::hex << again.ringWest;
}

}  // namespace pgscenex
