// Materials from material data: files and blocks of the independent Python writer made into
// materials, their lazy setup (validity, sort order, shader flags and the shader swap), one
// material per equal creation, and the binary shader as the back ends see it through core
// callbacks 23, 26 and 29.
#include "GrMaterialKit.h"
#include "Support/QmatFixtures.h"

#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Base/Rtl/LogTest.h"
#include "Engine/Gr/Material/GrMaterialData.h"

#include <string>
#include <vector>

namespace {

using namespace grtexkit;

// The counter is not reset between tests, so the time the log sees keeps rising through a whole
// run. At 20000 per read, a u32 wraps only after about 214,748 reads.
u32 g_fileClock = 0;
u32 FileClock() {
    return g_fileClock += 20000;  // no repeat falls inside the once-only window
}

// Cuts each UTF-16 unit to one char, which is enough to search the log for ASCII message text but
// would garble anything else.
std::string FileNarrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// Checks around each test that data holders do not outlive their materials: the live count is
// taken before the body and compared after the materials are closed.
class GrMaterialFileTest : public GrMaterialKitTest {
protected:
    void SetUp() override {
        GrMaterialKitTest::SetUp();
        ASSERT_FALSE(qmat::Dir().empty());
        LogSetClockForTest(FileClock);
        // A baseline rather than an assumed zero, so holders that exist before the test do not
        // make the comparison in TearDown fail.
        m_holdersBefore = IGrMaterialDataLiveCount();
    }
    void TearDown() override {
        // Has to come before the two counts below: an open material still refers to its data, so
        // its holder would be counted as left over. The test clock stays in place until the end,
        // so messages logged while closing still use it.
        GrMaterialKitTest::TearDown();  // closes the materials
        EXPECT_EQ(IGrMaterialDataLiveCount(), m_holdersBefore);
        EXPECT_EQ(IGrMaterialFilePendingCount(), 0u);
        LogSetClockForTest(nullptr);
    }

    // The factor gives each texture its own colour argument: 0xFF000000 for index 0, 0xFF102030
    // for 1, 0xFF204060 for 2. A count of 0 gives an empty list.
    std::vector<HGrTexture> Textures(u32 count) {
        std::vector<HGrTexture> textures;
        for (u32 i = 0; i < count; ++i)
            textures.push_back(Texture(0xFF000000u | (i * 0x102030u)));
        return textures;
    }
    // Asks for a new set of textures on each call. The sharing test therefore does not use this
    // helper; it passes one texture list to all its creations. The handle goes into m_materials,
    // which the base TearDown closes.
    HGrMaterial FromFile(const char* name, u32 textureCount, std::vector<u32> transforms = {}, u32 flags = 0) {
        const std::vector<HGrTexture> textures = Textures(textureCount);
        m_materials.push_back(GrMaterialCreateFromFile(qmat::Path(name).c_str(), textureCount, textures.data(),
                                                       (u32)transforms.size(), transforms.data(), flags));
        return m_materials.back();
    }
    // The byte block is freed when this helper returns, while the setup may run only later, for
    // example in Info(). The tests built on it thus also require that a creation does not depend
    // on the caller's memory staying alive.
    HGrMaterial FromData(const char* name, u32 textureCount, std::vector<u32> transforms = {}, u32 flags = 0) {
        const std::vector<HGrTexture> textures = Textures(textureCount);
        const std::vector<u8>         bytes    = qmat::Bytes(name);
        m_materials.push_back(GrMaterialCreateFromData((u32)bytes.size(), bytes.data(), textureCount, textures.data(),
                                                       (u32)transforms.size(), transforms.data(), flags));
        return m_materials.back();
    }

