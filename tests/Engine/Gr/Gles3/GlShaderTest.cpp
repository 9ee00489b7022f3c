// Material shader objects: the object table with both kinds stood in by the tests' own objects,
// the generator key of a draw, and on Mesa the program records, samplers, uniform block, location
// table and material constants of GlShaderSelect, checked by drawing and reading GL's state back.
#include "Engine/Gr/Gles3/GlShader.h"

#include "Engine/Gr/Gles3/GlFvf.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderConst.h"
#include "Engine/Gr/Gles3/GlShaderGenTss.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlShaderState.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"

#include "GlCallShim.h"
#include "Support/Gl/GlFakeShader.h"
#include "Support/Gl/GlBinaryChunkKit.h"
#include "Support/Gl/GlTestContext.h"
#include "Support/ShaderAsm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Object table -----------------------------------------------------------------------------------
// The kinds as the tests make them: the precompiled kind has passes only when s_binaryPasses says so.
enum Kind { KIND_BINARY = 1, KIND_STAGE = 2 };
// A fake object that remembers which maker produced it, so a test can tell which kind the lookup
// settled on. The vector holds the given number of default passes; 0 makes an object without
// usable data.
struct CKindShader : CGlFakeShader {
    CKindShader(GlContext* context, u32 id, Kind kind, u32 passes)
        : CGlFakeShader(context, id, std::vector<GlFakePass>(passes)), m_kind(kind) {}
    Kind m_kind;
};
// Shared by the free-function makers, which have no fixture to reach. The pass counts are read
// when an object is made, so changing one affects later objects and not existing ones.
u32 s_binaryPasses, s_binaryMade, s_stageMade, s_stagePasses;
u32 s_precompiled = 0;  // shader ids the core has precompiled data for: bit per id

// Ids from 32 up answer no before the shift, which would be undefined for such counts; the tests
// go as high as 4000.
u32 ShaderQuery(u32 shaderId) {
    return shaderId < 32 && (s_precompiled >> shaderId & 1);
}
// Counts the object even if the lookup throws it away afterwards for having no passes, which is
// how the tests see that the precompiled kind was tried first.
CGlShader* MakeBinary(GlContext* context, u32 id) {
    ++s_binaryMade;
    return new CKindShader(context, id, KIND_BINARY, s_binaryPasses);
}
CGlShader* MakeStage(GlContext* context, u32 id) {
    ++s_stageMade;
    return new CKindShader(context, id, KIND_STAGE, s_stagePasses);
}

// Needs no GL: both makers are replaced by ones that build fake objects, leaving the table logic
// itself under test.
class GlShaderTableTest : public testing::Test {
protected:
    void SetUp() override {
        // The makers are kept outside the context, so the former pair is saved here and put back
        // in TearDown; otherwise later tests in the process would get the fakes.
        m_before                           = GlShaderSetKinds({MakeBinary, MakeStage});
        m_context.callbacks.ShaderQuery    = ShaderQuery;
        s_binaryPasses = s_binaryMade = s_stageMade = 0;
        s_stagePasses                               = 1;
        s_precompiled                               = 0;
    }
    void TearDown() override {
        // Ends only because deleting an object takes it out of the list, so that Head() moves on
        // and finally returns null.
        while (CGlShader* shader = m_context.shaderList.Head())
            delete shader;
        GlShaderSetKinds(m_before);
    }
    // The cast holds because both makers installed by SetUp create a CKindShader. An id beyond the
    // array throws from at() instead of reading past its end.
    Kind KindOf(u32 id) { return static_cast<CKindShader*>(m_context.shaderArray.at(id))->m_kind; }

    GlContext     m_context;
    GlShaderKinds m_before;
};

TEST_F(GlShaderTableTest, FirstUseMakesTheKindTheCoreDataAllows) {
    struct Row {
        // binaryMade is the number of precompiled objects tried, which is 1 in the last row even
        // though a stage object ends up in the table.
        const char* what;
        bool        precompiled;
        u32         binaryPasses;
        Kind        kind;
        u32         binaryMade;
    };
    const Row rows[] = {
        {"no precompiled data: texture stages directly", false, 2, KIND_STAGE, 0},
        {"precompiled data with passes", true, 2, KIND_BINARY, 1},
        {"precompiled data without a usable technique", true, 0, KIND_STAGE, 1},
    };
    // The counter of live objects is shared by the whole process, so the check at the end is made
    // against this starting value.
    const int alive = CGlFakeShader::s_alive;
    u32       id    = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        s_binaryMade = s_stageMade = 0;
        s_binaryPasses             = row.binaryPasses;
        // Marks just this row's id as having precompiled data. Ids run 3, 4, 5, so the last row
        // sets bit 5.
        s_precompiled              = row.precompiled ? 1u << id : 0;
        CGlShader* shader          = GlShaderGet(&m_context, id);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(m_context.shaderArray.at(id), shader);
        EXPECT_EQ(shader->m_shaderId, id);
        EXPECT_EQ(KindOf(id), row.kind);
        EXPECT_EQ(s_binaryMade, row.binaryMade);
        // Found, not made, the second time.
        EXPECT_EQ(GlShaderGet(&m_context, id), shader);
        // One object per row, plus one where the precompiled object was made and then replaced: 1,
        // 1 and 2. The second lookup must add nothing to these.
        EXPECT_EQ(s_binaryMade + s_stageMade, 1u + (row.binaryMade && row.kind == KIND_STAGE));
        ++id;
    }
    // The discarded precompiled object left the list: two of the three objects are texture stages.
    EXPECT_EQ(CGlFakeShader::s_alive, alive + 3);
}

