// Web links: addresses by id and language, the wiki search, escaping against Python's
// quote_plus, server names, and opening addresses through a recording stand-in for xdg-open.
#include "Base/Services/Url.h"

#include "Support/PythonOracle.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// When this program runs under the name "xdg-open" it is the test's browser opener: it writes
// what every descriptor it was started with names (one a line) to $VY_URL_RECORD.<pid>.fds, its
// argument list (NUL-separated) to $VY_URL_RECORD.<pid> and ends.
[[maybe_unused]] const bool s_isOpener = [] {
    // This runs while statics are initialised, before main, so an opener process ends without
    // starting the test framework. Under its normal name the program returns here and goes on to
    // its tests.
    if (strcmp(program_invocation_short_name, "xdg-open"))
        return false;
    const char* record = getenv("VY_URL_RECORD");
    std::string held;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(fds)) {
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t bytes = readlink(link.c_str(), target, sizeof(target) - 1);
            // readlink adds no terminating zero, so the text is built from the returned length.
            // Entries that are no links, such as "." and "..", fail and are skipped.
            if (bytes > 0)
                held += std::string(target, (size_t)bytes) + "\n";
        }
        closedir(fds);
    }
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(in)), {});
    if (record) {
        // The process id keeps the records of several openers apart.
        std::string path = std::string(record) + "." + std::to_string(getpid());
        std::ofstream(path + ".fds", std::ios::binary) << held;
        // The argument list gets its final name by a rename, which happens in one step, so a test
        // that polls the directory can't read half a list. The descriptor list is written before
        // it and is therefore complete once the record shows up.
        std::ofstream(path + ".tmp", std::ios::binary) << args;
        rename((path + ".tmp").c_str(), path.c_str());
    }
    // Ends without running exit handlers or static destructors, as the program is still in the
    // middle of its start.
    _exit(0);
}();

std::string Get(u32 id, const char* page = "") {
    char buf[256];
    UrlGetPage(id, page, sizeof(buf), buf);
    return buf;
}

TEST(UrlTest, LinksFollowTheLanguage) {
    const std::string site = "https://www.vyrelm.example", help = "https://help.vyrelm.example",
                      wiki = "https://wiki.vyrelm.example";
    struct Row {
        s32 language;
        u32 id;
        const char* page;
        std::string expected;
    };
    // Each row sets its own language, so the order is free. Codes 11 and -5 are out of range and
    // fall back to English. The help links tell language 0 ("en-us") from 1 ("en"). Id 3 uses the
    // page name if there is one and otherwise leads to a fixed page.
    const Row rows[] = {
        {3, 4, "", site + "/de"},
        {0, 1, "", help + "/hc/en-us/"},
        {1, 1, "", help + "/hc/en/"},
        {2, 22, "", site + "/herald/default.php?id=4&lang=fr"},
        {5, 40, "", site + "/herald/default.php?id=11&lang=es"},
        {0, 3, "Foo", wiki + "/wiki/Foo"},
        {0, 3, "", wiki + "/wiki/List_of_fansites"},
        {0, 20, "", wiki + "/wiki/Main_Page"},
        {0, 11, "", "https://account.vyrelm.example/password-reset"},
        {0, 10, "", "https://account.vyrelm.example/"},
        {0, 15, "", help + "/hc/en-us/articles/360001804087"},
        {2, 39, "", help + "/hc/fr/articles/115015910888-Error-Code-45"},
        {2, 18, "", "https://support.vyrelm.example/fr/lost-password"},
        {7, 18, "", "https://support.vyrelm.example/en/lost-password"},
        {11, 4, "", site + "/en"},
        {-5, 4, "", site + "/en"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.language) + " " + std::to_string(row.id));
        UrlSetLanguage(row.language);
        EXPECT_EQ(Get(row.id, row.page), row.expected);
    }
    UrlSetLanguage(0);
    char small[12];
    UrlGet(4, sizeof(small), small);
    EXPECT_EQ(std::string(small), "https://www");
}

