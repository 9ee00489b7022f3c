#include "Base/Compress/CmpTables.h"
#include "Base/Compress/Decompress.h"
#include "Base/Rtl/Log.h"

#include "CmpTestEncoder.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace cmptest;

// Counts corrupt-data reports while a test runs.
struct CorruptLog {
    static inline int s_errors = 0;
    static void Sink(u32 severity, const char16_t* text) {
        if (severity == LOG_ERROR && std::u16string(text).find(u"CmpDecompress(): corrupt data") != std::u16string::npos)
            ++s_errors;
    }
    CorruptLog() { s_errors = 0; LogSinkRegister(Sink); }
    ~CorruptLog() { LogSinkUnregister(Sink); }
};

// Decodes into a buffer exactly outputBytes long, so that any write past it is caught by the sanitizer.
bool Decode(const std::vector<u8>& stream, u32 outputBytes, std::vector<u8>& out, const std::vector<u8>* old = nullptr) {
    out.assign(outputBytes, 0xCD);
    return CmpDecompress(out.data(), outputBytes, stream.data(), (u32)stream.size(), old ? old->data() : nullptr,
                         old ? (u32)old->size() : 0);
}

void ExpectCorrupt(const std::vector<u8>& stream, u32 outputBytes, const std::vector<u8>* old = nullptr) {
    CorruptLog      log;
    std::vector<u8> out;
    EXPECT_FALSE(Decode(stream, outputBytes, out, old));
    EXPECT_EQ(CorruptLog::s_errors, 1);
}

}  // namespace

// The codec's tables against the test encoder's, which are written in another form (per entry
// value, and the length codes as a rule): a slip in either shows here before any round trip
// could hide it by making both sides agree.
TEST(Decompress, FormatTablesAgreeWithAnIndependentWriting) {
    u8 codec[256];
    CmpEntryCodeLengths(codec);
    const std::vector<u8>& entry = EntryLengths();
    u32 perLength[17] = {};
    u64 kraft = 0;  // in units of 2^-16
    for (u32 value = 0; value < 256; ++value) {
        EXPECT_EQ(codec[value], entry[value]) << "entry value " << value;
        ASSERT_GE(entry[value], 1);
        ASSERT_LE(entry[value], 16);
        ++perLength[entry[value]];
        kraft += 1u << (16 - entry[value]);
    }
    EXPECT_EQ(kraft, 1u << 16);  // a complete code
    const u32 expectedPerLength[17] = {0, 0, 0, 3, 4, 4, 8, 7, 6, 10, 16, 13, 7, 6, 4, 8, 160};
    for (u32 len = 0; len <= 16; ++len)
        EXPECT_EQ(perLength[len], expectedPerLength[len]) << "length " << len;

    ASSERT_EQ(ARRAY_COUNT(CMP_LENGTH_CODES), 29u);
    for (u32 c = 0; c < 29; ++c) {
        EXPECT_EQ(CMP_LENGTH_CODES[c].base, LengthCode(c).extra) << "length code " << c;
        EXPECT_EQ(CMP_LENGTH_CODES[c].extraBits, LengthCode(c).extraBits) << "length code " << c;
    }
    // Every value 0..255 has exactly one code, and the codes cover the values in order.
    for (u32 c = 0; c + 1 < 28; ++c)
        EXPECT_EQ(LengthCode(c).extra + (1u << LengthCode(c).extraBits), LengthCode(c + 1).extra) << c;
    EXPECT_EQ(LengthCode(27).extra + (1u << LengthCode(27).extraBits), 256u);
}

TEST(Decompress, EqualSizesCopyTheBytesEvenWhenTheyParseAsAStream) {
    std::vector<u8> out;
    EXPECT_TRUE(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0));
    std::vector<Token> tokens(10, Lit('x'));
    std::vector<u8>    stream = EncodeTokens(tokens);
    ASSERT_TRUE(Decode(stream, (u32)stream.size(), out));
    EXPECT_EQ(out, stream);
}

