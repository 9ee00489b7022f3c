// Model material construction: the form chosen by device capability and layer pattern (through a
// recording layer over the graphics core's constructors), the effect tables read from files of
// the independent writer, the effect-id list and the white DXT1 texture (decoded by libsquish).
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlTexBinary.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexDebug.h"
#include "Engine/Model/MdlTexEffect.h"
#include "Engine/Model/MdlTexSet.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/Qmet/Qmet.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include "Support/MapFiles.h"
#include "Support/ModelFiles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <string>
#include <vector>

namespace {

// One recorded constructor call. The kind decides which fields are filled; the others keep their
// defaults, so a test should check kind before it reads the rest.
struct Call {
    std::string             kind;  // "layers", "passes", "program", "data"
    u32                     count = 0, flags = 0, sort = 0, bytes = 0;
    // The words member holds the flag word of each layer or stage. For a "program" call, bufferOp
    // carries the frame blend values instead of the buffer operations.
    std::vector<u32>        bufferOp, stageCount, state, colorOp, alphaOp, words;
    std::vector<s32>        a, b;
    std::vector<HGrTexture> tex;
    const void*             data    = nullptr;  // "data": the material block
    HGrMaterialProgram      program = nullptr;  // "program": the pixel program
};
// The recorders are plain functions in a procedure table and have no object to write to, so their
// state is global. SetUp resets it for each test.
std::vector<Call> g_calls;
std::vector<bool> g_prepare;  // answers of the device, in order; true once used up
u32               g_caps = 0;

// The recorders must return a real material, because handles given to Keep are closed in TearDown
// and a refused form is closed by the code under test.
HGrMaterial NewMaterial() {
    const u32 white = 0xFFFFFFFF;
    return GrMaterialCreateColor(&white);
}
// The arrays are copied, since the caller's pointers need not outlive the call.
HGrMaterial RecCreate(u32 n, const HGrTexture* t, const u32* op, const u32* f, const s32* a, const s32* b, u32 flags,
                      u32 sort) {
    Call c;
    c.kind = "layers", c.count = n, c.flags = flags, c.sort = sort;
    c.tex.assign(t, t + n);
    c.colorOp.assign(op, op + n);
    c.words.assign(f, f + n);
    c.a.assign(a, a + n);
    c.b.assign(b, b + n);
    g_calls.push_back(c);
    return NewMaterial();
}
// Two array lengths are in play: bufferOp and stageCount have one entry per pass, the rest one
// entry per stage counted over the passes. Stage counts {1, 2, 2} therefore go with a total of 5.
HGrMaterial RecPasses(u32 passes, const u32* bufferOp, const u32* stageCount, u32 total, const u32* state,
                      const HGrTexture* t, const u32* colorOp, const u32* alphaOp, const u32* f, const s32* a,
                      const s32* b, u32 flags, u32 sort) {
    Call c;
    c.kind = "passes", c.count = passes, c.flags = flags, c.sort = sort;
    c.bufferOp.assign(bufferOp, bufferOp + passes);
    c.stageCount.assign(stageCount, stageCount + passes);
    c.state.assign(state, state + total);
    c.tex.assign(t, t + total);
    c.colorOp.assign(colorOp, colorOp + total);
    c.alphaOp.assign(alphaOp, alphaOp + total);
    c.words.assign(f, f + total);
    c.a.assign(a, a + total);
    c.b.assign(b, b + total);
    g_calls.push_back(c);
    return NewMaterial();
}
// Records the first pass's program and its textures; textureCount[0] gives the number of textures
// copied.
HGrMaterial RecProgram(u32 passes, const HGrMaterialProgram* program, const HGrMaterialProgram*, const u32* textureCount,
                       const HGrTexture* t, const u32*, const s32*, const s32*, const u32* frameBlend, u32 flags,
                       u32 sort) {
    Call c;
    c.kind = "program", c.count = passes, c.flags = flags, c.sort = sort, c.program = program[0];
    c.tex.assign(t, t + textureCount[0]);
    c.bufferOp.assign(frameBlend, frameBlend + passes);
    g_calls.push_back(c);
    return NewMaterial();
}
// The data pointer is kept as it is, without a copy, so that a test can compare it with the
// address of the built-in block.
HGrMaterial RecData(u32 bytes, const void* data, u32 textureCount, const HGrTexture* t, u32, const u32*, u32 flags) {
    Call c;
    c.kind = "data", c.count = textureCount, c.flags = flags, c.bytes = bytes, c.data = data;
    c.tex.assign(t, t + textureCount);
    g_calls.push_back(c);
    return NewMaterial();
}
// Answers are taken from the front of the queue. With g_prepare = {false} the first material is
// refused and later ones are accepted.
bool RecPrepare(HGrMaterial) {
    if (g_prepare.empty())
        return true;
    const bool answer = g_prepare.front();
    g_prepare.erase(g_prepare.begin());
    return answer;
}
u32 RecCaps() {
    return g_caps;
}
// Stands in for a material block of whatever size is asked for. The recorder stores the pointer
// and the nominal size and does not read the bytes, so eight are enough.
const u8 EMBEDDED[8] = {};
const void* Embedded(u32, u32) {
    return EMBEDDED;
}

// Makes a fake texture handle, 0x1000 plus the index, to be compared and not dereferenced. Such
// handles may go to the recorders but must not be closed as real textures.
HGrTexture T(uintptr_t i) {
    return (HGrTexture)(0x1000 + i);
}

// Gives each layer values that show where it came from: the texture is T(index), a is the index
// and b is 20 plus the index. Layer 2 has T(2), 2 and 22, so a test can see in the recorded arrays
// which layer a stage was made from.
MdlLayers Layers(std::initializer_list<std::array<u32, 2>> opsAndFlags) {
    MdlLayers l;
    for (const auto& [op, flags] : opsAndFlags) {
        l.tex[l.count]   = T(l.count);
        l.op[l.count]    = op;
        l.flags[l.count] = flags;
        l.a[l.count]     = (s32)l.count;
        l.b[l.count]     = (s32)(20 + l.count);
        ++l.count;
    }
    return l;
}

class MdlTexBuildTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        vytest::TempDirTest::SetUp();
        // Static, so the pointer handed over stays valid after SetUp returns.
        static const MdlGrProcs procs = {RecCreate, RecPasses, RecProgram, RecData, RecPrepare, RecCaps};
        MdlTexSetGrProcsForTest(&procs);
        MdlTexInitDefaults();
        // Cleared after the defaults are initialised, so whatever that step recorded does not
        // count towards a test's calls.
        g_calls.clear();
        g_prepare.clear();
        g_caps = 0;
        ModelSetMaterialMode(0);
    }
    void TearDown() override {
        MdlTexShutdownEffects();
        MdlTexShutdownDefaults();
        MdlTexSetGrProcsForTest(nullptr);
        MdlTexSetBuiltInsForTest(nullptr, nullptr);
        ModelSetMaterialMode(0);
        for (HGrMaterial m : m_made)
            HandleClose(m);
        // The environment belongs to the whole process, so a root set by one test would otherwise
        // carry over to the next.
        unsetenv("ArtRoot");
        vytest::TempDirTest::TearDown();
    }
    // Null passes through without being stored, so a call that may fail can be wrapped here and
    // its result still compared with nullptr.
    HGrMaterial Keep(HGrMaterial m) {
        if (m)
            m_made.push_back(m);
        return m;
    }
    // Writes the writer's file under name and loads it into the primary table.
    void LoadEffects(const std::string& expr, const std::string& name = "fx.qmet") {
        // The expression is Python source evaluated by the writer, which is why backslashes in
        // paths are escaped twice in the tests.
        ModelFileSet files = ModelFilesMake("files['f'] = " + expr + "\n");
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // before the table reads it.
        std::ofstream(Path(name), std::ios::binary)
            .write((const char*)files["f"].data(), (std::streamsize)files["f"].size());
        ModelEffectsInitialize(MdlTexEffectTable(false), WidePath(name).c_str());
    }
    std::vector<HGrMaterial> m_made;
};

}  // namespace

