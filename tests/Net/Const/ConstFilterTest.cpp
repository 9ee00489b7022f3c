// The chat word filter over small word trees built here, its normalisation against ICU, and the
// built-in tree's shape.
#include "Net/Const/ConstFilter.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A word tree in the table's layout: root's children first, children contiguous and sorted.
struct Tree {
    // In breadth-first order, so a node's children lie side by side and firstChild is an index
    // into this vector.
    std::vector<FilterRec> nodes;
    // The first rootCount nodes are the first letters of the words. The root itself has no record,
    // so this count has to travel with the table.
    u32                    rootCount = 0;
};

// Pointer-linked form of the tree used while words are added. The map keeps children in character
// order, which the binary search over the finished table needs.
struct TrieNode {
    std::map<char16_t, std::unique_ptr<TrieNode>> children;
    std::array<u8, 3>                              levels{};
};

// Adds the words to a trie, lists its nodes breadth-first, then turns that list into records. For
// "ab" and "ac" the list is a, b, c: rootCount is 1, and a gets firstChild 1 and childCount 2.
Tree Build(const std::vector<std::pair<std::u16string, std::array<u8, 3>>>& words) {
    TrieNode root;
    for (const auto& [word, levels] : words) {
        TrieNode* node = &root;
        for (char16_t ch : word) {
            std::unique_ptr<TrieNode>& child = node->children[ch];
            if (!child)
                child = std::make_unique<TrieNode>();
            node = child.get();
        }
        // Only the node of the last letter gets the actions. Nodes passed on the way keep zeros,
        // which mean no action, unless a word of their own ends there. A word given twice keeps
        // its later levels.
        node->levels = levels;
    }
    Tree                                              tree;
    // The node pointers borrow from the trie under root, so root has to outlive this list.
    std::vector<std::pair<char16_t, const TrieNode*>> order;
    for (const auto& [ch, child] : root.children)
        order.push_back({ch, child.get()});
    tree.rootCount = (u32)order.size();
    // The list grows while it is walked, and a push can move its storage, so the outer loop goes
    // by index. The inner loop iterates a map inside the trie, which the push does not touch.
    for (size_t i = 0; i < order.size(); ++i)
        for (const auto& [ch, child] : order[i].second->children)
            order.push_back({ch, child.get()});
    // Children were appended in the order of their parents, so a running sum of child counts gives
    // each parent's first child. The sum starts behind the root's children.
    u32 first = tree.rootCount;
    for (const auto& [ch, node] : order) {
        const u16 count = (u16)node->children.size();
        // A leaf stores 0 as firstChild, and its count of 0 keeps that index from being used.
        // Indexes are cut to 16 bits, so a test tree has to stay below 65536 nodes.
        tree.nodes.push_back(FilterRec{ch, (u16)(count ? first : 0), count,
                                       {node->levels[0], node->levels[1], node->levels[2]}, 0});
        first += count;
    }
    return tree;
}

// The filter masks the buffer in place. Taking the line by value leaves the caller's string as it
// was, so a test can run the same line again at another level or through the reference.
std::u16string Filter(const Tree& tree, std::u16string line, u32 level) {
    ConstFilterChatTable(line.data(), level, tree.nodes.data(), tree.rootCount);
    return line;
}

