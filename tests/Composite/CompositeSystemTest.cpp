// The composite system over a data file and model files of the independent writers: player
// composites (asset search, scale, costumes, refused items, summaries), monster composites (link
// models and their scale, hue-shifted shared skins), item icons, manifests, the handle checks and
// the caches' lifetime.
#include "CompositeTestKit.h"

#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Composite/CompositeBase.h"
#include "Composite/CompositeCache.h"
#include "Composite/CompositePaint.h"
#include "Composite/CompositePlayer.h"
#include "Composite/CompositeTest.h"
#include "Const/ConstFileIds.h"
#include "Const/ConstItemColor.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Model/Model.h"
#include "Item/Cli/ItemCli.h"
#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// These ids must agree with the numbers in the Python writer script of SetUp: record 1 names 7000
// as its skeleton, record 2 names 7130 as its texture and record 14 names 7300 as the icon model.
// ITEM_MODEL, SKIN and the monsters stand in no record; tests reach them through item data, class
// data or direct creation. PART_TEXTURE + 1 is the half-size companion, so the next id up must
// stay free.
constexpr u32 PART_TEXTURE = 7130, SKELETON = 7000, ITEM_MODEL = 7200, ICON_MODEL = 7300, SKIN = 7400, MONSTER_40 = 7500,
              MONSTER_60 = 7501, MONSTER_100 = 7502;

// Appearance words: (race, sex, profession, height) with every choice 0.
u32 Appearance(u32 race, u32 sex, u32 profession, i32 height = 0) {
    // Sex is bit 0, height the four bits above it, profession starts at bit 20 and race at bit 30.
    // Height is signed, so the mask keeps its two's complement low bits: -8 becomes 8 and lands as
    // 0x10. Appearance(1, 0, 1) is 0x40100000.
    return (race << 30) | (profession << 20) | (((u32)height & 0xF) << 1) | sex;
}

// The tables behind the service callbacks. A std::map keeps its elements in place, so a pointer
// handed out by a callback survives later insertions, and assigning to an existing id changes the
// data behind that pointer.
std::map<u32, ItemData>         s_items;
std::map<u32, CharCliCharInfo>  s_agents;
std::map<u32, CharCliCharInfo>  s_classes;
u32                             s_costumeFix = 1;
float                           s_linkScale  = 1.0f;
// Key and value of each option call the system makes on a model, in call order.
std::vector<std::pair<u32, u32>> s_options;
std::vector<u32>                 s_monsterGeometry;  // the composite data of every monster agent

// The entries are positional, so their order must follow the fields of CompositeServices. The item
// getter uses at(), which throws for an unknown id, whereas the class and agent getters answer
// null.
const CompositeServices s_testServices = {
    [](u32 id) -> u32 { return s_items.count(id); },
    [](u32 id) -> const ItemData* { return &s_items.at(id); },
    [](u32 id) -> const CharCliCharInfo* { return s_classes.count(id) ? &s_classes.at(id) : nullptr; },
    [](u32 id) -> const CharCliCharInfo* { return s_agents.count(id) ? &s_agents.at(id) : nullptr; },
    [](u32, u32* cursor, u32* id) -> u32 {
        // The caller owns the cursor; each call hands out one id and advances it, and 0 marks the
        // end. The agent id is ignored, so whichever agent is asked about has the same list.
        if (*cursor >= s_monsterGeometry.size())
            return 0;
        *id = s_monsterGeometry[(*cursor)++];
        return 1;
    },
    [](const char*, u32) -> u32 { return s_costumeFix; },
    []() -> u32 { return 0; },
    [](HModel) -> float { return s_linkScale; },
    [](HModel, u32 key, u32 value) { s_options.push_back({key, value}); },
    [](u32) -> HGrTexture { return nullptr; },
};