TEST(MdlEffectList, AddAndRemoveKeepFourIdsDescending) {
    struct Row {
        std::array<u8, 4> before;
        bool              add;
        u32               id;
        std::array<u8, 4> after;
        bool              changed;
    };
    // A list is four bytes in descending order, with 0 for a free slot. The result tells whether
    // the bytes changed: adding 200 to {9, 8, 7, 6} shifts the others down and drops 6, while
    // adding 3 finds no room and returns false.
    const Row rows[] = {
        {{0, 0, 0, 0}, true, 7, {7, 0, 0, 0}, true},
        {{9, 5, 0, 0}, true, 7, {9, 7, 5, 0}, true},
        {{9, 5, 0, 0}, true, 5, {9, 5, 0, 0}, false},     // already there
        {{9, 8, 7, 6}, true, 3, {9, 8, 7, 6}, false},     // a fifth, smaller id
        {{9, 8, 7, 6}, true, 200, {200, 9, 8, 7}, true},  // a larger one drops the smallest
        {{9, 8, 7, 6}, true, 8, {9, 8, 7, 6}, false},
        {{9, 7, 5, 0}, false, 7, {9, 5, 0, 0}, true},
        {{9, 7, 5, 0}, false, 6, {9, 7, 5, 0}, false},    // absent
        {{9, 8, 7, 6}, false, 6, {9, 8, 7, 0}, true},
        {{1, 0, 0, 0}, false, 0, {1, 0, 0, 0}, false},
    };
    for (const Row& r : rows) {
        // Both functions edit the list in place, so each row works on its own copy.
        u8         list[4] = {r.before[0], r.before[1], r.before[2], r.before[3]};
        const bool changed = r.add ? MdlEffectListAdd(list, r.id) : MdlEffectListRemove(list, r.id);
        EXPECT_EQ(changed, r.changed) << (r.add ? "add " : "remove ") << r.id;
        EXPECT_EQ(std::vector<u8>(list, list + 4), std::vector<u8>(r.after.begin(), r.after.end())) << r.id;
    }
    const u8 one[4] = {2, 0, 0, 0}, two[4] = {9, 7, 0, 0};
    EXPECT_EQ(MdlEffectListKey(one), 2u);
    // The first id goes into the low byte and the second into the next: 9 | 7 << 8 is 0x0709. A
    // single id is its own key.
    EXPECT_EQ(MdlEffectListKey(two), 0x0709u);
}

TEST_F(MdlTexBuildTest, SortOrderOfStageMaterials) {
    // Each row gives the two arguments and the result. The result is 15 when the first argument is
    // 11 or the second is 1, 2, 7 or 8, and 11 in the other rows.
    const u32 rows[][3] = {{0, 0, 11}, {11, 0, 15}, {0, 1, 15}, {0, 2, 15}, {0, 7, 15}, {0, 8, 15},
                           {3, 3, 11}, {2, 13, 11}};
    for (const auto& r : rows)
        EXPECT_EQ(MdlTexSortOrder(r[0], r[1]), r[2]) << r[0] << " " << r[1];
}

TEST_F(MdlTexBuildTest, LayerMaterialInModeOneRewritesBoth22Bits) {
    const MdlLayers l = Layers({{0, 0x22}, {13, 0}, {13, 0x122}});
    Keep(MdlTexMakeLayerMaterial(l, 0x80, 4));
    ModelSetMaterialMode(1);
    Keep(MdlTexMakeLayerMaterial(l, 0x80, 4));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].words, (std::vector<u32>{0x22, 0, 0x122}));
    EXPECT_EQ(g_calls[0].flags, 0x80u);
    // Mode 1 turns the 0x22 part of a word into 0x24 and leaves the higher bits, so 0x122 becomes
    // 0x124 and a zero word stays zero. The material flags gain 0x2000, while the sort order
    // passes through.
    EXPECT_EQ(g_calls[1].words, (std::vector<u32>{0x24, 0, 0x124}));
    EXPECT_EQ(g_calls[1].flags, 0x2080u);
    EXPECT_EQ(g_calls[1].sort, 4u);
}

TEST_F(MdlTexBuildTest, StageAndAddPatterns) {
    // A fitting stage pattern: one pass, blend 7, layer 0 stage then the later layers.
    Keep(MdlTexMakeStageMaterial(Layers({{7, 0x4007F}, {13, 0x1}, {14, 0x200022}}), 0x80, 0));
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& s = g_calls[0];
    EXPECT_EQ(s.kind, "passes");
    EXPECT_EQ(s.bufferOp, (std::vector<u32>{7}));
    EXPECT_EQ(s.stageCount, (std::vector<u32>{2}));  // the 0x200022 layer adds no stage
    // The first stage has 0x603 here and 0x221 in the second case below, so its state depends on
    // the layer's operation and flag word. The stage after it has 1 in both cases.
    EXPECT_EQ(s.state, (std::vector<u32>{0x601 | 0x2, 1}));
    EXPECT_EQ(s.colorOp, (std::vector<u32>{13, 13}));
    EXPECT_EQ(s.alphaOp, (std::vector<u32>{13, 16}));
    // The words are reduced for the stage form: 0x4007F leaves 0x4, and 0x1 leaves 0.
    EXPECT_EQ(s.words, (std::vector<u32>{0x4, 0}));
    EXPECT_EQ(s.a, (std::vector<s32>{0, 1}));
    EXPECT_EQ(s.sort, 15u);
    g_calls.clear();
    Keep(MdlTexMakeStageMaterial(Layers({{0, 0}, {14, 0}}), 0, 3));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].state, (std::vector<u32>{0x201 | 0x20, 1}));
    EXPECT_EQ(g_calls[0].colorOp, (std::vector<u32>{0, 14}));
    EXPECT_EQ(g_calls[0].sort, 11u);
    // Patterns that do not fit make nothing.
    g_calls.clear();
    // The misfits are a first operation 3, a later operation 5 and a chain of five layers. They
    // are rejected before a constructor is called, which the empty g_calls below confirms.
    EXPECT_EQ(MdlTexMakeStageMaterial(Layers({{3, 0}, {13, 0}}), 0, 0), nullptr);
    EXPECT_EQ(MdlTexMakeStageMaterial(Layers({{0, 0}, {5, 0}}), 0, 0), nullptr);
    EXPECT_EQ(MdlTexMakeStageMaterial(Layers({{0, 0}, {13, 0}, {13, 0}, {13, 0}, {13, 0}}), 0, 0), nullptr);
    // The additive form turns down a layer that is not operation 3, and also a lone operation 3
    // whose flag word is 0x4.
    EXPECT_EQ(MdlTexMakeAddMaterial(Layers({{3, 0}, {0, 0}}), 0, 0), nullptr);
    EXPECT_EQ(MdlTexMakeAddMaterial(Layers({{3, 0x4}}), 0, 0), nullptr);
    EXPECT_TRUE(g_calls.empty());
    // A refused stage form is closed and gives nothing.
    g_prepare = {false};
    EXPECT_EQ(MdlTexMakeStageMaterial(Layers({{0, 0}}), 0, 0), nullptr);
    // The additive form.
    g_calls.clear();
    Keep(MdlTexMakeAddMaterial(Layers({{3, 0x20}, {3, 0}}), 0x80, 11));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, "layers");
    EXPECT_EQ(g_calls[0].colorOp, (std::vector<u32>{4, 4}));
    // Each word gains 0x12: 0x20 becomes 0x32 and 0 becomes 0x12. Operation 3 reaches the
    // constructor as 4.
    EXPECT_EQ(g_calls[0].words, (std::vector<u32>{0x32, 0x12}));
    EXPECT_EQ(g_calls[0].sort, 15u);
}

