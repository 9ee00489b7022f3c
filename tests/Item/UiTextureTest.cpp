/*
 * Checks which texture and mask UiTextureLoadFromModel produces for a model path. A loose file
 * supplies a texture from its chunk 4003 and no mask. A model in the archive uses stream 1 for the
 * texture and stream 12 for the mask, and these are first unpacked from stream 0 if needed. The
 * helpers build BMPs, chunks and containers byte by byte, Loose and Put store them on disk or in
 * the fixture's default archive, and Load keeps the resulting handles so that TearDown can close
 * them.
 */
#include "Item/UiTexture.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/MdlTex.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes the lowest byte first, whatever the host's byte order.
void Put32(std::vector<u8>* out, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        out->push_back((u8)(v >> (8 * i)));
}
void Put16(std::vector<u8>* out, u32 v) {
    out->push_back((u8)v);
    out->push_back((u8)(v >> 8));
}

// A 24-bit BMP of w x h pixels in one colour, written from the format's byte layout.
std::vector<u8> Bmp(u32 w, u32 h) {
    // BMP rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and are stored as 12,
    // while 8 pixels take 24 and need no padding.
    const u32       rowBytes = (w * 3 + 3) & ~3u;
    std::vector<u8> out      = {'B', 'M'};
    Put32(&out, 54 + rowBytes * h);
    Put32(&out, 0);
    Put32(&out, 54);
    Put32(&out, 40);
    Put32(&out, w);
    Put32(&out, h);
    Put16(&out, 1);
    Put16(&out, 24);
    for (u32 i = 0; i < 6; ++i)
        Put32(&out, i == 1 ? rowBytes * h : 0);
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            out.push_back(0x30);
            out.push_back(0x60);
            out.push_back(0x90);
        }
        out.resize(out.size() + rowBytes - w * 3);
    }
    return out;
}

// Signature and header fields of an 8 x 8 PNG without image data, enough to be told from a BMP.
const std::vector<u8> s_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0,    0,   0,   8,   0,    0,    0,    8,    8, 2, 0, 0, 0,  0,   0,   0};

