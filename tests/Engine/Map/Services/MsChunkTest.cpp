#include "Engine/Map/Services/MsChunk.h"

#include "Support/MsChunkWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::map<std::string, Bytes>& Records() {
    static std::map<std::string, Bytes> records = MsChunkWriterRun(R"PY(
body7 = bytes(range(10, 17))
for stage, name in ((0, 'raw'), (2, 'bloat')):
    emit(name + '_layer', struct.pack('<II', 0x4c59414c, 3)
         + record(stage, 1, b'abc') + record(stage, 7, body7) + record(stage, 9) + record(stage, 255))
emit('strip_layer', record(1, 1, b'abcd') + record(1, 7, struct.pack('<f', 1.5)) + record(1, 255))
emit('bloat_from_strip', record(2, 1, b'abcd') + record(2, 7, struct.pack('<f', 1.5)) + record(2, 255))
emit('end_only', record(0, 255))
emit('past_end', record_len(4, 6, b'xyz'))
emit('huge_length', record_len(4, 0xFFFFFFFF, b'xyz'))
emit('wrong_tag', record(0, 3, b'q') + record(0, 255))
)PY");
    return records;
}

struct Buffer {
    explicit Buffer(const Bytes& bytes) : data(bytes), cursor(data.data()), end(data.data() + data.size()) {}
    Bytes     data;
    const u8* cursor;
    const u8* end;
    size_t    Offset() const { return (size_t)(cursor - data.data()); }
};

TEST(MsChunk, ReadsSkipsAndCopiesRawAndBloatedLayers) {
    for (u32 stage : {MAP_STAGE_RAW, MAP_STAGE_BLOAT}) {
        SCOPED_TRACE(stage);
        const Bytes& layer = Records()[stage == MAP_STAGE_RAW ? "raw_layer" : "bloat_layer"];
        ASSERT_EQ(layer.size(), 8u + 8 + 12 + 5 + 5);
        Buffer in(layer);
        in.cursor += 8;  // the layer header has no envelope

        u32 bytes = 0;
        ASSERT_TRUE(MsChunkRead(stage, &in.cursor, in.end, 1, &bytes));
        EXPECT_EQ(bytes, 3u);
        EXPECT_EQ(in.Offset(), 13u);  // at the body, which is not consumed
        EXPECT_EQ(0, memcmp(in.cursor, "abc", 3));
        in.cursor += bytes;

        // Copy record 7 as it is: read any, write the same tag and length, append the body.
        TArray<u8> copy;
        u32 tag = 0;
        ASSERT_TRUE(MsChunkReadAny(stage, &in.cursor, in.end, &tag, &bytes));
        EXPECT_EQ(tag, 7u);
        MsChunkWrite(stage, tag, bytes, nullptr, &copy);
        copy.Append(in.cursor, bytes);
        in.cursor += bytes;
        EXPECT_EQ(Bytes(copy.begin(), copy.end()), Bytes(layer.begin() + 16, layer.begin() + 28));

        ASSERT_TRUE(MsChunkSkip(stage, &in.cursor, in.end));  // record 9, empty
        EXPECT_EQ(in.Offset(), 33u);
        ASSERT_TRUE(MsChunkRead(stage, &in.cursor, in.end, MS_CHUNK_TAG_END, &bytes));
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(in.cursor, in.end);  // 5 bytes left and a record of length 0 succeed at the end
    }
}

// The bloat of a layer: read each Stripped record, write its Bloated envelope with length 0 and
// a length offset, append the body, close the length; the end record is written with length 0.
TEST(MsChunk, BloatOfStrippedRecordsMatchesWriter) {
    Buffer in(Records()["strip_layer"]);
    TArray<u8> out;
    const struct {
        u32 tag;
        u32 bodyBytes;  // known to the layer, not stored
    } steps[] = {{1, 4}, {7, 4}};
    for (const auto& step : steps) {
        ASSERT_TRUE(MsChunkRead(MAP_STAGE_STRIP, &in.cursor, in.end, step.tag, nullptr));
        u32 lengthOffset = 0;
        u32 before = out.Count();
        MsChunkWrite(MAP_STAGE_BLOAT, step.tag, 0, &lengthOffset, &out);
        EXPECT_EQ(lengthOffset, before + 1);
        EXPECT_EQ(out.Count(), before + 5);
        out.Append(in.cursor, step.bodyBytes);
        in.cursor += step.bodyBytes;
        MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, &out);
    }
    ASSERT_TRUE(MsChunkRead(MAP_STAGE_STRIP, &in.cursor, in.end, MS_CHUNK_TAG_END, nullptr));
    EXPECT_EQ(in.cursor, in.end);
    MsChunkWrite(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, nullptr, &out);
    EXPECT_EQ(Bytes(out.begin(), out.end()), Records()["bloat_from_strip"]);
}

