// The skill image's module: the shared icon cache's holders, preload and trim, the device's icon
// format, the effect monitors' quad, frame cells and progress colours, the icon geometry, and the
// requirement indices, over a synthetic skill table.
#include "Support/UiCtlTestUtil.h"

#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"

#include <vector>

using Controls::TextureCache;
using uitest::UiTest;

namespace {

using Controls::SkillImage::AcquireIconCache;
using Controls::SkillImage::ChooseIconFormat;
using Controls::SkillImage::CreateIconGeoset;
using Controls::SkillImage::CreateQuadModel;
using Controls::SkillImage::GetComboRequirement;
using Controls::SkillImage::GetFrameCell;
using Controls::SkillImage::GetProvidedComboIndex;
using Controls::SkillImage::GetTintColor;
using Controls::SkillImage::GetWeaponBit;
using Controls::SkillImage::GetWeaponRequirement;
using Controls::SkillImage::PreloadIcons;
using Controls::SkillImage::ReleaseIconCache;
using Controls::SkillImage::TargetState;
using Controls::SkillImage::TrimIconCache;
using Controls::SkillImage::s_iconTextureCache;
using Controls::SkillImage::s_iconTextureCacheReferenceCount;

// Fields without a parameter stay zero through the value initialisation. The parameters after
// profession default to 0, meaning no combo, no target requirement and no weapon mask, so a row
// names just what its test depends on.
SkillData ImageSkill(u32 id, u32 type, u32 flags, u8 profession, u8 combo = 0, u32 target = 0, u32 weapons = 0) {
    SkillData s{};
    s.skillId           = id;
    s.type              = type;
    s.flags             = flags;
    s.profession        = profession;
    s.comboState        = combo;
    s.targetRequirement = target;
    s.attackCompat      = weapons;
    s.iconFileId        = 1000 + id;
    return s;
}

// Installs a skill table for each test and gives back whatever the test left behind, so the static
// icon cache and the skill table don't carry over into the next one.
class GmCtlSkImageTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Each record sits at the index equal to its skill id, and the expectations below name
        // skills by that id. Keep the two in step when adding a row.
        skills = {ImageSkill(0, 0, 0, 0),
                  ImageSkill(1, 8, 0, 1),  ImageSkill(2, 8, SKILLFLAG_ELITE, 1), ImageSkill(3, 6, 0, 10), ImageSkill(4, 6, SKILLFLAG_ELITE, 3),
                  ImageSkill(5, 4, 0, 2),  ImageSkill(6, 14, SKILLFLAG_ELITE, 2), ImageSkill(7, 22, 0, 4, 1), ImageSkill(8, 25, 0, 4),
                  ImageSkill(9, 16, 0, 4, 0, 0x12), ImageSkill(10, 16, 0, 4, 0, 0x18), ImageSkill(11, 16, 0, 4, 0, 0x1)};
        ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
    }
    void TearDown() override {
        ConstSkillSetTableForTest(nullptr, 0);
        // A failed ASSERT leaves a test body early with holders still counted. Releasing until the
        // count is zero drops them; the count is tested first because a release at zero asserts.
        while (s_iconTextureCacheReferenceCount)
            ReleaseIconCache();
        UiTest::TearDown();
    }
    std::vector<SkillData> skills;
};

