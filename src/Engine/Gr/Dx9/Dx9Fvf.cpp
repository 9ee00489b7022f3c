// Direct3D vertex codes of the core's vertex formats and the declarations of the back end's own
// code bits.
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrFvf.h"

#include <unordered_map>

namespace dx9_fvf {

// Translates the core's vertex format bits into Direct3D vertex codes and sets such codes on the
// device. IDxFvfFromGr builds a code by consuming the format bits row by row. IDxSetVertexFormat
// passes plain codes straight to Direct3D, and for those with the back end's own bits has
// IDxFvfDeclaration lay out the elements. Declarations are kept by code in the context until
// IDxVertexDeclsRelease.
struct Row {
    u32 grBits;
    u32 d3dBits;
};
// Applied in order; a row takes its bits only when all of them are there.
constexpr Row ROWS[] = {
    {GR_FVF_POSITION | GR_FVF_GROUP, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR},
    {GR_FVF_POSITION, D3DFVF_XYZ},
    {GR_FVF_NORMAL, D3DFVF_NORMAL},
    {GR_FVF_TANGENT, D3DFVF_TANGENT},
    {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
    {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
    {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
};

// Appends an element on stream 0 at the running offset, then advances it, so the order of calls is
// the byte layout of the vertex.
void Add(D3DVERTEXELEMENT9* elements, u32* count, u32* offset, u8 type, u8 usage, u8 index, u32 size) {
    elements[(*count)++] = {0, (u16)*offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
    *offset += size;
}

}  // namespace dx9_fvf

u32 IDxFvfFromGr(u32 grFvf) {
    ASSERT_MSG(!(grFvf & GR_FVF_TANGENT_FRAME) || !(grFvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
               "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    u32 code = 0;
    if (grFvf & 0xFF00) {
        // The highest of bits 8 to 15 gives the number of texture coordinate sets: 0x0300 has bit
        // 9 on top, and 9 - 7 = 2.
        code = (MathHighBitPos(grFvf & 0xFF00) - 7) << D3DFVF_TEXCOUNT_SHIFT;
        grFvf &= ~0xFF00u;
    }
    u32 row = 0;
    // Ends when every bit is consumed; a bit that no row takes runs into the assertion. Position
    // with group must come before plain position, which would otherwise take the position bit and
    // strand the group bit.
    while (grFvf) {
        ASSERT_MSG(row < std::size(dx9_fvf::ROWS), "currFlag");
        const dx9_fvf::Row& r = dx9_fvf::ROWS[row++];
        if ((grFvf & r.grBits) == r.grBits) {
            code |= r.d3dBits;
            grFvf &= ~r.grBits;
        }
    }
    return code;
}

// Returns the element count including the end marker. Position, normal and one texture set give
// offsets 0, 12 and 24, and a count of 4.
u32 IDxFvfDeclaration(u32 code, D3DVERTEXELEMENT9 elements[DX9_DECL_MAX]) {
    u32 count = 0, offset = 0;
    dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    if ((code & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1)
        dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
    if (code & D3DFVF_NORMAL)
        dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (code & D3DFVF_DIFFUSE)
        dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (code & D3DFVF_TANGENT)
        dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (code & D3DFVF_BITANGENT)
        dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    // Three packed 4-byte vectors take 12 bytes where float vectors would take 36. Direct3D
    // expands this type to 0..1, so signed directions need rescaling in the shader.
    if (code & D3DFVF_TANGENT_FRAME) {
        dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    const u32 sets = (code >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    for (u32 i = 0; i < sets && i < 8; ++i)
        dx9_fvf::Add(elements, &count, &offset, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (u8)i, 8);
    elements[count++] = D3DDECL_END;
    return count;
}

void IDxSetVertexFormat(Dx9Context* context, u32 code) {
    if (!(code & DX9_FVF_OWN_BITS)) {
        DX_ASSERT_RESULT(context->device->SetFVF(code));
        return;
    }
    ASSERT_MSG(!(code & D3DFVF_TANGENT_FRAME) || !(code & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT)),
               "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT))");
    if (!context->vertexDecls)
        context->vertexDecls = new std::unordered_map<u32, IDirect3DVertexDeclaration9*>();
    auto found = context->vertexDecls->find(code);
    if (found != context->vertexDecls->end()) {
        DX_ASSERT_RESULT(context->device->SetVertexDeclaration(found->second));
        return;
    }
    D3DVERTEXELEMENT9 elements[DX9_DECL_MAX];
    IDxFvfDeclaration(code, elements);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // A refused declaration is not kept: the next use tries again, and the previous format stays.
    if (D3dFailed(context->device->CreateVertexDeclaration(elements, &declaration)) || !declaration)
        return;
    // The map keeps the reference from creation, which IDxVertexDeclsRelease gives back.
    context->vertexDecls->emplace(code, declaration);
    DX_ASSERT_RESULT(context->device->SetVertexDeclaration(declaration));
}

void IDxVertexDeclsRelease(Dx9Context* context) {
    if (!context->vertexDecls)
        return;
    for (auto& entry : *context->vertexDecls)
        entry.second->Release();
    delete context->vertexDecls;
    // Null makes a second call do nothing and lets IDxSetVertexFormat start a new map.
    context->vertexDecls = nullptr;
}