// Each test starts with a loaded data file, the model files in the archive and empty service
// tables. The body part's full-size texture is left out on purpose, so a new player composite of
// row 1 stays pending until a test writes PART_TEXTURE.
class CompositeSystemTest : public cpstest::CompositeTest {
protected:
    void SetUp() override {
        CompositeTest::SetUp();
        ModelSetKeepUnused(0);
        // The tables are file-level and outlive a fixture, so whatever the previous test left in
        // them has to go before anything can ask the services.
        s_items.clear(), s_agents.clear(), s_classes.clear(), s_options.clear(), s_monsterGeometry.clear();
        s_costumeFix = 1, s_linkScale = 1.0f;
        CompositeSetServicesForTest(&s_testServices);
        // Race row 0 holds only the heads of profession 1; row 1 holds every asset of sex 0.
        static const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "composite_writer", R"PY(
import model_writer as m
P = 1
heads = {(P, 11): [6, 7], (P, 13): [8]}  # faces and hair by chapter row
row1 = {(P, 1): [1], (P, 3): [2], (P, 4): [3], (P, 5): [4], (P, 6): [5], (P, 11): [6, 7], (P, 13): [8],
        (P, 9): [9]}
records = [w.Record(),
           w.Record(type=1, profession=P, files={0: 7000}),
           w.Record(type=3, profession=P, files={0: 7101, 1: 7130}), w.Record(type=4, profession=P, files={0: 7102}),
           w.Record(type=5, profession=P, files={0: 7103}), w.Record(type=6, profession=P, files={0: 7104}),
           w.Record(type=11, profession=P, files={0: 7105}), w.Record(type=11, profession=P, files={0: 7106}),
           w.Record(type=13, profession=P, files={0: 7107}), w.Record(type=9, profession=P, files={0: 7108}),
           w.Record(type=14, profession=P, files={0: 7110}),                       # 10: chest of profession 1
           w.Record(type=14, profession=2, files={0: 7111}),                       # 11: chest of profession 2
           w.Record(type=15, profession=P, flags=1 << 17, files={0: 7112, 10: 7113}),  # 12: DEV
           w.Record(type=7, profession=P, files={1: 7120, 3: 7122}),               # 13: not an item
           w.Record(type=17, profession=P, files={10: 7300}),                      # 14: icon model
           w.Record(type=18, profession=P, files={10: 7301})]                      # 15: no UI texture
files['data'] = w.data_file([heads, row1], records)
files['empty'] = w.data_file([{}, {}], records[:2])
points = [(k, 0.0, 0.0, 0.0, 0, 0) for k in (0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F)]
def model(top, flags=0):
    return m.container([(m.GEOMETRY_FILES, m.name_list(["t"])),
                        (m.SKELETON, m.skeleton(bounds=[(0, 10.0, top, 0.0)], action_points=points, flags=flags)),
                        (m.GEOMETRY, m.geometry())])
files['skeleton'] = m.container([(m.GEOMETRY_FILES, m.name_list(["t"])),
                                  (m.SKELETON, m.skeleton(bounds=[(0, 10.0, 72.0, 0.0)], action_points=points, flags=1,
                                                          signatures=(0xAAAA, 0xBBBB))),
                                  (m.GEOMETRY, m.geometry())])
def piece(file_flags):  # a geometry file of a composite: four vertices on transform 0
    verts = b"".join(struct.pack("<fffIfffff", i, 0, 0, 0, 0, 0, -1, i * 0.25, 0) for i in range(4))
    geo = m.geometry(geosets=[m.geoset(indices=(0, 1, 2, 2, 1, 3), vertices=4, fvf=0x17, vertex_bytes=verts,
                                       groups=(1,), transforms=(0,))], file_flags=file_flags)
    return m.container([(m.GEOMETRY_FILES, m.name_list(["t"])), (m.GEOMETRY, geo)], 5)
import struct
files['part'] = piece(0)
files['chest'] = piece(0x0421)
files['m40'] = model(40.0)
files['m60'] = model(60.0)
files['m100'] = model(100.0)
files['item'] = m.container([(m.GEOMETRY_FILES, m.name_list(["t"])), (m.SKELETON, m.skeleton()),
                             (m.GEOMETRY, m.geometry())])
)PY");
        // The script's result is a function-local static, so Python runs once per process and
        // later tests reuse its files. Checking for "data" here stops a failed script early;
        // otherwise m_files["data"] would quietly create an empty vector and an empty file would
        // be written.
        ASSERT_EQ(files.count("data"), 1u);
        m_files = files;
        Put(CONST_FILE_ID_COMPOSITE_DATA, 0, m_files["data"]);
        ASSERT_EQ(CompositeLoadDataForTest(CONST_FILE_ID_COMPOSITE_DATA), COMPOSITE_DATA_LOADED);
        PutModel(SKELETON, m_files["skeleton"]);
        PutModel(MONSTER_40, m_files["m40"]);
        PutModel(MONSTER_60, m_files["m60"]);
        PutModel(MONSTER_100, m_files["m100"]);
        PutModel(ITEM_MODEL, m_files["item"]);
        // Texture 0 of the body part at position 3: only its half-size companion is there.
        Composite::GetBlitBounds(1, 0, 1, 3, m_bounds);
        // The texture's side is the larger side of the position's bounding rectangle, rounded up
        // to a power of two: a rectangle of 100 by 60 would give 128, and a companion of 64. The
        // companion is red so that tests can tell it from the green full-size texture they write
        // later.
        m_partSize = std::bit_ceil(std::max(m_bounds[2] - m_bounds[0], m_bounds[3] - m_bounds[1]));
        PutImage(PART_TEXTURE + 1, m_partSize / 2, 0xFFFF0000);
    }
    // Composites go first, while the services and the data they were built from are still in
    // place. A test may already have freed the data, so CompositeDataFree can run here a second
    // time.
    void TearDown() override {
        CompositeDestroy();
        CompositeSetServicesForTest(nullptr);
        CompositeDataFree();
        CompositeTest::TearDown();
    }
    // A failed ASSERT leaves only this helper, and the test carries on. Writing to an id that
    // already has the stream replaces its contents, which the corrupt-file test relies on.
    void Put(u32 id, u32 stream, const std::vector<u8>& bytes) {
        HFile file = FileOpenStream(m_archive, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        HandleClose(file);
    }
    // A DDS file of one colour in DXT5, one level, into a stream of fileId.
    void PutDxt5(u32 fileId, u32 stream, u32 size, u32 colour) {
        const u32        dims[2] = {size, size};
        std::vector<u32> argb(size * size, colour);
        // DXT5 stores each block of 4 by 4 pixels in 16 bytes, which is one byte per pixel: a 32
        // by 32 picture takes 64 blocks, or 1024 bytes. This holds for sizes that are a multiple
        // of 4.
        std::vector<u8>  blocks(size * size);
        void*            dest[1]   = {blocks.data()};
        const void*      source[1] = {argb.data()};
        const Coord2u    extent    = {size, size};
        ImgBltImage(dest, nullptr, GR_FORMAT_DXT5, nullptr, source, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &extent, 1,
                    0, nullptr);
        TArray<u8> data;
        ASSERT_TRUE(GrImageWriteMemory(&data, u"dds", dest, nullptr, GR_FORMAT_DXT5, dims, 1));
        Put(fileId, stream, std::vector<u8>(data.Ptr(), data.Ptr() + data.Count()));
    }
    // The same bytes go into streams 0 and 2, so that a reader of either one finds the model.
    void PutModel(u32 id, const std::vector<u8>& bytes) {
        Put(id, 0, bytes);
        Put(id, 2, bytes);
    }
    // Answers null for a monster's handle, because the cast checks the real type. The pointer is
    // borrowed: it must not be used once the handle, and whatever else holds the composite, is
    // gone.
    static CICompositePlayer* PlayerOf(HComposite handle) {
        return dynamic_cast<CICompositePlayer*>(HandleGetObjectAs<CICompositeBase>(handle, COMPOSITE_HANDLE_KEY));
    }
    // The default appearance is race 1, sex 0, profession 1, the combination for which the data
    // file has a skeleton and body parts. The caller closes the handle.
    HComposite NewPlayer(u32 appearance = Appearance(1, 0, 1)) {
        const float at[3] = {0, 0, 0};
        return CompositeCreatePlayer(0, 0, appearance, at, nullptr, nullptr);
    }
    // The number of rounds is fixed rather than looping until nothing is pending: most tests never
    // write PART_TEXTURE, so their players stay pending and such a loop would not end.
    static void Pump() {
        for (int i = 0; i < 4; ++i)
            CpsUpdatePending();
    }
    static u32 TextureId(HGrTexture texture) {
        return IGrTextureGetId(IGrTextureFromHandle(texture));
    }
    // Level 0 of a texture as A8R8G8B8 pixels, after its pending changes.
    static std::vector<u32> Pixels(HGrTexture texture, u32 width, u32 height) {
        // Pending changes must be finished before the read, or the pixels could be those from
        // before the last paint. Width and height have to be the real size of level 0, since the
        // buffer and its row length of 4 * width bytes are made from them.
        IGrTextureFinish(IGrTextureFromHandle(texture));
        std::vector<u32> pixels(width * height);
        DdiTextureBlt(TextureId(texture), pixels.data(), GR_FORMAT_A8R8G8B8, 4 * width, 0);
        return pixels;
    }
    // Compares the three colour channels and leaves alpha out. A difference of up to 8 per channel
    // passes, which gives room for rounding in scaling and format conversion: 0xF8 against 0xFF is
    // 7 apart and matches, 0xF6 is 9 apart and does not.
    static bool Near(u32 a, u32 b) {
        for (u32 shift : {0u, 8u, 16u})
            if (std::abs((i32)((a >> shift) & 0xFF) - (i32)((b >> shift) & 0xFF)) > 8)
                return false;
        return true;
    }
    std::map<std::string, std::vector<u8>> m_files;
    u32                                    m_bounds[4] = {};
    u32                                    m_partSize  = 0;
};

