// Reading a profile file of 20 MB: our profiles (the file read through the file interface, parsed,
// every section, key and value list stored) against inih's parser storing the same in hash maps
// of sections, keys and value lists. Two files: 0, 4,000 sections of keys with three values;
// 1, one section of a million keys. Checks: the sections, keys and values each side holds.
#include "BenchReport.h"

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"

#include <benchmark/benchmark.h>
#include <ini.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

#if defined(VY_BENCH_ADDRESS_SANITIZER)
constexpr size_t FILE_BYTES = 1u << 20;  // the sanitizer build only checks that both sides agree
#else
constexpr size_t FILE_BYTES = 20u << 20;
#endif

// The private folder of the files, removed with everything in it when the program ends. (A
// handler registered with atexit while the path was made ran after the path's destructor and
// removed nothing.)
struct BenchFolder {
    BenchFolder()
        : path(std::filesystem::temp_directory_path() / ("vy-profile-bench-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// The file of a case, written once into the private folder.
const std::string& ProfileFile(int which) {
    static std::string s_paths[2];
    std::string& path = s_paths[which];
    if (!path.empty())
        return path;
    static const BenchFolder s_folder;
    path = (s_folder.path / (which ? "one-section.ini" : "sections.ini")).string();
    std::string text;
    text.reserve(FILE_BYTES + 256);
    char line[160];
    if (which == 0) {
        static const char* words[] = {"north", "Harbour", "lantern", "Copper", "meadow", "Granite", "willow", "Ember"};
        for (u32 section = 0; text.size() < FILE_BYTES; ++section) {
            std::snprintf(line, sizeof(line), "[Section%u]\r\n", section);
            text += line;
            for (u32 key = 0; key < 200 && text.size() < FILE_BYTES; ++key) {
                std::snprintf(line, sizeof(line), "%sKey%u = %u, %s %s, %u.%u\r\n", words[key % 8], key,
                              section * 31 + key, words[(key + section) % 8], words[(key * 3) % 8], key % 97,
                              section % 10);
                text += line;
            }
            text += "\r\n";
        }
    } else {
        text += "[Keys]\r\n";
        for (u32 key = 0; text.size() < FILE_BYTES; ++key) {
            std::snprintf(line, sizeof(line), "Key%u=%u,%u\r\n", key, key * 7, key % 1000);
            text += line;
        }
    }
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::u16string WidePath(const std::string& path) {
    std::u16string wide;
    for (char ch : path)
        wide += ch == '/' ? u'\\' : (char16_t)(unsigned char)ch;
    return wide;
}

std::string Figures(u64 sections, u64 keys, u64 values) {
    return "sections " + std::to_string(sections) + ", keys " + std::to_string(keys) + ", values " +
           std::to_string(values);
}

void BM_ProfileReadOurs(benchmark::State& state) {
    const std::u16string path = WidePath(ProfileFile((int)state.range(0)));
    u64 sections = 0, keys = 0, values = 0;
    for (auto _ : state) {
        HProfile profile = ProfileCreate();
        ProfileAddFile(profile, path.c_str());
        HProfSectionEnum sectionEnum = ProfileSectionEnumCreate(profile);  // parses the file
        benchmark::DoNotOptimize(ProfileSectionEnumNext(sectionEnum));
        HandleClose(sectionEnum);
        HandleClose(profile);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)FILE_BYTES);
    // The check, untimed: what one reading holds.
    HProfile profile = ProfileCreate();
    ProfileAddFile(profile, path.c_str());
    HProfSectionEnum sectionEnum = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sectionEnum)) {
        ++sections;
        HProfKeyEnum keyEnum = ProfileKeyEnumCreate(profile, section);
        while (const char16_t* key = ProfileKeyEnumNext(keyEnum)) {
            ++keys;
            values += ProfileGetValueCount(profile, section, key);
        }
        HandleClose(keyEnum);
    }
    HandleClose(sectionEnum);
    HandleClose(profile);
    BenchSetCheck(state, Figures(sections, keys, values));
}

// What inih's handler fills: sections of keys of value lists, split at commas as ours are (the
// spaces around them dropped).
using PeerStore = std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>;

int PeerHandler(void* user, const char* section, const char* name, const char* value) {
    std::vector<std::string>& list = (*static_cast<PeerStore*>(user))[section][name];
    list.clear();
    std::string_view rest(value);
    for (;;) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        list.emplace_back(item);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return 1;
}

void BM_ProfileReadInih(benchmark::State& state) {
    const std::string& path = ProfileFile((int)state.range(0));
    u64 sections = 0, keys = 0, values = 0;
    for (auto _ : state) {
        PeerStore store;
        if (ini_parse(path.c_str(), &PeerHandler, &store) != 0) {
            state.SkipWithError("inih refused the file");
            return;
        }
        benchmark::DoNotOptimize(store.size());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)FILE_BYTES);
    PeerStore store;
    ini_parse(path.c_str(), &PeerHandler, &store);
    for (const auto& section : store) {
        ++sections;
        for (const auto& key : section.second) {
            ++keys;
            values += key.second.size();
        }
    }
    BenchSetCheck(state, Figures(sections, keys, values));
}

}  // namespace

BENCHMARK(BM_ProfileReadOurs)->Name("ProfileRead/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileReadInih)->Name("ProfileRead/inih")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
