// Cube textures: level rules per face, adoption, the placeholder faces, DDS cube files (written
// here from the file format's public description), the cube name cache, one-colour cubes and
// the type checks between cube and 2-D operations.
#include "GrTextureKit.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/Texture/GrTextureCubePriv.h"
#include "Engine/Gr/Texture/GrTextureFilePriv.h"
#include "Support/TempDir.h"

#include <fstream>

namespace {

using namespace vytest;

// A DDS file of an uncompressed A8R8G8B8 image: a cube map of six faces (+X, -X, +Y, -Y, +Z,
// -Z) or, with cube false, one 2-D image of face 0's pixels. One level; faces of side x side
// unless a height is given.
std::vector<u8> DdsFile(u32 side, bool cube, u32 (*pixel)(u32 face, u32 i), u32 height = 0) {
    height = height ? height : side;
    std::vector<u32> words(32, 0);
    words[0]  = 0x20534444;  // "DDS "
    words[1]  = 124;         // header size
    words[2]  = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000;  // caps, height, width, pitch, pixel format
    words[3]  = height;      // height
    words[4]  = side;        // width
    words[5]  = side * 4;    // pitch
    words[19] = 32;          // pixel format size
    words[20] = 0x41;        // RGB with alpha
    words[22] = 32;
    words[23] = 0x00FF0000;
    words[24] = 0x0000FF00;
    words[25] = 0x000000FF;
    words[26] = 0xFF000000;
    words[27] = 0x1000 | (cube ? 0x8 : 0);     // texture, complex
    words[28] = cube ? 0x200 | 0xFC00 : 0;     // cube map with all six faces
    for (u32 face = 0; face < (cube ? 6u : 1u); ++face)
        for (u32 i = 0; i < side * height; ++i)
            words.push_back(pixel(face, i));
    std::vector<u8> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

u32 FacePixel(u32 face, u32 i) {
    return 0xFF000000u | (face * 40) << 16 | (i * 3) << 8 | (255 - i);
}

class GrTextureCubeTest : public GrTextureTest {
protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        m_cubesBefore = IGrTextureCubeGetLiveCount();
        m_dir         = testing::TempDir() + "grtexture_cube_" + std::to_string(getpid());
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        EXPECT_EQ(IGrTextureCubeGetLiveCount(), m_cubesBefore);
        EXPECT_TRUE(IGrTextureFilesCube().m_pending.IsEmpty());
        if (m_archive)
            HandleClose(m_archive);
        fs::remove_all(m_dir);
        GrTextureTest::TearDown();
    }

    std::u16string Save(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return Wide(path);
    }

    static CIGrTextureCubeData* Data(HGrTextureCube cube) { return IGrTextureCubeData(IGrTextureCubeFromHandle(cube)); }
    static u32 Id(HGrTextureCube cube) { return IGrTextureGetId(IGrTextureCubeFromHandle(cube)); }

    // One level of one face as the back end receives it, in A8R8G8B8.
    static std::vector<u32> Face(u32 id, u32 face, u32 level) {
        const Desc       desc = DescOf(id);
        const u32        side = std::max(1u, desc.dims[0] >> level);
        std::vector<u32> out((size_t)side * side, 0xABABABAB);
        DdiTextureCubeBlt(id, face, out.data(), GR_FORMAT_A8R8G8B8, side * 4, level);
        return out;
    }

    u32         m_cubesBefore = 0;
    std::string m_dir;
    HArchive    m_archive = nullptr;
};

TEST_F(GrTextureCubeTest, EveryFaceGetsTheLevelRuleAndItsOwnGeneratedLevels) {
    const u32 dims[2] = {64, 64};
    struct Row {
        u32 flags, levels, wantLevels;
    } rows[] = {
        {0, 1, 7},                            // levels 1-6 generated from level 0
        {GR_TEXTURE_FORCE_MIP_LEVELS, 3, 3},  // kept
        {GR_TEXTURE_NO_MIPS, 4, 1},
    };
    for (const Row& row : rows) {
        void* faces[6];
        for (u32 face = 0; face < 6; ++face) {
            const u32 c = 0xFF000000u | face * 0x2A1030u;
            faces[face] = MakeImage(dims, row.levels, {c, c, c, c});
        }
        HGrTextureCube cube = GrTextureCubeCreate((const void* const* const*)faces, GR_FORMAT_A8R8G8B8, dims,
                                                  row.levels, row.flags);
        for (void* face : faces)
            GrImageFree(face);
        const Desc desc = DescOf(Id(cube));
        EXPECT_EQ(desc.levels, row.wantLevels) << row.flags;
        EXPECT_EQ(DdiTextureGetType(Id(cube)), DDI_TEXTURE_CUBE);
        for (u32 face = 0; face < 6; ++face) {
            const u32 last = row.wantLevels - 1;
            EXPECT_EQ(Face(Id(cube), face, last)[0], 0xFF000000u | face * 0x2A1030u) << row.flags << " " << face;
        }
        HandleClose(cube);
    }
}

TEST_F(GrTextureCubeTest, OwnCubeBlocksAreAdoptedOthersCopiedAndFreed) {
    const u32     dims[2] = {8, 8};
    const Coord2u d       = {8, 8};
    void**        own     = ImgMemAllocCube(GR_FORMAT_A8R8G8B8, &d, 0);
    for (u32 face = 0; face < 6; ++face)
        std::fill_n((u32*)((void**)own[face])[0], 64, 0xFF000000u | face);
    HGrTextureCube adopted = GrTextureCubeCreate((const void* const* const*)own, GR_FORMAT_A8R8G8B8, dims, 1,
                                                 GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ((void*)Data(adopted)->m_bits, (void*)own);
    // A full chain for a one-level texture: copied, and the block freed (the sanitizer sees a
    // leak or a second free).
    void** other = ImgMemAllocCube(GR_FORMAT_A8R8G8B8, &d, 0);
    for (u32 face = 0; face < 6; ++face)
        std::fill_n((u32*)((void**)other[face])[0], 64, 0xFF000100u | face);
    HGrTextureCube copied = GrTextureCubeCreate((const void* const* const*)other, GR_FORMAT_A8R8G8B8, dims, 1,
                                                GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_NO_MIPS);
    EXPECT_NE((void*)Data(copied)->m_bits, (void*)other);
    EXPECT_EQ(Face(Id(copied), 4, 0)[63], 0xFF000104u);
    HandleClose(adopted);
    HandleClose(copied);
}

TEST_F(GrTextureCubeTest, DdsCubeFilesLoadEveryFace) {
    const std::u16string path = Save("sky.dds", DdsFile(8, true, FacePixel));
    for (u32 flags : {0u, (u32)GR_TEXTURE_NO_MIPS}) {
        HGrTextureCube cube = GrTextureCubeLoad(path.c_str(), flags);
        const Desc     desc = DescOf(Id(cube));  // reads the file now if its read is in flight
        ASSERT_TRUE(IGrTextureIsReady(IGrTextureCubeFromHandle(cube)));
        EXPECT_EQ(desc.dims[0], 8u);
        EXPECT_EQ(desc.levels, flags ? 1u : 4u);
        EXPECT_TRUE(Data(cube)->m_valid);
        for (u32 face = 0; face < 6; ++face) {
            const std::vector<u32> pixels = Face(Id(cube), face, 0);
            for (u32 i = 0; i < 64; ++i)
                ASSERT_EQ(pixels[i], FacePixel(face, i)) << flags << " face " << face << " pixel " << i;
        }
        HandleClose(cube);
    }
    EXPECT_EQ(g_log, u"");
}

TEST_F(GrTextureCubeTest, AFlatDdsFileGivesSixTransparentFaces) {
    const std::u16string path = Save("flat.dds", DdsFile(8, false, FacePixel));
    HGrTextureCube       cube = GrTextureCubeLoad(path.c_str(), 0);
    const Desc           desc = DescOf(Id(cube));
    EXPECT_NE(g_log.find(u"Cube texture '" + path + u"' format unrecognized"), std::u16string::npos) << Narrow(g_log);
    EXPECT_FALSE(Data(cube)->m_valid);
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureCubeFromHandle(cube)));
    EXPECT_EQ(desc.dims[0], 4u);
    EXPECT_EQ(desc.levels, 3u);
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0; level < 3; ++level)
            for (u32 pixel : Face(Id(cube), face, level))
                EXPECT_EQ(pixel >> 24, 0u) << face << " " << level;

    g_log.clear();
    const std::u16string gone    = Wide(m_dir + "/gone.dds");
    HGrTextureCube       missing = GrTextureCubeLoad(gone.c_str(), GR_TEXTURE_NO_MIPS);
    EXPECT_NE(g_log.find(u"Cube texture '" + gone + u"' file not found"), std::u16string::npos) << Narrow(g_log);
    EXPECT_EQ(DescOf(Id(missing)).levels, 1u);
    HandleClose(missing);
    HandleClose(cube);
}

