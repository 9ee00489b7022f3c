#include "Base/Compress/Compress.h"
#include "Base/Compress/Decompress.h"

#include "Support/TestData.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Packed {
    std::vector<u8> bytes;
    u32             method;  // first nibble of the stream, or ~0 when stored
};

Packed Pack(const std::vector<u8>& src, const std::vector<u8>* old = nullptr) {
    std::vector<u8> out(src.size());
    u32             size = 0xDEADBEEF;
    CmpCompress(out.data(), &size, src.data(), (u32)src.size(), old ? old->data() : nullptr,
                old ? (u32)old->size() : 0, 0);
    EXPECT_LE(size, src.size());
    out.resize(size);
    u32 method = size == src.size() ? ~0u : (u32)(out[3] >> 4);
    return {out, method};
}

// Decodes into a buffer of exactly the source size so that the sanitizer sees any overrun.
void ExpectRoundTrip(const std::vector<u8>& src, const Packed& p, const std::vector<u8>* old = nullptr) {
    if (p.bytes.size() == src.size()) {
        EXPECT_EQ(p.bytes, src);
        return;
    }
    EXPECT_LE(p.bytes.size() + 4, src.size());
    EXPECT_EQ(p.bytes.size() % 4, 0u);
    std::vector<u8> out(src.size());
    ASSERT_TRUE(CmpDecompress(out.data(), (u32)out.size(), p.bytes.data(), (u32)p.bytes.size(),
                              old ? old->data() : nullptr, old ? (u32)old->size() : 0));
    EXPECT_TRUE(out == src);
}

std::vector<u8> Records(size_t count, u32 seed) {
    std::mt19937    rng(seed);
    std::vector<u8> data;
    while (data.size() < count) {
        u32 id = (u32)data.size() / 16, noise = rng();
        u8  rec[16] = {};
        std::memcpy(rec, &id, 4);
        rec[4] = (u8)(rng() % 5);
        std::memcpy(rec + 8, &noise, rng() % 5);
        data.insert(data.end(), rec, rec + 16);
    }
    data.resize(count);
    return data;
}

std::vector<u8> Deflated(const std::vector<u8>& src) {
    uLongf          size = compressBound((uLong)src.size());
    std::vector<u8> out(size);
    compress2(out.data(), &size, src.data(), (uLong)src.size(), 6);
    out.resize(size);
    return out;
}

// A few bytes changed, inserted and removed in the middle.
std::vector<u8> Edited(std::vector<u8> data, u32 seed) {
    std::mt19937 rng(seed);
    if (data.size() < 16)
        return data;
    size_t mid = data.size() / 2;
    for (int i = 0; i < 5; ++i)
        data[mid + i] ^= 0x5A;
    data.insert(data.begin() + (long)(mid / 2), {1, 2, 3, 4, 5, 6, 7});
    data.erase(data.begin() + (long)(mid + mid / 2), data.begin() + (long)(mid + mid / 2 + 3));
    (void)rng;
    return data;
}

struct CorpusRow {
    const char*     name;
    std::vector<u8> data;
};

std::vector<CorpusRow> Corpus() {
    return {
        {"text", Text(300000, 1)},
        {"binary", Records(200000, 2)},
        {"deflated", Deflated(Text(200000, 3))},
        {"zeros", std::vector<u8>(100000, 0)},
        {"random", RandomBytes(70000, 4)},
        {"empty", {}},
        {"one byte", {0x41}},
        {"short text", Text(40, 5)},
    };
}

TEST(Compress, RoundTripsTheCorpusInBothMethods) {
    for (const CorpusRow& row : Corpus()) {
        SCOPED_TRACE(row.name);
        Packed plain = Pack(row.data);
        ExpectRoundTrip(row.data, plain);
        EXPECT_NE(plain.method, 1u);

        std::vector<u8> old   = Edited(row.data, 7);
        Packed          delta = Pack(row.data, &old);
        ExpectRoundTrip(row.data, delta, &old);
        if (!row.data.empty()) {
            EXPECT_NE(delta.method, 0u);
        }
    }
}

TEST(Compress, TextAndRecordsShrinkLikeZlib) {
    for (const std::vector<u8>& data : {Text(300000, 1), Records(200000, 2)}) {
        Packed p = Pack(data);
        EXPECT_EQ(p.method, 0u);
        EXPECT_LT((double)p.bytes.size(), 1.10 * (double)Deflated(data).size());
    }
}

// 64 MiB (8 MiB under the sanitizers; the optimised phase runs it whole): many blocks and
// windows, and positions far beyond any window.
TEST(Compress, LargeInputRoundTripsInBothMethods) {
    std::vector<u8> data = Text((kSanitizedBuild ? 8u : 64u) << 20, 9);
    for (size_t i = 0; i < data.size(); i += 4099)
        data[i] = (u8)(i >> 7);
    ExpectRoundTrip(data, Pack(data));
    std::vector<u8> old = Edited(data, 11);
    ExpectRoundTrip(data, Pack(data, &old), &old);
}

TEST(Compress, DeltaAgainstOldDataBeatsPlainOnASmallEdit) {
    std::vector<u8> old  = RandomBytes(300000, 12);
    std::vector<u8> data = Edited(old, 13);
    Packed          plain = Pack(data);
    Packed          delta = Pack(data, &old);
    EXPECT_EQ(plain.method, ~0u);  // random data does not compress on its own
    EXPECT_EQ(delta.method, 1u);
    EXPECT_LT(delta.bytes.size(), data.size() / 50);
    ExpectRoundTrip(data, delta, &old);
}