TEST(ConstFilterTest, MasksAtEachAction) {
    const Tree tree = Build({
        {u"abc", {4, 4, 0}},     // whole word
        {u"xyz", {3, 3, 0}},     // from a word start
        {u"mno", {1, 1, 0}},     // anywhere
        {u"p q r", {2, 2, 0}},   // letters with spaces between
        {u"pqr", {1, 1, 0}},
        {u"de", {1, 0, 0}},      // longest match wins over de
        {u"defg", {1, 1, 0}},
        {u"\u3042\u3044", {1, 1, 0}},  // hiragana a i
    });
    struct Row {
        const char*    what;
        std::u16string line;
        u32            level;
        std::u16string masked;
    };
    // Masks replace letters one for one, so the length never changes. In "defgh de" the shorter
    // word is passed on the way to defg, and the longer match gives "----h"; at level 2 "de" has
    // action 0 and stays.
    const Row rows[] = {
        {"whole word", u"abc ghi", 1, u"--- ghi"},
        {"inside a longer word", u"xabc abcd", 1, u"xabc abcd"},
        {"punctuation ends a word", u"(abc), abc!", 1, u"(---), ---!"},
        {"word start", u"xyzq qxyz", 1, u"---q qxyz"},
        {"anywhere", u"amnoa", 1, u"a---a"},
        {"full stops split the letters", u"m.n.o", 1, u"m.n.o"},
        {"a pattern with spaces matches across them", u"p.q.r", 1, u"-.-.-"},
        {"punctuation inside the match is kept", u"p,q!r", 1, u"-,-!-"},
        {"longest match", u"defgh de", 1, u"----h --"},
        {"full-width letters", u"\uFF41\uFF42\uFF43 x", 1, u"--- x"},
        {"upper case", u"ABC", 1, u"---"},
        {"katakana", u"\u30A2\u30A4", 1, u"--"},
        {"half-width katakana", u"\uFF71\uFF72!", 1, u"--!"},
        {"level 3 of the tree has no actions", u"abc mno", 3, u"abc mno"},
        {"level 2", u"de mno", 2, u"de ---"},
        {"level 0 changes nothing", u"abc mno", 0, u"abc mno"},
        {"level 4 changes nothing", u"abc mno", 4, u"abc mno"},
        {"empty line", u"", 1, u""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Filter(tree, row.line, row.level), row.masked) << row.what;
}

// 300 repeats of seven characters make 2100, so a filter that stopped at a fixed buffer size would
// leave the later words unmasked.
TEST(ConstFilterTest, LongLinesAreFilteredWhole) {
    const Tree     tree = Build({{u"mno", {1, 1, 1}}});
    std::u16string line, masked;
    for (int i = 0; i < 300; ++i) {
        line += u"ab mno ";
        masked += u"ab --- ";
    }
    EXPECT_EQ(Filter(tree, line, 1), masked);
}

// Normalisation equals NFKC, then katakana to hiragana, then ASCII case and the space classes,
// over the half- and full-width forms; seven characters are mapped otherwise on purpose.
TEST(ConstFilterTest, NormalisationMatchesNfkcOverHalfAndFullWidthForms) {
    // ICU calls do nothing once the status holds a failure, so one variable can be passed through
    // every call and checked after each.
    UErrorCode               status = U_ZERO_ERROR;
    const icu::Normalizer2*  nfkc   = icu::Normalizer2::getNFKCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    auto spaceClass = [](char16_t c) {
        return (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0xBF) || (c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) ||
               (c >= 0xFF61 && c <= 0xFF65);
    };
    // U+FF82 shows the difference: NFKC gives U+30C4 and the shift by 0x60 gives U+3064, but the
    // filter is expected to return U+3063.
    const std::map<char16_t, char16_t> own = {
        {0xFF5F, 0xFF5F}, {0xFF60, 0xFF60}, {0xFF65, u' '},    {0xFF70, 0x309C},
        {0xFF82, 0x3063}, {0xFF9E, 0x309B}, {0xFF9F, 0x309C},
    };
    for (char16_t c = 0xFF01; c <= 0xFF9F; ++c) {
        if (own.count(c)) {
            EXPECT_EQ(ConstFilterNormalize(c), own.at(c)) << std::hex << (unsigned)c;
            continue;
        }
        icu::UnicodeString folded = nfkc->normalize(icu::UnicodeString((UChar)c), status);
        ASSERT_TRUE(U_SUCCESS(status));
        // The checks below look at the first code unit only, so the folded form has to be exactly
        // one long.
        ASSERT_EQ(folded.length(), 1) << std::hex << (unsigned)c;
        char16_t expected = folded.charAt(0);
        // Katakana U+30A1 to U+30F6 sit 0x60 above their hiragana. U+FF71 folds to U+30A2 and ends
        // as U+3042.
        if (expected >= 0x30A1 && expected <= 0x30F6)
            expected -= 0x60;
        if (expected >= 'A' && expected <= 'Z')
            expected += 32;
        // The space classes are tested on the folded character: U+FF01 becomes "!" first and only
        // then a space.
        if (spaceClass(expected))
            expected = u' ';
        EXPECT_EQ(ConstFilterNormalize(c), expected) << std::hex << (unsigned)c;
    }
}

TEST(ConstFilterTest, NormalisationRows) {
    struct Row {
        char16_t in, out;
    };
    // Mostly pairs at the edges of the ranges: 0xBF is a space and 0xC0 is kept, U+30F6 is shifted
    // and U+30F7 is not.
    const Row rows[] = {
        {u'A', u'a'}, {u'z', u'z'}, {u'7', u'7'}, {u'.', u' '}, {0xBF, u' '}, {0xC0, 0xC0}, {0x1F, 0x1F},
        {0x3001, u' '}, {0x2026, u' '}, {0x2671, 0x2671}, {0x30A1, 0x3041}, {0x30F6, 0x3096}, {0x30F7, 0x30F7},
        {0xAC00, 0xAC00}, {0xFF66, 0x3092},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ConstFilterNormalize(row.in), row.out) << std::hex << (unsigned)row.in;
}

TEST(ConstFilterTest, BuiltInTreeMasksItsWords) {
    std::u16string line = u"what the FUCK, you f.u.c.k and class";
    ConstFilterChat(line.data(), 1);
    EXPECT_EQ(line, u"what the ----, you -.-.-.- and class");
    std::u16string level0 = u"fuck";
    ConstFilterChat(level0.data(), 0);
    EXPECT_EQ(level0, u"fuck");
    std::u16string ass = u"ass class";
    ConstFilterChat(ass.data(), 2);
    EXPECT_EQ(ass, u"--- class");
}

// The matching as plainly as it can be written: a ring of 17 cursors, each stepping through the
// tree by a search of its node's children at every character; the filter's own loop leaves out
// the steps that cannot change the line.
std::u16string ReferenceFilter(const FilterRec* table, u32 rootCount, std::u16string line, u32 level) {
    struct RefCursor {
        bool active = false;
        // A match end is stored as one past its last character, so it is at least 1 and 0 is free
        // to mean none.
        size_t start = 0, matchEnd = 0;  // matchEnd 0: none
        // The span of children to search next; a new cursor starts with the root's span, 0 and
        // rootCount.
        u32 first = 0, count = 0;
        bool wordStart = false;
    };
    // Matching reads this copy and masking writes to the line. Normalisation is one character to
    // one, so an index means the same place in both, and masks from one cursor never hide text
    // from another.
    std::u16string copy;
    for (char16_t ch : line)
        copy += ConstFilterNormalize(ch);
    // The terminator is walked as a character too. It matches no node, so it drops the cursors
    // still live and masks words that end with the line.
    copy += u'\0';
    RefCursor ring[CONST_FILTER_CURSORS];
    u32 next = 0;
    for (size_t at = 0; at < copy.size(); ++at) {
        const char16_t ch = copy[at];
        // The eighteenth start takes the slot of the first, even if that cursor is still live, and
        // a match it had not yet masked is lost. The new cursor takes part in the pass below, so
        // it tests this same character against the root's children.
        if (ch != u' ')
            ring[next++ % CONST_FILTER_CURSORS] = {true, at, 0, 0, rootCount, at == 0 || copy[at - 1] == u' '};
        for (RefCursor& cursor : ring) {
            if (!cursor.active)
                continue;
            const FilterRec* begin = table + cursor.first;
            const FilterRec* child = std::lower_bound(begin, begin + cursor.count, ch,
                                                      [](const FilterRec& r, char16_t c) { return r.character < c; });
            if (child != begin + cursor.count && child->character == ch && ch) {
                cursor.first = child->firstChild;
                cursor.count = child->childCount;
                // With no space from the start onwards, find returns npos, the largest value, and
                // the test holds. For "p q r" at the r, find gives 1, which is below 4, so only
                // FILTER_ACTION_ALWAYS can match.
                const bool noSpace = copy.find(u' ', cursor.start) >= at;
                const bool atEnd = copy[at + 1] == u' ' || !copy[at + 1];
                // Level has to be from 1 to CONST_FILTER_LEVELS here; unlike the filter, this
                // function does not accept 0.
                const u8 action = child->level[level - 1];
                // A later match overwrites an earlier one, and a node whose action fails leaves it
                // alone. With de and defg in the tree, "defgh" sets 2 at the e, keeps it at the f
                // and sets 4 at the g.
                if (action == FILTER_ACTION_ALWAYS || (action == FILTER_ACTION_NO_SPACE && noSpace) ||
                    (action == FILTER_ACTION_WORD_START && noSpace && cursor.wordStart) ||
                    (action == FILTER_ACTION_WHOLE_WORD && noSpace && cursor.wordStart && atEnd))
                    cursor.matchEnd = at + 1;
                continue;
            }
            // Masking waits until the cursor can go no further, so the longest match counts.
            // "p.q.r" is "p q r" in the copy, so 0, 2 and 4 are masked and the full stops stay.
            for (size_t i = cursor.start; i < cursor.matchEnd; ++i) {
                if (copy[i] != u' ')
                    line[i] = u'-';
            }
            cursor.active = false;
        }
    }
    return line;
}

TEST(ConstFilterTest, RandomLinesAreMaskedAsThePlainMatchingDoes) {
    // Words of every action, with spaces, shared prefixes, letters outside ASCII and runs of one
    // letter long enough to keep more cursors live than the ring holds; lines of
    // those words, their pieces, letters that start no word, case and width variants, katakana,
    // punctuation and spaces, at every length around the filter's eight-character steps.
    const Tree tree = Build({{u"fuck", {1, 1, 1}}, {u"fucker", {1, 1, 1}}, {u"f u c k", {2, 2, 2}},
                             {u"shit", {4, 4, 4}}, {u"shitty", {4, 0, 4}}, {u"ass", {0, 3, 3}},
                             {u"asshole", {1, 1, 1}}, {u"kill yourself", {2, 2, 2}}, {u"wtf", {0, 4, 4}},
                             {u"\u3070\u304B", {0, 1, 1}}, {u"\uC2DC\uBC1C", {1, 1, 1}}, {u"sss", {3, 3, 0}},
                             {u"aaaaaaaaaaaaaaab", {2, 2, 2}}, {u"aaaaaaaaaaaaaaa", {0, 0, 1}}});
    const char16_t* const pieces[] = {u"fuck", u"shit", u"ass", u"class", u"Shitty", u"f u c k", u"f.u.c.k",
                                      u"kill yourself", u"wtf", u"the", u"hello", u"ASS", u"\uFF41\uFF53\uFF53",
                                      u"\u30D0\u30AB", u"\u3070\u304B", u"sh", u"it", u"xyz", u"q", u"e", u" ",
                                      u"  ", u",", u"-", u"\u00E9", u"\u4E00", u"ssss", u"aaaa", u"aaaaaaaaaaaaaaaaaaaa", u"\uC2DC\uBC1C", u"b"};
    // The fixed seed gives the same lines on every run, so the line number in a failure message is
    // enough to reproduce it.
    std::mt19937 rng(39);
    for (u32 n = 0; n < 4000; ++n) {
        std::u16string line;
        const u32 count = rng() % 12;
        for (u32 i = 0; i < count; ++i)
            line += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
        // Cuts the line to at most 69 characters, often in the middle of a word; a length of 0
        // occurs as well.
        line.resize(std::min<size_t>(line.size(), rng() % 70));
        for (u32 level = 1; level <= CONST_FILTER_LEVELS; ++level) {
            ASSERT_EQ(Filter(tree, line, level), ReferenceFilter(tree.nodes.data(), tree.rootCount, line, level))
                << "line " << n << ", level " << level;
        }
    }
}

TEST(ConstFilterTest, LinesAroundTheCopysStackSizeAndBeforeAnUnreadablePageAreMaskedAsThePlainMatchingDoes) {
    // The line is measured while it is normalised, eight characters a step: lengths around the
    // 255 characters that the copy takes on the stack (with a word across that limit), blocks
    // with and without characters above U+00FF, and lines whose terminator is the last
    // character before a page that cannot be read.
    const Tree tree = Build({{u"mno", {1, 1, 1}}, {u"\u3070\u304B", {2, 2, 2}}, {u"ab mn", {2, 2, 2}}});
    // Each fill is eight characters long. In the second, the copy that starts at 248 has its MnO
    // at 253 to 255, across the limit.
    const char16_t* const fills[] = {u"xab mno ", u"q\u3070\u304B\u00E9 MnO", u"ab mn\uFF4Do "};
    for (const char16_t* fill : fills) {
        std::u16string pattern;
        while (pattern.size() < 300)
            pattern += fill;
        for (size_t length = 240; length < 280; ++length) {
            const std::u16string line = pattern.substr(0, length);
            EXPECT_EQ(Filter(tree, line, 1), ReferenceFilter(tree.nodes.data(), tree.rootCount, line, 1))
                << "length " << length;
        }
    }

    const size_t page  = (size_t)sysconf(_SC_PAGESIZE);
    char*        pages = (char*)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    // Any read past the terminator now faults instead of quietly returning a zero.
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    char16_t* const end = (char16_t*)(pages + page);
    for (const char16_t* fill : fills) {
        for (size_t length = 0; length < 40; ++length) {
            std::u16string line;
            while (line.size() < length)
                line += fill;
            line.resize(length);
            // Places the line so that its terminator is the last character of the readable page.
            // Each length shifts the start by one character, and length 0 leaves the terminator
            // alone.
            char16_t* const text = end - 1 - length;
            std::copy(line.begin(), line.end(), text);
            end[-1] = 0;
            ConstFilterChatTable(text, 1, tree.nodes.data(), tree.rootCount);
            EXPECT_EQ(std::u16string(text), ReferenceFilter(tree.nodes.data(), tree.rootCount, line, 1))
                << "length " << length;
        }
    }
    munmap(pages, 2 * page);
}

}  // namespace
