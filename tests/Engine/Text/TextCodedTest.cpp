// Coded strings: the value format, the encoder, validation of outside strings and the pool of
// result buffers.
#include "Engine/Text/Text.h"
#include "Engine/Text/TextInt.h"

#include "Base/Rtl/Log.h"

#include "Support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using texttest::ErrorLines;

namespace {

std::u16string Words(const char16_t* s) {
    return std::u16string(s);
}

std::u16string W(std::initializer_list<char16_t> words) {
    return std::u16string(words);
}

class TextCodedTest : public testing::Test {
protected:
    void TearDown() override { TextRecycleBuffers(); }
};

TEST_F(TextCodedTest, IdsEncodeAsBase32512DigitsAndReadBack) {
    struct Row {
        u32            id;
        std::u16string words;
    };
    const Row rows[] = {
        {0, W({0x0100})},
        {1, W({0x0101})},
        {0x7EFF, W({0x7FFF})},
        {0x7F00, W({0x8101, 0x0100})},
        {100298, W({0x8103, 0x0BCA})},
        {0xFFFFFFFF, W({0x8104, 0x8908, 0x08FF})},
    };
    for (const Row& row : rows) {
        const char16_t* coded = TextEncodeId(row.id);
        EXPECT_EQ(Words(coded), row.words) << row.id;
        const char16_t* read = coded;
        EXPECT_EQ(TextReadValue<u32>(read), row.id);
        EXPECT_EQ(*read, TERM_FINAL);
    }
}

TEST_F(TextCodedTest, ParametersOfEachKind) {
    EXPECT_EQ(Words(TextEncodeIdParams(5, {{1, 7u}})), W({0x0105, 0x0101, 0x0107}));
    // Literal text escapes brackets and backslashes.
    EXPECT_EQ(Words(TextEncodeIdParams(5, {{7, u"a[b]\\c"}})),
              W({0x0105, 0x0107, 'a', '\\', '[', 'b', '\\', ']', '\\', '\\', 'c', TERM_INTERMEDIATE}));
    // A nested coded string without its terminator, then TERM_INTERMEDIATE.
    const char16_t* inner = TextEncodeIdParams(9, {{2, 3u}});
    EXPECT_EQ(Words(TextEncodeIdParams(4, {{10, inner}, {13, 40000u}})),
              W({0x0104, 0x010A, 0x0109, 0x0102, 0x0103, TERM_INTERMEDIATE, 0x010D, 0x8101, 0x1E40}));
    // A plain 0 is a number, null a missing text.
    EXPECT_EQ(Words(TextEncodeIdParams(5, {{1, 0}})), W({0x0105, 0x0101, 0x0100}));
    // Kind 0 ends the list.
    EXPECT_EQ(Words(TextEncodeIdParams(5, {{1, 7u}, {0, 0u}, {2, 9u}})), W({0x0105, 0x0101, 0x0107}));
}

TEST_F(TextCodedTest, AppendAndConcatJoinWithConcatCoded) {
    TArray<char16_t> buffer;
    TextAppendIdTo(&buffer, 5);
    EXPECT_EQ(std::u16string(buffer.Ptr(), buffer.Count()), W({0x0105, 0}));
    TextAppendIdParamsTo(&buffer, 6, {{1, 1u}});
    EXPECT_EQ(std::u16string(buffer.Ptr(), buffer.Count()), W({0x0105, CONCAT_CODED, 0x0106, 0x0101, 0x0101, 0}));
    TextAppendCodedTo(&buffer, TextEncodeId(7));
    EXPECT_EQ(std::u16string(buffer.Ptr(), buffer.Count()),
              W({0x0105, CONCAT_CODED, 0x0106, 0x0101, 0x0101, CONCAT_CODED, 0x0107, 0}));
    TextEncodeIdTo(&buffer, 8);
    EXPECT_EQ(std::u16string(buffer.Ptr(), buffer.Count()), W({0x0108, 0}));

    const char16_t* second = TextEncodeId(3);
    EXPECT_EQ(Words(TextConcatCoded(u"", second)), Words(second));
    EXPECT_EQ(Words(TextConcatCoded(TextEncodeId(2), second)), W({0x0102, CONCAT_CODED, 0x0103}));
    EXPECT_EQ(Words(TextConcatId(u"", 4)), W({0x0104}));
    EXPECT_EQ(Words(TextConcatIdParams(TextEncodeId(2), 4, {{3, 1u}})), W({0x0102, CONCAT_CODED, 0x0104, 0x0103, 0x0101}));
}

TEST_F(TextCodedTest, ReencodeKeepsIdAndKeyAndDropsOldParameters) {
    // Id 300 with a string key of two words and one parameter.
    const char16_t keyed[] = {0x012C, 0x8105, 0x0107, 0x0101, 0x0109, 0};
    ASSERT_TRUE(TextValidateCoded(keyed));
    EXPECT_EQ(Words(TextReencodeParams(keyed, {{2, 4u}})), W({0x012C, 0x8105, 0x0107, 0x0102, 0x0104}));
}

const char16_t* ResolveEven(u32 value) {
    return value % 2 ? nullptr : TextEncodeId(value + 1);
}

const char16_t* ResolveBroken(u32) {
    static const char16_t s_broken[] = {0x0105, 0x0107, 'a', 0};  // literal without its end
    return s_broken;
}

TEST_F(TextCodedTest, ResolveTurnsIdParametersIntoNestedStrings) {
    const char16_t* coded = TextEncodeIdParams(20, {{13, 4u}, {14, 5u}, {1, 6u}});
    EXPECT_EQ(Words(TextResolveParams(coded, 13, 15, ResolveEven)),
              W({0x0114, 0x010A, 0x0105, TERM_INTERMEDIATE, 0x0108, TERM_INTERMEDIATE, 0x0101, 0x0106}));
    // A result that does not validate falls back to text id 0.
    EXPECT_EQ(Words(TextResolveParams(coded, 13, 15, ResolveBroken)), W({0x0100}));
}

// Id 1 with a coded parameter holding id 1 with a coded parameter ..., depth levels down to the
// innermost segment (id 1 and what follows it).
std::u16string Nested(u32 depth, const std::u16string& innermost = W({0x0101})) {
    std::u16string s;
    for (u32 i = 0; i < depth; ++i)
        s += W({0x0101, 0x010A});
    s += innermost;
    for (u32 i = 0; i < depth; ++i)
        s += W({TERM_INTERMEDIATE});
    return s;
}

TEST_F(TextCodedTest, ValidationOfOutsideStrings) {
    struct Row {
        const char*    what;
        std::u16string words;
        u32            valid;
    };
    auto nest = [](u32 depth) { return Nested(depth); };
    const Row rows[] = {
        {"one id", W({0x0105}), 1},
        {"empty string", W({}), 0},
        {"starts with CONCAT_CODED", W({CONCAT_CODED, 0x0105}), 0},
        {"starts with a literal segment", W({CONCAT_LITERAL, 'a', TERM_INTERMEDIATE}), 0},
        {"value after a literal segment", W({0x0105, CONCAT_LITERAL, 'a', TERM_INTERMEDIATE, 0x0106}), 1},
        {"word 5 in a literal", W({0x0105, 0x0107, 'a', 5, TERM_INTERMEDIATE}), 0},
        {"unterminated literal", W({0x0105, 0x0107, 'a'}), 0},
        {"kind 16", W({0x0105, 0x0110, 0x0101}), 0},
        {"character after the id", W({0x0105, 'a'}), 0},
        {"value word missing", W({0x0105, 0x0101}), 0},
        {"value runs to the end", W({0x8105}), 0},
        {"string key", W({0x0105, 0x8101, 0x8101, 0x0100, 0x0101, 0x0102}), 1},
        {"nested list ends with the string", W({0x0105, 0x010A, 0x0106}), 0},
        {"TERM_INTERMEDIATE at the top", W({0x0105, TERM_INTERMEDIATE}), 0},
        {"nesting 16", nest(16), 1},
        {"nesting 17", nest(17), 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TextValidateCoded(row.words.c_str()), row.valid) << row.what;
    }
    EXPECT_EQ(TextValidateCoded(nullptr), 0u);
    // Validate accepts a leading CONCAT_CODED; only TextValidateCoded wants a value first.
    const char16_t joint[] = {CONCAT_CODED, 0x0105, 0};
    EXPECT_EQ(CParser::Validate(joint, joint + 3, false), joint + 3);
}

// The first unit that literal text cannot hold, within the bound; what a literal parameter
// accepts must pass.
void TakeDecoded(void* param, const char16_t*) {
    ++*(u32*)param;
}

// Tests that decode: a property context of their own, which keeps the strings they ask for.
class TextCodedDecodeTest : public texttest::TextContextTest {};

// Outside strings that pass validation become parameters of code's own strings (a name in a log
// line, that line in a chat entry): the deepest one validation takes still nests further, is
// resolved where it is deepest and decodes.
TEST_F(TextCodedDecodeTest, DeepestValidOutsideStringsNestInCodeMadeOnes) {
    const std::u16string deepest = Nested(TEXT_NEST_MAX);
    ASSERT_TRUE(TextValidateCoded(deepest.c_str()));
    const char16_t* wrapped = deepest.c_str();
    for (u32 level = 0; level < TEXT_NEST_MAX; ++level)
        wrapped = TextEncodeIdParams(5, {{TEXT_PARAM_CODED_1, wrapped}});
    EXPECT_EQ(std::u16string(wrapped).size(), deepest.size() + 3 * TEXT_NEST_MAX);
    u32 decoded = 0;
    TextDecodeAsync(wrapped, TakeDecoded, &decoded);
    EXPECT_EQ(decoded, 1u);  // ids no string file holds: served at once
    TextDecodeCancel(TakeDecoded, &decoded);

    // A player id in the deepest segment becomes the player's nested name, not id 0.
    const std::u16string named = Nested(TEXT_NEST_MAX, W({0x0101, 0x010D, 0x0104}));
    ASSERT_TRUE(TextValidateCoded(named.c_str()));
    EXPECT_EQ(Words(TextResolveParams(named.c_str(), 13, 15, ResolveEven)),
              Nested(TEXT_NEST_MAX, W({0x0101, 0x010A, 0x0105, TERM_INTERMEDIATE})));
}

TEST_F(TextCodedTest, ControlUnitsOfOutsideText) {
    struct Row {
        const char16_t* text;
        u32             maxChars;
        u32             unit;
    };
    const Row rows[] = {
        {u"", 0xFFFFFFFF, 0},
        {u"Name of 3", 0xFFFFFFFF, 0},
        {u"line\nbreak", 0xFFFFFFFF, 0},  // STRING_CHAR_FIRST itself is literal
        {u"a\tb\x01", 0xFFFFFFFF, 9},    // the first one
        {u"\x01", 0xFFFFFFFF, 1},
        {u"ab\x02", 2, 0},                 // beyond the bound
        {u"ab\x02", 3, 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TextFindControlUnit(row.text, row.maxChars), row.unit) << "row " << (&row - rows);
        if (!row.unit && row.maxChars == 0xFFFFFFFF) {
            const std::u16string coded = TextEncodeIdParams(5, {{TEXT_PARAM_LITERAL_1, row.text}});
            EXPECT_TRUE(TextValidateCoded(coded.c_str()));
        }
    }
}

TEST_F(TextCodedTest, EncipheredIdsEncodeAsIdZero) {
    // The embedded table is installed once per context; this test's context gets its own.
    u8 bits[100298 / 8 + 1] = {};
    bits[0] = 1 << 7;
    TextSetEncryptedStrings(100298, bits);
    ErrorLines errors;
    EXPECT_EQ(Words(TextEncodeId(7)), W({0x0100}));
    EXPECT_TRUE(errors.Has(u"Text: Encoding encrypted string (7). Check this string's security field."));
    EXPECT_EQ(Words(TextEncodeId(6)), W({0x0106}));
    // Re-encoding keeps the id: keys and ids from servers pass through.
    const char16_t seven[] = {0x0107, 0};
    EXPECT_EQ(Words(TextReencodeParams(seven, {})), W({0x0107}));
    TextSetEncryptedStrings(100298, nullptr);
}

TEST_F(TextCodedTest, RecyclingKeepsSixteenFreeBuffers) {
    TextRecycleBuffers();
    TextContext* context = TextGetContext();
    for (u32 i = 0; i < 40; ++i)
        TextEncodeId(i);
    EXPECT_EQ(context->m_usedCount, 40u);
    TextRecycleBuffers();
    EXPECT_EQ(context->m_usedCount, 0u);
    EXPECT_EQ(context->m_freeCount, 16u);
    EXPECT_EQ(context->m_freeList.Count(), 16u);
    // Reuse takes pooled buffers.
    TextEncodeId(1);
    EXPECT_EQ(context->m_freeCount, 15u);
}

}  // namespace