// A body part whose full-size texture has not arrived paints its companion scaled up and keeps
// the composite pending; once the file is there the pump swaps it in and paints again.
TEST_F(CompositeSystemTest, PartsArePaintedAndTheRealTextureReplacesThePlaceholder) {
    constexpr u32      RED = 0xFFFF0000, GREEN = 0xFF00FF00;
    const float        at[3] = {0, 0, 0};
    HModel             model = nullptr;
    HComposite         handle = CompositeCreatePlayer(0, 0, Appearance(1, 0, 1), at, &model, nullptr);
    CICompositePlayer* player = PlayerOf(handle);
    // One bit per component position. Position 3 is the body part whose texture is PART_TEXTURE,
    // so its bit is set as soon as the composite is created, before any update.
    EXPECT_EQ(player->m_pendingTextures, 1u << 3);
    HGrTexture armour = nullptr;
    ModelGetBlitTexture(model, 1, &armour, nullptr);
    ASSERT_NE(armour, nullptr);
    constexpr u32 SIZE   = 512;  // the armour composite texture at full size
    // Reads the texture anew on each call, so calls before and after an update can be compared.
    // RED and GREEN are far enough apart that no pixel counts as both.
    auto          counts = [&]() {
        u32 red = 0, green = 0;
        for (u32 pixel : Pixels(armour, SIZE, SIZE))
            red += Near(pixel, RED), green += Near(pixel, GREEN);
        return std::pair<u32, u32>{red, green};
    };
    CpsUpdatePending();
    EXPECT_TRUE(player->IsPending());
    const auto [red, none] = counts();
    EXPECT_GT(red, 0u);  // the scaled companion, inside the position's rectangles only
    // An upper limit, not an equality: the bounds enclose all rectangles of the position, and the
    // painted area may leave parts of them free.
    EXPECT_LE(red, (m_bounds[2] - m_bounds[0]) * (m_bounds[3] - m_bounds[1]));
    EXPECT_EQ(none, 0u);
    CpsUpdatePending();
    EXPECT_TRUE(player->IsPending());  // retried every frame
    // The full-size file differs in colour from the companion, so the next update shows which of
    // the two was painted.
    PutImage(PART_TEXTURE, m_partSize, GREEN);
    CpsUpdatePending();
    EXPECT_FALSE(player->IsPending());
    EXPECT_EQ(player->m_pendingTextures, 0u);
    // The green count must equal the earlier red count exactly. That proves the second paint
    // covered the same pixels as the first, with no red left over and nothing painted outside.
    EXPECT_EQ(counts(), (std::pair<u32, u32>{0, red}));
    HandleClose(armour);
    HandleClose(model);
    EXPECT_GT(CompositeCacheGetCount(), 0u);
    HandleClose(handle);  // the last composite: both caches are emptied
    EXPECT_EQ(CompositeCacheGetCount(), 0u);
}

