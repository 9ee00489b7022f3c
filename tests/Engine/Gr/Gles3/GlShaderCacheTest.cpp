// The shader cache on Mesa: the defaults, shared records and reused ids, the whole-record check of
// outside shader data, material and generated vertex shaders with their fallbacks, pixel shaders
// and texture-stage fragment shaders by key.
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Gles3/GlShaderConst.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Shader/GrShaderChunk.h"
#include "Engine/Gr/GrFvf.h"

#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"
#include "Support/Gl/GlBinaryChunkKit.h"
#include "Support/Gl/GlTestContext.h"
#include "Support/ShaderAsm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The record is read from the vector's own storage, so the vector has to live through the call
// that uses it. A temporary passed straight in lasts until the end of the full expression, which
// is enough for the hash test.
const DdiShaderData* Data(const std::vector<u32>& words) {
    return DdiShaderDataAt(words.data());
}

std::vector<std::u16string> s_logged;
// Lower severities are dropped, so an empty s_logged means that no errors were logged, not that
// nothing was logged.
void RecordLog(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_logged.push_back(text);
}

u32 s_registered[2];  // the last material constant registration: register count, returned id
// The name is ignored. A test puts the id to hand out in s_registered[1] beforehand and reads the
// register count back from s_registered[0].
u32 CacheMatConstRegister(const char*, u32 registerCount) {
    s_registered[0] = registerCount;
    return s_registered[1];
}

// m4x4 reads the four registers c0 to c3, which is why the records built from this text declare
// the range 0 | 4 << 16: first register in the low half, register count in the high half.
const char* CACHE_VS_TEXT = "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n";
const char* CACHE_PS_TEXT = "ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c2\nmov oC0, r0\n";

// Each test runs on a new cache, so ids and kept shaders never carry over. The file's static
// variables do carry over, so a test that depends on the registration, generator or call-count
// values sets them itself.
class GlShaderCacheTest : public GlTest {
protected:
    // The callback is in place before the cache receives the context's address. The sink is
    // registered last, so errors logged while the cache is being created are not counted by the
    // tests.
    void SetUp() override {
        GlTest::SetUp();
        m_context.callbacks.MatConstRegister = CacheMatConstRegister;
        m_cache                              = GlShaderCacheCreate(&m_context);
        s_logged.clear();
        ASSERT_TRUE(LogSinkRegister(RecordLog));
    }
    // Undoes SetUp in reverse: the cache goes while the base fixture's GL set-up still stands, and
    // nothing logged during its destruction reaches s_logged.
    void TearDown() override {
        LogSinkUnregister(RecordLog);
        GlShaderCacheDestroy(m_cache);
        GlTest::TearDown();
    }

    // The cache is created from this object's address, so the fixture owns it and it outlasts the
    // cache, which TearDown destroys.
    GlContext      m_context;
    GlShaderCache* m_cache = nullptr;
};

TEST(GlShaderCacheText, DefaultTextsHaveTheirLengths) {
    EXPECT_EQ(std::strlen(GlShaderCacheDefaultFragmentText()), 116u);
    EXPECT_EQ(std::strlen(GlShaderCacheDefaultVertexText()), 136u);
}