    u32 m_holdersBefore = 0;
};

TEST_F(GrMaterialFileTest, MaterialsTakeValiditySortOrderAndShaderFlagsFromTheirData) {
    const struct {
        const char*      file;
        u32              textures;
        std::vector<u32> transforms;
        u32              materialFlags;
        bool             valid;
        // All bits of flagsSet must be on and all bits of flagsClear off; bits in neither mask go
        // unchecked. The row for "sort4" has 0 in both, so it checks only validity and sort order.
        u32              sortOrder, flagsSet, flagsClear;
    } rows[] = {
        {"two_textures", 2, {0, 1}, 0, true, 7, GR_SHADER_TRANSLUCENT, 0},
        {"two_textures", 3, {0, 1}, 0, true, 7, GR_SHADER_TRANSLUCENT, 0},   // more textures: logged, valid
        {"two_textures", 1, {0, 1}, 0, false, 2, 0, 0},                       // fewer: invalid
        {"sort12", 1, {}, 0, true, 2, 0, GR_SHADER_TRANSLUCENT},
        {"sort4", 1, {}, 0, true, 7, 0, 0},
        {"flags08", 1, {}, 0, true, 2, 0x300000, 0},
        {"flags80", 1, {}, GR_MATERIAL_DISABLE_CULLING, true, 2, GR_SHADER_TRANSLUCENT | GR_SHADER_CULL_NONE, 0},
        {"flags80", 1, {}, GR_MATERIAL_NO_DEPTH_WRITE, true, 2, GR_SHADER_TRANSLUCENT | GR_SHADER_NO_DEPTH_WRITE, 0},
        {"version3", 1, {}, 0, false, 2, 0, 0},
        {"layers33", 1, {}, 0, false, 2, 0, 0},
    };
    for (const auto& row : rows) {
        for (bool memory : {false, true}) {
            if (memory && std::string(row.file) == "version3")
                continue;  // the header checks are the file loader's
            SCOPED_TRACE(std::string(row.file) + (memory ? " in memory, " : " from its file, ") +
                         std::to_string(row.textures) + " textures");
            const HGrMaterial handle = memory ? FromData(row.file, row.textures, row.transforms, row.materialFlags)
                                              : FromFile(row.file, row.textures, row.transforms, row.materialFlags);
            CIGrMaterial*     material = IGrMaterialFromHandle(handle);
            // Asked before Info(), so both answers must already reflect the data and cannot lean
            // on a setup that an earlier query has run.
            EXPECT_EQ(GrMaterialIsValid(material), row.valid);
            EXPECT_EQ(GrMaterialIsReady(material), row.valid);
            const RenderInfo info = Info(handle);
            // Checked for invalid rows too: they must report sort order 2, whatever their file
            // holds. Their shader flags are left unchecked.
            EXPECT_EQ(info.sortOrder, row.sortOrder);
            if (row.valid) {
                EXPECT_EQ(info.shaderFlags & row.flagsSet, row.flagsSet) << std::hex << info.shaderFlags;
                EXPECT_EQ(info.shaderFlags & row.flagsClear, 0u) << std::hex << info.shaderFlags;
            }
            // Outside the validity test on purpose of coverage: an invalid material must still
            // hand out a shader id that the callback knows.
            EXPECT_TRUE(g_grCoreCallbacks.ShaderQuery(info.shaderId));
        }
    }
    // The log is not cleared between rows, so these searches cover the text of the whole loop.
    // They show that each message appeared, not whether the file or the memory run logged it.
    EXPECT_NE(FileNarrow(g_log).find("Material expected 2 textures but got 3."), std::string::npos);
    EXPECT_NE(FileNarrow(g_log).find("Material expected 2 textures but got 1."), std::string::npos);
    EXPECT_NE(FileNarrow(g_log).find("Incorrect version"), std::string::npos);
}

TEST_F(GrMaterialFileTest, EqualCreationsShareOneMaterialAlsoAfterItsSetup) {
    const std::vector<HGrTexture> textures = Textures(2);
    const u32                     list[2]  = {0, 1};
    const std::u16string          path     = qmat::Path("two_textures");
    const std::vector<u8>         bytes    = qmat::Bytes("two_textures");
    // Equal bytes at another address: materials 2 and 3 can share one object only if blocks are
    // matched by content and not by pointer.
    const std::vector<u8>         copy     = bytes;
    m_materials.push_back(GrMaterialCreateFromFile(path.c_str(), 2, textures.data(), 2, list, 0));
    // Run before the second creation, so that one is matched against a material whose shader has
    // already been swapped. A match that compared the current shader would miss it.
    Info(m_materials[0]);  // the setup runs and puts a shader with the file's flags in
    m_materials.push_back(GrMaterialCreateFromFile(path.c_str(), 2, textures.data(), 2, list, 0));
    m_materials.push_back(GrMaterialCreateFromData((u32)bytes.size(), bytes.data(), 2, textures.data(), 2, list, 0));
    m_materials.push_back(GrMaterialCreateFromData((u32)copy.size(), copy.data(), 2, textures.data(), 2, list, 0));
    EXPECT_NE(m_materials[0], m_materials[1]);  // two handles, one object
    EXPECT_EQ(IGrMaterialFromHandle(m_materials[0]), IGrMaterialFromHandle(m_materials[1]));
    EXPECT_EQ(IGrMaterialFromHandle(m_materials[2]), IGrMaterialFromHandle(m_materials[3]));
    EXPECT_NE(IGrMaterialFromHandle(m_materials[2]), IGrMaterialFromHandle(m_materials[0]));  // another holder
    // Other transforms or flags: another material of the same data.
    m_materials.push_back(GrMaterialCreateFromFile(path.c_str(), 2, textures.data(), 2, list + 0, 0x1));
    // Only the flags differ here, 0x1 against 0. File, textures and transform list are the same,
    // and the texture set is expected to stay shared between the two materials.
    EXPECT_NE(IGrMaterialFromHandle(m_materials[4]), IGrMaterialFromHandle(m_materials[0]));
    EXPECT_EQ(Info(m_materials[0]).textureSetId, Info(m_materials[4]).textureSetId);
    // Closing one handle leaves the other usable.
    HandleClose(m_materials[0]);
    // Takes the closed handle out so that TearDown does not close it again. The indices shift by
    // one: m_materials[0] is now the second handle to the object whose first handle was just
    // closed.
    m_materials.erase(m_materials.begin());
    EXPECT_EQ(Info(m_materials[0]).sortOrder, 7u);
}

TEST_F(GrMaterialFileTest, TheShaderChunkReachesTheBackEndsUnchangedEvenWhileTheFileIsLoading) {
    const std::vector<u8> expected = qmat::ReadAll(qmat::Disk("two_textures.dx9s"));
    const HGrMaterial     handle   = FromFile("two_textures", 2, {3, 5}, GR_MATERIAL_NO_DEPTH_TEST);
    // No frame has polled the file: the callback reads it at once when it is still pending.
    CIGrMaterial* material = IGrMaterialFromHandle(handle);
    // Read straight from the material because Info() would run the setup first; this is the id of
    // the shader in use before the swap.
    const u32     shaderId = material->m_shader->m_id;
    // The mask starts at 0xFFFF so that the 0 expected below proves the callback wrote it.
    u32           shaderFlags = 0, targetMask = 0xFFFF, transformCount = 0;
    const u32*    transforms = nullptr;
    const auto*   chunk      = static_cast<const u8*>(g_grCoreCallbacks.ShaderGetBinaryChunk(
        shaderId, QMAT_DATA_CHUNK_SHADER, &shaderFlags, &targetMask, &transformCount, &transforms));
    ASSERT_NE(chunk, nullptr);
    // Compares as many bytes as the writer's file has; it does not show where the chunk ends.
    EXPECT_EQ(std::vector<u8>(chunk, chunk + expected.size()), expected);
    // Only the caller's flag is tested at this point. The file's own flags are required after the
    // setup, where the match with the render info is exact.
    EXPECT_EQ(shaderFlags & GR_SHADER_NO_DEPTH_TEST, GR_SHADER_NO_DEPTH_TEST);
    EXPECT_EQ(targetMask, 0u);
    ASSERT_EQ(transformCount, 2u);
    // The vector passed to FromFile is gone by now, so the list must come from storage that the
    // material side keeps.
    EXPECT_EQ(transforms[0], 3u);
    EXPECT_EQ(transforms[1], 5u);
    // An id that the data lacks gives null on a binary shader; asking a shader that is not binary
    // asserts instead, as the death test shows.
    EXPECT_EQ(g_grCoreCallbacks.ShaderGetBinaryChunk(shaderId, QmatFourCc('N', 'O', 'N', 'E'), &shaderFlags,
                                                     &targetMask, &transformCount, &transforms),
              nullptr);
    // After the setup the material uses a shader with the file's flags; it hands out the same chunk.
    const RenderInfo info = Info(handle);
    EXPECT_EQ(info.shaderFlags & (GR_SHADER_TRANSLUCENT | GR_SHADER_NO_DEPTH_TEST),
              GR_SHADER_TRANSLUCENT | GR_SHADER_NO_DEPTH_TEST);
    chunk = static_cast<const u8*>(g_grCoreCallbacks.ShaderGetBinaryChunk(
        info.shaderId, QMAT_DATA_CHUNK_SHADER, &shaderFlags, &targetMask, &transformCount, &transforms));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::vector<u8>(chunk, chunk + expected.size()), expected);
    EXPECT_EQ(shaderFlags, info.shaderFlags);
    EXPECT_EQ(GrMaterialGetTexTransformRange(material), 6u);  // 1 + the largest index
    // Layer i of this file uses array i, so the largest index is 1 and the range 2.
    EXPECT_EQ(GrMaterialGetTexArrayRange(material), 2u);
}