TEST_F(CompositeSystemTest, ScaleSpansTheRangeOfTheProfessionAndSex) {
    struct Row {
        u32   sex, profession;
        i32   height;
        float scale;
    };
    // The sixteen heights -8 to 7 span 0.16 in fifteen steps around a middle value, so a scale is
    // the low end plus (height + 8) * 0.16 / 15. Height 0 is therefore not the exact middle: with
    // middle 1.0 it gives 0.92 + 0.0853 = 1.0053. For sex 1 the expected range lies 0.06 lower, as
    // in 1.0 - 0.08 - 0.06 = 0.86 for profession 10.
    const Row rows[] = {
        {0, 1, -8, 1.05f - 0.08f}, {0, 1, 7, 1.05f + 0.08f},
        {1, 3, 0, 0.95f - 0.08f - 0.06f + 8 * 0.16f / 15},  // 0.8953, with the range's low end
        {1, 10, -8, 1.0f - 0.14f}, {0, 0, 0, 1.0f - 0.08f + 8 * 0.16f / 15},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(CompositeAppearanceScale(Appearance(0, row.sex, row.profession, row.height), row.sex,
                                             row.profession),
                    row.scale, 1e-5)
            << row.sex << " " << row.profession << " " << row.height;
    // The third row once more against a plain decimal, so that a slip in the written-out formula
    // would not go unnoticed.
    EXPECT_NEAR(CompositeAppearanceScale(Appearance(0, 1, 3, 0), 1, 3), 0.8953f, 1e-4);
}

TEST_F(CompositeSystemTest, AMissingRaceIsSubstitutedByTheNextAndLoggedOnce) {
    MapLogCapture log;
    const float at[3] = {0, 0, 0};
    HModel      model = nullptr;
    float       scale = 0;
    // Race 0 has heads but no skeleton in the data file, so the lookup fails and moves on to race
    // 1. Height 7 is the top of the range, 1.05 + 0.08 = 1.13, and the scale must survive the
    // change of race.
    HComposite  player = CompositeCreatePlayer(0, 0, Appearance(0, 0, 1, 7), at, &model, &scale);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_NEAR(scale, 1.13f, 1e-5);
    EXPECT_NEAR(ModelGetScale(model), 1.13f, 1e-5);
    // The composite records the race whose assets it took, not the one in the appearance word.
    EXPECT_EQ(PlayerOf(player)->m_race, 1u);
    EXPECT_EQ(PlayerOf(player)->m_componentBase[0].m_id, 6u);  // the first face of row 1
    EXPECT_EQ(PlayerOf(player)->m_componentBase[2].m_id, 8u);
    EXPECT_EQ(PlayerOf(player)->m_componentBase[3].m_id, 2u);  // type 3 at position 3
    EXPECT_EQ(PlayerOf(player)->m_componentBase[6].m_id, 3u);  // type 4 at position 6
    const std::vector<std::string> lines = log.Take();
    // Counts log lines that contain the text, so a text repeated within one line counts once.
    auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("Composite: Substituting [race 1, sex 0, profession 1]"), 1);
    // Race 0 lacks more than the skeleton, its body parts too, yet one line is expected: the
    // failed attempt stops at the first asset it cannot find, and the attempt with race 1 finds
    // them all.
    EXPECT_EQ(count("Composite: Missing"), 1);  // the first attempt only
    EXPECT_EQ(count("Composite: Missing skeleton [race 0, sex 0, profession 1]"), 1);
    u32 live = 0, pending = 0;
    CompositeGetLiveCountForTest(&live, &pending);
    // Still waiting for the body part's full-size texture, which is written next.
    EXPECT_EQ(pending, 1u);
    PutImage(PART_TEXTURE, m_partSize, 0xFF00FF00);  // the body part's texture has arrived
    Pump();
    CompositeGetLiveCountForTest(&live, &pending);
    EXPECT_EQ(live, 1u);
    EXPECT_EQ(pending, 0u);
    HandleClose(model);
    HandleClose(player);
    CompositeGetLiveCountForTest(&live, &pending);
    EXPECT_EQ(live, 0u);
}

// A data file in which no character finds its assets takes the corrupt path: deleted from the
// archive so that the next start fetches it again.
TEST_F(CompositeSystemTest, ADataFileWithoutAnyAssetsIsCorrupt) {
    // This file is well formed but its chapters are empty, so it is rejected because no character
    // can be looked up in it, not because it cannot be read. It replaces the good file that SetUp
    // has already loaded.
    Put(CONST_FILE_ID_COMPOSITE_DATA, 0, m_files["empty"]);
    MapLogCapture log;
    EXPECT_EQ(CompositeLoadDataForTest(CONST_FILE_ID_COMPOSITE_DATA), COMPOSITE_DATA_CORRUPT);
    EXPECT_FALSE(FileExists(nullptr, CONST_FILE_ID_COMPOSITE_DATA, 0));
    EXPECT_TRUE(log.Has("gives no character its assets"));
}

// Without composite data (the file missing at start, which the program runs on with) a player
// agent is an empty model without parts, and what it is asked to wear is refused.
TEST_F(CompositeSystemTest, APlayerWithoutCompositeDataIsAnEmptyModel) {
    // Undoes the load made in SetUp, which leaves the system in the state of a start without the
    // data file.
    CompositeDataFree();
    MapLogCapture log;
    const float at[3] = {0, 0, 0};
    HModel      model = nullptr;
    float       scale = 0;
    HComposite  player = CompositeCreatePlayer(0, 0, Appearance(1, 0, 1), at, &model, &scale);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(model, nullptr);
    // The scale comes from the appearance word alone, so it is the same as with data loaded.
    EXPECT_NEAR(scale, CompositeAppearanceScale(Appearance(1, 0, 1), 0, 1), 1e-6);
    EXPECT_TRUE(log.Has("no race, sex and profession has its assets"));
    for (const CICompositeComponent& component : PlayerOf(player)->m_componentBase)
        EXPECT_EQ(component.m_id, 0u);
    // Composite 10 is accepted for this character when the data is loaded, as the test of refused
    // items shows; here there is no record to look it up in.
    CompositeSetComponentItem(player, 10, 0, 0);
    CompositeSetTeamColor(player, 1);
    // The character client's geometry of the agent needs a skeleton model to combine into.
    s_agents[1]       = {{0, 0}, 0, 0, 0x4, 0, 0, 0};
    s_monsterGeometry = {ITEM_MODEL};
    CompositeAddAgentGeometry(player, 1);
    EXPECT_TRUE(log.Has("geometry of agent 1 is not added"));
    Pump();
    EXPECT_EQ(PlayerOf(player)->m_componentItem[3].m_id, 0u);
    u32 live = 0, pending = 0;
    CompositeGetLiveCountForTest(&live, &pending);
    // With no parts there is no texture to wait for, so nothing may stay queued. With data loaded
    // the same player would still be pending at this point.
    EXPECT_EQ(pending, 0u);
    HandleClose(model);
    HandleClose(player);
}

