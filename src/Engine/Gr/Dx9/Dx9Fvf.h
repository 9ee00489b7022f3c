// Vertex formats of the Direct3D 9 back end: the graphics core's format bits as a Direct3D vertex
// code (widened by three bits of the back end's own for tangent data), and the vertex declarations
// of codes with those bits, built once per code and kept per context.
//
//   D3DFVF_TANGENT, D3DFVF_BITANGENT, D3DFVF_TANGENT_FRAME   the back end's own code bits
//   IDxFvfFromGr             the code of a core format; asserts on bits no row takes
//   IDxFvfDeclaration        the declaration elements of a code (end included); their count
//   IDxSetVertexFormat       makes the device use a code (SetFVF or a cached declaration)
//   IDxVertexDeclsRelease    releases the cached declarations (before a reset and at teardown)
//
// The elements lie in the order the core's vertices hold them (its ascending bit order: position,
// group, normal, diffuse, tangent, bitangent, packed frame, texture coordinates), which is where
// the core's conversion writes them. Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Platform/Direct3D9/D3d9.h"

struct Dx9Context;

constexpr u32 D3DFVF_TANGENT       = 0x10000;
constexpr u32 D3DFVF_BITANGENT     = 0x20000;
constexpr u32 D3DFVF_TANGENT_FRAME = 0x40000;
constexpr u32 DX9_FVF_OWN_BITS     = D3DFVF_TANGENT | D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME;
constexpr u32 DX9_DECL_MAX         = 16;  // elements of the largest declaration, end included

u32  IDxFvfFromGr(u32 grFvf);
u32  IDxFvfDeclaration(u32 code, D3DVERTEXELEMENT9 elements[DX9_DECL_MAX]);
void IDxSetVertexFormat(Dx9Context* context, u32 code);
void IDxVertexDeclsRelease(Dx9Context* context);
