// Self-patching: the signature check of new images, the file replacement and the whole exchange
// between the old program, its staged copy and the restarted program (copies of patchprobe in a
// temporary folder, a test key of our own; signatures made with nettle, an independent Ed25519).
#include "Base/Os/OsPatch.h"

#include "Base/Os/OsTest.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Log.h"

#include "PatchProbeImage.h"

#include "Support/RunCommand.h"
#include "Support/FreshProcess.h"
#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <nettle/eddsa.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;
using vytest::ReadWholeFile;

// RFC 8032, section 7.1, tests 1 and 2.
constexpr char KEY1_SECRET[] = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr char KEY1_PUBLIC[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr char KEY2_SECRET[] = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

Bytes KeyFromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoul(hex.substr(i, 2), nullptr, 16);
    return out;
}

Bytes PublicOf(const Bytes& secret) {
    u8 pub[ED25519_KEY_SIZE];
    ed25519_sha512_public_key(pub, (const u8*)secret.data());
    return Bytes((const char*)pub, sizeof(pub));
}

// program followed by its signature block.
Bytes Sign(const Bytes& program, const Bytes& secret) {
    Bytes pub = PublicOf(secret);
    u8 signature[ED25519_SIGNATURE_SIZE];
    ed25519_sha512_sign((const u8*)pub.data(), (const u8*)secret.data(), program.size(), (const u8*)program.data(),
                        signature);
    OsPatchSignBlock block;
    std::memcpy(block.magic, OS_PATCH_SIGN_MAGIC, sizeof(block.magic));
    block.imageBytes = program.size();
    std::memcpy(block.signature, signature, sizeof(signature));
    return program + Bytes((const char*)&block, sizeof(block));
}

void WriteFile(const fs::path& path, const Bytes& bytes, fs::perms mode = fs::perms(0644)) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, mode);
}

u32 Check(const Bytes& image, const Bytes& key) {
    return OsPatchCheckImage(image.data(), (u32)image.size(), key.empty() ? nullptr : (const u8*)key.data());
}

TEST(OsPatchSign, TheTestKeysMatchTheirPublishedPublicHalves) {
    EXPECT_EQ(PublicOf(KeyFromHex(KEY1_SECRET)), KeyFromHex(KEY1_PUBLIC));
}