TEST_F(CompositeSystemTest, CostumeBodyHidesTheHeadUntilRemovedUnlessTheHeadCostumeKeepsTheFace) {
    // Neither 2801 nor 2784 is a record of the small data file, which ends at 15; the visibility
    // masks are expected to change all the same.
    s_items[50] = {2801, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE};  // a costume body covering the head
    s_items[51] = {2784, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE};  // a costume head covering the face
    // The first pass wears the body costume alone, the second adds the head costume, so that
    // taking off the body is seen both with and without something else still covering the face.
    for (bool head : {false, true}) {
        HComposite         handle = NewPlayer();
        CICompositePlayer* player = PlayerOf(handle);
        Pump();
        CompositeSetItem(handle, 7, 50, 0);
        // Bits 0 to 2 of the masks are the head's component positions, with the face at 0. Base
        // and item components have separate masks, and the costume must clear both.
        EXPECT_EQ(player->m_showBase & 7, 0) << head;
        EXPECT_EQ(player->m_showItem & 7, 0) << head;
        EXPECT_EQ(player->m_rebuildGeometry & 7, 7) << head;
        EXPECT_TRUE(player->IsPending());
        if (head) {
            CompositeSetItem(handle, 8, 51, 0);
            EXPECT_EQ(player->m_showBase & 7, 0);
        }
        Pump();
        CompositeSetItem(handle, 7, 0, 0);
        EXPECT_EQ(CompositeGetSlotItem(handle, 7), 0u);
        // With the head costume still on, bit 0 stays hidden and bits 1 and 2 come back, which
        // makes 6. Without it nothing covers the head any more and all three return, which makes
        // 7.
        EXPECT_EQ(player->m_showBase & 7, head ? 6 : 7) << head;
        EXPECT_EQ(player->m_showItem & 7, head ? 6 : 7) << head;
        if (head) {
            // Taking off the last cover must bring the face back as well; otherwise bit 0 would
            // stay hidden for good.
            CompositeSetItem(handle, 8, 0, 0);
            EXPECT_EQ(player->m_showBase & 7, 7);
        }
        HandleClose(handle);
    }
}

TEST_F(CompositeSystemTest, RefusedItemsLeaveTheComponentAsItWas) {
    HComposite         handle = NewPlayer();
    CICompositePlayer* player = PlayerOf(handle);
    // Composite 10 is of type 14, which belongs at position 6. It is put on first so that a
    // refusal can be told from a component that was cleared.
    CompositeSetComponentItem(handle, 10, 0, 0);
    EXPECT_EQ(player->m_componentItem[6].m_id, 10u);
    struct Row {
        u32         id;
        const char* message;
    };
    // Each row meets a different refusal: 11 is the same type for profession 2 while the character
    // has profession 1, 12 carries flag bit 17, and 400 lies past the last record.
    const Row rows[] = {
        {11, "Composite item 11 is not compatible with character profession 1"},
        {12, "Composite item 12 marked with DEV flag used in LIVE build"},
        {400, "names composite id 400, not in the data file"},
    };
    for (const Row& row : rows) {
        // A fresh capture for each row, so a message left by an earlier row cannot satisfy this
        // one.
        MapLogCapture log;
        CompositeSetComponentItem(handle, row.id, 0, 0);
        EXPECT_TRUE(log.Has(row.message)) << row.id;
        EXPECT_EQ(player->m_componentItem[6].m_id, 10u) << row.id;
    }
    HandleClose(handle);
}

TEST_F(CompositeSystemTest, SummaryListsTheCompositeArmourInSlotOrderAndClearsWithoutAComposite) {
    CompositeSummary summary;
    // Filled with a non-zero pattern so that the zeros checked below must have been written by the
    // call. A null handle means the default composite; none is set yet, so the call fails but
    // still clears the struct.
    std::memset(&summary, 0xAB, sizeof(summary));
    EXPECT_FALSE(CompositeGetSummary(nullptr, &summary));
    const u32* words = (const u32*)&summary;
    for (u32 i = 0; i < 17; ++i)
        EXPECT_EQ(words[i], 0u) << i;

    s_items[60] = {ITEM_MODEL, 0, 0, 0, 0, 0};                                       // a plain head item
    s_items[61] = {10, 0, 7, 0x21, 0, ITEM_FLAG_COMPOSITE | ITEM_COLOR_FLAG_DYED};  // explicit dye
    s_items[62] = {10, 0, 0, 0x43, 0, ITEM_FLAG_COMPOSITE};
    const u32  appearance = Appearance(1, 0, 1);
    HComposite handle     = NewPlayer(appearance);
    // The slots are filled in the order 4, 6, 2, so a summary that followed the order of putting
    // on would list item 62 before 61.
    CompositeSetItem(handle, 4, 60, 0);
    CompositeSetItem(handle, 6, 62, 0);
    CompositeSetItem(handle, 2, 61, 0);
    CompositeSetDefault(handle);
    ASSERT_TRUE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.appearance, appearance);
    // Slot 4 holds a plain model without ITEM_FLAG_COMPOSITE and is left out, which leaves slot 2
    // (dye 0x21, material 7) at index 0 and slot 6 (dye 0x43, material 0) at index 1.
    ASSERT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.id[0], 10u);
    EXPECT_EQ(summary.dye[0], 0x21u);
    EXPECT_EQ(summary.material[0], 7u);
    EXPECT_EQ(summary.dye[1], 0x43u);
    EXPECT_EQ(summary.material[1], 0u);
    HandleClose(handle);  // the default keeps it
    u32 live = 0, pending = 0;
    CompositeGetLiveCountForTest(&live, &pending);
    EXPECT_EQ(live, 1u);
    // Clearing the default drops the last hold on the composite, so the live count falls from 1 to
    // 0 here and not at the HandleClose above.
    CompositeSetDefault(nullptr);
    CompositeGetLiveCountForTest(&live, &pending);
    EXPECT_EQ(live, 0u);
}

// The combination gives each geometry file's flag words back: a composite item's class flags are
// those of its geometry file.
TEST_F(CompositeSystemTest, CompositeItemsAnswerTheFlagsOfTheirGeometryFile) {
    // The records name these files as the body's geometry, and the other tests do without them.
    // They are written with flags 0, while the chest file carries 0x0421, so the expected value
    // can come from no file but the chest's.
    for (u32 id = 7101; id <= 7108; ++id)
        PutModel(id, m_files["part"]);
    PutModel(7110, m_files["chest"]);
    s_items[62]       = {10, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE};
    HComposite handle = NewPlayer();
    CompositeSetItem(handle, 6, 62, 0);
    Pump();
    EXPECT_EQ(CompositeGetItemClassFlags(handle, 6), 0x0421u);
    HandleClose(handle);
}

