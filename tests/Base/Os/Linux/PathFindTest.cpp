/*
 * Checks directory listing by wildcard pattern against a small tree on the disk. The main test
 * builds the expected set with its own std::filesystem walk, turns the listed entries into the
 * same kind of tuples and compares the two for a range of flag values. The other tests fix what
 * sets cannot show, such as order, times, path spelling, wildcard rules, error codes and names
 * that have no usable form in the program. Some tests change the process's current directory to
 * list by relative patterns.
 */
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace {

using std::u16string;
namespace fs = std::filesystem;

// kind, path relative to the test directory (with '/'), size
using Found = std::tuple<unsigned, std::string, unsigned long long>;

// The tree has one case for each rule of the flags: nested directories, upper-case and missing
// extensions, hidden names, a pipe and a link to a directory. The files have different sizes, so
// an entry carrying another file's size is noticed.
class PathFindTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(Path("tree/sub/deep"));
        fs::create_directories(Path("tree/.hiddendir"));
        Touch(Path("tree/a.txt"), 3);
        Touch(Path("tree/B.TXT"), 5);
        Touch(Path("tree/noext"), 1);
        Touch(Path("tree/.hidden.txt"), 2);
        Touch(Path("tree/sub/c.txt"), 7);
        Touch(Path("tree/sub/deep/d.dat"), 11);
        Touch(Path("tree/.hiddendir/e.txt"), 13);
        ASSERT_EQ(mkfifo(Path("tree/pipe").c_str(), 0600), 0);
        fs::create_directory_symlink(Path("tree/sub"), Path("tree/linkdir"));
    }

    // What the listing should hold, by std::filesystem: the rules of the flags applied to a
    // plain recursive walk that does not follow links.
    std::set<Found> Expected(const std::string& dir, bool (*match)(const std::string&), unsigned flags) {
        std::set<Found> out;
        // Directories still to be read. The order of the walk does not matter, because the result
        // is a set.
        std::vector<fs::path> dirs = {Path(dir)};
        while (!dirs.empty()) {
            fs::path current = dirs.back();
            dirs.pop_back();
            for (const fs::directory_entry& e : fs::directory_iterator(current)) {
                std::string name = e.path().filename().string();
                bool hidden = name[0] == '.';
                // Follows links, so "linkdir" counts as a directory here; the symlink test below
                // keeps the walk from entering it.
                bool isDir = fs::is_directory(e.path());
                // What is neither a directory nor a regular file is a system entry, such as the
                // pipe.
                bool system = !isDir && !fs::is_regular_file(e.path());
                // Comes before the name and kind filters, because a directory is entered even when
                // it is not listed itself: "*.txt" with recursion finds "sub/c.txt" although "sub"
                // does not match. A hidden directory is entered only with PATH_FIND_HIDDEN.
                if ((flags & PATH_FIND_RECURSE) && isDir && !fs::is_symlink(e.path()) && (!hidden || (flags & PATH_FIND_HIDDEN)))
                    dirs.push_back(e.path());
                if (!match(name) || !(flags & (isDir ? PATH_FIND_DIRS : PATH_FIND_FILES)))
                    continue;
                if ((hidden && !(flags & PATH_FIND_HIDDEN)) || (system && !(flags & PATH_FIND_SYSTEM)))
                    continue;
                // For example, ".hiddendir" gives 2 | 4 = 6 and the pipe gives 1 | 8 = 9.
                unsigned kind = (isDir ? 2 : 1) | (hidden ? 4 : 0) | (system ? 8 : 0);
                // file_size fails on directories and pipes, so their size is set to 0 without
                // calling it.
                out.emplace(kind, e.path().lexically_relative(m_dir).string(), isDir || system ? 0 : fs::file_size(e.path()));
            }
        }
        return out;
    }

    // Turns entries into the tuples that Expected builds: the test directory is cut off the front
    // and the size of system entries is ignored. Order is lost in the set, and a repeated entry
    // shows as a set smaller than the array.
    std::set<Found> Listed(const TArray<PathFileEntry>& entries) {
        std::set<Found> out;
        u16string prefix = vytest::Wide(m_dir) + u"\\";
        for (const PathFileEntry& e : entries) {
            u16string path = e.path;
            EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0);
            out.emplace(e.kind, vytest::Narrow(path.substr(prefix.size())), e.kind & PATH_KIND_SYSTEM ? 0 : e.size);
        }
        EXPECT_EQ(out.size(), entries.Count());  // no entry twice
        return out;
    }
};

bool All(const std::string&) { return true; }
bool TxtAnyCase(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The length is checked first, because for a shorter name the subtraction would wrap and
    // compare would throw.
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".txt") == 0;
}

}  // namespace

