// The downloader against file_peer.py on loopback, driven on a game context of the test thread:
// the headless start-up update fetches manifest 0 into the archive, a new program announced by
// the servers replaces the program only with the release signature (a test key here), and the
// requests of the game's modules are batched, remembered, paused and resumed, with deferred calls
// after the files arrive.
#include "DnStartKit.h"

#include "Support/FcLoopback.h"
#include "Support/TempDir.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsTest.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstManifest.h"
#include "Const/ConstTest.h"
#include "Download/Dn.h"
#include "Download/DnTest.h"
#include "Engine/Gr/Img/ImgQtex.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"

#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace dntest;
using namespace fctest;

namespace {

class DnHeadless : public FcLoopback {
protected:
    void SetUp() override {
        FcLoopback::SetUp();
        FcSrvTestSetClock(nullptr);
        DnArchiveSetFolderForTest(m_dir.u16string().c_str());
        DownloadCreate(true);
        ASSERT_TRUE(DnArchiveOpen(true));
        EvtTestReset();
        EvtTestSetCreateBinding(TEST_WORKER);
        EventSetFrameRate(0);
        m_context = EventContextCreate(OnStart, 0, nullptr, nullptr);
        ASSERT_NE(m_context, nullptr);
        m_now = m_context->createTime;
        EventContextPump(m_context, m_now);
        PropContextSet(m_context->prop);
    }
    void TearDown() override {
        FcLoopback::TearDown();  // stops the client first
        for (u32 list = 0; list < 3; ++list)
            ConstManifestSetForTest(list, nullptr, 0);
        DnArchiveSetFolderForTest(nullptr);
    }
    void StartClient() override {}  // the downloader starts the file client
    void StopClient() override {
        if (!m_context)
            return;
        EventContextClose();
        PropContextSet(nullptr);
        for (int n = 0; n < 10 && EventContextPump(m_context, m_now += 16); ++n) {
        }
        m_context = nullptr;
        EvtTestSetCreateBinding(0);
        DownloadDestroy();
    }

    // A table of count files (base FIRST_BASE + i, file FIRST_FILE + i) and the peer's files.
    std::string Serve(u32 count, std::vector<u32>* bases, u32 programFile = 0, const std::vector<u8>& program = {}) {
        std::vector<u8> table;
        Put32(table, 0);
        for (u32 i = 0; i < count; ++i) {
            Put32(table, FIRST_FILE + i);
            Put32(table, FIRST_BASE + i);
            Put32(table, 0);
            bases->push_back(FIRST_BASE + i);
        }
        std::string json = "{\"" + KeyOf(TABLE_FILE) + "\": {\"data\": \"" + Hex(Compress(table)) + "\", \"output\": \"" +
                           Hex(table) + "\"}";
        for (u32 i = 0; i < count; ++i) {
            m_outputs.push_back(i < m_contents.size() ? m_contents[i] : Payload(200 + i * 37, i + 1));
            json += ",\"" + KeyOf(FIRST_FILE + i) + "\": {\"data\": \"" + Hex(Compress(m_outputs.back())) +
                    "\", \"output\": \"" + Hex(m_outputs.back()) + "\"}";
        }
        if (programFile)
            json += ",\"" + KeyOf(programFile) + "\": {\"data\": \"" + Hex(Compress(program)) + "\", \"output\": \"" +
                    Hex(program) + "\"}";
        return json + "}";
    }
    static std::string Info(u32 program) {
        return ", \"info\": [7, " + std::to_string(TABLE_FILE) + ", " + std::to_string(program) + ", 0]";
    }

    // The default archive: the downloader's.
    static std::vector<u8> Read(u32 baseId) { return ReadDefaultArchiveFile(baseId); }

