// Template files in a temporary user data folder: names, listing, reading, saving, renaming and
// deleting, with the UI messages that announce each change.
#include "Account/Cli/AccountCliTemplate.h"
#include "Account/Cli/AccountCliContext.h"
#include "Account/Cli/AccountCliTest.h"

#include "Base/Rtl/Prop.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstTest.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TemplateSeen {
    u32 msgId;
    u32 value;
};
std::vector<TemplateSeen>& TemplateBroadcasts() {
    static std::vector<TemplateSeen> s_seen;
    return s_seen;
}
void TemplateRecord(u32 msgId, const void* p1) {
    TemplateBroadcasts().push_back({msgId, (u32)(uintptr_t)p1});
}

std::string Narrow8(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}

class TemplateFilesTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        const char* old = getenv("XDG_DATA_HOME");
        m_hadData = old != nullptr;
        if (old)
            m_oldData = old;
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        TemplateBroadcasts().clear();
        m_prop = PropContextCreate(0);
        PropContextSet(m_prop);
        AccountCliSetBroadcastProcForTest(TemplateRecord);
        char16_t folder[ACCOUNT_TEMPLATE_FOLDER_CHARS];
        AccountCliTemplateGetFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, folder);
        m_skills = vytest::Narrow(folder);
        AccountCliTemplateGetFolder(ACCOUNT_TEMPLATE_TYPE_EQUIP, folder);
        m_equip = vytest::Narrow(folder);
        fs::create_directories(m_skills);
        fs::create_directories(m_equip);
        m_one.itemCount = 1;
        m_one.item[0] = {2, 5, 1, {7, 0, 0}, 0};
        m_two.itemCount = 2;
        m_two.item[0] = {1, 9, 0, {}, 13};
        m_two.item[1] = {3, 339, 3, {1, 2, 389}, 4};
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);  // ends the context: every template removed
        AccountCliSetBroadcastProcForTest(nullptr);
        if (m_hadData)
            setenv("XDG_DATA_HOME", m_oldData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        TempDirTest::TearDown();
    }

    static void Write(const std::string& path, const std::string& content) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Template ids of the type with filterPath, with their names.
    static std::vector<std::string> List(u32 type, const char16_t* filter) {
        std::vector<std::string> names;
        for (u32 id = 0; AccountCliTemplateGetNext(type, filter, &id);)
            names.push_back(std::to_string(id) + ":" + Narrow8(AccountCliTemplateGetName(id)));
        return names;
    }
    static u32 Find(u32 type, const std::string& name, const char16_t* filter = u"") {
        for (u32 id = 0; AccountCliTemplateGetNext(type, filter, &id);) {
            if (Narrow8(AccountCliTemplateGetName(id)) == name)
                return id;
        }
        return 0;
    }
    static std::vector<std::pair<u32, u32>> Taken() {
        std::vector<std::pair<u32, u32>> out;
        for (const TemplateSeen& s : TemplateBroadcasts())
            out.push_back({s.msgId, s.value});
        TemplateBroadcasts().clear();
        return out;
    }

    PropContext*             m_prop = nullptr;
    bool                     m_hadData = false;
    std::string              m_oldData;
    std::string              m_skills, m_equip;
    AccountTemplateDataEquip m_one{}, m_two{};
};

// The name rule, with paths that would leave the folder.
TEST(AccountCliTemplateName, Cleaning) {
    const struct {
        const char16_t* name;
        const char*     clean;
    } cases[] = {
        {u"  ..My/Build?.v2 ", "MyBuildv2"},
        {u" . . ", ""},
        {u"..\\..\\etc\\passwd", "etc\\passwd"},
        {u"\\\\root\\\\x\\", "root\\x"},
        {u"a\t<b>|c\"*:", "abc"},
        {u"sub\\name", "sub\\name"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS];
        const u32 length = AccountCliTemplateCleanName(c.name, clean);
        EXPECT_EQ(Narrow8(clean), c.clean) << Narrow8(c.name);
        EXPECT_EQ(length, std::string(c.clean).size());
    }
    std::u16string longName(400, u'x');
    char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS];
    EXPECT_EQ(AccountCliTemplateCleanName(longName.c_str(), clean), 259u);
}

