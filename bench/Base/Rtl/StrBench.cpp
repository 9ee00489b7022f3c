// String kernels against the C library and iconv. Every row checks its output: the formatted
// text of a fixed call, the offset found, the number read, the CRC of the converted text.
#include "BenchReport.h"

#include "Base/Rtl/Str.h"

#include <benchmark/benchmark.h>

#include <iconv.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Pairs each of our string functions with a library counterpart on identical input. Every
// benchmark prepares its input and buffers, repeats the call in the timed loop, then makes one
// more untimed call whose result becomes the check, so the two rows of a pair can be compared
// directly. The random texts come from fixed seeds for that reason. Both decoding benchmarks get
// their UTF-8 from our own encoder, so they depend on it as well.
std::string Crc(const void* data, size_t bytes) {
    char text[48];
    std::snprintf(text, sizeof(text), "%zu bytes, crc 0x%08lx", bytes, crc32(0, (const u8*)data, (uInt)bytes));
    return text;
}

std::string Text(u32 len) {
    std::mt19937 rng(5);
    std::string s(len, 'a');
    for (char& c : s)
        c = (char)('a' + rng() % 26);
    return s;
}

// Half the units are letters (1 byte in UTF-8), a quarter lie in 0x100 to 0x6FF (2 bytes) and a
// quarter in 0x4E00 to 0x9DFF (3 bytes), about 1.75 bytes a unit. All stay below the surrogates at
// 0xD800, so each unit is a whole character.
std::u16string WideMixed(u32 len) {
    std::mt19937 rng(9);
    std::u16string s(len, u'a');
    for (char16_t& c : s) {
        u32 kind = rng() % 4;
        c = kind == 0 ? (char16_t)(0x100 + rng() % 0x600) : kind == 1 ? (char16_t)(0x4E00 + rng() % 0x5000) : (char16_t)('a' + rng() % 26);
    }
    return s;
}

void BM_PrintfOurs(benchmark::State& state) {
    char buf[256];
    for (auto _ : state) {
        u32 n = StrPrintf(buf, sizeof(buf), "%s %d of %5u at 0x%08X: %.3f", "item", (int)state.iterations(), 17u, 0xBEEFu, 2.5);
        benchmark::DoNotOptimize(n);
    }
    // The loop's text contains the iteration count, which differs between runs, so the check
    // formats fixed arguments instead.
    StrPrintf(buf, sizeof(buf), "%s %d of %5u at 0x%08X: %.3f", "item", -42, 17u, 0xBEEFu, 2.5);
    BenchSetCheck(state, buf);
}
void BM_PrintfLibc(benchmark::State& state) {
    char buf[256];
    for (auto _ : state) {
        int n = std::snprintf(buf, sizeof(buf), "%s %d of %5u at 0x%08X: %.3f", "item", (int)state.iterations(), 17u, 0xBEEFu, 2.5);
        benchmark::DoNotOptimize(n);
    }
    // Gives "item -42 of    17 at 0x0000BEEF: 2.500", with 17 padded to five places.
    std::snprintf(buf, sizeof(buf), "%s %d of %5u at 0x%08X: %.3f", "item", -42, 17u, 0xBEEFu, 2.5);
    BenchSetCheck(state, buf);
}

// Integer conversions only, without the string, padding and floating-point work of the pair above.
void BM_PrintfIntOurs(benchmark::State& state) {
    char buf[256];
    for (auto _ : state) {
        u32 n = StrPrintf(buf, sizeof(buf), "%u,%d,%x", (u32)state.iterations(), -12345, 0xABCDEFu);
        benchmark::DoNotOptimize(n);
    }
    // 4000000000 does not fit a signed 32-bit integer, so the check would show %u being handled as
    // signed.
    StrPrintf(buf, sizeof(buf), "%u,%d,%x", 4000000000u, -12345, 0xABCDEFu);
    BenchSetCheck(state, buf);
}
void BM_PrintfIntLibc(benchmark::State& state) {
    char buf[256];
    for (auto _ : state) {
        int n = std::snprintf(buf, sizeof(buf), "%u,%d,%x", (u32)state.iterations(), -12345, 0xABCDEFu);
        benchmark::DoNotOptimize(n);
    }
    std::snprintf(buf, sizeof(buf), "%u,%d,%x", 4000000000u, -12345, 0xABCDEFu);
    BenchSetCheck(state, buf);
}

void BM_StrStrOurs(benchmark::State& state) {
    // The needle sits at the end, so the search has to cross the whole random text. That text uses
    // the same letters, so partial matches can occur on the way.
    std::string hay = Text((u32)state.range(0)) + "needle";
    for (auto _ : state)
        benchmark::DoNotOptimize(StrStr(hay.c_str(), "needle"));
    const char* found = StrStr(hay.c_str(), "needle");
    // An offset of -1 stands for not found.
    BenchSetCheck(state, "found at " + std::to_string(found ? found - hay.c_str() : -1));
}
void BM_StrStrLibc(benchmark::State& state) {
    std::string hay = Text((u32)state.range(0)) + "needle";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::strstr(hay.c_str(), "needle"));
    const char* found = std::strstr(hay.c_str(), "needle");
    BenchSetCheck(state, "found at " + std::to_string(found ? found - hay.c_str() : -1));
}

