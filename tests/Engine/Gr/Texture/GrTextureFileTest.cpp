// Texture files: the name cache, the background loader with its visit interval and byte budget,
// the placeholder and the messages of unusable files, archive files that arrive late, discarded
// pixels read again, and pixels checked against ImageMagick's reading of the same files.
#include "GrTextureKit.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/Texture/GrTextureFilePriv.h"
#include "Support/RunCommand.h"
#include "Support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace vytest;

class GrTextureFileTest : public GrTextureTest {
protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        m_dir = testing::TempDir() + "grtexture_file_" + std::to_string(getpid());
        fs::create_directories(m_dir);
        m_stampBefore = IGrTextureFiles2d().m_frameStamp;
    }
    void TearDown() override {
        EXPECT_TRUE(IGrTextureFiles2d().m_pending.IsEmpty());  // every record went with its texture
        if (m_archive)
            HandleClose(m_archive);
        fs::remove_all(m_dir);
        GrTextureTest::TearDown();
    }

    std::string    Disk(const std::string& name) const { return m_dir + "/" + name; }
    std::u16string Path(const std::string& name) const { return Wide(Disk(name)); }

    // An A8R8G8B8 picture written by our own writer (the extension picks the format).
    void Write(const std::string& name, u32 width, u32 height, u32 seed = 0) {
        const u32 dims[2] = {width, height};
        void**    bits    = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
        for (u32 i = 0; i < width * height; ++i)
            ((u32*)bits[0])[i] = 0xFF000000u | (i * 2654435761u + seed) >> 8;
        ASSERT_TRUE(GrImageWriteFile(Path(name).c_str(), bits, nullptr, GR_FORMAT_A8R8G8B8, dims, 1)) << name;
        GrImageFree(bits);
    }

    void Frames(u32 count) {
        for (u32 i = 0; i < count; ++i)
            GrDeviceEndFrame(m_device);
    }

    // Waits until the file manager has read every pending file that is open.
    static void WaitForReads() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            bool busy = false;
            for (CIGrTextureFile* file = IGrTextureFiles2d().m_pending.Head(); file;
                 file = IGrTextureFiles2d().m_pending.Next(file))
                busy |= file->m_hFile && !FileIsReady(file->m_hFile);
            if (!busy)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "file reads did not complete";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The picture of side `side` arrives in the archive as file fileId: frames go on until the
    // texture that waited for it is ready.
    void Arrive(HGrTexture tex, u32 fileId, const std::string& name, u32 side, u32 seed) {
        Write(name, side, side, seed);
        std::ifstream     in(Disk(name), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        HFile             file = FileOpenStream(m_archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        HandleClose(file);
        FileArchiveFlush(m_archive, 1);
        for (u32 frame = 0; frame < 1000 && !IGrTextureIsReady(IGrTextureFromHandle(tex)); ++frame) {
            Frames(1);
            WaitForReads();
        }
        ASSERT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(tex)));
    }

    static CIGrTexture2dData* Data(HGrTexture texture) { return IGrTexture2dData(IGrTextureFromHandle(texture)); }

    // What a back end receives for level 0, red first.
    static std::vector<u8> Pixels(HGrTexture texture) {
        const u32       id   = IGrTextureGetId(IGrTextureFromHandle(texture));
        const Desc      desc = DescOf(id);
        std::vector<u8> out((size_t)desc.dims[0] * desc.dims[1] * 4);
        DdiTextureBlt(id, out.data(), GR_FORMAT_A8B8G8R8, desc.dims[0] * 4, 0);
        return out;
    }

    static bool ShowsPlaceholder(HGrTexture texture) {
        const u32  id   = IGrTextureGetId(IGrTextureFromHandle(texture));
        const Desc desc = DescOf(id);
        u32        format = 0, bpp = 0;
        DdiTextureEnumFormats(id, 0, &format, &bpp);
        const std::vector<u8> pixels = Pixels(texture);
        bool transparent = desc.dims[0] == 4 && desc.dims[1] == 4 && format == GR_FORMAT_DXT1;
        for (size_t i = 3; i < pixels.size(); i += 4)
            transparent &= pixels[i] == 0;
        return transparent;
    }

    void OpenArchive() {
        m_archive = ArchiveOpen(Path("Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
    }

    std::string m_dir;
    HArchive    m_archive     = nullptr;
    u32         m_stampBefore = 0;
};

TEST_F(GrTextureFileTest, PixelsMatchImageMagicksReadingOfTheSameFiles) {
    struct Row {
        const char* name;
        const char* options;
    } rows[] = {
        {"a.bmp", "-type TrueColor"},
        {"b.tga", "-alpha set -channel A -fx 'i/w' +channel"},
        {"c.pcx", "-type TrueColor"},
        {"d.dds", "-alpha set -channel A -fx 'j/h' +channel -define dds:compression=none -define dds:mipmaps=0"},
    };
    for (const Row& row : rows) {
        const std::string file = Disk(row.name), raw = file + ".rgba";
        const std::string made = RunCommand("/usr/bin/convert -size 32x16 gradient:'#ff2000'-'#0040ff' -swirl 90 " +
                                            std::string(row.options) + " '" + file + "'");
        ASSERT_TRUE(fs::exists(file)) << made;
        RunCommand("/usr/bin/convert '" + file + "' -auto-orient -depth 8 'rgba:" + raw + "'");
        std::ifstream   in(raw, std::ios::binary);
        std::vector<u8> magick((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(magick.size(), 32u * 16u * 4u) << row.name;

        // The full chain, and one level (the art of the interface): the reader's block holds the
        // whole chain, which a texture of one level keeps only the first of.
        for (const u32 flags : {0u, (u32)GR_TEXTURE_NO_MIPS}) {
            HGrTexture tex = GrTextureLoad(Path(row.name).c_str(), flags);
            IGrTextureFinish(IGrTextureFromHandle(tex));  // reads the file now
            ASSERT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(tex))) << row.name;
            EXPECT_EQ(Pixels(tex), magick) << row.name << " flags " << flags;
            EXPECT_EQ(Data(tex)->Levels(), flags ? 1u : 6u) << row.name;
            HandleClose(tex);
        }
    }
    EXPECT_EQ(g_log, u"");
}

TEST_F(GrTextureFileTest, TheNameCacheSharesDataPerMipSetting) {
    Write("one.tga", 8, 8);
    HGrTexture plain    = GrTextureLoad(Path("one.tga").c_str(), 0);
    HGrTexture again    = GrTextureLoad(Path("one.tga").c_str(), GR_TEXTURE_HIGH_DETAIL);
    HGrTexture noMips   = GrTextureLoad(Path("one.tga").c_str(), GR_TEXTURE_NO_MIPS);
    HGrTexture editable = GrTextureLoad(Path("one.tga").c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
    // Same letters in another case: a case-sensitive hash, so normally another entry.
    HGrTexture upper    = GrTextureLoad(Path("ONE.tga").c_str(), 0);

    EXPECT_EQ(IGrTextureFromHandle(plain), IGrTextureFromHandle(again));  // one texture object
    EXPECT_NE(Data(plain), Data(noMips));
    EXPECT_NE(IGrTextureFromHandle(editable), IGrTextureFromHandle(plain));  // its own object ...
    EXPECT_EQ(Data(editable), Data(plain));                                  // ... over the same data
    EXPECT_EQ(Data(plain)->OwnerCount(), 2u);
    // Later flags are or-ed in as they are: no normalisation (no GR_TEXTURE_BLIT_SOURCE).
    EXPECT_EQ(Data(plain)->GetFlags(), GR_TEXTURE_HIGH_DETAIL | GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_NE(Data(upper), Data(plain));

    IGrTextureFinish(IGrTextureFromHandle(plain));
    IGrTextureFinish(IGrTextureFromHandle(noMips));
    EXPECT_EQ(Data(plain)->Levels(), 4u);
    EXPECT_EQ(Data(noMips)->Levels(), 1u);
    EXPECT_EQ(Data(noMips)->GetFlags(), GR_TEXTURE_NO_MIPS | GR_TEXTURE_FULL_DETAIL);
    for (HGrTexture tex : {plain, again, noMips, editable, upper})
        HandleClose(tex);
}

TEST_F(GrTextureFileTest, UnusableFilesLeaveThePlaceholderWithTheirMessage) {
    Write("small.tga", 4, 2);
    Write("odd.tga", 48, 64);
    std::ofstream(Disk("junk.tga"), std::ios::binary) << "not an image at all";
    // Red-first pixels, which the GL back end uploads but no converter reads: their masks name
    // that byte order in a DDS or BMP file.
    const u32 bgrDims[2] = {8, 8};
    void**    bgr        = (void**)GrImageAlloc(GR_FORMAT_B8G8R8, bgrDims, 1, nullptr);
    std::memset(bgr[0], 0x40, 8 * 8 * 3);
    for (const char* name : {"bgr.dds", "bgr.bmp"})
        ASSERT_TRUE(GrImageWriteFile(Path(name).c_str(), bgr, nullptr, GR_FORMAT_B8G8R8, bgrDims, 1)) << name;
    GrImageFree(bgr);
    struct Row {
        const char*    name;
        const char16_t* message;
        u32            flags;
    } rows[] = {
        {"small.tga", u"dimensions too small", 0},
        {"odd.tga", u"dimensions not a power of two", 0},
        {"junk.tga", u"format unrecognized", GR_TEXTURE_NO_MIPS},
        {"bgr.dds", u"format unrecognized", 0},
        {"bgr.bmp", u"format unrecognized", GR_TEXTURE_NO_MIPS},
        {"gone.tga", u"file not found", 0},
    };
    for (const Row& row : rows) {
        g_log.clear();
        HGrTexture tex = GrTextureLoad(Path(row.name).c_str(), row.flags | DDI_TEXTURE_TRANSFER_DEVICE);
        IGrTextureFinish(IGrTextureFromHandle(tex));
        const std::u16string want = u"Texture '" + Path(row.name) + u"' " + row.message;
        EXPECT_NE(g_log.find(want), std::u16string::npos) << row.name << ": " << Narrow(g_log);
        CIGrTexture2dData* data = Data(tex);
        EXPECT_FALSE(data->m_valid) << row.name;
        EXPECT_TRUE(data->IsReady()) << row.name;
        EXPECT_EQ(data->Levels(), row.flags & GR_TEXTURE_NO_MIPS ? 1u : 3u) << row.name;
        EXPECT_TRUE(ShowsPlaceholder(tex)) << row.name;
        // A back end that copied the placeholder may offer to drop it: the texture keeps it,
        // since nothing could read it again.
        DdiTextureDiscardBits(data->m_id);
        EXPECT_TRUE(data->HasBits()) << row.name;
        HandleClose(tex);
    }
}

// A texture file that holds its first level only gets its other levels built through an
// A8R8G8B8 copy of the whole chain: 1.33 GiB for a level of 16384 x 16384 that 350 KB of the
// own texture format describe. Such a file is refused with its message; a texture that keeps
// one level builds nothing and takes it.
TEST_F(GrTextureFileTest, AFileWhoseMipLevelsWouldPassTheImageBudgetIsRefused) {
    const u32 side = 16384, levelData = (side / 4) * (side / 4) / 48 + 1;  // missing raw words read as 0
    std::string file = "QTEXDXT1";
    for (const u32 v : {side & 0xFF, side >> 8, side & 0xFF, side >> 8})
        file += (char)v;
    for (const u32 word : {8 + levelData, 0u})
        for (u32 b = 0; b < 4; ++b)
            file += (char)(word >> (8 * b));
    file.append(levelData, '\0');
    std::ofstream(Disk("huge.qtex"), std::ios::binary) << file;

    for (const u32 flags : {0u, (u32)GR_TEXTURE_NO_MIPS}) {
        g_log.clear();
        HGrTexture tex = GrTextureLoad(Path("huge.qtex").c_str(), flags);
        IGrTextureFinish(IGrTextureFromHandle(tex));
        CIGrTexture2dData* data = Data(tex);
        ASSERT_TRUE(data->IsReady()) << flags;
        if (flags) {
            EXPECT_TRUE(data->m_valid);
            EXPECT_EQ(data->Levels(), 1u);
            EXPECT_EQ(g_log, u"");
        } else {
            const std::u16string want = u"Texture '" + Path("huge.qtex") + u"' dimensions too large to build its mip levels";
            EXPECT_NE(g_log.find(want), std::u16string::npos) << Narrow(g_log);
            EXPECT_FALSE(data->m_valid);
            EXPECT_TRUE(ShowsPlaceholder(tex));
        }
        HandleClose(tex);
    }
}

TEST_F(GrTextureFileTest, ArchiveFilesAreWaitedForSilently) {
    OpenArchive();
    constexpr u32 FILE_ID = 0x5151;
    char16_t      name[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(FILE_ID, name);
    HGrTexture tex = GrTextureLoad(name, 0);
    Frames(30);
    EXPECT_TRUE(ShowsPlaceholder(tex));
    EXPECT_TRUE(Data(tex)->m_valid);
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(tex)));
    EXPECT_EQ(g_log, u"");

    // The file arrives: read at a later visit.
    ASSERT_NO_FATAL_FAILURE(Arrive(tex, FILE_ID, "arrived.tga", 16, 7));
    EXPECT_EQ(Data(tex)->m_dims[0], 16u);
    EXPECT_EQ(g_log, u"");

    // The label of an archive file in a message is its id.
    g_log.clear();
    constexpr u32 JUNK_ID = 0x5152;
    HFile file = FileOpenStream(m_archive, JUNK_ID, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, "junk", 4);
    HandleClose(file);
    FileArchiveFlush(m_archive, 1);
    MakeArchiveFilePath(JUNK_ID, name);
    HGrTexture junk = GrTextureLoad(name, 0);
    IGrTextureFinish(IGrTextureFromHandle(junk));
    EXPECT_NE(g_log.find(u"Texture '0x005152' format unrecognized"), std::u16string::npos) << Narrow(g_log);
    HandleClose(junk);
    HandleClose(tex);
}

TEST_F(GrTextureFileTest, ABackEndHoldingThePlaceholderIsToldWhenThePixelsArrive) {
    OpenArchive();
    constexpr u32 FILE_ID = 0x5155;
    char16_t      name[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(FILE_ID, name);
    HGrTexture tex = GrTextureLoad(name, 0);
    Use(tex);
    const u32  id   = IGrTextureGetId(IGrTextureFromHandle(tex));
    const Desc desc = DescOf(id);  // the back end builds its copy of the placeholder
    EXPECT_EQ(desc.dims[0], 4u);
    EXPECT_EQ(desc.levels, 1u);

    ASSERT_NO_FATAL_FAILURE(Arrive(tex, FILE_ID, "late.tga", 32, 5));
    // The pixels replaced the placeholder: the back end is told to drop its copy, then learns
    // the real description when it meets the id again.
    GrDeviceFlush(m_device);
    const auto recs = TextureRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, DDI_CMD_RELEASE);
    EXPECT_EQ(Payload<DdiCmdRelease>(recs[0]).id, id);
    EXPECT_FALSE(GrRecordHoldsId(m_id, DDI_ID_TEXTURE, id));
    EXPECT_EQ(DescOf(id).dims[0], 32u);
    EXPECT_EQ(DescOf(id).levels, 6u);
    HandleClose(tex);
}

TEST_F(GrTextureFileTest, ARecordIsVisitedTenFramesAfterItsCreationAndThenEveryTenFrames) {
    OpenArchive();
    char16_t name[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(0x5153, name);  // not in the archive: the record stays pending
    HGrTexture       tex  = GrTextureLoad(name, 0);
    CIGrTextureFile* file = Data(tex)->m_file;
    ASSERT_NE(file, nullptr);
    const u32 created = file->m_lastVisit;
    EXPECT_EQ(created, IGrTextureFiles2d().m_frameStamp);
    std::vector<u32> visits;
    for (u32 frame = 1; frame <= 3 * IGR_TEXTURE_VISIT_FRAMES; ++frame) {
        Frames(1);
        if (file->m_lastVisit != created && (visits.empty() || visits.back() != file->m_lastVisit - created))
            visits.push_back(file->m_lastVisit - created);
    }
    EXPECT_EQ(visits, (std::vector<u32>{10, 20, 30}));
    HandleClose(tex);
}

TEST_F(GrTextureFileTest, AFrameDecodesFilesUntilItsByteBudgetIsSpent) {
    // 128 x 128 pixels of 24 bits: about 48 KB of file each, so the second file of a frame
    // crosses 64 KB and ends the frame's loading.
    std::vector<HGrTexture> textures;
    for (u32 i = 0; i < 10; ++i) {
        const std::string name = "big" + std::to_string(i) + ".tga";
        const u32         dims[2] = {128, 128};
        void**            bits    = (void**)GrImageAlloc(GR_FORMAT_R8G8B8, dims, 1, nullptr);
        for (u32 k = 0; k < 128 * 128 * 3; ++k)  // no runs for the run-length coder
            ((u8*)bits[0])[k] = (u8)((k * 2654435761u + i) >> 13);
        ASSERT_TRUE(GrImageWriteFile(Path(name).c_str(), bits, nullptr, GR_FORMAT_R8G8B8, dims, 1));
        GrImageFree(bits);
        ASSERT_GT(fs::file_size(Disk(name)), 40000u);
        ASSERT_LT(fs::file_size(Disk(name)), 65536u);
        textures.push_back(GrTextureLoad(Path(name).c_str(), 0));
    }
    // A read that completed at once was decoded inside GrTextureLoad; the others wait for their
    // first visit, all in the same frame, with their reads complete by then.
    WaitForReads();
    auto readyCount = [&] {
        u32 ready = 0;
        for (HGrTexture tex : textures)
            ready += IGrTextureIsReady(IGrTextureFromHandle(tex));
        return ready;
    };
    Frames(IGR_TEXTURE_VISIT_FRAMES - 1);
    std::vector<u32> want, got;
    for (u32 ready = readyCount(); ready < 10;) {
        ready = std::min(ready + 2, 10u);
        want.push_back(ready);
        Frames(1);
        got.push_back(readyCount());
    }
    EXPECT_EQ(got, want);
    for (HGrTexture tex : textures)
        HandleClose(tex);
}

TEST_F(GrTextureFileTest, DiscardedPixelsAreReadAgainAndAGoneFileKeepsThePlaceholder) {
    Write("back.tga", 16, 16, 3);
    Write("gone.tga", 16, 16, 4);
    HGrTexture back = GrTextureLoad(Path("back.tga").c_str(), DDI_TEXTURE_TRANSFER_DEVICE);
    HGrTexture gone = GrTextureLoad(Path("gone.tga").c_str(), DDI_TEXTURE_TRANSFER_DEVICE);
    for (HGrTexture tex : {back, gone})
        IGrTextureFinish(IGrTextureFromHandle(tex));
    const std::vector<u8> original = Pixels(back);

    // The back end has its copy and drops ours; the file of the second texture goes meanwhile.
    for (HGrTexture tex : {back, gone}) {
        DdiTextureDiscardBits(Data(tex)->m_id);
        ASSERT_FALSE(Data(tex)->HasBits());
    }
    fs::remove(Disk("gone.tga"));

    // The back end needs the pixels again (a lost device): both are queued for reading.
    for (HGrTexture tex : {back, gone}) {
        u32 format = 0, bpp = 0;
        DdiTextureEnumFormats(Data(tex)->m_id, 0, &format, &bpp);
        EXPECT_EQ(format, (u32)GR_FORMAT_DXT1);  // the placeholder until the file is read
        EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(tex)));
        EXPECT_TRUE(Data(tex)->m_file->IsPending());
    }
    for (u32 frame = 0; frame < 100 && !IGrTextureFiles2d().m_pending.IsEmpty(); ++frame) {
        Frames(1);
        WaitForReads();
    }
    EXPECT_TRUE(IGrTextureFiles2d().m_pending.IsEmpty());
    EXPECT_EQ(Pixels(back), original);
    EXPECT_TRUE(Data(back)->m_valid);
    // The gone file: reported, off the pending list, the placeholder for good.
    EXPECT_NE(g_log.find(u"Texture '" + Path("gone.tga") + u"' file not found"), std::u16string::npos);
    EXPECT_FALSE(Data(gone)->m_valid);
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(gone)));
    EXPECT_TRUE(ShowsPlaceholder(gone));

    // A later load that must keep its pixels stops the discarding and reads them back at once.
    DdiTextureDiscardBits(Data(back)->m_id);
    HGrTexture source = GrTextureLoad(Path("back.tga").c_str(), GR_TEXTURE_BLIT_SOURCE);
    EXPECT_EQ(Data(source)->GetFlags() & DDI_TEXTURE_TRANSFER_DEVICE, 0u);
    EXPECT_TRUE(Data(source)->m_file->IsPending());
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(source)));
    for (u32 frame = 0; frame < 100 && !IGrTextureIsReady(IGrTextureFromHandle(source)); ++frame) {
        Frames(1);
        WaitForReads();
    }
    EXPECT_EQ(Pixels(source), original);
    for (HGrTexture tex : {back, gone, source})
        HandleClose(tex);
}