// The impostor chunk: {version, unused, version, h} and the image.
std::vector<u8> Impostor(const std::vector<u8>& image, u32 version = 1, u32 h = 16) {
    // The header is 16 bytes long and h is normally that length. Passing another version or h
    // gives the malformed chunks of the loose-file test.
    std::vector<u8> out;
    Put32(&out, version);
    Put32(&out, 0xDEADBEEF);
    Put32(&out, version);
    Put32(&out, h);
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// A chunked container of the given type with chunks {id, data}.
std::vector<u8> Container(u8 type, const std::vector<std::pair<u32, std::vector<u8>>>& chunks) {
    // After the four-byte mark and the type byte, chunks follow one another without padding, each
    // as id, data size and data.
    std::vector<u8> out = {'f', 'f', 'f', 'q', type};
    for (const auto& [id, data] : chunks) {
        Put32(&out, id);
        Put32(&out, (u32)data.size());
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

struct Desc {
    u32 dims[2];
    u32 levels;
};
Desc Describe(HGrTexture texture) {
    Desc desc{};
    u32  flags = 0;
    DdiTextureGetDesc(IGrTextureGetId(IGrTextureFromHandle(texture)), desc.dims, &desc.levels, &flags);
    return desc;
}

class UiTextureTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        vytest::TempDirTest::SetUp();
        m_archive = ArchiveOpen(WidePath("ui.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        // Textures are closed while the archive is still open, and the archive is flushed before
        // its own handle goes.
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        FileArchiveFlush(m_archive, 1);
        HandleClose(m_archive);
        vytest::TempDirTest::TearDown();
    }
    void Put(u32 id, u32 stream, const std::vector<u8>& bytes) {
        HFile file = FileOpenStream(m_archive, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        HandleClose(file);
        FileArchiveFlush(m_archive, 1);
    }
    std::u16string Loose(const std::string& name, const std::vector<u8>& bytes) {
        std::FILE* f = std::fopen(Path(name).c_str(), "wb");
        // ASSERT_NE cannot be used in a function that returns a value, so this check is an EXPECT.
        EXPECT_NE(f, nullptr);
        if (!bytes.empty())  // an empty vector's data may be null, which fwrite may not take
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return WidePath(name);
    }
    // Loads with both outputs and keeps what came back for closing.
    std::pair<HGrTexture, HGrTexture> Load(const char16_t* path, bool wantMask = true) {
        // Both handles start as a non-null dummy, so a null result shows that the loader itself
        // cleared the output. Without a mask request the dummy must be reset here, or it would be
        // closed as a real texture.
        HGrTexture texture = (HGrTexture)1, mask = (HGrTexture)1;
        UiTextureLoadFromModel(path, &texture, 112, wantMask ? &mask : nullptr, 2);
        if (!wantMask)
            mask = nullptr;
        for (HGrTexture t : {texture, mask})
            if (t)
                m_textures.push_back(t);
        return {texture, mask};
    }
    static std::u16string IdPath(u32 id, u32 stream = 0) {
        char16_t path[FILE_ID_MAX_PATH];
        if (stream)
            MakeArchiveStreamPath(id, stream, path);
        else
            MakeArchiveFilePath(id, path);
        return path;
    }

    HArchive                m_archive = nullptr;
    std::vector<HGrTexture> m_textures;
};

}  // namespace

TEST_F(UiTextureTest, LooseFilesByTheirImpostorChunk) {
    struct Row {
        const char*     what;
        std::vector<u8> file;
        bool            texture;
        u32             dims;  // 0: the fallback's 4 x 4
    };
    const std::vector<u8> bmp = Bmp(8, 16);
    // Two kinds of failure are told apart. A wrong container, version, h or chunk size gives no
    // texture, while a valid chunk with an unusable image gives the 4 x 4 fallback. h may be
    // neither below 16 nor beyond the chunk: the BMP's size plus 17 is one too many. In the h = 20
    // row the chunk has 16 + 438 + 4 = 458 bytes; less 20 that is 438, exactly the BMP, so the
    // four added bytes are left out.
    const Row rows[] = {
        {"a BMP in chunk 4003", Container(2, {{4003, Impostor(bmp)}}), true, 8},
        {"a container of type 5", Container(5, {{7, {1, 2, 3}}, {4003, Impostor(bmp)}}), true, 8},
        {"h beyond 16 leaves the image's tail out", Container(2, {{4003, [&] {
                                                                       std::vector<u8> chunk = Impostor(bmp, 1, 20);
                                                                       chunk.resize(chunk.size() + 4, 0xEE);
                                                                       return chunk;
                                                                   }()}}),
         true, 8},
        {"a PNG: no reader knows it", Container(2, {{4003, Impostor(s_png)}}), true, 0},
        {"an image of no texture size", Container(2, {{4003, Impostor(Bmp(3, 5))}}), true, 0},
        {"another version", Container(2, {{4003, Impostor(bmp, 2)}}), false, 0},
        {"h below 16", Container(2, {{4003, Impostor(bmp, 1, 15)}}), false, 0},
        {"h beyond the chunk", Container(2, {{4003, Impostor(bmp, 1, (u32)bmp.size() + 17)}}), false, 0},
        {"a chunk of 15 bytes", Container(2, {{4003, [] {
                                                      std::vector<u8> chunk = Impostor({});
                                                      chunk.pop_back();
                                                      return chunk;
                                                  }()}}),
         false, 0},
        {"no chunk 4003", Container(2, {{4010, Impostor(bmp)}}), false, 0},
        {"a container of type 3", Container(3, {{4003, Impostor(bmp)}}), false, 0},
        {"no container", bmp, false, 0},
        {"an empty file", {}, false, 0},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::u16string path = Loose("model" + std::to_string(n++) + ".mdl", row.file);
        const auto [texture, mask] = Load(path.c_str());
        EXPECT_EQ(nullptr, mask) << row.what << ": a loose file has no mask";
        ASSERT_EQ(row.texture, texture != nullptr) << row.what;
        if (!texture)
            continue;
        const Desc desc = Describe(texture);
        if (row.dims) {
            EXPECT_EQ(row.dims, desc.dims[0]) << row.what;
            // The BMP in these rows is 8 x 16, so the height is twice the width.
            EXPECT_EQ(2 * row.dims, desc.dims[1]) << row.what;
        } else {
            EXPECT_EQ(4u, desc.dims[0]) << row.what;
            EXPECT_EQ(4u, desc.dims[1]) << row.what;
        }
    }
    // A missing file gives nothing; a null texture output reads nothing at all.
    EXPECT_EQ(nullptr, Load(WidePath("missing.mdl").c_str()).first);
    HGrTexture mask = (HGrTexture)1;
    // model0.mdl is the first row's file, which does load. The null mask therefore comes from the
    // missing texture output and not from a bad file.
    UiTextureLoadFromModel(WidePath("model0.mdl").c_str(), nullptr, 112, &mask, 2);
    EXPECT_EQ(nullptr, mask);
}

TEST_F(UiTextureTest, ArchiveModelsByTheirStreams) {
    const std::vector<u8> bmp = Bmp(16, 32);
    // Stream 1 alone: the texture, no mask.
    Put(0x2001, 1, bmp);
    auto [texture, mask] = Load(IdPath(0x2001).c_str());
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(nullptr, mask);
    // Loading the stream directly with the same 112 yields the same texture id, which proves where
    // the loader took its texture from. This extra handle is not in m_textures and has to be
    // closed here.
    HGrTexture direct = GrTextureLoad(IdPath(0x2001, 1).c_str(), 112);
    EXPECT_EQ(IGrTextureGetId(IGrTextureFromHandle(direct)), IGrTextureGetId(IGrTextureFromHandle(texture)))
        << "stream 1 is what was loaded";
    HandleClose(direct);

    // Streams 1 and 12.
    Put(0x2002, 1, bmp);
    Put(0x2002, 12, Bmp(16, 32));
    std::tie(texture, mask) = Load(IdPath(0x2002).c_str());
    EXPECT_NE(nullptr, texture);
    ASSERT_NE(nullptr, mask);
    direct = GrTextureLoad(IdPath(0x2002, 12).c_str(), 2);
    EXPECT_EQ(IGrTextureGetId(IGrTextureFromHandle(direct)), IGrTextureGetId(IGrTextureFromHandle(mask)))
        << "stream 12 is what was loaded";
    EXPECT_NE(IGrTextureGetId(IGrTextureFromHandle(texture)), IGrTextureGetId(IGrTextureFromHandle(mask)));
    HandleClose(direct);

    // No stream 1 and nothing to unpack: neither.
    std::tie(texture, mask) = Load(IdPath(0x2003).c_str());
    EXPECT_EQ(nullptr, texture);
    EXPECT_EQ(nullptr, mask);
    // Stream 0 exists this time, but it has neither chunk 4003 nor 4010, so there is nothing to
    // unpack.
    Put(0x2004, 0, Container(5, {{3000, {1, 2, 3, 4}}}));
    std::tie(texture, mask) = Load(IdPath(0x2004).c_str());
    EXPECT_EQ(nullptr, texture);
    EXPECT_EQ(nullptr, mask);

    // A model whose stream 0 holds the impostor: unpacked into streams 1 and 12 first.
    Put(0x2005, 0, Container(5, {{4003, bmp}, {4010, Bmp(16, 32)}}));
    std::tie(texture, mask) = Load(IdPath(0x2005).c_str());
    EXPECT_NE(nullptr, texture);
    EXPECT_NE(nullptr, mask);
    EXPECT_TRUE(FileExists(nullptr, 0x2005, 1));
}

TEST_F(UiTextureTest, FallbackIsFourByFour) {
    HGrTexture fallback = MdlTexGetFallback(64);
    ASSERT_NE(nullptr, fallback);
    // The fallback's handle is closed in TearDown like that of a loaded texture.
    m_textures.push_back(fallback);
    const Desc desc = Describe(fallback);
    EXPECT_EQ(4u, desc.dims[0]);
    EXPECT_EQ(4u, desc.dims[1]);
}
