// Vertex layout: attribute locations, offsets and strides of vertex formats, and the attributes
// GL holds after GlFvfSetup.
#include "Engine/Gr/Gles3/GlFvf.h"

#include "Engine/Gr/GrFvf.h"
#include "Support/Gl/GlTestContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds the fields of a GlFvfAttribute that the tests compare. The defaulted operator== lets whole
// vectors be compared in one EXPECT_EQ, and the expected rows are brace-initialised in this field
// order.
struct Attr {
    u32    location, offset;
    GLint  size;
    GLenum type;
    bool   normalized;
    bool   operator==(const Attr&) const = default;
};

// Copies only the first count entries, since GlFvfLayout reports how many it filled and the rest
// of the array is uninitialised. The stride passes straight through to the caller.
std::vector<Attr> Layout(u32 fvf, u32* stride) {
    GlFvfAttribute a[GL_FVF_MAX_ATTRIBUTES];
    const u32      count = GlFvfLayout(fvf, a, stride);
    std::vector<Attr> out;
    for (u32 i = 0; i < count; ++i)
        out.push_back(Attr{a[i].location, a[i].offset, a[i].size, a[i].type, a[i].normalized == GL_TRUE});
    return out;
}

constexpr GLenum F = GL_FLOAT, B = GL_UNSIGNED_BYTE;

}  // namespace

TEST(GlFvf, LayoutsOfTypicalFormats) {
    // Each stride is the sum of its component sizes: for 0x143, 12 for position, 4 for group, 3 x
    // 4 for the frame and 8 for the coordinate set make 36.
    const struct {
        u32               fvf;
        u32               stride;
        std::vector<Attr> attributes;
    } rows[] = {
        // position, normal, diffuse, two coordinate sets
        {0x30D, 44, {{0, 0, 3, F, false}, {1, 12, 3, F, false}, {2, 24, 4, B, true}, {3, 28, 2, F, false},
                     {4, 36, 2, F, false}}},
        // position, group, tangent frame, one set: the frame takes locations 2-4
        {0x143, 36, {{0, 0, 3, F, false}, {1, 12, 4, B, true}, {2, 16, 4, B, true}, {3, 20, 4, B, true},
                     {4, 24, 4, B, true}, {5, 28, 2, F, false}}},
        // diffuse before tangent in the vertex, tangent and bitangent before diffuse in locations
        {0x13D, 60, {{0, 0, 3, F, false}, {1, 12, 3, F, false}, {2, 28, 3, F, false}, {3, 40, 3, F, false},
                     {4, 24, 4, B, true}, {5, 52, 2, F, false}}},
        // group without normal
        {0x103, 24, {{0, 0, 3, F, false}, {1, 12, 4, B, true}, {2, 16, 2, F, false}}},
    };
    for (const auto& row : rows) {
        u32 stride = 0;
        EXPECT_EQ(Layout(row.fvf, &stride), row.attributes) << std::hex << row.fvf;
        EXPECT_EQ(stride, row.stride) << std::hex << row.fvf;
        // The core's own stride must agree too, or GL would step through vertex buffers at a
        // different pitch from the one the core counts with.
        EXPECT_EQ(stride, GrFvfGetStride(row.fvf));
    }
}

TEST(GlFvf, DiffuseAndTangentOffsetsFollowTheVertexFormat) {
    // The vertex format's components lie in ascending bit order: diffuse (0x8) before tangent (0x10).
    const u32 fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TANGENT;
    u32       stride = 0;
    const std::vector<Attr> layout = Layout(fvf, &stride);
    // Stops the test here on a wrong count, because the lines below index the vector directly.
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[1], (Attr{1, 16, 3, F, false}));  // tangent: location 1, after the 4 diffuse bytes
    EXPECT_EQ(layout[2], (Attr{2, 12, 4, B, true}));   // diffuse: location 2, offset 12
    EXPECT_EQ(stride, 28u);
}