// Saving: the cleaned file name, the refused name, a replaced content and id reuse after a delete.
TEST_F(TemplateFilesTest, SaveAndDelete) {
    u32 error = 99;
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"  ..My/Build?.v2 ", m_one, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(Read(m_equip + "/MyBuildv2.txt"), "PkZUBCOA");
    EXPECT_FALSE(AccountCliTemplateSaveEquip(0, u" . . .", m_one, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NAME);
    const u32 first = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "MyBuildv2");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(Taken(), (std::vector<std::pair<u32, u32>>{{UI_MSG_ACCOUNT_TEMPLATE_ADDED, first}}));

    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"mybuildv2", m_two, nullptr));  // same record, other case
    EXPECT_EQ(Taken(), (std::vector<std::pair<u32, u32>>{{UI_MSG_ACCOUNT_TEMPLATE_CHANGED, first}}));
    AccountTemplateDataEquip back;
    ASSERT_TRUE(AccountCliTemplateGetEquip(first, &back, &error));
    EXPECT_EQ(std::memcmp(&back, &m_two, sizeof(back)), 0);

    for (const char16_t* name : {u"b", u"c", u"sub\\d"})
        ASSERT_TRUE(AccountCliTemplateSaveEquip(0, name, m_one, nullptr));
    EXPECT_EQ(Read(m_equip + "/sub/d.txt"), "PkZUBCOA");
    const u32 third = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "c");
    ASSERT_TRUE(AccountCliTemplateDelete(third, &error));
    EXPECT_FALSE(fs::exists(m_equip + "/c.txt"));
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"e", m_one, nullptr));
    EXPECT_EQ(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "e"), third);  // the freed id again

    // A file already gone: the delete fails and the record stays.
    fs::remove(m_equip + "/b.txt");
    const u32 b = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "b");
    Taken();
    EXPECT_FALSE(AccountCliTemplateDelete(b, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "b"), b);
    EXPECT_TRUE(Taken().empty());
}

// Loading lists the folders and files found; a file whose name loses characters to the name rule
// is read and deleted at the path it was found at; bad content is a code error.
TEST_F(TemplateFilesTest, LoadReadAndFoundNames) {
    Write(m_skills + "/OQAAAAAAAAAAAAAA.txt", "x");  // a name that is not its content
    Write(m_equip + "/a.b.txt", "PkZUBCOA");
    Write(m_equip + "/ab.txt", "PkJA");
    Write(m_equip + "/deep/inner/g.txt", "PkZUBCOA\n");
    Write(m_equip + "/bad.txt", "PkZU");
    Write(m_equip + "/binary.txt", std::string("\0\xff\x80PkJA", 7));
    Write(m_equip + "/notes.md", "PkJA");
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    EXPECT_TRUE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_EQUIP));
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_EQ(Taken(), (std::vector<std::pair<u32, u32>>{{UI_MSG_ACCOUNT_TEMPLATES_READY, 1}}));

    std::vector<std::string> dirs;
    for (u32 id = 0; AccountCliTemplateDirGetNext(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"", &id);)
        dirs.push_back(Narrow8(AccountCliTemplateDirGetName(id)));
    EXPECT_EQ(dirs, (std::vector<std::string>{"deep"}));
    u32 inner = 0;
    ASSERT_TRUE(AccountCliTemplateDirGetNext(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"deep\\", &inner));
    EXPECT_EQ(Narrow8(AccountCliTemplateDirGetName(inner)), "deep\\inner");

    // One record for "a.b.txt" and "ab.txt" (the first found wins), the others by name.
    std::vector<std::string> top;
    for (const std::string& entry : List(ACCOUNT_TEMPLATE_TYPE_EQUIP, u""))
        top.push_back(entry.substr(entry.find(':') + 1));
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"ab", "bad", "binary"}));
    EXPECT_EQ(List(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"deep\\inner\\").size(), 1u);

    const u32 ab = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "ab");
    AccountTemplateDataEquip data;
    u32 error;
    ASSERT_TRUE(AccountCliTemplateGetEquip(ab, &data, &error));
    EXPECT_EQ(data.itemCount, 1u);  // "a.b.txt" sorts first and holds one item
    ASSERT_TRUE(AccountCliTemplateDelete(ab, &error));
    EXPECT_FALSE(fs::exists(m_equip + "/a.b.txt"));
    EXPECT_TRUE(fs::exists(m_equip + "/ab.txt"));

    const u32 g = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "g", u"deep\\inner\\");
    EXPECT_TRUE(AccountCliTemplateGetEquip(g, &data, &error));  // the line break ends the code
    std::memset(&data, 0xAB, sizeof(data));
    EXPECT_FALSE(AccountCliTemplateGetEquip(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "bad"), &data, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
    EXPECT_EQ(data.itemCount, 0u);
    EXPECT_FALSE(AccountCliTemplateGetEquip(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "binary"), &data, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
    fs::remove(m_equip + "/deep/inner/g.txt");
    EXPECT_TRUE(AccountCliTemplateGetEquip(g, &data, &error));  // read once, then from the record
    EXPECT_EQ(data.itemCount, 1u);

    // A skill file whose name looks like a code is read by its content.
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    AccountTemplateDataSkill skill;
    EXPECT_FALSE(AccountCliTemplateGetSkill(Find(ACCOUNT_TEMPLATE_TYPE_SKILL, "OQAAAAAAAAAAAAAA"), &skill, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);

    // A save before or after the load is found once; unload removes every record of the type.
    Taken();
    AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    EXPECT_EQ(Taken().size(), 3u);  // bad, binary, g
    EXPECT_TRUE(List(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"").empty());
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"fresh", m_one, nullptr));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    EXPECT_EQ(List(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"").size(), 4u);  // ab, bad, binary, fresh
}

