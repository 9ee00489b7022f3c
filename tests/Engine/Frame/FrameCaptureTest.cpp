// Frame capture: a replayed event log, with a "Capture" folder in the working directory, writes
// every drawn frame as a numbered 640 x 480 bitmap of what the device read back. The device is
// the recording back end, whose read-back hands over a different picture for every frame;
// independent readers decode the files: Python's standard library, ImageMagick's identify and PIL.
#include "Support/EvtTestUtil.h"
#include "Support/PythonOracle.h"
#include "Support/TempDir.h"

#include "Base/Os/Path.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtTest.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace evttest;

namespace {

namespace fs = std::filesystem;

constexpr u32 FRAMES = 6;  // updates and renders of the recorded session
constexpr u32 WIDTH = 640, HEIGHT = 480;

// ---- The recording device's back buffer: a new picture at every read-back ----------------------
struct Capture {
    std::vector<u32>              backBuffer = std::vector<u32>(WIDTH * HEIGHT);
    std::vector<std::vector<u32>> handedOver;  // what each read-back returned, in order
    u32                           presents = 0;
    u32                           mode = GR_MODES;  // the device's mode right after FrameInit
    u32                           modeWidth = 0, modeHeight = 0;
    u32                           metricWidth = 0, metricHeight = 0;
};
Capture g_capture;

void Observe(u32, const DdiCmd* cmd) {
    if (cmd->type == DDI_CMD_PRESENT)
        ++g_capture.presents;
    if (cmd->type != DDI_CMD_READ_PIXELS)
        return;
    const u32 k = (u32)g_capture.handedOver.size();
    for (u32 y = 0; y < HEIGHT; ++y)
        for (u32 x = 0; x < WIDTH; ++x)
            g_capture.backBuffer[y * WIDTH + x] =
                ((0x10u + k) << 24) | (((x + 37 * k) & 255) << 16) | (((y * 3 + k) & 255) << 8) | ((x ^ y ^ (k * 29)) & 255);
    g_capture.handedOver.push_back(g_capture.backBuffer);
}

void OnQuit(const EventInfo*, const void*) {
    FrameShutdown();
}

// The replayed program's start: the frame system on a device of the recording back end.
void StartFrames(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
    ASSERT_NE(device, nullptr);
    FrameInit(device);
    g_capture.mode = GrDeviceGetMode(device);
    g_capture.modeWidth = GrDeviceGetModeMetric(device, 1, GR_METRIC_WIDTH);
    g_capture.modeHeight = GrDeviceGetModeMetric(device, 1, GR_METRIC_HEIGHT);
    HandleClose(device);  // the frame system and the context keep references of their own
}

std::vector<std::u16string> g_errors;
void CollectError(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        g_errors.push_back(text);
}

class FrameCaptureTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::current_path(Path(""));  // "Capture" is looked for in the working directory
        EvtTestReset();
        EvtTestSetCreateBinding(TEST_WORKER);
        EventSetFrameRate(0);
        EventResetDispatchedStateForTest();
        FrameResetForTest();
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        GrRecordSetReadPixels(g_capture.backBuffer.data(), GR_FORMAT_A8R8G8B8, WIDTH, HEIGHT, WIDTH * 4);
        GrRecordSetObserver(Observe);
        g_errors.clear();
        LogSinkRegister(CollectError);
    }
    void TearDown() override {
        LogSinkUnregister(CollectError);
        GrRecordSetObserver(nullptr);
        GrRecordUninstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        FrameResetForTest();
        EvtTestSetCreateBinding(0);
        g_capture = Capture{};
        TempDirTest::TearDown();
    }

    std::u16string ProgramPath(const std::string& name) const {
        char16_t path[MAX_PATH];
        EXPECT_TRUE(PathFromSys(path, Path(name).c_str(), MAX_PATH));
        return path;
    }

    // Records a live session of FRAMES frames in a 1024 x 768 window into "session.evt".
    void RecordSession() {
        EventContext* live = EventContextCreate(OnStartNothing, 0, nullptr, ProgramPath("session.evt").c_str());
        ASSERT_NE(live, nullptr);
        u32 now = live->createTime;
        ASSERT_EQ(EventContextPump(live, now += 1), 1u);  // start
        const u32 size[2] = {1024, 768};
        ASSERT_EQ(EventQueueInput(live, EVENT_WINDOW_SIZE, size, sizeof(size)), 1u);
        for (u32 frame = 0; frame < FRAMES; ++frame)
            ASSERT_EQ(EventContextPump(live, now += 16), 1u);
        {
            ActiveScope active(live);
            EventContextClose();
        }
        ASSERT_EQ(EventContextPump(live, now += 16), 0u);
        EvtTestReset();
    }

    // Replays the session with the frame system started in its start handler; afterPump runs
    // after every pump with the pump's number.
    void Replay(const std::function<void(u32)>& afterPump = nullptr) {
        EventContext* replay = EventContextCreatePlayback(StartFrames, ProgramPath("session.evt").c_str());
        ASSERT_NE(replay, nullptr);
        u32 now = 5000, pumps = 0;
        while (EventContextPump(replay, now += 16)) {
            ASSERT_LT(++pumps, 100u) << "the replay does not end";
            if (afterPump)
                afterPump(pumps);
        }
        EXPECT_FALSE(FrameIsInitialized()) << "the replayed quit stops the frame system";
    }

    static std::vector<std::string> CaptureFiles() {
        std::vector<std::string> names;
        if (fs::exists("Capture"))
            for (const fs::directory_entry& entry : fs::directory_iterator("Capture"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string Name(u32 k) {
    char name[16];
    std::snprintf(name, sizeof(name), "%08u.bmp", k);
    return name;
}

// Decodes every capture file with Python's standard library (the BMP headers and rows read by
// the file format alone) and compares its pixels with the raw pictures the device handed over.
std::vector<std::string> DecodeAndCompare(const fs::path& dir, u32 count) {
    const std::string script = R"(
import struct
base = ')" + dir.string() + R"('
for k in range()" + std::to_string(count) + R"():
    bmp = open('%s/Capture/%08u.bmp' % (base, k), 'rb').read()
    raw = open('%s/raw%u' % (base, k), 'rb').read()
    assert bmp[:2] == b'BM', 'not a bitmap'
    offset, = struct.unpack_from('<I', bmp, 10)
    width, height = struct.unpack_from('<ii', bmp, 18)
    planes, bits, compression = struct.unpack_from('<HHI', bmp, 26)
    rows = abs(height)
    pitch = (width * bits + 31) // 32 * 4
    bad = 0
    for y in range(rows):
        src = rows - 1 - y if height > 0 else y  # bottom-up unless the height is negative
        line = bmp[offset + src * pitch: offset + src * pitch + width * 3]
        for x in range(width):
            b, g, r, a = raw[(y * width + x) * 4: (y * width + x) * 4 + 4]
            if line[x * 3: x * 3 + 3] != bytes((b, g, r)):
                bad += 1
    print(k, width, rows, bits, compression, bad)
)";
    return PythonOracleRun(script);
}

// ImageMagick's identify on every capture file: format, size, depth, colour space and channels.
std::vector<std::string> Identify(const fs::path& dir, u32 count) {
    std::string command = "identify -format '%m %w %h %z %[colorspace] %[channels]\\n'";
    for (u32 k = 0; k < count; ++k)
        command += " '" + (dir / "Capture" / Name(k)).string() + "'";
    command += " 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot start identify";
        return lines;
    }
    char line[512];
    while (fgets(line, sizeof(line), pipe)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    EXPECT_EQ(0, pclose(pipe)) << "identify failed (is ImageMagick installed?)";
    return lines;
}

// PIL reads every capture file; its RGB pixels must equal the device's read-back converted from
// A8R8G8B8 (bytes B, G, R, A in memory) to R, G, B.
std::vector<std::string> ReadWithPil(const fs::path& dir, u32 count) {
    const std::string script = R"(
from PIL import Image
base = ')" + dir.string() + R"('
for k in range()" + std::to_string(count) + R"():
    image = Image.open('%s/Capture/%08u.bmp' % (base, k))
    image.load()
    raw = open('%s/raw%u' % (base, k), 'rb').read()
    want = bytearray(len(raw) // 4 * 3)
    want[0::3] = raw[2::4]
    want[1::3] = raw[1::4]
    want[2::3] = raw[0::4]
    got = image.tobytes()
    bad = sum(1 for i in range(0, len(want), 3) if got[i:i + 3] != want[i:i + 3]) if got != want else 0
    print(k, image.format, image.mode, image.size[0], image.size[1], bad)
)";
    return PythonOracleRun(script, "/usr/bin/python3");
}

TEST_F(FrameCaptureTest, PlaybackWithACaptureFolderWritesEveryDrawnFrame) {
    RecordSession();
    fs::create_directory("Capture");
    Replay();
    EXPECT_EQ(1u, g_capture.mode) << "the capture mode is current";
    EXPECT_EQ(WIDTH, g_capture.modeWidth);
    EXPECT_EQ(HEIGHT, g_capture.modeHeight);

    // One file per drawn frame (a present each), numbered from 0, each of what the device
    // read back at that frame.
    ASSERT_GT(g_capture.presents, 2u);
    ASSERT_EQ(g_capture.presents, g_capture.handedOver.size());
    std::vector<std::string> want;
    for (u32 k = 0; k < g_capture.presents; ++k)
        want.push_back(Name(k));
    EXPECT_EQ(want, CaptureFiles());
    for (u32 k = 0; k < g_capture.presents; ++k) {
        std::ofstream raw(Path("raw" + std::to_string(k)), std::ios::binary);
        raw.write((const char*)g_capture.handedOver[k].data(), (std::streamsize)(WIDTH * HEIGHT * 4));
    }
    const std::vector<std::string> decoded = DecodeAndCompare(Path(""), g_capture.presents);
    ASSERT_EQ(g_capture.presents, decoded.size());
    for (u32 k = 0; k < g_capture.presents; ++k)
        EXPECT_EQ(std::to_string(k) + " 640 480 24 0 0", decoded[k]) << "frame, width, height, bits, compression, bad pixels";
    const std::vector<std::string> identified = Identify(Path(""), g_capture.presents);
    ASSERT_EQ(g_capture.presents, identified.size());
    for (u32 k = 0; k < g_capture.presents; ++k)
        EXPECT_EQ("BMP3 640 480 8 sRGB srgb", identified[k]) << Name(k) << ": format, size, depth, colour space, channels";
    const std::vector<std::string> read = ReadWithPil(Path(""), g_capture.presents);
    ASSERT_EQ(g_capture.presents, read.size());
    for (u32 k = 0; k < g_capture.presents; ++k)
        EXPECT_EQ(std::to_string(k) + " BMP RGB 640 480 0", read[k]) << "frame, format, mode, width, height, bad pixels";
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(FrameCaptureTest, WithoutAFolderOrWithoutPlaybackNothingIsCaptured) {
    RecordSession();
    Replay();
    EXPECT_GT(g_capture.presents, 2u);
    EXPECT_EQ(0u, g_capture.handedOver.size()) << "no buffers: no read-back";
    EXPECT_NE(1u, g_capture.mode);
    EXPECT_EQ(0u, g_capture.modeWidth);
    EXPECT_FALSE(fs::exists("Capture"));

    // A live session with the folder: capture is for replays only.
    fs::create_directory("Capture");
    g_capture.presents = 0;
    EvtTestReset();
    EventContext* live = EventContextCreate(StartFrames, 0, nullptr, nullptr);
    ASSERT_NE(live, nullptr);
    u32 now = 1000;
    ASSERT_EQ(EventContextPump(live, now += 1), 1u);
    const u32 size[2] = {1024, 768};
    ASSERT_EQ(EventQueueInput(live, EVENT_WINDOW_SIZE, size, sizeof(size)), 1u);
    for (u32 frame = 0; frame < 3; ++frame)
        ASSERT_EQ(EventContextPump(live, now += 16), 1u);
    {
        ActiveScope active(live);
        EventContextClose();
    }
    PumpToEnd(live, &now, 16, 10);
    EXPECT_GT(g_capture.presents, 0u);
    EXPECT_EQ(0u, g_capture.handedOver.size());
    EXPECT_NE(1u, g_capture.mode);
    EXPECT_TRUE(CaptureFiles().empty());
}

// The folder removed during the replay: the files that cannot be written are logged and the
// replay goes on to its end, numbering on; the buffers are freed at the end as usual.
TEST_F(FrameCaptureTest, FolderRemovedDuringTheReplayIsLoggedAndTheReplayGoesOn) {
    RecordSession();
    fs::create_directory("Capture");
    u32 removedAfter = 0;
    Replay([&](u32) {
        if (!removedAfter && g_capture.handedOver.size() >= 2) {
            removedAfter = (u32)g_capture.handedOver.size();
            fs::remove_all("Capture");
        }
    });
    ASSERT_EQ(2u, removedAfter);
    EXPECT_EQ(g_capture.presents, g_capture.handedOver.size()) << "every drawn frame was still read";
    ASSERT_GT(g_capture.presents, removedAfter);
    EXPECT_EQ(g_capture.presents - removedAfter, g_errors.size());
    for (size_t i = 0; i < g_errors.size(); ++i) {
        const std::string name = Name(removedAfter + (u32)i);
        EXPECT_NE(std::u16string::npos, g_errors[i].find(std::u16string(name.begin(), name.end()))) << i;
    }
    EXPECT_FALSE(fs::exists("Capture"));
}

}  // namespace