TEST_F(GlShaderTableTest, TheArrayGrowsToTheIdWithEmptySlots) {
    // Id 40 needs 41 slots. The lookup of id 2 afterwards fits, and must not shrink the array.
    GlShaderGet(&m_context, 40);
    ASSERT_EQ(m_context.shaderArray.size(), 41u);
    for (u32 id = 0; id < 40; ++id)
        EXPECT_EQ(m_context.shaderArray[id], nullptr) << id;
    GlShaderGet(&m_context, 2);
    EXPECT_EQ(m_context.shaderArray.size(), 41u);
}

TEST_F(GlShaderTableTest, PrepareAnswersZeroOnlyForUsableData) {
    s_stagePasses = 1;
    EXPECT_EQ(GlShaderPrepare(&m_context, 1), 0u);
    s_stagePasses = 0;  // the core cannot give the passes yet
    EXPECT_EQ(GlShaderPrepare(&m_context, 2), GL_SHADER_NOT_READY);
    // Id 1 was made while passes were available and keeps them: the lookup finds the existing
    // object, and the changed count applies to new ones.
    EXPECT_EQ(GlShaderPrepare(&m_context, 1), 0u);
}

TEST_F(GlShaderTableTest, ReleaseDestroysTheObjectAndEmptiesTheSlot) {
    const int alive = CGlFakeShader::s_alive;
    GlShaderGet(&m_context, 5);
    GlShaderRelease(&m_context, 5);
    EXPECT_EQ(m_context.shaderArray[5], nullptr);
    EXPECT_TRUE(m_context.shaderList.IsEmpty());
    EXPECT_EQ(CGlFakeShader::s_alive, alive);
    // Ids without an object, within the array and past it, release nothing.
    GlShaderRelease(&m_context, 5);
    GlShaderRelease(&m_context, 4000);
    // Id 5 left six slots, and releasing id 4000 must not grow the array just to find nothing
    // there.
    EXPECT_EQ(m_context.shaderArray.size(), 6u);
    // The id is made again on its next use.
    EXPECT_NE(GlShaderGet(&m_context, 5), nullptr);
}

TEST_F(GlShaderTableTest, ApplyPassTellsTheLastPassAndSkipsObjectsWithoutPasses) {
    u32                      samplerCount = 0, layers[GL_PASS_OUTPUTS], texCount = 0, texGen[GL_PASS_OUTPUTS],
        index[GL_PASS_OUTPUTS], flags = 0;
    const GlShaderConstList* constants = nullptr;
    bool                     last      = false;

    // An object without passes must answer 0 without being applied and without becoming the
    // selected shader.
    s_stagePasses     = 0;
    const int applied = CGlFakeShader::s_applied;
    EXPECT_EQ(GlShaderApplyPass(&m_context, 1, 0, &constants, &samplerCount, layers, &texCount, texGen, index,
                                &flags, &last),
              0u);
    EXPECT_EQ(CGlFakeShader::s_applied, applied);
    EXPECT_EQ(m_context.drawSelected.shader, nullptr);

    // Id 2 is used from here on, because id 1 already exists without passes and would not be made
    // again.
    s_stagePasses = 2;
    struct Row {
        u32  pass;
        u32  result;
        bool last;
    };
    // With two passes, pass 0 applies and is not the last, pass 1 applies and is, and pass 2 is
    // past the end: the result is 0 and the flag false.
    for (const Row& row : {Row{0, 1, false}, Row{1, 1, true}, Row{2, 0, false}}) {
        // Starts from the opposite of the expected answer, so a call that forgets to write the
        // flag fails.
        last = !row.last;
        EXPECT_EQ(GlShaderApplyPass(&m_context, 2, row.pass, &constants, &samplerCount, layers, &texCount, texGen,
                                    index, &flags, &last),
                  row.result)
            << row.pass;
        EXPECT_EQ(last, row.last) << row.pass;
        // Holds for the pass past the end as well: the object has passes, so it stays selected.
        EXPECT_EQ(m_context.drawSelected.shader, m_context.shaderArray[2]);
    }
}