TEST_F(MdlTexBuildTest, ShaderFormByDeviceCapability) {
    // Both built-ins are replaced, so each nominal size finds a block and the program form has a
    // handle to pass on. The handle is fake and is just recorded.
    MdlTexSetBuiltInsForTest(Embedded, (HGrMaterialProgram)0x77);
    struct Row {
        u32         caps, id, sort, mode;
        bool        translucent;
        u32         op2;
        const char* kind;
        u32         bytesOrBlend;
    };
    // With caps 0x8000 the material comes as a data block, and the last column is its nominal
    // size; with 0x8200 it is a pixel program, and the column is the frame blend. Sort order 2
    // selects 405 or blend 0 for an opaque material, while a translucent one gets the same 446 or
    // blend 7 as sort order 0.
    const Row rows[] = {
        {0x8000, 2, 0, 0, false, 13, "data", 446},
        {0x8000, 2, 2, 0, false, 13, "data", 405},
        {0x8000, 2, 2, 0, true, 13, "data", 446},
        {0x8000, 3, 0, 1, false, 14, "data", 514},
        {0x8200, 2, 0, 0, false, 13, "program", 7},
        {0x8200, 2, 2, 0, false, 13, "program", 0},
        {0x8200, 2, 2, 0, true, 13, "program", 7},
    };
    for (const Row& r : rows) {
        g_calls.clear();
        g_caps = r.caps;
        ModelSetMaterialMode(r.mode);
        // Three layers are passed for each id, so the texture count below shows how many the form
        // takes: two for id 2 and three for id 3.
        const MdlLayers l = Layers({{0, 0}, {13, 0}, {r.op2, 0}});
        ASSERT_NE(Keep(MdlTexMakeShaderMaterial(r.id, l, 0x80, r.sort, nullptr, r.translucent)), nullptr) << r.id;
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].kind, r.kind) << r.caps << " " << r.id;
        if (std::string(r.kind) == "data") {
            EXPECT_EQ(g_calls[0].bytes, r.bytesOrBlend);
            EXPECT_EQ(g_calls[0].count, r.id == 3 ? 3u : 2u);
        } else {
            EXPECT_EQ(g_calls[0].bufferOp, (std::vector<u32>{r.bytesOrBlend}));
            EXPECT_EQ(g_calls[0].flags, 0x80u | 0x1800000);
            EXPECT_EQ(g_calls[0].tex, (std::vector<HGrTexture>{T(0), T(1)}));
        }
    }
    // Id 3 in mode 0 on the data device has no embedded form: the pass table.
    g_calls.clear();
    g_caps = 0x8000;
    ModelSetMaterialMode(0);
    MdlLayers three = Layers({{0, 0}, {13, 0}, {14, 0}});
    // The pass form drops layer 0, so the coordinate sets of the remaining layers must start at 0
    // again. Left at 1 and 2 they would have a gap, and such layers are not built.
    three.a[1] = 0;
    three.a[2] = 1;
    Keep(MdlTexMakeShaderMaterial(3, three, 0, 0, nullptr, false));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, "passes");
    // Id 1 has no shader form.
    g_calls.clear();
    EXPECT_EQ(MdlTexMakeShaderMaterial(1, Layers({{0, 0}, {13, 0}}), 0, 0, nullptr, false), nullptr);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MdlTexBuildTest, PassTablesOfIds2To4) {
    // The two effects have no layers and differ, apart from their ids, in the flags: 1 for id 5
    // and 0 for id 6.
    LoadEffects("w.qmet(effects=[(5, 1, []), (6, 0, [])])");
    const u8* recolour = MdlEffectFind(MdlTexEffectTable(false), 5);
    const u8* plain    = MdlEffectFind(MdlTexEffectTable(false), 6);
    ASSERT_NE(recolour, nullptr);
    ASSERT_NE(plain, nullptr);
    // Four different flag words, together with the numbered textures, let the stages below be
    // traced back to their layers.
    MdlLayers l = Layers({{0, 0x1}, {13, 0x2}, {3, 0x4}, {7, 0x8}});
    l.a[1] = 0, l.a[2] = 1, l.a[3] = 2;  // the pass forms drop layer 0
    const HGrTexture t1 = T(1), t2 = T(2), t3 = T(3);

    Keep(MdlTexMakePassMaterial(2, l, 0x80, 2, nullptr, false));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].bufferOp, (std::vector<u32>{0}));
    EXPECT_EQ(g_calls[0].state, (std::vector<u32>{0x603}));
    // Id 2 draws layer 1 alone, in a single pass, although four layers were given.
    EXPECT_EQ(g_calls[0].tex, (std::vector<HGrTexture>{t1}));
    EXPECT_EQ(g_calls[0].colorOp, (std::vector<u32>{14}));
    EXPECT_EQ(g_calls[0].sort, 2u);

    g_calls.clear();
    ModelSetMaterialMode(1);
    Keep(MdlTexMakePassMaterial(3, l, 0, 0, recolour, false));
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& p3 = g_calls[0];
    EXPECT_EQ(p3.bufferOp, (std::vector<u32>{7, 4}));  // operation 3 passed as 4
    EXPECT_EQ(p3.stageCount, (std::vector<u32>{1, 2}));
    EXPECT_EQ(p3.state, (std::vector<u32>{0xC03, 0x303, 2}));
    // The first pass draws layer 1; the second draws layer 2 and then layer 1 again as its second
    // stage. Stage counts {1, 2} split these three entries.
    EXPECT_EQ(p3.tex, (std::vector<HGrTexture>{t1, t2, t1}));
    EXPECT_EQ(p3.colorOp, (std::vector<u32>{14, 13, 16}));
    EXPECT_EQ(p3.alphaOp, (std::vector<u32>{14, 16, 14}));
    // Layer words pass through in the first pass and gain 0x80000 in the second: layer 2's 0x4
    // becomes 0x80004, and the repeated layer 1's 0x2 becomes 0x80002.
    EXPECT_EQ(p3.words, (std::vector<u32>{0x2, 0x80004, 0x80002}));
    EXPECT_EQ(p3.a, (std::vector<s32>{0, 1, 0}));

    g_calls.clear();
    ModelSetMaterialMode(0);
    Keep(MdlTexMakePassMaterial(4, l, 0, 2, plain, true));
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& p4 = g_calls[0];
    // Id 4 adds a pass for layer 3. After the first pass the blend follows the layer's operation:
    // 3 is passed as 4 and 7 stays 7.
    EXPECT_EQ(p4.bufferOp, (std::vector<u32>{7, 4, 7}));
    EXPECT_EQ(p4.stageCount, (std::vector<u32>{1, 2, 2}));
    EXPECT_EQ(p4.state, (std::vector<u32>{0xC03, 3, 2, 3, 2}));
    EXPECT_EQ(p4.tex, (std::vector<HGrTexture>{t1, t2, t1, t3, t1}));
    EXPECT_EQ(p4.colorOp, (std::vector<u32>{13, 0, 16, 0, 16}));
    EXPECT_EQ(p4.alphaOp, (std::vector<u32>{14, 16, 14, 21, 14}));
    EXPECT_EQ(p4.words, (std::vector<u32>{0x2, 0x80004, 0x80002, 0x80008, 0x80002}));
    // The b values are 20 plus the layer index, so this reads as layers 1, 2, 1, 3, 1, the same
    // order as the textures.
    EXPECT_EQ(p4.b, (std::vector<s32>{21, 22, 21, 23, 21}));

    // Ids 0 and 1, too few layers, and a refusal make nothing.
    g_calls.clear();
    EXPECT_EQ(MdlTexMakePassMaterial(1, l, 0, 0, nullptr, false), nullptr);
    EXPECT_EQ(MdlTexMakePassMaterial(4, Layers({{0, 0}, {13, 0}}), 0, 0, nullptr, false), nullptr);
    EXPECT_TRUE(g_calls.empty());
    g_prepare = {false};
    // Here a material is built first and then refused by the device, unlike the two calls above
    // that did not reach a constructor.
    EXPECT_EQ(MdlTexMakePassMaterial(2, l, 0, 0, nullptr, false), nullptr);
}

