// Material sets of model geometries: sharing, the ten-second age, the purges, the variants by
// key, the effect-id list of a model, and the paths a geometry's textures may name.
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexSet.h"

#include "ModelKit.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/Texture/GrTexture.h"

namespace {

class MdlTexSetTest : public ModelTest {
protected:
    // A model of one geoset drawn with one layered material of one texture layer.
    static Def MakeTextured(const std::u16string& name) {
        Def d = Make(name);
        ModelLayeredMtl mtl;
        mtl.flags    = 0x80;
        mtl.texCount = 1;
        d.geom->m_layeredMtls.push_back(mtl);
        ModelLayeredTex tex;
        tex.fileRef = 0;
        tex.format  = 6;
        d.geom->layeredTextures.push_back(tex);
        d.geom->textureFiles.names = {u"tex\\a.dds"};
        return d;
    }
};

}  // namespace

TEST_F(MdlTexSetTest, ModelsOfOneGeometryShareOneSet) {
    const Def d = MakeTextured(u"m1");
    HModel    a = Create(u"m1"), b = Create(u"m1");
    ASSERT_NE(Inst(a)->m_iOpaqueMtls, nullptr);
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls, Inst(b)->m_iOpaqueMtls);
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls->refCount, 2u);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 1u);
    ASSERT_EQ(Inst(a)->m_iOpaqueMtls->mtls.size(), 1u);
    // A model with a blit texture of its own gets a set of its own.
    const u32        white   = 0xFFFFFFFF;
    HGrTexture       blit    = GrTextureCreateColor(&white, GR_TEXTURE_ENABLE_MODIFICATION);
    const HGrTexture blits[] = {blit, nullptr, nullptr, nullptr, nullptr, nullptr};
    Vec3             at{0, 0, 0};
    HModel           c = ModelCreate(ModelDesc{u"m1", &at, 0, blits});
    m_handles.push_back(c);
    EXPECT_NE(Inst(c)->m_iOpaqueMtls, Inst(a)->m_iOpaqueMtls);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 2u);
    HandleClose(blit);
}

TEST_F(MdlTexSetTest, ReleasedSetsAgeOutAfterTenSeconds) {
    const Def d = MakeTextured(u"m1");
    HModel    a = Create(u"m1");
    ModelMtlSet* first = Inst(a)->m_iOpaqueMtls;
    Close(a);
    EXPECT_EQ(MdlTexUnreferencedCountForTest(), 1u);
    ModelAdvanceTime(9.9f);
    a = Create(u"m1");
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls, first);  // asked again in time: the same set
    EXPECT_EQ(MdlTexUnreferencedCountForTest(), 0u);
    Close(a);
    ModelAdvanceTime(10.01f);
    EXPECT_EQ(MdlTexUnreferencedCountForTest(), 0u);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 0u);
    a = Create(u"m1");
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 1u);
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls->refCount, 1u);
}

TEST_F(MdlTexSetTest, PurgesByClockWrapAndModeChange) {
    const Def d = MakeTextured(u"m1");
    HModel    keep = Create(u"m1");
    u32       flags = 0;
    ModelMtlSet* translucent = nullptr;
    const HGrTexture none[MODEL_NUM_TEX_BLITIDS] = {};
    MdlTexBuildMtlSet(d.geom, MDL_MTL_KEY_TRANSLUCENT, none, 0, &translucent, &flags);
    EXPECT_EQ(flags & 0x20000000, 0x20000000u);
    MdlTexReleaseMtlSet(d.geom, translucent);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 2u);
    // Setting the mode in force keeps the unreferenced set; a change destroys it.
    ModelSetMaterialMode(0);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 2u);
    ModelSetMaterialMode(1);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 1u);
    ModelSetMaterialMode(0);
    // A module clock that turns negative purges every unreferenced set at once.
    translucent = nullptr;
    MdlTexBuildMtlSet(d.geom, MDL_MTL_KEY_CAPTURE, none, 0, &translucent, &flags);
    MdlTexReleaseMtlSet(d.geom, translucent);
    MdlTexAge(0x7FFFFFFF);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 1u);
    EXPECT_EQ(Inst(keep)->m_iOpaqueMtls->refCount, 1u);
}

TEST_F(MdlTexSetTest, EffectIdsRebuildTheOpaqueSet) {
    const Def d = MakeTextured(u"m1");
    HModel    a = Create(u"m1");
    ModelMtlSet* plain = Inst(a)->m_iOpaqueMtls;
    MapLogCapture log;
    ModelAddEffect(a, 9);  // no effects file: the key finds no record, the fallback material
    EXPECT_TRUE(log.Has("no effect found for 0x9"));
    ASSERT_NE(Inst(a)->m_iOpaqueMtls, plain);
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls->key, 9u);
    EXPECT_EQ(HandleGetObject(Inst(a)->m_iOpaqueMtls->mtls[0], GR_HANDLE_KEY_MATERIAL),
              HandleGetObject(MdlTexDefaultMaterial(MDL_MTL_FALLBACK), GR_HANDLE_KEY_MATERIAL));
    ModelAddEffect(a, 3);
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls->key, 0x0309u);
    ModelRemoveEffect(a, 9);
    ModelRemoveEffect(a, 3);
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls, plain);  // back to the plain set, still cached
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 4u);  // keys 0, 9, 0x0309 and 3
}

TEST_F(MdlTexSetTest, TexturePathsOfArchiveAndLooseModels) {
    char16_t archive[FILE_ID_PATH_CHARS], other[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(0x1234, archive);
    MakeArchiveFilePath(0x99, other);
    ModelGeometry fromArchive, loose;
    fromArchive.fileName = archive;
    loose.fileName       = u"/data/Models/m.mdl";
    struct Row {
        const ModelGeometry* geom;
        std::u16string       path;
        bool                 ok;
        std::u16string       out;
    };
    const Row rows[] = {
        {&fromArchive, u"tex\\a.dds", true, u"tex\\a.dds"},
        {&fromArchive, other, true, other},
        {&fromArchive, u"..\\a.dds", false, u""},
        {&fromArchive, u"tex\\..\\..\\a.dds", false, u""},
        {&fromArchive, u"/etc/passwd", false, u""},
        {&fromArchive, u"", false, u""},
        {&loose, u"Tex\\A.dds", true, u"\\data\\models\\tex\\a.dds"},
        {&loose, u"/abs/B.dds", true, u"/abs/B.dds"},
    };
    for (const Row& r : rows) {
        std::u16string out;
        EXPECT_EQ(MdlTexResolvePath(r.geom, r.path, &out), r.ok) << std::string(r.path.begin(), r.path.end());
        EXPECT_EQ(out, r.out) << std::string(r.path.begin(), r.path.end());
    }
}