TEST_F(GrMaterialFileTest, BinaryShadersGiveTheLayersOfTheirDataThroughSlot23) {
    const struct {
        const char* file;
        u32         textures;
        bool        result;
        // The count includes the closing record: "transform_beyond" gives load, add and
        // terminator, so 3.
        u32         count;  // records of pass 0
    } rows[] = {
        {"two_textures", 2, true, 2},  // ADD_SMOOTH of texture 0 alone: its own pass
        {"transform_beyond", 1, true, 3},
        {"sort4", 1, false, GR_DEFAULT_PASS_COUNT},  // no layers: the default pass
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // "two_textures" needs two indices to be valid. In "transform_beyond" layer 0 names index
        // 5, beyond this list; that drops the layer's transform but not its record.
        std::vector<u32>  transforms = {0, 1};
        const HGrMaterial handle     = FromFile(row.file, row.textures, transforms);
        const RenderInfo  info       = Info(handle);
        // On input the room in stages, on output the records written; it must not exceed the size
        // of that array.
        u32               counts[1]  = {8};
        DdiShaderStage    stages[8];
        u32               flags = 0, mask = 0, last = 0;
        EXPECT_EQ(g_grCoreCallbacks.ShaderGetPassState(info.shaderId, 0, counts, stages, &flags, &mask, &last) != 0,
                  row.result);
        // Checked for "sort4" as well: the callback returns 0 there, yet still fills in the
        // default pass, its count and the flags.
        EXPECT_EQ(counts[0], row.count);
        EXPECT_EQ(flags, info.shaderFlags);
    }
}

