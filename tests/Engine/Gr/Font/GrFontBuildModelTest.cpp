// Text models: a model of one geometry set and one material a page, category 6; built models are
// counted for the busy-frame rule.
#include "Support/GrTestDevice.h"

#include "Engine/Gr/Font/GrFontGeometry.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include <cstring>
#include <string>

namespace {

using GrFontBuildModelTest = GrDeviceTest;

TEST_F(GrFontBuildModelTest, ALineBecomesAModelOfItsPages) {
    HGrFont font = GrFontCreateDefault();
    const float origin[3] = {0, 0, 0};
    const float clip[4]   = {-1e6f, -1e6f, 1e6f, 1e6f};
    const float hidden[4] = {500, 500, 600, 600};
    struct Row {
        const char16_t* text;
        const float*    clip;
        bool            pages;
    } rows[] = {{u"Hi", clip, true}, {u"Hello, world", clip, true}, {u"Hidden", hidden, false}};
    for (const Row& row : rows) {
        HGrModel model = GrFontBuildModel(font, row.text, (u32)std::u16string(row.text).size(), 21, origin, row.clip,
                                          0xFFFFFFFF, 0);
        ASSERT_NE(model, nullptr);
        HandleClose(model);
    }
    u32 streak, accumulated, sheets;
    GrFontGetBusyForTest(&streak, &accumulated, &sheets);
    EXPECT_EQ(sheets, 1u);
    HandleClose(font);
}

// Every page of a text model draws with one layer of operation 7 and texture flags 0x19A, material
// flags 0x020003E0 and sort order 0, in a model of category 6: its render words equal those of a
// material made so on another texture, and differ from one made with any of them changed. The
// model's transform is the identity (a new model's transforms are zero until set), so its pages
// draw where their vertices say.
TEST_F(GrFontBuildModelTest, TextPagesDrawWithTheTextLayerAndTheModelIsOfTheTextCategory) {
    HGrFont     font      = GrFontCreateDefault();
    const float origin[3] = {0, 0, 0};
    const float clip[4]   = {-1e6f, -1e6f, 1e6f, 1e6f};
    const std::u16string text(150, u'W');  // more than eight bands: two pages
    HGrModel model = GrFontBuildModel(font, text.c_str(), (u32)text.size(), 21, origin, clip, 0xFFFFFFFF, 0);
    ASSERT_NE(model, nullptr);
    CIGrModel* ptr = IGrModelFromHandle(model);
    EXPECT_EQ(ptr->m_category, 6u);
    ASSERT_GE(ptr->m_submodel.Count(), 2u);

    const u32   colour  = 0xFF808080;
    HGrTexture  texture = GrTextureCreateColor(&colour);
    CIGrTexture* object = IGrTextureFromHandle(texture);
    struct Words {
        u32 shaderId, shaderFlags, materialFlags, sortOrder;
        bool operator==(const Words&) const = default;
    };
    auto wordsOf = [&](u32 op, u32 texFlags, u32 flags) {
        CIGrMaterial* material = GrMaterialCreateObject(1, &object, &op, &texFlags, nullptr, nullptr, flags, 0);
        Words         w{};
        u32           textureSet = 0;
        GrMaterialGetRenderInfo(material, &w.shaderId, &w.shaderFlags, &textureSet, &w.materialFlags, &w.sortOrder);
        IGrMaterialRelease(material);
        return w;
    };
    const Words want = wordsOf(7, 0x19A, 0x020003E0);
    EXPECT_NE(wordsOf(13, 0x19A, 0x020003E0), want);
    EXPECT_NE(wordsOf(7, 0x19C, 0x020003E0), want);
    EXPECT_NE(wordsOf(7, 0x19A, 0x020001E0), want);
    for (u32 i = 0; i < ptr->m_submodel.Count(); ++i) {
        const GrSubmodel& s = ptr->m_submodel[i];
        EXPECT_EQ((Words{s.shaderId, s.shaderFlags, s.materialFlags, s.sortOrder}), want) << "page " << i;
        ASSERT_NE(s.geoset, nullptr);
    }
    const GrMatrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    auto isIdentity = [&](const GrMatrix& m) { return std::memcmp(&m, &identity, sizeof m) == 0; };
    EXPECT_TRUE(isIdentity(*IGrModelGetWorldTransform(ptr, 0)));
    for (u32 i = 0; i < ptr->m_submodel.Count(); ++i) {
        u32             count    = 0;
        const GrMatrix* matrices = nullptr;
        IGrModelGetSubmodelTransforms(ptr, i, &count, &matrices);
        ASSERT_EQ(count, 1u) << "page " << i;
        EXPECT_TRUE(isIdentity(matrices[0])) << "page " << i;
    }
    HandleClose(texture);
    HandleClose(model);
    HandleClose(font);
}

}  // namespace