TEST_F(MdlTexBuildTest, TranslucentFormsInOrder) {
    MdlLayeredDesc d;
    d.flags = 0x80;
    // Two layers 0 and 5 with 0x22 on the second: the stage form does not fit, the swap does.
    d.layers = Layers({{0, 0x7F}, {5, 0x22}});
    Keep(MdlTexMakeTranslucentMaterial(d));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].kind, "passes");
    // The swap draws layer 1 first and layer 0 second. The coordinate sets {1, 0} move with their
    // layers, and 0x7F of the old first layer is reduced to 0x4 in second place.
    EXPECT_EQ(g_calls[0].tex, (std::vector<HGrTexture>{T(1), T(0)}));
    EXPECT_EQ(g_calls[0].state, (std::vector<u32>{0xC03, 9}));
    EXPECT_EQ(g_calls[0].colorOp, (std::vector<u32>{13, 19}));
    EXPECT_EQ(g_calls[0].alphaOp, (std::vector<u32>{0, 0}));
    EXPECT_EQ(g_calls[0].words, (std::vector<u32>{0, 0x4}));
    EXPECT_EQ(g_calls[0].a, (std::vector<s32>{1, 0}));
    EXPECT_EQ(g_calls[0].sort, 11u);
    // The device refuses the stage form: the next form that fits (the plain layers) follows.
    g_calls.clear();
    // One refusal is queued, so the stage form is recorded and rejected, and the form tried after
    // it is accepted. Both attempts remain in g_calls, which shows the order.
    g_prepare = {false};
    d.layers  = Layers({{0, 0}, {13, 0}});
    Keep(MdlTexMakeTranslucentMaterial(d));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].kind, "passes");
    EXPECT_EQ(g_calls[1].kind, "layers");
    // All additive layers take the additive form.
    g_calls.clear();
    d.layers = Layers({{3, 0}, {3, 0}});
    Keep(MdlTexMakeTranslucentMaterial(d));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].colorOp, (std::vector<u32>{4, 4}));
}

TEST_F(MdlTexBuildTest, CaptureAddsTheClearLayer) {
    MdlLayeredDesc d;
    d.flags     = 0x80;
    d.sortOrder = 5;
    d.layers    = Layers({{7, 0x22}});
    Keep(MdlTexMakeCaptureMaterial(d));
    ASSERT_EQ(g_calls.size(), 1u);
    // The added layer has operation 1 and -1 in place of a coordinate set. The material flags gain
    // 0x10, and the requested sort order 5 is replaced by 0.
    EXPECT_EQ(g_calls[0].tex, (std::vector<HGrTexture>{T(0), MdlTexDefaultTexture(MDL_TEX_CLEAR)}));
    EXPECT_EQ(g_calls[0].colorOp, (std::vector<u32>{7, 1}));
    EXPECT_EQ(g_calls[0].a, (std::vector<s32>{0, -1}));
    EXPECT_EQ(g_calls[0].flags, 0x90u);
    EXPECT_EQ(g_calls[0].sort, 0u);
    // A first operation 0: one white layer with that layer's words.
    g_calls.clear();
    d.layers = Layers({{0, 0x22}, {13, 0}});
    Keep(MdlTexMakeCaptureMaterial(d));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].tex, (std::vector<HGrTexture>{MdlTexDefaultTexture(MDL_TEX_WHITE)}));
    EXPECT_EQ(g_calls[0].words, (std::vector<u32>{0x22}));
}

TEST_F(MdlTexBuildTest, EffectLayersFromTheEffectsFile) {
    // Set before the effects are loaded, because the texture paths in the file are resolved
    // against the art root at that point.
    setenv("ArtRoot", Path("art").c_str(), 1);
    LoadEffects("w.qmet(effects=[(5, 3, [(12, 1, 0, 0x1, -2), (5, 0, 0, 0x2, 1), (13, 2, 9, 0, 0)]),"
                " (9, 0, [(3, 2, 0, 0, 0)])], textures=('tex\\\\a.dds',), colors=(0xFF00FF00,))");
    const MdlEffectTable* table = MdlTexEffectTable(false);
    ASSERT_NE(table->data, nullptr);
    ASSERT_EQ(table->textures.size(), 1u);
    ASSERT_EQ(table->colors.size(), 1u);

    // The model's own layer comes first and the effect's layers are appended, so indexes 1 to 3
    // below belong to effect 5.
    MdlLayers   l = Layers({{0, 0}});
    u32         flags = 0;
    const u8*   effect = nullptr;
    ASSERT_EQ(MdlTexEffectLayers(table, 5, &l, 6, &flags, &effect), 1u);
    ASSERT_EQ(l.count, 4u);
    // The second field of a file layer picks the source and the third is the index into it: 1
    // takes a texture and 0 a colour. The layer with 2 gets no texture, and its index 9 is not
    // looked up.
    EXPECT_EQ(l.tex[1], table->textures[0]);
    EXPECT_EQ(l.tex[2], table->colors[0]);
    EXPECT_EQ(l.tex[3], nullptr);
    // The layer constructor draws a layer without texture over the neutral white.
    Keep(MdlTexMakeLayerMaterial(l, 0, 0));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].tex[3], MdlTexDefaultTexture(MDL_TEX_WHITE));
    EXPECT_EQ(l.op[1], MdlTexOpFromFile(12));
    EXPECT_EQ(l.op[2], MdlTexOpFromFile(5));
    EXPECT_EQ(l.flags[1], MdlTexFlagsFromFile(0x1));
    EXPECT_EQ(l.a[1], -2);
    EXPECT_EQ(l.b[1], 6);  // the sphere transform's index
    // Effect flags 3 give 0x1800 here; effect flags 1 give 0x1000 in the effect material test
    // below.
    EXPECT_EQ(flags, 0x1800u);
    EXPECT_EQ(MdlEffectFlags(effect), 3u);
    // Up to 15 layers only.
    l = Layers({{0, 0}, {13, 0}, {13, 0}, {13, 0}, {13, 0}, {13, 0}, {13, 0}, {13, 0}, {13, 0}, {13, 0}, {13, 0},
                {13, 0}, {13, 0}, {13, 0}});
    ASSERT_EQ(MdlTexEffectLayers(table, 5, &l, 0, &flags, &effect), 1u);
    // Fourteen layers are present and the effect brings three, so its first layer lands at index
    // 14 and the other two are dropped. The call still reports that the effect was found.
    EXPECT_EQ(l.count, 15u);
    EXPECT_EQ(l.tex[14], table->textures[0]);
    // An unknown key appends nothing.
    l = Layers({{0, 0}});
    EXPECT_EQ(MdlTexEffectLayers(table, 7, &l, 0, &flags, &effect), 0u);
    EXPECT_EQ(l.count, 1u);
}

