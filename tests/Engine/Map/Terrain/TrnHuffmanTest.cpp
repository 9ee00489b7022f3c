/*
 * Checks the canonical Huffman table reader and decoder along two routes: tables assembled in
 * memory, and tables stored as bits that are read back. A table is first given its limits by Init,
 * then filled by hand or by Read, and only then passed to the decoder's Build; decoding pulls bits
 * from a reader that carries its position from call to call. Cleanup in the helpers and the random
 * test frees the decoder before the table it was built from. The stored bits come from a local bit
 * writer for the limit cases and from a Python script for the random ones, so the latter do not
 * depend on the C++ side's code assignment.
 */
#include "Engine/Map/Terrain/TrnHuffman.h"

#include "Support/PythonOracle.h"
#include "Support/TrnHeightStreams.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace {

// A table made in memory (as Read would leave it) for lengths up to 18 and 1024 symbols.
struct CTable {
    TrnHuffmanTable   table;
    TrnHuffmanDecoder decoder;
    std::vector<u32>  symbols;

    // counts is indexed by code length and symbolList runs in code order, shortest codes first.
    // The member symbols is filled before the body runs, so the pointer handed to the table stays
    // valid as long as this object does.
    CTable(const std::vector<u32>& counts, std::vector<u32> symbolList) : symbols(std::move(symbolList)) {
        table.Init(1024, 18);
        // Starts at 1 because no code has length 0; lengths past the end of a short list keep what
        // Init gave them.
        for (size_t l = 1; l < counts.size(); ++l)
            table.counts[l] = counts[l];
        table.total   = (u32)symbols.size();
        table.symbols = symbols.data();
        decoder.Build(&table);
    }
    ~CTable() {
        decoder.Free();
        table.symbols = nullptr;  // owned by the vector
        table.Free();
    }
};

// Decodes one symbol from the bits given as text ("0101"), padded with zeros; returns the
// symbol and the bits it took.
std::pair<u32, u64> DecodeBits(const CTable& t, const std::string& bits) {
    // Four spare zero bytes keep at least 32 bits behind the text, more than the 18 that the
    // longest code can ask for.
    std::vector<u8> bytes((bits.size() + 7) / 8 + 4, 0);
    // The first character lands in the top bit of the first byte, so i = 9 sets 0x40 in byte 1.
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            bytes[i / 8] |= (u8)(0x80 >> (i % 8));
    TrnBitReader reader;
    reader.Init(bytes.data(), bytes.size());
    const u32 symbol = t.decoder.Decode(&reader);
    return {symbol, reader.BitsUsed()};
}

// Gives the low n bits of value as text, highest bit first: Bits(5, 8) is "00000101". With n = 0
// the result is empty.
std::string Bits(u32 value, u32 n) {
    std::string s;
    for (u32 k = n; k--;)
        s += (value >> k) & 1 ? '1' : '0';
    return s;
}

TEST(TrnHuffman, TwoCodesOfLengthOneFillHalfTheFastTableEach) {
    CTable t({0, 2}, {5, 7});
    // The codes are 0 for symbol 5 and 1 for symbol 7, so the top bit alone decides and the answer
    // changes at b = 128. The other seven bits must not be consumed.
    for (u32 b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto [symbol, used] = DecodeBits(t, Bits(b, 8));
        EXPECT_EQ(symbol, b < 128 ? 5u : 7u);
        EXPECT_EQ(used, 1u);
    }
}

TEST(TrnHuffman, CanonicalCodesLeaveTheNextCodeFree) {
    // One code of length 2 and two of length 3. After 00 the next code is (0 + 1) shifted left
    // once, which is 010, then 011; nothing starts with 1.
    CTable t({0, 0, 1, 2}, {40, 41, 42});
    const TrnHuffmanCode* codes = t.decoder.Codes();
    EXPECT_EQ(codes[0].code, 0u);  // 00
    EXPECT_EQ(codes[0].length, 2u);
    EXPECT_EQ(codes[1].code, 2u);  // 010
    EXPECT_EQ(codes[2].code, 3u);  // 011
    EXPECT_EQ(codes[2].length, 3u);
    EXPECT_EQ(DecodeBits(t, "00"), (std::pair<u32, u64>{40, 2}));
    EXPECT_EQ(DecodeBits(t, "010"), (std::pair<u32, u64>{41, 3}));
    EXPECT_EQ(DecodeBits(t, "011"), (std::pair<u32, u64>{42, 3}));
    // 100 is unassigned: symbol 0, and the longest length's bits are passed over.
    EXPECT_EQ(DecodeBits(t, "100"), (std::pair<u32, u64>{0, 18}));
}

TEST(TrnHuffman, LongCodesAreFoundLengthByLength) {
    // One code of every length 1 to 18: 0, 10, 110, ..., seventeen 1s and a 0.
    std::vector<u32> counts(19, 1), symbols;
    counts[0] = 0;
    for (u32 l = 1; l <= 18; ++l)
        symbols.push_back(100 + l);
    CTable t(counts, symbols);
    for (u32 l = 1; l <= 18; ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(DecodeBits(t, std::string(l - 1, '1') + "0"), (std::pair<u32, u64>{100 + l, l}));
    }
    // Eighteen 1s is the one 18-bit pattern that the codes above leave unassigned.
    EXPECT_EQ(DecodeBits(t, std::string(18, '1')), (std::pair<u32, u64>{0, 18}));
}