    void PumpOnce() {
        EventContextPump(m_context, m_now += 10);
        usleep(10000);
    }
    // Polls the headless update every 10 ms until it ends; the states after waiting, in order.
    std::vector<u32> RunHeadless() {
        std::vector<u32> states;
        for (int i = 0; i < 3000; ++i) {
            const u32 state = DownloadPoll();
            // The first poll may already find the servers' answer: waiting is not recorded.
            if (state != DN_STATE_IDLE && (states.empty() || states.back() != state))
                states.push_back(state);
            if (state >= DN_STATE_PATCHED)
                break;
            u32 word = 0, percent = 0, remaining = 0;
            DownloadGetProgress(&word, &percent, nullptr, nullptr, nullptr, &remaining);
            m_percents.push_back(percent);
            PumpOnce();
        }
        return states;
    }
    // Pumps the downloader until pred holds (20 s at most).
    template <class Pred>
    bool PumpUntil(Pred pred) {
        for (int i = 0; i < 2000 && !pred(); ++i) {
            DownloadPump();
            DownloadGetProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            PumpOnce();
        }
        return pred();
    }
    std::vector<DnRememberedForTest> Remembered(bool extra) {
        DnRememberedForTest recs[16];
        const u32 n = DnTestRemembered(extra, recs, 16);
        return std::vector<DnRememberedForTest>(recs, recs + std::min(n, 16u));
    }

    EventContext*                m_context = nullptr;
    u32                          m_now = 0;
    std::vector<std::vector<u8>> m_outputs;
    std::vector<std::vector<u8>> m_contents;  // the first files' contents (else payloads)
    std::vector<u32>             m_percents;
};

}  // namespace

TEST_F(DnHeadless, TheStartupManifestArrivesInTheArchive) {
    std::vector<u32> bases;
    const std::string files = Serve(50, &bases);
    ConstManifestSetForTest(CONST_MANIFEST_STARTUP, bases.data(), (u32)bases.size());
    Start({{"A", 1, Info(CONST_MANIFEST_VERSION)}}, files);
    DownloadStartHeadless(false, 0);
    DownloadTrackBegin(false, false);
    const std::vector<u32> states = RunHeadless();
    const std::vector<u32> expect = {DN_STATE_MANIFEST, DN_STATE_COMPLETE};
    EXPECT_EQ(states, expect);
    for (u32 i = 0; i < bases.size(); ++i)
        EXPECT_EQ(Read(bases[i]), m_outputs[i]) << bases[i];
    EXPECT_TRUE(std::is_sorted(m_percents.begin(), m_percents.end()));
    // The last records are freed a moment after the archive holds their files.
    u32 percent = 0, phase = 0, bytes = 0, remaining = 0;
    for (int i = 0; i < 500 && phase != DN_PHASE_DONE; ++i) {
        DownloadGetProgress(nullptr, &percent, &phase, &bytes, nullptr, &remaining);
        if (phase != DN_PHASE_DONE)
            PumpOnce();
    }
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(phase, DN_PHASE_DONE);
    EXPECT_EQ(remaining, 0u);
    EXPECT_GT(bytes, 0u);
    // The program file was not asked for.
    WaitLine("never", 200);
    for (const std::string& line : m_lines)
        EXPECT_EQ(line.find("req A 2001"), std::string::npos) << line;
}

TEST_F(DnHeadless, ANewProgramWithoutTheReleaseSignatureFailsTheUpdate) {
    std::vector<u32> bases;
    const std::vector<u8> program = Payload(3000, 9);
    const std::string files = Serve(3, &bases, 0x2001, program);
    ConstManifestSetForTest(CONST_MANIFEST_STARTUP, bases.data(), (u32)bases.size());
    Start({{"A", 1, Info(0x2001)}}, files);
    DownloadStartHeadless(false, 0);
    DownloadTrackBegin(false, false);
    const std::vector<u32> states = RunHeadless();
    const std::vector<u32> expect = {DN_STATE_EXECUTABLE, DN_STATE_FAILED};
    EXPECT_EQ(states, expect);
    EXPECT_EQ(Read(FC_BASE_PROGRAM), program);  // fetched, but it replaces nothing
    for (u32 base : bases)
        EXPECT_TRUE(Read(base).empty()) << base;  // the start-up files wait for the next start
}

