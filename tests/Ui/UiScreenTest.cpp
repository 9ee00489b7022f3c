// Screenshots in a private data folder: the next free number, the JPEG and the bitmap written
// from the back buffer, the chat lines (a folder named with a control unit included), the folder
// that refuses, and every setting restored.
#include "Support/CtlTestUtil.h"
#include "Support/RunCommand.h"

#include "Ui/UiScreen.h"
#include "Ui/UiStartServices.h"

#include "Base/Os/Path.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Param/Param.h"
#include "Param/ParamTest.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ctltest;
namespace fs = std::filesystem;

// Drives the screenshot code with a fixed 64 by 48 picture as the read-back and compares what
// comes out in the folder, the chat and the settings. A request changes the settings at once,
// while the capture writes the file, posts the chat line and puts the settings back, so tests look
// at the state between the two calls as well as after them. SetUp points the data folder at a
// private one and gives the settings known values before a test asks for a shot. The stub services
// and the chat listener write into globals that SetUp resets.
struct ScreenChatPost {  // UI_MSG_CHAT_POST
    u32             commType;
    const char16_t* text;
};
// The service stubs and the listener capture nothing, so what they see is kept at namespace scope.
// SetUp has to reset it, or a line from one test would be counted in the next.
std::vector<std::u16string> g_screenChat;
u32                         g_shadow = 1;
std::vector<std::string>    g_screenAgentView;

// The table starts zeroed and fills in just the agent view entries. The setter and the getter
// share g_shadow, so a test can watch the quality go up for a shot and come back.
const UiStartServices kScreenServices = [] {
    UiStartServices s = {};
    s.agentViewResume = [] { g_screenAgentView.push_back("resume"); };
    s.agentViewSuspend = [] { g_screenAgentView.push_back("suspend"); };
    s.agentViewSetShadowQuality = [](u32 quality) { g_shadow = quality; };
    s.agentViewGetShadowQuality = [] { return g_shadow; };
    return s;
}();

// A smooth picture the read-back hands over (top row first), and its RGB bytes.
std::vector<u32> Pattern() {
    // No channel spills into its neighbour: red ends at 252, green at 235, and blue runs from 81
    // (x 0, y 47) to 191 (x 63, y 0). The pixel at x 10, y 20 is 0xFF286476. The gentle gradients
    // also keep the JPEG loss small enough for the 40 dB check.
    std::vector<u32> pixels(64 * 48);
    for (u32 y = 0; y < 48; ++y)
        for (u32 x = 0; x < 64; ++x)
            pixels[y * 64 + x] = 0xFF000000 | ((x * 4) << 16) | ((y * 5) << 8) | (128 + x - y);
    return pixels;
}
std::string PatternRgb() {
    // Shifting each channel out of the number gives the order red, green, blue on a machine of
    // either byte order, and drops the alpha, which the decoded bytes do not have.
    std::string rgb;
    for (u32 argb : Pattern()) {
        rgb += (char)(argb >> 16);
        rgb += (char)(argb >> 8);
        rgb += (char)argb;
    }
    return rgb;
}
// The file decoded by ImageMagick to RGB bytes, top row first.
std::string Decoded(const std::filesystem::path& file) {
    // With 8 bits a channel the 64 by 48 picture comes back as 9216 bytes. A failed decode shows
    // up as another size, so the JPEG test checks the size before it compares bytes.
    return vytest::RunCommand("convert '" + file.string() + "' -depth 8 rgb:- 2>/dev/null");
}
double Psnr(const std::string& a, const std::string& b) {
    // The peak signal-to-noise ratio in dB, from the mean squared difference against the peak of
    // 255. The loop runs over the length of a, so b must be at least as long. Equal strings give
    // 1000, as the division by a zero sum has no usable result.
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = (double)(u8)a[i] - (double)(u8)b[i];
        sum += d * d;
    }
    return sum == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 * (double)a.size() / sum);
}

