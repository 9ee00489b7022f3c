// Material data: files and blocks written by an independent Python writer (QmatWriter.py, from
// the file format alone) read through the file layer and from memory; the setup's results and
// messages per file; the mended checks of broken data; the layer mapping; one holder per name
// and per equal block; the fixed-function passes with the caller's transform list; the shader
// chunk handed out unchanged, read at once when the file is still loading.
#include "Support/QmatFixtures.h"
#include "Support/GrTestDevice.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/LogTest.h"
#include "Engine/Gr/Material/GrMaterialData.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::u16string g_dataLog;
void DataCaptureLog(u32, const char16_t* text) {
    g_dataLog += text;
    g_dataLog += u'\n';
}
// Every look at the clock is 20 s after the one before: no repeat falls inside the once-only
// window unless a test holds the clock still.
u32 g_dataClock = 0;
u32 DataClock() {
    return g_dataClock += 20000;
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
std::string DataNarrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

using qmat::ReadAll;

class GrMaterialDataTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        ASSERT_FALSE(qmat::Dir().empty());
        g_dataLog.clear();
        LogSinkRegister(DataCaptureLog);
        LogSetClockForTest(DataClock);
        m_liveBefore = IGrMaterialDataLiveCount();
    }
    void TearDown() override {
        LogSetClockForTest(nullptr);
        LogSinkUnregister(DataCaptureLog);
        EXPECT_EQ(IGrMaterialDataLiveCount(), m_liveBefore);  // every holder went with its last reference
        EXPECT_EQ(IGrMaterialFilePendingCount(), 0u);
        GrDeviceTest::TearDown();
    }

    static std::string    Disk(const std::string& file) { return qmat::Disk(file); }
    static std::u16string Path(const std::string& name) { return qmat::Path(name); }
    static std::vector<u8> Bytes(const std::string& name) { return qmat::Bytes(name); }

    u32 m_liveBefore = 0;
};

// ---- Setup of every fixture, from its file and from the same bytes in memory ------------------

struct SetupRow {
    const char* file;
    u32         textures, cubeMask, transforms;
    bool        valid;
    u32         sortOrder, shaderFlags;
    const char* message;  // a text the log must hold ("" none); %F stands for the file's label
    u32         sources;      // FROM_FILE, FROM_MEMORY or FROM_BOTH
};
constexpr u32 FROM_FILE = 1, FROM_MEMORY = 2, FROM_BOTH = 3;