// A back end makes a cube of one edge, the width, and has each face's levels written into it: a
// file whose faces are not square would write a taller face past a narrower surface's rows.
TEST_F(GrTextureCubeTest, ADdsCubeOfFacesThatAreNotSquareGivesSixTransparentFaces) {
    struct Row {
        u32 width, height;
    } rows[] = {{8, 16}, {16, 8}, {4, 64}};
    for (const Row& row : rows) {
        g_log.clear();
        const std::u16string path =
            Save("tall" + std::to_string(row.width) + "x" + std::to_string(row.height) + ".dds",
                 DdsFile(row.width, true, FacePixel, row.height));
        HGrTextureCube cube = GrTextureCubeLoad(path.c_str(), GR_TEXTURE_NO_MIPS);
        const Desc     desc = DescOf(Id(cube));
        EXPECT_NE(g_log.find(u"Cube texture '" + path + u"' format unrecognized"), std::u16string::npos)
            << Narrow(g_log);
        EXPECT_FALSE(Data(cube)->m_valid) << row.width << "x" << row.height;
        EXPECT_EQ(desc.dims[0], desc.dims[1]);
        for (u32 face = 0; face < 6; ++face)
            for (u32 pixel : Face(Id(cube), face, 0))
                EXPECT_EQ(pixel >> 24, 0u) << row.width << "x" << row.height << " face " << face;
        HandleClose(cube);
    }
}

