// The root frame drives the downloader once a rendered frame: a request that a download mode holds
// in the batch reaches file_peer.py on loopback, and its map file, expanded on the context that
// started the file client, arrives in the archive only through the frames the root renders.
#include "Support/CtlTestUtil.h"
#include "Support/FcLoopback.h"

#include "Ui/UiContext.h"
#include "Ui/UiRoot.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstManifest.h"
#include "Const/ConstTest.h"
#include "Download/Dn.h"
#include "Download/DnTest.h"
#include "Net/FileCli/FcSrv.h"
#include "Pref/Store/PrefStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace fctest;

constexpr u32 ROOTDN_TABLE_FILE = 0x4100;
constexpr u32 ROOTDN_BASE       = 30000;
constexpr u32 ROOTDN_FILE       = 0x6000;

// Everything but the downloader's step stands in, so the frames do only the downloader's work.
const UiRootProcs kRootDownloadProcs = [] {
    UiRootProcs p = {};
    p.textUpdate = [](u32) {};
    p.netFlush = [](u32) {};
    p.flushInterval = [] { return 16u; };
    p.soundUpdate = [] {};
    p.isGameMaster = [] { return 0u; };
    p.accountType = [] { return 0u; };
    p.chatLogSetReady = [](u32) {};
    p.missionCancelConnecting = [] {};
    p.chatLogAddLine = [](u32, const char16_t*) {};
    p.playerName = [](u32) -> const char16_t* { return nullptr; };
    return p;
}();

class UiRootDownload : public FcLoopback {
protected:
    void SetUp() override {
        FcLoopback::SetUp();
        FcSrvTestSetClock(nullptr);
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        ConstManifestSetForTest(CONST_MANIFEST_STARTUP, nullptr, 0);
        DnArchiveSetFolderForTest(m_dir.u16string().c_str());
        DownloadCreate(true);
        ASSERT_TRUE(DnArchiveOpen(true));
        EvtTestReset();
        EvtTestSetCreateBinding(evttest::TEST_WORKER);
        EventSetFrameRate(0);
        ctltest::Scripts().clear();
        EventResetDispatchedStateForTest();
        FrameResetForTest();
        m_context = EventContextCreate(evttest::OnStartNothing, 0, nullptr, nullptr);
        ASSERT_NE(m_context, nullptr);
        m_now = 1000;
        EventContextPump(m_context, m_now);
        const u32 size[2] = {1280, 800}, dpis[2] = {96, 96};
        EventDispatchedStateUpdate(EVENT_WINDOW_SIZE, size, 8);
        EventDispatchedStateUpdate(EVENT_DPI_CHANGED, dpis, 8);
        PropContextSet(m_context->prop);
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
        ASSERT_NE(device, nullptr);
        FrameInit(device);
        HandleClose(device);
        m_framesUp = true;
        PrefStoreStart();
        UiRootSetProcs(&kRootDownloadProcs);
        UiContextCreate();
        m_root = FrameCreate(FrameSys().root->id, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, nullptr, u"Root");
        ASSERT_NE(m_root, 0u);
    }
    void TearDown() override {
        FcLoopback::TearDown();  // stops the client first
        ConstManifestSetForTest(CONST_MANIFEST_STARTUP, nullptr, 0);
        DnArchiveSetFolderForTest(nullptr);
        unsetenv("XDG_DATA_HOME");
    }
    void StartClient() override {}  // the downloader starts the file client
    void StopClient() override {
        if (!m_context)
            return;
        PropContextSet(m_context->prop);
        if (m_framesUp) {
            UiContextDestroy();
            FrameShutdown();
        }
        EventContextClose();
        PropContextSet(nullptr);
        for (int n = 0; n < 10 && EventContextPump(m_context, m_now += 16); ++n) {
        }
        m_context = nullptr;
        if (m_framesUp) {
            GrRecordUninstall(GR_INTERFACE_GLES3);
            GrDeviceResetChoiceForTest();
            FrameResetForTest();
            PrefStoreStop();
        }
        UiRootSetProcs(nullptr);
        EvtTestSetCreateBinding(0);
        DownloadDestroy();
    }

    // One pass of the context: its update and a rendered frame of the root.
    void Frame() {
        PropContextSet(nullptr);
        EventContextPump(m_context, m_now += 10);
        PropContextSet(m_context->prop);
        usleep(10000);
    }
    // The default archive: the downloader's.
    static std::vector<u8> Read(u32 baseId) { return ReadDefaultArchiveFile(baseId); }

    EventContext* m_context = nullptr;
    u32           m_now = 0;
    bool          m_framesUp = false;
    FrameId       m_root = 0;
};

}  // namespace

TEST_F(UiRootDownload, AFileRequestedInGameArrivesThroughTheRootsFrames) {
    std::vector<u8> table;
    Put32(table, 0);
    Put32(table, ROOTDN_FILE);
    Put32(table, ROOTDN_BASE);
    Put32(table, 0);
    // A map file: the file client hands its expansion to the context that started it, so it
    // lands only when that context polls.
    const std::vector<u8> content = {'f', 'f', 'f', 'q', 3, 1, 0, 0, 0, 2, 0, 0, 0, 7, 9};
    const std::string files = "{\"" + KeyOf(ROOTDN_TABLE_FILE) + "\": {\"data\": \"" + Hex(Compress(table)) +
                              "\", \"output\": \"" + Hex(table) + "\"}, \"" + KeyOf(ROOTDN_FILE) +
                              "\": {\"data\": \"" + Hex(Compress(content)) + "\", \"output\": \"" + Hex(content) +
                              "\"}}";
    Start({{"A", 1,
            ", \"info\": [7, " + std::to_string(ROOTDN_TABLE_FILE) + ", " + std::to_string(CONST_MANIFEST_VERSION) +
                ", 0]"}},
          files);
    // The start-up update with nothing to fetch: the file client runs with the servers' table.
    DownloadStartHeadless(false, 0);
    u32 state = DN_STATE_IDLE;
    for (int i = 0; i < 3000 && state < DN_STATE_PATCHED; ++i) {
        state = DownloadPoll();
        if (state < DN_STATE_PATCHED)
            Frame();
    }
    ASSERT_EQ(state, (u32)DN_STATE_COMPLETE);

    // While a map loads every request waits in the batch; only the frame issues it.
    DownloadSetMode(3);
    DownloadRequest(1, &ROOTDN_BASE, DOWNLOAD_FLAG_HIGH_PRIORITY);
    EXPECT_FALSE(DownloadIsActive());
    Frame();
    ASSERT_TRUE(DownloadIsActive());
    for (int i = 0; i < 2000 && Read(ROOTDN_BASE).empty(); ++i)
        Frame();
    EXPECT_EQ(Read(ROOTDN_BASE), content);
}
