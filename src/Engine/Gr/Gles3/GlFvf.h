// Vertex layout: the GL vertex attributes of a vertex format (GR_FVF_* bits).
//
//   GlFvfLayout              the attributes of a format, in location order (pure)
//   GlFvfAttributeLocation   the location of one component of a format (the GLSL side uses it)
//   GlFvfSetup               enables and points the attributes at a vertex buffer
//
// Byte offsets are those of the vertex formats (components in ascending bit order: position,
// group, normal, diffuse, tangent, bitangent, tangent frame, texture coordinates). Locations count
// from 0 in another order: position, group, normal, tangent, bitangent, diffuse, the three words of
// the tangent frame, then one location per texture-coordinate set up to the highest set's bit.
#pragma once

#include "Base/Os/Types.h"

#include <GLES3/gl3.h>

constexpr u32 GL_FVF_MAX_ATTRIBUTES = 14;

struct GlFvfAttribute {
    u32       location;
    u32       offset;  // bytes from the start of a vertex
    GLint     size;    // components
    GLenum    type;    // GL_FLOAT or GL_UNSIGNED_BYTE
    GLboolean normalized;
};

// Fills out (GL_FVF_MAX_ATTRIBUTES entries) and returns the count. Position is always the first
// attribute, at location 0 and offset 0; the stride counts it only with its bit.
u32 GlFvfLayout(u32 fvf, GlFvfAttribute* out, u32* stride);
// The location of the component named by bit (one GR_FVF_* bit; a texture-coordinate bit
// GR_FVF_TEXCOORD0 << i names set i). Under GR_FVF_TANGENT_FRAME, GR_FVF_NORMAL, GR_FVF_TANGENT and
// GR_FVF_BITANGENT name the frame's words 0, 1 and 2. The component need not be in fvf: the result
// is where it would lie.
u32 GlFvfAttributeLocation(u32 fvf, u32 bit);
// Enables and points every attribute of fvf at vertices (an address, or a byte offset into the bound
// GL_ARRAY_BUFFER); attributes are never disabled. Asserts
// "!(fvf & GR_FVF_TANGENT_FRAME) || !(fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))".
void GlFvfSetup(u32 fvf, const void* vertices);