// RFC 8032, section 7.1, test 1: the test's release key.
const u8 TEST_SECRET[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
                            0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
const u8 TEST_PUBLIC[32] = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
                            0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};

std::vector<u8> SignedImage(const std::vector<u8>& program) {
    OsPatchSignBlock block;
    std::memcpy(block.magic, OS_PATCH_SIGN_MAGIC, sizeof(block.magic));
    block.imageBytes = program.size();
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, TEST_SECRET, sizeof(TEST_SECRET));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = sizeof(block.signature);
    EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
    EXPECT_EQ(EVP_DigestSign(ctx, block.signature, &length, program.data(), program.size()), 1);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    std::vector<u8> image = program;
    image.insert(image.end(), (const u8*)&block, (const u8*)&block + sizeof(block));
    return image;
}

// The signed program of the servers is staged beside the program it replaces and started: a copy
// of patchprobe, whose staged copy writes itself over the target and starts it.
TEST_F(DnHeadless, ANewProgramWithTheReleaseSignatureReplacesTheProgram) {
    namespace fs = std::filesystem;
    const std::string     image = vytest::ReadWholeFile(VY_PATCHPROBE);
    const std::vector<u8> program((const u8*)image.data(), (const u8*)image.data() + image.size());
    ASSERT_FALSE(program.empty());
    const fs::path target = m_dir / "X";
    {
        std::ofstream out(target, std::ios::binary);
        out.write((const char*)program.data(), (std::streamsize)program.size());
        out << "old build";
    }
    fs::permissions(target, fs::perms(0755));
    const fs::path report = m_dir / "report";
    setenv("VY_PROBE_REPORT", report.c_str(), 1);
    OsPatchSetKeyForTest(TEST_PUBLIC);
    DnSetPatchTargetForTest(target.u16string().c_str());

    std::vector<u32> bases;
    const std::string files = Serve(1, &bases, 0x2001, SignedImage(program));
    Start({{"A", 1, Info(0x2001)}}, files);
    DownloadStartHeadless(false, 0);
    const std::vector<u32> states = RunHeadless();
    const std::vector<u32> expect = {DN_STATE_EXECUTABLE, DN_STATE_PATCHED};
    EXPECT_EQ(states, expect);

    // The staged copy waits for the patch lock, which the program holds to its end.
    OsPatchUnlockForTest();
    std::vector<std::string> lines;
    for (int tries = 0; tries < 600 && lines.size() < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines.clear();
        std::ifstream in(report);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    OsPatchSetKeyForTest(nullptr);
    DnSetPatchTargetForTest(nullptr);
    unsetenv("VY_PROBE_REPORT");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 8), "X.tmp|0|");
    EXPECT_EQ(lines[1].substr(0, 4), "X|1|");
    const std::string replaced = vytest::ReadWholeFile(target);
    EXPECT_TRUE(replaced == image) << "the target holds " << replaced.size() << " bytes, the program " << image.size();
}

