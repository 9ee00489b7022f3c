// The composite data file: its lists and records as an independent writer lays them out, the
// chapter fallback of empty lists, clean and broken ends, and the corrupt file's removal.
#include "Composite/Data/CompositeData.h"

#include "Support/PythonOracle.h"
#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstFileIds.h"
#include "Const/Programmer/ConstChar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The files of one writer script (name -> bytes).
std::map<std::string, Bytes> Write(const std::string& body) {
    return PythonWriterFiles(VY_TEST_PEERS_DIR, "composite_writer", body);
}

std::vector<u16> Ids(u32 type, u32 race, u32 profession) {
    u32        count = 99;
    const u16* ids   = CompositeDataGetIds(type, race, profession, &count);
    EXPECT_EQ(ids == nullptr, count == 0);
    return ids ? std::vector<u16>(ids, ids + count) : std::vector<u16>{};
}

class CompositeDataTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        u32 error = 0;
        m_archive = ArchiveOpen(WidePath("Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        CompositeDataFree();
        if (m_archive)
            HandleClose(m_archive);
        TempDirTest::TearDown();
    }
    void Put(u32 fileId, const Bytes& bytes) {
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        static const unsigned char s_none = 0;
        FileWrite(file, bytes.empty() ? &s_none : bytes.data(), (u32)bytes.size());
        HandleClose(file);
    }
    HArchive m_archive = nullptr;
};

// Three race rows, records of every header field, a record without files, and the chapter
// fallback: profession 9 belongs to chapter 3, so its empty lists answer from row 2.
TEST_F(CompositeDataTest, ListsAndRecordsAsTheWriterLaysThemOut) {
    ASSERT_EQ(ConstCharGetProfessionChapter(9), 3u);
    auto files = Write(R"PY(
rows = [{(1, 3): [1, 2], (9, 14): [3]}, {(1, 3): [2]}, {(9, 3): [4, 1], (9, 15): []}]
records = [w.Record(),
           w.Record(type=3, profession=1, files={0: 100, 1: 200, 3: 300}),
           w.Record(type=3, profession=1, flags=(1 << 11) | (1 << 14), files={5: 500, 10: 1000}),
           w.Record(type=14, profession=9, flags=1 << 17, files={6: 600}),
           w.Record(header=0),
           w.Record(type=1023, profession=15, files={k: 7000 + k for k in range(11)})]
files['data'] = w.data_file(rows, records)
)PY");
    ASSERT_EQ(files.count("data"), 1u);
    Put(CONST_FILE_ID_COMPOSITE_DATA, files["data"]);
    ASSERT_EQ(CompositeDataLoadFile(CONST_FILE_ID_COMPOSITE_DATA), COMPOSITE_DATA_LOADED);

    EXPECT_EQ(CompositeDataGetRaceCount(), 3u);
    EXPECT_EQ(Ids(3, 0, 1), (std::vector<u16>{1, 2}));
    EXPECT_EQ(Ids(3, 1, 1), (std::vector<u16>{2}));
    EXPECT_EQ(Ids(14, 0, 9), (std::vector<u16>{3}));
    EXPECT_EQ(Ids(3, 0, 9), (std::vector<u16>{4, 1}));  // empty in row 0: chapter 3's row 2
    EXPECT_EQ(Ids(15, 0, 9), std::vector<u16>{});       // empty in row 2 as well
    EXPECT_EQ(Ids(3, 3, 1), std::vector<u16>{});        // no such row
    EXPECT_EQ(Ids(3, 2, 2), std::vector<u16>{});

    u32                    count   = 0;
    const CompositeRecord* records = CompositeDataGetRecords(&count);
    ASSERT_EQ(count, 6u);
    const CompositeRecord* r1 = CompositeDataGetRecord(1);
    EXPECT_EQ(r1, &records[1]);
    EXPECT_EQ(CompositeRecordType(r1->header), 3u);
    EXPECT_EQ(CompositeRecordProfession(r1->header), 1u);
    EXPECT_EQ(std::vector<u32>(r1->file, r1->file + 11), (std::vector<u32>{100, 200, 0, 300, 0, 0, 0, 0, 0, 0, 0}));
    const CompositeRecord* r2 = CompositeDataGetRecord(2);
    EXPECT_TRUE(r2->header & COMPOSITE_HEADER_DYEABLE);
    EXPECT_TRUE(r2->header & COMPOSITE_HEADER_OVERLAY);
    EXPECT_FALSE(r2->header & COMPOSITE_HEADER_DEV);
    EXPECT_EQ(r2->file[5], 500u);
    EXPECT_EQ(r2->file[COMPOSITE_SLOT_SHARED], 1000u);
    EXPECT_TRUE(CompositeDataGetRecord(3)->header & COMPOSITE_HEADER_DEV);
    EXPECT_EQ(CompositeDataGetRecord(4)->header, 0u);  // no files, one id
    const CompositeRecord* r5 = CompositeDataGetRecord(5);
    EXPECT_EQ(CompositeRecordType(r5->header), 1023u);
    EXPECT_EQ(CompositeRecordProfession(r5->header), 15u);
    for (u32 slot = 0; slot < COMPOSITE_FILES; ++slot)
        EXPECT_EQ(r5->file[slot], 7000 + slot);

    EXPECT_DEATH(CompositeDataGetRecord(0), "id != 0");
    EXPECT_DEATH(CompositeDataGetRecord(6), "id < s_items.Count");
}