// The default program draws a triangle magenta.
TEST_F(GlShaderCacheTest, DefaultProgramLinksAndDrawsMagenta) {
    const u32 program = GlShaderCacheGetDefaultProgram(m_cache);
    ASSERT_NE(program, 0u);
    EXPECT_EQ(GlShaderCacheGetDefaultProgram(m_cache), program);
    // One oversized triangle covers the whole clip square: its long edge x + y = 2 only touches
    // the corner (1, 1). The pixel read back is therefore covered wherever it lies in the
    // viewport.
    const float triangle[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    glUseProgram(program);
    // With no array buffer bound, glVertexAttribPointer takes its last argument as a client memory
    // address, so the local array is read directly by the draw.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, triangle);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    u8 pixel[4] = {};
    glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glDisableVertexAttribArray(0);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlShaderCacheTest, EqualDataSharesAnIdAndAFreedIdIsReused) {
    const std::vector<u32> vs = KitShaderData(ShaderAssemble(CACHE_VS_TEXT), {{"grWorldViewProj", 0 | 4 << 16}});
    // A copy with its own storage: sharing has to come from equal content, not from an equal
    // address. The next record differs from it in the constant name alone, which is enough for a
    // separate id.
    const std::vector<u32> same(vs);
    const std::vector<u32> renamed = KitShaderData(ShaderAssemble(CACHE_VS_TEXT), {{"grViewProj", 0 | 4 << 16}});
    // The last argument differs in each call, yet a and b still match, so it plays no part in the
    // comparison.
    const u32 a = GlShaderCacheAddShaderData(m_cache, Data(vs), 1);
    const u32 b = GlShaderCacheAddShaderData(m_cache, Data(same), 2);
    const u32 c = GlShaderCacheAddShaderData(m_cache, Data(renamed), 3);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(GlShaderCacheRefCount(m_cache, a), 2u);
    GlShaderCacheRelease(m_cache, a);
    EXPECT_EQ(GlShaderCacheRefCount(m_cache, a), 1u);
    GlShaderCacheRelease(m_cache, a);
    // Asking for the count of a fully released id is allowed and gives 0.
    EXPECT_EQ(GlShaderCacheRefCount(m_cache, a), 0u);
    const std::vector<u32> ps = KitShaderData(ShaderAssemble(CACHE_PS_TEXT));
    // The freed id goes to the next new record, even one of another shader type, while c stays in
    // use. An id kept after its last release can thus come to name a different shader.
    EXPECT_EQ(GlShaderCacheAddShaderData(m_cache, Data(ps), 4), a);
    EXPECT_TRUE(s_logged.empty());
}

// The hash is the byte-table hash over tokens, range words and name characters in one run.
TEST(GlShaderCacheHash, IsTheTableHashOverTokensRangesAndNames) {
    const std::vector<u32> tokens = {0xFFFE0101, 0x0000FFFF};
    const std::vector<u32> data   = KitShaderData(tokens, {{"ab", 0x00040000}, {"xyz", 0x00010007}});
    // The expected run is 8 token bytes, 8 range bytes and 5 name characters, 21 bytes in all.
    // Both ranges come before the first name; they are not interleaved with the names.
    std::vector<u8>        run(8);
    std::memcpy(run.data(), tokens.data(), 8);
    const u32 ranges[] = {0x00040000, 0x00010007};
    run.insert(run.end(), (const u8*)ranges, (const u8*)ranges + 8);
    // Only the characters are added, with no terminating zeros and no separator between the two
    // names.
    for (char ch : std::string("abxyz"))
        run.push_back((u8)ch);
    EXPECT_EQ(GrShaderDataHash(Data(data)), BlockHash(run.data(), (u32)run.size()));
    EXPECT_EQ(GrShaderDataHash(Data(KitShaderData(tokens))), BlockHash(tokens.data(), 8));
}

// Every broken record is refused with one log line; reads stay inside the exact-size copy.
TEST_F(GlShaderCacheTest, BrokenRecordsAreRefusedAndLogged) {
    // A sound record with one constant. Every case below changes a single word of a fresh copy, so
    // the refusal can be traced to that word.
    const std::vector<u32> good = KitShaderData({0xFFFE0101, 0x0000FFFF}, {{"grTime", 0x00010003}});
    struct Case {
        const char* what;
        u32         word;
        u32         value;
    };
    // The record's full length in bytes. The size word leaves out the first 8 bytes, so an intact
    // record holds end - 8 there, and end - 8 - 4 describes one that is a word shorter.
    const u32  end = (u32)good.size() * 4;
    const Case cases[] = {
        {"no tokens", 2, 0},
        {"tokens past the end", 2, 100},
        {"tokens inside the header", 3, (u32)-8},
        {"token array not aligned", 3, 17},
        {"size below the header", 1, 16},
        {"ranges past the end", 5, end},
        {"name offsets before the record", 6, (u32)-1000},
        {"name outside the record", 10, 64},
        {"name not terminated", 1, end - 8 - 4},  // drops the last word: "grTime\0" loses its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> bad(good);
        bad[c.word] = c.value;
        // Where the size word itself changes, the copy is cut to match it: 8 bytes for the
        // uncounted words, plus 3 to round up. A size of 16 leaves (16 + 8 + 3) / 4 = 6 words.
        if (c.word == 1)
            bad.resize((c.value + 8 + 3) / 4);
        s_logged.clear();
        EXPECT_EQ(GlShaderCacheAddShaderData(m_cache, Data(bad), 77), GL_SHADER_CACHE_NO_ID);
        ASSERT_EQ(s_logged.size(), 1u);
        EXPECT_EQ(s_logged[0], u"Invalid shader data for 77.");
    }
    // The unchanged record is accepted under the same number, so the refusals above come from the
    // altered words and not from the record's basic form.
    EXPECT_NE(GlShaderCacheAddShaderData(m_cache, Data(good), 77), GL_SHADER_CACHE_NO_ID);
}

// Built-in names keep their ids, other names become material constants; the list is sorted.
TEST_F(GlShaderCacheTest, MaterialVertexShaderAndItsConstants) {
    s_registered[1] = 5;
    // "tint" is listed first on purpose. Its id lies at or above GL_CONST_MATERIAL and so sorts
    // behind grWorldViewProj, which the order of the two constants below confirms.
    const std::vector<u32> data = KitShaderData(ShaderAssemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n"
                                                                "mul oD0, v0, c4\n"),
                                                 {{"tint", 4 | 1 << 16}, {"grWorldViewProj", 0 | 4 << 16}});
    const u32 id = GlShaderCacheAddShaderData(m_cache, Data(data), 1);
    const GlShaderConstList* constants = nullptr;
    const u32 shader = GlShaderCacheGetVertexShader(m_cache, &constants, id, 0, GR_FVF_POSITION, 0, nullptr, 0);
    ASSERT_NE(shader, 0u);
    EXPECT_NE(shader, GlShaderCacheGetDefaultVertexShader(m_cache));
    ASSERT_EQ(constants->size(), 2u);
    EXPECT_EQ((*constants)[0].id, SHADER_CONST_WORLD_VIEW_PROJ);
    EXPECT_EQ((*constants)[0].range, 0u | 4 << 16);
    EXPECT_EQ((*constants)[1].id, GL_CONST_MATERIAL + 5);
    // The count handed to the callback is the high half of tint's range, 4 | 1 << 16, which is 1.
    EXPECT_EQ(s_registered[0], 1u);
    // The generator flags and texture-coordinate words are no part of a material shader's key.
    const u32 texGen[] = {3};
    EXPECT_EQ(GlShaderCacheGetVertexShader(m_cache, &constants, id, 0x1A, GR_FVF_POSITION, 1, texGen, 0), shader);
    EXPECT_TRUE(s_logged.empty());
    GlShaderCacheRelease(m_cache, id);
}