TEST_F(DnHeadless, BatchesRememberedRequestsPauseAndResume) {
    std::vector<u32> bases;
    const std::string files = Serve(6, &bases);
    Start({{"A", 1, Info(CONST_MANIFEST_VERSION)}}, files);
    DownloadStartHeadless(false, 0);
    ASSERT_TRUE(PumpUntil([] {
        u32 id = 0;
        return FcApiGetProgramFileId(&id) == FILECLI_STATE_DONE;
    }));

    // Mode 1: equal flags gather into one request; a change of flags issues the batch first.
    DownloadSetMode(1);
    DownloadRequest(1, &bases[0], DOWNLOAD_FLAG_CANCELABLE);
    DownloadRequest(1, &bases[1], DOWNLOAD_FLAG_CANCELABLE);
    EXPECT_TRUE(Remembered(false).empty());
    DownloadRequest(1, &bases[2], DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY);
    std::vector<DnRememberedForTest> recs = Remembered(false);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].count, 2u);
    EXPECT_EQ(recs[0].firstId, bases[0]);
    DownloadSetMode(0);  // issues the second batch
    recs = Remembered(false);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].count, 1u);
    EXPECT_EQ(recs[1].flags, DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_NE(recs[0].requestId, recs[1].requestId);
    EXPECT_TRUE(DownloadIsActive());
    // A resume without a pause (a cinematic stopped before it began) sends nothing again: the
    // requests in flight keep their ids.
    DownloadPause(false);
    const std::vector<DnRememberedForTest> unpaused = Remembered(false);
    ASSERT_EQ(unpaused.size(), 2u);
    EXPECT_EQ(unpaused[0].requestId, recs[0].requestId);
    EXPECT_EQ(unpaused[1].requestId, recs[1].requestId);
    ASSERT_TRUE(PumpUntil([&] { return !Read(bases[0]).empty() && !Read(bases[1]).empty() && !Read(bases[2]).empty(); }));

    // Paused: a cancelable request is remembered with id -1 and nothing goes to the server.
    ASSERT_TRUE(PumpUntil([] { return !DownloadIsActive(); }));
    DownloadPause(true);
    DownloadRequest(1, &bases[3], DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    recs = Remembered(true);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].requestId, ~0u);
    for (int i = 0; i < 30; ++i)
        PumpOnce();
    EXPECT_TRUE(Read(bases[3]).empty());
    DownloadPause(false);
    EXPECT_NE(Remembered(true)[0].requestId, ~0u);
    ASSERT_TRUE(PumpUntil([&] { return Read(bases[3]) == m_outputs[3]; }));
    // Once every file is stored the remembered requests are forgotten.
    ASSERT_TRUE(PumpUntil([&] { return Remembered(true).empty() && Remembered(false).empty(); }));
}

namespace {

std::vector<int> s_calls;
std::vector<u32> s_more;
void CallA() { s_calls.push_back(1); }
void CallB() { s_calls.push_back(2); }
void CallAgain() {
    s_calls.push_back(3);
    if (!s_more.empty()) {
        // A new request makes downloading active again: the call waits once more.
        DownloadRequest(1, &s_more.back(), 0);
        s_more.pop_back();
        DownloadWhenIdle(CallAgain, true);
    }
}

}  // namespace

TEST_F(DnHeadless, DeferredCallsDrainLastToFirstAndMayAddThemselvesAgain) {
    std::vector<u32> bases;
    const std::string files = Serve(3, &bases);
    Start({{"A", 1, Info(CONST_MANIFEST_VERSION)}}, files);
    DownloadStartHeadless(false, 0);
    s_calls.clear();
    DownloadWhenIdle(CallA, true);  // nothing active: at once
    EXPECT_EQ(s_calls, std::vector<int>({1}));
    s_calls.clear();
    DownloadRequest(1, &bases[0], 0);
    s_more = {bases[1]};
    DownloadWhenIdle(CallA, true);
    DownloadWhenIdle(CallB, true);
    DownloadWhenIdle(CallA, true);  // once only
    DownloadWhenIdle(CallAgain, true);
    DownloadWhenIdle(CallB, false);
    DownloadCancelWhenIdle(CallB);  // from both sets
    EXPECT_TRUE(s_calls.empty());
    ASSERT_TRUE(PumpUntil([] { return s_calls.size() >= 3; }));
    for (int i = 0; i < 20; ++i) {
        DownloadGetProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        PumpOnce();
    }
    // The highest address runs first; CallAgain runs again after its own request.
    std::vector<std::pair<std::uintptr_t, int>> order = {{reinterpret_cast<std::uintptr_t>(&CallA), 1},
                                                         {reinterpret_cast<std::uintptr_t>(&CallAgain), 3}};
    std::sort(order.rbegin(), order.rend());
    std::vector<int> expect = {order[0].second, order[1].second, 3};
    EXPECT_EQ(std::vector<int>(s_calls.begin(), s_calls.begin() + 3), expect);
    EXPECT_EQ(s_calls.size(), 3u);
    EXPECT_EQ(Read(bases[1]), m_outputs[1]);
}

