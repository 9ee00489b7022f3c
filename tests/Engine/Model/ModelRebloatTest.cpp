/*
 * Checks how the packed container in stream 0 of a model file is expanded into further streams of
 * the same file id: 2 for the expanded container, 11 for the collision container, 1 and 12 for
 * impostor pictures. The fixture opens an archive in a temporary directory and makes it the
 * default, because the expansion calls name a file by id alone. A test builds containers from the
 * STREAM0 script, hands them to ModelFileRebloat or stores them with Put, flushes the archive and
 * reads the results back with Get.
 */
#include "Engine/Model/ModelRebloat.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFileFormat.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"

#include "Support/ModelFiles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

class ModelRebloatTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        vytest::TempDirTest::SetUp();
        m_archive = ArchiveOpen(WidePath("models.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
    }
    // The archive is flushed and closed before the base class tears down the temporary directory,
    // because models.dat lies in it.
    void TearDown() override {
        ModelDefCacheClear();
        ModelFileSetRebloat(nullptr);
        FileArchiveFlush(m_archive, 1);
        HandleClose(m_archive);
        vytest::TempDirTest::TearDown();
    }
    void Put(u32 id, u32 stream, const std::vector<u8>& bytes) {
        HFile file = FileOpenStream(m_archive, id, stream, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        HandleClose(file);
        FileArchiveFlush(m_archive, 1);
    }
    // Returns an empty vector when the stream cannot be opened, so a test can use empty() to show
    // that nothing was written under an id.
    std::vector<u8> Get(u32 id, u32 stream) {
        std::vector<u8> out;
        HFile           file = FileOpenStream(m_archive, id, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return out;
        u32         bytes = 0;
        const void* data  = FileLock(file, &bytes);
        // The bytes are copied out while the lock is held, since the pointer belongs to the lock
        // that is released next.
        out.assign((const u8*)data, (const u8*)data + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    u32 Rebloat(u32 id, const std::vector<u8>& stream0) { return ModelFileRebloat(id, (u32)stream0.size(), stream0.data()); }
    HArchive m_archive = nullptr;
};

// The chunk ids of a container, in order.
std::vector<u32> ChunkIds(const std::vector<u8>& file) {
    // A container starts with five bytes, the last of them its type, and then holds chunks of a
    // 4-byte id, a 4-byte size and the payload. A chunk at 5 with 12 payload bytes puts the next
    // one at 25. Input under 13 bytes, an empty stream included, gives no ids. The offsets are
    // unaligned, hence memcpy.
    std::vector<u32> ids;
    for (size_t at = 5; at + 8 <= file.size();) {
        u32 id, size;
        std::memcpy(&id, &file[at], 4);
        std::memcpy(&size, &file[at + 4], 4);
        ids.push_back(id);
        at += 8 + size;
    }
    return ids;
}

// Python source for ModelFilesMake, which fills one entry of files per container. The order of
// base matters because the variants slice it: base[:-1] drops chunk 3007, base[:-2] drops 3002 as
// well, and base[1:2] keeps 3003 alone. The broken variants cut bytes off a chunk or change its
// version or count.
const char* const STREAM0 = R"(
def versioned(v, data):
    return struct.pack('<I', v) + data
skel = w.skeleton_packed(bounds=[(0, 10.0, 50.0, 5.0)], transforms=[((0.0, 0.0, 0.0), 0, [], [], [])])
shapes = struct.pack('<II', 2, 1) + bytes(16)
groups = struct.pack('<II', 1, 1) + struct.pack('<II', 0, 1) + bytes(16)
cams = w.cameras([(1, (0, 0, 0), (0, 0, 0, 1), 1.0, [(0.5, (1, 2, 3))], [], [])])
base = [(3001, skel), (3003, versioned(1, w.name_list(['t']))), (3004, versioned(1, w.name_list(['s']))),
        (3006, cams), (3008, versioned(1, w.name_list(['g']))), (3009, versioned(1, w.name_list(['h']))),
        (3002, shapes), (3007, groups)]
tri = w.geoset_packed([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 0, 1)] * 3, [0, 1, 2], uvsets=[[(0.5, 0.5)] * 3])
geo = w.geometry_packed(geosets=[tri], file_flags=0x1234)
files['full'] = w.container(base + [(3000, geo)])
files['impostor'] = w.container(base + [(3000, geo), (4003, b'pic1'), (4010, b'pic2')], 5)
files['badgeo'] = w.container(base + [(3000, geo[:-1])])
files['tinygeo'] = w.container(base + [(3000, b'1234')])
files['groups0'] = w.container(base[:-1] + [(3007, struct.pack('<II', 1, 0))])
files['groups4'] = w.container(base[:-1] + [(3007, struct.pack('<I', 1))])
files['noshapes'] = w.container(base[:-2] + [(3007, groups)])
files['badlist'] = w.container(base[1:2] + [(3004, versioned(2, w.name_list(['s'])))])
files['badskel'] = w.container([(3001, skel[:60])])
files['type3'] = w.container(base, 3)
)";

}  // namespace

// One string is cut at 0 to 3 bytes, so the first length that fails shows which step is wrong.
// Length 0 gives back the seed.
TEST(ModelDecomp, ChecksumRunsOverTheBytes) {
    const char* abc = "abc";
    EXPECT_EQ(ModelDecompChecksum(abc, 0), MODEL_DECOMP_CHECKSUM_SEED);
    EXPECT_EQ(ModelDecompChecksum(abc, 1), 0x4416AE20u);
    EXPECT_EQ(ModelDecompChecksum(abc, 2), 0x882D5F94u);
    EXPECT_EQ(ModelDecompChecksum(abc, 3), 0x105ABCF6u);
}

TEST_F(ModelRebloatTest, ChunksExpandIntoTheExpandedAndCollisionStreams) {
    ModelFileSet files = ModelFilesMake(STREAM0);
    // A chunk that fails to expand clears the result, yet chunks that can still be expanded are
    // written: badgeo loses 4000 but keeps the rest. A chunk of just four bytes, as in tinygeo and
    // groups4, is left out without a failure. Dropping 3002 removes 4004, and dropping or spoiling
    // 3007 removes 4011.
    const struct {
        const char*      name;
        u32              result;
        std::vector<u32> stream2, stream11;
        const char*      message;
    } rows[] = {
        {"full", 1, {4000, 4005, 4006, 4013, 4014, 4009, 4001}, {4012, 4004, 4007, 4011}, ""},
        {"badgeo", 0, {4005, 4006, 4013, 4014, 4009, 4001}, {4012, 4004, 4007, 4011}, "chunk 3000 size"},
        {"tinygeo", 1, {4005, 4006, 4013, 4014, 4009, 4001}, {4012, 4004, 4007, 4011}, ""},
        {"groups0", 0, {4005, 4006, 4013, 4014, 4009, 4001}, {4012, 4004, 4007}, "chunk 3007 size 8 flags 0"},
        {"groups4", 1, {4005, 4006, 4013, 4014, 4009, 4001}, {4012, 4004, 4007}, ""},
        {"noshapes", 1, {4005, 4006, 4013, 4014, 4009, 4001}, {4012, 4007, 4011}, ""},
        {"badlist", 0, {4005}, {4012}, "chunk 3004 size"},
        {"badskel", 0, {}, {4012}, "chunk 3001 size 60 flags 77"},
    };
    // Incremented before use, so the eight rows take 0x2001 to 0x2008 and the type 3 container
    // takes 0x2009. The class flags check below reads 0x2001, the "full" row.
    u32 id = 0x2000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MapLogCapture log;
        EXPECT_EQ(Rebloat(++id, files[row.name]), row.result);
        FileArchiveFlush(m_archive, 1);
        EXPECT_EQ(ChunkIds(Get(id, 2)), row.stream2);
        EXPECT_EQ(ChunkIds(Get(id, 11)), row.stream11);
        if (*row.message) {
            EXPECT_TRUE(log.Has(row.message)) << row.message;
            EXPECT_TRUE(log.Has("checksum "));
        }
    }
    // A container of another type writes nothing.
    EXPECT_EQ(Rebloat(++id, files["type3"]), 0u);
    FileArchiveFlush(m_archive, 1);
    EXPECT_TRUE(Get(id, 2).empty());

    // Class flags of the collision container: version, geometry's, skeleton's.
    const std::vector<u8> collision = Get(0x2001, 11);
    HRiff                 riff      = RiffOpen(0, (u32)collision.size(), collision.data());
    u32                   bytes     = 0;
    const void*           chunk     = RiffChunkLock(riff, MODEL_CHUNK_CLASS_FLAGS, &bytes);
    ASSERT_EQ(bytes, 12u);
    u32 flags[3];
    std::memcpy(flags, chunk, 12);
    EXPECT_EQ(flags[0], 1u);
    // The file_flags value given to geometry_packed in STREAM0.
    EXPECT_EQ(flags[1], 0x1234u);
    EXPECT_EQ(flags[2], 0x77u);
    RiffChunkUnlock(riff, MODEL_CHUNK_CLASS_FLAGS);
    HandleClose(riff);
}

