#include "Base/Os/OsCred.h"

#include "Base/Rtl/Guid.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct ReadResult {
    int            calls = 0;
    bool           found = false;
    std::u16string user;
    std::u16string password;
};

void ReadProc(const OsCredLogin* login, void* userData) {
    ReadResult* result = static_cast<ReadResult*>(userData);
    ++result->calls;
    result->found = login != nullptr;
    if (login) {
        result->user = login->userName;
        result->password = login->password;
    }
}

ReadResult Read() {
    ReadResult result;
    OsCredRead(ReadProc, &result);
    return result;
}

struct DoneResult {
    int  calls = 0;
    bool ok = false;
};

void DoneProc(bool ok, void* userData) {
    DoneResult* result = static_cast<DoneResult*>(userData);
    ++result->calls;
    result->ok = ok;
}

std::string Utf8(const std::u16string& text) {
    std::string out(text.size() * 3 + 1, 0);
    out.resize(StrUtf8Encode(out.data(), text.c_str(), (u32)out.size()));
    return out;
}

// Every file below root with its size and modification time.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat info;
        if (lstat(it->path().c_str(), &info) == 0)
            files[it->path().string()] =
                std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
                std::to_string(info.st_mtim.tv_nsec);
    }
    return files;
}

// Runs a shell command and gives back its standard output and exit status.
std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, got);
    int code = pclose(pipe);
    if (status)
        *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    return out;
}

bool HaveProgram(const char* name) {
    return Shell(std::string("command -v ") + name + " >/dev/null 2>&1 && echo yes") == "yes\n";
}

std::string ProductUtf8() {
    return Utf8(ProductGetName());
}

}  // namespace

// The body of the next test, run by it in folders of its own.
TEST(OsCred, WithoutSecretServiceInner) {
    if (!getenv("VY_CRED_NO_SERVICE"))
        GTEST_SKIP() << "runs only inside OsCred.WithoutSecretServiceNothingIsStoredOrRead";
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    DoneResult write;
    EXPECT_EQ(OsCredWrite(u"alice", u"secret", DoneProc, &write), 0u);
    EXPECT_EQ(write.calls, 1);
    EXPECT_FALSE(write.ok);
    ReadResult read = Read();
    EXPECT_EQ(read.calls, 1);
    EXPECT_FALSE(read.found);
    DoneResult erase;
    EXPECT_EQ(OsCredDelete(DoneProc, &erase), 0u);
    EXPECT_EQ(erase.calls, 1);
    EXPECT_FALSE(erase.ok);

    // Unset, with no bus socket where GIO would look: no bus is started either.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(OsCredWrite(u"alice", u"secret", nullptr, nullptr), 0u);
    EXPECT_FALSE(Read().found);
}