TEST_F(GmCtlSkImageTest, TheIconCacheLivesWhileItHasHoldersAndPreloadsWithoutReferences) {
    EXPECT_EQ(nullptr, s_iconTextureCache);
    AcquireIconCache();  // the Game frame
    TextureCache* cache = s_iconTextureCache;
    ASSERT_NE(nullptr, cache);
    AcquireIconCache();  // a skill image class
    EXPECT_EQ(cache, s_iconTextureCache) << "one cache for every holder";
    std::vector<u32> ids;
    for (u32 id = 1; id <= 150; ++id)
        ids.push_back(5000 + id);
    PreloadIcons((u32)ids.size(), ids.data());
    // All 150 stay, although a trim cuts down to 100: preloading does not trim by itself.
    EXPECT_EQ(150u, cache->GetCount());
    EXPECT_EQ(0u, cache->Find(5001)->GetReferenceCount());
    // This reference is what protects 5001. It was preloaded first, so without a holder it would
    // be among the first to go when the trim removes 50 of the 150.
    cache->AddRef(5001, nullptr);
    TrimIconCache();
    EXPECT_EQ(100u, cache->GetCount());
    EXPECT_NE(nullptr, cache->Find(5001)) << "a held icon stays";
    EXPECT_EQ(nullptr, cache->Find(5002)) << "the oldest unheld go";
    cache->Release(5001);
    // A null list is accepted when the count is 0, while a count of 1 with a null list asserts.
    // The death checks run in a child process, so this process keeps its cache and its count of
    // two.
    PreloadIcons(0, nullptr);
    EXPECT_DEATH(PreloadIcons(1, nullptr), "iconFileIdFirst");
    ReleaseIconCache();
    EXPECT_EQ(cache, s_iconTextureCache);
    ReleaseIconCache();
    EXPECT_EQ(nullptr, s_iconTextureCache) << "the last holder deletes it";
    EXPECT_DEATH(ReleaseIconCache(), "Controls::SkillImage::s_iconTextureCacheReferenceCount");
}

TEST_F(GmCtlSkImageTest, IconsAreHeldAsDxt1UnlessTheDeviceAsksOtherwise) {
    const struct {
        u32  caps;
        // DXT1 is given up just for 0x8000 without 0x200. 0x8200 has both bits and keeps it, and
        // 0xFFFF7FFF has every bit except 0x8000 and keeps it too.
        bool dxt1;
    } rows[] = {{0, true}, {0x8000, false}, {0x8200, true}, {0x200, true}, {0xFFFF7FFF, true}};
    u32 fileId = 7000;
    for (const auto& row : rows) {
        // Each row starts with a new cache, as the release at the end of the previous row took the
        // count to zero. The file id is new as well, so no icon held in an earlier row's format
        // can answer for this one.
        AcquireIconCache();
        ChooseIconFormat(row.caps);
        HGrTexture texture = nullptr;
        s_iconTextureCache->AddRef(++fileId, &texture);
        const auto* data = (const CIGrTexture2dData*)IGrTextureFromHandle(texture)->m_data;
        // The format and both dimensions form one condition. A true row needs DXT1 at 64 x 64,
        // whereas a false row passes as soon as one of the three differs.
        EXPECT_EQ(row.dxt1, data->m_format == GR_FORMAT_DXT1 && data->m_dims[0] == 64 && data->m_dims[1] == 64)
            << std::hex << row.caps;
        EXPECT_EQ(row.dxt1, data->m_file == nullptr) << "a copy, not the file's own texture";
        // The texture handle filled in by AddRef and the cache's reference are given back
        // separately: closing the handle does not stand in for the Release.
        HandleClose(texture);
        s_iconTextureCache->Release(fileId);
        ReleaseIconCache();
    }
}

TEST_F(GmCtlSkImageTest, FrameCellsAndProgressColoursByTypeEliteAndProfession) {
    const struct {
        // Elite adds one to the cell, as in 0 and 1 for skills 1 and 2, or 4 and 5 with the type
        // frame style, and leaves the tint alone. Skills 3 and 4 share type 6 but get cells 10 and
        // 7 and different tints, since skill 3 has profession 10. Skill 0 gives cell 0 and white
        // in either style.
        u32 skill, style, cell, tint;
    } rows[] = {
        {0, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, 0, 0xFFFFFFFF},
        {0, 0, 0, 0xFFFFFFFF},
        {1, 0, 0, 0xFFC3C1BB},
        {2, 0, 1, 0xFFC3C1BB},
        {1, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, 4, 0xFFDFB13E},
        {2, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, 5, 0xFFDFB13E},
        {3, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, 10, 0xFFBE9F49},
        {4, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, 7, 0xFFA8D438},
        {5, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, 8, 0xFFE93DB5},
        {6, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, 3, 0xFF4E9C49},
        {7, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, 2, 0xFF4E9C49},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.cell, GetFrameCell(row.skill, row.style)) << row.skill << " style " << row.style;
        EXPECT_EQ(row.tint, GetTintColor(row.skill, row.style)) << row.skill << " style " << row.style;
    }
}