TEST(GlFvf, AttributeLocationsAgreeWithTheLayout) {
    // Every component of every format (tangent frame excluding the three vectors) has the location
    // at which GlFvfLayout puts it; texture-coordinate sets count up to the highest set.
    for (u32 fvf = 0; fvf < 0x10000; fvf += 1) {
        // Bit 0x80 is none of the components walked below, so the expected count has no place for
        // it.
        if (fvf & 0x80)
            continue;
        // GlFvfSetup refuses this mix, as TangentFrameWithSeparateVectorsAsserts checks.
        if ((fvf & GR_FVF_TANGENT_FRAME) && (fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)))
            continue;
        if ((fvf & 0xFF00) && (fvf & 0xFF) != (fvf & 0x7F))
            continue;
        GlFvfAttribute a[GL_FVF_MAX_ATTRIBUTES];
        u32            stride = 0;
        const u32      count  = GlFvfLayout(fvf, a, &stride);
        // Locations are dense and follow array order, even where the offsets do not ascend.
        for (u32 i = 0; i < count; ++i)
            ASSERT_EQ(a[i].location, i);
        // Running expected location. The list below is in location order, not bit order: for 0x13D
        // it gives position 0, normal 1, tangent 2, bitangent 3 and diffuse 4, leaving 5 for the
        // first coordinate set.
        u32 at = 0;
        for (u32 bit : {GR_FVF_POSITION, GR_FVF_GROUP, GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BITANGENT,
                        GR_FVF_DIFFUSE, GR_FVF_TANGENT_FRAME}) {
            // Position keeps location 0 even when its bit is clear, so format 0 is still expected
            // to have one attribute.
            if (bit != GR_FVF_POSITION && !(fvf & bit))
                continue;
            ASSERT_EQ(GlFvfAttributeLocation(fvf, bit), at) << std::hex << fvf << " bit " << bit;
            at += bit == GR_FVF_TANGENT_FRAME ? 3 : 1;
        }
        // A set below the highest one counts even if its own bit is clear: 0x201 has sets 0 and 1
        // at locations 1 and 2.
        for (u32 set = 0; set < GR_FVF_TEXCOORD_COUNT(fvf); ++set)
            ASSERT_EQ(GlFvfAttributeLocation(fvf, GR_FVF_TEXCOORD0 << set), at + set) << std::hex << fvf;
        // Catches attributes the layout adds or drops beyond those looked up above.
        ASSERT_EQ(at + GR_FVF_TEXCOORD_COUNT(fvf), count);
    }
}

TEST(GlFvf, TangentFrameWordsStandForTheThreeVectors) {
    const u32 fvf = 0x143;
    // The format has only the frame bit, yet asking for a single vector must find its word within
    // the frame, after position at 0 and group at 1.
    EXPECT_EQ(GlFvfAttributeLocation(fvf, GR_FVF_NORMAL), 2u);
    EXPECT_EQ(GlFvfAttributeLocation(fvf, GR_FVF_TANGENT), 3u);
    EXPECT_EQ(GlFvfAttributeLocation(fvf, GR_FVF_BITANGENT), 4u);
    // Coordinate set 1 of position + normal + two sets lies at location 3.
    EXPECT_EQ(GlFvfAttributeLocation(0x305, GR_FVF_TEXCOORD0 << 1), 3u);
}

TEST(GlFvf, TangentFrameWithSeparateVectorsAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The call runs in a child process, so its exit does not end the test run. The child must exit
    // with code 1 and name the flag on stderr.
    EXPECT_EXIT(GlFvfSetup(GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_NORMAL, nullptr),
                testing::ExitedWithCode(1), "GR_FVF_TANGENT_FRAME");
}

using GlFvfSetupTest = GlTest;

TEST_F(GlFvfSetupTest, GlHoldsTheAttributesOfTheFormat) {
    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    // The vertex array object records the attribute state. A new one starts with every attribute
    // disabled, which the check of location 6 relies on.
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    // Must be bound before GlFvfSetup: GL then takes attribute pointers as byte offsets into this
    // buffer, and refuses a non-null pointer if no buffer is bound.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 1024, nullptr, GL_STATIC_DRAW);
    // The base of 64 must be added to each layout offset, so the group at 12 is expected at 76.
    GlFvfSetup(0x143, (const void*)(uintptr_t)64);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const struct {
        GLuint location;
        GLint  offset, size, type, normalized;
    } rows[] = {{0, 64, 3, GL_FLOAT, 0},         {1, 76, 4, GL_UNSIGNED_BYTE, 1}, {2, 80, 4, GL_UNSIGNED_BYTE, 1},
                {3, 84, 4, GL_UNSIGNED_BYTE, 1}, {4, 88, 4, GL_UNSIGNED_BYTE, 1}, {5, 92, 2, GL_FLOAT, 0}};
    for (const auto& row : rows) {
        GLint enabled = 0, stride = 0, size = 0, type = 0, normalized = 0;
        void* pointer = nullptr;
        glGetVertexAttribiv(row.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(row.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(row.location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(row.location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(row.location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        glGetVertexAttribPointerv(row.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(enabled, 1) << row.location;
        EXPECT_EQ(stride, 36) << row.location;
        EXPECT_EQ(size, row.size) << row.location;
        EXPECT_EQ(type, row.type) << row.location;
        EXPECT_EQ(normalized, row.normalized) << row.location;
        EXPECT_EQ((GLint)(uintptr_t)pointer, row.offset) << row.location;
    }
    // Starts at 1 so that a query that writes nothing fails the check. Location 6 is the first
    // past the format's six attributes.
    GLint enabled = 1;
    glGetVertexAttribiv(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
}
