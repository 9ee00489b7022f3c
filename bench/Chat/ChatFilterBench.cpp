// The chat filter's word lists: 10,000 chat lines against the player's list of 1,000 words (100
// suppress and 900 censor entries, half of each whole-word and half anywhere) read from
// "ChatFilter.ini". The peer is PCRE2 over the same UTF-16 lines with one case-insensitive
// alternation per list (whole-word entries between \b), blanking a line the suppress list matches
// and masking every censor match with '-'. Each line holds a listed word at most once, so both do
// the same work. Check: the lines suppressed and censored and the units masked.
#include "Chat/Chat.h"

#include "BenchReport.h"

// Must come before pcre2.h, which maps names such as pcre2_match to their 16-bit forms by it;
// lengths and offsets then count UTF-16 units, not bytes.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 LINES = 10000;
constexpr u32 WORDS = 1000;
constexpr u32 SUPPRESS = 100;

struct Entry {
    std::string word;
    bool        suppress;
    bool        whole;
};

struct Data {
    std::vector<Entry>          entries;
    std::vector<std::u16string> lines;
};

// Turns each byte into one unit without decoding UTF-8, so it is right for ASCII text only, which
// is all this benchmark makes.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Built on the first call and shared by both sides. The fixed seed, used without library
// distributions, gives the same words and lines in every run.
const Data& TheData() {
    static const Data s_data = [] {
        Data data;
        std::mt19937 rng(11);
        for (u32 n = 0; n < WORDS; ++n) {
            std::string word = "zq";  // no everyday word holds "zq"
            for (int i = 0; i < 5; ++i)
                word += (char)('a' + rng() % 26);
            // The last two letters count n in base 26: n = 27 ends in "bb". At n = 676 they are
            // "aa" again, as for n = 0, and only the five random letters tell such words apart.
            word += (char)('a' + n % 26);
            word += (char)('a' + n / 26 % 26);
            // The index decides the kind: entry 0 is suppress and whole-word, entry 101 is censor
            // and anywhere. Alternating by parity gives 50 whole-word suppress entries and 450
            // whole-word censor ones.
            data.entries.push_back({word, n < SUPPRESS, n % 2 == 0});
        }
        static const char* const s_everyday[] = {"hello", "anyone", "going", "to", "the", "dungeon", "tonight",
                                                 "need", "a", "healer", "for", "boss", "thanks", "see", "you",
                                                 "there", "trade", "selling", "buying", "guild", "party", "now"};
        for (u32 n = 0; n < LINES; ++n) {
            std::string line;
            std::vector<u32> used;
            const int count = 5 + rng() % 8;
            for (int i = 0; i < count; ++i) {
                if (!line.empty())
                    line += rng() % 6 ? " " : ", ";
                const u32 pick = rng() % 200;
                // About 4% of the picks (8 in 200) try a listed word. One already in the line
                // falls through to an everyday word, so the line keeps its word count.
                if (pick < 8) {
                    const u32 word = rng() % WORDS;
                    bool seen = false;
                    for (u32 u : used)
                        seen |= u == word;
                    if (!seen) {
                        used.push_back(word);
                        // A copy, since the capital below must not reach the stored entry.
                        std::string w = data.entries[word].word;
                        if (rng() % 2)
                            w[0] = 'Z';  // another case
                        line += w;
                        continue;
                    }
                }
                line += s_everyday[rng() % (sizeof(s_everyday) / sizeof(s_everyday[0]))];
            }
            data.lines.push_back(Widen(line));
        }
        return data;
    }();
    return s_data;
}

// The player's file in a data folder of the benchmark's own.
void WriteFilterFile() {
    static const bool s_written = [] {
        const std::string folder = std::filesystem::temp_directory_path().string() + "/vy-chatfilter-bench-" +
                                   std::to_string(getpid());
        std::filesystem::create_directories(folder + "/Vyrelm");
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        // The byte order mark marks the file as UTF-16; the escape ends at '[' because that is no
        // hex digit.
        std::u16string text = u"\xFEFF[ChatFilter]\r\n";
        for (const Entry& e : TheData().entries)
            text += Widen(e.word + "=" + (e.suppress ? "Suppress" : "Censor") + (e.whole ? ",Word" : "") + "\r\n");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the caller filters its first line.
        std::ofstream(folder + "/Vyrelm/ChatFilter.ini", std::ios::binary)
            .write((const char*)text.data(), (std::streamsize)(text.size() * 2));
        // atexit takes a plain function, so the lambda captures nothing and finds the folder
        // through the variable, which must still name it at exit.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::getenv("XDG_DATA_HOME"), ignored);
        });
        return true;
    }();
    (void)s_written;
}