// Streams assembled from the format's fields by hand: entry value 0 (one symbol, unused) has
// the 4-bit code 1001, entry value 8 (one symbol of length 8) the 3-bit code 111, so that
// symbol 0 alone has the 8-bit code 11111111.
TEST(Decompress, HandAssembledStreamsFollowTheFieldLayout) {
    struct Row {
        const char*      name;
        u32              entryCode, entryBits;
        std::vector<u32> symbolBytes;  // 8-bit codes sent after the block header
        bool             ok;
    };
    const Row rows[] = {
        {"zero-bit literal 0", 0x9, 4, {}, true},
        {"bits that start no code", 0x7, 3, {0xFF, 0xFE}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitWriter w;
        w.Put(0, 4);   // method
        w.Put(2, 4);   // bias 3
        w.Put(1, 16);  // table A: n = 1
        w.Put(row.entryCode, row.entryBits);
        w.Put(0, 16);  // table B: n = 0
        w.Put(0, 4);   // 4096 symbols at most
        for (u32 code : row.symbolBytes)
            w.Put(code, 8);
        std::vector<u8> stream = w.Finish();
        std::vector<u8> out;
        CorruptLog      log;
        EXPECT_EQ(Decode(stream, 100, out), row.ok);
        EXPECT_EQ(CorruptLog::s_errors, row.ok ? 0 : 1);
        if (row.ok) {
            EXPECT_EQ(out, std::vector<u8>(100, 0));
        }
    }
}

TEST(Decompress, SingleSymbolTableCostsNothingPerSymbol) {
    std::vector<u8> stream = EncodeTokens(std::vector<Token>(4096, Lit('q')), Options{0, 2, 5, 0});
    // Header, table A (its size and 15 run entries), table B and the count: no bits per symbol.
    EXPECT_LE(stream.size(), 40u);
    std::vector<u8> out;
    ASSERT_TRUE(Decode(stream, 4096, out));
    EXPECT_EQ(out, std::vector<u8>(4096, 'q'));
}

TEST(Decompress, MatchAtDistanceOneRepeatsTheByte) {
    std::vector<u8> stream = EncodeTokens({Lit('z'), Match(258, 0)});
    std::vector<u8> out;
    ASSERT_TRUE(Decode(stream, 259, out));
    EXPECT_EQ(out, std::vector<u8>(259, 'z'));
}

TEST(Decompress, OverlappingMatchesOfEveryShortDistance) {
    // Near the end of the stream and the output the matches are copied byte by byte; far from
    // them (a long tail of literals follows) in whole words, which must never read a byte not
    // yet written. (A run at the end makes every stream shorter than its output.)
    for (const bool farFromTheEnd : {false, true})
        for (const u32 length : {3u, 5u, 8u, 9u, 100u, 258u})
            for (u32 v = 0; v < 12; ++v) {
                std::vector<Token> tokens;
                std::vector<u8>    expected;
                for (u32 i = 0; i <= v; ++i) {
                    tokens.push_back(Lit('a' + i));
                    expected.push_back((u8)('a' + i));
                }
                tokens.push_back(Match(length, v));
                for (u32 i = 0; i < length; ++i)
                    expected.push_back(expected[expected.size() - v - 1]);
                for (u32 i = 0; i < (farFromTheEnd ? 1000 : 1); ++i) {
                    tokens.push_back(Lit(i * 37 % 251));
                    expected.push_back((u8)(i * 37 % 251));
                }
                tokens.push_back(Match(258, 0));
                expected.insert(expected.end(), 258, expected.back());
                std::vector<u8> out;
                ASSERT_TRUE(Decode(EncodeTokens(tokens), (u32)expected.size(), out)) << v << " " << length;
                EXPECT_EQ(out, expected) << v << " " << length << " " << farFromTheEnd;
            }
}

TEST(Decompress, RoundTripsPlainMethod) {
    struct Row {
        const char*     name;
        std::vector<u8> data;
        u32             blockCode;
    };
    std::vector<u8> mixed = Text(50000, 1);
    std::vector<u8> noise = RandomBytes(30000, 2);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 70000, 0);
    std::vector<u8> deflated(compressBound(40000));
    uLongf          deflatedSize = (uLongf)deflated.size();
    std::vector<u8> text40k      = Text(40000, 3);
    compress2(deflated.data(), &deflatedSize, text40k.data(), text40k.size(), 6);
    deflated.resize(deflatedSize);
    const Row rows[] = {
        {"one byte", {7}, 15},
        {"text", Text(200000, 4), 15},
        {"text in small blocks", Text(100000, 5), 0},
        {"random", RandomBytes(100000, 6), 3},
        {"zeros", std::vector<u8>(300000, 0), 15},
        {"already compressed", deflated, 15},
        {"mixed", mixed, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<u8> stream = Encode(row.data.data(), row.data.size(), nullptr, 0, row.blockCode);
        ASSERT_LT(stream.size(), row.data.size() * 2 + 64);
        if (stream.size() >= row.data.size())
            continue;  // would be stored
        std::vector<u8> out;
        ASSERT_TRUE(Decode(stream, (u32)row.data.size(), out));
        EXPECT_EQ(out, row.data);
    }
}

TEST(Decompress, RoundTripsDeltaMethodAndBeatsPlainOnASmallEdit) {
    std::vector<u8> old = RandomBytes(100000, 7);
    struct Row {
        const char*     name;
        std::vector<u8> data;
    };
    std::vector<u8> edited = old;
    edited.insert(edited.begin() + 50000, {'N', 'E', 'W', '!', '!'});
    edited.erase(edited.begin() + 80000, edited.begin() + 80100);
    std::vector<u8> shuffled(old.begin() + 60000, old.end());
    shuffled.insert(shuffled.end(), old.begin(), old.begin() + 60000);
    std::vector<u8> unrelated = RandomBytes(5000, 8);
    const Row       rows[]    = {{"small edit", edited}, {"halves swapped", shuffled}, {"unrelated", unrelated},
                                 {"one byte", {'t'}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<u8> delta = Encode(row.data.data(), row.data.size(), old.data(), old.size());
        if (delta.size() >= row.data.size())
            continue;
        std::vector<u8> out;
        ASSERT_TRUE(Decode(delta, (u32)row.data.size(), out, &old));
        EXPECT_EQ(out, row.data);
    }
    std::vector<u8> delta = Encode(edited.data(), edited.size(), old.data(), old.size());
    std::vector<u8> plain = Encode(edited.data(), edited.size());
    EXPECT_LT(delta.size() * 20, plain.size());
}

// After an old-data match at 1000 (200 bytes) that follows one at 900, the prediction is 1200;
// a match at 50000, far from 1000, only advances the prediction by its length.
TEST(Decompress, DeltaPredictionFollowsOnlyNearbyJumps) {
    std::vector<u8>    old    = RandomBytes(60000, 9);
    std::vector<Token> tokens = {
        Old(200, 900),          // far from Lp 0: P = 0 + 200, Lp = 900
        Old(200, 1000 - 200),   // near Lp: P = 1000 + 200, Lp = 1000
        Old(200, 50000 - 1200), // far: P = 1200 + 200, Lp = 50000
        Old(200, 0),            // B = 1400, far from 50000: P = 1600, Lp = 1400
        Lit('!'),               // P = 1601
        Old(200, -601),         // B = 1000, 400 from Lp: P = 1801, Lp = 1000
        Old(200, 0),            // B = 1801
    };
    std::vector<u8> expected;
    auto append = [&](size_t from) { expected.insert(expected.end(), old.begin() + from, old.begin() + from + 200); };
    append(900);
    append(1000);
    append(50000);
    append(1400);
    expected.push_back('!');
    append(1000);
    append(1801);
    std::vector<u8> out;
    ASSERT_TRUE(Decode(EncodeTokens(tokens, Options{1, 2, 5, 15}), (u32)expected.size(), out, &old));
    EXPECT_EQ(out, expected);
}

TEST(Decompress, DeltaWithoutOldDataDecodesUntilTheFirstOldMatch) {
    std::vector<Token> tokens = {Lit('a'), Lit('b'), Match(200, 1)};
    std::vector<u8>    out;
    ASSERT_TRUE(Decode(EncodeTokens(tokens, Options{1, 2, 5, 15}), 202, out));
    std::string expected;
    for (int i = 0; i < 101; ++i)
        expected += "ab";
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    tokens.push_back(Old(6, 0));
    ExpectCorrupt(EncodeTokens(tokens, Options{1, 2, 5, 15}), 208);
}

TEST(Decompress, CorruptStreamsAreReportedOnce) {
    std::vector<u8> old(1000, 'o');
    const Options   delta{1, 2, 5, 15};
    struct Row {
        const char*     name;
        std::vector<u8> stream;
        u32             outputBytes;
    };
    std::vector<u8> badTable;
    {
        BitWriter w;  // three symbols of length 1: over-subscribed
        w.Put(0, 8);
        w.Put(3, 16);
        PutEntry(w, 1 | (2 << 5));
        w.Put(0, 16);
        w.Put(0, 4);
        w.Put(0, 32);
        badTable = w.Finish();
    }
    std::vector<u8> pastZero;
    {
        BitWriter w;  // a run of 8 entries for a table of 3 symbols
        w.Put(0, 8);
        w.Put(3, 16);
        PutEntry(w, 1 | (7 << 5));
        w.Put(0, 16);
        w.Put(0, 4);
        w.Put(0, 32);
        pastZero = w.Finish();
    }
    std::vector<u8> tooWide;
    {
        BitWriter w;  // plain literal/length table of 286 symbols
        w.Put(0, 8);
        w.Put(286, 16);
        for (int i = 0; i < 36; ++i)
            PutEntry(w, 8 | (7 << 5));
        w.Put(0, 64);
        tooWide = w.Finish();
    }
    std::vector<Token> alternating;
    for (int i = 0; i < 100; ++i)
        alternating.push_back(Lit('a' + (i & 1)));
    std::vector<Row> rows = {
        {"distance equals bytes produced", EncodeTokens({Lit('a'), Match(258, 0), Match(3, 259)}), 262},
        {"match past the end of the output", EncodeTokens({Lit('a'), Match(258, 0), Match(5, 1)}), 263},
        {"old match before the old data", EncodeTokens({Lit('a'), Match(258, 0), Old(6, -260)}, delta), 265},
        {"old match past the old data", EncodeTokens({Lit('a'), Match(258, 0), Old(6, 995 - 259)}, delta), 265},
        {"over-subscribed table", badTable, 1000},
        {"entries past symbol 0", pastZero, 1000},
        {"alphabet too wide", tooWide, 1000},
        {"bits needed past the last word", EncodeTokens(alternating), 1000},
    };
    for (u32 method = 2; method < 16; ++method) {
        BitWriter w;
        w.Put(method, 4);
        w.Put(0, 28);
        rows.push_back({"method nibble", w.Finish(), 100});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectCorrupt(row.stream, row.outputBytes, &old);
    }
}

TEST(Decompress, TruncatedStreamsNeverSucceed) {
    std::vector<u8> data   = Text(20000, 10);
    std::vector<u8> stream = Encode(data.data(), data.size());
    for (size_t keep = 0; keep < stream.size(); keep += (keep < 64 ? 1 : 61)) {
        std::vector<u8> cut(stream.begin(), stream.begin() + (std::ptrdiff_t)keep);
        std::vector<u8> out;
        EXPECT_FALSE(Decode(cut, (u32)data.size(), out)) << keep;
    }
}

TEST(Decompress, RandomStreamsStayInsideTheBuffers) {
    std::vector<u8> old = RandomBytes(3000, 11);
    std::mt19937    rng(12);
    for (int i = 0; i < 3000; ++i) {
        std::vector<u8> stream = RandomBytes(rng() % 200, rng());
        if (!stream.empty())
            stream[0] = (u8)((stream[0] & 0x1F) | ((i & 1) << 4));  // methods 0 and 1
        std::vector<u8> out;
        u32             outputBytes = (u32)stream.size() + rng() % 5000;
        Decode(stream, outputBytes, out, &old);
    }
}

TEST(DecompressDeathTest, CompressedLargerThanOutputAsserts) {
    u8 in[8] = {}, out[4];
    EXPECT_EXIT(CmpDecompress(out, 4, in, 8, nullptr, 0), testing::ExitedWithCode(1), "compressedBytes <= outputBytes");
}
