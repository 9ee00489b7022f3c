// Expansion of downloads: the kind of a file from its bytes, the refused kinds, and the texture
// expander completing a one-level texture at once and in steps, checked with the image library's
// own probe.
#include "Download/DnBloat.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/ImgQtex.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Guards s_log in Sink, SetUp and Logged. Log lines reach the tests that way: SetUp registers
// Sink, Sink appends to s_log, and Logged searches it.
std::mutex               s_logLock;
std::vector<std::string> s_log;
// Narrows each unit to a char, so only ASCII text stays as it was. The line is built before the
// lock is taken, which then covers just the append.
void Sink(u32 severity, const char16_t* text) {
    std::string line = LogTypeName(severity);
    line += ": ";
    for (const char16_t* c = text; *c; ++c)
        line += (char)*c;
    std::lock_guard<std::mutex> hold(s_logLock);
    s_log.push_back(line);
}

// Builds a small container: the four-byte mark, the type, then the chunk's id and size as
// little-endian words and its data, 15 bytes in all.
Bytes Riff(u8 type) {
    Bytes out = {'f', 'f', 'f', 'q', type};
    for (u8 b : {1, 0, 0, 0, 2, 0, 0, 0, 7, 9})  // one chunk, id 1, two bytes
        out.push_back(b);
    return out;
}

// Fills up with 0x5A after the mark. A size of 4 gives the mark alone, and a smaller one would cut
// it.
Bytes Magic(const char* magic, u32 bytes) {
    Bytes out(magic, magic + 4);
    out.resize(bytes, 0x5A);
    return out;
}

// A one-level 16 x 16 DXT1 texture of varied blocks.
Bytes Texture() {
    // DXT1 stores each 4 x 4 block in 8 bytes, so 16 x 16 texels are 16 blocks.
    Bytes blocks(16 * 8);
    // A fixed seed gives the same texture on each run. Bits 16 to 23 are taken because the low
    // bits of such a generator repeat after few steps.
    u32 x = 12345;
    for (u8& b : blocks) {
        x = x * 1103515245 + 12345;
        b = (u8)(x >> 16);
    }
    const void* levels[] = {blocks.data()};
    const Coord2u dims = {16, 16};
    TArray<u8> out;
    EXPECT_TRUE(ImgQtexEncode(levels, GR_FORMAT_DXT1, &dims, 1, "QTEX", &out));
    return Bytes(out.Ptr(), out.Ptr() + out.Count());
}

// Answers 0 when the probe refuses the file, so a damaged result fails the check of the level
// count.
u32 Levels(const TArray<u8>& file) {
    u32 format = 0, levels = 0;
    Coord2u dims;
    return ImgQtexProbe(file.Ptr(), file.Count(), &format, &dims, &levels) ? levels : 0;
}

class DnBloat : public testing::Test {
protected:
    void SetUp() override {
        LogSinkRegister(Sink);
        std::lock_guard<std::mutex> hold(s_logLock);
        // s_log outlives the single test, so lines left by an earlier one could satisfy Logged.
        s_log.clear();
    }
    void TearDown() override { LogSinkUnregister(Sink); }
    static bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> hold(s_logLock);
        for (const std::string& line : s_log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

}  // namespace

TEST_F(DnBloat, KindsFromTheBytes) {
    struct Row {
        const char* what;
        Bytes       bytes;
        u32         type;
    };
    // The mark alone decides a texture, but a container needs the type byte after it: the
    // four-byte header by itself is plain, and so is one with the unknown type 9.
    const Row rows[] = {
        {"three bytes", {'Q', 'T', 'E'}, DN_FILE_PLAIN},
        {"empty", {}, DN_FILE_PLAIN},
        {"texture", Magic("QTEX", 4), DN_FILE_TEXTURE},
        {"terrain texture", Magic("QTTX", 40), DN_FILE_TERRAIN_TEXTURE},
        {"text", {'h', 'e', 'l', 'l', 'o'}, DN_FILE_PLAIN},
        {"server map", Riff(1), DN_FILE_SERVER_MAP},
        {"model", Riff(2), DN_FILE_MODEL},
        {"map", Riff(3), DN_FILE_MAP},
        {"container 4", Riff(4), DN_FILE_INVALID},
        {"model 5", Riff(5), DN_FILE_MODEL_2},
        {"container 6", Riff(6), DN_FILE_INVALID},
        {"container 7", Riff(7), DN_FILE_INVALID},
        {"container 8", Riff(8), DN_FILE_CONTAINER},
        {"container 9 is no container", Riff(9), DN_FILE_PLAIN},
        {"container header alone", {'f', 'f', 'f', 'q'}, DN_FILE_PLAIN},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DnBloatFileType((u32)row.bytes.size(), row.bytes.data()), row.type) << row.what;
        EXPECT_EQ(DnBloatIsMap((u32)row.bytes.size(), row.bytes.data()), row.type == DN_FILE_MAP ? 3u : 0u) << row.what;
    }
}