TEST_F(GlShaderCacheTest, MaterialVertexShaderThatFailsUsesTheDefaultAndLogsOnce) {
    // This text assembles and its record is accepted; the failure comes later, when the shader is
    // translated on the first request.
    const std::vector<u32> data = KitShaderData(ShaderAssemble("vs_1_1\ndcl_position v0\nlit r0, v0\nmov oPos, r0\n"));
    const u32 id = GlShaderCacheAddShaderData(m_cache, Data(data), 1);
    const GlShaderConstList* constants = nullptr;
    // The second request must find the kept fallback. If the failure were not remembered, the
    // translation would run again and log a second line.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(GlShaderCacheGetVertexShader(m_cache, &constants, id, 0, GR_FVF_POSITION, 0, nullptr, 0),
                  GlShaderCacheGetDefaultVertexShader(m_cache));
    // The first record of a new cache gets id 0, the number that appears in the log text below.
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(s_logged[0], u"Failed to transpile vertex shader 0, using default");
    GlShaderCacheRelease(m_cache, id);
    EXPECT_NE(GlShaderCacheGetDefaultVertexShader(m_cache), 0u);  // the default outlives the record
}

// A stand-in generator: records the flags it is called with and succeeds from a chosen flags
// value on (never when none), reading grWorldViewProj.
std::vector<u32> s_genFlags;
// The flags must equal this value exactly for the generator to succeed. 0xFFFFFFFF is none of the
// values the cache tries, so it makes every attempt fail.
u32              s_genWorksFor = 0xFFFFFFFF;
bool TestGenerator(std::vector<u32>* tokens, GlShaderConstList* constants, u32 flags, u32, u32, const u32*, u32) {
    s_genFlags.push_back(flags);
    if (flags != s_genWorksFor)
        return false;
    *tokens = ShaderAssemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n");
    constants->push_back({SHADER_CONST_WORLD_VIEW_PROJ, 0 | 4 << 16});
    return true;
}