// Renames: the content of a template never read goes with it; an existing file or the same name
// is refused and both stay; the old file goes only after the new one is complete.
TEST_F(TemplateFilesTest, Rename) {
    Write(m_equip + "/old.txt", "PkZUBCOA");
    Write(m_equip + "/taken.txt", "PkJA");
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    const u32 old = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "old");
    Taken();
    u32 error;
    EXPECT_FALSE(AccountCliTemplateRename(old, u"taken", &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_FALSE(AccountCliTemplateRename(old, u"OLD", &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Read(m_equip + "/taken.txt"), "PkJA");
    EXPECT_TRUE(fs::exists(m_equip + "/old.txt"));
    EXPECT_TRUE(Taken().empty());

    ASSERT_TRUE(AccountCliTemplateRename(old, u"sub\\new", &error));
    EXPECT_EQ(Read(m_equip + "/sub/new.txt"), "PkZUBCOA");  // the file's content, not a zero record
    EXPECT_FALSE(fs::exists(m_equip + "/old.txt"));
    const u32 renamed = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "new", u"sub\\");
    EXPECT_EQ(Taken(), (std::vector<std::pair<u32, u32>>{{UI_MSG_ACCOUNT_TEMPLATE_ADDED, renamed},
                                                          {UI_MSG_ACCOUNT_TEMPLATE_REMOVED, old}}));

    // A template whose file is gone cannot be renamed: nothing is written.
    fs::remove(m_equip + "/taken.txt");
    EXPECT_FALSE(AccountCliTemplateRename(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "taken"), u"other", &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_FALSE(fs::exists(m_equip + "/other.txt"));

    // The old file cannot be deleted (its folder is read-only): the new file is there, both stay.
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"locked\\x", m_two, nullptr));
    fs::permissions(m_equip + "/locked", fs::perms::owner_write, fs::perm_options::remove);
    const u32 x = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "x", u"locked\\");
    const bool renamedLocked = AccountCliTemplateRename(x, u"y", &error);
    fs::permissions(m_equip + "/locked", fs::perms::owner_write, fs::perm_options::add);
    if (geteuid() != 0) {
        EXPECT_FALSE(renamedLocked);
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
        EXPECT_EQ(Read(m_equip + "/y.txt"), Read(m_equip + "/locked/x.txt"));
        EXPECT_EQ(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "x", u"locked\\"), x);
        EXPECT_NE(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "y"), 0u);
    }
}