// ---- Generator key ----------------------------------------------------------------------------------
TEST(GlShaderGenKeyRows, FogHazeModeAndLights) {
    // The rows fix the layout of the key: directional lights in bits 0 to 2, point lights in bits
    // 3 to 5, haze at 0x40, no fog at 0x80 and the vertex mode from bit 8 up. Mode 1 with two
    // directional and three point lights gives 0x100 | 3 << 3 | 2 = 0x11A. Light counts stop at 7,
    // so that eight cannot spill into the neighbouring field. Haze appears only while fog is on.
    struct Row {
        const char* what;
        bool        fog, haze;
        u32         drawFlags, vertexMode, dirLights, pointLights;
        u32         key;
    };
    const Row rows[] = {
        {"fog off: no fog", false, false, 0, 0, 0, 0, 0x80},
        {"linear fog", true, false, 0, 0, 0, 0, 0x00},
        {"haze", true, true, 0, 0, 0, 0, 0x40},
        {"draw without fog wins over haze", true, true, GL_DRAW_NO_FOG, 0, 0, 0, 0x80},
        {"haze off under fog off", false, true, 0, 0, 0, 0, 0x80},
        {"lights and mode word", true, false, 0, 1, 2, 3, 0x11A},
        {"draw flag 0x800 sets mode bit 3", true, false, GL_DRAW_VERTEX_MODE_8, 1, 0, 0, 0x900},
        {"eight lights of each kind keep seven", true, false, 0, 0, 8, 8, 0x3F},
        {"eight point lights only", true, false, 0, 0, 1, 8, 0x39},
        {"mode 0x10, seven and one lights, no fog", false, false, 0, 0x10, 7, 1, 0x108F},
    };
    for (const Row& row : rows) {
        GlContext context;
        // Writes the state by hand, since the setter could call GL and this test has no context.
        // The bit declares the value stored next to it as set, also when that value is 0.
        context.renderSet[0] |= 1u << DRS_FOGENABLE;
        context.renderState[DRS_FOGENABLE] = row.fog;
        context.hazeEnabled                = row.haze;
        EXPECT_EQ(GlShaderGenKey(&context, row.drawFlags, row.vertexMode, row.dirLights, row.pointLights), row.key)
            << row.what;
    }
}

// ---- Programs and constants on Mesa -----------------------------------------------------------------

// The core's material constants: "tint" 3, "scale" 5, "unset" 9; the device has six constants.
const char* MatConstName(u32 id) {
    // Null for other ids. Id 9 has a name but lies past the six device constants, so it has a
    // value only if the draw supplies one.
    return id == 3 ? "tint" : id == 5 ? "scale" : id == 9 ? "unset" : nullptr;
}
// The inverse of the lookup above. Names other than the first two fall to 9, which is enough
// because the third material constant of the test shader is "unset".
u32 ShaderMatConstRegister(const char* name, u32) {
    return std::strcmp(name, "tint") == 0 ? 3 : std::strcmp(name, "scale") == 0 ? 5 : 9;
}
// Indices 3 and 5 lie inside, 9 does not. The callback hands out this array itself and no copy, so
// a value written here is what a later draw finds.
float s_device[6][4];
void  DeviceGetConstants(u32, u32* count, const float (**values)[4]) {
    *count  = 6;
    *values = s_device;
}

// Colour = tint x scale + unset, at the position given through grWorldViewProj.
const char* TINT_VS =
    "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmul r0, c4, c5\nadd oD0, r0, c6\nmov oT0, v0\n";
// Passes the vertex colour through, so a pixel read back shows what the vertex shader computed
// from its constants.
const char* SHADER_COLOR_PS = "ps_2_0\ndcl v0\nmov oC0, v0\n";
// Reads two samplers, so that a test can tell a unit assigned by index from one left at GL's
// initial 0.
const char* TWO_SAMPLER_PS =
    "ps_2_0\ndcl t0\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\ntexld r1, t0, s1\nadd r0, r0, r1\nmov oC0, r0\n";