// Stored tables: count width less one (8 bits), 18 counts, then 10-bit symbols.
std::vector<u8> StoredTable(u32 widthField, u32 width, const std::vector<u32>& counts, u32 symbolCount) {
    // 4096 bytes hold the largest table used here: 8 + 18 * 16 + 1025 * 10 + 16 bits, or 1321
    // bytes.
    std::vector<u8> out(4096, 0);
    TrnBitWriter    writer;
    writer.Init(out.data(), out.size());
    // The stored field and the width really used for the counts are separate arguments, so a row
    // can claim a width of 32 or 256 while its counts are written with 31 bits.
    writer.Write(8, widthField);
    for (u32 l = 1; l <= 18; ++l)
        writer.Write(width, l < counts.size() ? counts[l] : 0);
    // The remainder keeps each symbol within 10 bits; the 1025th wraps to 0.
    for (u32 i = 0; i < symbolCount; ++i)
        writer.Write(10, i % 1024);
    writer.Write(16, 0xFFFF);  // more data follows in a real record
    writer.Flush();
    // Cut to what was written, so that the reader's end is the real end of the data and not that
    // of the zeroed buffer.
    out.resize((size_t)(writer.Cursor() - out.data()));
    return out;
}

bool ReadStored(const std::vector<u8>& bytes) {
    TrnBitReader reader;
    reader.Init(bytes.data(), bytes.size());
    TrnHuffmanTable table;
    table.Init(1024, 18);
    const bool ok = table.Read(&reader, 8);
    if (ok) {
        TrnHuffmanDecoder decoder;
        decoder.Build(&table);
        for (u32 b = 0; b < 300; ++b) {
            reader.Init(bytes.data(), bytes.size());
            decoder.Decode(&reader);  // every entry it reaches stays inside its tables
        }
        decoder.Free();
    }
    // Reached after a failed Read too, so a rejected table is also released.
    table.Free();
    return ok;
}

TEST(TrnHuffman, StoredTablesThatBreakTheLimitsFailTheirRead) {
    std::vector<u32> big(19, 0);
    big[11] = 1025;  // more symbols than the table holds
    // At length 11 there are 2048 codes and this uses 1625 of them, so only the total of 1025 can
    // cause the rejection, and only if the lengths are added up.
    std::vector<u32> split(19, 0);
    split[10] = 600;
    split[11] = 425;  // 1025 in two lengths (fits the code space: 600 * 2 + 425 <= 2048)
    // Two of these counts still sum to 0xFFFFFFFE; the third takes a 32-bit sum round to
    // 0x7FFFFFFD.
    std::vector<u32> wide(19, 0);
    wide[18] = 0x7FFFFFFF;  // a total past 32 bits when summed
    wide[17] = 0x7FFFFFFF;
    wide[16] = 0x7FFFFFFF;
    // Valid rows sit right at the limits: a count width of 31, and 1024 codes of length 10, which
    // fill both the symbol list and the code space. In the over-subscribed row, one code each of
    // lengths 1 and 2 leaves two codes at length 3, and three are asked for. Incomplete and empty
    // tables are accepted.
    const struct {
        const char*      what;
        u32              widthField, width;
        std::vector<u32> counts;
        u32              symbols;
        bool             valid;
    } rows[] = {
        {"count width 32", 31, 31, {}, 0, false},
        {"count width 256", 255, 31, {}, 0, false},
        {"count width 31", 30, 31, {0, 1, 1}, 2, true},
        {"three codes of length 1", 3, 4, {0, 3}, 3, false},
        {"over-subscribed at length 3", 3, 4, {0, 1, 1, 3}, 5, false},
        {"1025 symbols", 15, 16, big, 1025, false},
        {"1025 symbols over two lengths", 15, 16, split, 1025, false},
        {"counts that overflow 32 bits", 30, 31, wide, 0, false},
        {"1024 symbols of length 10", 15, 16, [] { std::vector<u32> c(19, 0); c[10] = 1024; return c; }(), 1024, true},
        {"incomplete: lengths 2, 3, 3", 3, 4, {0, 0, 1, 2}, 3, true},
        {"no codes at all", 0, 1, {}, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ReadStored(StoredTable(row.widthField, row.width, row.counts, row.symbols)), row.valid);
    }
}

TEST(TrnHuffman, CountsThatExhaustTheStreamFailTheRead) {
    const std::vector<u8> full = StoredTable(3, 4, {0, 1, 1}, 2);
    // 8 + 18 * 4 = 80 bits of counts: 10 bytes. Cut inside or right after them, nothing is left.
    for (size_t cut : {0, 1, 5, 9, 10}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ReadStored(std::vector<u8>(full.begin(), full.begin() + (long)cut)));
    }
    // One byte past the counts is enough for the read to succeed, though it holds just 8 of the 20
    // symbol bits.
    EXPECT_TRUE(ReadStored(std::vector<u8>(full.begin(), full.begin() + 11)));
}