TEST_F(GmCtlSkImageTest, IconGeometryAndTheMonitorsQuad) {
    // Cell 6: column 2, row 1 of the 256 x 256 frame art, half a texel in.
    HGrGeoset geoset = CreateIconGeoset(6);
    const CIGrGeosetData* data = IGrGeosetFromHandle(geoset)->m_data;
    EXPECT_EQ(GM_CTL_SKILL_IMAGE_ICON_FVF, data->fvf);
    ASSERT_EQ(4u, data->vertexCount);
    // Column 2 covers texels 112 to 168 and row 1 covers 56 to 112. Moving each edge half a texel
    // inwards gives 112.5, 167.5, 56.5 and 111.5, which keeps filtering from picking up the
    // neighbouring cells.
    const float l = 112.5f / 256, r = 167.5f / 256, t = 56.5f / 256, b = 111.5f / 256;
    // Seven floats a vertex: position, icon coordinates, frame coordinates. The texture's v runs
    // against y, so the vertices at y = 0 take the bottom edge. The icon is inset by 1/16 on each
    // side, which is 4 texels of a 64 texel icon.
    const std::vector<float> expected = {
        0, 0, 0, 1.0f / 16, 15.0f / 16, l, b,  1, 0, 0, 15.0f / 16, 15.0f / 16, r, b,
        0, 1, 0, 1.0f / 16, 1.0f / 16,  l, t,  1, 1, 0, 15.0f / 16, 1.0f / 16,  r, t,
    };
    const float* v = (const float*)data->Vertices();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(expected[i], v[i]) << i;
    // The two triangles share the edge from vertex 1 to vertex 2 and wind the same way, so culling
    // treats both halves alike.
    EXPECT_EQ(std::vector<u16>({0, 2, 1, 1, 2, 3}), std::vector<u16>(data->Indices(), data->Indices() + 6));
    HandleClose(geoset);

    const u32    white = 0xFFFFFFFF;
    HGrMaterial  material = GrMaterialCreateColor(&white);
    const float4 rect{10, 20, 50, 80};
    const float2 texPos{0.25f, 0.5f}, texDims{0.5f, 0.25f};
    HGrModel     model = CreateQuadModel(&rect, material, &texPos, &texDims);
    EXPECT_EQ(GM_CTL_SKILL_IMAGE_CATEGORY, IGrModelFromHandle(model)->m_category);
    const std::vector<V> quad = Vertices(model);
    ASSERT_EQ(4u, quad.size());
    // u runs from 0.25 to 0.25 + 0.5 = 0.75 and v from 0.5 to 0.5 + 0.25 = 0.75, with the larger v
    // at the lower y. The loop compares x, y, u and v but not z.
    const V want[4] = {{10, 20, 0, 0.25f, 0.75f}, {50, 20, 0, 0.75f, 0.75f}, {10, 80, 0, 0.25f, 0.5f},
                       {50, 80, 0, 0.75f, 0.5f}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(want[i].x, quad[i].x) << i;
        EXPECT_FLOAT_EQ(want[i].y, quad[i].y) << i;
        EXPECT_FLOAT_EQ(want[i].u, quad[i].u) << i;
        EXPECT_FLOAT_EQ(want[i].v, quad[i].v) << i;
    }
    HandleClose(model);
    EXPECT_DEATH(CreateQuadModel(&rect, nullptr, &texPos, &texDims), "material");
    HandleClose(material);
}