TEST_F(DnBloat, RefusedKindsFailWithTheirReasonAndOthersStayAsTheyAre) {
    struct Row {
        Bytes       bytes;
        bool        failed;
        const char* logged;
    };
    const Row rows[] = {
        {Riff(1), true, "Download 0x5001 refused: Server map"},
        {Riff(6), true, "Download 0x5001 refused: Invalid riff type"},
        {Riff(3), false, nullptr},  // the map expander is not built: stored as it is
        {Riff(8), false, nullptr},
        {{1, 2}, false, nullptr},
        {Magic("QTEX", 30), true, nullptr},  // a damaged texture
    };
    for (const Row& row : rows) {
        // Starts at the opposite of the expected value, so a call that never writes it fails the
        // check.
        bool failed = !row.failed;
        TArray<u8> expanded;
        DnBloatFile(0x5001, (u32)row.bytes.size(), row.bytes.data(), &failed, &expanded, nullptr);
        EXPECT_EQ(failed, row.failed) << (int)row.bytes[0];
        // An empty result without a failure means that the bytes are stored as they arrived.
        if (!row.failed) {
            EXPECT_EQ(expanded.Count(), 0u);
        }
        if (row.logged) {
            EXPECT_TRUE(Logged(row.logged)) << row.logged;
        }
    }
}

TEST_F(DnBloat, TextureCompletedAtOnceAndInStepsAlike) {
    const Bytes thin = Texture();
    ASSERT_FALSE(thin.empty());
    bool failed = true;
    TArray<u8> once;
    DnBloatFile(7, (u32)thin.size(), thin.data(), &failed, &once, nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(Levels(once), 5u);  // 16, 8, 4, 2, 1

    void* state = nullptr;
    TArray<u8> stepped;
    u32 calls = 0;
    // A null state pointer asks for all the work in one call. With a pointer, a call may stop
    // early and keep its place in state, which is null again once the work is done. The limit of
    // 100 turns endless steps into a failed check instead of a hang.
    do {
        DnBloatFile(7, (u32)thin.size(), thin.data(), &failed, &stepped, &state);
        ASSERT_FALSE(failed);
        ++calls;
    } while (state && calls < 100);
    EXPECT_GT(calls, 1u);
    EXPECT_EQ(state, nullptr);
    ASSERT_EQ(stepped.Count(), once.Count());
    EXPECT_EQ(Bytes(stepped.Ptr(), stepped.Ptr() + stepped.Count()), Bytes(once.Ptr(), once.Ptr() + once.Count()));
}

class DnBloatModel : public vytest::TempDirTest {};

// A type-5 model: stream 0 as it arrived, its expanded streams and UI impostor written by the
// model expander, at once or over two steps alike.
TEST_F(DnBloatModel, ModelsWriteTheirExpandedStreamsAtOnceOrInTwoSteps) {
    HArchive archive = ArchiveOpen(WidePath("models.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    // DnBloatFile is given no archive, so the test makes its own the default and then looks there
    // for the expanded streams.
    ArchiveSetDefault(archive);
    Bytes model = {'f', 'f', 'f', 'q', 5};
    // The chunk id is little-endian: 0xA3, 0x0F is 0x0FA3, which is 4003.
    for (int b : {0xA3, 0x0F, 0, 0, 4, 0, 0, 0, (int)'p', (int)'i', (int)'c', (int)'1'})  // chunk 4003, four bytes
        model.push_back((u8)b);
    // Gives an empty result when the stream cannot be opened, which lets the test check that one
    // is not written yet. The bytes are copied out before the file is unlocked.
    auto stream = [&](u32 id, u32 index) {
        Bytes out;
        if (HFile file = FileOpenStream(archive, id, index, FILE_OPEN_READ, nullptr)) {
            u32         bytes = 0;
            const void* data  = FileLock(file, &bytes);
            out.assign((const u8*)data, (const u8*)data + bytes);
            FileUnlock(file, data);
            HandleClose(file);
        }
        return out;
    };
    for (const bool stepped : {false, true}) {
        SCOPED_TRACE(stepped);
        // Separate ids keep the second round from finding the streams of the first.
        const u32  id     = stepped ? 0x6002 : 0x6001;
        bool       failed = true;
        void*      state  = nullptr;
        TArray<u8> expanded;
        DnBloatFile(id, (u32)model.size(), model.data(), &failed, &expanded, stepped ? &state : nullptr);
        EXPECT_FALSE(failed);
        if (stepped) {
            ASSERT_NE(state, nullptr) << "the impostor streams wait for the second step";
            FileArchiveFlush(archive, 1);
            EXPECT_TRUE(stream(id, 1).empty());
            DnBloatFile(id, (u32)model.size(), model.data(), &failed, &expanded, &state);
            EXPECT_FALSE(failed);
            EXPECT_EQ(state, nullptr);
        }
        EXPECT_EQ(expanded.Count(), 0u) << "stored as it arrived";
        FileArchiveFlush(archive, 1);
        EXPECT_EQ(stream(id, 1), (Bytes{'p', 'i', 'c', '1'}));
        // Byte 4 is the type, right after the four-byte mark. at() throws on a shorter stream, so
        // the test fails instead of reading past the end.
        EXPECT_EQ(stream(id, 2).at(4), 5u) << "the expanded file keeps the type";
        EXPECT_FALSE(stream(id, 11).empty());
    }
    HandleClose(archive);
}