// Where the data may end: after a record's last file id or inside a header is clean; inside a
// file id, a list or a count fails, the tables stay empty and the file leaves the archive.
TEST_F(CompositeDataTest, CleanEndsLoadAndBrokenOnesAreDeleted) {
    auto files = Write(R"PY(
rows = [{(0, 3): [1]}]
base = w.data_file(rows, [w.Record(), w.Record(type=3, files={0: 100, 1: 200})])
files['exact'] = base
files['inHeader'] = base + b'\x01\x02\x03'
files['inFileId'] = w.truncated(base, 2)
files['inList'] = w.truncated(w.data_file([{(10, 19): [1, 2, 3]}], []), 1)
files['inCount'] = w.data_file([{}], [])[:2 * 11 * 20]
files['noRows'] = w.data_file([], [])
files['empty'] = b''
# A file id with bit 31 set names no archive file (the file manager's temporary ids; above
# 0xFE010000 no path can even be written); the highest id without it is one.
files['bit31Geometry'] = w.data_file(rows, [w.Record(), w.Record(type=3, files={0: 0x80000001})])
files['bit31Texture'] = w.data_file(rows, [w.Record(), w.Record(type=3, files={0: 100, 4: 0xFFFFFFFF})])
files['highest'] = w.data_file(rows, [w.Record(), w.Record(type=3, files={0: 0x7FFFFFFF})])
# A texture's half-resolution companion is the next id: the highest id as a texture has none.
files['highestTexture'] = w.data_file(rows, [w.Record(), w.Record(type=3, files={0: 100, 6: 0x7FFFFFFF})])
files['belowHighestTexture'] = w.data_file(rows, [w.Record(), w.Record(type=3, files={0: 100, 6: 0x7FFFFFFE})])
)PY");
    struct Case {
        const char* name;
        u32         result;
        u32         records;
    } cases[] = {
        {"exact", COMPOSITE_DATA_LOADED, 2},  {"inHeader", COMPOSITE_DATA_LOADED, 2},
        {"inFileId", COMPOSITE_DATA_CORRUPT, 0}, {"inList", COMPOSITE_DATA_CORRUPT, 0},
        {"inCount", COMPOSITE_DATA_CORRUPT, 0},  {"noRows", COMPOSITE_DATA_LOADED, 0},
        {"empty", COMPOSITE_DATA_CORRUPT, 0},
        {"bit31Geometry", COMPOSITE_DATA_CORRUPT, 0}, {"bit31Texture", COMPOSITE_DATA_CORRUPT, 0},
        {"highest", COMPOSITE_DATA_LOADED, 2},   {"highestTexture", COMPOSITE_DATA_CORRUPT, 0},
        {"belowHighestTexture", COMPOSITE_DATA_LOADED, 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(files.count(c.name), 1u) << c.name;
        Put(CONST_FILE_ID_COMPOSITE_DATA, files[c.name]);
        EXPECT_EQ(CompositeDataLoadFile(CONST_FILE_ID_COMPOSITE_DATA), c.result) << c.name;
        u32 count = 99;
        CompositeDataGetRecords(&count);
        EXPECT_EQ(count, c.records) << c.name;
        EXPECT_EQ(FileExists(nullptr, CONST_FILE_ID_COMPOSITE_DATA, 0) != 0, c.result == COMPOSITE_DATA_LOADED) << c.name;
    }
    // With no rows every lookup answers nothing.
    EXPECT_EQ(Ids(3, 0, 9), std::vector<u16>{});
    // A missing file is not corrupt: nothing is deleted and the caller ends the program. The
    // file manager's threads may hold a lock at the fork, so the dying child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(CompositeDataLoadFile(CONST_FILE_ID_COMPOSITE_DATA + 1), COMPOSITE_DATA_MISSING);
    EXPECT_DEATH(CompositeDataLoad(CONST_FILE_ID_COMPOSITE_DATA + 1), "Failed to open composite data file");
}

// The id pool's list starts are 16 bits: lists of more than 65,536 ids in all fail the parse.
TEST_F(CompositeDataTest, MoreIdsThanListStartsCanReachFail) {
    for (u32 total : {65536u, 65537u}) {
        Bytes data = {1};
        u32   left = total;
        for (u32 list = 0; list < COMPOSITE_PROFESSIONS * COMPOSITE_TYPES; ++list) {
            const u32 n = std::min(left, 65535u);
            left -= n;
            data.push_back((u8)n);
            data.push_back((u8)(n >> 8));
            data.insert(data.end(), 2 * n, 0);
        }
        EXPECT_EQ(CompositeDataParse(data.data(), (u32)data.size()), total <= COMPOSITE_MAX_IDS) << total;
    }
}

TEST(CompositeDataFiles, PathsAndTextureSlots) {
    char16_t path[FILE_ID_MAX_PATH];
    CompositeDataPath(13290, path, FILE_ID_MAX_PATH);
    char16_t expected[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(13290, expected);
    EXPECT_EQ(std::u16string(path), std::u16string(expected));
    std::vector<u32> flags;
    for (u32 slot = 0; slot < COMPOSITE_FILES; ++slot)
        flags.push_back(CompositeDataFileFlag(slot));
    EXPECT_EQ(flags, (std::vector<u32>{0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(CompositeDataIsPresent(13290), 0u);
    EXPECT_DEATH(CompositeDataPath(FILE_ID_RESERVED_BIT | 5, path, FILE_ID_MAX_PATH), "FILE_ID_RESERVED_BIT");
}

}  // namespace