// The frame system's cursor art is a modifiable cursor texture that copies loaded cursor files.
// A cursor file that cannot serve (of another size, of no known format, gone) is an unusable
// file like any other: ready with the placeholder and not valid, so that the copy reading from
// it is dropped rather than waiting for ever and holding up every later change of the art.
TEST_F(GrTextureFileTest, AnUnusableCursorFileDoesNotHoldUpTheChangesOfTheArtThatCopiesIt) {
    constexpr u32 CURSOR_FLAGS = GR_TEXTURE_CURSOR | GR_TEXTURE_ENABLE_MODIFICATION;
    Write("first.tga", 32, 32, 0x11000000);
    Write("next.tga", 32, 32, 0x77000000);
    Write("large.tga", 64, 64);
    std::ofstream(Disk("junk.tga"), std::ios::binary) << "not an image at all";
    for (const char* bad : {"large.tga", "junk.tga", "gone.tga"}) {
        g_log.clear();
        HGrTexture art    = GrTextureLoad(Path("first.tga").c_str(), CURSOR_FLAGS);
        HGrTexture source = GrTextureLoad(Path(bad).c_str(), CURSOR_FLAGS);
        HGrTexture next   = GrTextureLoad(Path("next.tga").c_str(), CURSOR_FLAGS);
        for (HGrTexture tex : {art, source, next})
            IGrTextureFinish(IGrTextureFromHandle(tex));
        EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(source))) << bad;
        EXPECT_FALSE(Data(source)->m_valid) << bad;
        EXPECT_TRUE(ShowsPlaceholder(source)) << bad;
        EXPECT_NE(g_log, u"") << bad;

        const u32 origin[2] = {0, 0};
        GrTextureCopy(art, origin, source, 0);
        GrTextureCopy(art, origin, next, 0);
        IGrTextureFinish(IGrTextureFromHandle(art));
        EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(art))) << bad;
        EXPECT_TRUE(Pixels(art) == Pixels(next)) << bad;
        for (HGrTexture tex : {art, source, next})
            HandleClose(tex);
    }
}