// Holds the private data folder and the known settings around each test. The path in screens must
// follow data and XDG_DATA_HOME: a test that moves one has to set all three, and TearDown deletes
// whatever data names by then.
class UiScreenTest : public CtlTest {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart. A folder left behind
        // under the same id is removed first, since old shots in it would push the next number
        // past vy001.
        data = fs::temp_directory_path() / ("vy-uiscreen-" + std::to_string(getpid()));
        fs::remove_all(data);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        screens = data / "Vyrelm" / "Screens";
        g_screenChat.clear();
        g_screenAgentView.clear();
        g_shadow = 1;
        UiSetStartServices(&kScreenServices);
        CtlTest::SetUp();
        const FrameId listener = Plain(root, 1, {0, 0}, {10, 10});
        FrameRegisterMessage(listener, UI_MSG_CHAT_POST);
        Scripts()[listener] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == UI_MSG_CHAT_POST) {
                const auto* post = (const ScreenChatPost*)p1;
                EXPECT_EQ(post->commType, 10u);
                // The text is copied while the message is being handled, so the later checks do
                // not depend on how long the sender keeps its buffer.
                g_screenChat.push_back(post->text);
            }
            return 0;
        };
        // Both window modes get the same metrics because ExpectRestored looks at both. The texture
        // level of 2 differs from the 0 a shot uses, so a level that was not put back is noticed.
        for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_WIDTH, 64);
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_HEIGHT, 48);
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_LOD, 2);
        }
        // The read-back happens in the test body, after SetUp has returned, so the pixels are
        // static and their address stays valid. The last argument below is the row pitch, 64
        // pixels of 4 bytes.
        static const std::vector<u32> pattern = Pattern();
        GrRecordSetReadPixels(pattern.data(), GR_FORMAT_A8R8G8B8, 64, 48, 64 * 4);
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        GrDeviceApplySettings(nullptr);
        // Both values differ from the 3 that a shot sets, which lets ExpectRestored tell a
        // restored setting from one left raised.
        MapSetPref(MAP_PREF_TEX_QUALITY, 1);
        MapSetPref(MAP_PREF_REFLECTIONS, 0);
    }
    void TearDown() override {
        CtlTest::TearDown();
        UiSetStartServices(nullptr);
        ParamResetForTest();
        MapSetPref(MAP_PREF_TEX_QUALITY, 2);
        MapSetPref(MAP_PREF_REFLECTIONS, 1);
        // The refusing-folder test takes the write permission away, and without it remove_all
        // could not delete what the folder holds. Where the folder does not exist the call simply
        // fails.
        chmod(screens.c_str(), 0700);
        fs::remove_all(data);
        unsetenv("XDG_DATA_HOME");
    }
    static std::u16string Wide(const fs::path& path) {
        // Widens byte by byte, which is right for ASCII paths; control bytes such as a tab keep
        // their value.
        const std::string narrow = path.string();
        return std::u16string(narrow.begin(), narrow.end());
    }
    std::u16string NextName() {
        char16_t path[MAX_PATH];
        // An empty result stands for "no free number". A path that was found has its separators
        // turned round so that it can be compared with Wide.
        if (!UiScreenshotMakePath(MAX_PATH, path))
            return u"";
        std::u16string out = path;  // the program's form, '\\' between the folders
        for (char16_t& c : out)
            if (c == u'\\')
                c = u'/';
        return out;
    }
    // The folder must already exist, as the stream does not create it and reports nothing here.
    void Touch(const std::string& name) { std::ofstream(screens / name) << "x"; }
    static std::string Head(const fs::path& path, size_t bytes) {
        std::ifstream in(path, std::ios::binary);
        std::string head(bytes, '\0');
        in.read(head.data(), (std::streamsize)bytes);
        // Cut to the bytes really read, so a short file gives a short string and not one padded
        // with zeros. The bitmap test checks the length before it indexes.
        return head.substr(0, (size_t)in.gcount());
    }
    // Compares with the values from SetUp, so it does not suit a test that starts from another
    // shadow quality, as the bitmap test does with 5.
    void ExpectRestored() {
        EXPECT_FALSE(UiScreenshotIsPending());
        EXPECT_TRUE(FrameIsUiShown());
        EXPECT_TRUE(FrameIsCursorShown());
        EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 1u);
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 0u);
        EXPECT_EQ(g_shadow, 1u);
        for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_LOD), 2u);
    }

    fs::path data, screens;
};