const SetupRow s_setupRows[] = {
    {"two_textures", 2, 0, 2, true, 7, GR_SHADER_TRANSLUCENT, "", FROM_BOTH},
    {"two_textures", 3, 0, 2, true, 7, GR_SHADER_TRANSLUCENT, "Material expected 2 textures but got 3.", FROM_BOTH},
    {"two_textures", 1, 0, 2, false, 2, 0, "Material expected 2 textures but got 1.", FROM_BOTH},
    {"two_textures", 2, 0, 3, true, 7, GR_SHADER_TRANSLUCENT, "Material %F expected 2 texture transform indices but got 3.", FROM_BOTH},
    {"two_textures", 2, 0, 1, false, 2, 0, "Material %F expected 2 texture transform indices but got 1.", FROM_BOTH},
    {"version3", 1, 0, 0, false, 2, 0, "Failed to load material from '%F': Incorrect version", FROM_FILE},
    {"signature", 1, 0, 0, false, 2, 0, "Failed to load material from '%F': Incorrect signature", FROM_FILE},
    {"four_bytes", 1, 0, 0, false, 2, 0, "Failed to load material from '%F': No or insufficient data", FROM_FILE},
    {"sort4", 1, 0, 0, true, 7, 0, "", FROM_BOTH},
    {"sort12", 1, 0, 0, true, 2, 0, "", FROM_BOTH},
    {"flags08", 1, 0, 0, true, 2, 0x300000, "", FROM_BOTH},
    {"flags80", 1, 0, 0, true, 2, GR_SHADER_TRANSLUCENT, "", FROM_BOTH},
    {"cube_types", 1, 0, 0, true, 2, 0, "Material '%F' texture types 0x1 don't match collage 0x0!", FROM_FILE},
    {"cube_types", 1, 0, 0, true, 2, 0, "Embedded material texture types 0x1 don't match collage 0x0!", FROM_MEMORY},
    {"cube_types", 1, 1, 0, true, 2, 0, "", FROM_BOTH},
    {"no_grmt", 1, 0, 0, false, 2, 0, "", FROM_BOTH},
    {"array_range9", 1, 0, 0, false, 2, 0, "Material texArrayRange 9 invalid.", FROM_BOTH},
    {"transform_range9", 1, 0, 9, false, 2, 0, "Material texTransformRange 9 invalid.", FROM_BOTH},
    // Mended: a chunk header cut after 4 bytes ends the walk; the chunk before it is found.
    {"cut_header", 1, 0, 0, true, 2, 0, "", FROM_BOTH},
    // Mended: a size past the end ends the walk before the chunk is used.
    {"size_past_end", 1, 0, 0, false, 2, 0, "", FROM_BOTH},
    // Mended: "GRMT" of 23 payload bytes counts as absent.
    {"grmt23", 1, 0, 0, false, 2, 0, "", FROM_BOTH},
    // Mended: layer data checked once per holder; a failure names the file.
    {"grsn_offset_outside", 1, 0, 0, false, 2, 0, "Material '%F' has invalid layer data: array outside the chunk.", FROM_BOTH},
    {"grsn_offset_negative", 1, 0, 0, false, 2, 0, "Material '%F' has invalid layer data: array outside the chunk.", FROM_BOTH},
    {"grsn_short", 1, 0, 0, false, 2, 0, "Material '%F' has invalid layer data: header cut short.", FROM_BOTH},
    {"tex_layer_2_of_2", 2, 0, 0, false, 2, 0, "Material '%F' has invalid layer data: texture index out of range.", FROM_BOTH},
    {"layers33", 1, 0, 0, false, 2, 0, "Material '%F' has invalid layer data: layer count out of range.", FROM_BOTH},
    {"layers0", 1, 0, 0, false, 2, 0, "Material '%F' has invalid layer data: layer count out of range.", FROM_BOTH},
    {"identity_no_arg", 1, 0, 0, false, 2, 0, "Material '%F' has invalid layer data: layer flags break the layer rules.", FROM_BOTH},
    {"transform_beyond", 1, 0, 2, true, 2, 0, "", FROM_BOTH},
};

std::string Expand(const char* message, const std::string& path) {
    std::string text = message;
    const size_t at  = text.find("%F");
    if (at != std::string::npos)
        text.replace(at, 2, path);
    return text;
}

TEST_F(GrMaterialDataTest, EveryFileSetsUpAsItsRowSays) {
    for (const SetupRow& row : s_setupRows) {
        for (bool memory : {false, true}) {
            if (!(row.sources & (memory ? FROM_MEMORY : FROM_FILE)))
                continue;
            SCOPED_TRACE(std::string(row.file) + (memory ? " in memory" : " from its file") + " with " +
                         std::to_string(row.textures) + " textures, " + std::to_string(row.transforms) + " transforms");
            g_dataLog.clear();
            CIGrMaterialData* data;
            if (memory) {
                const std::vector<u8> bytes = Bytes(row.file);
                data                        = IGrMaterialDataFromMemory((u32)bytes.size(), bytes.data());
            } else {
                data = IGrMaterialDataFromFile(Path(row.file).c_str());
            }
            const IGrMaterialSetup setup = IGrMaterialDataSetup(data, row.textures, row.cubeMask, row.transforms);
            EXPECT_EQ(setup.valid, row.valid);
            EXPECT_EQ(setup.sortOrder, row.sortOrder);
            if (row.valid) {
                EXPECT_EQ(setup.shaderFlags, row.shaderFlags);
            }
            const std::string log = DataNarrow(g_dataLog);
            if (*row.message) {
                const std::string label = memory ? "(embedded)" : Disk(std::string(row.file) + ".qmat");
                EXPECT_NE(log.find(Expand(row.message, label)), std::string::npos) << log;
            } else {
                EXPECT_EQ(log, "");
            }
            EXPECT_TRUE(data->HasData());  // after the setup every holder has data, empty at worst
            data->Release();
        }
    }
}

