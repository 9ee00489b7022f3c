// Material sets of model geometries: sharing, the ten-second age, the purges, the variants by
// key, the effect-id list of a model, and the paths a geometry's textures may name.
#include "Engine/Model/MdlTexBinary.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexSet.h"

#include "Support/ModelKit.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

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

std::vector<std::pair<std::u16string, std::vector<u32>>> g_loads;  // file name, transforms

HGrMaterial RecordFile(const char16_t* name, u32, const HGrTexture*, u32 transforms, const u32* values, u32) {
    g_loads.push_back({name, std::vector<u32>(values, values + transforms)});
    const u32 white = 0xFFFFFFFF;
    return GrMaterialCreateColor(&white);
}

}  // namespace

TEST_F(MdlTexSetTest, BinaryMaterialsAndBindingInEverySet) {
    // One layered material whose layer names texture animation 0x61, one binary material with two
    // constants and a transform of key 0x62 and one of key 0 (the identity slot).
    Def d = MakeTextured(u"m1");
    d.geom->layeredTextures[0].transformHash = 0x61;
    d.geom->names.names = {u"m.qmat"};
    ModelBinaryMtl mtl;
    mtl.texCount = 0, mtl.constCount = 2, mtl.transformCount = 2, mtl.colourKey = 0x70;
    d.geom->m_binaryMtls.mtls     = {mtl};
    d.geom->m_binaryMtls.mtlCount = 1;
    d.geom->m_binaryMtls.constCount = 2;
    d.geom->m_binaryMtls.consts.resize(2);
    d.geom->m_binaryMtls.consts[1].flags = 0x2;  // a scalar track
    d.geom->m_binaryMtls.consts[1].key   = 0x80;
    d.geom->m_binaryMtls.transforms.resize(2);
    d.geom->m_binaryMtls.transforms[0].key = 0x62;
    d.geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    for (u32 key : {0x60u, 0x61u, 0x62u}) {
        ModelTexAnim anim;
        anim.key = key;
        d.skel->texAnims.push_back(anim);
    }
    ModelTrack colour, scalar;
    colour.key = 0x70;
    scalar.key = 0x80;
    d.skel->colourTracks  = {ModelTrack{}, colour};
    d.skel->scalarTracks  = {scalar};
    MdlTexSetMaterialFileProcForTest(RecordFile);
    g_loads.clear();
    HModel a = Create(u"m1");
    const ModelMtlSet* set = Inst(a)->m_iOpaqueMtls;
    ASSERT_EQ(set->mtls.size(), 2u);
    // Bound once: word B of the layer, the transform slots, the tracks.
    EXPECT_EQ(d.geom->layeredTextures[0].transformIndex, 1u);
    EXPECT_EQ(d.geom->m_binaryMtls.mtls[0].colourTrack, 2u);
    EXPECT_EQ(d.geom->m_binaryMtls.consts[1].track, 1u);
    ASSERT_FALSE(g_loads.empty());
    EXPECT_EQ(g_loads[0].first, u"m.qmat");  // a name without a folder stays as it is
    EXPECT_EQ(g_loads[0].second, (std::vector<u32>{2, 3}));  // animation 2, then the identity slot after the 3
    // Key 0 without effect data: every constant of the material animates; key 2 none.
    EXPECT_EQ(set->animConsts, (std::vector<u32>{0, 1}));
    EXPECT_EQ(set->constBegin[1], 0u);
    EXPECT_EQ(set->constEnd[1], 2u);
    u32 flags = 0;
    ModelMtlSet* capture = nullptr;
    const HGrTexture none[MODEL_NUM_TEX_BLITIDS] = {};
    MdlTexBuildMtlSet(d.geom, MDL_MTL_KEY_CAPTURE, none, 0, &capture, &flags);
    EXPECT_TRUE(capture->animConsts.empty());
    MdlTexReleaseMtlSet(d.geom, capture);
    // The overlay key: every material the overlay material.
    ModelMtlSet* overlay = nullptr;
    MdlTexBuildMtlSet(d.geom, MDL_MTL_KEY_OVERLAY, none, 0, &overlay, &flags);
    for (HGrMaterial m : overlay->mtls)
        EXPECT_EQ(HandleGetObject(m, GR_HANDLE_KEY_MATERIAL),
                  HandleGetObject(MdlTexDefaultMaterial(MDL_MTL_OVERLAY), GR_HANDLE_KEY_MATERIAL));
    MdlTexReleaseMtlSet(d.geom, overlay);
    MdlTexSetMaterialFileProcForTest(nullptr);
}