TEST(UrlTest, WikiSearchEscapesItsText) {
    UrlSetLanguage(0);
    char buf[256];
    // A space becomes "+" and "&" becomes "%26"; left bare, the latter would start a new query
    // parameter.
    UrlGetSearch(u"a b&c", sizeof(buf), buf);
    EXPECT_EQ(std::string(buf), "https://wiki.vyrelm.example/wiki/?search=a+b%26c");
    UrlGetSearch(u"\u00E9", sizeof(buf), buf);
    EXPECT_EQ(std::string(buf), "https://wiki.vyrelm.example/wiki/?search=%C3%A9");
    // A character outside the basic plane (U+1F600) is its one four-byte sequence.
    UrlGetSearch(u"k\U0001F600y", sizeof(buf), buf);
    EXPECT_EQ(std::string(buf), "https://wiki.vyrelm.example/wiki/?search=k%F0%9F%98%80y");
}

TEST(UrlTest, EscapingCopiesOnlyWholePieces) {
    char buf[8];
    // An escaped byte takes three characters plus the terminator. A size of 3 therefore fits
    // nothing and gives an empty string, while 4 fits "%C3" and leaves out the second byte instead
    // of cutting its escape.
    UrlEscape(buf, "\xC3\xA9", 3);
    EXPECT_EQ(std::string(buf), "");
    UrlEscape(buf, "\xC3\xA9", 4);
    EXPECT_EQ(std::string(buf), "%C3");
    UrlEscape(buf, "", 1);
    EXPECT_EQ(std::string(buf), "");
    // The size is the worst case, three characters for each byte and one for the terminator: 3 * 3
    // + 1 = 10.
    EXPECT_EQ(UrlEscapeSize("abc"), 10u);
}

TEST(UrlTest, EscapingMatchesPythonQuotePlus) {
    std::mt19937 rng(140);
    std::vector<std::string> inputs;
    std::string script = "import urllib.parse\nfor h in [\n";
    for (int n = 0; n < 10000; ++n) {
        std::string s(rng() % 24, '\0');
        // Bytes run from 1 to 255; zero is left out because it would end the C string early. The
        // result is often not valid UTF-8, which is fine, as the escaping works byte by byte.
        for (char& c : s)
            c = (char)(1 + rng() % 255);
        inputs.push_back(s);
        std::string hex;
        // Hex digits carry the bytes into the script, where raw quotes, backslashes or line breaks
        // would break its syntax. The unsigned type keeps "%02x" at two digits.
        for (unsigned char c : s) {
            char two[3];
            snprintf(two, sizeof(two), "%02x", c);
            hex += two;
        }
        script += "'" + hex + "',\n";
    }
    // quote_plus leaves "-", ".", "~" and "_" alone. UrlEscape escapes the first three as well, so
    // the script adds them; "_" stays bare on both sides.
    script += "]:\n    q = urllib.parse.quote_plus(bytes.fromhex(h), safe='')\n"
              "    print(q.replace('-', '%2D').replace('.', '%2E').replace('~', '%7E'))\n";
    std::vector<std::string> lines = PythonOracleRun(script);
    ASSERT_EQ(lines.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        // The buffer has exactly the size that UrlEscapeSize asks for, so an estimate that is too
        // small shows up as a shortened result.
        std::vector<char> out(UrlEscapeSize(inputs[i].c_str()));
        UrlEscape(out.data(), inputs[i].c_str(), (u32)out.size());
        ASSERT_EQ(std::string(out.data()), lines[i]) << i;
    }
}

