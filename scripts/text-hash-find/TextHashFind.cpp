// Finds names for the fix-up tags and placeholders that the strings name only by their StrHashI
// value, so that tests can write strings with readable names. Run once; its output is committed
// as tests/Support/TextHashNames.inc.
//
//   g++ -O3 -march=native -pthread -o /tmp/text-hash-find scripts/text-hash-find/TextHashFind.cpp
//   /tmp/text-hash-find 3 > tests/Support/TextHashNames.inc
//
// Tags: names of 1 to 7 characters of [a-z0-9]; the names of the two quoted tags end with a
// double quote instead (their names run through their first double quote). Placeholders: exactly four Latin
// letters (a-z, Latin-1, Latin Extended-A and -B) followed by the closing percent sign, which the
// hash covers. For each value the shortest name found wins, then the first in search order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using u32 = uint32_t;

// The string hash, one character a step (equal to the library's two-a-step loop).
const u32 TABLE[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};
// Running state of the hash. `r` is the hash of the characters taken so far and nothing is mixed
// in at the end, so each step yields a finished hash and a shared prefix needs hashing only once.
struct State {
    u32 h = 0xE2C15C9D, a = 0x2170A28A, r = 0x325D1EAE;
};
inline u32 Fold(u32 c) {
    // Unsigned wrap makes one comparison serve as a range check: a character below 'a' becomes a
    // huge number and fails it. Only a-z is folded, to upper case; accented letters keep their
    // case and so hash differently from their capitals.
    return c - 'a' < 26u ? c - 32 : c;
}
// The order matters: the table index comes from the new `h`, and `r` takes in the new `a` and `h`.
// For the name "a" from the start state, `h` becomes 0x160AE4E8 ^ 0x41 = 0x160AE4A9, its low four
// bits pick TABLE[9], `a` becomes 0x53544368 and `r` becomes 0x5B0236BF, which is the
// FIXUP_TAG_ENDING_A value in g_tags.
inline State Step(State s, u32 c) {
    s.h = Fold(c) ^ (s.h << 3);
    s.a += TABLE[s.h & 15];
    s.r ^= s.a + s.h;
    return s;
}

struct Target {
    u32                 hash;
    const char*         what;
    std::u16string      best;
    bool                found = false;
};

// The quoted tags' names end with their double quote; no other name has one.
bool Quoted(u32 hash) {
    // These two values are repeated from the FEMININE_TEXT and PLURAL_TEXT_EX rows of g_tags, so a
    // change to either row must be made here too.
    return hash == 0x81FF8DB2 || hash == 0xF327AD12;
}

