// A drop list at the bottom of the game window on a private X server (Xvfb), drawn by the OpenGL
// ES 3 back end and driven by xdotool: a click opens its popup above the face (the read-back
// frame shows the popup's black background there), typing "ba" picks the item beginning with
// "ba" and Enter closes the popup; the parent hears opened, select (naming that item) and closed.
#include "Support/CtlXWindow.h"
#include "Support/FreshProcess.h"

namespace {

std::vector<std::string> s_xDropHeard;
std::vector<u32>         s_picked;

constexpr u32 BACKDROP = 0xFF406080;

// The parent: a backdrop of one colour (so that the popup's black shows) and a log of what it hears.
u32 ParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CONTENT_ADD && ((const FrameMsgContentAdd*)p1)->element == 0) {
        const auto* add = (const FrameMsgContentAdd*)p1;
        const u32 colour = BACKDROP;
        HGrMaterial material = GrMaterialCreateColor(&colour, 0x20003E0, 0);
        const float2 texSize{1, 1}, texPos{0, 0};
        FrameContentAddQuad(hdr->frameId, &add->rect, material, &texSize, &texPos, add->layer, add->modelOut);
        HandleClose(material);
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->notifyId >= FRAME_NOTIFY_EX) {
            s_xDropHeard.push_back(std::to_string(n->childCode) + ":" + std::to_string(n->notifyId));
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT)
                s_picked.push_back((u32)(unsigned_ptr)n->p1);
        }
    }
    return 0;
}

// The string files the rig wrote, removed after the window's end.
struct StringFiles {
    ~StringFiles() {
        for (const std::string& path : stringFiles)
            std::remove(path.c_str());
    }
    std::vector<std::string> stringFiles;
};

// The game window on its own X server. In a process of its own: Mesa's EGL keeps the display of
// an earlier test's server, and a second server's window in the same process fails.
struct XRig : StringFiles, CtlXWindow {
    void Start() {
        s_xDropHeard.clear();
        s_picked.clear();
        CtlXWindow::Start(u"Drop list demo");
    }

    void Run() {
        ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
        ctltest::UseStringFiles({{u"zero", u"cherry", u"apple", u"Banana", u"bat", u"date"}}, &stringFiles);
        const FrameId parent = FrameCreate(0, 0, 0, ParentProc, nullptr, nullptr);
        const float2 parentPos{0, 0}, parentSize{1024, 768};
        FramePlace(parent, &parentPos, &parentSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        std::u16string texts;
        for (u32 id = 1; id <= 5; ++id) {
            texts += TextEncodeId(id);
            texts += u'\0';
        }
        texts += u'\0';
        const FrameId drop = FrameCreate(parent, CTL_STYLE_TAB_STOP, 1, CtlDropListProc, (void*)texts.c_str(), nullptr);
        const float2 pos{100, 10}, size{240, 24};  // at the window's bottom: no room below
        FramePlace(drop, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        ctltest::ServeTextRequests();
        for (int i = 0; i < 5; ++i)
            Pump();
        TextRecycleBuffers();

        const std::string window = Window();
        Xdo("mousemove --window " + window + " 200 " + std::to_string(768 - 22) + " click 1");
        ASSERT_TRUE(PumpUntil([drop] { return CtlDropListIsOpen(drop) != 0; })) << "the click opens the popup";
        ctltest::ServeTextRequests();
        const FrameId popup = FrameGetChild(drop, CTL_LIST);
        ASSERT_TRUE(PumpUntil([popup] { return FrameGet(popup)->rect.y1 - FrameGet(popup)->rect.y0 > 50; }));
        Xdo("mousemove --window " + window + " 1000 700");  // the pointer off the popup: no hover light
        for (int i = 0; i < 5; ++i)
            Pump();
        const float4 face = FrameGet(drop)->rect, list = FrameGet(popup)->rect;
        EXPECT_GE(list.y0, face.y1 - 0.01f) << "above the face";

        std::vector<u32> pixels(1024 * 768);
        const u32 dims[2] = {1024, 768};
        GrDeviceReadPixels(device, GR_FORMAT_A8R8G8B8, dims, pixels.data());
        const u32 x = (u32)(list.x1 - 4), y = (u32)(list.y0 + 3);  // the bottom row's right end: no text there
        EXPECT_PRED2(NearRgb, 0xFF000000u, pixels[(size_t)(767 - y) * 1024 + x]) << "the popup's black background";
        const u32 fy = (u32)((face.y0 + face.y1) / 2);
        const float faceRight = FrameGet(drop)->client.x1;  // the face's square ends at its client area
        EXPECT_PRED2(NearRgb, 0xFF8080FFu, pixels[(size_t)(767 - fy) * 1024 + (u32)(faceRight - 3)]) << "the open face";
        EXPECT_PRED2(NearRgb, BACKDROP, pixels[(size_t)(767 - 400) * 1024 + 900]) << "the backdrop elsewhere";

        Xdo("key --window " + window + " b a");
        ASSERT_TRUE(PumpUntil([] { return !s_picked.empty(); })) << "type-ahead";
        Xdo("key --window " + window + " Return");
        ASSERT_TRUE(PumpUntil([drop] { return !CtlDropListIsOpen(drop); })) << "Enter closes";
        EXPECT_EQ((std::vector<std::string>{"1:9", "1:7", "1:8"}), s_xDropHeard);
        ASSERT_EQ(s_picked.size(), 1u);
        char16_t buffer[32];
        CtlDropListTextRecord record{s_picked[0], 32, buffer};
        FrameSendMessage(drop, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &record, nullptr);
        EXPECT_EQ(std::u16string(buffer), u"Banana") << "the first item beginning with \"ba\"";
        EXPECT_EQ(CtlDropListGetSelection(drop), s_picked[0]);
    }
};

TEST(CtlXDropList, ClickTypeBaAndEnterPickTheItemAndThePopupOpensAboveTheFace) {
    VY_EXPECT_IN_FRESH_PROCESS([] {
        XRig rig;
        rig.Start();
        if (testing::Test::HasFatalFailure())
            return;
        rig.Run();
    });
}

}  // namespace
