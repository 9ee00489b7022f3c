/*
 * Builds stream trailers byte by byte and checks how they are written, classified and used to
 * decode a compressed stream. A stored stream is a payload followed by a trailer, which is a run
 * of little-endian records: 16-bit size, 16-bit type, then data. The small helpers assemble these
 * bytes without the code under test, so malformed trailers can be made as well. Examining a stream
 * yields its form, payload length and uncompressed size, and the last test hands the two lengths
 * on to the decoder.
 */
#include "Base/Rtl/Exe/StreamTrailer.h"

#include "Base/Compress/Compress.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<u8> Le16(u32 v) {
    return {(u8)v, (u8)(v >> 8)};
}

std::vector<u8> Le32(u32 v) {
    return {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
}

// The size is written as given and not derived from the payload, so a row can lie about it. An
// honest size counts the 4 header bytes too: a 4-byte payload needs size 8.
std::vector<u8> Record(u32 size, u32 type, const std::vector<u8>& payload) {
    std::vector<u8> r = Le16(size);
    for (u8 b : Le16(type))
        r.push_back(b);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

std::vector<u8> Cat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(StreamTrailer, WrittenTrailerReadsAsSizeRecordWord) {
    u8 trailer[STREAM_TRAILER_SIZE_BYTES];
    StreamTrailerWrite(trailer, 1000);
    u32 words[2];
    std::memcpy(words, trailer, sizeof(words));  // the host is little-endian, like the format
    // Size 8 sits in the low half and type 0x8001 in the high half, so the bytes are 08 00 01 80.
    EXPECT_EQ(words[0], 0x80010008u);
    EXPECT_EQ(words[1], 1000u);
}

// Types 0x0001 and 0x0002 are skipped when unknown, while 0x8002, with the top bit set, makes the
// trailer corrupt. A size record must state at least the payload's 40 bytes and at most 1 << 30. A
// corrupt trailer reports 0 for both lengths.
TEST(StreamTrailer, ExamineClassifiesTrailers) {
    const std::vector<u8> body(40, 0xAB);
    const struct Row {
        const char*     what;
        std::vector<u8> trailer;
        u32             form;
        u32             payload;
        u32             uncompressed;
    } rows[] = {
        {"no trailer", {}, STREAM_FORM_PLAIN, 40, 0},
        {"size record", Record(8, 0x8001, Le32(1000)), STREAM_FORM_COMPRESSED, 40, 1000},
        {"size equal to payload", Record(8, 0x8001, Le32(40)), STREAM_FORM_COMPRESSED, 40, 40},
        {"skippable record only", Record(4, 0x0001, {}), STREAM_FORM_PLAIN, 40, 0},
        {"skippable record with payload, then size",
         Cat({Record(6, 0x0002, {1, 2}), Record(8, 0x8001, Le32(77))}), STREAM_FORM_COMPRESSED, 40, 77},
        {"unknown must-understand type", Record(4, 0x8002, {}), STREAM_FORM_CORRUPT, 0, 0},
        {"size record of wrong length", Record(12, 0x8001, Cat({Le32(1000), Le32(0)})), STREAM_FORM_CORRUPT, 0, 0},
        {"record shorter than its header", Cat({Record(2, 0x0001, {}), Le16(0)}), STREAM_FORM_CORRUPT, 0, 0},
        {"record of size 0", Record(0, 0x0001, {}), STREAM_FORM_CORRUPT, 0, 0},
        {"record past the trailer end", Record(9, 0x0001, {0, 0, 0, 0}), STREAM_FORM_CORRUPT, 0, 0},
        {"bytes left after the records", Cat({Record(4, 0x0001, {}), Le16(4)}), STREAM_FORM_CORRUPT, 0, 0},
        {"trailer shorter than a header", {8, 0, 1}, STREAM_FORM_CORRUPT, 0, 0},
        {"size above the cap", Record(8, 0x8001, Le32((1u << 30) + 1)), STREAM_FORM_CORRUPT, 0, 0},
        {"size at the cap", Record(8, 0x8001, Le32(1u << 30)), STREAM_FORM_COMPRESSED, 40, 1u << 30},
        {"size below the payload", Record(8, 0x8001, Le32(39)), STREAM_FORM_CORRUPT, 0, 0},
    };
    for (const Row& row : rows) {
        std::vector<u8> stored = Cat({body, row.trailer});
        // No row expects 99, so an output that the call leaves unset fails the comparison.
        u32 payload = 99, uncompressed = 99;
        EXPECT_EQ(StreamTrailerExamine(stored.data(), (u32)stored.size(), (u32)row.trailer.size(), &payload,
                                       &uncompressed),
                  row.form)
            << row.what;
        EXPECT_EQ(payload, row.payload) << row.what;
        EXPECT_EQ(uncompressed, row.uncompressed) << row.what;
    }
}

TEST(StreamTrailer, ExamineRejectsTrailerLongerThanStoredBytes) {
    const std::vector<u8> stored = Record(8, 0x8001, Le32(100));
    u32 payload, uncompressed;
    EXPECT_EQ(StreamTrailerExamine(stored.data(), 8, 9, &payload, &uncompressed), STREAM_FORM_CORRUPT);
    EXPECT_EQ(StreamTrailerExamine(stored.data(), 0, 8, &payload, &uncompressed), STREAM_FORM_CORRUPT);
    // Here the trailer takes up all 8 stored bytes, which is allowed and leaves an empty payload.
    EXPECT_EQ(StreamTrailerExamine(stored.data(), 8, 8, &payload, &uncompressed), STREAM_FORM_COMPRESSED);
    EXPECT_EQ(payload, 0u);
}

TEST(StreamTrailer, CompressedStreamDecodesAndDamageIsRejected) {
    const std::vector<u8> data = Text(20000, 3);
    std::vector<u8>       stored(data.size() + STREAM_TRAILER_SIZE_BYTES);
    u32                   packed = 0;
    CmpCompress(stored.data(), &packed, data.data(), (u32)data.size(), nullptr, 0, 0);
    // Besides proving that the text shrank, this keeps the trailer write below inside the buffer,
    // which has room for data.size() bytes plus one trailer.
    ASSERT_LT(packed, data.size());
    StreamTrailerWrite(stored.data() + packed, (u32)data.size());
    // The trailer is located from the end of the stored bytes, so the unused tail has to go first.
    stored.resize(packed + STREAM_TRAILER_SIZE_BYTES);

    u32 payload = 0, uncompressed = 0;
    ASSERT_EQ(StreamTrailerExamine(stored.data(), (u32)stored.size(), STREAM_TRAILER_SIZE_BYTES, &payload,
                                   &uncompressed),
              STREAM_FORM_COMPRESSED);
    EXPECT_EQ(payload, packed);
    std::vector<u8> out(uncompressed);
    ASSERT_TRUE(StreamTrailerDecode(out.data(), uncompressed, stored.data(), payload));
    EXPECT_EQ(out, data);

    // A payload cut short or claiming more data than it holds fails instead of reading past it.
    EXPECT_FALSE(StreamTrailerDecode(out.data(), uncompressed, stored.data(), payload / 2));
    // Twice the true size is requested, so the payload runs out before the output is full.
    std::vector<u8> big(uncompressed * 2);
    EXPECT_FALSE(StreamTrailerDecode(big.data(), (u32)big.size(), stored.data(), payload));
    // A payload longer than the output cannot be a compressed form of it.
    EXPECT_FALSE(StreamTrailerDecode(out.data(), 10, stored.data(), payload));
}

}  // namespace
