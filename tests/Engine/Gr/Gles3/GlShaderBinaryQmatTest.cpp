// The "DX9S" chunk that the independent material-data writer (QmatWriter.py) produces passes this
// back end's whole-chunk check, and its one technique ("high") is chosen by quality: the writer
// and the back end read the layout the same way.
#include "Engine/Gr/Gles3/GlShaderBinary.h"
#include "Support/QmatFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(GlShaderBinaryQmatTest, TheWritersChunkPassesTheCheckAndItsTechniqueIsChosenByQuality) {
    ASSERT_FALSE(qmat::Dir().empty());
    const std::vector<u8> bytes = qmat::ReadAll(qmat::Disk("two_textures.dx9s"));
    ASSERT_GE(bytes.size(), sizeof(GrShaderChunk));
    std::vector<u32> words((bytes.size() + 3) / 4);  // aligned as the core's copy of the data is not
    std::memcpy(words.data(), bytes.data(), bytes.size());
    const auto* chunk = reinterpret_cast<const GrShaderChunk*>(words.data());
    EXPECT_EQ(chunk->id, GL_BINARY_CHUNK_ID);
    EXPECT_EQ(chunk->size + 8, bytes.size());
    ASSERT_TRUE(GlShaderBinaryCheck(chunk));
    const u32 expected[4] = {GL_BINARY_NONE, 0, 0, 0};  // the last qualifying technique below 3
    for (u32 quality = 0; quality < 4; ++quality)
        EXPECT_EQ(GlShaderBinaryChooseTechnique(chunk, quality, 1), expected[quality]) << quality;

    // One broken register word (a count of 0) fails the check.
    std::vector<u32> broken = words;
    bool             found  = false;
    for (u32& word : broken)
        if (word == (0x10000u | 4)) {
            word  = 4;
            found = true;
        }
    ASSERT_TRUE(found);
    EXPECT_FALSE(GlShaderBinaryCheck(reinterpret_cast<const GrShaderChunk*>(broken.data())));
}

}  // namespace
