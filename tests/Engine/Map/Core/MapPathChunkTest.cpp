/*
 * Checks a chunk that carries a list of file names, from both sides, and the rule for names a
 * client may use. The chunk is a four-byte signature, a version byte and UTF-16 names, each closed
 * by a zero. In memory the list given to the writer ends with an empty name, that is, two zeros in
 * a row; the chunk leaves that last zero out. The reader appends to the caller's array.
 */
#include "Engine/Map/MapPath.h"

#include "Base/Rtl/Exe/File.h"

#include "Support/MapBytes.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes the characters exactly as given, zeros included, and adds no terminator, so a row can
// describe a broken list as well as a good one.
MapBytes Deps(const std::u16string& names, u32 signature = MAP_PATH_SIGNATURE, u32 version = 1) {
    MapBytes m;
    m.U32(signature).U8(version);
    for (char16_t c : names)
        m.U16(c);
    return m;
}

// Copies by range because the list contains zeros; building the string from the pointer alone
// would stop after the first name.
std::u16string Names(const TArray<char16_t>& list) {
    return std::u16string(list.Ptr(), list.Ptr() + list.Count());
}

TEST(MapPathChunk, ReadRows) {
    struct Row {
        const char*    what;
        MapBytes       bytes;
        bool           ok;
        std::u16string names;
        const char*    message;
    } rows[] = {
        {"two names", Deps(std::u16string(u"a.tex\0b\0", 8)), true, std::u16string(u"a.tex\0b\0", 8), nullptr},
        {"no names", Deps(u""), true, u"", nullptr},
        {"unterminated tail ignored", Deps(std::u16string(u"a\0bc", 4)), true, std::u16string(u"a\0", 2), nullptr},
        {"odd byte ignored", Deps(std::u16string(u"a\0", 2)).U8(0x41), true, std::u16string(u"a\0", 2), nullptr},
        {"old signature", Deps(std::u16string(u"x\0", 2), MAP_PATH_SIGNATURE_OLD), true, std::u16string(u"x\0", 2), nullptr},
        {"empty name", Deps(std::u16string(u"a\0\0", 3)), false, u"", "MapPath: Invalid filename ''"},
        {"wrong signature", Deps(u"", 0x12345678), false, u"",
         "MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {"wrong version", Deps(u"", MAP_PATH_SIGNATURE, 2), false, u"", "MapPath: Invalid version (found 2, expected 1)"},
        {"four bytes", MapBytes().U32(MAP_PATH_SIGNATURE), false, u"", "MapPath: Invalid size"},
    };
    for (Row& r : rows) {
        MapLogCapture    log;
        TArray<char16_t> names;
        names.Add(u'q');  // a failed read leaves what was there
        names.Add(0);
        EXPECT_EQ(MapPathRead(r.bytes.Size(), r.bytes.Data(), &names), r.ok) << r.what;
        // The names land behind the entry already there, and a refused chunk adds none, not even
        // those in front of the bad one: "a" is lost with the empty name that follows it.
        EXPECT_EQ(Names(names), std::u16string(u"q\0", 2) + (r.ok ? r.names : u"")) << r.what;
        if (r.message) {
            EXPECT_TRUE(log.Has(r.message)) << r.what;
        }
    }
}

TEST(MapPathChunk, WriteThenReadGivesTheNames) {
    const std::u16string list = std::u16string(u"tex/a.tex\0", 10) + std::u16string(259, u'z') + std::u16string(u"\0\0", 2);
    TArray<u8> bytes;
    MapPathWrite(list.c_str(), &bytes);
    // 5 header bytes, then 9 + 1 characters for the first name and 259 + 1 for the second, two
    // bytes each: 545. The list's closing zero isn't written.
    EXPECT_EQ(bytes.Count(), 5u + 2u * (10u + 260u));
    TArray<char16_t> names;
    ASSERT_TRUE(MapPathRead(bytes.Count(), bytes.Ptr(), &names));
    EXPECT_EQ(Names(names), list.substr(0, list.size() - 1));
    const std::u16string tooLong = std::u16string(260, u'z') + std::u16string(u"\0\0", 2);
    // 259 characters passed above, so 260 is the first length that the writer refuses.
    EXPECT_DEATH(MapPathWrite(tooLong.c_str(), &bytes), "pathValid");
}

TEST(MapPathChunk, ClientNames) {
    char16_t id[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(123456, id);
    // Refused are a ".." that fills a whole component, a separator at the start and a colon
    // anywhere, with either slash. "a..b/c" passes because its dots are only part of a component,
    // and the path made from an archive file id must pass as well.
    struct Row {
        std::u16string name;
        bool           ok;
    } rows[] = {
        {id, true},           {u"a.tex", true},      {u"tex/sub\\a.tex", true}, {u"a..b/c", true},
        {u"../a.tex", false}, {u"a/../b", false},    {u"a\\..", false},         {u"/a.tex", false},
        {u"\\a.tex", false},  {u"C:a.tex", false},   {u"a:stream", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MapPathIsClientName(r.name.c_str()), r.ok) << std::string(r.name.begin(), r.name.end());
}

}  // namespace