TEST_F(MdlTexSetTest, ModelsOfOneGeometryShareOneSet) {
    const Def d = MakeTextured(u"m1");
    HModel    a = Create(u"m1"), b = Create(u"m1");
    ASSERT_NE(Inst(a)->m_iOpaqueMtls, nullptr);
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls, Inst(b)->m_iOpaqueMtls);
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls->refCount, 2u);
    EXPECT_EQ(Inst(a)->m_iTranslucentMtls, Inst(b)->m_iTranslucentMtls);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 2u);  // keys 0 and 1
    ASSERT_EQ(Inst(a)->m_iOpaqueMtls->mtls.size(), 1u);
    // A model with a blit texture of its own gets a set of its own.
    const u32        white   = 0xFFFFFFFF;
    HGrTexture       blit    = GrTextureCreateColor(&white, GR_TEXTURE_ENABLE_MODIFICATION);
    const HGrTexture blits[] = {blit, nullptr, nullptr, nullptr, nullptr, nullptr};
    Vec3             at{0, 0, 0};
    HModel           c = ModelCreate(ModelDesc{u"m1", &at, 0, blits});
    m_handles.push_back(c);
    EXPECT_NE(Inst(c)->m_iOpaqueMtls, Inst(a)->m_iOpaqueMtls);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 4u);
    HandleClose(blit);
}

TEST_F(MdlTexSetTest, ReleasedSetsAgeOutAfterTenSeconds) {
    const Def d = MakeTextured(u"m1");
    HModel    a = Create(u"m1");
    ModelMtlSet* first = Inst(a)->m_iOpaqueMtls;
    Close(a);
    EXPECT_EQ(MdlTexUnreferencedCountForTest(), 2u);  // its opaque and its translucent set
    ModelAdvanceTime(9.9f);
    a = Create(u"m1");
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls, first);  // asked again in time: the same set
    EXPECT_EQ(MdlTexUnreferencedCountForTest(), 0u);
    Close(a);
    ModelAdvanceTime(10.01f);
    EXPECT_EQ(MdlTexUnreferencedCountForTest(), 0u);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 0u);
    a = Create(u"m1");
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 2u);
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
    EXPECT_EQ(translucent, Inst(keep)->m_iTranslucentMtls);  // the model's own
    MdlTexReleaseMtlSet(d.geom, translucent);
    ModelMtlSet* capture = nullptr;
    MdlTexBuildMtlSet(d.geom, MDL_MTL_KEY_CAPTURE, none, 0, &capture, &flags);
    MdlTexReleaseMtlSet(d.geom, capture);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 3u);
    // Setting the mode in force keeps the unreferenced set; a change destroys it.
    ModelSetMaterialMode(0);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 3u);
    ModelSetMaterialMode(1);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 2u);
    ModelSetMaterialMode(0);
    // A module clock that turns negative purges every unreferenced set at once.
    capture = nullptr;
    MdlTexBuildMtlSet(d.geom, MDL_MTL_KEY_CAPTURE, none, 0, &capture, &flags);
    MdlTexReleaseMtlSet(d.geom, capture);
    MdlTexAge(0x7FFFFFFF);
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 2u);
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
    EXPECT_EQ(MdlTexSetCountForTest(d.geom), 5u);  // keys 0, 1 (translucent), 9, 0x0309 and 3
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