TEST_F(GmCtlSkImageTest, RequirementIndices) {
    // Provided combo: the combo byte first, then the type.
    const struct {
        // Skill 7 gives 1 from its combo byte although it has type 22. Skills 5, 3 and 8 have no
        // combo byte and get 4, 3 and 5 from types 4, 6 and 25; skill 1, with type 8, falls
        // through to 6, the index for none.
        u32 skill, index;
    } provided[] = {{0, 6}, {7, 1}, {5, 4}, {3, 3}, {8, 5}, {1, 6}};
    for (const auto& row : provided)
        EXPECT_EQ(row.index, GetProvidedComboIndex(row.skill)) << row.skill;

    // Required combo: skill 9 asks for bits 0x2 | 0x10, skill 10 for 0x8 | 0x10, skill 11 for 0x1.
    using T = TargetState;
    // The index tells which requirement the skill has, met or not: skill 9 gives 1 in all three of
    // its rows. Bit 0x10 of the requirement needs 0x800 in the target's last field, so 0x880
    // passes for skill 10 and 0x80 fails. Skill 1 requires nothing, giving 6 and no failure.
    const struct {
        u32  skill;
        T    target;
        u32  index;
        bool failed;
    } combos[] = {
        {9, {true, 3, 1, 0x800}, 1, false},  {9, {true, 3, 1, 0}, 1, true},    {9, {true, 1, 1, 0x800}, 1, true},
        {10, {true, 2, 0, 0x880}, 3, false}, {10, {true, 2, 0, 0x80}, 3, true}, {11, {true, 2, 3, 0}, 0, false},
        {11, {true, 2, 2, 0}, 0, true},      {11, {false, 2, 3, 0}, 0, true},   {1, {true, 2, 3, 0}, 6, false},
    };
    for (const auto& row : combos) {
        // Starts as the opposite of the expected answer, so a function that leaves the flag
        // unwritten fails the row.
        bool failed = !row.failed;
        EXPECT_EQ(row.index, GetComboRequirement(row.skill, &row.target, &failed)) << row.skill;
        EXPECT_EQ(row.failed, failed) << row.skill << " combo " << row.target.comboState;
    }

    // Weapon masks and the held weapon's type.
    const struct {
        // Combined masks win over single bits: 0xB9 gives 4 and 0x47 gives 5, though both contain
        // 0x01, which alone gives 0. 0xFF covers both combinations and takes 4. Otherwise the
        // lowest listed bit decides, as 0x0A gives 1 and 0x30 gives 3; 0x04 alone counts as no
        // requirement, 9.
        u32 mask, index;
    } masks[] = {{0xB9, 4}, {0xFF, 4}, {0x46, 5}, {0x47, 5}, {0x01, 0}, {0x02, 1}, {0x0A, 1}, {0x08, 2},
                 {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8}, {0x30, 3}, {0x04, 9}, {0, 9}};
    for (const auto& row : masks) {
        skills[1].attackCompat = row.mask;
        ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
        bool failed = true;
        EXPECT_EQ(row.index, GetWeaponRequirement(1, true, 0, &failed)) << std::hex << row.mask;
        EXPECT_FALSE(failed) << "an observer never fails";
    }
    const struct {
        u32 type, bit;
    } types[] = {{2, 0x01}, {5, 0x02}, {15, 0x10}, {22, 0x04}, {26, 0x04}, {27, 0x80}, {32, 0x08},
                 {35, 0x20}, {36, 0x40}, {0, 0}, {24, 0}};
    skills[1].attackCompat = 0x10;  // axes only
    ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
    for (const auto& row : types) {
        EXPECT_EQ(row.bit, GetWeaponBit(row.type)) << row.type;
        bool failed = false;
        // The index stays 3 whatever is held, because it comes from the skill's mask. Just the
        // failed flag follows the held weapon: type 15 maps to 0x10 and passes, and the other
        // types in the table fail.
        EXPECT_EQ(3u, GetWeaponRequirement(1, false, row.type, &failed));
        EXPECT_EQ(row.bit != 0x10, failed) << row.type;
    }
}

}  // namespace