TEST_F(GrMaterialDataTest, AMissingFileIsLoggedAndLeavesNoData) {
    const std::u16string path = Path("absent");
    CIGrMaterialData*    data = IGrMaterialDataFromFile(path.c_str());
    EXPECT_NE(DataNarrow(g_dataLog).find("Material '" + Disk("absent.qmat") + "' file not found"), std::string::npos) << DataNarrow(g_dataLog);
    EXPECT_FALSE(data->HasData());
    EXPECT_EQ(data->m_file, nullptr);  // the record is discarded
    EXPECT_FALSE(IGrMaterialDataSetup(data, 1, 0, 0).valid);
    EXPECT_EQ(IGrMaterialDataChunk(data, QMAT_DATA_CHUNK_MATERIAL), nullptr);
    // The next request for the name tries again with a new holder.
    CIGrMaterialData* again = IGrMaterialDataFromFile(path.c_str());
    EXPECT_NE(again, data);
    again->Release();
    data->Release();
}

TEST_F(GrMaterialDataTest, ArchiveFilesAreReadAndNamedByTheirIdAndAMissingOneIsSilent) {
    const std::string archivePath = testing::TempDir() + "qmat_archive_" + std::to_string(getpid()) + ".dat";
    HArchive archive = ArchiveOpen(Wide(archivePath).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    const struct {
        u32         id;
        const char* file;  // null: not in the archive
        bool        valid;
        const char* message;
    } rows[] = {
        {0x7654, nullptr, false, ""},
        {0x5151, "sort4", true, ""},
        {0x5152, "version3", false, "Failed to load material from '0x005152': Incorrect version"},
    };
    for (const auto& row : rows) {
        if (!row.file)
            continue;
        const std::vector<u8> bytes = Bytes(row.file);
        HFile                 file  = FileOpenStream(archive, row.id, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        HandleClose(file);
    }
    FileArchiveFlush(archive, 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        g_dataLog.clear();
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(row.id, path);
        CIGrMaterialData* data = IGrMaterialDataFromFile(path);
        EXPECT_EQ(IGrMaterialDataSetup(data, 1, 0, 0).valid, row.valid);
        const std::string log = DataNarrow(g_dataLog);
        if (*row.message)
            EXPECT_NE(log.find(row.message), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
        data->Release();
    }
    HandleClose(archive);
    fs::remove(archivePath);
}

// ---- Holders -------------------------------------------------------------------------------------

TEST_F(GrMaterialDataTest, OneHolderPerFileNameAndPerEqualBlock) {
    CIGrMaterialData* a = IGrMaterialDataFromFile(Path("sort4").c_str());
    CIGrMaterialData* b = IGrMaterialDataFromFile(Path("sort4").c_str());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->m_file, b->m_file);
    EXPECT_LE(IGrMaterialFilePendingCount(), 1u);  // one record for the name
    CIGrMaterialData* other = IGrMaterialDataFromFile(Path("sort12").c_str());
    EXPECT_NE(other, a);

    const std::vector<u8> bytes = Bytes("sort4");
    std::vector<u8>       copy  = bytes;
    CIGrMaterialData*     m1    = IGrMaterialDataFromMemory((u32)bytes.size(), bytes.data());
    CIGrMaterialData*     m2    = IGrMaterialDataFromMemory((u32)copy.size(), copy.data());
    EXPECT_EQ(m1, m2);
    EXPECT_NE(m1, a);  // a file's holder is not a memory block's
    copy.back() ^= 1;
    CIGrMaterialData* m3 = IGrMaterialDataFromMemory((u32)copy.size(), copy.data());
    EXPECT_NE(m3, m1);

    for (CIGrMaterialData* data : {a, b, other, m1, m2, m3})
        data->Release();
    // The last reference gone, the name and the block make new holders.
    EXPECT_EQ(IGrMaterialDataLiveCount(), m_liveBefore);
}

TEST_F(GrMaterialDataTest, TheFramePollReadsPendingFiles) {
    CIGrMaterialData* data = IGrMaterialDataFromFile(Path("sort4").c_str());
    ASSERT_NE(data->m_file, nullptr);
    // Each end of frame runs one load step; the read completes in the background (a small file
    // may be read before the creation's own step looks at it).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (IGrMaterialFilePendingCount()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file was never read";
        GrDeviceEndFrame(m_device);
    }
    EXPECT_TRUE(data->HasData());
    EXPECT_EQ(data->Size(), Bytes("sort4").size());
    EXPECT_EQ(IGrMaterialDataQuality(data, 0), 0u);  // until the setup copies them
    EXPECT_TRUE(IGrMaterialDataSetup(data, 1, 0, 0).valid);
    EXPECT_EQ(IGrMaterialDataQuality(data, 3), 1u);
    data->Release();
}

// ---- Chunks --------------------------------------------------------------------------------------

TEST_F(GrMaterialDataTest, TheShaderChunkIsTheWritersBytesEvenWhileTheFileIsStillLoading) {
    const std::vector<u8> expected = ReadAll(Disk("two_textures.dx9s"));
    ASSERT_GT(expected.size(), 8u);
    CIGrMaterialData* data = IGrMaterialDataFromFile(Path("two_textures").c_str());
    ASSERT_NE(data->m_file, nullptr);  // no poll has run: pending unless the creation's step read it
    const auto* chunk = static_cast<const u8*>(IGrMaterialDataChunk(data, QMAT_DATA_CHUNK_SHADER));
    ASSERT_NE(chunk, nullptr);
    EXPECT_FALSE(data->m_file->IsPending());
    EXPECT_EQ(std::vector<u8>(chunk, chunk + expected.size()), expected);
    // It lies whole inside the data.
    EXPECT_LE(chunk + expected.size(), data->Bytes() + data->Size());
    EXPECT_EQ(IGrMaterialDataChunk(data, QmatFourCc('T', 'E', 'C', 'H')), nullptr);  // inside "DX9S", not a chunk

    const std::vector<u8> bytes = Bytes("two_textures");
    CIGrMaterialData*     block = IGrMaterialDataFromMemory((u32)bytes.size(), bytes.data());
    chunk                       = static_cast<const u8*>(IGrMaterialDataChunk(block, QMAT_DATA_CHUNK_SHADER));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(std::vector<u8>(chunk, chunk + expected.size()), expected);
    block->Release();
    data->Release();
}

TEST_F(GrMaterialDataTest, TheChunkWalkStaysInsideTheData) {
    struct Row {
        const char* file;
        u32         id;
        bool        found;
    } rows[] = {
        {"cut_header", QMAT_DATA_CHUNK_MATERIAL, true},
        {"cut_header", QMAT_DATA_CHUNK_LAYERS, false},    // only 4 of its header bytes are there
        {"size_past_end", QMAT_DATA_CHUNK_MATERIAL, false},
        {"size_past_end", QMAT_DATA_CHUNK_LAYERS, false},
        {"grmt23", QMAT_DATA_CHUNK_MATERIAL, true},       // the chunk is there, too short to be used
        {"four_bytes", QMAT_DATA_CHUNK_MATERIAL, false},
        {"two_textures", QmatFourCc('X', 'T', 'R', 'A'), true},
        {"two_textures", QMAT_DATA_CHUNK_LAYERS, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // Each file's bytes alone in a block of their exact size, so that ASan sees any read past it.
        const std::vector<u8> bytes = Bytes(row.file);
        std::vector<u8>       exact(bytes);
        const u8*             chunk = IGrMaterialDataFindChunk(exact.data(), (u32)exact.size(), row.id);
        EXPECT_EQ(chunk != nullptr, row.found);
    }
}

// ---- Mapping ---------------------------------------------------------------------------------------

TEST_F(GrMaterialDataTest, FileCodesMapAsTheFormatSays) {
    const u32 sortOrders[] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, 2, 2};
    for (u32 code = 0; code < 14; ++code)
        EXPECT_EQ(IGrMaterialSortOrder(code == 13 ? 255 : code), sortOrders[code]) << code;

    const struct {
        u32 file, shader;
    } flagRows[] = {
        {0x1, GR_SHADER_BUMP},
        {0x2, GR_SHADER_USES_DIFFUSE},
        {0x4, GR_SHADER_USES_DIFFUSE},
        {0x8, 0x300000},
        {0x10, GR_SHADER_WIREFRAME},
        {0x20, GR_SHADER_USES_CONST_COLOR},
        {0x40, GR_SHADER_GENERATED_COORDS},
        {0x80, GR_SHADER_TRANSLUCENT},
        {0x100, GR_SHADER_ORDER_DEPENDENT},
        {0xFE00, 0},
    };
    for (const auto& row : flagRows)
        EXPECT_EQ(IGrMaterialShaderFlags(row.file), row.shader) << std::hex << row.file;

    const u32 ops[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    for (u32 code = 0; code < 16; ++code)
        EXPECT_EQ(IGrMaterialLayerOp(code), ops[code]) << code;
    EXPECT_EQ(IGrMaterialLayerOp(15), GR_TEXOP_ADD_SMOOTH);
    EXPECT_EQ(IGrMaterialLayerOp(6), GR_TEXOP_BLEND);
    EXPECT_EQ(IGrMaterialLayerOp(16), GR_TEXOP_LOAD);
    EXPECT_EQ(IGrMaterialLayerOp(0xFFFFFFFF), GR_TEXOP_LOAD);

    const struct {
        u32 file, layer;
    } layerRows[] = {
        {0x3, 0},                      // two operation arguments lose both, then everything below 0x80
        {0x4, 0},                      // a colour argument without an operation
        {0x1 | 0x4, 0x1 | 0x8},
        {0x2 | 0x8, 0x2 | 0x10},
        {0x200000 | 0x10, 0x4 | 0x20},
        {0x200000, 0},
        {0x1 | 0x4 | 0x10, 0},         // constant and vertex colour both: cleared, then no argument
        {0x1 | 0x4 | 0x8 | 0x20, 0x1 | 0x8},  // both alpha arguments: cleared
        {0x1 | 0x4 | 0x8, 0x1 | 0x8 | 0x10},
        {0x1 | 0x4 | 0x100000, 0x1 | 0x8 | 0x200000},
        {0x1 | 0x4 | 0x10000, 0x1 | 0x8 | 0x20000},
        {0x20000, 0x40000},
        {0x4000, 0x8000},
        {0x40, 0x80},
        {0x80000 | 0x40000 | 0x8000 | 0x400000, 0},
    };
    for (const auto& row : layerRows)
        EXPECT_EQ(IGrMaterialLayerFlags(row.file), row.layer) << std::hex << row.file;

    const s32 arrays[][2] = {{-1, -1}, {-2, -2}, {-3, -3}, {-4, -2}, {INT32_MIN, -2}, {0, 0}, {7, 7}};
    for (const auto& row : arrays)
        EXPECT_EQ(IGrMaterialLayerArray(row[0]), row[1]) << row[0];
}

TEST_F(GrMaterialDataTest, TheLayersOfAFileAreMapped) {
    const struct {
        const char*      file;
        std::vector<u32> op, flags;
    } rows[] = {
        {"ops_15_6", {GR_TEXOP_ADD_SMOOTH, GR_TEXOP_BLEND}, {0, 0}},
        {"file_flags", {GR_TEXOP_LOAD, GR_TEXOP_ADD}, {0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        CIGrMaterialData*        data   = IGrMaterialDataFromFile(Path(row.file).c_str());
        const IGrMaterialLayers* layers = IGrMaterialDataLayers(data);
        ASSERT_NE(layers, nullptr);
        EXPECT_EQ(layers->op, row.op);
        EXPECT_EQ(layers->flags, row.flags);
        data->Release();
    }
}

// ---- Passes ------------------------------------------------------------------------------------------

TEST_F(GrMaterialDataTest, PassesTakeTheCallersTransformsAndDropIndicesBeyondTheList) {
    CIGrMaterialData* data = IGrMaterialDataFromFile(Path("transform_beyond").c_str());
    const struct {
        std::vector<u32> list;
        s32              layer0, layer1;
    } rows[] = {
        {{7, 9}, -1, 9},    // layer 0 names index 5: beyond the list
        {{7}, -1, -1},      // layer 1 names index 1: beyond a list of one
        {{}, -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list.size());
        u32            counts[1] = {8};
        DdiShaderStage stages[8];
        bool           last = false;
        ASSERT_TRUE(IGrMaterialDataPassState(data, (u32)row.list.size(), row.list.data(), 0, counts, stages, &last));
        ASSERT_EQ(counts[0], 3u);  // load, add, terminator
        EXPECT_TRUE(last);
        EXPECT_EQ(stages[0].texLayer, 0);
        EXPECT_EQ(stages[1].texLayer, 0);
        EXPECT_EQ(stages[0].texTransform, row.layer0);
        EXPECT_EQ(stages[1].texTransform, row.layer1);
        EXPECT_EQ(stages[1].colorOp, GR_TEXOP_ADD);
    }
    data->Release();
}

TEST_F(GrMaterialDataTest, PassesMapLayersToTheirTextures) {
    // Layer 0: ADD_SMOOTH of texture 0 with transform index 1; layer 1: BLEND of texture 1. Each
    // meets the frame with its own blend: two passes.
    CIGrMaterialData* data      = IGrMaterialDataFromFile(Path("two_textures").c_str());
    const u32         list[2]   = {40, 41};
    u32               counts[2] = {8, 8};
    const struct {
        u32 blend;
        s32 texLayer, texTransform;
        bool last;
    } passes[] = {{GR_TEXOP_ADD_SMOOTH, 0, 41, false}, {GR_TEXOP_BLEND, 1, -1, true}};
    for (u32 pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        DdiShaderStage stages[8];
        bool           last = !passes[pass].last;
        ASSERT_TRUE(IGrMaterialDataPassState(data, 2, list, pass, counts, stages, &last));
        ASSERT_EQ(counts[pass], 2u);
        EXPECT_EQ(last, passes[pass].last);
        EXPECT_EQ(stages[0].texLayer, passes[pass].texLayer);
        EXPECT_EQ(stages[0].texArray, passes[pass].texLayer);  // the writer gave layer i array i
        EXPECT_EQ(stages[0].texTransform, passes[pass].texTransform);
        EXPECT_EQ(stages[1].colorOp, passes[pass].blend);
    }
    data->Release();
}

TEST_F(GrMaterialDataTest, LayersWithArgumentsGiveNoPassOfOneStage) {
    // Found by the fuzz target: at a limit of 2 records such a list reached the splitter's
    // assertion. With 3 and more it splits.
    CIGrMaterialData* data = IGrMaterialDataFromFile(Path("argument_layers").c_str());
    EXPECT_TRUE(IGrMaterialDataSetup(data, 1, 0, 0).valid);
    for (u32 limit = 2; limit <= 8; ++limit) {
        SCOPED_TRACE(limit);
        u32            counts[40];
        DdiShaderStage stages[8];
        bool           last = false;
        u32            pass = 0;
        for (; pass < 40 && !last; ++pass) {
            counts[pass] = limit;
            if (!IGrMaterialDataPassState(data, 0, nullptr, pass, counts, stages, &last))
                break;
        }
        EXPECT_EQ(last, limit >= 3);
        if (limit == 2) {
            EXPECT_EQ(pass, 0u);
        }
    }
    data->Release();
}

TEST_F(GrMaterialDataTest, BrokenOrMissingLayersGiveNoPassAndBrokenOnesAreLoggedOncePerHolder) {
    const struct {
        const char* file;
        bool        logged;
    } rows[] = {
        {"identity_no_arg", true},
        {"layers33", true},
        {"no_grmt", true},  // layers of texture 0 where the material expects none
        {"sort4", false},   // no layers: the default pass, nothing wrong
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        g_dataLog.clear();
        CIGrMaterialData* data      = IGrMaterialDataFromFile(Path(row.file).c_str());
        u32               counts[1] = {8};
        DdiShaderStage    stages[8];
        bool              last = false;
        EXPECT_FALSE(IGrMaterialDataPassState(data, 0, nullptr, 0, counts, stages, &last));
        EXPECT_FALSE(IGrMaterialDataPassState(data, 0, nullptr, 0, counts, stages, &last));
        IGrMaterialDataSetup(data, 1, 0, 0);
        const std::string log    = DataNarrow(g_dataLog);
        size_t            logged = 0;
        for (size_t at = log.find("invalid layer data"); at != std::string::npos; at = log.find("invalid layer data", at + 1))
            ++logged;
        EXPECT_EQ(logged, row.logged ? 1u : 0u) << log;
        data->Release();
    }
}

}  // namespace