// The input makes the parser skip blanks, take a sign and build a value wider than 32 bits.
void BM_ToI64Ours(benchmark::State& state) {
    for (auto _ : state) {
        char* end;
        benchmark::DoNotOptimize(StrToI64("  -1234567890123", &end, 10));
    }
    char* end;
    BenchSetCheck(state, std::to_string(StrToI64("  -1234567890123", &end, 10)));
}
void BM_ToI64Libc(benchmark::State& state) {
    for (auto _ : state) {
        char* end;
        benchmark::DoNotOptimize(std::strtoll("  -1234567890123", &end, 10));
    }
    char* end;
    BenchSetCheck(state, std::to_string(std::strtoll("  -1234567890123", &end, 10)));
}

void BM_Utf8EncodeOurs(benchmark::State& state) {
    std::u16string text = WideMixed((u32)state.range(0));
    // A UTF-16 unit needs at most 3 bytes in UTF-8, and one more is left for the terminator: 4096
    // units give 12289 bytes.
    std::string out(text.size() * 3 + 1, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(StrUtf8Encode(out.data(), text.c_str(), (u32)out.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size() * 2);
    // The conversion runs while the arguments are evaluated, so Crc already reads the finished
    // text, over the length the encoder returned.
    BenchSetCheck(state, Crc(out.data(), StrUtf8Encode(out.data(), text.c_str(), (u32)out.size())));
}
void BM_Utf8EncodeIconv(benchmark::State& state) {
    std::u16string text = WideMixed((u32)state.range(0));
    std::string out(text.size() * 3 + 1, '\0');
    // Naming the byte order keeps iconv from expecting a byte order mark, and matches char16_t in
    // memory on a little-endian machine.
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : state) {
        // iconv advances both pointers and lowers both counts, so all four are set afresh for each
        // pass.
        char* src = (char*)text.data();
        size_t srcLeft = text.size() * 2;
        char* dst = out.data();
        size_t dstLeft = out.size();
        benchmark::DoNotOptimize(iconv(cd, &src, &srcLeft, &dst, &dstLeft));
    }
    char* src = (char*)text.data();
    size_t srcLeft = text.size() * 2;
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size() * 2);
    // After the last call dst points just past the output, which gives its length.
    BenchSetCheck(state, Crc(out.data(), (size_t)(dst - out.data())));
}

void BM_Utf8DecodeOurs(benchmark::State& state) {
    std::u16string text = WideMixed((u32)state.range(0));
    std::string utf8(text.size() * 3 + 1, '\0');
    // Cuts the worst-case buffer down to the bytes actually written, so that size() is the true
    // input length.
    utf8.resize(StrUtf8Encode(utf8.data(), text.c_str(), (u32)utf8.size()));
    std::u16string out(text.size() + 1, u'\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(StrUtf8Decode(out.data(), utf8.c_str(), (u32)out.size()));
    // Throughput counts the UTF-8 input here, whereas the encoders count their UTF-16 input.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)utf8.size());
    const u32 chars = StrUtf8Decode(out.data(), utf8.c_str(), (u32)out.size());
    // The decoder returns units, and the CRC wants bytes.
    BenchSetCheck(state, Crc(out.data(), (size_t)chars * 2));
}
void BM_Utf8DecodeIconv(benchmark::State& state) {
    std::u16string text = WideMixed((u32)state.range(0));
    std::string utf8(text.size() * 3 + 1, '\0');
    utf8.resize(StrUtf8Encode(utf8.data(), text.c_str(), (u32)utf8.size()));
    std::u16string out(text.size() + 1, u'\0');
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        char* src = utf8.data();
        size_t srcLeft = utf8.size();
        char* dst = (char*)out.data();
        // iconv counts bytes, so the room is twice the number of units.
        size_t dstLeft = out.size() * 2;
        benchmark::DoNotOptimize(iconv(cd, &src, &srcLeft, &dst, &dstLeft));
    }
    char* src = utf8.data();
    size_t srcLeft = utf8.size();
    char* dst = (char*)out.data();
    size_t dstLeft = out.size() * 2;
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)utf8.size());
    BenchSetCheck(state, Crc(out.data(), (size_t)(dst - (char*)out.data())));
}

}  // namespace

BENCHMARK(BM_PrintfOurs)->Name("Printf/ours");
BENCHMARK(BM_PrintfLibc)->Name("Printf/snprintf");
BENCHMARK(BM_PrintfIntOurs)->Name("PrintfInt/ours");
BENCHMARK(BM_PrintfIntLibc)->Name("PrintfInt/snprintf");
BENCHMARK(BM_StrStrOurs)->Name("StrStr/ours")->Arg(64)->Arg(4096);
BENCHMARK(BM_StrStrLibc)->Name("StrStr/strstr")->Arg(64)->Arg(4096);
BENCHMARK(BM_ToI64Ours)->Name("ToI64/ours");
BENCHMARK(BM_ToI64Libc)->Name("ToI64/strtoll");
// The argument is a length in UTF-16 units, for the decoders too.
BENCHMARK(BM_Utf8EncodeOurs)->Name("Utf8Encode/ours")->Arg(4096);
BENCHMARK(BM_Utf8EncodeIconv)->Name("Utf8Encode/iconv")->Arg(4096);
BENCHMARK(BM_Utf8DecodeOurs)->Name("Utf8Decode/ours")->Arg(4096);
BENCHMARK(BM_Utf8DecodeIconv)->Name("Utf8Decode/iconv")->Arg(4096);