TEST_F(DnHeadless, ADownloadedTextureIsStoredWithItsWholeMipChain) {
    // A one-level 8 x 8 DXT1 texture: the archive gets the chain 8, 4, 2, 1.
    std::vector<u8> blocks(4 * 8);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = (u8)(i * 37 + 11);
    const void* levels[] = {blocks.data()};
    const Coord2u dims = {8, 8};
    TArray<u8> thin;
    ASSERT_TRUE(ImgQtexEncode(levels, GR_FORMAT_DXT1, &dims, 1, "QTEX", &thin));
    m_contents = {std::vector<u8>(thin.Ptr(), thin.Ptr() + thin.Count())};
    std::vector<u32> bases;
    const std::string files = Serve(2, &bases);
    ConstManifestSetForTest(CONST_MANIFEST_STARTUP, bases.data(), (u32)bases.size());
    Start({{"A", 1, Info(CONST_MANIFEST_VERSION)}}, files);
    DownloadStartHeadless(false, 0);
    const std::vector<u32> states = RunHeadless();
    ASSERT_EQ(states.back(), DN_STATE_COMPLETE);
    const std::vector<u8> stored = Read(bases[0]);
    u32 format = 0, count = 0;
    Coord2u storedDims;
    ASSERT_TRUE(ImgQtexProbe(stored.data(), (u32)stored.size(), &format, &storedDims, &count));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(format, (u32)GR_FORMAT_DXT1);
    EXPECT_EQ(Read(bases[1]), m_outputs[1]);  // not a texture: as it came
}

TEST_F(DnHeadless, WithoutAFileServerTheUpdateFails) {
    // No host name of a file server resolves.
    static const ExeAddrTestHost s_hosts[] = {{"nothing.invalid", 0x7F000001}};
    ExeAddrTestSetHosts(s_hosts, 1);
    DownloadStartHeadless(false, 0);
    DownloadTrackBegin(false, false);
    const std::vector<u32> states = RunHeadless();
    const std::vector<u32> expect = {DN_STATE_FAILED};
    EXPECT_EQ(states, expect);
    u32 phase = 0, remaining = 0;
    DownloadGetProgress(nullptr, nullptr, &phase, nullptr, nullptr, &remaining);
    EXPECT_EQ(phase, DN_PHASE_FAILED);
    EXPECT_EQ(remaining, ~0u);
}

// The dependency table goes through the expansion step like every download, which leaves a table
// as it is (its first word is 0, no file kind's mark). A table the servers send as a texture is
// changed by it: that table takes the corrupt-table path (deleted, the program told to quit).
TEST_F(DnHeadless, ATableTheExpansionWouldChangeTakesTheCorruptPath) {
    std::vector<u8> blocks(4 * 8, 0x5A);
    const void* levels[] = {blocks.data()};
    const Coord2u dims = {8, 8};
    TArray<u8> thin;
    ASSERT_TRUE(ImgQtexEncode(levels, GR_FORMAT_DXT1, &dims, 1, "QTEX", &thin));
    const std::vector<u8> table(thin.Ptr(), thin.Ptr() + thin.Count());
    const std::string files =
        "{\"" + KeyOf(TABLE_FILE) + "\": {\"data\": \"" + Hex(Compress(table)) + "\", \"output\": \"" + Hex(table) + "\"}}";
    static std::atomic<u32> s_quits;
    s_quits = 0;
    FcApiSetQuitProc([] { s_quits.fetch_add(1); });
    const u32 bases[] = {FIRST_BASE};
    ConstManifestSetForTest(CONST_MANIFEST_STARTUP, bases, 1);
    Start({{"A", 1, Info(CONST_MANIFEST_VERSION)}}, files);
    DownloadStartHeadless(false, 0);
    for (int i = 0; i < 2000 && !s_quits; ++i) {
        DownloadPoll();
        PumpOnce();
    }
    FcApiSetQuitProc(nullptr);
    EXPECT_EQ(s_quits.load(), 1u);
    EXPECT_TRUE(Read(FCDEP_BASE_TABLE).empty());
}