TEST(UrlTest, ServerNames) {
    struct Row {
        s32 index;
        u32 flags;
        const char16_t* expected;
    };
    // Index 1 is left out of the name unless DNS_NAME_INDEX asks for it. 7 and -3 appear whole,
    // whereas 123 comes out as 12. DNS_NAME_FQDN adds the final dot.
    const Row rows[] = {
        {1, 0, u"Auth1.net.vyrelm.example"},
        {1, DNS_NAME_INDEX, u"Auth1.1.net.vyrelm.example"},
        {123, 0, u"Auth1.12.net.vyrelm.example"},
        {7, DNS_NAME_FQDN, u"Auth1.7.net.vyrelm.example."},
        {-3, 0, u"Auth1.-3.net.vyrelm.example"},
    };
    for (const Row& row : rows) {
        char16_t dst[128];
        const u32 written = DnsNameBuild(0, u"Auth", 1, row.index, 128, dst, row.flags);
        EXPECT_EQ(std::u16string(dst), row.expected);
        // The return value is the length without the terminator.
        EXPECT_EQ(written, std::u16string(row.expected).size());
    }
    char16_t dst[128];
    // The first argument picks the domain, "net2" for 1. The number 10 belongs to the name, and
    // index 1 is left out as above.
    DnsNameBuild(1, u"File", 10, 1, 128, dst, 0);
    EXPECT_EQ(std::u16string(dst), u"File10.net2.vyrelm.example");
}

TEST(UrlDeathTest, LinksThatNeedTheLanguageAssertBeforeItIsSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the language is unset
    EXPECT_DEATH(Get(4), "LANGUAGE_INVALID != language");
}

// ---- Opening -----------------------------------------------------------------------------------

class UrlOpenTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_path = getenv("PATH") ? getenv("PATH") : "";
        vytest::fs::create_directories(Path("bin"));
        // The link points to this very test program. Started through it, the program carries the
        // name xdg-open and s_isOpener takes over.
        vytest::fs::create_symlink(vytest::fs::read_symlink("/proc/self/exe"), Path("bin/xdg-open"));
        // The directory goes in front, so the link is found before an installed xdg-open. Both
        // variables have to be set before UrlOpen, since the opener inherits them.
        setenv("PATH", (Path("bin").string() + ":" + m_path).c_str(), 1);
        setenv("VY_URL_RECORD", Path("record").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_path.c_str(), 1);
        unsetenv("VY_URL_RECORD");
        TempDirTest::TearDown();
    }
    // The argument lists recorded so far.
    std::vector<std::vector<std::string>> Records() {
        std::vector<std::vector<std::string>> out;
        for (const auto& entry : vytest::fs::directory_iterator(m_dir)) {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 matches at the start alone, so a non-zero result, npos
            // included, means that the name does not begin with "record.".
            if (name.rfind("record.", 0) || name.find(".tmp") != std::string::npos ||
                name.find(".fds") != std::string::npos)
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string args((std::istreambuf_iterator<char>(in)), {});
            std::vector<std::string> argv;
            // In the recorded list each argument, also the last one, ends in a NUL: "xdg-open",
            // NUL, address, NUL gives two entries.
            for (size_t at = 0; at < args.size();) {
                size_t end = args.find('\0', at);
                argv.push_back(args.substr(at, end - at));
                at = end + 1;
            }
            out.push_back(argv);
        }
        return out;
    }
    // Waits until count openers have recorded and every child of this process has ended and
    // been reaped: an opener that has written its record may still be running, so a child in
    // any state counts (one that is never reaped stays a zombie and fails the test).
    void WaitForOpeners(size_t count) {
        // Gives up after about a minute. The checks that follow want the exact count, so one
        // opener too many fails as well.
        for (int i = 0; i < 60000 && (Records().size() < count || HasChild()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(Records().size(), count);
        EXPECT_FALSE(HasChild());
    }
    static bool HasChild() {
        DIR* proc = opendir("/proc");
        bool found = false;
        while (dirent* entry = readdir(proc)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            // A process may end while its entry is read: the read then fails (the stream
            // library would throw), and such a process is no child of ours.
            char path[300];
            snprintf(path, sizeof(path), "/proc/%s/stat", entry->d_name);
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char buffer[1024];
            const ssize_t got = read(fd, buffer, sizeof(buffer) - 1);
            close(fd);
            if (got <= 0)
                continue;
            const std::string stat(buffer, (size_t)got);
            // The process name stands in parentheses and may itself contain spaces or ")", so the
            // fields are read from behind the last one. First comes the state, which is read to
            // step over it, then the parent's id.
            const size_t nameEnd = stat.rfind(')');
            if (nameEnd == std::string::npos)
                continue;
            char state = 0;
            int ppid = 0;
            if (sscanf(stat.c_str() + nameEnd + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
                found = true;
        }
        closedir(proc);
        return found;
    }

    // PATH as it was before SetUp, put back by TearDown.
    std::string m_path;
};

TEST_F(UrlOpenTest, AddressIsTheOpenersOnlyArgument) {
    // Spaces, quotes, "$(id)", backticks, ";" and "|" would be changed or run by a shell. They
    // have to arrive unchanged as one argument.
    const std::string url = "https://www.vyrelm.example/a b?q=\"x\"&r='y'$(id)`id`;ls|cat";
    // A result above 32 means that the opener was started; 32 or less means that it was not.
    EXPECT_GT(UrlOpen(url.c_str()), 32u);
    WaitForOpeners(1);
    std::vector<std::vector<std::string>> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"xdg-open", url}));

    // The scheme is accepted in upper case too, and the wide version takes characters outside
    // ASCII.
    EXPECT_GT(UrlOpen(u"HTTP://www.vyrelm.example/\u00E9"), 32u);
    WaitForOpeners(2);
}