TEST_F(GrTextureFileTest, DetachLetsGoOfTheNameOnlyForASingleOwner) {
    OpenArchive();
    char16_t name[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(0x5154, name);  // never arrives: the record stays pending
    HGrTexture a = GrTextureLoad(name, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture b = GrTextureDuplicate(a);
    EXPECT_FALSE(Data(a)->Detach());  // shared: the copy decides
    HandleClose(b);
    EXPECT_TRUE(Data(a)->Detach());  // still to be read: only the name goes
    ASSERT_NE(Data(a)->m_file, nullptr);
    EXPECT_FALSE(Data(a)->m_file->IsCached());
    EXPECT_TRUE(Data(a)->m_file->IsPending());
    HGrTexture c = GrTextureLoad(name, GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_NE(Data(c), Data(a));

    Write("own.tga", 8, 8);
    HGrTexture d = GrTextureLoad(Path("own.tga").c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
    IGrTextureFinish(IGrTextureFromHandle(d));
    ASSERT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(d)));
    EXPECT_TRUE(Data(d)->Detach());  // read: the record goes
    EXPECT_EQ(Data(d)->m_file, nullptr);
    HGrTexture e = GrTextureLoad(Path("own.tga").c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_NE(Data(e), Data(d));
    for (HGrTexture tex : {a, c, d, e})
        HandleClose(tex);
}

}  // namespace