TEST_F(GrMaterialFileTest, QualityValuesComeFromTheData) {
    const HGrMaterial handle   = FromFile("two_textures", 2, {0, 1});
    CIGrMaterial*     material = IGrMaterialFromHandle(handle);
    // Called only for the setup it triggers; the quality values read as 0 until the setup has
    // copied them from the data.
    Info(handle);
    const u32 expected[4] = {0x1, 0x3, 0x3, 0x3};  // what the writer put in "GRMT"
    for (u32 q = 0; q < 4; ++q)
        EXPECT_EQ(material->m_shader->GetQualityValue(q), expected[q]) << q;
}

using GrMaterialFileDeathTest = GrMaterialFileTest;

// Each statement under EXPECT_DEATH runs in a child process, so this process goes on unharmed. The
// patterns match the text of the asserted expressions, so renaming a variable in one of those
// assertions breaks the test.
TEST_F(GrMaterialFileDeathTest, CodeCallersAssert) {
    const std::vector<HGrTexture> textures = Textures(1);
    // A material made from a layer list in code, whose shader is therefore not binary.
    const HGrMaterial             layer    = [&] {
        const u32 op = GR_TEXOP_LOAD;
        m_materials.push_back(GrMaterialCreate(1, textures.data(), &op, nullptr, nullptr, nullptr, 0, 0));
        return m_materials.back();
    }();
    u32        flags, mask, count;
    const u32* list;
    EXPECT_DEATH(g_grCoreCallbacks.ShaderGetBinaryChunk(Info(layer).shaderId, QMAT_DATA_CHUNK_SHADER, &flags, &mask,
                                                        &count, &list),
                 "shader->IsBinary\\(\\)");
    EXPECT_DEATH(GrMaterialCreateFromFile(nullptr, 0, nullptr, 0, nullptr, 0), "filename");
    EXPECT_DEATH(GrMaterialCreateFromData(0, nullptr, 0, nullptr, 0, nullptr, 0), "bytes && data");
    const std::vector<u8> bytes = qmat::Bytes("sort4");
    // The block itself is valid, so the call gets past the check on bytes and data and stops at
    // the missing texture array.
    EXPECT_DEATH(GrMaterialCreateFromData((u32)bytes.size(), bytes.data(), 1, nullptr, 0, nullptr, 0),
                 "!textureCount \\|\\| texture");
    // Everything but the flags is in order here, so 0x8 alone must trip the assertion.
    EXPECT_DEATH(GrMaterialCreateFromData((u32)bytes.size(), bytes.data(), 1, textures.data(), 0, nullptr, 0x8),
                 "!\\(materialFlags & invalidFlags\\)");
}

}  // namespace
