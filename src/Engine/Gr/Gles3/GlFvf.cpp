// Vertex layout of the vertex formats.
#include "Engine/Gr/Gles3/GlFvf.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/GrFvf.h"

#include <bit>
#include <cstdint>

namespace {

struct Field {
    u32       bit;
    u32       bytes;
    u32       attributes;  // consecutive locations, 4 bytes apart (the tangent frame's three words)
    GLint     size;
    GLenum    type;
    GLboolean normalized;
};

// In location order.
constexpr Field FIELDS[] = {
    {GR_FVF_POSITION, 12, 1, 3, GL_FLOAT, GL_FALSE},
    {GR_FVF_GROUP, 4, 1, 4, GL_UNSIGNED_BYTE, GL_TRUE},
    {GR_FVF_NORMAL, 12, 1, 3, GL_FLOAT, GL_FALSE},
    {GR_FVF_TANGENT, 12, 1, 3, GL_FLOAT, GL_FALSE},
    {GR_FVF_BITANGENT, 12, 1, 3, GL_FLOAT, GL_FALSE},
    {GR_FVF_DIFFUSE, 4, 1, 4, GL_UNSIGNED_BYTE, GL_TRUE},
    {GR_FVF_TANGENT_FRAME, 12, 3, 4, GL_UNSIGNED_BYTE, GL_TRUE},
};

// Byte offset of a component: the sizes of the components of lower bits (ascending bit order).
u32 OffsetOf(u32 fvf, u32 bit) {
    return GrFvfGetStride(fvf & (bit - 1) & 0x7F);
}

u32 TexCoordBase(u32 fvf) {
    u32 location = 0;
    for (const Field& field : FIELDS)
        if (field.bit == GR_FVF_POSITION || (fvf & field.bit))
            location += field.attributes;
    return location;
}

}  // namespace

u32 GlFvfLayout(u32 fvf, GlFvfAttribute* out, u32* stride) {
    u32 count = 0, location = 0;
    for (const Field& field : FIELDS) {
        if (field.bit != GR_FVF_POSITION && !(fvf & field.bit))
            continue;
        const u32 offset = field.bit == GR_FVF_POSITION ? 0 : OffsetOf(fvf, field.bit);
        for (u32 i = 0; i < field.attributes; ++i)
            out[count++] = GlFvfAttribute{location++, offset + 4 * i, field.size, field.type, field.normalized};
    }
    const u32 sets        = GR_FVF_TEXCOORD_COUNT(fvf);
    const u32 coordOffset = GrFvfGetStride(fvf & 0x7F);
    for (u32 set = 0; set < sets; ++set)
        out[count++] = GlFvfAttribute{location++, coordOffset + 8 * set, 2, GL_FLOAT, GL_FALSE};
    *stride = GrFvfGetStride(fvf);
    return count;
}

u32 GlFvfAttributeLocation(u32 fvf, u32 bit) {
    ASSERT(std::has_single_bit(bit) && bit != 0x80 && bit < 0x10000);
    if (bit >= GR_FVF_TEXCOORD0)
        return TexCoordBase(fvf) + (u32)std::countr_zero(bit) - 8;
    if ((fvf & GR_FVF_TANGENT_FRAME) && (bit == GR_FVF_NORMAL || bit == GR_FVF_TANGENT || bit == GR_FVF_BITANGENT)) {
        const u32 word = bit == GR_FVF_NORMAL ? 0 : bit == GR_FVF_TANGENT ? 1 : 2;
        return GlFvfAttributeLocation(fvf, GR_FVF_TANGENT_FRAME) + word;
    }
    u32 location = 0;
    for (const Field& field : FIELDS) {
        if (field.bit == bit)
            break;
        if (field.bit == GR_FVF_POSITION || (fvf & field.bit))
            location += field.attributes;
    }
    return location;
}

void GlFvfSetup(u32 fvf, const void* vertices) {
    ASSERT(!(fvf & GR_FVF_TANGENT_FRAME) || !(fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)));
    GlFvfAttribute attributes[GL_FVF_MAX_ATTRIBUTES];
    u32            stride = 0;
    const u32      count  = GlFvfLayout(fvf, attributes, &stride);
    for (u32 i = 0; i < count; ++i) {
        const GlFvfAttribute& a = attributes[i];
        glEnableVertexAttribArray(a.location);
        // With a vertex buffer bound, `vertices` is an offset into it and may be null: the
        // address is computed as an integer (a null pointer plus an offset is undefined).
        glVertexAttribPointer(a.location, a.size, a.type, a.normalized, (GLsizei)stride,
                              reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(vertices) + a.offset));
    }
}