TEST_F(GlShaderCacheTest, GeneratedShaderReducesComplexityThenTakesTheDefault) {
    GlShaderCacheSetGenerators(m_cache, TestGenerator, nullptr);
    struct Case {
        u32              worksFor;
        std::vector<u32> tried;
    };
    // The low three bits count directional lights and the next three omni lights. 0x1A is two
    // directional and three omni: the omni lights go first (0x12, 0x0A, 0x02), then the
    // directional ones (0x01, 0x00), and 0x80 is the last attempt before the default.
    const Case cases[] = {
        {0xFFFFFFFF, {0x1A, 0x12, 0x0A, 0x02, 0x01, 0x00, 0x80}},
        {0x0A, {0x1A, 0x12, 0x0A}},
    };
    u32 fvf = GR_FVF_POSITION;
    for (const Case& c : cases) {
        s_genFlags.clear();
        s_logged.clear();
        s_genWorksFor                      = c.worksFor;
        const GlShaderConstList* constants = nullptr;
        const u32 shader = GlShaderCacheGetVertexShader(m_cache, &constants, GL_SHADER_CACHE_NO_ID, 0x1A, fvf, 0,
                                                        nullptr, 0);
        EXPECT_EQ(s_genFlags, c.tried);
        // Each failed attempt logs one error. The first row makes seven attempts and logs seven
        // lines; the second makes three, the last of which succeeds, and logs two.
        EXPECT_EQ(s_logged.size(), c.tried.size() - (c.worksFor == 0xFFFFFFFF ? 0 : 1));
        ASSERT_NE(shader, 0u);
        const bool failed = c.worksFor == 0xFFFFFFFF;
        EXPECT_EQ(shader == GlShaderCacheGetDefaultVertexShader(m_cache), failed);
        // With the default shader the list is empty but the pointer is still set, so a caller can
        // walk it without a special case.
        EXPECT_EQ(constants->size(), failed ? 0u : 1u);
        // Kept under the key asked for: no second generation.
        s_genFlags.clear();
        // The request repeats the full flags 0x1A, not the reduced ones that worked. A fallback is
        // therefore found without walking the reductions again.
        EXPECT_EQ(GlShaderCacheGetVertexShader(m_cache, &constants, GL_SHADER_CACHE_NO_ID, 0x1A, fvf, 0, nullptr, 0),
                  shader);
        EXPECT_TRUE(s_genFlags.empty());
        fvf |= GR_FVF_NORMAL;  // a new key for the next row
    }
}

TEST_F(GlShaderCacheTest, GeneratedKeysDifferByTheirUsedTexGenWords) {
    GlShaderCacheSetGenerators(m_cache, TestGenerator, nullptr);
    s_genWorksFor = 0;
    s_genFlags.clear();
    const GlShaderConstList* constants = nullptr;
    u32 texGen[2] = {0x1, 0x2};
    const u32 one = GlShaderCacheGetVertexShader(m_cache, &constants, GL_SHADER_CACHE_NO_ID, 0, 1, 1, texGen, 0);
    texGen[1]     = 0x5;  // unused by a one-word key
    EXPECT_EQ(GlShaderCacheGetVertexShader(m_cache, &constants, GL_SHADER_CACHE_NO_ID, 0, 1, 1, texGen, 0), one);
    // Raising the count to two makes texGen[1] part of the key. The generator emits the same text
    // as before, but the new key still gets a shader object of its own.
    EXPECT_NE(GlShaderCacheGetVertexShader(m_cache, &constants, GL_SHADER_CACHE_NO_ID, 0, 1, 2, texGen, 0), one);
    // Three requests, two generations: the middle one was answered from the cache.
    EXPECT_EQ(s_genFlags.size(), 2u);
}