TEST_F(UiScreenTest, NextFreeNumberFromTheNamesInTheFolder) {
    // The rows fix the numbering rule: one more than the largest number, whatever the extension,
    // and the lowest gap once 999 is taken. With 5 and 2 present the next is 6; with 999, 1 and 3
    // it is 2. A name counts just when it has exactly three characters after "vy".
    const struct {
        const char*              name;
        std::vector<std::string> present;
        const char16_t*          next;  // empty: none
    } rows[] = {
        {"empty folder", {}, u"vy001.jpg"},
        {"after the largest, whatever the extension", {"vy005.jpg", "vy002.bmp"}, u"vy006.jpg"},
        {"999 taken: the lowest free", {"vy999.jpg"}, u"vy001.jpg"},
        {"999 taken with 1: the next free", {"vy999.jpg", "vy001.jpg", "vy003.jpg"}, u"vy002.jpg"},
        {"letters read as nothing", {"vyabc.jpg"}, u"vy001.jpg"},
        {"letters beside a number", {"vyabc.jpg", "vy004.bmp"}, u"vy005.jpg"},
        {"other names are not counted", {"shot007.jpg", "vy0123.jpg", "vy12.jpg"}, u"vy001.jpg"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(screens);
        EXPECT_FALSE(NextName().empty());  // makes the folder with its parents
        for (const std::string& name : row.present)
            Touch(name);
        EXPECT_EQ(NextName(), Wide(screens / fs::path(std::u16string(row.next))));
    }
    // With all 999 numbers taken there is no gap to fall back on, so the path call returns false
    // and NextName is empty.
    fs::remove_all(screens);
    fs::create_directories(screens);
    char name[16];
    for (u32 n = 1; n <= 999; ++n) {
        std::snprintf(name, sizeof(name), "vy%03u.jpg", n);
        Touch(name);
    }
    EXPECT_EQ(NextName(), u"");
}

TEST_F(UiScreenTest, ShotWithoutInterfaceWritesTheJpegAndRestoresEverything) {
    UiScreenshotRequest(false);
    EXPECT_TRUE(UiScreenshotIsPending());
    EXPECT_FALSE(FrameIsUiShown());
    EXPECT_FALSE(FrameIsCursorShown());
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 3u);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
    EXPECT_EQ(g_shadow, 3u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_LOD), 0u);
    // Had this call saved the settings again, it would have saved the raised ones, and
    // ExpectRestored would find 3 where 1 and 0 belong.
    UiScreenshotRequest(true);  // ignored while pending
    UiScreenshotCapture();
    const fs::path file = screens / "vy001.jpg";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Head(file, 3), "\xFF\xD8\xFF");
    const std::string jpeg = Decoded(file);
    ASSERT_EQ(jpeg.size(), 64u * 48 * 3);
    // 40 dB allows a mean squared error of about 6.5, an error of roughly 2.5 levels out of 255
    // per channel.
    EXPECT_GE(Psnr(jpeg, PatternRgb()), 40.0);
    ASSERT_EQ(g_screenChat.size(), 1u);
    EXPECT_EQ(g_screenChat[0], std::u16string(TextEncodeIdParams(UI_SCREENSHOT_TEXT_SAVED,
                                                           {{TEXT_PARAM_LITERAL_1, Wide(file).c_str()}})));
    EXPECT_EQ(g_screenAgentView, (std::vector<std::string>{"resume", "suspend"}));
    ExpectRestored();

    // With the interface: nothing hidden, the next number.
    UiScreenshotRequest(true);
    EXPECT_TRUE(FrameIsUiShown());
    UiScreenshotCapture();
    EXPECT_TRUE(fs::exists(screens / "vy002.jpg"));
    // Still the two entries of the first shot: one that keeps the interface neither resumes nor
    // suspends the agent view.
    EXPECT_EQ(g_screenAgentView.size(), 2u);
    ExpectRestored();
}

TEST_F(UiScreenTest, BmpSwitchWritesATwentyFourBitBitmap) {
    ParamParseTextForTest(u"-bmp");
    g_shadow = 5;  // above the shot's quality: kept for the shot
    UiScreenshotRequest(false);
    EXPECT_EQ(g_shadow, 5u);
    g_shadow = 5;
    UiScreenshotCapture();
    const fs::path file = screens / "vy001.bmp";
    ASSERT_TRUE(fs::exists(file));
    // Thirty bytes reach the bit depth at offset 28. The fields are little-endian, and two bytes
    // are enough for 64 and 48. The casts to u8 stop a byte above 127 from turning negative.
    const std::string head = Head(file, 30);
    ASSERT_EQ(head.size(), 30u);
    EXPECT_EQ(head.substr(0, 2), "BM");
    EXPECT_EQ((u8)head[18] | ((u8)head[19] << 8), 64);  // width
    EXPECT_EQ((u8)head[22] | ((u8)head[23] << 8), 48);  // height
    EXPECT_EQ((u8)head[28], 24);                        // bits per pixel
    // A bitmap loses nothing, so the bytes must be equal. Comparing inside EXPECT_TRUE keeps a
    // failure from printing 9216 raw bytes.
    EXPECT_TRUE(Decoded(file) == PatternRgb());  // the read-back exactly
    EXPECT_FALSE(fs::exists(screens / "vy001.jpg"));
    ASSERT_EQ(g_screenChat.size(), 1u);
    EXPECT_EQ(g_screenChat[0], std::u16string(TextEncodeIdParams(UI_SCREENSHOT_TEXT_SAVED,
                                                           {{TEXT_PARAM_LITERAL_1, Wide(file).c_str()}})));
    EXPECT_EQ(g_shadow, 5u);
}