TEST_F(MdlTexSetTest, MaterialValuesAndBlitTextures) {
    const Def d = MakeTextured(u"m1");
    d.geom->layeredTextures[0].format = 2;  // the layer draws blit slot 2
    HModel a = Create(u"m1");
    const float red[4] = {1, 0, 0, 1};
    Inst(a)->m_flags &= ~0x20000000u;
    EXPECT_EQ(ModelSetMaterialValue(a, 3, red), 1u);
    EXPECT_EQ(Inst(a)->m_values[3][0], 1.0f);
    EXPECT_TRUE(Inst(a)->m_flags & 0x20000000);  // the plain colour changed
    EXPECT_DEATH(ModelSetMaterialValue(a, 4, red), "param");
    // A new blit texture: both sets built again for it, the old ones released.
    ModelMtlSet* opaque = Inst(a)->m_iOpaqueMtls;
    const u32    white  = 0xFFFFFFFF;
    HGrTexture   blit   = GrTextureCreateColor(&white, GR_TEXTURE_ENABLE_MODIFICATION);
    ModelSetBlitTexture(a, 2, blit);
    EXPECT_NE(Inst(a)->m_iOpaqueMtls, opaque);
    EXPECT_EQ(Inst(a)->m_iOpaqueMtls->blitTexs[2], Inst(a)->blitTexs[2]);
    EXPECT_EQ(HandleGetObject(Inst(a)->blitTexs[2], GR_HANDLE_KEY_TEXTURE), HandleGetObject(blit, GR_HANDLE_KEY_TEXTURE));
    EXPECT_NE(Inst(a)->m_iTranslucentMtls, nullptr);
    EXPECT_EQ(MdlTexUnreferencedCountForTest(), 2u);
    ModelSetBlitTexture(a, 2, nullptr);  // the slot takes the geometry's own source again
    EXPECT_NE(Inst(a)->blitTexs[2], nullptr);
    EXPECT_NE(HandleGetObject(Inst(a)->blitTexs[2], GR_HANDLE_KEY_TEXTURE), HandleGetObject(blit, GR_HANDLE_KEY_TEXTURE));
    HandleClose(blit);
    EXPECT_DEATH(ModelSetBlitTexture(a, 6, nullptr), "blitTexId");
    // Readiness is forced while the counter is up.
    ModelForceMaterialsReady(true);
    EXPECT_EQ(MdlTexMaterialsReady(Inst(a)), 1u);
    ModelForceMaterialsReady(false);
}