TEST(Compress, SourceEqualToOldCodesAsOldDataCopies) {
    std::vector<u8> data = RandomBytes(100000, 14);
    Packed          p    = Pack(data, &data);
    EXPECT_EQ(p.method, 1u);
    EXPECT_LT(p.bytes.size(), 2000u);  // about 383 matches of 261 bytes at offset zero
    ExpectRoundTrip(data, p, &data);
}

// Sizes and CRC-32s of streams made by the straightforward walk that visits every entry of the
// three-byte hash chain in turn: the indexed walk must choose the same matches, so the same
// streams, in both methods. The long text keeps the walk's longest level, drops it to measure
// again and takes it up again, twice.
TEST(Compress, MatchSearchKeepsTheStreamsOfTheChainWalk) {
    std::vector<u8> mixed   = Text(150000, 3);
    std::vector<u8> records = Records(150000, 4);
    mixed.insert(mixed.end(), records.begin(), records.end());
    const std::vector<u8> text = Text(300000, 1), rec = Records(200000, 2);
    const std::vector<u8> oldText = Edited(text, 7), oldRec = Edited(rec, 7);
    const std::vector<u8> longText = Text(1200000, 5);
    struct Row {
        const char*            name;
        const std::vector<u8>& data;
        const std::vector<u8>* old;
        size_t                 bytes;
        uLong                  crc;
    };
    const Row rows[] = {
        {"text", text, nullptr, 52504, 0x847fb47e},
        {"records", rec, nullptr, 73052, 0xba6008a1},
        {"text then records", mixed, nullptr, 81800, 0x36cd39a6},
        {"text against an edit", text, &oldText, 10348, 0x45309d09},
        {"records against an edit", rec, &oldRec, 472, 0x388c23f1},
        {"long text", longText, nullptr, 209520, 0xe81f7e0c},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Packed p = Pack(row.data, row.old);
        EXPECT_EQ(p.bytes.size(), row.bytes);
        EXPECT_EQ(crc32(0, p.bytes.data(), (uInt)p.bytes.size()), row.crc);
    }
}

TEST(Compress, InputsUpToSevenBytesAreStored) {
    for (u32 n = 0; n <= 7; ++n) {
        std::vector<u8> data(n, 0);
        Packed          p = Pack(data);
        EXPECT_EQ(p.bytes, data);
        Packed d = Pack(data, &data);
        EXPECT_EQ(d.bytes, data);
    }
}

TEST(Compress, ZerosCodeAsLongRunsAtDistanceOne) {
    std::vector<u8> data(100000, 0);
    Packed          p = Pack(data);
    EXPECT_EQ(p.method, 0u);
    EXPECT_LT(p.bytes.size(), 400u);
    ExpectRoundTrip(data, p);
}

TEST(Compress, OldDataThreeTimesLargerFallsBackToPlain) {
    std::vector<u8> data = Text(30000, 15);
    std::vector<u8> old  = data;
    old.resize(90000, 'x');
    Packed p = Pack(data, &old);
    EXPECT_EQ(p.method, 0u);
    ExpectRoundTrip(data, p);
}

TEST(Compress, EmptyOldDataFallsBackToPlain) {
    std::vector<u8> data = Text(1000, 16);
    std::vector<u8> out(data.size());
    u32             size = 0;
    u8              dummy = 0;
    CmpCompress(out.data(), &size, data.data(), (u32)data.size(), &dummy, 0, 0);
    EXPECT_EQ(out[3] >> 4, 0);
    std::vector<u8> empty;
    CmpCompress(out.data(), &size, empty.data(), 0, &dummy, 0, 0);
    EXPECT_EQ(size, 0u);
}

// An old version too large to index (its chains take 4 bytes per byte, in one block of at most
// 2 GiB) is coded against plainly, instead of the index asking for more than the heap gives.
TEST(Compress, OldDataTooLargeToIndexFallsBackToPlain) {
    const u32 oldBytes = 1u << 29, srcBytes = oldBytes / 2;
    // Zero pages that are mapped but never written cost no memory.
    auto map = [](size_t bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return p == MAP_FAILED ? nullptr : (u8*)p;
    };
    u8* old = map(oldBytes);
    u8* src = map(srcBytes);
    u8* out = map(srcBytes);
    ASSERT_TRUE(old && src && out);
    u32 size = 0;
    CmpCompress(out, &size, src, srcBytes, old, oldBytes, 0);
    EXPECT_EQ(out[3] >> 4, 0);
    EXPECT_LT(size, srcBytes / 256);
    munmap(out, srcBytes);
    munmap(src, srcBytes);
    munmap(old, oldBytes);
}

TEST(Compress, IncompressibleDataIsStoredUnchanged) {
    std::vector<u8> data = RandomBytes(50000, 17);
    EXPECT_EQ(Pack(data).bytes, data);
}

TEST(Compress, BlocksOfManySymbolsAndFewMatchesRoundTrip) {
    // Bytes from a small alphabet: mostly literals and short matches, blocks cut at 65536 symbols.
    std::mt19937    rng(18);
    std::vector<u8> data(400000);
    for (u8& b : data)
        b = (u8)(rng() % 40 + (rng() % 8 == 0 ? 100 : 0));
    Packed p = Pack(data);
    EXPECT_EQ(p.method, 0u);
    ExpectRoundTrip(data, p);
}

TEST(Compress, FlagsMustBeZero) {
    std::vector<u8> data(16, 1), out(16);
    u32             size = 0;
    EXPECT_EXIT(CmpCompress(out.data(), &size, data.data(), 16, nullptr, 0, 1), testing::ExitedWithCode(1), "!flags");
}

}  // namespace
