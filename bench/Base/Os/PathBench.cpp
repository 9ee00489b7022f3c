// The path layer against the standard library: listing a tree with sizes and times, and making
// full paths from relative ones. Checks: the files found (count and names' total length), and
// the full path's last components with '/' between them.
#include "BenchReport.h"

#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both finders format their totals here, so equal results give equal text.
std::string FindCheck(size_t files, size_t nameChars) {
    return std::to_string(files) + " files, names " + std::to_string(nameChars) + " characters";
}

// The last four components of a path, '/' between them.
std::string Tail(std::string path) {
    for (char& ch : path)
        ch = ch == '\\' ? '/' : ch;
    size_t at = path.size();
    // Each search starts one character before the last separator found and so steps left.
    // "/w/data/textures/stone/wall.tex" stops at the slash before "data" and gives
    // "data/textures/stone/wall.tex"; "/a/b" stops at index 0 and gives "a/b"; "a/b" runs out of
    // separators and is returned whole.
    for (int i = 0; i < 4 && at != std::string::npos && at; ++i)
        at = path.rfind('/', at - 1);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// A tree of 8 directories with `files` files each, made once per size.
const fs::path& Tree(int files) {
    static fs::path root;
    static int made = 0;
    // One tree exists at a time: another count removes it and builds the next under the same
    // static root, so a reference returned earlier then names the new tree. Reruns with the same
    // count reuse it.
    if (made != files) {
        if (!root.empty())
            fs::remove_all(root);
        // mkdtemp fills in the X's in place, so the template has to be a writable string.
        std::string templ = (fs::temp_directory_path() / "vy-pathbench-XXXXXX").string();
        root = mkdtemp(templ.data());
        for (int d = 0; d < 8; ++d) {
            fs::path dir = root / ("dir" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < files; ++f)
                std::fclose(std::fopen((dir / ("file" + std::to_string(f) + ".txt")).c_str(), "wb"));
        }
        made = files;
        // Registered after root is constructed, so the handler runs before root is destroyed.
        std::atexit([] { fs::remove_all(root); });
    }
    return root;
}

std::u16string Wide(const fs::path& path) {
    std::u16string out;
    // Going through unsigned char keeps a high byte from being sign-extended: 0xE9 becomes 0x00E9,
    // not 0xFFE9.
    for (char ch : path.string())
        out += ch == '/' ? u'\\' : (char16_t)(unsigned char)ch;
    return out;
}

void BM_FindOurs(benchmark::State& state) {
    std::u16string pattern = Wide(Tree((int)state.range(0))) + u"\\*.txt";
    size_t files = 0, chars = 0;
    for (auto _ : state) {
        TArray<PathFileEntry> entries;
        PathFindFiles(&entries, pattern.c_str(), PATH_FIND_FILES | PATH_FIND_RECURSE);
        benchmark::DoNotOptimize(entries.Count());
        files = entries.Count();
        // Starting again in each iteration makes the check describe one listing, not the sum of
        // them all.
        chars = 0;
        for (const PathFileEntry& entry : entries)
            chars += std::char_traits<char16_t>::length(entry.path);
    }
    BenchSetCheck(state, FindCheck(files, chars));
}

// The same records from the standard library's walk, so that both sides pay for the output.
void BM_FindStd(benchmark::State& state) {
    const fs::path& root = Tree((int)state.range(0));
    size_t files = 0, chars = 0;
    for (auto _ : state) {
        std::vector<PathFileEntry> entries;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
            // Does the work of the "*.txt" pattern on the other side, and drops the directories
            // the walk also yields.
            if (!e.is_regular_file() || e.path().extension() != ".txt")
                continue;
            PathFileEntry& entry = entries.emplace_back();
            entry.kind = PATH_KIND_FILE;
            entry.size = e.file_size();
            // A raw tick count of the file clock; the check does not read it.
            entry.lastWrite = (u64)e.last_write_time().time_since_epoch().count();
            std::u16string path = Wide(e.path());
            std::copy(path.begin(), path.end(), entry.path);
            // std::copy writes no terminator, and the length count below depends on one. The path
            // and its terminator must fit in entry.path.
            entry.path[path.size()] = 0;
        }
        benchmark::DoNotOptimize(entries.data());
        files = entries.size();
        chars = 0;
        for (const PathFileEntry& entry : entries)
            chars += std::char_traits<char16_t>::length(entry.path);
    }
    BenchSetCheck(state, FindCheck(files, chars));
}

void BM_FullPathOurs(benchmark::State& state) {
    // With "." and "models\.." resolved, four components remain, data\textures\stone\wall.tex.
    // Tail keeps just four, so the current directory stays out of the check.
    const char16_t* rel = u"data\\.\\models\\..\\textures\\stone\\wall.tex";
    char16_t full[MAX_PATH];
    for (auto _ : state) {
        PathFromString(full, rel, MAX_PATH);
        benchmark::DoNotOptimize(full[0]);
    }
    std::string narrow;
    for (const char16_t* c = full; *c; ++c)
        narrow += (char)*c;
    BenchSetCheck(state, Tail(narrow));
}

void BM_FullPathStd(benchmark::State& state) {
    fs::path rel = "data/./models/../textures/stone/wall.tex";
    for (auto _ : state) {
        // lexically_normal works on the text alone and follows no symbolic links.
        fs::path full = fs::absolute(rel).lexically_normal();
        benchmark::DoNotOptimize(full.native().data());
    }
    BenchSetCheck(state, Tail(fs::absolute(rel).lexically_normal().string()));
}

}  // namespace

BENCHMARK(BM_FindOurs)->Name("FindTree/ours")->Arg(64)->Arg(1024);
BENCHMARK(BM_FindStd)->Name("FindTree/std")->Arg(64)->Arg(1024);
BENCHMARK(BM_FullPathOurs)->Name("FullPath/ours");
BENCHMARK(BM_FullPathStd)->Name("FullPath/std");
