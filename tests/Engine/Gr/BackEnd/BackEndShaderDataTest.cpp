// The shader data copy both back ends' caches keep: fields read from the copy alone, and the
// comparison by content that decides whether two records share an entry.
#include "Engine/Gr/BackEnd/BackEndShaderData.h"

#include "Engine/Gr/Shader/GrShaderChunk.h"
#include "Support/Gl/GlBinaryChunkKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ShaderDataTestConsts = std::vector<std::pair<std::string, u32>>;

const std::vector<u32>     SHADER_DATA_TEST_TOKENS = {0xFFFE0101, 0x0000FFFF};
// The names have different lengths, so reading the second one correctly depends on where the first
// one ends.
const ShaderDataTestConsts SHADER_DATA_TEST_CONSTS = {{"ab", 0x00040000}, {"xyz", 0x00010007}};

// The record may be a temporary that is gone when the caller gets the copy, and the copy itself is
// returned by value. So neither the record nor the place of the local may matter to what its
// fields refer to.
BackEndShaderData ShaderDataTestCopy(const std::vector<u32>& record) {
    BackEndShaderData data;
    BackEndShaderDataCopy(&data, DdiShaderDataAt(record.data()));
    return data;
}

TEST(BackEndShaderDataTest, TheFieldsReadFromTheCopyAlone) {
    std::vector<u32>        record = KitShaderData(SHADER_DATA_TEST_TOKENS, SHADER_DATA_TEST_CONSTS);
    // Taken before the record is overwritten, to compare with the hash the copy keeps.
    const u32               hash   = GrShaderDataHash(DdiShaderDataAt(record.data()));
    const BackEndShaderData data   = ShaderDataTestCopy(record);
    // A field that still pointed into the record would now read 0xCDCDCDCD, so the checks below
    // fail unless the contents were really copied.
    std::fill(record.begin(), record.end(), 0xCDCDCDCDu);  // the core's record is gone
    EXPECT_EQ(data.hash, hash);
    EXPECT_FALSE(data.isPixelShader);
    ASSERT_EQ(data.tokenCount, 2u);
    EXPECT_EQ(data.tokens[0], 0xFFFE0101u);
    EXPECT_EQ(data.tokens[1], 0x0000FFFFu);
    ASSERT_EQ(data.constantCount, 2u);
    EXPECT_EQ(data.ranges[0], 0x00040000u);
    EXPECT_EQ(data.ranges[1], 0x00010007u);
    // Names and ranges run in parallel: entry i of one belongs to entry i of the other.
    ASSERT_EQ(data.names.size(), 2u);
    EXPECT_STREQ(data.names[0], "ab");
    EXPECT_STREQ(data.names[1], "xyz");

    // The first token decides the kind: 0xFFFF0200 reads as a pixel shader, 0xFFFE0101 above does
    // not. Without constants the name list has to be empty.
    const BackEndShaderData pixel = ShaderDataTestCopy(KitShaderData({0xFFFF0200, 0x0000FFFF}));
    EXPECT_TRUE(pixel.isPixelShader);
    EXPECT_EQ(pixel.constantCount, 0u);
    EXPECT_TRUE(pixel.names.empty());
}

// Two records may share a cache entry only when all their content agrees; a false match would draw
// with another shader's code or constants.
TEST(BackEndShaderDataTest, RecordsAreTheSameOnlyWithEqualTokensRangesAndNames) {
    const BackEndShaderData base = ShaderDataTestCopy(KitShaderData(SHADER_DATA_TEST_TOKENS, SHADER_DATA_TEST_CONSTS));
    struct Case {
        const char*          name;
        std::vector<u32>     tokens;
        ShaderDataTestConsts consts;
        bool                 same;
    };
    // The different cases change one thing from the base. "xyw" against "xyz" has the same length,
    // so comparing counts and lengths alone would take them for equal.
    const Case cases[] = {
        {"equal content in another record", SHADER_DATA_TEST_TOKENS, SHADER_DATA_TEST_CONSTS, true},
        {"another token", {0xFFFE0101, 0x0000FFFE}, SHADER_DATA_TEST_CONSTS, false},
        {"one token more", {0xFFFE0101, 0x00000000, 0x0000FFFF}, SHADER_DATA_TEST_CONSTS, false},
        {"another register range", SHADER_DATA_TEST_TOKENS, {{"ab", 0x00040000}, {"xyz", 0x00010008}}, false},
        {"another name of the same length", SHADER_DATA_TEST_TOKENS, {{"ab", 0x00040000}, {"xyw", 0x00010007}}, false},
        {"a constant fewer", SHADER_DATA_TEST_TOKENS, {{"ab", 0x00040000}}, false},
        {"no constants", SHADER_DATA_TEST_TOKENS, {}, false},
    };
    for (const Case& c : cases) {
        const BackEndShaderData other = ShaderDataTestCopy(KitShaderData(c.tokens, c.consts));
        EXPECT_EQ(BackEndShaderDataSame(base, other), c.same) << c.name;
        // Asked both ways round, since with unequal counts a comparison that runs over one side's
        // entries could find the shorter record equal to the longer.
        EXPECT_EQ(BackEndShaderDataSame(other, base), c.same) << c.name;
    }
}

}  // namespace