TEST(OsPatchSign, OnlyASignedExecutableForThisMachineIsAccepted) {
    const Bytes key1 = KeyFromHex(KEY1_SECRET);
    const Bytes pub1 = PublicOf(key1);
    const Bytes& program = PatchProbeImage();
    ASSERT_GT(program.size(), 4096u);
    const Bytes signedImage = Sign(program, key1);
    EXPECT_EQ(Check(signedImage, pub1), program.size());

    auto flipped = [](Bytes bytes, size_t at) {
        bytes[at] = (char)(bytes[at] ^ 0x01);
        return bytes;
    };
    auto patched = [](Bytes bytes, size_t at, const Bytes& with) { return bytes.replace(at, with.size(), with); };
    // An interpreter segment turned into nothing: a position-independent file without an
    // interpreter is a library, not a program.
    Bytes library = program;
    {
        u64 phoff;
        u16 phnum;
        std::memcpy(&phoff, library.data() + 32, 8);
        std::memcpy(&phnum, library.data() + 56, 2);
        for (u16 i = 0; i < phnum; ++i) {
            char* ph = library.data() + phoff + 56u * i;
            if (ph[0] == 3)
                ph[0] = 0;
        }
    }
    // The end of the loaded segments' bytes: the symbols and debug sections behind them may take
    // most of the file (half of it then still holds every segment).
    size_t segmentsEnd = 0;
    {
        u64 phoff;
        u16 phnum;
        std::memcpy(&phoff, program.data() + 32, 8);
        std::memcpy(&phnum, program.data() + 56, 2);
        for (u16 i = 0; i < phnum; ++i) {
            const char* ph = program.data() + phoff + 56u * i;
            u32 kind;
            u64 offset, bytes;
            std::memcpy(&kind, ph, 4);
            std::memcpy(&offset, ph + 8, 8);
            std::memcpy(&bytes, ph + 32, 8);
            if (kind == 1)
                segmentsEnd = std::max(segmentsEnd, (size_t)(offset + bytes));
        }
    }
    ASSERT_GT(segmentsEnd, 4096u);
    struct Row {
        const char* what;
        Bytes       image;
        Bytes       key;
    };
    const size_t end = signedImage.size();
    const Row rows[] = {
        {"unsigned", program, pub1},
        {"block cut by a byte", signedImage.substr(0, end - 1), pub1},
        {"block alone", signedImage.substr(program.size()), pub1},
        {"program cut, block kept", signedImage.substr(0, 4096) + signedImage.substr(program.size()), pub1},
        {"a program byte changed", flipped(signedImage, program.size() / 2), pub1},
        {"the signature changed", flipped(signedImage, end - 1), pub1},
        {"the length field changed", flipped(signedImage, program.size() + 8), pub1},
        {"the magic changed", flipped(signedImage, program.size()), pub1},
        {"another key signed it", Sign(program, KeyFromHex(KEY2_SECRET)), pub1},
        {"no key", signedImage, ""},
        {"signed text", Sign(Bytes(8192, 'x'), key1), pub1},
        {"signed 32-bit class", Sign(patched(program, 4, Bytes(1, '\x01')), key1), pub1},
        {"signed for another machine", Sign(patched(program, 18, Bytes("\x03\x00", 2)), key1), pub1},
        {"signed big-endian", Sign(patched(program, 5, Bytes(1, '\x02')), key1), pub1},
        {"signed library", Sign(library, key1), pub1},
        {"signed program whose segments run past its end", Sign(program.substr(0, segmentsEnd - 1), key1), pub1},
        {"signed program headers out of the file", Sign(patched(program, 32, Bytes("\xF0\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8)), key1), pub1},
        {"empty", "", pub1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Check(row.image, row.key), 0u);
    }
    EXPECT_EQ(OsPatchGetReleaseKey(), nullptr) << "the test build has no release key";
}

// The release script signs with the openssl command; its key is printed as the build setting.
TEST(OsPatchSign, TheReleaseScriptSignsImagesTheCheckAccepts) {
    char dir[] = "/tmp/vy-sign-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string key = std::string(dir) + "/release.pem";
    const std::string out = std::string(dir) + "/signed";
    vytest::RunCommand("openssl genpkey -algorithm ed25519 -out " + key);
    const std::string printed =
        vytest::RunCommand(std::string(VY_SCRIPTS_DIR) + "/sign-image " + key + " " + VY_PATCHPROBE + " " + out);
    const size_t at = printed.find("VY_RELEASE_PUBLIC_KEY=");
    ASSERT_NE(at, std::string::npos) << printed;
    const Bytes pub = KeyFromHex(printed.substr(at + 22, 64));
    ASSERT_EQ(pub.size(), 32u);
    const Bytes image = ReadWholeFile(out);
    EXPECT_EQ(Check(image, pub), PatchProbeImage().size());
    EXPECT_EQ(Check(image, PublicOf(KeyFromHex(KEY1_SECRET))), 0u);
    fs::remove_all(dir);
}

// ---- Files and processes ------------------------------------------------------------------------

std::mutex               s_logLock;
std::vector<std::string> s_logLines;

void CollectLog(u32, const char16_t* text) {
    std::lock_guard<std::mutex> hold(s_logLock);
    s_logLines.emplace_back(text, text + std::char_traits<char16_t>::length(text));
}

class OsPatchTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(LogSinkRegister(CollectLog));
        std::lock_guard<std::mutex> hold(s_logLock);
        s_logLines.clear();
    }
    void TearDown() override {
        LogSinkUnregister(CollectLog);
        OsPatchSetKeyForTest(nullptr);
        TempDirTest::TearDown();
    }

    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> hold(s_logLock);
        for (const std::string& line : s_logLines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // Starts program with args and the probe's settings, waits for it (not for what it starts).
    void RunProbe(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::vector<std::string> argStrings = {program.string()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argStrings)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e)
            envStrings.emplace_back(*e);
        envStrings.push_back("VY_PROBE_REPORT=" + Path("report").string());
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }

    // The report's lines once it has count of them (the started copies run on after the probe).
    std::vector<std::string> WaitForReport(size_t count) {
        std::vector<std::string> lines;
        for (int tries = 0; tries < 600; ++tries) {
            lines.clear();
            std::ifstream file(Path("report"));
            for (std::string line; std::getline(file, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

    static fs::perms Mode(const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::all;
    }
};

TEST_F(OsPatchTest, WritingReplacesTheWholeFileWithItsMode) {
    const fs::path file = Path("data.bin");
    const std::u16string wide = vytest::Wide(file);
    WriteFile(file, "old contents that are longer", fs::perms(0444));
    EXPECT_EQ(OsPatch(wide.c_str(), "abc", 3, 0), 1);
    EXPECT_EQ(ReadWholeFile(file), "abc");
    EXPECT_EQ(Mode(file), fs::perms(0644));
    EXPECT_EQ(OsPatch(wide.c_str(), nullptr, 0, 0), 1);
    EXPECT_EQ(ReadWholeFile(file), "");
    const Bytes& program = PatchProbeImage();
    EXPECT_EQ(OsPatch(wide.c_str(), program.data(), (u32)program.size(), 0), 1);
    EXPECT_EQ(ReadWholeFile(file), program);
    EXPECT_EQ(Mode(file), fs::perms(0755));
    // A folder in the way: nothing changes, and no temporary file stays behind.
    fs::create_directories(Path("in-the-way/child"));
    const std::u16string folder = vytest::Wide(Path("in-the-way"));
    EXPECT_EQ(OsPatch(folder.c_str(), "x", 1, 0), 0);
    EXPECT_TRUE(Logged("OsPatch: replacing"));
    size_t entries = std::distance(fs::directory_iterator(m_dir), fs::directory_iterator());
    EXPECT_EQ(entries, 2u);
}

TEST_F(OsPatchTest, RefusedImagesWriteAndStartNothing) {
    const Bytes key1 = KeyFromHex(KEY1_SECRET);
    const Bytes pub1 = PublicOf(key1);
    OsPatchSetKeyForTest((const u8*)pub1.data());
    const fs::path target = Path("X");
    WriteFile(target, PatchProbeImage() + "old", fs::perms(0755));
    const std::u16string wide = vytest::Wide(target);
    const Bytes signedImage = Sign(PatchProbeImage(), key1);
    const Bytes images[] = {
        Sign(PatchProbeImage(), KeyFromHex(KEY2_SECRET)),
        signedImage.substr(0, signedImage.size() - 10),
        PatchProbeImage(),
    };
    for (const Bytes& image : images) {
        EXPECT_EQ(OsPatchInstall(image.data(), (u32)image.size(), wide.c_str(), 1), 0);
        EXPECT_TRUE(Logged("OsPatch: image refused"));
    }
    // The release key of this build is none: even the test key's image is refused without the seam.
    OsPatchSetKeyForTest(nullptr);
    EXPECT_EQ(OsPatchInstall(signedImage.data(), (u32)signedImage.size(), wide.c_str(), 1), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadWholeFile(target), PatchProbeImage() + "old");
}

// The lock's folder comes from the environment: with no private runtime folder to be had (its
// name in the temporary folder taken by a file, or by another user) the lock is logged as
// missing and the start goes on, instead of ending the program on an assertion.
TEST_F(OsPatchTest, WithoutARuntimeFolderTheLockIsLoggedAsMissing) {
    VY_EXPECT_IN_FRESH_PROCESS([this] {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", m_dir.c_str(), 1);
        WriteFile(Path("vyrelm-runtime-" + std::to_string(geteuid())), "not a folder");
        OsPatchLock();
        EXPECT_TRUE(Logged("OsPatch: the patch lock cannot be taken"));
        OsPatchUnlockForTest();
    });
}

TEST_F(OsPatchTest, NormalStartEmptiesTheStagedImageAndDeletesLeftoversUpToTheFirstGap) {
    const fs::path program = Path("X");
    WriteFile(program, PatchProbeImage(), fs::perms(0755));
    WriteFile(Path("X.tmp"), "an earlier image", fs::perms(0444));  // write-protected
    for (const char* leftover : {"X.000", "X.001", "X.003"})
        WriteFile(Path(leftover), "left");
    RunProbe(program, {}, {});
    EXPECT_EQ(WaitForReport(1), std::vector<std::string>{"X|1|"});
    EXPECT_EQ(ReadWholeFile(Path("X.tmp")), "");
    EXPECT_FALSE(fs::exists(Path("X.000")));
    EXPECT_FALSE(fs::exists(Path("X.001")));
    EXPECT_TRUE(fs::exists(Path("X.003")));
}

// A program whose path leaves no room for the staging names in 260 characters: ".tmp" and ".000"
// would be cut to "X.t" and "X.0", files of other names. A start neither empties nor deletes
// them, and an install stages nothing.
TEST_F(OsPatchTest, NamesCutToFitAreNeitherWrittenNorDeleted) {
    constexpr size_t FOLDER_CHARS = MAX_PATH - 5;  // with "/X": 257 characters
    fs::path folder = m_dir;
    while (FOLDER_CHARS - folder.string().size() - 1 > 200)
        folder /= std::string(100, 'f');
    folder /= std::string(FOLDER_CHARS - folder.string().size() - 1, 'g');
    fs::create_directories(folder);
    const fs::path program = folder / "X";
    ASSERT_EQ(program.string().size(), MAX_PATH - 3);  // "X" + ".t" fills 259 characters
    WriteFile(program, PatchProbeImage(), fs::perms(0755));
    for (const char* other : {"X.t", "X.0"})
        WriteFile(folder / other, "the user's");
    RunProbe(program, {}, {});
    EXPECT_EQ(WaitForReport(1), std::vector<std::string>{"X|1|"});
    for (const char* other : {"X.t", "X.0"})
        EXPECT_EQ(ReadWholeFile(folder / other), "the user's") << other;

    const Bytes key1 = KeyFromHex(KEY1_SECRET);
    const Bytes pub1 = PublicOf(key1);
    OsPatchSetKeyForTest((const u8*)pub1.data());
    const Bytes image = Sign(PatchProbeImage(), key1);
    const std::u16string wide = vytest::Wide(program);
    VY_EXPECT_IN_FRESH_PROCESS([&] {
        EXPECT_EQ(OsPatchInstall(image.data(), (u32)image.size(), wide.c_str(), 0), 0);
        EXPECT_TRUE(Logged("OsPatch: no staging name fits beside"));
    });
    EXPECT_EQ(ReadWholeFile(folder / "X.t"), "the user's");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

// Waits until the restarted program has emptied the staged image and ended (it holds the lock
// until then; the report line comes after its start).
void WaitForEmpty(const fs::path& path) {
    for (int tries = 0; tries < 600 && (!fs::exists(path) || fs::file_size(path) != 0); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(OsPatchTest, SignedImageReplacesTheProgramWhichRestartsWithoutThePassword) {
    const Bytes key1 = KeyFromHex(KEY1_SECRET);
    const fs::path program = Path("X");
    WriteFile(program, PatchProbeImage() + "old build", fs::perms(0755));
    WriteFile(Path("new.img"), Sign(PatchProbeImage(), key1));
    std::string keyHex;
    for (unsigned char b : PublicOf(key1)) {
        char hex[3];
        snprintf(hex, sizeof(hex), "%02x", b);
        keyHex += hex;
    }
    // The address holds a character outside the basic plane, which each start passes on whole.
    RunProbe(program, {"-log", "-password", "secret", "-email=a\xf0\x9f\x98\x80@b"},
             {"VY_PROBE_IMAGE=" + Path("new.img").string(), "VY_PROBE_KEY=" + keyHex,
              "VY_PROBE_TARGET=" + program.string()});
    const std::vector<std::string> expected = {
        "X|1|-log -password secret -email=a\xf0\x9f\x98\x80@b",  // the test's own start
        "X|install|1",
        "X.tmp|0|-log -email=a\xf0\x9f\x98\x80@b -image",        // the staged copy, started with "-image"
        "X|1|-log -email=a\xf0\x9f\x98\x80@b -image",            // the new program, started by the staged copy
    };
    EXPECT_EQ(WaitForReport(expected.size()), expected);
    WaitForEmpty(Path("X.tmp"));
    EXPECT_EQ(ReadWholeFile(program), PatchProbeImage()) << "the program is the new image without its signature block";
    EXPECT_EQ(Mode(program), fs::perms(0755));
    EXPECT_EQ(ReadWholeFile(Path("X.tmp")), "");
}

// A restart (the error dialog's) starts the program again while this one still quits: the copy's
// start waits for the patch lock until this process has ended, so that it never meets this
// instance still running (which would answer its request to show itself, and the copy stop).
TEST_F(OsPatchTest, ARestartedCopyStartsOnlyOnceTheRestartingProcessHasEnded) {
    const fs::path program = Path("X");
    WriteFile(program, PatchProbeImage(), fs::perms(0755));
    RunProbe(program, {"-log", "-password", "secret"}, {"VY_PROBE_RESTART=1"});
    const std::vector<std::string> expected = {
        "X|1|-log -password secret",
        "X|restart|1|held",  // held until the probe ended
        "X|1|-log",          // the copy, after that end
    };
    EXPECT_EQ(WaitForReport(expected.size()), expected);
}

TEST_F(OsPatchTest, StagingFallsBackToNumberedNamesWhenTheTmpNameCannotBeWritten) {
    const Bytes key1 = KeyFromHex(KEY1_SECRET);
    const fs::path program = Path("X");
    WriteFile(program, PatchProbeImage() + "old build", fs::perms(0755));
    fs::create_directories(Path("X.tmp/busy"));  // a folder in the way of ".tmp"
    WriteFile(Path("new.img"), Sign(PatchProbeImage(), key1));
    std::string keyHex;
    for (unsigned char b : PublicOf(key1)) {
        char hex[3];
        snprintf(hex, sizeof(hex), "%02x", b);
        keyHex += hex;
    }
    RunProbe(program, {"-log"},
             {"VY_PROBE_IMAGE=" + Path("new.img").string(), "VY_PROBE_KEY=" + keyHex,
              "VY_PROBE_TARGET=" + program.string()});
    const std::vector<std::string> expected = {"X|1|-log", "X|install|1", "X.000|0|-log -image", "X|1|-log -image"};
    EXPECT_EQ(WaitForReport(expected.size()), expected);
    // The restarted program deletes the staged copy among the leftovers.
    for (int tries = 0; tries < 600 && fs::exists(Path("X.000")); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(Path("X.000")));
    EXPECT_EQ(ReadWholeFile(program), PatchProbeImage());
}

}  // namespace