// Fixture with a real shader cache and real GL programs but fake shader objects, which let a test
// dictate the pass that GlShaderSelect has to turn into a program. One draw is MakeObject, then
// Draw, then, where the colour matters, Render.
class GlShaderSelectTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        m_context.callbacks.MatConstRegister   = ShaderMatConstRegister;
        m_context.callbacks.MatConstGetName    = MatConstName;
        m_context.callbacks.DeviceGetConstants = DeviceGetConstants;
        // The array outlives the fixture, so values from an earlier test would otherwise feed this
        // one.
        std::memset(s_device, 0, sizeof(s_device));
        GlStateInit(&m_context);
        // With culling off, the winding of the test triangle cannot make it vanish.
        GlStateSetRender(&m_context, DRS_CULLMODE, 1);  // none
        // Objects are constructed directly in these tests, so their slots must exist beforehand;
        // ids up to 7 fit.
        m_context.shaderArray.resize(8);
        // Each constant is its first register in the low half and its register count in the high
        // half. They must match the assembly text: the matrix takes c0 to c3, and the three
        // material constants c4, c5 and c6.
        m_vsData = KitShaderData(ShaderAssemble(TINT_VS),
                                  {{"grWorldViewProj", 0 | 4 << 16}, {"tint", 4 | 1 << 16}, {"scale", 5 | 1 << 16},
                                   {"unset", 6 | 1 << 16}});
        m_psData = KitShaderData(ShaderAssemble(SHADER_COLOR_PS), {});
        m_vsId   = GlShaderCacheAddShaderData(m_context.shaderCache, DdiShaderDataAt(m_vsData.data()), 1);
        m_psId   = GlShaderCacheAddShaderData(m_context.shaderCache, DdiShaderDataAt(m_psData.data()), 1);
        const GlShaderConstList* unused = nullptr;
        m_fragment = GlShaderCacheGetPixelShader(m_context.shaderCache, &unused, m_psId, 0, 0);
        // The cache can answer with its default fragment shader. The test colours would then mean
        // nothing, so the set-up stops here if the translated one did not come back.
        ASSERT_NE(m_fragment, GlShaderCacheGetDefaultFragmentShader(m_context.shaderCache));
    }
    void TearDown() override {
        // Destroys the shader objects a test created as well as the GL state, while the context is
        // still there.
        GlStateShutdown(&m_context);
        GlTest::TearDown();
    }

    // An object of one pass drawing with the material vertex shader and the colour pixel shader.
    CGlFakeShader* MakeObject(u32 id, u32 fragmentShader = 0, u32 samplers = 0) {
        GlFakePass pass;
        // A fragment shader of 0 stands for the fixture's own, so a test passes one just when it
        // wants a different pair.
        pass.fragmentShader = fragmentShader ? fragmentShader : m_fragment;
        pass.pixelShaderId  = m_psId;
        pass.samplerCount   = samplers;
        pass.vertexShaderId = m_vsId;
        // The object registers itself with the context, which destroys it on shutdown or release.
        // The returned pointer is for looking at it and not for deleting it.
        return new CGlFakeShader(&m_context, id, {pass});
    }
    // The draw path's part: apply the pass, then select.
    void Draw(u32 id, const std::vector<GlMatConstValue>& values) {
        u32                      samplerCount = 0, layers[GL_PASS_OUTPUTS], texCount = 0, texGen[GL_PASS_OUTPUTS],
            index[GL_PASS_OUTPUTS], flags = 0;
        const GlShaderConstList* constants = nullptr;
        bool                     last      = false;
        // Applying the pass comes before selecting, because it makes this object the current one
        // in the context. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_EQ(GlShaderApplyPass(&m_context, id, 0, &constants, &samplerCount, layers, &texCount, texGen, index,
                                    &flags, &last),
                  1u);
        // Fields not set below stay zero, which means no lights and no draw flags.
        GlShaderDraw draw{};
        draw.context       = &m_context;
        draw.shaderId      = id;
        draw.fvf           = GR_FVF_POSITION;
        // Borrowed from the caller's vector, so it is valid for the call to GlShaderSelect and
        // must not be used later.
        draw.constants     = values.data();
        draw.constantCount = (u32)values.size();
        draw.locations     = m_locations;
        GlShaderSelect(&draw);
    }
    // Draws a triangle over the target with the selected program and reads the centre pixel.
    std::vector<u8> Render() {
        // A table entry holds the uniform location in its low 16 bits and the register count in
        // its high 16, so the matrix goes out as four vectors.
        const u32 wvp = m_locations[SHADER_CONST_WORLD_VIEW_PROJ];
        EXPECT_NE(wvp, GL_LOCATION_NONE);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glUniform4fv((GLint)(wvp & 0xFFFF), (GLsizei)(wvp >> 16), identity);
        // With the identity matrix these corners are clip coordinates. (-1, -1), (3, -1) and (-1,
        // 3) enclose the whole -1 to 1 square, so the centre pixel is covered whatever the target
        // size.
        const float triangle[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
        GlTestDrawVertices(GR_FVF_POSITION, triangle, sizeof(triangle));
        const std::vector<u8> pixels = m_gl.ReadPixels();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        // Byte offset of the centre pixel at four bytes per pixel, calculated in size_t.
        const size_t at = ((size_t)m_gl.Height() / 2 * m_gl.Width() + m_gl.Width() / 2) * 4;
        return {pixels.begin() + (long)at, pixels.begin() + (long)at + 4};
    }
    // Reads an integer uniform of the selected program, which for a sampler is its texture unit.
    // The -1 start is no valid unit, so a failed query cannot pass for unit 0.
    GLint Uniform(const char* name) {
        GLint value = -1;
        glGetUniformiv(m_context.drawSelected.program->program,
                       glGetUniformLocation(m_context.drawSelected.program->program, name), &value);
        return value;
    }

    GlContext        m_context;
    std::vector<u32> m_vsData, m_psData;
    u32              m_vsId = 0, m_psId = 0, m_fragment = 0;
    // One word per built-in constant. GL_CONST_MATERIAL is the first id after them, so it serves
    // as the table size.
    u32              m_locations[GL_CONST_MATERIAL];
};