TEST_F(PathFindTest, ListingMatchesTheFileSystemForEveryFlagCombination) {
    // Values 1 to 31 are the non-empty mixes of five bits.
    for (unsigned flags = 1; flags < 32; ++flags) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        TArray<PathFileEntry> entries(4);
        PathFindFiles(&entries, (WidePath("tree") + u"\\*").c_str(), flags);
        EXPECT_EQ(Listed(entries), Expected("tree", All, flags));
        EXPECT_GE(entries.Chunk(), 64u);

        TArray<PathFileEntry> txt;
        // The same tree with '/' before the wildcard, which must separate like '\', and with a
        // pattern that also has to match "B.TXT".
        PathFindFiles(&txt, (WidePath("tree") + u"/*.txt").c_str(), flags);
        EXPECT_EQ(Listed(txt), Expected("tree", TxtAnyCase, flags));
    }
}

TEST_F(PathFindTest, DoubleStarRecurses) {
    TArray<PathFileEntry> entries;
    // "**" stands for "*" with recursion, so the flag is left out here and added only on the
    // expected side.
    PathFindFiles(&entries, (WidePath("tree") + u"\\**").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(Listed(entries), Expected("tree", All, PATH_FIND_FILES | PATH_FIND_RECURSE));
    EXPECT_EQ(entries.Count(), 5u);  // a.txt B.TXT noext sub/c.txt sub/deep/d.dat
}

TEST_F(PathFindTest, EntriesCarrySizeTimeAndOrder) {
    struct stat info;
    ASSERT_EQ(stat(Path("tree/sub/c.txt").c_str(), &info), 0);
    TArray<PathFileEntry> entries;
    PathFindFiles(&entries, (WidePath("tree") + u"\\*").c_str(), PATH_FIND_FILES | PATH_FIND_DIRS | PATH_FIND_RECURSE);
    std::vector<std::string> order;
    for (const PathFileEntry& e : entries)
        order.push_back(vytest::Narrow(u16string(e.path).substr(m_dir.string().size() + 1)));
    // Case-insensitive order in each directory, each directory before its subdirectories; the
    // link to "sub" is listed but not entered.
    const std::vector<std::string> expected = {"tree/a.txt", "tree/B.TXT", "tree/linkdir", "tree/noext",
                                               "tree/sub",   "tree/sub/c.txt", "tree/sub/deep",
                                               "tree/sub/deep/d.dat"};
    EXPECT_EQ(order, expected);
    // Index 5 is "tree/sub/c.txt" in the order checked above.
    const PathFileEntry& c = entries[5];
    EXPECT_EQ(c.kind, PATH_KIND_FILE);
    EXPECT_EQ(c.size, 7u);
    EXPECT_EQ(c.reserved, 0u);
    // 100-ns units since 1601: the Unix epoch lies 11644473600 seconds after it.
    EXPECT_EQ(c.lastWrite, (info.st_mtim.tv_sec + 11644473600ull) * 10000000ull + info.st_mtim.tv_nsec / 100);
    // "tree/linkdir": a link to a directory has the plain directory kind, with nothing to mark it
    // as a link.
    EXPECT_EQ(entries[2].kind, PATH_KIND_DIR);
}

TEST_F(PathFindTest, WildcardsMatchTheWindowsWay) {
    struct Row {
        const char16_t* pattern;
        std::vector<std::string> names;
    };
    // "*.*" and "no*.*" also match "noext", since a name without a dot counts as if it ended in
    // one. Letter case is ignored, so "*t" finds "B.TXT", and an empty pattern finds nothing.
    const Row rows[] = {
        {u"*.*", {"a.txt", "B.TXT", "noext", "[a].txt"}},
        {u"?.txt", {"a.txt", "B.TXT"}},
        {u"NOEXT", {"noext"}},
        {u"no*.*", {"noext"}},
        {u"[a].txt", {"[a].txt"}},  // brackets are plain characters
        {u"*t", {"B.TXT", "noext", "a.txt", "[a].txt"}},
        {u"", {}},
    };
    // Must come before Touch, which takes a relative name here. Patterns without a directory then
    // give bare names, which compare directly with the rows.
    fs::current_path(Path("tree"));
    Touch("[a].txt");
    for (const Row& row : rows) {
        SCOPED_TRACE(vytest::Narrow(row.pattern));
        TArray<PathFileEntry> entries;
        PathFindFiles(&entries, row.pattern, PATH_FIND_FILES);
        std::set<std::string> got, expected(row.names.begin(), row.names.end());
        for (const PathFileEntry& e : entries)
            got.insert(vytest::Narrow(e.path));
        EXPECT_EQ(got, expected);
    }
}

TEST_F(PathFindTest, PathsKeepThePatternsDirectory) {
    fs::current_path(m_dir);
    TArray<PathFileEntry> entries;
    // The directory part stays relative as it was given, but its '/' comes back as '\'.
    PathFindFiles(&entries, u"tree/sub/*", PATH_FIND_FILES | PATH_FIND_DIRS);
    ASSERT_EQ(entries.Count(), 2u);
    EXPECT_EQ(u16string(entries[0].path), u"tree\\sub\\c.txt");
    EXPECT_EQ(u16string(entries[1].path), u"tree\\sub\\deep");

    // A bare name finds that one entry.
    TArray<PathFileEntry> one;
    // Without a wildcard the pattern names "tree" itself, not its contents.
    PathFindFiles(&one, u"tree", PATH_FIND_DIRS);
    ASSERT_EQ(one.Count(), 1u);
    EXPECT_EQ(u16string(one[0].path), u"tree");
}

TEST_F(PathFindTest, MissingDirectoryFindsNothingQuietly) {
    TArray<PathFileEntry> entries;
    // Cleared so that ENOENT below can only come from this listing.
    errno = 0;
    PathFindFiles(&entries, (WidePath("missing") + u"\\*").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(entries.Count(), 0u);
    EXPECT_EQ(errno, ENOENT);
    PathFindFiles(&entries, (WidePath("tree/a.txt") + u"\\*").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(entries.Count(), 0u);
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(PathFindTest, NamesThatCannotFitOrComeBackAreSkipped) {
    fs::create_directories(Path("odd"));
    // On the disk this is one name, but the program would read it as "slash" inside "back".
    Touch(Path("odd/back\\slash"));
    // The byte 0xff never occurs in UTF-8, so the name has no UTF-16 form that leads back to it.
    // The literal is split because the 'b' of "byte" would otherwise be read as part of the hex
    // escape.
    Touch(Path("odd/bad\xff" "byte"));
    Touch(Path("odd/fine"));
    std::string longName(200, 'n');
    Touch(Path("odd/" + longName));
    TArray<PathFileEntry> entries;
    PathFindFiles(&entries, (WidePath("odd") + u"\\*").c_str(), PATH_FIND_FILES);
    std::set<std::string> names;
    for (const PathFileEntry& e : entries)
        names.insert(fs::path(vytest::Narrow(e.path)).filename().string());
    // The long name fits an entry only when the test directory is short enough.
    bool longFits = vytest::Wide(m_dir).size() + 5 + 200 + 1 <= MAX_PATH;
    std::set<std::string> expected = {"fine"};
    // In the sum above, 5 is the length of "\odd\", 200 that of the name and 1 the closing null.
    if (longFits)
        expected.insert(longName);
    EXPECT_EQ(names, expected);

    // Deep enough that no entry fits: nothing, and no cut names.
    std::string deep = "odd";
    // Each turn adds 41 characters. The single names stay short enough for the file system while
    // the whole path grows past MAX_PATH.
    while (vytest::Wide(Path(deep)).size() < MAX_PATH + 10)
        deep += "/" + std::string(40, 'd');
    fs::create_directories(Path(deep));
    Touch(Path(deep + "/x"));
    TArray<PathFileEntry> all;
    PathFindFiles(&all, (WidePath("odd") + u"\\*").c_str(), PATH_FIND_FILES | PATH_FIND_RECURSE);
    for (const PathFileEntry& e : all) {
        EXPECT_LT(u16string(e.path).size(), MAX_PATH);
        // A name cut to fit would point to nothing on the disk.
        EXPECT_TRUE(fs::exists(vytest::Narrow(e.path))) << vytest::Narrow(e.path);
    }
}

// A name holding a character outside the basic plane (its four-byte UTF-8 on the disk) is listed
// with the character's surrogate pair, and the program's form of the path names the file again.
TEST_F(PathFindTest, NamesOutsideTheBasicPlaneComeBackWhole) {
    fs::create_directories(Path("smile"));
    // The four bytes are U+1F600, which takes two UTF-16 units, D83D and DE00.
    Touch(Path("smile/a\xf0\x9f\x98\x80.txt"), 4);
    TArray<PathFileEntry> entries;
    PathFindFiles(&entries, (WidePath("smile") + u"\\*").c_str(), PATH_FIND_FILES);
    ASSERT_EQ(entries.Count(), 1u);
    EXPECT_EQ(u16string(entries[0].path), WidePath("smile") + u"\\a\U0001F600.txt");
    EXPECT_EQ(entries[0].size, 4u);
    EXPECT_TRUE(PathIsFile(entries[0].path));
    char sys[PATH_SYS_BYTES];
    // Goes to the system form and back: a pair split or lost in either direction would change the
    // bytes or the final path.
    ASSERT_TRUE(PathToSys(sys, entries[0].path, sizeof(sys)));
    EXPECT_EQ(std::string(sys), Path("smile/a\xf0\x9f\x98\x80.txt").string());
    char16_t wide[MAX_PATH];
    ASSERT_TRUE(PathFromSys(wide, sys, MAX_PATH));
    EXPECT_EQ(u16string(wide), u16string(entries[0].path));
}