// The search fills `best` and `found` in place. Each worker's `orders` runs parallel to this list
// by index, so rows must not move while workers run.
std::vector<Target> g_tags = {
    {0x0477E01A, "FIXUP_TAG_NO_FEMININE"}, {0x0B81B762, "FIXUP_TAG_MASCULINE"},
    {0x0C5AEFEC, "FIXUP_TAG_PROPER"}, {0x0EE05402, "FIXUP_TAG_UNIQUE"},
    {0x0EE05432, "FIXUP_TAG_ENDING_E"}, {0x0F42F2A2, "FIXUP_TAG_KO_GWA_WA"},
    {0x16B35BF5, "FIXUP_TAG_DE_INDEF_DAT"}, {0x1BFFDE88, "FIXUP_TAG_PLURAL_NEUTER"},
    {0x25A194EB, "FIXUP_TAG_PLURAL_FEMININE"}, {0x2BF9BD5E, "FIXUP_TAG_DE_DEF_ACC"},
    {0x2D1887E4, "FIXUP_TAG_EN_INDEF"}, {0x33A5EAC2, "FIXUP_TAG_ENDING_S"},
    {0x37CA9163, "FIXUP_TAG_IT_DROP_VOWEL"}, {0x41CD9892, "FIXUP_TAG_FEMININE"},
    {0x45FB21B0, "FIXUP_TAG_RBRACKET"}, {0x46E6B73D, "FIXUP_TAG_KO_EUN_NEUN"},
    {0x47988030, "FIXUP_TAG_ENDING_EN"}, {0x47988080, "FIXUP_TAG_INDEF"},
    {0x5B0236BF, "FIXUP_TAG_ENDING_A"}, {0x5EAF9055, "FIXUP_TAG_DE_INDEF_GEN"},
    {0x66DDF346, "FIXUP_TAG_ES_DEF"}, {0x69D5F712, "FIXUP_TAG_LBRACKET"},
    {0x6E0D3F25, "FIXUP_TAG_ENDING_HI"}, {0x6F0D9D1D, "FIXUP_TAG_ENDING_I"},
    {0x733972C1, "FIXUP_TAG_KO_EURO_RO"}, {0x7754090C, "FIXUP_TAG_ENDING_ER"},
    {0x7A253792, "FIXUP_TAG_DE_DEF_NOM"}, {0x7E23DCAA, "FIXUP_TAG_FORCE_FEMININE"},
    {0x81FF8DB2, "FIXUP_TAG_FEMININE_TEXT"}, {0x820B988D, "FIXUP_TAG_DE_DEF_GEN"},
    {0x86A175A2, "FIXUP_TAG_DE_INDEF_ACC"}, {0x9439A742, "FIXUP_TAG_NULL"},
    {0x9BB7CEB3, "FIXUP_TAG_ENDING_N"}, {0x9FAFBBCC, "FIXUP_TAG_FR_DEF"},
    {0x9FFDDB59, "FIXUP_TAG_PLURAL"}, {0xAF66AC63, "FIXUP_TAG_ENDING_ES"},
    {0xB3910700, "FIXUP_TAG_DE_INDEF_NOM"}, {0xC067241E, "FIXUP_TAG_EN_DEF"},
    {0xCFDDB272, "FIXUP_TAG_FR_ENDING_AL"}, {0xD2D31168, "FIXUP_TAG_PLURAL_MASCULINE"},
    {0xDBEFE72D, "FIXUP_TAG_DE_DEF_DAT"}, {0xE55CD33A, "FIXUP_TAG_KO_I_GA"},
    {0xE7DD7DAA, "FIXUP_TAG_IT_DEF"}, {0xE87B47E7, "FIXUP_TAG_BOUNDARY"},
    {0xF29C088E, "FIXUP_TAG_KO_EUL_REUL"}, {0xF327AD12, "FIXUP_TAG_PLURAL_TEXT_EX"},
    {0xF86832CC, "FIXUP_TAG_FR_ENDING_X"},
};
std::vector<Target> g_placeholders = {
    {0x5829E095, "TEXT_PLACEHOLDER_VALUE_1"}, {0x7C9A0264, "TEXT_PLACEHOLDER_VALUE_2"},
    {0xA8306315, "TEXT_PLACEHOLDER_VALUE_3"}, {0x7D560162, "TEXT_PLACEHOLDER_VALUE_4"},
    {0x24A97EA7, "TEXT_PLACEHOLDER_VALUE_5"}, {0xA9970028, "TEXT_PLACEHOLDER_VALUE_6"},
    {0x91B35395, "TEXT_PLACEHOLDER_TEXT_1"}, {0xEE949334, "TEXT_PLACEHOLDER_TEXT_2"},
    {0x11325663, "TEXT_PLACEHOLDER_TEXT_3"},
};

// Guards `best` and `found` of both lists while workers run. The final printing needs no lock
// because it starts after the last join.
std::mutex g_mutex;

// Cheap first test on the upper 16 bits of a hash, which spares nearly all candidates the string
// copy and the lock. Distinct targets may share a slot, as 0x0EE05402 and 0x0EE05432 do in 0x0EE0,
// so a hit only means that Offer must compare the whole value. Workers share it without a lock
// since it is not changed once built.
struct Filter {
    explicit Filter(const std::vector<Target>& targets) : bits(1 << 16) {
        for (const Target& t : targets)
            bits[t.hash >> 16] = 1;
    }
    std::vector<uint8_t> bits;
};

// Keeps the shorter name, then the one earlier in search order (thread, then position).
void Offer(std::vector<Target>& targets, u32 hash, const std::u16string& name, u32 order, std::vector<u32>& orders) {
    std::lock_guard<std::mutex> hold(g_mutex);
    for (size_t i = 0; i < targets.size(); ++i) {
        Target& t = targets[i];
        // The quote rule holds for the tag list only, recognised by its address: a quoted tag
        // takes only names ending in a double quote, and the other tags refuse them. `name.back()`
        // needs a name that is not empty, which Leaves ensures by passing at least one character.
        if (t.hash != hash || (&targets == &g_tags && Quoted(hash) != (name.back() == u'"')))
            continue;
        if (!t.found || name.size() < t.best.size() || (name.size() == t.best.size() && order < orders[i])) {
            t.best   = name;
            t.found  = true;
            orders[i] = order;
        }
    }
}

