// Vertex codes and declarations: the named codes, the declaration of every valid core format laid
// out as the core's own vertices are (the stride of the lower bits is each element's offset), the
// declaration cache across a reset, a refused declaration, and the formats that end the process.
#include "Dx9TestDevice.h"

#include "Engine/Gr/BackEnd/BackEndGeoset.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/GrFvf.h"

namespace {

using Dx9FvfTest = Dx9TestEnvironment;

std::vector<u32> Offsets(u32 code) {
    D3DVERTEXELEMENT9 elements[DX9_DECL_MAX];
    const u32         count = IDxFvfDeclaration(code, elements);
    std::vector<u32>  offsets;
    for (u32 i = 0; i + 1 < count; ++i)
        offsets.push_back(elements[i].Offset);
    return offsets;
}

TEST_F(Dx9FvfTest, NamedCodesAndOffsets) {
    EXPECT_EQ(IDxFvfFromGr(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | 0x100), 0x8116u);
    const u32 frame = IDxFvfFromGr(GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | 0x100 | 0x200);
    EXPECT_EQ(frame, 0x40202u);
    EXPECT_EQ(Offsets(frame), (std::vector<u32>{0, 12, 16, 20, 24, 32}));
    const u32 tangent = IDxFvfFromGr(GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TANGENT);
    EXPECT_EQ(Offsets(tangent), (std::vector<u32>{0, 12, 16}));
    EXPECT_EQ(IDxFvfFromGr(GR_FVF_POSITION | 0x100 | 0x400), 0x302u);  // absent lower sets count
}

// Every valid format: each element lies where the core's vertex holds its part (ascending bit
// order), and the elements end at the core's stride. Texture-coordinate sets with a gap below the
// highest are counted up to it by the code; the uploaded format holds every set up to the highest
// (BackEndGeosetFvf), and the declaration follows that format.
TEST_F(Dx9FvfTest, DeclarationsFollowTheCoreLayout) {
    u32 checked = 0;
    for (u32 bits = 0; bits < 0x80; ++bits) {
        if (!(bits & GR_FVF_POSITION))
            continue;
        if ((bits & GR_FVF_TANGENT_FRAME) && (bits & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)))
            continue;
        for (u32 sets : {0x0u, 0x100u, 0x300u, 0x700u, 0xFF00u, 0x500u, 0x8100u}) {
            const u32         fvf  = BackEndGeosetFvf(bits | sets, 0);
            const u32         code = IDxFvfFromGr(fvf);
            D3DVERTEXELEMENT9 elements[DX9_DECL_MAX];
            const u32         count = IDxFvfDeclaration(code, elements);
            u32               end   = 0;
            for (u32 i = 0; i + 1 < count; ++i) {
                const D3DVERTEXELEMENT9& e    = elements[i];
                u32                      part = 0;
                u32                      size = 12;
                switch (e.Usage) {
                    case D3DDECLUSAGE_POSITION: part = GR_FVF_POSITION; break;
                    case D3DDECLUSAGE_BLENDINDICES: part = GR_FVF_GROUP, size = 4; break;
                    case D3DDECLUSAGE_COLOR: part = GR_FVF_DIFFUSE, size = 4; break;
                    case D3DDECLUSAGE_NORMAL:
                        part = e.Type == D3DDECLTYPE_D3DCOLOR ? GR_FVF_TANGENT_FRAME : GR_FVF_NORMAL;
                        size = e.Type == D3DDECLTYPE_D3DCOLOR ? 4 : 12;
                        break;
                    case D3DDECLUSAGE_TANGENT:
                        part = e.Type == D3DDECLTYPE_D3DCOLOR ? GR_FVF_TANGENT_FRAME : GR_FVF_TANGENT;
                        size = e.Type == D3DDECLTYPE_D3DCOLOR ? 4 : 12;
                        break;
                    case D3DDECLUSAGE_BINORMAL:
                        part = e.Type == D3DDECLTYPE_D3DCOLOR ? GR_FVF_TANGENT_FRAME : GR_FVF_BITANGENT;
                        size = e.Type == D3DDECLTYPE_D3DCOLOR ? 4 : 12;
                        break;
                    case D3DDECLUSAGE_TEXCOORD: part = 0, size = 8; break;
                    default: FAIL() << "usage " << (int)e.Usage;
                }
                u32 expected;
                if (e.Usage == D3DDECLUSAGE_TEXCOORD)
                    expected = GrFvfGetStride(fvf & 0xFF) + 8 * e.UsageIndex;
                else if (part == GR_FVF_TANGENT_FRAME)
                    expected = GrFvfGetStride(fvf & (GR_FVF_TANGENT_FRAME - 1)) +
                               4 * (e.Usage == D3DDECLUSAGE_NORMAL ? 0 : e.Usage == D3DDECLUSAGE_TANGENT ? 1 : 2);
                else
                    expected = GrFvfGetStride(fvf & (part - 1));
                ASSERT_EQ(e.Offset, expected) << std::hex << fvf << " element " << i;
                ASSERT_EQ(e.Stream, 0u);
                end = e.Offset + size;
            }
            ASSERT_EQ(end, GrFvfGetStride(fvf)) << std::hex << fvf;
            EXPECT_EQ(elements[count - 1].Stream, 0xFFu);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 7u * 36);  // 36 valid combinations of the seven bits with a position
}

TEST_F(Dx9FvfTest, DeclarationCacheAndDevice) {
    Dx9Context* context = MakeDevice();
    const u32   code    = IDxFvfFromGr(GR_FVF_POSITION | GR_FVF_TANGENT | 0x100);
    D3d9LayerClearLogForTest();
    IDxSetVertexFormat(context, code);
    IDxSetVertexFormat(context, code);
    EXPECT_EQ(CountLogged("CreateVertexDeclaration("), 1u);
    EXPECT_EQ(CountLogged("SetVertexDeclaration("), 2u);
    EXPECT_TRUE(Logged("CreateVertexDeclaration({0 2 0 0 0} {12 2 0 6 0} {24 1 0 5 0})"));
    IDxSetVertexFormat(context, 0x112);
    EXPECT_TRUE(Logged("SetFVF(0x112)"));
    // After a reset the first use builds the declaration again.
    Dx9RunPlain(DDI_CMD_RESET);
    D3d9LayerClearLogForTest();
    IDxSetVertexFormat(context, code);
    EXPECT_EQ(CountLogged("CreateVertexDeclaration("), 1u);
    // A refused declaration is not kept.
    const u32 other = IDxFvfFromGr(GR_FVF_POSITION | GR_FVF_TANGENT_FRAME);
    D3d9LayerInjectForTest("CreateVertexDeclaration", 1, E_OUTOFMEMORY);
    IDxSetVertexFormat(context, other);
    IDxSetVertexFormat(context, other);
    EXPECT_EQ(CountLogged("CreateVertexDeclaration("), 3u);
    EXPECT_EQ(CountLogged("SetVertexDeclaration("), 2u);
}

TEST(Dx9FvfDeathTest, FormatsThatEndTheProcess) {
    EXPECT_DEATH(IDxFvfFromGr(GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_NORMAL), "GR_FVF_NORMAL");
    EXPECT_DEATH(IDxFvfFromGr(GR_FVF_GROUP), "currFlag");
    EXPECT_DEATH(IDxFvfFromGr(GR_FVF_POSITION | 0x80), "currFlag");
}

}  // namespace