TEST_F(ModelRebloatTest, TypeFiveFilesGetTheirImpostorStreams) {
    ModelFileSet files = ModelFilesMake(STREAM0);
    EXPECT_EQ(Rebloat(0x3001, files["impostor"]), 1u);
    FileArchiveFlush(m_archive, 1);
    EXPECT_EQ(Get(0x3001, 1), (std::vector<u8>{'p', 'i', 'c', '1'}));
    EXPECT_EQ(Get(0x3001, 12), (std::vector<u8>{'p', 'i', 'c', '2'}));
    // Byte 4 is the container type, the last argument of w.container in the script.
    EXPECT_EQ(Get(0x3001, 2)[4], 5u);  // the expanded file keeps the type

    // This call gets no bytes, so the container has to be in the archive as stream 0 first. It
    // returns 0 for 0x3003, which has no picture chunks, and for 0x3004, which was not stored.
    Put(0x3002, 0, files["impostor"]);
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x3002), 1u);
    Put(0x3003, 0, files["full"]);
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x3003), 0u);
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(0x3004), 0u);
}

TEST_F(ModelRebloatTest, LoaderRebloatsAStreamZeroOnlyFileOnce) {
    ModelFileSet files = ModelFilesMake(STREAM0);
    Put(0x4001, 0, files["full"]);
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(0x4001, path);
    ModelSkeleton* skel = nullptr;
    ModelGeometry* geom = nullptr;
    ModelFileLoad(path, &geom, &skel, nullptr);
    ASSERT_TRUE(skel->Valid());
    // The bounds in the script are (0, 10.0, 50.0, 5.0), and the 50.0 must survive the expansion.
    EXPECT_EQ(skel->bounds[0][1], 50.0f);
    ASSERT_NE(geom, nullptr);
    ASSERT_EQ(geom->geosets.size(), 1u) << "the compressed geometry loads";
    EXPECT_EQ(geom->geosets[0].vertexCount, 3u);
    FileArchiveFlush(m_archive, 1);
    EXPECT_FALSE(Get(0x4001, 2).empty());
    EXPECT_FALSE(Get(0x4001, 11).empty());
}

// Adds nothing to the fixture; the separate name lets the threaded test be selected or excluded on
// its own.
class ModelRebloatConcurrency : public ModelRebloatTest {};

TEST_F(ModelRebloatConcurrency, EightThreadsExpandingOneIdLeaveOneIntactStream) {
    ModelFileSet    files = ModelFilesMake(STREAM0);
    const auto&     full  = files["full"];
    ASSERT_EQ(Rebloat(0x5001, full), 1u);
    FileArchiveFlush(m_archive, 1);
    // The single-threaded result under another id is the reference that the contested stream must
    // match byte for byte.
    const std::vector<u8> once = Get(0x5001, 2);
    std::vector<std::thread> threads;
    std::atomic<u32>         ok{0};
    for (u32 t = 0; t < 8; ++t)
        threads.emplace_back([&] { ok += ModelFileRebloat(0x5002, (u32)full.size(), full.data()); });
    // The threads capture locals by reference, so they must be joined before ok is read and before
    // the function returns.
    for (std::thread& t : threads)
        t.join();
    FileArchiveFlush(m_archive, 1);
    EXPECT_EQ(ok.load(), 8u);
    EXPECT_EQ(Get(0x5002, 2), once);
}