TEST(MsChunk, SetLengthCountsTheBytesAfterTheField) {
    TArray<u8> out;
    out.Append((const u8*)"hdr", 3);
    u32 lengthOffset = 0;
    MsChunkWrite(MAP_STAGE_RAW, 5, 0xDEADBEEF, &lengthOffset, &out);
    EXPECT_EQ(lengthOffset, 4u);
    MsChunkSetLength(MAP_STAGE_RAW, lengthOffset, &out);
    EXPECT_EQ(Bytes(out.begin() + 3, out.end()), (Bytes{5, 0, 0, 0, 0}));
    out.Append((const u8*)"0123456789", 10);
    MsChunkSetLength(MAP_STAGE_RAW, lengthOffset, &out);
    EXPECT_EQ(Bytes(out.begin() + 3, out.begin() + 8), (Bytes{5, 10, 0, 0, 0}));

    TArray<u8> strip;
    MsChunkWrite(MAP_STAGE_STRIP, 200, 77, &lengthOffset, &strip);
    EXPECT_EQ(Bytes(strip.begin(), strip.end()), Bytes{200});
}

// Where the cursor stands after each kind of failure: the optional-record convention relies on it.
TEST(MsChunk, CursorAfterFailures) {
    const struct {
        const char* name;
        u32         stage;
        u32         tag;
        size_t      drop;     // bytes cut off the end
        bool        result;
        size_t      cursor;   // offset after the read
    } rows[] = {
        {"past_end", MAP_STAGE_RAW, 4, 0, false, 5},      // length runs past the end: body's first byte
        {"huge_length", MAP_STAGE_BLOAT, 4, 0, false, 5}, // a length near 2^32 does not wrap
        {"wrong_tag", MAP_STAGE_RAW, 4, 0, false, 5},     // wrong tag moves 5
        {"wrong_tag", MAP_STAGE_STRIP, 4, 0, false, 1},   // wrong tag moves 1
        {"end_only", MAP_STAGE_RAW, 255, 1, false, 0},    // 4 bytes left: unchanged
        {"end_only", MAP_STAGE_STRIP, 255, 5, false, 0},  // nothing left: unchanged
        {"end_only", MAP_STAGE_STRIP, 255, 4, true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " stage " + std::to_string(row.stage));
        Buffer in(Records()[row.name]);
        in.end -= row.drop;
        u32 bytes = 0;
        EXPECT_EQ(MsChunkRead(row.stage, &in.cursor, in.end, row.tag, row.stage == MAP_STAGE_STRIP ? nullptr : &bytes),
                  row.result);
        EXPECT_EQ(in.Offset(), row.cursor);
    }

    // An optional record that is not there: the reader puts the cursor back and sees the same
    // record again.
    Buffer in(Records()["wrong_tag"]);
    const u8* saved = in.cursor;
    EXPECT_FALSE(MsChunkRead(MAP_STAGE_RAW, &in.cursor, in.end, 4, nullptr));
    in.cursor = saved;
    u32 bytes = 0;
    ASSERT_TRUE(MsChunkRead(MAP_STAGE_RAW, &in.cursor, in.end, 3, &bytes));
    EXPECT_EQ(bytes, 1u);

    // ReadAny and Skip on short data.
    Buffer shortData(Records()["past_end"]);
    u32 tag = 0;
    EXPECT_FALSE(MsChunkReadAny(MAP_STAGE_RAW, &shortData.cursor, shortData.end, &tag, &bytes));
    EXPECT_EQ(tag, 4u);
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(shortData.Offset(), 5u);
    shortData.cursor = shortData.data.data();
    EXPECT_FALSE(MsChunkSkip(MAP_STAGE_RAW, &shortData.cursor, shortData.end));
    shortData.cursor = shortData.data.data();
    EXPECT_FALSE(MsChunkSkip(MAP_STAGE_RAW, &shortData.cursor, shortData.data.data() + 4));
    EXPECT_EQ(shortData.Offset(), 0u);
    Buffer empty(Bytes{});
    EXPECT_FALSE(MsChunkReadAny(MAP_STAGE_STRIP, &empty.cursor, empty.end, &tag, nullptr));
}

TEST(MsChunkDeathTest, CallerMistakesAssert) {
    TArray<u8> out;
    u8 byte = 1;
    const u8* cursor = &byte;
    u32 bytes = 0;
    EXPECT_DEATH(MsChunkWrite(MAP_STAGE_RAW, 256, 0, nullptr, &out), "tag < 256");
    EXPECT_DEATH(MsChunkRead(MAP_STAGE_RAW, &cursor, &byte + 1, 256, nullptr), "tag < 256");
    EXPECT_DEATH(MsChunkRead(MAP_STAGE_STRIP, &cursor, &byte + 1, 1, &bytes), "bytes == NULL");
    EXPECT_DEATH(MsChunkSkip(MAP_STAGE_STRIP, &cursor, &byte + 1), "stage != MAP_STAGE_STRIP");
    EXPECT_DEATH(MsChunkSetLength(MAP_STAGE_STRIP, 1, &out), "stage != MAP_STAGE_STRIP");
}

}  // namespace
