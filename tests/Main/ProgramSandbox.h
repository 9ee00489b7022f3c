// A fixture that runs the built Vy as a whole: each test starts it from a private copy with a
// private home, runtime, configuration and temporary folder (the data folder is named but left
// for the program or the test to make), so that tests can run side by side.
//   CProgramSandbox(prefix)  folders under a fresh /tmp/<prefix>XXXXXX
//   Environment()            this process's environment with the private folders in place
//   Start(args[, changes])   spawns the copy; Wait / WaitFor collect its exit code
//   Log()                    the text of the copy's log beside it
#pragma once

#include "Base/Compress/Compress.h"
#include "Base/Services/Url.h"
#include "Const/ConstManifest.h"
#include "Support/PyPeer.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace main_test {

class CProgramSandbox : public testing::Test {
protected:
    explicit CProgramSandbox(const char* prefix) : m_prefix(prefix) {}

    void SetUp() override {
        std::string pattern = "/tmp/" + m_prefix + "XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_root = pattern;
        m_bin = m_root / "bin";
        m_run = m_root / "run";
        m_data = m_root / "data";
        std::filesystem::create_directories(m_bin);
        std::filesystem::create_directories(m_root / "home" / ".config");
        std::filesystem::create_directory(m_run);
        std::filesystem::create_directory(m_root / "tmp");
        std::filesystem::permissions(m_run, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // The program writes beside itself, so each test runs its own copy (a hard link when
        // the folders share a file system).
        std::error_code error;
        std::filesystem::create_hard_link(VY_PROGRAM, m_bin / "Vy", error);
        if (error)
            std::filesystem::copy_file(VY_PROGRAM, m_bin / "Vy");
    }

    // A copy that a failed test left running is killed before its folders go: it must not go on
    // without its files or display after the test.
    void TearDown() override {
        for (const pid_t pid : m_started) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

    // A file server for the program's start-up update (tests/Support/peers/file_peer.py): it
    // announces this build's program and an empty dependency table, so that the update finds
    // nothing to fetch and the game starts. It listens on the file servers' port at a loopback
    // address of this test's own; the program's lookups reach it through VY_TEST_HOSTS. The
    // installation is recorded at the private copy, so that the start is not a fresh install.
    bool ServeStartUpdate() {
        static u32 s_peers;
        const u32 pid = (u32)getpid();
        const std::string addr = "127." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid & 0xFF) + "." +
                                 std::to_string(2 + (++s_peers % 250));
        constexpr u32 TABLE_FILE = 0x4100;
        const std::vector<u8> table(4, 0);
        std::vector<u8> packed(table.size() + 64);
        u32 bytes = 0;
        CmpCompress(packed.data(), &bytes, table.data(), (u32)table.size(), nullptr, 0, 0);
        packed.resize(bytes);
        char key[16];
        std::snprintf(key, sizeof(key), "%x", TABLE_FILE);
        const std::string json = "{\"primary\": " + std::to_string(FC_PORT) + ", \"hosts\": [{\"name\": \"A\", \"addr\": \"" +
                                 addr + "\", \"ports\": [\"primary\"], \"info\": [7, " + std::to_string(TABLE_FILE) +
                                 ", " + std::to_string(CONST_MANIFEST_VERSION) + ", 0]}], \"files\": {\"" + key +
                                 "\": {\"data\": \"" + Hex(packed) + "\", \"output\": \"" + Hex(table) + "\"}}}";
        const std::string path = (m_root / "file_peer.json").string();
        std::ofstream(path) << json;
        if (!m_filePeer.StartFile(VY_TEST_PEERS_DIR "/file_peer.py", {path}))
            return false;
        if (m_filePeer.ReadLine(30000).rfind("ports", 0) != 0)
            return false;
        char16_t wide[128];
        DnsNameBuild(0, u"File", 1, 1, 128, wide, 0);
        std::string host;
        for (const char16_t* c = wide; *c; ++c)
            host += (char)*c;
        m_testHosts = "VY_TEST_HOSTS=" + host + "=" + addr;
        std::filesystem::create_directories(m_root / "home" / ".config" / "Quillfen");
        std::ofstream(m_root / "home" / ".config" / "Quillfen" / "Registry.ini")
            << "[Software\\Quillfen\\Vyrelm]\nPath=" << (m_bin / "Vy").string() << "\n";
        return true;
    }

    // The environment of this process with the test's private folders in place of the user's.
    std::vector<std::string> Environment() const {
        std::vector<std::string> env;
        for (char** at = environ; *at; ++at) {
            const std::string entry = *at;
            bool replaced = false;
            for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "TMPDIR="})
                replaced = replaced || !entry.compare(0, strlen(name), name);
            if (!replaced)
                env.push_back(entry);
        }
        env.push_back("HOME=" + (m_root / "home").string());
        env.push_back("XDG_RUNTIME_DIR=" + m_run.string());
        env.push_back("XDG_CONFIG_HOME=" + (m_root / "home" / ".config").string());
        env.push_back("XDG_DATA_HOME=" + m_data.string());
        env.push_back("TMPDIR=" + (m_root / "tmp").string());
        std::erase_if(env, [](const std::string& entry) { return entry.rfind("VY_TEST_HOSTS=", 0) == 0; });
        if (!m_testHosts.empty())
            env.push_back(m_testHosts);
        return env;
    }

    // Spawns the private copy (or another file of its folder) with the arguments and the private
    // environment; entries of changes ("NAME=value") replace the variables of the same name. A
    // named errorFile takes the program's standard error.
    pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& changes = {},
                const std::filesystem::path& errorFile = {}, const char* file = "Vy") const {
        std::string program = (m_bin / file).string();
        std::vector<std::string> env = Environment();
        for (const std::string& change : changes) {
            const std::string name = change.substr(0, change.find('=') + 1);
            std::erase_if(env, [&](const std::string& entry) { return !entry.compare(0, name.size(), name); });
            env.push_back(change);
        }
        std::vector<std::string> argCopy = args;
        std::vector<char*> argv{program.data()}, envp;
        for (std::string& arg : argCopy)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        if (pid > 0)
            m_started.push_back(pid);
        return pid;
    }

    // The exit code of an ended child, or 128 plus the signal that ended it.
    static int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

    // Waits as long as the child runs.
    static int Wait(pid_t pid) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return ExitCode(status);
    }

    // The exit code, or -1 when the process did not end within limitMs (it is killed then).
    static int WaitFor(pid_t pid, int limitMs) {
        for (int waited = 0;; waited += 10) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                return ExitCode(status);
            if (waited >= limitMs) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string Log() const {
        std::ifstream stream(m_bin / "Vy.log");
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    std::filesystem::path m_root, m_bin, m_run, m_data;

private:
    static constexpr u32 FC_PORT = 6112;  // the file servers' port

    static std::string Hex(const std::vector<u8>& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (u8 b : bytes) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

    std::string   m_prefix;
    vytest::PyPeer m_filePeer;
    // The copies started, which waitpid tells apart from processes that are not this one's
    // children (those it has already collected).
    mutable std::vector<pid_t> m_started;
    std::string   m_testHosts;
};

}  // namespace main_test