TEST_F(MdlTexBuildTest, EffectMaterialChoosesLayersOrFallback) {
    LoadEffects("w.qmet(effects=[(5, 1, [(12, 2, 0, 0, 0)])])");
    const MdlEffectTable* table = MdlTexEffectTable(false);
    struct Row {
        u32  key, firstOp, sort;
        u32  layers;      // layers passed to the constructor
        bool fallback;
    };
    // Key 0 asks for no effect and builds the one layer as it is. Key 5 adds the effect's layer,
    // which makes two, unless the first operation or the sort order rules that out. Key 8 is not
    // in the file, so no constructor is called and the fallback is returned.
    const Row rows[] = {
        {0, 0, 0, 1, false},  {5, 0, 0, 2, false}, {5, 3, 0, 1, false},  // first operation 3: no effect
        {5, 0, 11, 1, false},                                            // sort order 11: no effect
        {8, 0, 0, 0, true},                                              // no effect for the key
    };
    for (const Row& r : rows) {
        g_calls.clear();
        // A new capture for each row, so a message logged by an earlier row cannot satisfy this
        // one.
        MapLogCapture log;
        MdlLayeredDesc d;
        d.layers    = Layers({{r.firstOp, 0}});
        d.sortOrder = r.sort;
        u32               result = 0;
        const HGrMaterial m      = Keep(MdlTexMakeEffectMaterial(d, r.key, table, 0, &result));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(log.Has("no effect found for 0x8"), r.fallback) << r.key;
        if (r.fallback) {
            EXPECT_TRUE(g_calls.empty());
            // The objects behind the handles are compared, since the result may be a separate
            // handle to the same default material. Keep will close it as the test's own.
            EXPECT_EQ(HandleGetObject(m, GR_HANDLE_KEY_MATERIAL), HandleGetObject(MdlTexDefaultMaterial(MDL_MTL_FALLBACK), GR_HANDLE_KEY_MATERIAL));
        } else {
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].count, r.layers) << r.key << " " << r.firstOp << " " << r.sort;
            EXPECT_EQ(result, r.layers == 2 ? 0x1000u : 0u);
        }
    }
    // Under an effect key, a geometry of a loose file (the alternative table is empty) falls back.
    MapLogCapture  log;
    MdlLayeredDesc d;
    d.layers   = Layers({{0, 0}});
    u32 result = 0;
    // Key 5 exists in the primary table, but the lookup uses the table passed in, and the
    // alternative one has nothing loaded.
    Keep(MdlTexMakeEffectMaterial(d, 5, MdlTexEffectTable(true), 0, &result));
    EXPECT_TRUE(log.Has("no effect found for 0x5"));
}

TEST_F(MdlTexBuildTest, LayersTheCoreCannotBuildFallBack) {
    // Texture coordinate sets past 31 or with a gap, and flag words no layer may hold, come from
    // files: they give the fallback material with an Error line, never the core's assertion.
    const MdlLayers rows[] = {
        Layers({{0, 0}}),                                                     // fits
        [] { MdlLayers l = Layers({{0, 0}, {13, 0}}); l.a[0] = 0; l.a[1] = 40; return l; }(),
        [] { MdlLayers l = Layers({{0, 0}, {13, 0}}); l.a[0] = 0; l.a[1] = 2; return l; }(),
        [] { MdlLayers l = Layers({{0, 0x1}}); l.a[0] = 0; return l; }(),  // an operation argument without a source
        [] { MdlLayers l = Layers({{16, 0}}); l.a[0] = 0; return l; }(),   // an effect operation as a layer
        // Layers above a LOAD stand alone: set 1 without set 0 there.
        [] { MdlLayers l = Layers({{0, 0}, {0, 0}}); l.a[0] = 0; l.a[1] = 1; return l; }(),
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        MdlLayers l = rows[i];
        if (i == 0)
            l.a[0] = 0;
        g_calls.clear();
        MapLogCapture     log;
        const HGrMaterial m = Keep(MdlTexMakeLayerMaterial(l, 0, 0));
        ASSERT_NE(m, nullptr);
        // Just the first row may reach the constructor; the others must be caught by the check
        // before it.
        EXPECT_EQ(g_calls.size(), i == 0 ? 1u : 0u) << i;
        EXPECT_EQ(log.Has("cannot build"), i != 0) << i;
    }
    // The stage form of unfit layers makes nothing and the next form follows.
    MdlLayers l = Layers({{0, 0}, {13, 0}});
    l.a[0] = 0;
    // Sets 0 and 5 leave a gap, which the stage form has to notice for itself.
    l.a[1] = 5;
    g_calls.clear();
    EXPECT_EQ(MdlTexMakeStageMaterial(l, 0, 0), nullptr);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MdlTexBuildTest, EffectsFileFailuresAndPathsOutsideTheArtRoot) {
    MapLogCapture log;
    ModelEffectsInitialize(MdlTexEffectTable(false), WidePath("absent.qmet").c_str());
    EXPECT_EQ(MdlTexEffectTable(false)->data, nullptr);
    EXPECT_TRUE(log.Has("ModelEffectsInitialize() failed on file"));
    // Paths that climb out of the art root or are absolute name nothing.
    setenv("ArtRoot", Path("art").c_str(), 1);
    LoadEffects("w.qmet(textures=('..\\\\x.dds', '/etc/x.dds', 'ok\\\\y.dds'), "
                "effects=[(5, 0, [(0, 1, 2, 0, 0)])])");
    const MdlEffectTable* table = MdlTexEffectTable(false);
    ASSERT_EQ(table->textures.size(), 3u);
    // Textures are compared by id, because two handles to one texture need not be equal.
    const auto tid     = [](HGrTexture t) { return IGrTextureGetId(IGrTextureFromHandle(t)); };
    const u32  missing = tid(MdlTexDefaultTexture(MDL_TEX_MISSING));
    EXPECT_EQ(tid(table->textures[0]), missing);
    EXPECT_EQ(tid(table->textures[1]), missing);
    // No file was written for this path either. It differs from the other two in being a valid
    // relative path, and so it does not fall back to the missing texture.
    EXPECT_NE(tid(table->textures[2]), missing);
    char16_t out[MDL_ART_ROOT_CHARS];
    EXPECT_TRUE(MdlTexArtRelative(u"a/b.dds", out));
    const std::u16string root = MdlTexArtRoot();
    // The root ends in a backslash, and forward slashes in the relative path are turned into
    // backslashes: a/b.dds becomes the root plus a\b.dds.
    EXPECT_EQ(std::u16string(out), root + u"a\\b.dds");
    EXPECT_EQ(root.back(), u'\\');
    // A path with a .. part is refused even if it would end up below the root, as a\..\b would.
    // Empty paths, a leading backslash and a drive prefix are refused too.
    for (const char16_t* bad : {u"", u"..", u"a\\..\\b", u"\\abs", u"C:x"})
        EXPECT_FALSE(MdlTexArtRelative(bad, out));
}