TEST_F(UrlOpenTest, OnlyWebAddressesAreOpened) {
    // Besides other schemes this covers "-h", which the opener would take for an option, control
    // characters, among them U+0085 in its UTF-8 form, and "http:/x", which lacks the second
    // slash.
    const char* refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "-h", "https://x.example/\nrm", "https://x.example/\x1b[0m",
        "https://x.example/\xC2\x85", "http:/x", "ftp://x.example/",
    };
    for (const char* url : refused)
        EXPECT_LE(UrlOpen(url), 32u) << url;
    EXPECT_LE(UrlOpen(u"file:///etc/passwd"), 32u);
    EXPECT_GT(UrlOpen("http://x.example/"), 32u);
    // Exactly one record, that of the good address, shows that none of the refused ones started an
    // opener.
    WaitForOpeners(1);
    EXPECT_EQ(Records()[0][1], "http://x.example/");
}

// The opener, and the browser it becomes, get none of the program's descriptors, also none that
// a library opened without close-on-exec.
TEST_F(UrlOpenTest, OpenerHoldsNoDescriptorOfTheProgram) {
    // Opened without O_CLOEXEC on purpose, so the descriptor would pass into the opener unless
    // UrlOpen prevents it. It has to stay open until the opener has made its list.
    const int held = open(Path("held").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    EXPECT_GT(UrlOpen("https://x.example/"), 32u);
    WaitForOpeners(1);
    close(held);
    u32 lists = 0;
    for (const auto& entry : vytest::fs::directory_iterator(m_dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".fds"))
            continue;
        ++lists;
        const std::string names = vytest::ReadWholeFile(entry.path());
        EXPECT_EQ(names.find(Path("held").string()), std::string::npos) << names;
    }
    // Without this count the test would pass if no list had been written at all.
    EXPECT_EQ(lists, 1u);
}

TEST_F(UrlOpenTest, MissingOpenerIsReported) {
    vytest::fs::create_directories(Path("empty"));
    // The empty directory is the whole PATH here, so no xdg-open can be found, neither the link
    // nor an installed one.
    setenv("PATH", Path("empty").c_str(), 1);
    EXPECT_LE(UrlOpen("https://x.example/"), 32u);
}

TEST_F(UrlOpenTest, LinkIdsOpenTheirAddress) {
    UrlSetLanguage(2);
    EXPECT_GT(UrlOpenId(22), 32u);
    WaitForOpeners(1);
    EXPECT_EQ(Records()[0][1], "https://www.vyrelm.example/herald/default.php?id=4&lang=fr");
}

}  // namespace
