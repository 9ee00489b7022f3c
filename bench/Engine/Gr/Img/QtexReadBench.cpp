// Reading a texture file against the floor of copying the same block bytes: the cost of the
// coded passes, the masks and the split endpoint/index layout over a plain copy of the raw
// blocks. Both rows check the CRC of the blocks they produced.
#include "Engine/Gr/Img/ImgQtex.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <random>
#include <vector>

namespace {

std::string Check(const std::vector<u8>& blocks) {
    char text[64];
    std::snprintf(text, sizeof(text), "%zu bytes, crc 0x%08lx", blocks.size(), crc32(0, blocks.data(), (uInt)blocks.size()));
    return text;
}

void Put32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((u8)(v >> (8 * i)));
}

// A DXT5 file of one dim x dim level stored raw (flags 0): the reader's main road.
std::vector<u8> RawFile(u32 dim) {
    std::vector<u8> file = {'Q', 'T', 'E', 'X', 'D', 'X', 'T', '5', (u8)dim, (u8)(dim >> 8), (u8)dim, (u8)(dim >> 8)};
    const u32 blocks = (dim / 4) * (dim / 4);
    Put32(file, 8 + blocks * 16);
    Put32(file, 0);
    std::mt19937 rng(5);
    for (u32 i = 0; i < blocks * 4; ++i)
        Put32(file, rng());
    return file;
}

void BM_Ours(benchmark::State& state) {
    const u32 dim = (u32)state.range(0);
    const std::vector<u8> file = RawFile(dim);
    std::vector<u8> blocks((size_t)(dim / 4) * (dim / 4) * 16);
    void* table[] = {blocks.data()};
    const Coord2u dims{dim, dim};
    for (auto _ : state) {
        bool ok = ImgQtexRead(file.data(), (u32)file.size(), GR_FORMAT_DXT5, &dims, 1, table, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)blocks.size());
    BenchSetCheck(state, Check(blocks));
}

void BM_Memcpy(benchmark::State& state) {
    const u32 dim = (u32)state.range(0);
    const std::vector<u8> file = RawFile(dim);
    std::vector<u8> blocks((size_t)(dim / 4) * (dim / 4) * 16);
    for (auto _ : state) {
        memcpy(blocks.data(), file.data() + 20, blocks.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)blocks.size());
    BenchSetCheck(state, Check(blocks));
}

}  // namespace

BENCHMARK(BM_Ours)->Name("QtexRead/ours")->Arg(256)->Arg(1024);
BENCHMARK(BM_Memcpy)->Name("QtexRead/floor_memcpy")->Arg(256)->Arg(1024);