TEST_F(GlShaderCacheTest, PixelShaderKeepsItsFirstTranslation) {
    const std::vector<u32> data = KitShaderData(ShaderAssemble(CACHE_PS_TEXT), {{"grModelColor", 2 | 1 << 16}});
    const u32 id = GlShaderCacheAddShaderData(m_cache, Data(data), 1);
    const GlShaderConstList* constants = nullptr;
    // The argument after the id is 1 here and 0 in the repeat below, yet the same shader comes
    // back. It affects only the first translation and is not part of what the shader is looked up
    // by.
    const u32 flipped = GlShaderCacheGetPixelShader(m_cache, &constants, id, 1, 0);
    ASSERT_NE(flipped, 0u);
    EXPECT_NE(flipped, GlShaderCacheGetDefaultFragmentShader(m_cache));
    EXPECT_EQ(GlShaderCacheGetPixelShader(m_cache, &constants, id, 0, 0), flipped);
    ASSERT_EQ(constants->size(), 1u);
    EXPECT_EQ((*constants)[0].id, 48u);

    // The record around these tokens is well formed, so adding it logs nothing; it is the
    // translation that fails.
    const std::vector<u32> broken = KitShaderData({0xFFFF0200, 0x00000063, 0x0000FFFF});
    const u32 brokenId = GlShaderCacheAddShaderData(m_cache, Data(broken), 2);
    EXPECT_EQ(GlShaderCacheGetPixelShader(m_cache, &constants, brokenId, 0, 0),
              GlShaderCacheGetDefaultFragmentShader(m_cache));
    EXPECT_TRUE(s_logged.empty());  // pixel shaders fall back silently
}

// The counter shows whether a request reached the generator, since a cache hit leaves it
// unchanged. A result of 0 stands for a failed generation.
u32 s_tssCalls = 0, s_tssResult = 0;
u32 TestTss(u32, u32, u32, u32, u32, const u32*) {
    ++s_tssCalls;
    return s_tssResult;
}

// A new cache generates with the back end's texture-stage generator: words it rejects (logged
// there) draw with the default fragment shader.
TEST_F(GlShaderCacheTest, NewCacheUsesTheTextureStageGenerator) {
    // The count passed with this array is 1, its true length, so the generator has to notice the
    // missing values from the count before reading them.
    const u32 pastTheEnd[] = {0xFF};  // a state group announcing eight values that are missing
    EXPECT_EQ(GlShaderCacheGetTssFragmentShader(m_cache, 0, 0, 1, 0, 1, pastTheEnd),
              GlShaderCacheGetDefaultFragmentShader(m_cache));
    EXPECT_EQ(s_logged.size(), 1u);
}