// Without a session bus nothing is stored, read or deleted, and nothing lands in the home,
// configuration, data, cache, state or runtime folders. The test program runs again in folders
// that this test made and that nothing else knows of, so that no other program writing to a home
// meanwhile (a compiler cache, another test) is taken for the saved-login layer.
TEST(OsCred, WithoutSecretServiceNothingIsStoredOrRead) {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = 0;
    const fs::path root = fs::path(testing::TempDir()) / ("cred_none_" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path home = root / "home";
    for (const char* folder : {"home/.config", "home/.local/share", "home/.local/state", "home/.cache", "run"})
        fs::create_directories(root / folder);
    chmod((root / "run").c_str(), 0700);
    const auto before = Snapshot(root);
    ASSERT_FALSE(before.empty());

    const std::string script =
        "export VY_TEST_PRIVATE_ROOT='" + root.string() + "' HOME='" + home.string() + "' XDG_CONFIG_HOME='" +
        (home / ".config").string() + "' XDG_DATA_HOME='" + (home / ".local/share").string() +
        "' XDG_STATE_HOME='" + (home / ".local/state").string() + "' XDG_CACHE_HOME='" + (home / ".cache").string() +
        "' XDG_RUNTIME_DIR='" + (root / "run").string() + "' VY_CRED_NO_SERVICE=1 DBUS_SESSION_BUS_ADDRESS=disabled:; "
        "unset DISPLAY WAYLAND_DISPLAY; "
        "exec timeout 120 '" + std::string(self) + "' --gtest_filter=OsCred.WithoutSecretServiceInner 2>&1";
    int status = -1;
    const std::string out = Shell(script, &status);
    const auto after = Snapshot(root);
    fs::remove_all(root);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
    EXPECT_EQ(after, before);
}

// The body of the next test, run by it inside a private session bus with an unlocked keyring.
TEST(OsCredSecretService, Inner) {
    if (!getenv("VY_CRED_INNER"))
        GTEST_SKIP() << "runs only inside OsCredSecretService.AgainstGnomeKeyring";
    const std::string product = ProductUtf8();
    const std::string lookup = "secret-tool lookup product '" + product + "'";
    const std::string search = "secret-tool search --all product '" + product + "' 2>&1";
    auto itemCount = [&] {
        std::string out = Shell(search);
        size_t count = 0;
        for (size_t at = out.find("[/"); at != std::string::npos; at = out.find("[/", at + 1))
            ++count;
        return count;
    };

    // Written here, found by secret-tool; written twice, one item, the second.
    const std::u16string password = u"p\u00e4ss w\u00f6rd \U0001F600";
    ASSERT_EQ(OsCredWrite(u"alice", password.c_str(), nullptr, nullptr), 1u);
    EXPECT_EQ(Shell(lookup), "p\xC3\xA4ss w\xC3\xB6rd \xF0\x9F\x98\x80");
    DoneResult write;
    ASSERT_EQ(OsCredWrite(u"bob", u"second", DoneProc, &write), 1u);
    EXPECT_TRUE(write.ok);
    EXPECT_EQ(write.calls, 1);
    EXPECT_EQ(itemCount(), 1u);
    EXPECT_EQ(Shell(lookup), "second");
    ReadResult read = Read();
    EXPECT_EQ(read.calls, 1);
    ASSERT_TRUE(read.found);
    EXPECT_EQ(read.user, u"bob");
    EXPECT_EQ(read.password, u"second");

    // A store that fails (a user name too long to store) leaves the saved login as it was.
    const std::u16string longName(1100, u'n');
    DoneResult refused;
    EXPECT_EQ(OsCredWrite(longName.c_str(), u"third", DoneProc, &refused), 0u);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(itemCount(), 1u);
    read = Read();
    ASSERT_TRUE(read.found);
    EXPECT_EQ(read.user, u"bob");
    EXPECT_EQ(read.password, u"second");
    // The same user again: the item is replaced, not lost.
    ASSERT_EQ(OsCredWrite(u"bob", u"again", nullptr, nullptr), 1u);
    EXPECT_EQ(itemCount(), 1u);
    EXPECT_EQ(Shell(lookup), "again");

    // Deleted: gone for secret-tool too; a second delete finds nothing.
    DoneResult erase;
    EXPECT_EQ(OsCredDelete(DoneProc, &erase), 1u);
    EXPECT_TRUE(erase.ok);
    int status = 0;
    Shell(lookup + " 2>/dev/null", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(OsCredDelete(nullptr, nullptr), 0u);
    EXPECT_FALSE(Read().found);

    // Stored by secret-tool, read here (with a supplementary-plane character).
    Shell("printf 'from tool \\360\\237\\230\\200' | secret-tool store --label=t product '" + product + "' user carol");
    read = Read();
    ASSERT_TRUE(read.found);
    EXPECT_EQ(read.user, u"carol");
    EXPECT_EQ(read.password, u"from tool \U0001F600");

    // An empty and an undecodable secret read as no login.
    ASSERT_EQ(OsCredWrite(u"dave", u"", nullptr, nullptr), 1u);
    EXPECT_EQ(itemCount(), 1u);
    EXPECT_FALSE(Read().found);
    Shell("printf '\\377\\376bad' | secret-tool store --label=t product '" + product + "' user erin");
    read = Read();
    EXPECT_EQ(read.calls, 1);
    EXPECT_FALSE(read.found);
    EXPECT_EQ(OsCredDelete(nullptr, nullptr), 1u);

    // A locked default collection: nothing is read, written or deleted, and no unlock prompt is
    // asked for (secret-tool lookup would ask the service for one here).
    ASSERT_EQ(OsCredWrite(u"frank", u"kept", nullptr, nullptr), 1u);
    std::string alias = Shell("dbus-send --session --dest=org.freedesktop.secrets --print-reply /org/freedesktop/secrets "
                              "org.freedesktop.Secret.Service.ReadAlias string:default");
    size_t quote = alias.find("object path \"");
    ASSERT_NE(quote, std::string::npos) << alias;
    std::string collection = alias.substr(quote + 13, alias.find('"', quote + 13) - quote - 13);
    Shell("dbus-send --session --dest=org.freedesktop.secrets --print-reply /org/freedesktop/secrets "
          "org.freedesktop.Secret.Service.Lock array:objpath:" + collection + " >/dev/null", &status);
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(Read().found);
    EXPECT_EQ(OsCredWrite(u"grace", u"new", nullptr, nullptr), 0u);
    EXPECT_EQ(OsCredDelete(nullptr, nullptr), 0u);
}

TEST(OsCredSecretService, AgainstGnomeKeyring) {
    if (!HaveProgram("dbus-run-session") || !HaveProgram("gnome-keyring-daemon") || !HaveProgram("secret-tool"))
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool is missing (scripts/setup installs "
                        "dbus, gnome-keyring and libsecret-tools)";
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = 0;
    fs::path home = fs::path(testing::TempDir()) / ("cred_home_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "run");
    chmod((home / "run").c_str(), 0700);
    std::string script =
        "export HOME='" + home.string() + "' XDG_RUNTIME_DIR='" + (home / "run").string() +
        "' XDG_DATA_HOME='" + (home / "data").string() + "' VY_CRED_INNER=1; "
        "timeout 120 dbus-run-session -- sh -c '"
        "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
        "exec \"$0\" --gtest_filter=OsCredSecretService.Inner' '" + std::string(self) + "' 2>&1";
    int status = -1;
    std::string out = Shell(script, &status);
    fs::remove_all(home);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
    // The bus logs every service it starts: no prompter was asked for.
    EXPECT_EQ(out.find("SystemPrompter"), std::string::npos) << out;
}

TEST(OsGuid, HundredThousandDistinctVersion4GuidsReadByPython) {
    constexpr u32 COUNT = 100000;
    std::string path = testing::TempDir() + "guids_" + std::to_string(getpid()) + ".txt";
    std::set<std::string> seen;
    {
        std::ofstream file(path);
        for (u32 index = 0; index < COUNT; ++index) {
            Guid guid;
            ASSERT_TRUE(OsGuidCreate(&guid));
            char16_t text[40];
            GuidToString(&guid, 40, text);
            std::string narrow(text, text + 36);
            seen.insert(narrow);
            file << narrow << "\n";
        }
    }
    EXPECT_EQ(seen.size(), COUNT);
    std::vector<std::string> lines = PythonOracleRun(
        "import uuid\n"
        "bad = 0\n"
        "count = 0\n"
        "for line in open('" + path + "'):\n"
        "    u = uuid.UUID(line.strip())\n"
        "    count += 1\n"
        "    if u.version != 4 or u.variant != uuid.RFC_4122:\n"
        "        bad += 1\n"
        "print(count, bad)\n");
    unlink(path.c_str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::to_string(COUNT) + " 0");
}

TEST(OsIdentity, ComputerAndUserNamesMatchPython) {
    std::vector<std::string> lines = PythonOracleRun(
        "import os, pwd, socket\n"
        "print(socket.gethostname().split('.')[0].upper()[:15])\n"
        "print(pwd.getpwuid(os.geteuid()).pw_name)\n");
    ASSERT_EQ(lines.size(), 2u);
    char16_t name[32];
    OsGetComputerName(32, name);
    EXPECT_EQ(Utf8(name), lines[0]);
    OsGetUserName(32, name);
    EXPECT_EQ(Utf8(name), lines[1].substr(0, 31));

    // Cut to chars - 1 and terminated.
    char16_t small[3] = {u'x', u'x', u'x'};
    OsGetComputerName(3, small);
    EXPECT_EQ(Utf8(small), lines[0].substr(0, 2));
    OsGetUserName(3, small);
    EXPECT_EQ(Utf8(small), lines[1].substr(0, 2));
}

TEST(OsIdentity, OpenSecurityLeavesTheFileMode) {
    std::string path = testing::TempDir() + "open_security_" + std::to_string(getpid());
    {
        std::ofstream file(path);
        file << "x";
    }
    chmod(path.c_str(), 0600);
    std::u16string wide(path.begin(), path.end());
    OsFileSetOpenSecurity(wide.c_str());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    unlink(path.c_str());
}