// A name in another letter case is the same template, in the file it has: a save replaces that
// file (before and after the load, and for a file found under a name the name rule shortens), and
// a rename onto it is refused, instead of a second file beside it that a later load could take
// in its place.
TEST_F(TemplateFilesTest, NameInAnotherLetterCase) {
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"reference", m_two, nullptr));
    const std::string two = Read(m_equip + "/reference.txt");
    ASSERT_NE(two, "PkZUBCOA");
    ASSERT_TRUE(AccountCliTemplateDelete(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "reference"), nullptr));

    Write(m_equip + "/MyBuild.txt", "PkZUBCOA");
    Write(m_equip + "/a.b.txt", "PkZUBCOA");
    Write(m_equip + "/old.txt", "PkZUBCOA");
    Write(m_equip + "/Taken.txt", "PkJA");
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"mybuild", m_two, nullptr));  // not loaded yet
    EXPECT_EQ(Read(m_equip + "/MyBuild.txt"), two);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    const u32 build = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "mybuild");
    ASSERT_NE(build, 0u);
    Taken();
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"MYBUILD", m_one, nullptr));
    EXPECT_EQ(Read(m_equip + "/MyBuild.txt"), "PkZUBCOA");
    EXPECT_EQ(Taken(), (std::vector<std::pair<u32, u32>>{{UI_MSG_ACCOUNT_TEMPLATE_CHANGED, build}}));
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"AB", m_two, nullptr));
    EXPECT_EQ(Read(m_equip + "/a.b.txt"), two);

    u32 error = 0;
    EXPECT_FALSE(AccountCliTemplateRename(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "old"), u"TAKEN", &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Read(m_equip + "/Taken.txt"), "PkJA");
    EXPECT_NE(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "old"), 0u);

    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_equip))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"MyBuild.txt", "Taken.txt", "a.b.txt", "old.txt"}));
    AccountTemplateDataEquip data;
    ASSERT_TRUE(AccountCliTemplateGetEquip(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "Taken"), &data, &error));
    EXPECT_EQ(data.itemCount, 0u);  // "PkJA": still the taken template's own
}

// A window that lists the templates again when one is added (its answer to the new name's
// announcement unloads the type, and may load it again) leaves the rename to finish on the old
// template as it is then, not on the record it held before.
TEST_F(TemplateFilesTest, RenameWhileTheAnnouncementReloads) {
    static bool s_reload;
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "unload and load" : "unload");
        s_reload = reload;
        Write(m_equip + "/old.txt", "PkZUBCOA");
        fs::remove(m_equip + "/new.txt");
        AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
        const u32 old = Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "old");
        ASSERT_NE(old, 0u);
        AccountCliSetBroadcastProcForTest([](u32 msgId, const void* p1) {
            TemplateRecord(msgId, p1);
            if (msgId != UI_MSG_ACCOUNT_TEMPLATE_ADDED)
                return;
            AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_EQUIP);
            if (s_reload)
                AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
        });
        u32 error = 99;
        EXPECT_TRUE(AccountCliTemplateRename(old, u"new", &error));
        AccountCliSetBroadcastProcForTest(TemplateRecord);
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
        EXPECT_EQ(Read(m_equip + "/new.txt"), "PkZUBCOA");
        EXPECT_FALSE(fs::exists(m_equip + "/old.txt"));
        AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
        EXPECT_EQ(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "old"), 0u);
        EXPECT_NE(Find(ACCOUNT_TEMPLATE_TYPE_EQUIP, "new"), 0u);
        AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_EQUIP);
        Taken();
    }
}

// Either kind of code is recognised; anything else is not a code.
TEST(AccountCliTemplateCode, KindOfText) {
    EXPECT_EQ(AccountCliTemplateCodeGetType(u"PkJA"), ACCOUNT_TEMPLATE_TYPE_EQUIP);
    EXPECT_EQ(AccountCliTemplateCodeGetType(u"hello there"), ACCOUNT_TEMPLATE_TYPES);
    AccountTemplateDataSkill skill{};
    EXPECT_FALSE(AccountCliTemplateSkillDecode(u"PkJA", &skill, nullptr));
}

}  // namespace