// A new cache generates vertex shaders with the back end's fixed-function generator: the worked
// key 0x101 (one directional light, diffuse, position, normal, one coordinate set) compiles, and
// its constant list holds the generator's bindings in its order.
TEST_F(GlShaderCacheTest, NewCacheUsesTheVertexShaderGenerator) {
    const GlShaderConstList* constants = nullptr;
    const u32 fvf    = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
    const u32 texGen = 0;
    const u32 shader = GlShaderCacheGetVertexShader(m_cache, &constants, GL_SHADER_CACHE_NO_ID, 0x101, fvf, 1, &texGen, 0);
    ASSERT_NE(shader, 0u);
    EXPECT_NE(shader, GlShaderCacheGetDefaultVertexShader(m_cache));
    EXPECT_TRUE(s_logged.empty());
    // The ranges lie end to end: id 5 takes c0 to c3, id 6 takes c4, id 3 takes c5 to c7, and so
    // on up to id 4 at c11 to c13, 14 registers in all. Unlike a material shader's list, this one
    // is not sorted by id.
    const std::vector<std::pair<u32, u32>> expected = {{5, 0 | 4 << 16}, {6, 4 | 1 << 16},  {3, 5 | 3 << 16},
                                                       {15, 8 | 1 << 16}, {7, 9 | 1 << 16}, {52, 10 | 1 << 16},
                                                       {4, 11 | 3 << 16}};
    std::vector<std::pair<u32, u32>> got;
    for (const GlShaderConst& constant : *constants)
        got.emplace_back(constant.id, constant.range);
    EXPECT_EQ(got, expected);
}