TEST_F(GrTextureCubeTest, APendingCubeShowsThePlaceholderAtEveryLevel) {
    m_archive = ArchiveOpen(Wide(m_dir + "/Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(m_archive, nullptr);
    ArchiveSetDefault(m_archive);
    char16_t name[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(0x5156, name);  // not in the archive yet
    HGrTextureCube cube = GrTextureCubeLoad(name, 0);
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureCubeFromHandle(cube)));
    u32 format = 0, bpp = 0;
    DdiTextureEnumFormats(Id(cube), 0, &format, &bpp);
    EXPECT_EQ(format, (u32)GR_FORMAT_DXT1);
    struct Row {
        u32 level, side;
    } rows[] = {{0, 4}, {1, 2}, {5, 1}};
    for (const Row& row : rows) {
        u32 dest[20];
        std::fill(std::begin(dest), std::end(dest), 0xABABABABu);
        DdiTextureCubeBlt(Id(cube), 2, dest, GR_FORMAT_A8R8G8B8, 4 * row.side, row.level);
        for (u32 i = 0; i < 20; ++i) {
            if (i < row.side * row.side)
                EXPECT_EQ(dest[i] >> 24, 0u) << row.level << " " << i;
            else
                EXPECT_EQ(dest[i], 0xABABABABu) << row.level << " " << i;  // nothing beyond
        }
    }
    // The cube loader visits it like the 2-D one: silently, every 10 frames.
    CIGrTextureFile* file = Data(cube)->m_file;
    ASSERT_NE(file, nullptr);
    const u32 created = file->m_lastVisit;
    for (u32 frame = 0; frame < IGR_TEXTURE_VISIT_FRAMES; ++frame)
        GrDeviceEndFrame(m_device);
    EXPECT_EQ(file->m_lastVisit - created, IGR_TEXTURE_VISIT_FRAMES);
    EXPECT_EQ(g_log, u"");

    // The cube cache is its own: the same name loads a separate 2-D texture.
    HGrTexture flat = GrTextureLoad(name, 0);
    EXPECT_NE((void*)IGrTextureFromHandle(flat)->m_data, (void*)Data(cube));
    HGrTextureCube again = GrTextureCubeLoad(name, GR_TEXTURE_HIGH_DETAIL);
    EXPECT_EQ(IGrTextureCubeFromHandle(again), IGrTextureCubeFromHandle(cube));
    EXPECT_EQ(Data(cube)->GetFlags(), GR_TEXTURE_HIGH_DETAIL);
    HandleClose(again);
    HandleClose(flat);
    HandleClose(cube);
}

TEST_F(GrTextureCubeTest, OneColourCubesShareTheBlockOnEveryFaceAndLevel) {
    const u32      colour = 0x80FF0000;
    HGrTextureCube cube   = GrTextureCubeCreateColor(&colour, GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ(Data(cube)->m_format, (u32)GR_FORMAT_DXT5);
    EXPECT_EQ(DescOf(Id(cube)).levels, 3u);
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0; level < 3; ++level)
            for (u32 pixel : Face(Id(cube), face, level))
                EXPECT_EQ(pixel, colour) << face << " " << level;
    HandleClose(cube);
}

TEST_F(GrTextureCubeTest, CubesAndTwoDimensionalOperationsCheckTheType) {
    const u32      colour = 0xFF00FF00;
    HGrTextureCube cube   = GrTextureCubeCreateColor(&colour, 0);
    const u32      id     = Id(cube);
    DdiTextureDiscardBits(id);  // nothing for a cube
    EXPECT_NE(Data(cube)->m_bits, nullptr);
    // A cube handle passes the texture lookup; 2-D operations then assert the type.
    EXPECT_EQ(IGrTextureFromHandle((HGrTexture)cube), IGrTextureCubeFromHandle(cube));
    u32 pixel = 0;
    EXPECT_DEATH(DdiTextureBlt(id, &pixel, GR_FORMAT_A8R8G8B8, 4, 2), "DDI_TEXTURE_2D");
    const u32 dims[2] = {8, 8};
    EXPECT_DEATH(GrTextureResizeRenderTarget((HGrTexture)cube, dims, GR_FORMAT_A8R8G8B8), "DDI_TEXTURE_2D");
    HGrTexture flat = GrTextureCreateColor(&colour);
    EXPECT_DEATH(DdiTextureCubeBlt(IGrTextureGetId(IGrTextureFromHandle(flat)), 0, &pixel, GR_FORMAT_A8R8G8B8, 4, 2),
                 "DDI_TEXTURE_CUBE");
    const void* level[1] = {&colour};
    const void* const* faces[6] = {level, level, level, level, level, level};
    EXPECT_DEATH(GrTextureCubeCreate(faces, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_ENABLE_MODIFICATION),
                 "GR_TEXTURE_ENABLE_MODIFICATION");
    HandleClose(flat);
    HandleClose(cube);
}

}  // namespace