// A monster with a geometry file: its model file must be a composited one; any other keeps the
// monster, with no geometry attached and an error in the log.
TEST_F(CompositeSystemTest, MonsterGeometryNeedsACompositedModel) {
    const float at[3] = {0, 0, 0};
    // SKELETON is written with skeleton flags 1 and MONSTER_60 with 0, and that decides whether
    // the model counts as composited. In both cases the monster and its model must exist.
    for (const u32 file : {SKELETON, MONSTER_60}) {
        MapLogCapture log;
        HModel        model   = nullptr;
        HComposite    monster = CompositeCreateMonsterFromFiles(file, ITEM_MODEL, at, &model, nullptr);
        ASSERT_NE(monster, nullptr);
        ASSERT_NE(model, nullptr);
        // One check serves both passes: the message must appear for MONSTER_60 and must be absent
        // for SKELETON.
        EXPECT_EQ(log.Has("not a composited model, 1 geometry files refused"), file == MONSTER_60) << file;
        HandleClose(model);
        HandleClose(monster);
    }
}

// The server's geometry file ids of a monster agent are outside data: ids that are no archive
// file ids are left out with an Error line, and the model takes the others.
TEST_F(CompositeSystemTest, MonsterGeometryIdsThatAreNoFileIdsAreRefused) {
    constexpr u32 CLASS = 0x20000020, COMPOSITE_GEOMETRY = 0x4;
    s_classes[CLASS] = {{0, 0}, SKELETON, 0, 0, 0, 0, 0};
    // The top byte of the third field is the monster's scale in percent, here 100. The flag 0x4
    // marks the agent as having composite geometry, which the service callback then lists from
    // s_monsterGeometry.
    s_agents[1]      = {{0, 0}, 0, 100u << 24, COMPOSITE_GEOMETRY, 0, 0, 0};
    const float at[3] = {0, 0, 0};
    // The rows cover zero, one past the largest id, a good id with the reserved bit set, a good id
    // between two bad ones, and a good id alone. In the mixed row two are refused, which shows
    // that a bad id does not end the listing.
    const struct {
        std::vector<u32> ids;
        u32              refused;
    } rows[] = {
        {{0}, 1},
        {{FILE_ID_MAX + 1}, 1},
        {{FILE_ID_RESERVED_BIT | ITEM_MODEL}, 1},
        {{0xFFFFFFFF, ITEM_MODEL, 0}, 2},
        {{ITEM_MODEL}, 0},
    };
    for (const auto& row : rows) {
        s_monsterGeometry = row.ids;
        MapLogCapture log;
        HModel        model   = nullptr;
        HComposite    monster = CompositeCreateMonster(1, CLASS, at, &model, nullptr);
        ASSERT_NE(model, nullptr);
        u32 refused = 0;
        for (const std::string& line : log.Take())
            refused += line.find("is not an archive file id") != std::string::npos;
        EXPECT_EQ(refused, row.refused) << row.ids[0];
        HandleClose(model);
        HandleClose(monster);
    }
}

// Both kinds of handle share the key: the player-only operations refuse a monster's.
TEST_F(CompositeSystemTest, PlayerOperationsRefuseAMonster) {
    const float at[3]   = {0, 0, 0};
    // A monster made from a single model file, with no geometry file (0), is enough: the refusal
    // depends on the kind of composite and not on its contents.
    HComposite  monster = CompositeCreateMonsterFromFiles(MONSTER_60, 0, at, nullptr, nullptr);
    MapLogCapture log;
    CompositeSetTeamColor(monster, 2);
    EXPECT_TRUE(log.Has("CompositeSetTeamColor needs a player composite (HCompositePlayer)"));
    EXPECT_FALSE(CompositeSetAppearance(monster, 0, nullptr));
    CompositeSetVisibility(monster, 0, 7, 0, 7);
    CompositeSummary summary;
    EXPECT_FALSE(CompositeGetSummary(monster, &summary));
    // One line for each of the four refused calls: team colour, appearance, visibility and
    // summary. A call that refused silently or logged twice would break the count.
    EXPECT_EQ(log.Take().size(), 4u);
    HandleClose(monster);
}

// The server may send an equipped item's data again with another kind (message 0x15e, told to the
// composites; or 0x15f, after which the item is put on again): the slot shows the new data, and
// what showed the old goes, now and when the item is taken off.
TEST_F(CompositeSystemTest, AnEquippedItemWhoseDataChangesKindIsShownAnew) {
    const ItemData hand{ITEM_MODEL, 5, 0, 0, 0, 0};             // a link model at point 0
    const ItemData other{ITEM_MODEL, 1, 0, 0, 0, 0};            // one at point 1
    const ItemData chest{10, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE};  // the item component of position 6
    const ItemData none{ITEM_MODEL, 0, 0, 0, 0, 0};             // shown nowhere
    // The rows go from one link point to another, from component to link model, from link model to
    // component, and from nothing to a link model. Each runs twice: once with the system told of
    // the change, once with the item merely put on again.
    const struct {
        ItemData before, after;
        u32      shows;  // bits 0-3 the link points, bit 4 the component
    } rows[] = {{hand, other, 0x2}, {chest, hand, 0x1}, {hand, chest, 0x10}, {none, hand, 0x1}};
    for (const auto& row : rows) {
        for (const bool told : {true, false}) {
            HComposite         handle = NewPlayer();
            CICompositePlayer* player = PlayerOf(handle);
            // Reads the composite's present state as bits on each call, so leftovers of the old
            // kind show up beside the new ones. A hand item that became a chest but kept its link
            // model would give 0x11 instead of 0x10.
            auto               shown  = [&] {
                u32 bits = player->m_componentItem[6].m_id ? 0x10 : 0;
                for (u32 point = 0; point < COMPOSITE_LINK_POINTS; ++point)
                    bits |= player->m_linkModels[point] ? 1u << point : 0;
                return bits;
            };
            s_items[70] = row.before;
            CompositeSetItem(handle, 0, 70, 0);
            Pump();
            // Changes the entry behind the service without telling the composite; it learns of the
            // change from one of the two calls below.
            s_items[70] = row.after;
            if (told)
                CompositeOnItemChanged(70);
            else
                CompositeSetItem(handle, 0, 70, 0);
            Pump();
            EXPECT_EQ(shown(), row.shows) << row.shows << told;
            CompositeSetItem(handle, 0, 0, 0);
            Pump();
            // Removal must clear what the new data put up. If it went by the old data, the link
            // model or component of the new kind would remain.
            EXPECT_EQ(shown(), 0u) << row.shows << told;
            HandleClose(handle);
        }
    }
}

