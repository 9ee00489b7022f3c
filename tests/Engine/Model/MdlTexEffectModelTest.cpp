// Effects on model instances: the effect key's set, the re-colouring by material value 0, the
// sphere texture transform and the named constants of the effects file on the submodels, and the
// translucent set of a fading model.
#include "Engine/Model/MdlTexBinary.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexSet.h"
#include "Engine/Model/Qmet/Qmet.h"

#include "Support/ModelKit.h"

#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Support/ModelFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

HGrMaterial ColourFile(const char16_t*, u32, const HGrTexture*, u32, const u32*, u32) {
    const u32 white = 0xFFFFFFFF;
    return GrMaterialCreateColor(&white);
}

class MdlTexEffectModelTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        std::string templ = (std::filesystem::temp_directory_path() / "vy-mdlfx-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        m_dir = templ;
        MdlTexSetMaterialFileProcForTest(ColourFile);
    }
    void TearDown() override {
        ModelTest::TearDown();
        MdlTexShutdownEffects();
        MdlTexSetMaterialFileProcForTest(nullptr);
        unsetenv("ArtRoot");
        std::filesystem::remove_all(m_dir);
    }
    std::string Path(const std::string& rel) const { return (m_dir / rel).string(); }
    std::u16string WidePath(const std::string& rel) const {
        const std::string p = Path(rel);
        return std::u16string(p.begin(), p.end());
    }
    void LoadEffects(const std::string& expr) {
        ModelFileSet files = ModelFilesMake("files['f'] = " + expr + "\n");
        std::ofstream(Path("fx.qmet"), std::ios::binary)
            .write((const char*)files["f"].data(), (std::streamsize)files["f"].size());
        ModelEffectsInitialize(MdlTexEffectTable(false), WidePath("fx.qmet").c_str());
        ASSERT_NE(MdlTexEffectTable(false)->data, nullptr);
    }
    std::filesystem::path m_dir;
};

const CIGrModel* GrOf(HModel model) {
    return IGrModelFromHandle(MdlFromHandle(model)->m_grModel);
}

}  // namespace

TEST_F(MdlTexEffectModelTest, EffectsRecolourTransformAndSetNamedConstants) {
    setenv("ArtRoot", Path("art").c_str(), 1);
    // Key 5 re-colours and uses the sphere transform; for the binary material models\b.qmat it
    // sets the named constant "Glow" to (1, 2, 3, 4).
    LoadEffects("w.qmet(effects=[(5, 3, [(12, 2, 0, 0, 0)])], binaries=['models\\\\b.qmat'],"
                " entries=[[('c.qmat', [], [(0, 3, 0)])]], const_names=('Glow',),"
                " const_values=((1.0, 2.0, 3.0, 4.0),))");
    const std::u16string name = WidePath("art/models/m.mdl");
    // Geoset 0 draws a layered material of one layer, geoset 1 the binary material.
    Def d = Make(name);
    d.geom->names.names = {u"b.qmat"};
    ModelBinaryMtl mtl;
    d.geom->m_binaryMtls.mtls     = {mtl};
    d.geom->m_binaryMtls.mtlCount = 1;
    ModelLayeredMtl layered;
    layered.texCount = 1;
    d.geom->m_layeredMtls.push_back(layered);
    d.geom->layeredTextures.push_back(ModelLayeredTex{});
    d.geom->textureFiles.names = {u"t.dds"};
    d.geom->geosets.push_back(Geoset());
    d.geom->geosets[1].material = 1;
    d.geom->m_geoCount = 2;
    HModel a = Create(name);
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    ModelSetMaterialValue(a, 0, orange);
    EXPECT_EQ(GrOf(a)->m_submodel[1].constants.Count(), 0u);

    ModelAddEffect(a, 5);
    CModelInstance* inst = Inst(a);
    EXPECT_EQ(inst->m_iOpaqueMtls->key, 5u);
    EXPECT_EQ(inst->m_flags & 0x1800, 0x1800u);  // re-colour and sphere transform
    EXPECT_EQ(inst->m_iOpaqueMtls->entries[0], nullptr);
    EXPECT_NE(inst->m_iOpaqueMtls->entries[1], nullptr);
    // Re-coloured from material value 0, opaque.
    EXPECT_EQ(GrOf(a)->m_submodel[0].argbColor, 0xFFFF7F00u);
    EXPECT_EQ(GrOf(a)->m_submodel[1].argbColor, 0xFFFF7F00u);
    // The named constant on the binary material's submodel.
    EXPECT_EQ(GrOf(a)->m_submodel[0].constants.Count(), 0u);
    const auto& constants = GrOf(a)->m_submodel[1].constants;
    ASSERT_EQ(constants.Count(), 1u);
    EXPECT_EQ(constants[0].key, GrMatConstGetId("Glow"));
    EXPECT_EQ(constants[0].value[3], 4.0f);
    // The sphere transform in the first slot after the (no) texture animations.
    u32             count = 0;
    const GrMatrix* transforms = nullptr;
    IGrModelGetTexTransforms(GrOf(a), &count, &transforms);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(transforms[0].m[0][0], 0.5f);
    EXPECT_EQ(transforms[0].m[1][1], -0.5f);
    // A new material value 0 re-colours at once.
    const float blue[4] = {0, 0, 1, 1};
    ModelSetMaterialValue(a, 0, blue);
    EXPECT_EQ(GrOf(a)->m_submodel[0].argbColor, 0xFF0000FFu);
    // A re-coloured model keeps its opaque set while it fades; without the effect it takes the
    // translucent set.
    MdlSetAlpha(inst, 128);
    EXPECT_EQ(GrOf(a)->m_submodel[0].material, IGrMaterialFromHandle(inst->m_iOpaqueMtls->mtls[0]));
    MdlSetAlpha(inst, 255);
    ModelRemoveEffect(a, 5);
    EXPECT_EQ(inst->m_flags & 0x1800, 0u);
    MdlSetAlpha(inst, 128);
    EXPECT_EQ(GrOf(a)->m_submodel[0].material, IGrMaterialFromHandle(inst->m_iTranslucentMtls->mtls[0]));
    MdlSetAlpha(inst, 255);
    EXPECT_EQ(GrOf(a)->m_submodel[0].material, IGrMaterialFromHandle(inst->m_iOpaqueMtls->mtls[0]));
}