TEST_F(MdlTexBuildTest, WhiteTextureDecodesToWhiteInEveryLevel) {
    const HGrTexture tex = MdlTexCreateWhiteTexture(GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT_NE(tex, nullptr);
    const u32 id = IGrTextureGetId(IGrTextureFromHandle(tex));
    u32       dims[2], levels = 0, flags = 0;
    DdiTextureGetDesc(id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(levels, 3u);
    for (u32 level = 0; level < 3; ++level) {
        // Zeroed first, so a level that is not copied decodes to black and fails the check.
        u8 block[8] = {};
        // The levels have sides 4, 2 and 1, and each fits in one 8-byte DXT1 block, so the pitch
        // is 8 for all three. The decoder returns 16 pixels whatever the side, and the whole block
        // must be white.
        DdiTextureBlt(id, block, GR_FORMAT_DXT1, 8, level);
        u8 rgba[16 * 4];
        squish::Decompress(rgba, block, squish::kDxt1);
        for (u32 i = 0; i < 16 * 4; ++i)
            ASSERT_EQ(rgba[i], 255) << "level " << level << " byte " << i;
    }
    HandleClose(tex);
}

// ---- Binary materials ----------------------------------------------------------------------------
namespace {

struct FileCall {
    std::u16string          name;
    std::vector<HGrTexture> tex;
    std::vector<u32>        transforms;
    u32                     flags = 0;
};
std::vector<FileCall> g_files;

// Takes the place of the loader for material files, so the names in these tests do not have to
// exist on disk.
HGrMaterial RecFile(const char16_t* name, u32 count, const HGrTexture* tex, u32 transforms, const u32* values,
                    u32 flags) {
    FileCall c;
    c.name = name;
    c.tex.assign(tex, tex + count);
    c.transforms.assign(values, values + transforms);
    c.flags = flags;
    g_files.push_back(c);
    return NewMaterial();
}

// A geometry of one binary material: material file name `name`, two texture records (path 0 and
// path 1 in blit slot 0), two transforms (a texture animation's slot and the identity's), and two
// constants.
struct BinaryGeometry {
    ModelGeometry geom;
    HGrTexture    blits[MODEL_NUM_TEX_BLITIDS] = {};
    explicit BinaryGeometry(const std::u16string& fileName, const std::u16string& name) {
        geom.fileName = fileName;
        geom.textureFiles.names = {u"a.dds", u"b.dds"};
        geom.names.names        = {name};
        ModelBinaryMtl mtl;
        // The counts must agree with the sizes of the vectors filled below, since the material's
        // ranges refer to them.
        mtl.flags = 0x80, mtl.texCount = 2, mtl.constCount = 2, mtl.transformCount = 2;
        geom.m_binaryMtls.mtls = {mtl};
        geom.m_binaryMtls.mtlCount = 1;
        geom.m_binaryMtls.constCount = 2;
        geom.m_binaryMtls.textures.resize(2);
        geom.m_binaryMtls.textures[0].fileRef = 0;
        geom.m_binaryMtls.textures[1].fileRef = 1;
        geom.m_binaryMtls.textures[1].format  = 0;  // blit slot 0
        geom.m_binaryMtls.consts.resize(2);
        geom.m_binaryMtls.transforms.resize(2);
        geom.m_binaryMtls.transforms[0].result = 3;
        geom.m_binaryMtls.transforms[1].result = 7;
        // One entry for each texture file name: T(40) belongs to a.dds and T(41) to b.dds. The
        // second texture record names blit slot 0, so T(50) is drawn in place of T(41).
        MdlTexSetsOf(&geom)->baseTexs = {T(40), T(41)};
        blits[0] = T(50);
    }
    // The body runs before geom is destroyed, so the made-up handles are gone by the time its
    // texture sets are released.
    ~BinaryGeometry() {
        MdlTexSetsOf(&geom)->baseTexs.assign(2, nullptr);  // not real textures
    }
};

}  // namespace

TEST_F(MdlTexBuildTest, BinaryMaterialLoadsItsOwnFileBesideTheModel) {
    MdlTexSetMaterialFileProcForTest(RecFile);
    BinaryGeometry b(WidePath("models/m.mdl"), u"Sub\\A.qmat");
    for (u32 mode : {0u, 1u}) {
        ModelSetMaterialMode(mode);
        g_files.clear();
        // Starts as a non-null value, so the null check after the call proves that the call wrote
        // to it.
        const u8* entry = (const u8*)1;
        Keep(MdlTexMakeBinaryMaterial(&b.geom, 0, 0, b.blits, MdlTexEffectTable(false), 0x2, &entry));
        EXPECT_EQ(entry, nullptr);
        ASSERT_EQ(g_files.size(), 1u);
        // The expected name is in the form the loader receives: backslashes throughout and ASCII
        // letters in lower case, so Sub\A.qmat becomes \sub\a.qmat after the model's directory.
        std::u16string dir = WidePath("models");
        for (char16_t& c : dir)
            c = c == u'/' ? u'\\' : (c < 128 ? (char16_t)std::tolower(c) : c);
        EXPECT_EQ(g_files[0].name, dir + u"\\sub\\a.qmat");
        EXPECT_EQ(g_files[0].tex, (std::vector<HGrTexture>{T(40), T(50)}));  // path 0, then the blit texture
        EXPECT_EQ(g_files[0].transforms, (std::vector<u32>{3, 7}));         // the bound slots
        // Made of the material's own 0x80, the 0x2 passed by the caller and, in mode 0, an added
        // 0x4000.
        EXPECT_EQ(g_files[0].flags, 0x82u | (mode == 0 ? 0x4000u : 0u));
    }
    // An archive model's material file may not climb out: the fallback, no load.
    char16_t idPath[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(0x1234, idPath);
    BinaryGeometry archive(idPath, u"..\\x.qmat");
    g_files.clear();
    MapLogCapture     log;
    const u8*         entry = nullptr;
    const HGrMaterial m = Keep(MdlTexMakeBinaryMaterial(&archive.geom, 0, 0, archive.blits, MdlTexEffectTable(false), 0,
                                                        &entry));
    EXPECT_TRUE(g_files.empty());
    EXPECT_TRUE(log.Has("names no usable path"));
    EXPECT_EQ(HandleGetObject(m, GR_HANDLE_KEY_MATERIAL),
              HandleGetObject(MdlTexDefaultMaterial(MDL_MTL_FALLBACK), GR_HANDLE_KEY_MATERIAL));
    // TearDown does not restore this procedure, so the test has to.
    MdlTexSetMaterialFileProcForTest(nullptr);
}

TEST_F(MdlTexBuildTest, EffectsReplaceBinaryMaterialsByPathUnderTheArtRoot) {
    MdlTexSetMaterialFileProcForTest(RecFile);
    setenv("ArtRoot", Path("art").c_str(), 1);
    // Key 5 replaces models\mtl\b.qmat by mtl\c.qmat over the blit texture and the replaced
    // material's second texture; key 6 lists the material without a replacement.
    LoadEffects("w.qmet(effects=[(5, 1, []), (6, 0, [])], binaries=['models\\\\mtl\\\\b.qmat'],"
                " entries=[[('mtl\\\\c.qmat', [(1, 0), (2, 0), (2, 9)], [(0, 3, 0), (0, 4, 0)])],"
                " [('', [], [])]])");
    const MdlEffectTable* table = MdlTexEffectTable(false);
    ASSERT_NE(table->data, nullptr);
    const std::u16string root = MdlTexArtRoot();
    // The material is named relative to its model. Below the art root that gives
    // models\mtl\b.qmat, which matches the file's entry although the case differs.
    BinaryGeometry b(WidePath("art/models/m.mdl"), u"MTL\\b.qmat");
    struct Row {
        u32         key;
        bool        replaced;
        const char* message;
    };
    const Row rows[] = {
        {5, true, nullptr},
        {7, false, "no effect found for 0x7"},
        {6, false, "lacks effect entry for 0x6"},
    };
    for (const Row& r : rows) {
        g_files.clear();
        MapLogCapture     log;
        // Fresh for each row, so a non-null value afterwards comes from this call and marks a
        // replaced material.
        const u8*         entry = nullptr;
        const HGrMaterial m     = Keep(MdlTexMakeBinaryMaterial(&b.geom, 0, r.key, b.blits, table, 0, &entry));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(entry != nullptr, r.replaced) << r.key;
        if (r.message) {
            EXPECT_TRUE(log.Has(r.message)) << r.key;
            EXPECT_TRUE(g_files.empty());
            continue;
        }
        // The replacement lists three textures: (1, 0) takes blit slot 0, which is T(50), (2, 0)
        // takes texture 0 of the replaced material, which is T(40), and (2, 9) is past its two
        // textures.
        ASSERT_EQ(g_files.size(), 1u);
        EXPECT_EQ(g_files[0].name, root + u"mtl\\c.qmat");
        // A replaced-material index past its textures draws the missing-path texture (logged).
        EXPECT_EQ(g_files[0].tex, (std::vector<HGrTexture>{T(50), T(40), MdlTexDefaultTexture(MDL_TEX_MISSING)}));
        EXPECT_TRUE(log.Has("binary texture 2 names nothing"));
        EXPECT_EQ(g_files[0].transforms, (std::vector<u32>{3, 7}));
        EXPECT_EQ(MdlEffectEntryConstCount(entry), 2u);
    }
    // A model outside the art root has no effect key.
    BinaryGeometry outside(WidePath("other/m.mdl"), u"b.qmat");
    MapLogCapture  log;
    const u8*      entry = nullptr;
    g_files.clear();
    Keep(MdlTexMakeBinaryMaterial(&outside.geom, 0, 5, outside.blits, table, 0, &entry));
    EXPECT_TRUE(log.Has("unable to create effect key for model"));
    EXPECT_TRUE(g_files.empty());
    // Without effect data (a loose model's alternative table) the own file under any key.
    Keep(MdlTexMakeBinaryMaterial(&b.geom, 0, 5, b.blits, MdlTexEffectTable(true), 0, &entry));
    // The alternative table holds no effect data, so key 5 does not matter and the material's own
    // name is loaded.
    ASSERT_EQ(g_files.size(), 1u);
    EXPECT_NE(g_files[0].name.find(u"mtl\\b.qmat"), std::u16string::npos);
    MdlTexSetMaterialFileProcForTest(nullptr);
}

TEST_F(MdlTexBuildTest, EffectsReplaceBinaryMaterialsByArchiveFileId) {
    MdlTexSetMaterialFileProcForTest(RecFile);
    // With file ids, the position in the binaries list selects the entry: 0x1234 is second and so
    // takes the second entry, 0x4321. An entry of 0 lists the material without a replacement, as
    // for 0x10 and 0x2000.
    LoadEffects("w.qmet(file_ids=True, textures=(), effects=[(5, 0, [])], binaries=[0x10, 0x1234, 0x2000],"
                " entries=[[(0, [], []), (0x4321, [(1, 1)], []), (0, [], [])]])");
    const MdlEffectTable* table = MdlTexEffectTable(false);
    ASSERT_NE(table->data, nullptr);
    char16_t idPath[FILE_ID_PATH_CHARS], replacement[FILE_ID_PATH_CHARS], other[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(0x1234, idPath);
    MakeArchiveFilePath(0x4321, replacement);
    MakeArchiveFilePath(0x2000, other);
    BinaryGeometry b(u"model", idPath);
    // The replacement's single texture is (1, 1), which reads blit slot 1.
    b.blits[1] = T(51);
    const u8* entry = nullptr;
    g_files.clear();
    Keep(MdlTexMakeBinaryMaterial(&b.geom, 0, 5, b.blits, table, 0, &entry));
    ASSERT_EQ(g_files.size(), 1u);
    EXPECT_EQ(g_files[0].name, std::u16string(replacement));
    EXPECT_EQ(g_files[0].tex, (std::vector<HGrTexture>{T(51)}));
    EXPECT_NE(entry, nullptr);
    // A row without a replacement, and a material the table lacks.
    for (const char16_t* name : {(const char16_t*)other, u"x.qmat"}) {
        BinaryGeometry g(u"model", name);
        g_files.clear();
        MapLogCapture log;
        Keep(MdlTexMakeBinaryMaterial(&g.geom, 0, 5, g.blits, table, 0, &entry));
        EXPECT_TRUE(g_files.empty());
        // The variable still holds the pointer from the successful call above when the loop
        // starts, so this also checks that a failed lookup resets it.
        EXPECT_EQ(entry, nullptr);
        EXPECT_TRUE(log.Has("lacks effect entry for for 0x5"));
    }
    MdlTexSetMaterialFileProcForTest(nullptr);
}

// ---- The mip-level view ------------------------------------------------------------------------------
namespace {

// A DDS file of side 16 and its five levels in fourCC, every block {c0, c1, indices 0} (DXT3 and
// DXT5 blocks with opaque alpha first); or 32-bit ARGB pixels when fourCC is 0.
std::vector<u8> Dds(u32 fourCC, u32 side, u16 c0, u16 c1, u32 indices = 0) {
    std::vector<u8> out;
    // Appends a value with its low byte first, as the format requires, whatever the byte order of
    // the host.
    auto word = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            out.push_back((u8)(v >> (8 * i)));
    };
    // Halves the side down to 1: 16 gives five levels, 64 gives seven, and 12 gives four (12, 6,
    // 3, 1).
    u32 levels = 0;
    for (u32 s = side; s; s /= 2)
        ++levels;
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    word(124);
    word(0xA1007);
    word(side);
    word(side);
    word(0);
    word(0);
    word(levels);
    for (int i = 0; i < 11; ++i)
        word(0);
    word(32);
    word(fourCC ? 0x4 : 0x41);
    word(fourCC);
    word(fourCC ? 0 : 32);
    for (u32 mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        word(fourCC ? 0 : mask);
    word(0x401008);
    for (int i = 0; i < 4; ++i)
        word(0);
    for (u32 s = side; s; s /= 2) {
        if (!fourCC) {
            for (u32 p = 0; p < s * s; ++p)
                word(0xFF808080);
            continue;
        }
        // Sides are rounded up to whole 4-pixel blocks, so sides 2 and 1 still take one block,
        // while 64 takes 16 by 16, or 256.
        const u32 blocks = ((s + 3) / 4) * ((s + 3) / 4);
        for (u32 b = 0; b < blocks; ++b) {
            if (fourCC != 0x31545844)  // DXT3 / DXT5: opaque alpha
                out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
            // A DXT5 alpha block is two end values and six bytes of indices. With both ends 0xFF
            // and the indices 0, each pixel has alpha 255. The offsets count back from the end
            // because the eight bytes were just appended.
            if (fourCC == 0x35545844)
                out[out.size() - 8] = 0xFF, out[out.size() - 7] = 0xFF, std::fill(out.end() - 6, out.end(), 0);
            out.push_back((u8)c0), out.push_back((u8)(c0 >> 8)), out.push_back((u8)c1), out.push_back((u8)(c1 >> 8));
            word(indices);
        }
    }
    return out;
}

}  // namespace

TEST_F(MdlTexBuildTest, MipLevelViewTintsLevelsOneRedTwoGreenSmallerBlue) {
    struct Row {
        const char* name;
        u32         fourCC, format;
        int         squishFlags;
        u16         c0, c1;  // a DXT1 block in three-colour mode keeps its mode
        u32         indices;
    };
    // The order of the two colours sets the DXT1 mode: c0 above c1 gives four colours, otherwise
    // three plus transparent black. Tinting must keep that order, or the clear pixels of the third
    // row would turn opaque.
    const Row rows[] = {
        {"dxt1", 0x31545844, GR_FORMAT_DXT1, squish::kDxt1, 0x8410, 0x4208, 0},
        {"dxt1-three", 0x31545844, GR_FORMAT_DXT1, squish::kDxt1, 0x4208, 0x8410, 0},
        {"dxt1-three-clear", 0x31545844, GR_FORMAT_DXT1, squish::kDxt1, 0x4208, 0x8410, 0xFFFFFFFF},
        {"dxt3", 0x33545844, GR_FORMAT_DXT3, squish::kDxt3, 0x8410, 0x4208, 0},
        {"dxt5", 0x35545844, GR_FORMAT_DXT5, squish::kDxt5, 0x8410, 0x4208, 0},
    };
    for (const Row& r : rows) {
        // Pixels of index 3 in a three-colour block: transparent black while the mode is kept.
        const bool            three = r.indices == 0xFFFFFFFF;
        const std::vector<u8> bytes = Dds(r.fourCC, 64, r.c0, r.c1, r.indices);
        const std::string     name  = std::string(r.name) + ".dds";
        std::ofstream(Path(name), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        const HGrTexture tex = MdlTexLoadTexture(nullptr, WidePath(name).c_str());
        const u32        id  = IGrTextureGetId(IGrTextureFromHandle(tex));
        u32              dims[2], levels = 0, flags = 0;
        DdiTextureGetDesc(id, dims, &levels, &flags);
        ASSERT_EQ(dims[0], 64u) << r.name;
        ASSERT_EQ(levels, 7u) << r.name;
        // DXT3 and DXT5 put eight bytes of alpha before the eight bytes of colour.
        const u32 blockBytes = r.format == GR_FORMAT_DXT1 ? 8 : 16;
        // Levels 1 to 4 are tinted (each at least 16 pixels), level 0 and the smaller ones not.
        for (u32 level = 0; level < 6; ++level) {
            // Level 1 has side 32 and 8 blocks per row, a pitch of 64 bytes in DXT1. Level 5 has
            // side 2 and is rounded up to one block.
            const u32       side = 64 >> level, perRow = (side + 3) / 4;
            std::vector<u8> data((size_t)perRow * perRow * blockBytes);
            DdiTextureBlt(id, data.data(), r.format, perRow * blockBytes, level);
            u8 rgba[16 * 4];
            squish::Decompress(rgba, data.data(), r.squishFlags);
            // One pixel is enough, because the file repeats the same block over the whole level.
            const u8* p = rgba;
            if (three) {
                // Index 3 must stay transparent on tinted and untinted levels alike, which shows
                // that the block kept its mode.
                EXPECT_EQ(p[3], 0) << r.name << " level " << level;
                continue;
            }
            if (level == 0 || level == 5) {
                // The untouched colour is a grey: 0x8410 decodes to 132, 130, 132 and 0x4208 to
                // 66, 65, 66. Red and blue are therefore equal, and green can differ by one or
                // two.
                EXPECT_TRUE(p[0] > 60 && p[0] == p[2] && p[1] > 60) << r.name << " level " << level;
                continue;
            }
            // Levels 3 and 4 share the blue tint, and level 4, with side 4, is the last one with
            // 16 pixels.
            const u32 channel = level == 1 ? 0 : level == 2 ? 1 : 2;
            for (u32 c = 0; c < 3; ++c)
                EXPECT_EQ(p[c] > 200, c == channel) << r.name << " level " << level << " channel " << c;
            EXPECT_EQ(p[3], 255) << r.name << " level " << level;
        }
        HandleClose(tex);
    }
    // What cannot be tinted is white: a missing file and a sides that are not powers of two (with
    // their messages), and an image that is not DXT.
    const std::vector<u8> plain = Dds(0, 16, 0, 0), odd = Dds(0x31545844, 12, 0x8410, 0x4208);
    std::ofstream(Path("plain.dds"), std::ios::binary).write((const char*)plain.data(), (std::streamsize)plain.size());
    std::ofstream(Path("odd.dds"), std::ios::binary).write((const char*)odd.data(), (std::streamsize)odd.size());
    // The comparison goes through the object, since the loader returns a handle that the test
    // closes itself.
    const auto white = HandleGetObject(MdlTexDefaultTexture(MDL_TEX_WHITE), GR_HANDLE_KEY_TEXTURE);
    for (const char* name : {"absent.dds", "odd.dds", "plain.dds"}) {
        MapLogCapture    log;
        const HGrTexture tex = MdlTexLoadTexture(nullptr, WidePath(name).c_str());
        EXPECT_EQ(HandleGetObject(tex, GR_HANDLE_KEY_TEXTURE), white) << name;
        if (std::string(name) == "absent.dds") {
            EXPECT_TRUE(log.Has("MdlTex: can't load texture")) << name;
        }
        if (std::string(name) == "odd.dds") {
            EXPECT_TRUE(log.Has("MdlTex: Invalid texture dimensions")) << name;
        }
        HandleClose(tex);
    }
}

// The built-ins are not replaced here, so the lookup goes to the real shader data, and the
// recorded block must be the very one that PostProcShaderFindMaterial returns for the name.
TEST_F(MdlTexBuildTest, BuiltInShaderDataServesTheGlowForms) {
    // The model glow materials and program of the built-in shader data, by nominal size and mode.
    const struct {
        u32         caps, id, sort, mode;
        const char* material;
    } rows[] = {
        {0x8000, 2, 0, 0, "ModelGlow446Mode0"}, {0x8000, 2, 2, 0, "ModelGlow405Mode0"},
        {0x8000, 2, 0, 1, "ModelGlow446Mode1"}, {0x8000, 2, 2, 1, "ModelGlow405Mode1"},
        {0x8000, 3, 0, 1, "ModelGlow514Mode1"}, {0x8200, 2, 0, 0, nullptr},
    };
    // Filled by the one row with caps 0x8200 and compared after the loop with a second request for
    // the program.
    HGrMaterialProgram glow = nullptr;
    for (const auto& r : rows) {
        g_calls.clear();
        g_caps = r.caps;
        ModelSetMaterialMode(r.mode);
        const MdlLayers l = Layers({{0, 0}, {13, 0}, {14, 0}});
        ASSERT_NE(Keep(MdlTexMakeShaderMaterial(r.id, l, 0x80, r.sort, nullptr, false)), nullptr) << r.id;
        ASSERT_EQ(g_calls.size(), 1u);
        if (r.material) {
            const PostProcShaderMaterial* m = PostProcShaderFindMaterial(r.material);
            ASSERT_NE(m, nullptr) << r.material;
            EXPECT_EQ(g_calls[0].kind, "data");
            // Compares addresses, so a copy of the block would fail even if its bytes were equal.
            EXPECT_EQ(g_calls[0].data, m->data) << r.material;
            EXPECT_EQ(g_calls[0].bytes, m->bytes) << r.material;
        } else {
            EXPECT_EQ(g_calls[0].kind, "program");
            glow = g_calls[0].program;
        }
    }
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(MdlTexGlowProgram(), glow);  // made once
    ModelSetMaterialMode(0);
}