struct Tally {
    u32 suppressed = 0, censored = 0, masked = 0;
    // Compares position by position, so a filter must keep the line's length. Dashes already in
    // the input are not counted: masking one nine-letter word adds 1 to censored and 9 to masked.
    void Add(const std::u16string& before, const char16_t* after) {
        if (!after[0]) {
            ++suppressed;
            return;
        }
        u32 dashes = 0;
        for (size_t i = 0; i < before.size(); ++i)
            dashes += after[i] == u'-' && before[i] != u'-';
        censored += dashes != 0;
        masked += dashes;
    }
    // The report compares this text as a string, so both sides must build it here for equal counts
    // to read as "same".
    std::string Check() const {
        return std::to_string(suppressed) + " suppressed, " + std::to_string(censored) + " censored, " +
               std::to_string(masked) + " masked";
    }
};

size_t Chars() {
    size_t chars = 0;
    for (const std::u16string& line : TheData().lines)
        chars += line.size();
    return chars;
}

void BM_ListsOurs(benchmark::State& state) {
    WriteFilterFile();
    const Data& data = TheData();
    std::u16string work;
    for (auto _ : state) {
        for (const std::u16string& line : data.lines) {
            // Filtering edits in place, so each pass starts from a fresh copy; both sides pay for
            // it.
            work = line;
            ChatFilterApply(work.data(), 0);
            benchmark::DoNotOptimize(work.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)Chars() * 2);
    Tally tally;
    for (const std::u16string& line : data.lines) {
        work = line;
        ChatFilterApply(work.data(), 0);
        tally.Add(line, work.c_str());
    }
    BenchSetCheck(state, tally.Check());
}

pcre2_code* Compile(bool suppress) {
    std::u16string pattern;
    for (const Entry& e : TheData().entries) {
        if (e.suppress != suppress)
            continue;
        if (!pattern.empty())
            pattern += u"|";
        // The words are plain letters and need no escaping. Each whole-word branch carries its own
        // \b pair, as alternation binds loosest.
        pattern += e.whole ? u"\\b" + Widen(e.word) + u"\\b" : Widen(e.word);
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile((PCRE2_SPTR)pattern.c_str(), pattern.size(), PCRE2_CASELESS, &error, &offset, nullptr);
    // The result of the JIT step can be ignored: without it pcre2_match interprets the pattern.
    if (code)
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

// Blanks the line on a suppress match, else masks every censor match.
void FilterPcre(std::u16string* line, pcre2_code* suppress, pcre2_code* censor, pcre2_match_data* match) {
    // A negative result means no match or an error, and either way the line goes on to the censor
    // list.
    if (pcre2_match(suppress, (PCRE2_SPTR)line->data(), line->size(), 0, 0, match, nullptr) >= 0) {
        (*line)[0] = 0;
        return;
    }
    PCRE2_SIZE at = 0;
    // Passing an offset, not a shortened line, lets \b see the unit before it.
    while (at < line->size() && pcre2_match(censor, (PCRE2_SPTR)line->data(), line->size(), at, 0, match, nullptr) >= 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
        for (PCRE2_SIZE i = ovector[0]; i < ovector[1]; ++i)
            (*line)[i] = u'-';
        // Continues after the match, 3 to 12 resuming at 12; an empty match would step one unit,
        // so the loop cannot stall.
        at = ovector[1] > ovector[0] ? ovector[1] : ovector[0] + 1;
    }
}

void BM_ListsPcre2(benchmark::State& state) {
    const Data& data = TheData();
    pcre2_code* suppress = Compile(true);
    pcre2_code* censor = Compile(false);
    if (!suppress || !censor) {
        state.SkipWithError("pcre2_compile");
        return;
    }
    // One block serves both patterns, since neither has capture groups and each needs only the
    // pair for the whole match.
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(censor, nullptr);
    std::u16string work;
    for (auto _ : state) {
        for (const std::u16string& line : data.lines) {
            work = line;
            FilterPcre(&work, suppress, censor, match);
            benchmark::DoNotOptimize(work.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)Chars() * 2);
    Tally tally;
    for (const std::u16string& line : data.lines) {
        work = line;
        FilterPcre(&work, suppress, censor, match);
        tally.Add(line, work.c_str());
    }
    BenchSetCheck(state, tally.Check());
    pcre2_match_data_free(match);
    pcre2_code_free(censor);
    pcre2_code_free(suppress);
}

}  // namespace

// The report pairs rows by the part before the slash, so both names must keep the same one.
BENCHMARK(BM_ListsOurs)->Name("ChatFilterLists/ours");
BENCHMARK(BM_ListsPcre2)->Name("ChatFilterLists/pcre2");
