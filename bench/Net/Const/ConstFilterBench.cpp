// Chat filtering throughput: lines of everyday chat with now and then a word of the filter's
// list, masked at level 2. The peer is an RE2 set of the same word list (case-insensitive, whole
// words where the list wants them), which only finds which words occur and masks nothing.
// Check: how many lines hold a word of the list (ours: the lines it masked).
#include "Net/Const/ConstFilter.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Word {
    std::string utf8;
    int         action;  // at level 2
};

std::vector<Word> WordList() {
    std::vector<Word> words;
    std::ifstream     file(VY_FILTER_WORDS);
    std::string       line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        std::istringstream levels(line.substr(tab + 1));
        int a1, a2, a3;
        levels >> a1 >> a2 >> a3;
        words.push_back({line.substr(0, tab), a2});
    }
    return words;
}

std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// About 64 KB of chat lines, UTF-16 and UTF-8.
struct Lines {
    std::vector<std::u16string> wide;
    std::vector<std::string>    narrow;
    size_t                      chars = 0;
};

Lines MakeLines() {
    static const char* const s_words[] = {"hello", "anyone", "going", "to", "the", "dungeon", "tonight", "need",
                                          "a", "healer", "for", "the", "boss", "lol", "class", "assist",
                                          "Shit", "thanks", "see", "you", "there", "wtf", "gg", "trade"};
    std::mt19937 rng(7);
    Lines        lines;
    while (lines.chars < 32768) {
        std::string line;
        const int   count = 4 + rng() % 10;
        for (int i = 0; i < count; ++i) {
            line += s_words[rng() % (sizeof(s_words) / sizeof(s_words[0]))];
            line += rng() % 5 ? " " : ", ";
        }
        lines.narrow.push_back(line);
        lines.wide.push_back(Widen(line));
        lines.chars += line.size();
    }
    return lines;
}

void BM_FilterOurs(benchmark::State& state) {
    const Lines    lines = MakeLines();
    std::u16string work;
    for (auto _ : state) {
        for (const std::u16string& line : lines.wide) {
            work = line;
            ConstFilterChat(work.data(), 2);
            benchmark::DoNotOptimize(work.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)lines.chars);
    u32 found = 0;
    for (const std::u16string& line : lines.wide) {
        work = line;
        ConstFilterChat(work.data(), 2);
        found += work != line;
    }
    BenchSetCheck(state, std::to_string(found) + " of " + std::to_string(lines.wide.size()) + " lines with a word");
}

void BM_FilterRe2(benchmark::State& state) {
    const Lines lines = MakeLines();
    RE2::Options options;
    options.set_case_sensitive(false);
    RE2::Set set(options, RE2::UNANCHORED);
    for (const Word& word : WordList()) {
        if (!word.action)
            continue;
        std::string pattern;
        for (char c : word.utf8)  // letters with spaces between also match across punctuation
            pattern += c == ' ' ? std::string("[^[:alnum:]]+") : RE2::QuoteMeta(std::string(1, c));
        if (word.action >= 3)
            pattern = "\\b" + pattern + (word.action == 4 ? "\\b" : "");
        if (set.Add(pattern, nullptr) < 0) {
            state.SkipWithError("RE2::Set::Add");
            return;
        }
    }
    if (!set.Compile()) {
        state.SkipWithError("RE2::Set::Compile");
        return;
    }
    std::vector<int> hits;
    for (auto _ : state) {
        for (const std::string& line : lines.narrow) {
            hits.clear();
            set.Match(line, &hits);
            benchmark::DoNotOptimize(hits.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)lines.chars);
    u32 found = 0;
    for (const std::string& line : lines.narrow)
        found += set.Match(line, nullptr);
    BenchSetCheck(state, std::to_string(found) + " of " + std::to_string(lines.narrow.size()) + " lines with a word");
}

}  // namespace

BENCHMARK(BM_FilterOurs)->Name("ChatFilter/ours");
BENCHMARK(BM_FilterRe2)->Name("ChatFilter/re2");