TEST_F(MdlTexSetTest, ABlitHandleValueUsedAgainFindsNoSetOfTheTextureItNamedBefore) {
    // Handle values are records of the table, used again once closed. A set released with the
    // blit texture it was built for keeps waiting to be found; a later texture given the same
    // handle value must not find it and draw the earlier texture.
    const Def d = MakeTextured(u"m1");
    d.geom->layeredTextures[0].format = 2;  // the layer draws blit slot 2
    HModel           a      = Create(u"m1");
    const u32        red    = 0xFFFF0000, blue = 0xFF0000FF;
    HGrTexture       first  = GrTextureCreateColor(&red, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture       second = GrTextureCreateColor(&blue, GR_TEXTURE_ENABLE_MODIFICATION);
    ModelSetBlitTexture(a, 2, first);
    const HGrTexture value  = Inst(a)->blitTexs[2];
    ModelMtlSet*     before = Inst(a)->m_iOpaqueMtls;
    // Empty both free lists of the table: the next handle made after a close is the one closed.
    std::vector<void*> held;
    u32                chunks = 0, now = 0;
    HandleGetStats(nullptr, &chunks);
    do {
        held.push_back(HandleDuplicate(second));
        HandleGetStats(nullptr, &now);
    } while (now == chunks);
    for (u32 i = 1; i < HANDLE_CHUNK_RECORDS; ++i)
        held.push_back(HandleDuplicate(second));
    ModelSetBlitTexture(a, 2, second);
    ASSERT_EQ(Inst(a)->blitTexs[2], value);  // the value came back, naming the second texture
    EXPECT_NE(Inst(a)->m_iOpaqueMtls, before);
    ASSERT_NE(Inst(a)->m_iOpaqueMtls, nullptr);
    ASSERT_EQ(Inst(a)->m_iOpaqueMtls->mtls.size(), 1u);
    EXPECT_NE(Inst(a)->m_iOpaqueMtls->mtls[0], before->mtls[0]);
    for (void* h : held)
        HandleClose(h);
    HandleClose(first);
    HandleClose(second);
}

TEST_F(MdlTexSetTest, CubeTextureReferencesLoadCubeMaps) {
    const Def d = MakeTextured(u"m1");
    d.geom->layeredTextures[0].fileRef = 0x80;  // path 0 as a cube map
    const u32 before = IGrTextureCubeGetLiveCount();
    HModel    a      = Create(u"m1");
    EXPECT_EQ(IGrTextureCubeGetLiveCount(), before + 1);
    ASSERT_NE(Inst(a)->m_iOpaqueMtls, nullptr);
    // A blit slot of a cube reference: the cube map is drawn as the path's own texture, and the
    // slot, which callers change, stays empty.
    const Def e = MakeTextured(u"m2");
    e.geom->layeredTextures[0].fileRef = 0x80;
    e.geom->layeredTextures[0].format  = 1;
    HModel b = Create(u"m2");
    EXPECT_EQ(IGrTextureCubeGetLiveCount(), before + 2);
    EXPECT_EQ(Inst(b)->blitTexs[1], nullptr);
}

TEST_F(MdlTexSetTest, BlitSlotsOfTheFileAreTexturesACallerMayChange) {
    // A dye, a ghost's colour or a prop's paint changes the blit texture it is handed. A file that
    // puts a cube map or a path it may not name in a blit slot gets the slot left empty: the
    // layer draws the cube as the path's own texture, or the missing-texture colour.
    struct Row {
        const char*     what;
        u32             fileRef;
        const char16_t* path;
        bool            handed;
        u32             cubes;  // cube maps loaded for the layer
    };
    const Row rows[] = {
        {"2-D texture", 0x00, u"tex\\a.dds", true, 0},
        {"cube map", 0x80, u"tex\\a.dds", false, 1},
        {"path that climbs", 0x00, u"..\\a.dds", false, 0},
        {"cube path that climbs", 0x80, u"..\\a.dds", false, 0},
    };
    u32 fileId = 0x1234;
    for (const Row& r : rows) {
        char16_t name[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId++, name);
        const Def d = MakeTextured(name);
        d.geom->layeredTextures[0].fileRef = r.fileRef;
        d.geom->layeredTextures[0].format  = 1;  // blit slot 1, the one an item's dye changes
        d.geom->textureFiles.names         = {r.path};
        const u32 cubes = IGrTextureCubeGetLiveCount();
        HModel    a     = Create(name);
        EXPECT_EQ(IGrTextureCubeGetLiveCount(), cubes + r.cubes) << r.what;
        ASSERT_NE(Inst(a)->m_iOpaqueMtls, nullptr) << r.what;
        HGrTexture own = nullptr;
        ModelGetBlitTexture(a, 1, &own, nullptr);
        EXPECT_EQ(own != nullptr, r.handed) << r.what;
        if (own) {
            GrTextureAdjust(own, 0.1f, 1.0f, 0.5f, 1.0f, 1.0f);
            HandleClose(own);
        }
        ModelUpdateBlitTexture(a, 1);
        const HGrTexture drawn = MdlTexLayerTexture(d.geom, Inst(a)->blitTexs, r.fileRef, 1);
        if (!r.handed) {
            EXPECT_EQ(drawn, d.geom->mtlSets->baseTexs[0] ? d.geom->mtlSets->baseTexs[0]
                                                          : MdlTexDefaultTexture(MDL_TEX_MISSING))
                << r.what;
        }
        Close(a);
    }
}

TEST_F(MdlTexSetTest, BlitSlotsGiveTheirSecondTextureAndCopyTheirSource) {
    const Def d = MakeTextured(u"m1");
    d.geom->layeredTextures[0].format = 0x21;  // blit slot 1 with a second texture (path 1)
    d.geom->textureFiles.names = {u"tex\\a.dds", u"tex\\b.dds"};
    HModel     a = Create(u"m1");
    HGrTexture own = nullptr, second = nullptr;
    ModelGetBlitTexture(a, 1, &own, &second);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(HandleGetObject(second, GR_HANDLE_KEY_TEXTURE),
              HandleGetObject(d.geom->mtlSets->blitSeconds[1], GR_HANDLE_KEY_TEXTURE));
    // The instance's copy is its own texture object over the geometry's source.
    EXPECT_NE(HandleGetObject(own, GR_HANDLE_KEY_TEXTURE),
              HandleGetObject(d.geom->mtlSets->blitSources[1], GR_HANDLE_KEY_TEXTURE));
    ModelUpdateBlitTexture(a, 1);
    HandleClose(own);
    HandleClose(second);
    // A slot without a second texture gives none.
    ModelGetBlitTexture(a, 0, &own, &second);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(second, nullptr);
}

TEST_F(MdlTexSetTest, ColourTracksAndAnimatedConstantsReachTheSubmodels) {
    // Geoset 0: a layered material whose colour track (key 0x70) runs from red to blue over one
    // second of the cursor (state bit 0x4); geoset 1: a binary material with an animated scalar
    // constant (track 0x80, cursor time) and an unanimated four-float one.
    Def d = MakeTextured(u"m1");
    d.geom->m_layeredMtls[0].value = 0x70;
    d.geom->m_layeredMtls[0].state = 0x4;
    d.geom->names.names = {u"m.qmat"};
    ModelBinaryMtl mtl;
    mtl.constCount = 2;
    d.geom->m_binaryMtls.mtls       = {mtl};
    d.geom->m_binaryMtls.mtlCount   = 1;
    d.geom->m_binaryMtls.constCount = 2;
    d.geom->m_binaryMtls.consts.resize(2);
    d.geom->m_binaryMtls.consts[0].flags   = 0x3;  // scalar track, cursor time
    d.geom->m_binaryMtls.consts[0].key     = 0x80;
    d.geom->m_binaryMtls.consts[0].constId = 77;
    d.geom->m_binaryMtls.consts[1].constId = 78;  // no track: zeros
    d.geom->geosets.push_back(Geoset());
    d.geom->geosets[1].material = 1;
    d.geom->m_geoCount = 2;
    ModelTrack colour;
    colour.key    = 0x70;
    colour.times  = {0, 100000};
    colour.values = {255, 0, 0, 255, 0, 0, 255, 255};
    d.skel->colourTracks = {colour};
    ModelTrack scalar;
    scalar.key   = 0x80;
    scalar.times = {0, 100000};
    const float ends[2] = {2.0f, 4.0f};
    scalar.values.resize(8);
    std::memcpy(scalar.values.data(), ends, 8);
    d.skel->scalarTracks = {scalar};
    d.skel->sequences    = {Seq(7, 0, 100000)};
    MdlTexSetMaterialFileProcForTest(RecordFile);
    HModel a = Create(u"m1");
    ModelPlaySequenceByKey(a, 7, 0);
    TArray<HGrModel> list(4);
    ModelRender(a, 0.5f, &list, 0);
    const CIGrModel* gr = IGrModelFromHandle(Inst(a)->m_grModel);
    const i32        t  = Inst(a)->m_seq.time;
    ASSERT_GT(t, 0);
    const float f = (float)t / 100000.0f;
    const u32   r = (u32)(255.0f - f * 255.0f), b = (u32)(f * 255.0f);
    EXPECT_EQ(gr->m_submodel[0].argbColor, 0xFF000000u | r << 16 | b);
    const auto& constants = gr->m_submodel[1].constants;
    ASSERT_EQ(constants.Count(), 2u);
    EXPECT_EQ(constants[0].key, 77u);
    EXPECT_FLOAT_EQ(constants[0].value[0], 2.0f + 2.0f * f);
    EXPECT_FLOAT_EQ(constants[0].value[3], 2.0f + 2.0f * f);
    EXPECT_EQ(constants[1].key, 78u);
    EXPECT_EQ(constants[1].value[0], 0.0f);
    MdlTexSetMaterialFileProcForTest(nullptr);
}

TEST_F(MdlTexSetTest, LightningSystemsBecomeSubmodelsAfterTheGeosets) {
    // One lightning system drawn with layered material 0: a source at action point 0 and a target
    // at action point 1 (kind 7 maps to 0).
    Def d = MakeTextured(u"m1");
    const float    system[12] = {0, 0, 0.1f, 0.2f, 10.0f, 0, 1.0f, 50.0f, 2.0f, 0.1f, 0, 0};
    u32            words[12];
    std::memcpy(words, system, sizeof(words));
    words[0] = 0, words[1] = 0, words[5] = 4, words[10] = 1, words[11] = 1;
    d.geom->lightningSystems.resize(48);
    std::memcpy(d.geom->lightningSystems.data(), words, 48);
    const float source[6] = {0, 0, 0.05f, 0, 5.0f, 0};
    u32         srcWords[6];
    std::memcpy(srcWords, source, sizeof(srcWords));
    srcWords[0] = 0, srcWords[1] = 7, srcWords[5] = 1;
    d.geom->lightningSources.resize(24);
    std::memcpy(d.geom->lightningSources.data(), srcWords, 24);
    const u32 target[4] = {1, 2, 0, 0};
    d.geom->lightningTargets.resize(16);
    std::memcpy(d.geom->lightningTargets.data(), target, 16);
    d.geom->m_lightningSystemCount = 1;
    d.geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_UNATTACHED | MODEL_GEOMETRY_FLAG_EFFECTS;
    AddActionPoint(d.skel, 0x41, 0, 0, 0);
    AddActionPoint(d.skel, 0x42, 100, 0, 0);
    HModel a = Create(u"m1");
    ASSERT_EQ(Inst(a)->m_iLightnings.size(), 1u);
    const CIGrModel* gr = IGrModelFromHandle(Inst(a)->m_grModel);
    ASSERT_EQ(IGrModelGetSubmodelCount(gr), 2u);
    EXPECT_EQ(gr->m_submodel[1].material, IGrMaterialFromHandle(Inst(a)->m_iOpaqueMtls->mtls[0]));
    TArray<HGrModel> list(4);
    for (int frame = 0; frame < 10; ++frame)
        ModelRender(a, 0.02f, &list, 0);
    Close(a);
}

TEST_F(MdlTexSetTest, TextureViewsShowMipLevelsAndTheSubmodelCount) {
    // The colour of the count view for n submodels (clamped to 15).
    const struct {
        u32 n, argb;
    } colours[] = {{0, 0xFFFFFFFF}, {5, 0xFF00FF00}, {6, 0xFF33FF00}, {10, 0xFFFFFF00},
                   {11, 0xFFFFCC00}, {15, 0xFFFF0000}, {40, 0xFFFF0000}};
    for (const auto& row : colours)
        EXPECT_EQ(MdlTexCountColour(row.n), row.argb) << row.n;

    Def                d  = MakeTextured(u"m1");
    HModel             m  = Create(u"m1");
    CModelInstance*    in = Inst(m);
    const CIGrModel*   gr = IGrModelFromHandle(in->m_grModel);
    const ModelMtlSet* own = in->m_iOpaqueMtls;
    ModelSetTextureView(m, 1);
    EXPECT_EQ(in->m_iOpaqueMtls->key, MDL_MTL_KEY_MIP_LEVELS);
    EXPECT_EQ(gr->m_submodel[0].material, IGrMaterialFromHandle(in->m_iOpaqueMtls->mtls[0]));
    ModelSetTextureView(m, 2);
    EXPECT_EQ(in->m_iOpaqueMtls->key, MDL_MTL_KEY_OVERLAY);
    EXPECT_EQ(gr->m_submodel[0].argbColor, MdlTexCountColour(1));
    EXPECT_TRUE(in->m_flags & MDL_FLAG_RECOLOUR);
    EXPECT_EQ(ModelGetTextureView(m), 2u);
    ModelSetTextureView(m, 3);  // no such view
    EXPECT_EQ(ModelGetTextureView(m), 2u);
    ModelSetTextureView(m, 0);
    EXPECT_EQ(in->m_iOpaqueMtls, own);  // its own set again, shared as before
    EXPECT_EQ(gr->m_submodel[0].material, IGrMaterialFromHandle(own->mtls[0]));
    (void)d;
}