// Keys the real generator cannot hold whole: seven lights of each kind with five texture
// transforms (55 constant registers) lose one omni light and draw with their own shader, with one
// Error line; a bone palette larger than the constant registers fits no shader, and the cache
// draws with its default one.
TEST_F(GlShaderCacheTest, NewCacheKeepsWhatAKeyCanHoldAndTakesTheDefaultWhenNothingFits) {
    const u32 fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
    const u32 transforms[5] = {0x8000, 0x8000, 0x8000, 0x8000, 0x8000};  // set 0 through its transform
    struct Row {
        const char* what;
        u32         flags, fvf, texGenCount, bones;
        bool        generated;
    };
    // Seven lights of each kind is 7 | 7 << 3, which fills both three-bit counts. In the second
    // row 200 bones at three registers each make the 600, and with a texture word count of 0 the
    // transforms array is not used.
    const Row rows[] = {
        {"seven and seven lights, five transforms", 0x100 | 7 | 7 << 3, fvf, 5, 0, true},
        {"a palette of 600 registers", 0x101, fvf | GR_FVF_GROUP, 0, 200, false},
    };
    for (const Row& row : rows) {
        s_logged.clear();
        const GlShaderConstList* constants = nullptr;
        const u32 shader = GlShaderCacheGetVertexShader(m_cache, &constants, GL_SHADER_CACHE_NO_ID, row.flags, row.fvf,
                                                        row.texGenCount, transforms, row.bones);
        ASSERT_NE(shader, 0u) << row.what;
        EXPECT_EQ(shader != GlShaderCacheGetDefaultVertexShader(m_cache), row.generated) << row.what;
        EXPECT_FALSE(s_logged.empty()) << row.what;
        // The default shader has no constants to check, so the light and transform checks below
        // are only for the generated one.
        if (!row.generated) {
            EXPECT_TRUE(constants->empty()) << row.what;
            continue;
        }
        // Exactly one line means one reduction was enough; a second dropped light would have
        // logged again.
        EXPECT_EQ(s_logged.size(), 1u) << row.what;
        std::vector<u32> ids;
        for (const GlShaderConst& constant : *constants)
            ids.push_back(constant.id);
        auto has = [&](u32 id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
        for (u32 i = 0; i < 7; ++i) {
            EXPECT_TRUE(has(SHADER_CONST_LIGHT_DIR_DIR0 + i)) << row.what << ": directional light " << i;
            // The last omni light, index 6, is the one given up. All seven directional lights and
            // all five transforms must survive.
            EXPECT_EQ(has(SHADER_CONST_LIGHT_PT_POS0 + i), i < 6) << row.what << ": omni light " << i;
        }
        for (u32 i = 0; i < 5; ++i)
            EXPECT_TRUE(has(SHADER_CONST_TEX_TRANS0 + i)) << row.what << ": texture transform " << i;
    }
}

TEST_F(GlShaderCacheTest, TextureStageShadersAreKeptByKey) {
    GlShaderCacheSetGenerators(m_cache, nullptr, TestTss);
    s_tssCalls              = 0;
    // A real shader object compiled from the default text. It has its own GL name, so it can be
    // told apart from the cache's default fragment shader.
    s_tssResult             = GlslCompileSource(GLSL_FRAGMENT_SHADER, (u32)std::strlen(GlShaderCacheDefaultFragmentText()),
                                                GlShaderCacheDefaultFragmentText());
    const u32 words[]       = {0x6, 4, 2, 0};
    const u32 first         = GlShaderCacheGetTssFragmentShader(m_cache, 0, 0, 1, 0, 4, words);
    EXPECT_EQ(first, s_tssResult);
    EXPECT_EQ(GlShaderCacheGetTssFragmentShader(m_cache, 0, 0, 1, 0, 4, words), first);
    EXPECT_EQ(s_tssCalls, 1u);
    s_tssResult = 0;  // a failed generation: the default fragment shader
    // 0x1000 in the fourth key value makes a new key, so the generator is asked again instead of
    // the first shader being returned.
    EXPECT_EQ(GlShaderCacheGetTssFragmentShader(m_cache, 0, 0, 1, 0x1000, 4, words),
              GlShaderCacheGetDefaultFragmentShader(m_cache));
    // The same words with a count of 3 are another key, because the word count takes part in the
    // comparison.
    EXPECT_EQ(GlShaderCacheGetTssFragmentShader(m_cache, 0, 0, 1, 0, 3, words), GlShaderCacheGetDefaultFragmentShader(m_cache));
    // One call for the first key and one for each of the two failed keys; the repeated request
    // added none.
    EXPECT_EQ(s_tssCalls, 3u);
}

// Two keys of the same words whose four key words hash alike (flip 20, projection 84 and flip
// 111, projection 91 both hash to 0x629B460A) are two shaders.
TEST_F(GlShaderCacheTest, TextureStageKeysOfOneHashAreTwoShaders) {
    GlShaderCacheSetGenerators(m_cache, nullptr, TestTss);
    s_tssCalls        = 0;
    const char* text  = GlShaderCacheDefaultFragmentText();
    const u32   words[] = {0x6, 4, 2, 0};
    s_tssResult       = GlslCompileSource(GLSL_FRAGMENT_SHADER, (u32)std::strlen(text), text);
    const u32 first   = GlShaderCacheGetTssFragmentShader(m_cache, 20, 84, 1, 0, 4, words);
    // The same text is compiled again to get a second object with a different name. With a single
    // object, a wrong match on the hash alone would go unnoticed.
    s_tssResult       = GlslCompileSource(GLSL_FRAGMENT_SHADER, (u32)std::strlen(text), text);
    EXPECT_EQ(GlShaderCacheGetTssFragmentShader(m_cache, 111, 91, 1, 0, 4, words), s_tssResult);
    EXPECT_NE(s_tssResult, first);
    EXPECT_EQ(s_tssCalls, 2u);
    // The second key must not displace the first. A new generation would return the current
    // s_tssResult, the second object, so getting the first back proves it was kept.
    EXPECT_EQ(GlShaderCacheGetTssFragmentShader(m_cache, 20, 84, 1, 0, 4, words), first);
}

TEST(GlShaderConst, NamesAndIds) {
    // 54 is the answer for any name that is not built in, whether it lacks the prefix ("tint"), is
    // only the prefix ("gr") or has an unknown ending ("grNothing").
    const std::pair<const char*, u32> rows[] = {
        {"grTime", 49}, {"grProjection", 0}, {"grBones", 53}, {"grWorldViewProj", 5}, {"grLightPtPos7", 38},
        {"grTexTrans0", 39}, {"grNothing", 54}, {"tint", 54}, {"gr", 54},
    };
    for (const auto& [name, id] : rows)
        EXPECT_EQ(GlShaderConstId(name), id) << name;
    // Going from id to name and back must give the same id, which also rules out two ids sharing
    // one name. The loop stops below GL_CONST_MATERIAL, so no null name is passed to the lookup.
    for (u32 id = 0; id < GL_CONST_MATERIAL; ++id)
        EXPECT_EQ(GlShaderConstId(GlShaderConstName(id)), id);
    EXPECT_EQ(GlShaderConstName(54), nullptr);
}

}  // namespace