// Link models: the item type's points, two for a both-handed type; the scale from the parent's
// height (bounds times scale) when its definition sets no link scale.
TEST_F(CompositeSystemTest, LinkModelsScaleWithTheParentsHeight) {
    s_items[70] = {ITEM_MODEL, 5, 0, 0, 0, 0};   // point 0
    s_items[71] = {ITEM_MODEL, 32, 0, 0, 0, 0};  // points 0 and 1
    struct Row {
        u32   model;
        float linkScale, want;
    };
    // The heights 40, 60 and 100 come from the bounds in the model files. A link scale of 1.0
    // counts as not set, so the height decides: 40 gives 0.8, 60 gives 1.0 and 100 gives 1.2. In
    // the last row 1.1 is set and used as it is, though the height is again 40.
    const Row rows[] = {{MONSTER_40, 1.0f, 0.8f}, {MONSTER_100, 1.0f, 1.2f}, {MONSTER_60, 1.0f, 1.0f},
                        {MONSTER_40, 1.1f, 1.1f}};
    const float at[3] = {0, 0, 0};
    for (const Row& row : rows) {
        s_linkScale = row.linkScale;
        float      scale   = 0;
        HComposite monster = CompositeCreateMonsterFromFiles(row.model, 0, at, nullptr, &scale);
        // The parent is not scaled itself, so the height used for the link model is that of the
        // bounds alone.
        EXPECT_EQ(scale, 1.0f);
        CompositeSetItem(monster, 0, 70, 0);
        EXPECT_EQ(CompositeGetLinkModel(monster, 0, false), nullptr);  // made by the pump
        Pump();
        // The handle returned belongs to the caller and is closed below, apart from the one the
        // composite holds.
        HModel link = CompositeGetLinkModel(monster, 0, false);
        ASSERT_NE(link, nullptr);
        EXPECT_NEAR(ModelGetScale(link), row.want, 1e-5) << row.model;
        HandleClose(link);
        HandleClose(monster);
    }
    s_linkScale        = 1.0f;
    HComposite monster = CompositeCreateMonsterFromFiles(MONSTER_60, 0, at, nullptr, nullptr);
    CompositeSetItem(monster, 1, 71, 0);
    Pump();
    // The last argument picks the second link model of a both-handed type; item 71 of type 32
    // occupies points 0 and 1.
    HModel first = CompositeGetLinkModel(monster, 1, false), second = CompositeGetLinkModel(monster, 1, true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Compares the objects behind the handles, since two different handles could still lead to one
    // model.
    EXPECT_NE(HandleGetObject(first, HandleKey("mdl ")), HandleGetObject(second, HandleKey("mdl ")));
    EXPECT_EQ(CompositeGetItemClassFlags(monster, 1), 0u);  // the item model's file flags
    HandleClose(first);
    HandleClose(second);
    CompositeSetItem(monster, 1, 0, 0);
    // Taking the item off is carried out by the update too, so the link model may be asked for
    // only after it.
    Pump();
    EXPECT_EQ(CompositeGetLinkModel(monster, 1, false), nullptr);
    HandleClose(monster);
}

// A hue-shifted monster's skin is tinted once and shared by the class's later monsters; without
// a shift or a skin file nothing is cached; the last composite's end empties the caches.
TEST_F(CompositeSystemTest, MonsterSkinsAreSharedWhileACompositeLives) {
    PutImage(SKIN, 16, 0xFF808080);
    constexpr u32 SHIFTED = 0x20000010, PLAIN = 0x20000011;
    // The first field of a class names its skin file. PLAIN has none and its agent has no shift,
    // so creating that monster must leave the skin cache empty.
    s_classes[SHIFTED] = {{SKIN, 0}, MONSTER_60, 0, 0, 0, 0, 0};
    s_classes[PLAIN]   = {{0, 0}, MONSTER_60, 0, 0, 0, 0, 0};
    // The third field holds the scale percentage in its top byte and the shift in the bits below.
    // Agent 3 has 3 in the top byte and nothing below.
    s_agents[1]        = {{0, 0}, 0, (100u << 24) | 0x0A0B0C, 0x8000, 0, 0, 0};
    s_agents[2]        = {{0, 0}, 0, 100u << 24, 0, 0, 0, 0};
    s_agents[3]        = {{0, 0}, 0, 3u << 24, 0, 0, 0, 0};  // a scale below 5%
    const float at[3]  = {0, 0, 0};

    HComposite plain = CompositeCreateMonster(2, PLAIN, at, nullptr, nullptr);
    EXPECT_EQ(CompositeSkinCacheGetCount(), 0u);
    HModel     model = nullptr;
    HComposite first = CompositeCreateMonster(1, SHIFTED, at, &model, nullptr);
    EXPECT_EQ(CompositeSkinCacheGetCount(), 1u);
    // Both monsters exist by now, yet one option call is recorded, so the plain one made none.
    ASSERT_EQ(s_options.size(), 1u);
    EXPECT_EQ(s_options[0].first, 0xD0997AE3u);
    HGrTexture skin = nullptr;
    ModelGetBlitTexture(model, 0, &skin, nullptr);
    ASSERT_NE(skin, nullptr);
    MapLogCapture log;
    float         scale  = 0;
    // Agent 3 has no shift of its own, but its class already has a tinted skin and it is expected
    // to show that one. Its scale of 3% is not applied: 1.0 is used instead and the log says so.
    HComposite    second = CompositeCreateMonster(3, SHIFTED, at, nullptr, &scale);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_TRUE(log.Has("monster scale 3% is below 5%"));
    HModel     secondModel = CompositeGetModel(second);
    HGrTexture shared      = nullptr;
    ModelGetBlitTexture(secondModel, 0, &shared, nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(TextureId(shared), TextureId(skin));
    // Textures and models are released before the composites, so the cache counts below depend on
    // the composites alone. The casts give the different handle types one common type for the
    // list.
    for (auto handle : {(const void*)skin, (const void*)shared, (const void*)secondModel, (const void*)model})
        HandleClose(handle);
    HandleClose(first);
    HandleClose(second);
    // The cached skin lasts as long as any composite does, not as long as a monster that uses it:
    // both shifted monsters are gone and it is still there.
    EXPECT_EQ(CompositeSkinCacheGetCount(), 1u);  // the plain monster still lives
    HandleClose(plain);
    EXPECT_EQ(CompositeSkinCacheGetCount(), 0u);
}

TEST_F(CompositeSystemTest, IconsAreDyedCopiesOnlyWhenTheDyeChangesSomething) {
    // Interface pictures come as DXT5, as the game's files hold them.
    PutDxt5(ICON_MODEL, 1, 32, 0xFF406080);
    PutDxt5(ICON_MODEL, 12, 32, 0x80FFFFFF);
    Put(ICON_MODEL, 0, m_files["item"]);
    PutDxt5(54560, 0, 32, 0xFF00FF00);
    PutDxt5(54561, 0, 32, 0xFFFFFFFF);
    // Composite 14 leads to ICON_MODEL, whose picture is written above. Composite 15 leads to file
    // 7301, which no test puts into the archive. Items 80 and 81 differ in the dye value alone.
    s_items[80] = {14, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE | ITEM_COLOR_FLAG_DYED};    // undyed
    s_items[81] = {14, 0, 0, 0x1, 0, ITEM_FLAG_COMPOSITE | ITEM_COLOR_FLAG_DYED};  // dye 1
    s_items[82] = {15, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE | ITEM_COLOR_FLAG_DYED};    // no UI texture

    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveStreamPath(ICON_MODEL, 1, path);
    HGrTexture direct = GrTextureLoad(path, 112);
    HGrTexture undyed = CompositeLoadItemIcon(80);
    // The same texture id means that an undyed icon is the loaded picture itself and not a copy,
    // even though the item carries the dyed flag.
    EXPECT_EQ(TextureId(undyed), TextureId(direct));
    HGrTexture dyed = CompositeLoadItemIcon(81);
    EXPECT_NE(TextureId(dyed), TextureId(direct));
    const Desc desc = DescOf(dyed);
    // The dyed copy is 64 by 64 although the source picture is 32 by 32, so its size is not taken
    // from the picture.
    EXPECT_EQ(desc.dims[0], 64u);
    EXPECT_EQ(desc.dims[1], 64u);
    MapLogCapture log;
    HGrTexture    fallback = CompositeLoadItemIcon(82);
    EXPECT_NE(fallback, nullptr);
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    // 0x1c85 is 7301, the file named by record 15. One line is expected in all, and the caller
    // still receives a usable handle that it has to close.
    EXPECT_NE(lines[0].find("LoadUiTexture(): Model (fileId = 0x1c85) missing ui texture."), std::string::npos)
        << lines[0];
    for (HGrTexture texture : {direct, undyed, dyed, fallback})
        HandleClose(texture);
}

TEST_F(CompositeSystemTest, ManifestsListTheRecordsFiles) {
    struct Row {
        std::vector<u32> ids;
        std::vector<u32> files;
        const char*      warning;
    };
    // The files follow the order of the requested ids. A record that is no item still yields its
    // files along with the warning, while the flagged record 12 yields none and ids without a
    // record are passed over without ending the list.
    const Row rows[] = {
        {{12}, {}, nullptr},                    // DEV: nothing
        {{13}, {7120, 7122}, "Non-item composite 13 requested for manifest"},
        {{10, 0, 999, 14}, {7110, 7300}, "names composite id 0"},  // outside ids skipped
    };
    for (const Row& row : rows) {
        MapLogCapture log;
        TArray<u32>   files;
        CompositeBuildManifest((u32)row.ids.size(), row.ids.data(), &files);
        EXPECT_EQ(std::vector<u32>(files.Ptr(), files.Ptr() + files.Count()), row.files);
        // A null warning means that the log is not examined for that row.
        if (row.warning) {
            EXPECT_TRUE(log.Has(row.warning)) << row.warning;
        }
    }
    TArray<u32> all;
    CompositeBuildFullManifest(&all);
    const std::vector<u32> got(all.Ptr(), all.Ptr() + all.Count());
    // No record names 7121; the full manifest adds it as the id after texture 7120. The manifest
    // for composite 13 above lists 7120 and 7122 without it.
    EXPECT_NE(std::find(got.begin(), got.end(), 7121u), got.end());  // texture 7120's companion
    EXPECT_NE(std::find(got.begin(), got.end(), 7000u), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), 7112u), got.end());  // DEV
    // 20 is the answer for an id without a usable record, both for the empty record 0 and for 999
    // beyond the end, so callers need no range check of their own.
    EXPECT_EQ(CompositeGetType(0), 20u);
    EXPECT_EQ(CompositeGetType(999), 20u);
    EXPECT_EQ(CompositeGetType(10), 14u);
    EXPECT_TRUE(CompositeIsItem(10));
    EXPECT_FALSE(CompositeIsItem(13));
    // Records 10 and 11 are both of type 14 and differ in profession, 1 against 2, so it is the
    // profession that makes the second call fail.
    EXPECT_TRUE(CompositeMatches(10, 1, 14));
    EXPECT_FALSE(CompositeMatches(11, 1, 14));
}

}  // namespace
