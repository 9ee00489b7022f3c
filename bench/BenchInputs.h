// Inputs of the benchmarks: 1 MiB of random bytes (the same in every run), and real inputs made at
// run time from what the machine holds, never kept in the tree: the first 16 MiB of a tar of
// /usr/include, and the first 16 MiB of the largest program in /usr/bin. A real input is empty
// when the machine has none (the rows then report an error instead of a figure).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

constexpr size_t BENCH_REAL_INPUT_BYTES = 16u << 20;

inline const std::vector<unsigned char>& BenchRandomBytes() {
    static const std::vector<unsigned char> s_data = [] {
        std::mt19937               rng(7);
        std::vector<unsigned char> bytes(1 << 20);
        for (unsigned char& b : bytes)
            b = (unsigned char)rng();
        return bytes;
    }();
    return s_data;
}

inline const std::vector<unsigned char>& BenchIncludeTar() {
    static const std::vector<unsigned char> s_data = [] {
        std::vector<unsigned char> data;
        if (FILE* pipe = popen("tar -cf - -C /usr include 2>/dev/null", "r")) {
            data.resize(BENCH_REAL_INPUT_BYTES);
            size_t got = 0, n;
            while (got < data.size() && (n = std::fread(data.data() + got, 1, data.size() - got, pipe)) > 0)
                got += n;
            data.resize(got);
            // The rest of the tar is not needed: closing the pipe stops tar.
            pclose(pipe);
        }
        return data;
    }();
    return s_data;
}

inline const std::vector<unsigned char>& BenchExecutable() {
    static const std::vector<unsigned char> s_data = [] {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::path        largest;
        uintmax_t       largestBytes = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator("/usr/bin", ignored)) {
            if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored))
                continue;
            const uintmax_t bytes = entry.file_size(ignored);
            if (bytes != (uintmax_t)-1 && bytes > largestBytes) {
                largestBytes = bytes;
                largest      = entry.path();
            }
        }
        std::vector<unsigned char> data;
        if (!largest.empty()) {
            std::ifstream in(largest, std::ios::binary);
            data.resize(std::min<uintmax_t>(largestBytes, BENCH_REAL_INPUT_BYTES));
            in.read(reinterpret_cast<char*>(data.data()), (std::streamsize)data.size());
            data.resize((size_t)in.gcount());
        }
        return data;
    }();
    return s_data;
}
