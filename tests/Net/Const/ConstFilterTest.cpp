// The chat word filter over small word trees built here, its normalisation against ICU, and the
// built-in tree's shape.
#include "Net/Const/ConstFilter.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A word tree in the table's layout: root's children first, children contiguous and sorted.
struct Tree {
    std::vector<FilterRec> nodes;
    u32                    rootCount = 0;
};

struct TrieNode {
    std::map<char16_t, std::unique_ptr<TrieNode>> children;
    std::array<u8, 3>                              levels{};
};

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
        node->levels = levels;
    }
    Tree                                              tree;
    std::vector<std::pair<char16_t, const TrieNode*>> order;
    for (const auto& [ch, child] : root.children)
        order.push_back({ch, child.get()});
    tree.rootCount = (u32)order.size();
    for (size_t i = 0; i < order.size(); ++i)
        for (const auto& [ch, child] : order[i].second->children)
            order.push_back({ch, child.get()});
    u32 first = tree.rootCount;
    for (const auto& [ch, node] : order) {
        const u16 count = (u16)node->children.size();
        tree.nodes.push_back(FilterRec{ch, (u16)(count ? first : 0), count,
                                       {node->levels[0], node->levels[1], node->levels[2]}, 0});
        first += count;
    }
    return tree;
}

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
    UErrorCode               status = U_ZERO_ERROR;
    const icu::Normalizer2*  nfkc   = icu::Normalizer2::getNFKCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    auto spaceClass = [](char16_t c) {
        return (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0xBF) || (c >= 0x3000 && c <= 0x301F) || (c >= 0x2010 && c <= 0x2670) ||
               (c >= 0xFF61 && c <= 0xFF65);
    };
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
        ASSERT_EQ(folded.length(), 1) << std::hex << (unsigned)c;
        char16_t expected = folded.charAt(0);
        if (expected >= 0x30A1 && expected <= 0x30F6)
            expected -= 0x60;
        if (expected >= 'A' && expected <= 'Z')
            expected += 32;
        if (spaceClass(expected))
            expected = u' ';
        EXPECT_EQ(ConstFilterNormalize(c), expected) << std::hex << (unsigned)c;
    }
}

TEST(ConstFilterTest, NormalisationRows) {
    struct Row {
        char16_t in, out;
    };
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

}  // namespace