// Random code-length tables (complete and incomplete, lengths up to 18) and messages, written
// by Python from its own canonical code assignment; the stored table is read back and every
// symbol decoded.
TEST(TrnHuffman, DecodesWhatAnIndependentCanonicalWriterWrote) {
    // The fixed seed repeats the same cases from run to run with the same standard library.
    std::mt19937       rng(1185);
    std::ostringstream cases;
    std::vector<std::vector<u32>> messages;
    for (int c = 0; c < 40; ++c) {
        std::vector<u32> counts(19, 0);
        // room is the number of codes still free at the current length: 2 at length 1, and
        // whatever is left doubles with each further bit. Taking 1 code at length 1 leaves (2 - 1)
        // * 2 = 2 at length 2. limit, from 1 to 400, keeps the total below the table's 1024
        // symbols.
        u64              room = 2, total = 0;
        const u32        limit = 1 + rng() % 400;
        for (u32 l = 1; l <= 18 && total < limit; ++l) {
            // Never more than the free codes, so no table is over-subscribed.
            const u64 most = std::min<u64>(room, limit - total);
            counts[l] = (u32)(rng() % 3 == 0 ? 0 : rng() % (most + 1));
            // At length 18 the count is raised to most, which either fills the code space or
            // reaches limit.
            if (l == 18 || c % 4 == 0)
                counts[l] = (u32)std::min<u64>(most, counts[l] + (l == 18 ? most : 0));
            total += counts[l];
            room = (room - counts[l]) * 2;
        }
        if (!total)
            counts[1] = total = 1;
        std::vector<u32> symbols(1024);
        for (u32 i = 0; i < 1024; ++i)
            symbols[i] = i;
        // Shuffling all 1024 values and keeping the first total gives distinct symbols in no
        // numeric order. The script looks codes up by symbol, so a duplicate would replace an
        // earlier code.
        std::shuffle(symbols.begin(), symbols.end(), rng);
        symbols.resize(total);
        std::vector<u32> message(500);
        for (u32& m : message)
            m = symbols[rng() % total];
        messages.push_back(message);
        // Each case becomes a Python tuple of three lists; the counts start at length 1, hence the
        // script's counts[l - 1].
        cases << "(" << "[";
        for (u32 l = 1; l <= 18; ++l)
            cases << counts[l] << ",";
        cases << "],[";
        for (u32 s : symbols)
            cases << s << ",";
        cases << "],[";
        for (u32 m : message)
            cases << m << ",";
        cases << "]),\n";
    }
    // The script gives each symbol the next code and shifts left once per length. Its count width
    // is the bit length of the largest count, at least 1: a largest count of 5 needs 3 bits and is
    // stored as 2. Table and message are joined without a gap, padded with zeros to a whole byte
    // and printed as one hex line per case.
    const std::vector<std::string> lines = PythonOracleRun("cases = [\n" + cases.str() + R"PY(]
for counts, symbols, message in cases:
    codes, code, i = {}, 0, 0
    for l in range(1, 19):
        for _ in range(counts[l - 1]):
            codes[symbols[i]] = format(code, '0%db' % l)
            code += 1
            i += 1
        code <<= 1
    width = max(1, max(counts).bit_length())
    bits = format(width - 1, '08b') + ''.join(format(n, '0%db' % width) for n in counts)
    bits += ''.join(format(s, '010b') for s in symbols) + ''.join(codes[m] for m in message)
    bits += '0' * (-len(bits) % 8)
    print(int(bits, 2).to_bytes(len(bits) // 8, 'big').hex())
)PY", TrnPythonInterpreter());
    // Must hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(lines.size(), messages.size());
    for (size_t c = 0; c < lines.size(); ++c) {
        SCOPED_TRACE(c);
        std::vector<u8> bytes;
        for (size_t i = 0; i + 1 < lines[c].size(); i += 2)
            bytes.push_back((u8)std::stoul(lines[c].substr(i, 2), nullptr, 16));
        TrnBitReader reader;
        reader.Init(bytes.data(), bytes.size());
        TrnHuffmanTable table;
        table.Init(1024, 18);
        ASSERT_TRUE(table.Read(&reader, 8));
        TrnHuffmanDecoder decoder;
        decoder.Build(&table);
        // The reader is not set up again after Read, so the first symbol decodes correctly only if
        // Read stopped exactly behind the last symbol bit, which may be in the middle of a byte.
        for (size_t i = 0; i < messages[c].size(); ++i)
            ASSERT_EQ(decoder.Decode(&reader), messages[c][i]) << "symbol " << i;
        // The padding is under 8 bits, so the last message bit lies in the last byte.
        EXPECT_EQ(reader.BytesUsed(), bytes.size());
        decoder.Free();
        table.Free();
    }
}

}  // namespace