// Makes a folder refuse new files even to the superuser, who writes into read-only folders: the
// file system's immutable flag, taken off again at the end. False where the flag is not offered.
class ScreenImmutableFolder {
public:
    // The descriptor stays open for the object's life because the flag is taken off through it.
    // The old flags are kept whole so that exactly they go back, and m_set turns true just when
    // the kernel accepted the change.
    explicit ScreenImmutableFolder(const fs::path& folder) : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
        int flags = 0;
        if (m_fd >= 0 && ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            m_flags = flags;
            flags |= FS_IMMUTABLE_FL;
            m_set   = ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~ScreenImmutableFolder() {
        if (m_set)
            ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would restore the flags and close the same descriptor a second time.
    ScreenImmutableFolder(const ScreenImmutableFolder&)            = delete;
    ScreenImmutableFolder& operator=(const ScreenImmutableFolder&) = delete;
    bool Set() const { return m_set; }

private:
    int  m_fd;
    int  m_flags = 0;
    bool m_set   = false;
};

TEST_F(UiScreenTest, AFolderThatRefusesPostsTheFailureAndRestoresEverything) {
    fs::create_directories(screens);
    chmod(screens.c_str(), 0500);
    // Local to the test body, so the flag is off again before TearDown deletes the folder, which
    // an immutable folder would refuse.
    std::unique_ptr<ScreenImmutableFolder> immutable;
    if (geteuid() == 0) {
        immutable = std::make_unique<ScreenImmutableFolder>(screens);
        if (!immutable->Set())
            GTEST_SKIP() << "the superuser writes into read-only folders, and this file system has no immutable flag";
    }
    UiScreenshotRequest(false);
    UiScreenshotCapture();
    EXPECT_TRUE(fs::is_empty(screens));
    EXPECT_EQ(g_screenChat, std::vector<std::u16string>{TextEncodeId(UI_SCREENSHOT_TEXT_FAILED)});
    ExpectRestored();
}

TEST_F(UiScreenTest, NoFreeNumberPostsTheFailureWithoutAFile) {
    fs::create_directories(screens);
    char name[16];
    for (u32 n = 1; n <= 999; ++n) {
        std::snprintf(name, sizeof(name), "vy%03u.jpg", n);
        Touch(name);
    }
    UiScreenshotRequest(false);
    UiScreenshotCapture();
    EXPECT_EQ(g_screenChat, std::vector<std::u16string>{TextEncodeId(UI_SCREENSHOT_TEXT_FAILED)});
    // Still 999 entries: no old shot was removed and no bitmap was added in place of the JPEG.
    EXPECT_EQ(std::distance(fs::directory_iterator(screens), fs::directory_iterator()), 999);
    ExpectRestored();
}

// The chat line's path is literal text, which holds no unit below 10: a data folder named with one
// (a legal file name) is shown with U+FFFD in its place.
TEST_F(UiScreenTest, AFolderNamedWithAControlUnitIsShownWithAReplacementCharacter) {
    // The dash ends the hex escape, which would otherwise take in any hex digit that followed. The
    // folder moves after SetUp, so the test relies on the data folder being looked up when the
    // shot is taken.
    data = fs::temp_directory_path() / ("vy-uiscreen-\t\x01-" + std::to_string(getpid()));
    fs::remove_all(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    screens = data / "Vyrelm" / "Screens";
    UiScreenshotRequest(false);
    UiScreenshotCapture();
    const fs::path file = screens / "vy001.jpg";
    ASSERT_TRUE(fs::exists(file));
    // The file on disk keeps the raw bytes; in the chat line the tab (9) and the unit 1 both
    // become U+FFFD.
    std::u16string shown = Wide(file);
    for (char16_t& c : shown)
        if (c < 10)
            c = 0xFFFD;
    EXPECT_EQ(g_screenChat, std::vector<std::u16string>{TextEncodeIdParams(UI_SCREENSHOT_TEXT_SAVED,
                                                                          {{TEXT_PARAM_LITERAL_1, shown.c_str()}})});
    ExpectRestored();
}

// Neither file can be written (directories stand where the files would go): the failure line,
// not silence, and no file.
TEST_F(UiScreenTest, WhenNeitherFileIsWrittenTheFailureIsPosted) {
    // This rests on the number search passing over directories. If it counted them, the shot would
    // go to vy002 and succeed.
    fs::create_directories(screens / "vy001.jpg");
    fs::create_directories(screens / "vy001.bmp");
    UiScreenshotRequest(true);
    UiScreenshotCapture();
    EXPECT_EQ(g_screenChat, std::vector<std::u16string>{TextEncodeId(UI_SCREENSHOT_TEXT_FAILED)});
    EXPECT_TRUE(fs::is_directory(screens / "vy001.jpg"));
    EXPECT_TRUE(fs::is_directory(screens / "vy001.bmp"));
    ExpectRestored();
}

}  // namespace