// Material constants reach the program (drawn and read back) and are sent only when they change.
TEST_F(GlShaderSelectTest, MaterialConstantsAreSentOnlyWhenTheyChange) {
    MakeObject(1);
    s_device[5][0] = s_device[5][1] = s_device[5][2] = s_device[5][3] = 1.0f;  // "scale" from the device
    // Green alone is halved, so the green channel shows whether scale was applied and from which
    // source.
    s_device[5][1]                                                    = 0.5f;
    struct Row {
        const char*                  what;
        std::vector<GlMatConstValue> values;
        u32                          uniformCalls;
        u8                           rgb[3];
    };
    // Rows build on each other, since the cached values of the previous draw decide what is sent.
    // In the first, red is 0.2 x 255 = 51, green 0.4 x 0.5 x 255 = 51 and blue 0.6 x 255 = 153. In
    // the last, the draw's scale of 1 lifts green to 0.4 x 255 = 102, at the cost of one call.
    const Row rows[] = {
        {"first draw: tint from the draw, scale from the device, unset skipped",
         {{3, {0.2f, 0.4f, 0.6f, 1.0f}}}, 2, {51, 51, 153}},
        {"the same values again", {{3, {0.2f, 0.4f, 0.6f, 1.0f}}}, 0, {51, 51, 153}},
        {"tint changed", {{3, {0.4f, 0.4f, 0.6f, 1.0f}}}, 1, {102, 51, 153}},
        {"the draw gives scale too, same value as the device's", {{3, {0.4f, 0.4f, 0.6f, 1.0f}}, {5, {1, 0.5f, 1, 1}}},
         0, {102, 51, 153}},
        {"the draw's scale wins over the device's", {{3, {0.4f, 0.4f, 0.6f, 1.0f}}, {5, {1, 1, 1, 1}}}, 1,
         {102, 102, 153}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GlShimClear();
        Draw(1, row.values);
        // Counted before Render, which sends the matrix by a different GL function, and the log is
        // cleared at the start of the next row.
        EXPECT_EQ(GlShimCount("glUniform4f"), row.uniformCalls);
        const std::vector<u8> pixel = Render();
        // One step of tolerance for the rounding to eight bits.
        EXPECT_NEAR(pixel[0], row.rgb[0], 1);
        EXPECT_NEAR(pixel[1], row.rgb[1], 1);
        EXPECT_NEAR(pixel[2], row.rgb[2], 1);
    }
}

// The same program with the graphics core's own named constants behind slots 24 and 25: the ids
// the cache registers are the core's, and the values found by them reach the program.
std::vector<float> s_coreDevice;  // four floats per constant id
// The count is in constants of four floats, hence the division. The pointer goes into the vector
// and stays good until the vector is assigned again.
void CoreDeviceGetConstants(u32, u32* count, const float (**values)[4]) {
    *count  = (u32)s_coreDevice.size() / 4;
    *values = (const float (*)[4])s_coreDevice.data();
}

// Keeps the shaders of the base fixture but swaps its invented constant names and ids for those of
// the graphics core.
class GlShaderCoreConstantsTest : public GlShaderSelectTest {
protected:
    void SetUp() override {
        // The base set-up installs its own callbacks, so it has to run before they are replaced.
        GlShaderSelectTest::SetUp();
        m_context.callbacks.MatConstRegister   = GrMatConstRegister;
        m_context.callbacks.MatConstGetName    = GrMatConstGetName;
        m_context.callbacks.DeviceGetConstants = CoreDeviceGetConstants;
    }
};

TEST_F(GlShaderCoreConstantsTest, ConstantsNamedByTheCoreReachTheProgram) {
    MakeObject(1);
    const u32 tint = GrMatConstGetId("tint"), scale = GrMatConstGetId("scale"), unset = GrMatConstGetId("unset");
    // The core chooses the ids, so the store is sized to the largest one: four floats for each id
    // from 0 up to and including it. Being zeroed, it supplies "unset" as 0, which leaves the sum
    // in the shader unchanged.
    s_coreDevice.assign(((size_t)std::max({tint, scale, unset}) + 1) * 4, 0.0f);
    const float deviceScale[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    std::memcpy(&s_coreDevice[(size_t)scale * 4], deviceScale, sizeof deviceScale);
    // The draw supplies tint alone; scale must be found through its core id in the device store.
    // The colour is the same as in the first row of the previous test.
    Draw(1, {{tint, {0.2f, 0.4f, 0.6f, 1.0f}}});
    const std::vector<u8> pixel = Render();
    EXPECT_NEAR(pixel[0], 51, 1);
    EXPECT_NEAR(pixel[1], 51, 1);
    EXPECT_NEAR(pixel[2], 153, 1);
    // The cache registered each name once, with the program's register count.
    for (u32 id : {tint, scale, unset})
        EXPECT_EQ(IGrMatConstGetRegisterCount(id), 1u) << GrMatConstGetName(id);
}

TEST_F(GlShaderSelectTest, LocationTableHoldsRegistersAndLocationsOfBuiltInsOnly) {
    MakeObject(1);
    // Fills the table with a value that is neither a plausible entry nor the "none" marker, so a
    // slot that GlShaderSelect leaves unwritten shows up.
    for (u32& word : m_locations)
        word = 0x12345678;
    Draw(1, {});
    const GLint wvp = glGetUniformLocation(m_context.drawSelected.program->program, "grWorldViewProj");
    ASSERT_GE(wvp, 0);
    // Four registers in the high half, and the location GL reports in the low half.
    EXPECT_EQ(m_locations[SHADER_CONST_WORLD_VIEW_PROJ], 4u << 16 | (u32)wvp);
    // No grBones (nor any other built-in) in this program: all ones.
    for (u32 id = 0; id < GL_CONST_MATERIAL; ++id)
        EXPECT_TRUE(id == SHADER_CONST_WORLD_VIEW_PROJ || m_locations[id] == GL_LOCATION_NONE) << id;
}

TEST_F(GlShaderSelectTest, OneProgramPerPairAndObjectSwitchedOnlyWhenTheRecordChanges) {
    CGlFakeShader* first = MakeObject(1);
    MakeObject(2);
    struct Row {
        u32 object;
        u32 links;
        u32 uses;
    };
    // Object 2 uses the same pair of shaders but links a program of its own, as programs belong to
    // their object. Returning to object 1 in the last row switches programs without linking, and
    // repeating an object does neither.
    const Row rows[] = {{1, 1, 1}, {1, 0, 0}, {2, 1, 1}, {2, 0, 0}, {1, 0, 1}};
    for (const Row& row : rows) {
        GlShimClear();
        Draw(row.object, {});
        EXPECT_EQ(GlShimCount("glLinkProgram"), row.links) << row.object;
        EXPECT_EQ(GlShimCount("glUseProgram"), row.uses) << row.object;
        EXPECT_EQ(m_context.drawSelected.program->fragmentShader, m_fragment);
    }
    // Three draws with object 1 used one pair, so it holds one record.
    EXPECT_EQ(first->m_programs.size(), 1u);
    // Destroying the object deletes its program and forgets the current record it held.
    const GLuint program = m_context.drawSelected.program->program;
    // The last row left object 1 current, so releasing it must also clear the context's pointers
    // to it, or they would dangle.
    GlShaderRelease(&m_context, 1);
    glUseProgram(0);  // GL deletes a program in use when it stops being used
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(m_context.drawSelected.program, nullptr);
    EXPECT_EQ(m_context.drawSelected.shader, nullptr);
}

TEST_F(GlShaderSelectTest, NewProgramBindsSamplersDepthUnitAndUniformBlock) {
    const std::vector<u32>   data = KitShaderData(ShaderAssemble(TWO_SAMPLER_PS), {});
    const u32                id   = GlShaderCacheAddShaderData(m_context.shaderCache, DdiShaderDataAt(data.data()), 1);
    const GlShaderConstList* unused   = nullptr;
    const u32                fragment = GlShaderCacheGetPixelShader(m_context.shaderCache, &unused, id, 0, 0);
    MakeObject(1, fragment, 2);
    GlShimClear();
    Draw(1, {});
    // The default program would make the queries below answer for the wrong uniforms.
    ASSERT_FALSE(m_context.drawSelected.program->isDefault);
    // Sampler uniforms start at 0 in a newly linked program, so s_tex1 and the depth sampler show
    // that the units were really assigned.
    EXPECT_EQ(Uniform("s_tex0"), 0);
    EXPECT_EQ(Uniform("s_tex1"), 1);
    EXPECT_EQ(Uniform("s_fragmentDepth"), (GLint)GL_DEPTH_SAMPLER_UNIT);
    EXPECT_EQ(GlShimCount("glUniformBlockBinding"), 1u);
    const GLuint program = m_context.drawSelected.program->program;
    GLint        binding = -1;
    glGetActiveUniformBlockiv(program, glGetUniformBlockIndex(program, "GlFragmentRenderState"),
                              GL_UNIFORM_BLOCK_BINDING, &binding);
    EXPECT_EQ(binding, (GLint)GL_UNIFORM_BINDING_FRAGMENT_STATE);
    GlShaderCacheRelease(m_context.shaderCache, id);
}

// A pair that does not link draws with the default program, which outlives the object.
TEST_F(GlShaderSelectTest, PairThatDoesNotLinkUsesTheDefaultProgram) {
    // The shader compiles by itself but reads an input that the vertex shader does not write,
    // which GL reports only when the two are linked.
    const char* text   = "#version 300 es\nprecision highp float;\nin vec4 v_missing;\nout vec4 fragColor;\n"
                         "void main () {\n  fragColor = v_missing;\n}\n";
    const u32 fragment = GlslCompileSource(GLSL_FRAGMENT_SHADER, (u32)std::strlen(text), text);
    ASSERT_NE(fragment, 0u);
    CGlFakeShader* object = MakeObject(1, fragment);
    Draw(1, {});
    const u32 defaultProgram = GlShaderCacheGetDefaultProgram(m_context.shaderCache);
    ASSERT_TRUE(m_context.drawSelected.program->isDefault);
    EXPECT_EQ(m_context.drawSelected.program->program, defaultProgram);
    // The failed pair still gets a record, one that points at the default program.
    EXPECT_EQ(object->m_programs.size(), 1u);
    GlShaderRelease(&m_context, 1);
    // Releasing the object drops its record but must not delete the default program, which belongs
    // to the cache and serves other pairs.
    EXPECT_TRUE(glIsProgram(defaultProgram));
    // Compiled by this test itself and not through the cache, so it is deleted here.
    glDeleteShader(fragment);
}

// A material constant at a location of 256 or more has no cached value: it is sent every draw.
// Mesa gives every element of the bone palette a location of its own, so a constant declared
// behind 300 palette registers lies past the cache.
TEST_F(GlShaderSelectTest, ConstantsPastTheCachedLocationsAreSentEveryDraw) {
    // The assembly reads c53 as a fixed register. The loop below finds that operand by its full
    // token and sets the bit that makes it relative to a0.x, turning it into a read from the
    // palette.
    std::vector<u32> tokens = ShaderAssemble("vs_1_1\ndcl_position v0\ndcl_blendindices v1\nmov a0.x, v1.x\n"
                                             "add oD0, c53, c4\nmov oPos, v0\n");
    for (u32& token : tokens)  // the palette read relative to a0.x
        if (token == (0x80000000u | 2u << 28 | 0xE4u << 16 | 53u))
            token |= 0x2000;
    // The palette starts at c53 and takes 300 registers, which at three per bone matches the bone
    // count of 100 set below. Tint stays in c4.
    const std::vector<u32> data =
        KitShaderData(tokens, {{"grBones", 53 | 300 << 16}, {"tint", 4 | 1 << 16}});
    const u32  id   = GlShaderCacheAddShaderData(m_context.shaderCache, DdiShaderDataAt(data.data()), 1);
    // Built by hand because MakeObject uses the fixture's vertex shader.
    GlFakePass pass;
    pass.fragmentShader = m_fragment;
    pass.pixelShaderId  = m_psId;
    pass.vertexShaderId = id;
    new CGlFakeShader(&m_context, 4, {pass});
    m_context.boneCount = 100;
    const std::vector<GlMatConstValue> values = {{3, {0.2f, 0.4f, 0.6f, 1.0f}}};
    GlShimClear();
    Draw(4, values);
    ASSERT_FALSE(m_context.drawSelected.program->isDefault);
    const GLint tint = glGetUniformLocation(m_context.drawSelected.program->program, "tint");
    ASSERT_GE(tint, (GLint)GL_PROGRAM_CACHED_LOCATIONS) << "the driver packs locations differently";
    // Confirms that the palette really has the size that pushes tint beyond the cached locations.
    EXPECT_EQ(m_locations[SHADER_CONST_BONES] >> 16, 300u);
    Draw(4, values);
    // Both draws pass identical values, so a cached constant would be sent once. Two calls mean
    // one per draw.
    EXPECT_EQ(GlShimCount("glUniform4f"), 2u);
    GlShaderRelease(&m_context, 4);
    GlShaderCacheRelease(m_context.shaderCache, id);
}

// The key GlShaderSelect builds reaches the generator: eight directional lights come as seven.
std::vector<u32> s_shaderGenFlags, s_genTexGen;
u32              s_genBones;
// Stands in for the vertex shader generator: it notes the arguments it was given and returns a
// minimal shader that transforms the position. The texture generation words are copied because the
// array belongs to the caller.
bool RecordingGenerator(std::vector<u32>* tokens, GlShaderConstList* constants, u32 genFlags, u32, u32 texGenCount,
                        const u32* texGen, u32 boneCount) {
    s_shaderGenFlags.push_back(genFlags);
    s_genTexGen.assign(texGen, texGen + texGenCount);
    s_genBones = boneCount;
    *tokens    = ShaderAssemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, v0\n");
    // Declares the matrix at c0 over four registers, as the assembly uses it. Without this entry
    // the program would not name the uniform, and the location check in the test would fail.
    constants->push_back({SHADER_CONST_WORLD_VIEW_PROJ, 0 | 4 << 16});
    return true;
}

TEST_F(GlShaderSelectTest, GeneratedVertexShaderGetsTheDrawsKey) {
    // Replaces the vertex generator alone; the fragment side keeps the regular one.
    GlShaderCacheSetGenerators(m_context.shaderCache, RecordingGenerator, GlShaderGenTssFragment);
    // No vertex shader id is given, so the vertex shader has to come from the generator.
    GlFakePass pass;
    pass.fragmentShader = m_fragment;
    pass.vertexMode     = 1;
    pass.texGen         = {0x2028, 1};
    new CGlFakeShader(&m_context, 3, {pass});
    m_context.boneCount = 5;
    // With fog on, the no-fog bit 0x80 stays out of the expected key.
    GlStateSetRender(&m_context, DRS_FOGENABLE, 1);
    // The recording vector is global, so it is emptied for the count below to mean this draw.
    s_shaderGenFlags.clear();

    u32                      samplerCount = 0, layers[GL_PASS_OUTPUTS], texCount = 0, texGen[GL_PASS_OUTPUTS],
        index[GL_PASS_OUTPUTS], flags = 0;
    const GlShaderConstList* constants = nullptr;
    bool                     last      = false;
    ASSERT_EQ(GlShaderApplyPass(&m_context, 3, 0, &constants, &samplerCount, layers, &texCount, texGen, index, &flags,
                                &last),
              1u);
    // Filled in here and not through the Draw helper, which has no way to pass light counts.
    GlShaderDraw draw{};
    draw.context         = &m_context;
    draw.shaderId        = 3;
    draw.fvf             = GR_FVF_POSITION;
    draw.dirLightCount   = 8;
    draw.pointLightCount = 2;
    draw.locations       = m_locations;
    GlShaderSelect(&draw);
    ASSERT_EQ(s_shaderGenFlags.size(), 1u);
    // Mode 1 from bit 8, two point lights from bit 3 and the eight directional lights held to 7:
    // 0x100 | 0x10 | 7 = 0x117.
    EXPECT_EQ(s_shaderGenFlags[0], 0x100u | 2 << 3 | 7);
    EXPECT_EQ(s_genTexGen, (std::vector<u32>{0x2028, 1}));
    EXPECT_EQ(s_genBones, 5u);
    EXPECT_NE(m_locations[SHADER_CONST_WORLD_VIEW_PROJ], GL_LOCATION_NONE);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlShaderConstRows, RegisterCountsOfTheBuiltIns) {
    struct Row {
        const char* name;
        u32         bones;
        u32         registers;
    };
    // Projections take four registers, the other matrices three and plain vectors one. The bone
    // palette alone depends on the bone count, at three registers per bone: 67 x 3 = 201, and 0
    // without bones.
    const Row rows[] = {{"grProjection", 0, 4}, {"grView", 0, 3},       {"grViewProj", 0, 4},
                        {"grWorld", 0, 3},      {"grWorldView", 0, 3},  {"grWorldViewProj", 0, 4},
                        {"grLightAmbient", 0, 1}, {"grLightPtPos7", 0, 1}, {"grTexTrans0", 0, 3},
                        {"grTexTrans7", 0, 3},  {"grCameraPosition", 0, 1}, {"grHazeParams", 0, 1},
                        {"grBones", 0, 0},      {"grBones", 67, 201}};
    for (const Row& row : rows)
        EXPECT_EQ(GlShaderConstRegisters(GlShaderConstId(row.name), row.bones), row.registers) << row.name;
    // The first id past the built-ins has no fixed size, and the bone count passed along must not
    // give it one.
    EXPECT_EQ(GlShaderConstRegisters(GL_CONST_MATERIAL, 3), 0u);
}

}  // namespace
