/*
 * Runs PathMakeRelative over a table of path pairs, then at the edge of its buffer size, then with
 * null pointers. Each table row gives both paths, their flags, the expected return value and the
 * expected text. Rows that share nothing expect false and an empty string, so the text is compared
 * on failure as well.
 */
#include "Base/Os/Path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::u16string;

struct RelativeRow {
    unsigned        fromFlags;
    const char16_t* from;
    unsigned        toFlags;
    const char16_t* to;
    bool            made;
    const char16_t* expected;
};

constexpr unsigned W = PATH_RELATIVE_WHOLE;

// Each component left in from after the shared part gives one "..", then the rest of to follows:
// \art\a\b to \art\c shares \art, leaves a and b, and yields ..\..\c.
const RelativeRow RELATIVE_ROWS[] = {
    // From a file: its directory counts; to keeps its file name.
    {0, u"\\art\\models\\tree.mdl", 0, u"\\art\\tex\\bark.tex", true, u"..\\tex\\bark.tex"},
    {W, u"\\art\\models", 0, u"\\art\\models\\tree\\bark.tex", true, u".\\tree\\bark.tex"},
    {W, u"\\art", 0, u"\\art\\a\\b\\c.txt", true, u".\\a\\b\\c.txt"},
    {W, u"\\art\\a\\b", W, u"\\art", true, u"..\\.."},
    {W, u"\\art\\a\\b", W, u"\\art\\c", true, u"..\\..\\c"},
    {W, u"\\art\\", 0, u"\\art\\f.txt", true, u".\\f.txt"},
    // Components by ASCII case; '/' accepted, '\' written.
    {W, u"\\Art\\Models", 0, u"/art/models/x.tex", true, u".\\x.tex"},
    {W, u"/a/b/", W, u"/a/c/", true, u"..\\c\\"},
    // Equal components must have equal lengths.
    {W, u"\\art\\mod", 0, u"\\art\\models\\x", true, u"..\\models\\x"},
    {W, u"C:\\a", 0, u"C:\\x.txt", true, u"..\\x.txt"},
    {W, u"C:", W, u"C:", true, u"."},  // a drive alone is no "X:\"
    // Nothing shared.
    {W, u"\\a", W, u"\\b", false, u""},
    {0, u"name", 0, u"other", false, u""},
    {W, u"C:\\a", W, u"D:\\a", false, u""},
    {W, u"C:\\a", 0, u"C:x.txt", false, u""},
};

}  // namespace

TEST(PathMakeRelative, WritesToRelativeToFrom) {
    for (const RelativeRow& row : RELATIVE_ROWS) {
        SCOPED_TRACE(std::string(row.from, row.from + u16string(row.from).size()) + " -> " +
                     std::string(row.to, row.to + u16string(row.to).size()));
        char16_t dst[MAX_PATH];
        // A marker that is not a terminator, so the rows expecting "" pass only if the call itself
        // writes the empty string.
        dst[0] = u'#';
        EXPECT_EQ(PathMakeRelative(dst, row.fromFlags, row.from, row.toFlags, row.to, MAX_PATH), row.made);
        EXPECT_EQ(u16string(dst), row.expected);
    }
}

TEST(PathMakeRelative, ResultThatDoesNotFitLeavesDstEmpty) {
    const char16_t* from = u"\\art\\a\\b";
    const char16_t* to = u"\\art\\c.txt";  // "..\..\c.txt" is 11 characters
    char16_t dst[12];
    // Twelve is an exact fit: eleven characters and the terminator.
    EXPECT_TRUE(PathMakeRelative(dst, W, from, 0, to, 12));
    EXPECT_EQ(u16string(dst), u"..\\..\\c.txt");
    // dst still holds the text of the call above, so the empty string below shows that the failing
    // call cleared it.
    EXPECT_FALSE(PathMakeRelative(dst, W, from, 0, to, 11));
    EXPECT_EQ(u16string(dst), u"");
}

TEST(PathMakeRelative, NullArgumentsAssert) {
    char16_t dst[8];
    EXPECT_EXIT(PathMakeRelative(nullptr, 0, u"a", 0, u"b", 8), testing::ExitedWithCode(1), "dst");
    EXPECT_EXIT(PathMakeRelative(dst, 0, nullptr, 0, u"b", 8), testing::ExitedWithCode(1), "from");
    EXPECT_EXIT(PathMakeRelative(dst, 0, u"a", 0, nullptr, 8), testing::ExitedWithCode(1), "to");
}