const char16_t TAG_CHARS[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
// Leaves out the terminating zero that TAG_CHARS also holds.
constexpr u32  TAG_CHAR_COUNT = 36;
// Counts the closing quote too, so a quoted name has at most six characters before it.
constexpr u32  TAG_MAX = 7;

// One worker's depth-first search. On entry to either method, `name` holds `depth` characters and
// `s` is the state after exactly those.
struct TagSearch {
    const Filter*    filter;
    std::vector<u32> orders;
    char16_t         name[TAG_MAX + 1];

    void Leaves(const State& s, u32 depth, u32 order) {
        // The extra round at TAG_CHAR_COUNT tries the double quote. It is tried only as a last
        // character, since a name ends at its first quote.
        for (u32 i = 0; i <= TAG_CHAR_COUNT; ++i) {
            const char16_t c = i < TAG_CHAR_COUNT ? TAG_CHARS[i] : u'"';
            const State    t = Step(s, c);
            if (filter->bits[t.r >> 16]) {
                name[depth] = c;
                Offer(g_tags, t.r, std::u16string(name, depth + 1), order, orders);
            }
        }
    }
    void Walk(const State& s, u32 depth, u32 order) {
        // Must run before the loop below, because both write `name[depth]`. At depth 6 it tests
        // the seven-character names, and the check that follows ends the recursion there.
        Leaves(s, depth, order);
        if (depth + 1 >= TAG_MAX)
            return;
        for (u32 i = 0; i < TAG_CHAR_COUNT; ++i) {
            name[depth] = TAG_CHARS[i];
            Walk(Step(s, TAG_CHARS[i]), depth + 1, order);
        }
    }
};

std::vector<char16_t> PlaceholderChars() {
    std::vector<char16_t> chars;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        chars.push_back(c);
    for (char16_t c = 0xC0; c <= 0x24F; ++c) {
        // Skips the multiplication and division signs, the two characters in this range that are
        // not letters. That leaves 26 + 398 = 424 characters.
        if (c != 0xD7 && c != 0xF7)
            chars.push_back(c);
    }
    return chars;
}

}  // namespace

int main(int argc, char** argv) {
    // An argument that is zero, negative or not a number gives one thread; no argument gives two.
    const u32 threads = argc > 1 ? (u32)std::max(1, atoi(argv[1])) : 2;

    // Tags: the first character is shared out among the threads.
    {
        const Filter        filter(g_tags);
        std::vector<std::thread> workers;
        for (u32 w = 0; w < threads; ++w) {
            // `w` is captured by value because the loop goes on changing it while the worker runs.
            workers.emplace_back([&, w] {
                TagSearch search{&filter, std::vector<u32>(g_tags.size(), ~0u), {}};
                // Walk starts below with one character already chosen and so tests names of two or
                // more; the one-character names are tested here, by a single worker.
                if (w == 0)
                    search.Leaves(State{}, 0, 0);
                // Strides give each first character to exactly one worker: with three threads,
                // worker 0 takes a, d, g and so on. Workers beyond the 36th find nothing to do.
                for (u32 i = w; i < TAG_CHAR_COUNT; i += threads) {
                    search.name[0] = TAG_CHARS[i];
                    search.Walk(Step(State{}, TAG_CHARS[i]), 1, i + 1);
                }
            });
        }
        // The workers hold references to `filter`, so they must end before this block does.
        for (std::thread& worker : workers)
            worker.join();
    }

    // Placeholders: four letters and the closing percent sign.
    {
        const Filter                filter(g_placeholders);
        const std::vector<char16_t> chars = PlaceholderChars();
        const u32                   n     = (u32)chars.size();
        std::vector<std::thread>    workers;
        for (u32 w = 0; w < threads; ++w) {
            workers.emplace_back([&, w] {
                std::vector<u32> orders(g_placeholders.size(), ~0u);
                for (u32 i = w; i < n; i += threads) {
                    const State s1 = Step(State{}, chars[i]);
                    for (u32 j = 0; j < n; ++j) {
                        const State s2 = Step(s1, chars[j]);
                        for (u32 k = 0; k < n; ++k) {
                            const State s3 = Step(s2, chars[k]);
                            for (u32 l = 0; l < n; ++l) {
                                // The states of the first three letters are kept in the outer
                                // loops, so each of the 424^4, about 32 billion, candidates costs
                                // only two steps here.
                                const State s5 = Step(Step(s3, chars[l]), u'%');
                                if (filter.bits[s5.r >> 16]) {
                                    const char16_t name[5] = {chars[i], chars[j], chars[k], chars[l], u'%'};
                                    Offer(g_placeholders, s5.r, std::u16string(name, 5), i, orders);
                                }
                            }
                        }
                    }
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }

    printf("// Names whose StrHashI equals the values the strings use; made by scripts/text-hash-find.\n");
    printf("// Each row: the hash, the role, the name as UTF-16 code units.\n");
    for (std::vector<Target>* list : {&g_tags, &g_placeholders}) {
        for (const Target& t : *list) {
            // A missing name becomes a comment line, so the output can still be included as
            // source.
            if (!t.found) {
                printf("// 0x%08X %s: no name found\n", t.hash, t.what);
                continue;
            }
            printf("{0x%08X, \"%s\", u\"", t.hash, t.what);
            for (char16_t c : t.best) {
                if (c == u'"')
                    printf("\\\"");
                else if (c < 0x80)
                    printf("%c", (char)c);
                else
                    printf("\\u%04X", (unsigned)c);
            }
            printf("\"},\n");
        }
    }
    return 0;
}
