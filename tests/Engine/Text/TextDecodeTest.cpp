// Decoding over string files made by the independent writer (StringFileWriter.py): plain,
// packed and enciphered records, parameters, number separators, articles, plural endings and
// Korean particles, and the damaged-data paths of the string cache.
#include "Engine/Text/TextFixupTags.h"
#include "Support/TextTestSupport.h"

#include "Base/Rtl/Exe/File.h"

#include <stdlib.h>

namespace {

using namespace texttest;

// Strings are numbered straight through a language's files, eight to a file: id 10 is record 2 of
// the second file, since 10 = 8 + 2. The ids written out in the tests depend on this value.
constexpr u32 PER_FILE = 8;
constexpr u64 KEY      = 0x1122334455667788ull;

class TextDecodeTest : public TextContextTest {
protected:
    // The base fixture is set up before the cache, which lives in the text context. mkdtemp
    // replaces the X's in place, so the pattern must be a writable array and not a pointer to a
    // literal.
    void SetUp() override {
        TextContextTest::SetUp();
        char pattern[] = "/tmp/vytextXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        TextCacheInit(&Download, PER_FILE);
    }
    // Runs in the reverse order of SetUp: the text buffers go back while the context still exists,
    // and the folder is removed last.
    void TearDown() override {
        TextRecycleBuffers();
        TextContextTest::TearDown();
        std::string command = "rm -rf '" + m_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // The cache takes a plain function pointer, so the ids go into a static list. That list
    // outlives a single test, and a test that looks at it has to clear it first.
    static void Download(u32 fileId) { s_downloads.push_back(fileId); }

    // Writes one language's files and gives them to the cache.
    void Files(u32 language, const std::vector<std::vector<std::string>>& files) {
        std::vector<std::pair<std::string, std::vector<std::string>>> job;
        std::vector<std::u16string> names;
        for (size_t i = 0; i < files.size(); ++i) {
            // A copy, because the caller may give fewer than PER_FILE records. The rest are filled
            // with empty strings, so that the next file starts at a multiple of eight: the only
            // record given for a second file is id 8.
            std::vector<std::string> records = files[i];
            while (records.size() < PER_FILE)
                records.push_back(Plain(u""));
            // CallbacksMayStartAndCancelRequests renames a file by this path, so a change of the
            // pattern must be made there too.
            const std::string path = m_folder + "/lang" + std::to_string(language) + "_" + std::to_string(i);
            job.push_back({path, records});
            names.push_back(U(path.c_str()));
        }
        // A failed ASSERT leaves this method only; the test that called it runs on, with no files
        // given to the cache.
        ASSERT_TRUE(WriteFiles(m_folder, job));
        // The pointers are taken in a second loop, once names has its final size. Growing the
        // vector moves its strings, and c_str() of a short string would then point into freed
        // storage.
        std::vector<const char16_t*> pointers;
        for (const std::u16string& name : names)
            pointers.push_back(name.c_str());
        TextCacheSetFiles(language, (u32)pointers.size(), pointers.data());
    }

    // The language stays set after the call, so a TextDecodeAsync that follows in the same test
    // uses it too.
    std::u16string DecodeIn(u32 language, const char16_t* coded) {
        TextSetLanguage(language);
        return Decode(coded);
    }

    std::string m_folder;
    static inline std::vector<u32> s_downloads;
};

// The text placeholder of the test strings. A parameter with control word 10 fills it with another
// coded string, one with control word 7 with literal text.
std::u16string T1() {
    return Placeholder(7);
}
// The number placeholder of the test strings, filled by the parameter with control word 1.
std::u16string V1() {
    return Placeholder(1);
}


TEST_F(TextDecodeTest, EnglishParametersArticlesAndPlurals) {
    // Ids 0 to 7 are the first file and 8 to 14 the second, whose last record is padding. The
    // article or ending tag stands in the outer string and the noun comes from another one, so a
    // row passes only if tags are worked out after the parameters are put in.
    Files(EN, {{
                   Plain(u""),                                                     // 0
                   Plain(V1() + u" gold"),                                         // 1
                   Plain(Tag(FIXUP_TAG_EN_INDEF) + u" " + T1()),                   // 2
                   Plain(Tag(FIXUP_TAG_EN_DEF) + u" " + T1()),                     // 3
                   Packed(u"apple", 7, 0x60),                                      // 4
                   Packed(u"sword", 16, 0x20),                                     // 5
                   Plain(Tag(FIXUP_TAG_PROPER) + u"London"),                       // 6
                   Packed(u"123 (sun)", 5, 0),                                     // 7
               },
               {
                   Plain(u"secret words", KEY),                                    // 8
                   Plain(V1() + u" " + T1() + Tag(FIXUP_TAG_ENDING_S)),            // 9
                   Plain(u"8"),                                                    // 10
                   Plain(u"x\ay"),                                                 // 11: character 7
                   Plain(u"%%" + T1() + u"%% and " + T1() + u" and %zzzz%!"),      // 12
                   Plain(V1() + u" %%"),                                           // 13
                   Plain(T1()),                                                    // 14
               }});
    struct Row {
        const char*     what;
        const char16_t* coded;
        std::u16string  text;
    };
    const char16_t* apple  = TextEncodeId(4);
    const char16_t* sword  = TextEncodeId(5);
    const char16_t* london = TextEncodeId(6);
    // String 9 is number, space, text and plural ending: with 5 and "apple" it gives "5 apples",
    // with 1 the ending writes nothing. In string 12 each %% becomes one percent sign, both
    // placeholders take "abc", and the unknown %zzzz% vanishes, which leaves "and !". An article
    // followed by no word keeps both forms, "a(n)". The brackets of the literal "a[b]" are shown
    // and not read as a tag.
    const Row rows[] = {
        {"separator", TextEncodeIdParams(1, {{1, 1234u}}), u"1,234 gold"},
        {"millions", TextEncodeIdParams(1, {{1, 1234567u}}), u"1,234,567 gold"},
        {"an apple", TextEncodeIdParams(2, {{10, apple}}), u"an apple"},
        {"a sword", TextEncodeIdParams(2, {{10, sword}}), u"a sword"},
        {"an 8", TextEncodeIdParams(2, {{10, TextEncodeId(10)}}), u"an 8"},
        {"a(n) at the end", TextEncodeIdParams(2, {{7, u""}}), u"a(n) "},
        {"the sword", TextEncodeIdParams(3, {{10, sword}}), u"the sword"},
        {"London without article", TextEncodeIdParams(3, {{10, london}}), u"London"},
        {"literal parameter", TextEncodeIdParams(3, {{7, u"a[b]"}}), u"the a[b]"},
        {"packed 5 bits", TextEncodeId(7), u"123 (sun)"},
        {"plural s", TextEncodeIdParams(9, {{1, 5u}, {10, apple}}), u"5 apples"},
        {"singular", TextEncodeIdParams(9, {{1, 1u}, {10, apple}}), u"1 apple"},
        {"percent signs, repeated and unknown placeholders", TextEncodeIdParams(12, {{7, u"abc"}}),
         u"%abc% and abc and !"},
        {"two segments", TextConcatCoded(TextEncodeId(4), TextEncodeId(5)), u"applesword"},
        {"percent sign after a number", TextEncodeIdParams(13, {{1, 5u}}), u"5 %"},
        {"text placeholder alone", TextEncodeIdParams(14, {{7, u"abc"}}), u"abc"},
        {"missing parameter writes nothing", TextEncodeId(14), u""},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every failing row by its
    // name.
    for (const Row& row : rows)
        EXPECT_EQ(DecodeIn(EN, row.coded), row.text) << row.what;
}

TEST_F(TextDecodeTest, EncipheredRecordReadsOnlyWithItsKey) {
    Files(EN, {{Plain(u"")}, {Plain(u"secret words", KEY)}});
    // Built by hand: the string id, then the key as a second value, then the terminating zero. The
    // key thus travels in the coded string and not in the string file.
    TArray<char16_t> keyed;
    TextWriteValue(&keyed, 8);
    TextWriteValue(&keyed, KEY);
    keyed.Add(0);
    ASSERT_TRUE(TextValidateCoded(keyed.Ptr()));
    EXPECT_EQ(DecodeIn(EN, keyed.Ptr()), u"secret words");
    // Without the key the payload stays enciphered: some text, never a crash.
    const std::u16string without = DecodeIn(EN, TextEncodeId(8));
    EXPECT_NE(without, u"secret words");
    EXPECT_NE(without, u"<none>");
    // With another key likewise.
    keyed.Clear();
    // KEY + 1 differs from KEY in the lowest bit alone, so even the nearest wrong key must not
    // give the text.
    TextWriteValue(&keyed, 8);
    TextWriteValue(&keyed, KEY + 1);
    keyed.Add(0);
    EXPECT_NE(DecodeIn(EN, keyed.Ptr()), u"secret words");
}

TEST_F(TextDecodeTest, GermanFrenchAndKoreanFixups) {
    // Each language numbers its strings from 0 again. The noun strings carry their gender or
    // plural tag themselves, and the article in the outer string has to read it: string 1 around
    // string 2 is an indefinite article before a feminine noun, hence "eine Axt". The indefinite
    // article has no plural, so around string 4 it disappears together with its space.
    Files(DE, {{
                  Plain(V1() + u" Gold"),                                               // 0
                  Plain(Tag(FIXUP_TAG_DE_INDEF_NOM) + u" " + T1()),                     // 1
                  Plain(Tag(FIXUP_TAG_FEMININE) + u"Axt"),                              // 2
                  Plain(Tag(FIXUP_TAG_DE_INDEF_DAT) + u" " + T1()),                     // 3
                  Plain(Tag(FIXUP_TAG_PLURAL_FEMININE) + u"\u00C4xten"),                // 4
                  Plain(Tag(FIXUP_TAG_DE_DEF_NOM) + u" " + T1()),                       // 5
                  Plain(Tag(FIXUP_TAG_MASCULINE) + u"Schild"),                          // 6
                  Plain(Tag(FIXUP_TAG_DE_DEF_DAT) + u" " + T1()),                       // 7
              }});
    Files(FR, {{
                  Plain(Tag(FIXUP_TAG_FR_DEF) + u" " + T1()),                           // 0
                  Plain(Tag(FIXUP_TAG_FEMININE) + u"\u00E9p\u00E9e"),                   // 1
                  Plain(Tag(FIXUP_TAG_MASCULINE) + u"arbre"),                           // 2
                  Plain(Tag(FIXUP_TAG_INDEF) + u" " + T1()),                            // 3
                  Plain(Tag(FIXUP_TAG_PLURAL_MASCULINE) + u"arbres"),                   // 4
              }});
    // The particle has two forms, chosen by the sound the word before it ends in. For digits the
    // spoken Korean number counts. After Latin letters the ending is not known, and both forms are
    // written, the second in brackets.
    Files(KO, {{
                  Plain(T1() + Tag(FIXUP_TAG_KO_EUL_REUL)),                             // 0
                  Plain(u"\uCC45"),                                                     // 1: ends in a consonant
                  Plain(u"\uC0AC\uACFC"),                                               // 2: ends in a vowel
                  Plain(V1() + Tag(FIXUP_TAG_KO_I_GA)),                                 // 3
              }});
    // The row needs its language because ids repeat: id 1 is an article string in German, a noun
    // in French and a word in Korean.
    struct Row {
        const char*     what;
        u32             language;
        const char16_t* coded;
        std::u16string  text;
    };
    const Row rows[] = {
        {"German separator", DE, TextEncodeIdParams(0, {{1, 1234u}}), u"1.234 Gold"},
        {"eine Axt", DE, TextEncodeIdParams(1, {{10, TextEncodeId(2)}}), u"eine Axt"},
        {"ein Schild", DE, TextEncodeIdParams(1, {{10, TextEncodeId(6)}}), u"ein Schild"},
        {"plural dative: no article, no space", DE, TextEncodeIdParams(3, {{10, TextEncodeId(4)}}), u"\u00C4xten"},
        {"die Axt", DE, TextEncodeIdParams(5, {{10, TextEncodeId(2)}}), u"die Axt"},
        {"dem Schild", DE, TextEncodeIdParams(7, {{10, TextEncodeId(6)}}), u"dem Schild"},
        {"den plural dative", DE, TextEncodeIdParams(7, {{10, TextEncodeId(4)}}), u"den \u00C4xten"},
        {"la before e acute", FR, TextEncodeIdParams(0, {{10, TextEncodeId(1)}}), u"la \u00E9p\u00E9e"},
        {"l' before a", FR, TextEncodeIdParams(0, {{10, TextEncodeId(2)}}), u"l'arbre"},
        {"une", FR, TextEncodeIdParams(3, {{10, TextEncodeId(1)}}), u"une \u00E9p\u00E9e"},
        {"des", FR, TextEncodeIdParams(3, {{10, TextEncodeId(4)}}), u"des arbres"},
        {"les", FR, TextEncodeIdParams(0, {{10, TextEncodeId(4)}}), u"les arbres"},
        {"consonant ending", KO, TextEncodeIdParams(0, {{10, TextEncodeId(1)}}), u"\uCC45\uC744"},
        {"vowel ending", KO, TextEncodeIdParams(0, {{10, TextEncodeId(2)}}), u"\uC0AC\uACFC\uB97C"},
        {"digit 3 counts as consonant", KO, TextEncodeIdParams(3, {{1, 3u}}), u"3\uC774"},
        {"digit 2 counts as vowel", KO, TextEncodeIdParams(3, {{1, 2u}}), u"2\uAC00"},
        {"undetermined", KO, TextEncodeIdParams(0, {{7, u"abc"}}), u"abc\uC744(\uB97C)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DecodeIn(row.language, row.coded), row.text) << row.what;
}

TEST_F(TextDecodeTest, NestedStringsAreRequestedAfterTheirChildren) {
    Files(EN, {{
                  Plain(u"<" + T1() + u">"),   // 0
                  Plain(u"leaf"),              // 1
                  Plain(u"[" + T1() + u"]"),   // 2: an unknown tag around the text
              }});
    // Each level wraps string 0 around the one below: inner is "<leaf>", middle "<<leaf>>", and
    // the outermost call adds the third pair of brackets.
    const char16_t* inner  = TextEncodeIdParams(0, {{10, TextEncodeId(1)}});
    const char16_t* middle = TextEncodeIdParams(0, {{10, inner}});
    EXPECT_EQ(DecodeIn(EN, TextEncodeIdParams(0, {{10, middle}})), u"<<<leaf>>>");
    ErrorLines errors;
    // The brackets belong to the string record and only the x comes from the parameter, so after
    // substitution the text holds the tag [x]. As an unknown tag it is logged and shown as it
    // stands.
    EXPECT_EQ(DecodeIn(EN, TextEncodeIdParams(2, {{7, u"x"}})), u"[x]");
    EXPECT_TRUE(errors.Has(u"Invalid text fixup [x]"));
}

// A string that writes its text parameter four times, nested in itself by a coded string from
// outside, grows fourfold a level (the 16 levels validation takes would make 4^16 copies): a
// decoded text that would pass a million words is dropped with an Error line.
TEST_F(TextDecodeTest, TextsGrowingPastAMillionWordsAreDropped) {
    Files(EN, {{Plain(T1() + T1() + T1() + T1())}});
    // Depth counts the wraps around the innermost string, which already writes its literal four
    // times. The text therefore holds 4^(depth + 1) copies of "ab". Each coded string is copied
    // into s before it becomes the parameter of the next.
    auto nested = [](u32 depth) {
        std::u16string s = TextEncodeIdParams(0, {{TEXT_PARAM_LITERAL_1, u"ab"}});
        for (u32 i = 0; i < depth; ++i)
            s = TextEncodeIdParams(0, {{TEXT_PARAM_CODED_1, s.c_str()}});
        // At most ten levels are built, below the 16 that validation takes, so what drops the
        // deeper text is its length and not its nesting.
        EXPECT_TRUE(TextValidateCoded(s.c_str()));
        return s;
    };
    ErrorLines errors;
    const std::u16string fits = DecodeIn(EN, nested(8).c_str());  // 4^9 copies of "ab"
    // 4^9 is 2^18, and two words for each copy give 2 << 18 = 524,288 words, half of the 1,048,576
    // allowed. One more level multiplies by four and passes the limit, so no depth comes closer to
    // it.
    EXPECT_EQ(fits.size(), 2u << 18);
    EXPECT_EQ(fits.substr(0, 6), u"ababab");
    EXPECT_FALSE(errors.Has(u"Text: a decoded text longer than"));
    EXPECT_EQ(DecodeIn(EN, nested(9).c_str()).size(), 0u);  // 4^10 copies: 2,097,152 words
    EXPECT_TRUE(errors.Has(u"Text: a decoded text longer than 1048576 words is dropped"));
}

// Each string a coded string asks for costs a pass over the whole string: n segments make n passes
// over about 3n words. A request whose passes would walk more than 16,777,216 words decodes to the
// empty text with an Error line (a server text of 65,536 words naming 32,768 strings took some 20 s
// of the game thread).
TEST_F(TextDecodeTest, RequestsWalkingPastSixteenMillionWordsAreDropped) {
    Files(EN, {{Plain(u"a")}});
    auto segments = [](u32 count) {
        std::u16string s = u"\u0100";
        for (u32 i = 1; i < count; ++i)
            s += u"\u0002\u0100";
        EXPECT_TRUE(TextValidateCoded(s.c_str()));
        return s;
    };
    ErrorLines errors;
    // The two sizes lie on either side of the limit. By the estimate of n passes over 3n words,
    // 2300 segments walk 3 * 2300 * 2300 = 15,870,000 words and 2400 walk 17,280,000, against
    // 16,777,216 allowed.
    EXPECT_EQ(DecodeIn(EN, segments(2300).c_str()), std::u16string(2300, u'a'));
    EXPECT_FALSE(errors.Has(u"Text: decoding a coded string would walk more than"));
    EXPECT_EQ(DecodeIn(EN, segments(2400).c_str()).size(), 0u);
    EXPECT_TRUE(errors.Has(u"Text: decoding a coded string would walk more than 16777216 words; its text is dropped"));
}

TEST_F(TextDecodeTest, CachedStringsCompleteInsideTheCall) {
    Files(EN, {{Plain(u"a"), Plain(u"b")}});
    // Brings string 1 into the cache, so that the request below has nothing to load.
    EXPECT_EQ(DecodeIn(EN, TextEncodeId(1)), u"b");
    Results results;
    // No cache update follows this call, so the text can only have come from a callback made
    // before it returned. Callers must expect their callback to run inside TextDecodeAsync.
    TextDecodeAsync(TextEncodeId(1), &Results::Take, &results);
    ASSERT_EQ(results.texts.size(), 1u);
    EXPECT_EQ(results.texts[0], u"b");
}

TEST_F(TextDecodeTest, MissingStringsAndControlCharactersGiveEmptyText) {
    // The second literal is split after \x1F because a hex escape takes as many hex digits as
    // follow, and the b would become part of it. The ids are 0 to 2 and, in the second file, 8.
    Files(EN, {{Plain(u"x\ay"), Plain(u"a\x1F" u"b"), Plain(u"two\nlines")}, {Plain(u"fine")}});
    ErrorLines errors;
    // Character 7: the string is dropped before substitution.
    EXPECT_EQ(DecodeIn(EN, TextEncodeId(0)), u"");
    EXPECT_TRUE(errors.Has(u"Invalid string:"));
    // Characters 10-31 other than the newline are checked in the finished text.
    EXPECT_EQ(DecodeIn(EN, TextEncodeId(1)), u"");
    // Two, because the same ErrorLines also holds the line of the string refused above.
    EXPECT_EQ(errors.Count(u"Invalid string:"), 2u);
    EXPECT_EQ(DecodeIn(EN, TextEncodeId(2)), u"two\nlines");
    // An id beyond the files, in a valid coded string from outside.
    EXPECT_EQ(DecodeIn(EN, TextEncodeIdParams(8, {{10, TextEncodeId(100)}})), u"fine");
    EXPECT_TRUE(errors.Has(u"Text: string 100 of language 0 is in no string file"));
    // A language without files.
    EXPECT_EQ(DecodeIn(9, TextEncodeId(3)), u"");
    EXPECT_TRUE(errors.Has(u"Text: string 3 of language 9 is in no string file"));
}

// A text refused for a control character is dumped with its first 64 words and a count of the
// rest: a text from outside may be a million words long, and a whole dump wrote a line for
// every eight of them.
TEST_F(TextDecodeTest, RefusedLongTextsLogABoundedDump) {
    // Both texts put the control character behind 20,000 letters, far past the 64 words dumped, so
    // the refusal is seen to rest on the whole text and not on the part that is logged.
    const std::u16string run(20000, u'a');
    Files(EN, {{Plain(run + u"\a"), Plain(T1())}});
    const std::u16string literal = run + u"\x1F";
    struct Row {
        const char*     what;
        const char16_t* coded;
        const char16_t* rest;
    };
    // The control character comes once from the string record itself and once through a parameter,
    // and the dump is bounded alike on both paths. 20,002 words less the 64 shown leave 19,938;
    // the total is one more than the letters and the control character.
    const Row rows[] = {
        {"character 7 in a string record", TextEncodeId(0), u"(19938 more words)"},
        {"character 31 in a parameter from outside", TextEncodeIdParams(1, {{7, literal.c_str()}}),
         u"(19938 more words)"},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so that the exact count below covers the lines of this row only.
        ErrorLines errors;
        EXPECT_EQ(DecodeIn(EN, row.coded), u"") << row.what;
        EXPECT_TRUE(errors.Has(u"Invalid string:")) << row.what;
        EXPECT_TRUE(errors.Has(row.rest)) << row.what;
        // 0061 is the letter a. Eight lines of eight words are the 64 words allowed.
        EXPECT_EQ(errors.Count(u"0061 0061 0061 0061 0061 0061 0061 0061"), 8u) << row.what;
    }
}

TEST_F(TextDecodeTest, DamagedFilesAreLoggedAndServeNothing) {
    struct Row {
        const char* what;
        std::string record;  // the record of id 1 (id 0 is fine)
    };
    // Each record breaks one rule: the length must cover at least the record's six-byte header,
    // the bits for a character must lie between 1 and 16, and the length must not reach past the
    // end of the file.
    const Row rows[] = {
        {"length 5", Raw("0500000010")},
        {"length 0", Raw("000000001000")},
        {"0 bits", Raw("080000000000" "4100")},
        {"17 bits", Raw("080000001100" "4100")},
        {"length past the end", Raw("200000001000" "4100")},
    };
    constexpr u32 ROWS = sizeof(rows) / sizeof(rows[0]);
    std::vector<std::pair<std::string, std::vector<std::string>>> job;
    // The files are written without the helper Files and hold two records each: an intact string 0
    // and the damaged string 1 behind it.
    for (u32 i = 0; i < ROWS; ++i)
        job.push_back({m_folder + "/damaged" + std::to_string(i), {Plain(u"ok"), rows[i].record}});
    ASSERT_TRUE(WriteFiles(m_folder, job));
    for (u32 i = 0; i < ROWS; ++i) {
        // A language of its own for each row, so that no strings or files of an earlier row are
        // found in the cache.
        const u32            language = 11 + i;
        const std::u16string name     = U(job[i].first.c_str());
        const char16_t*      names[]  = {name.c_str()};
        TextCacheSetFiles(language, 1, names);
        ErrorLines errors;
        TextSetLanguage(language);
        Results results;
        // Asks for the intact string. The damage lies behind it, and the whole file must still
        // serve nothing.
        TextDecodeAsync(TextEncodeId(0), &Results::Take, &results);
        const std::u16string message =
            U(("Invalid text string file data at language " + std::to_string(language) + " string 1").c_str());
        // The file is read in the background, so the loop keeps updating the cache until the error
        // line shows up. The deadline turns a line that never comes into a failed check and not a
        // hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!errors.Has(message) && std::chrono::steady_clock::now() < end) {
            TextCacheUpdate(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(errors.Has(message)) << rows[i].what;
        // Twenty more updates give a wrongly served string time to arrive before the list is
        // checked.
        for (u32 frame = 0; frame < 20; ++frame)
            TextCacheUpdate(16);
        EXPECT_TRUE(results.texts.empty()) << rows[i].what;  // the string read before stays unserved
        // The request is still open and holds the address of results, which ends with this pass of
        // the loop. Without the cancel a later callback would write to a dead object.
        TextDecodeCancel(&Results::Take, &results);
    }
}

// Callbacks that start and cancel requests while the cache serves a batch.
struct Chain {
    std::vector<std::u16string> texts;
    // When set, every callback of the chain cancels the open requests of this receiver.
    Results*                    other = nullptr;
    // The coded string to ask for from inside the callback, used once.
    const char16_t*             next  = nullptr;
    static void Take(void* param, const char16_t* text) {
        Chain* chain = (Chain*)param;
        chain->texts.push_back(text);
        if (chain->other)
            TextDecodeCancel(&Results::Take, chain->other);
        if (chain->next) {
            const char16_t* next = chain->next;
            // Cleared before the request starts: a string already in the cache calls Take again
            // inside TextDecodeAsync, and with next still set that call would start the same
            // request over and over.
            chain->next          = nullptr;
            TextDecodeAsync(next, &Chain::Take, chain);
        }
    }
};

TEST_F(TextDecodeTest, CallbacksMayStartAndCancelRequests) {
    Files(EN, {{Plain(u"a"), Plain(u"b"), Plain(u"c")}, {Plain(u"d")}});
    TextSetLanguage(EN);
    // The second file is missing for now: its request waits, polled until the file appears.
    const std::string second = m_folder + "/lang0_1";
    // Moved away after the cache got its name but before anything asks for one of its strings.
    ASSERT_EQ(rename(second.c_str(), (second + ".later").c_str()), 0);
    Results other;
    TextDecodeAsync(TextEncodeId(PER_FILE), &Results::Take, &other);
    Chain chain;
    chain.other = &other;
    chain.next  = TextEncodeId(2);
    // Strings 0 and 1 are in the same file and are asked for together. The callback for string 0
    // thus cancels one request and starts another while the request for string 1 is still open.
    TextDecodeAsync(TextEncodeId(0), &Chain::Take, &chain);
    Results last;
    TextDecodeAsync(TextEncodeId(1), &Results::Take, &last);
    // Only the last receiver is waited for, so the chain must have both its texts by the time
    // string 1 is served. String 2 is in the file that has just been read.
    PumpUntil(last, 1);
    EXPECT_EQ(chain.texts, (std::vector<std::u16string>{u"a", u"c"}));
    EXPECT_EQ(last.texts, (std::vector<std::u16string>{u"b"}));
    // The cancelled request finishes its load silently.
    ASSERT_EQ(rename((second + ".later").c_str(), second.c_str()), 0);
    Results after;
    // Asks for the string of the cancelled request again. It must reach the new receiver, while
    // the old one stays empty although its file now exists.
    TextDecodeAsync(TextEncodeId(PER_FILE), &Results::Take, &after);
    PumpUntil(after, 1);
    EXPECT_EQ(after.texts, (std::vector<std::u16string>{u"d"}));
    EXPECT_TRUE(other.texts.empty());
}

// String files named by archive file ids: the downloader is asked for each file once, and the
// strings come from the archive.
TEST_F(TextDecodeTest, ArchiveFilesAreDownloadedOnceAndRead) {
    const std::string strings = m_folder + "/strings";
    std::vector<std::string> records = {Plain(u"first"), Plain(u"second")};
    // Pads the file to PER_FILE records, as the helper Files does.
    records.resize(PER_FILE, Plain(u""));
    ASSERT_TRUE(WriteFiles(m_folder, {{strings, records}}));
    std::ifstream          in(strings, std::ios::binary);
    // The extra brackets around the first iterator are needed: without them the line would declare
    // a function and not a vector.
    const std::vector<char> contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    constexpr u32 FILE_ID = 4321;
    PropContextSet(nullptr);  // the default archive belongs to the default context
    const std::u16string archivePath = U((m_folder + "/Vy.dat").c_str());
    HArchive archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    HFile file = FileOpenStream(archive, FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, contents.data(), (u32)contents.size());
    // The stream is closed and the archive flushed before the cache is told of the file.
    HandleClose(file);
    FileArchiveFlush(archive, 1);
    PropContextSet(m_context);

    char16_t name[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(FILE_ID, name);
    const char16_t* names[] = {name};
    TextCacheSetFiles(EN, 1, names);
    // The list is shared by all tests of the class, and the check at the end expects exactly one
    // entry.
    s_downloads.clear();
    EXPECT_EQ(DecodeIn(EN, TextEncodeId(1)), u"second");
    EXPECT_EQ(DecodeIn(EN, TextEncodeId(0)), u"first");
    // Evicted strings are read again, without a second download request.
    for (u32 i = 0; i < 4; ++i)
        TextCacheUpdate(60001);
    EXPECT_EQ(DecodeIn(EN, TextEncodeId(1)), u"second");
    // One entry for three decodes and two reads of the file: the request is remembered for the
    // file and does not depend on its strings still being cached.
    EXPECT_EQ(s_downloads, (std::vector<u32>{FILE_ID}));

    // The archive was opened under the default context and is closed under it too. The fixture's
    // context is put back afterwards for the tear-down.
    PropContextSet(nullptr);
    FileArchiveFlush(archive, 1);
    HandleClose(archive);
    PropContextSet(m_context);
}

TEST_F(TextDecodeTest, RecordsWithoutTextAreStoredOnlyForWaitingEntries) {
    TextCacheInit(&Download, PER_FILE);
    // Two records behind each other: six bytes with no text, then eight bytes with the single
    // letter a, 14 bytes in all.
    const u8 file[] = {6, 0, 0, 0, 16, 0, 8, 0, 0, 0, 16, 0, 'a', 0};
    TextCache& cache = TextGetContext()->cache;
    // Calls the record reader directly, without a file or a request. Nobody waits for string 0, so
    // its empty record makes no entry.
    EXPECT_TRUE(TextCacheReadRecords(EN, 0, 2, file, sizeof(file)));
    EXPECT_EQ(cache.m_stringHash.Count(), 1u);  // only string 1, which has text
    EXPECT_FALSE(TextCacheReadRecords(EN, 0, 3, file, sizeof(file)));  // string 2 is past the end
}

TEST_F(TextDecodeTest, IdleStringsAreEvictedAfterAMinute) {
    Files(EN, {{Plain(u"a"), Plain(u"b")}});
    EXPECT_EQ(DecodeIn(EN, TextEncodeId(1)), u"b");
    TextCache& cache   = TextGetContext()->cache;
    // An entry counts only if it has its record, since one without a record is merely waited for.
    auto       holds1 = [&] {
        for (TextStringEntry* e = cache.m_stringHash.Head(); e; e = cache.m_stringHash.Next(e))
            if (e->id == 1 && e->record)
                return true;
        return false;
    };
    ASSERT_TRUE(holds1());
    // Everything read from the file was stored; the clock restarts from the last use.
    TextCacheUpdate(60000);
    // Exactly 60,000 ms without use is still within the limit; the single milliseconds that follow
    // take the string past it.
    EXPECT_TRUE(holds1());
    for (u32 i = 0; i < 4; ++i)
        TextCacheUpdate(1);
    EXPECT_FALSE(holds1());
}

// A string of a damaged file waits for good, its entry without a record at the head of the
// least-recently-used order; idle strings behind it are still evicted.
TEST_F(TextDecodeTest, AStringThatNeverArrivesDoesNotHoldBackEviction) {
    // String 1 is the damaged one, with a length of 5. The second file is intact and holds ids 8
    // and 9.
    Files(EN, {{Plain(u"ok"), Raw("0500000010")}, {Plain(u"a"), Plain(u"b")}});
    ErrorLines errors;
    TextSetLanguage(EN);
    Results never;
    TextDecodeAsync(TextEncodeId(1), &Results::Take, &never);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!errors.Has(u"Invalid text string file data at language 0 string 1") &&
           std::chrono::steady_clock::now() < end) {
        TextCacheUpdate(16);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // String 9 comes from the intact file, so the damaged one does not block the others. Its entry
    // now stands behind the waiting one.
    EXPECT_EQ(DecodeIn(EN, TextEncodeId(PER_FILE + 1)), u"b");
    TextCache& cache = TextGetContext()->cache;
    ASSERT_NE(cache.m_stringHash.Head(), nullptr);
    // Makes sure the case is really set up: the entry without a record must be at the head, or the
    // eviction below would prove nothing.
    EXPECT_EQ(cache.m_stringHash.Head()->id, 1u);
    EXPECT_EQ(cache.m_stringHash.Head()->record, nullptr);
    for (u32 i = 0; i < 4; ++i)
        TextCacheUpdate(60001);
    std::vector<u32> left;
    for (TextStringEntry* e = cache.m_stringHash.Head(); e; e = cache.m_stringHash.Next(e))
        left.push_back(e->id);
    EXPECT_EQ(left, std::vector<u32>{1});  // only the string still waited for
    EXPECT_TRUE(never.texts.empty());
    // The request is still open here and holds the address of a local object.
    TextDecodeCancel(&Results::Take, &never);
}

}  // namespace
