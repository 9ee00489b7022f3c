// Shared by the tests of controls and of what draws through them: the frame system on a recording device at UI scale 1 (a 1920 x
// 1080 window at 96 DPI) on an event context of the test thread, scripted plain frames (parents,
// dialogs) that log what they hear, input queued as events, and readers of the content layers.
#pragma once

#include "Support/EvtTestUtil.h"
#include "Support/FrameContentProbe.h"

#include "Engine/Controls/Controls.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtTest.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/Material/GrMaterialPriv.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Text/Text.h"
#include "VyTestPaths.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

namespace ctltest {

using Script = std::function<u32(const FrameMsgHdr* hdr, void* p1, void* p2)>;

inline std::map<FrameId, Script>& Scripts() {
    static std::map<FrameId, Script> s_scripts;
    return s_scripts;
}

// Lines of notifications or other things heard, in order.
using NoteList = std::vector<std::string>;

// The controls' notifications (7 and up) the plain frames heard, "<child code>:<id>" a line.
inline std::vector<std::string>& Notes() {
    static std::vector<std::string> s_notes;
    return s_notes;
}

inline u32 TestProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId >= FRAME_NOTIFY_EX) {
        const auto* n = (const FrameMsgNotify*)p1;
        Notes().push_back(std::to_string(n->childCode) + ":" + std::to_string(n->notifyId));
    }
    auto it = Scripts().find(hdr->frameId);
    if (it != Scripts().end() && it->second)
        return Script(it->second)(hdr, p1, p2);
    return 0;
}

// A dialog: the test class over CtlDefDlgProc.
inline u32 DialogProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    const u32 result = TestProc(hdr, p1, p2);
    return FrameIsValid(hdr->frameId) ? FrameCallBaseProc(hdr, p1, p2) | result : result;
}

inline std::string Asserts(const std::string& message) {
    std::string pattern = "Assertion failed: ";
    for (char c : message) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "\n";
}

// A test font of fixed 10-unit glyphs: as many characters as fit in maxWidth.
inline void TenWide(const char16_t*, u32 count, float maxWidth, u32* chars, float* width) {
    const u32 n = (u32)std::min((float)count, std::max(0.0f, std::floor(maxWidth / 10)));
    *chars = n;
    *width = 10.0f * n;
}
// The same with 5-unit glyphs (maxWidth may be infinite: no limit).
inline void FiveWide(const char16_t*, u32 count, float maxWidth, u32* chars, float* width) {
    const u32 n = (u32)std::min((float)count, std::max(0.0f, std::floor(maxWidth / 5)));
    *chars = n;
    *width = 5.0f * n;
}

// String files of plain records written by the text tests' independent writer (Python), one
// per language, known to the text cache; language 0 is current.
inline void UseStringFiles(const std::vector<std::vector<std::u16string>>& languages, std::vector<std::string>* stringFiles) {
    TextCacheInit([](u32) {}, (u32)languages[0].size());  // every file holds them all
    std::string job = "{\"files\": [";
    for (size_t l = 0; l < languages.size(); ++l) {
        const std::string path = testing::TempDir() + "ctlstrings_" + std::to_string(getpid()) + "_" + std::to_string(l);
        stringFiles->push_back(path);
        job += (l ? ", " : "") + std::string("{\"path\": \"") + path + "\", \"records\": [";
        for (size_t r = 0; r < languages[l].size(); ++r) {
            std::string text;
            for (char16_t c : languages[l][r]) {
                if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                    text += (char)c;
                } else {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04X", (unsigned)c);  // JSON escape
                    text += escaped;
                }
            }
            job += (r ? ", " : "") + std::string("{\"text\": \"") + text + "\", \"form\": \"plain\", \"key\": 0}";
        }
        job += "]}";
    }
    job += "]}";
    const std::string jobPath = testing::TempDir() + "ctlstrings_job_" + std::to_string(getpid()) + ".json";
    std::ofstream(jobPath) << job;
    const std::string command = std::string(VyPython()) + " -I '" + VY_TEXT_TEST_DIR + "/StringFileWriter.py' '" + jobPath + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[256];
    while (fgets(buf, sizeof(buf), pipe))
        output += buf;
    ASSERT_EQ(pclose(pipe), 0) << output;
    ASSERT_EQ(output, "ok\n");
    std::remove(jobPath.c_str());
    for (size_t l = 0; l < stringFiles->size(); ++l) {
        const std::u16string name((*stringFiles)[l].begin(), (*stringFiles)[l].end());
        const char16_t* names[1] = {name.c_str()};
        TextCacheSetFiles((u32)l, 1, names);
    }
    TextSetLanguage(0);
}

// Serves the text requests until none is left (at most about 2 s).
inline void ServeTextRequests() {
    for (int i = 0; i < 400 && FrameTextPendingRequestsForTest(); ++i) {
        TextCacheUpdate(64);
        if (FrameTextPendingRequestsForTest())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(0u, FrameTextPendingRequestsForTest());
}

class CtlTest : public evttest::EvtTest, protected FrameContentProbe {
protected:
    void SetUp() override {
        EvtTest::SetUp();
        Scripts().clear();
        Notes().clear();
        EventResetDispatchedStateForTest();
        FrameResetForTest();
        context = EventContextCreate(evttest::OnStartNothing, 0, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        now = 1000;
        ASSERT_EQ(EventContextPump(context, now), 1u);
        SetWindow(1920, 1080, 96);
        PropContextSet(context->prop);
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
        ASSERT_NE(device, nullptr);
        FrameInit(device);
        HandleClose(device);
        GrRecordClearBlocks();
        ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
        root = FrameSys().root->id;
    }
    void TearDown() override {
        for (const std::string& path : stringFiles)
            std::remove(path.c_str());
        Scripts().clear();
        PropContextSet(context->prop);
        FrameShutdown();
        EventContextClose();
        PropContextSet(nullptr);
        for (int i = 0; i < 8 && EventContextPump(context, now += 16); ++i) {
        }
        GrRecordUninstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        FrameResetForTest();
        EvtTest::TearDown();
    }

    static void SetWindow(u32 width, u32 height, u32 dpi) {
        u32 size[2] = {width, height}, dpis[2] = {dpi, dpi};
        EventDispatchedStateUpdate(EVENT_WINDOW_SIZE, size, 8);
        EventDispatchedStateUpdate(EVENT_DPI_CHANGED, dpis, 8);
    }

    // A plain frame placed at pos (lower-left) with size in its parent's client area.
    FrameId Plain(FrameId parent, u32 code, float2 pos, float2 size, u32 style = 0) {
        FrameId id = FrameCreate(parent, style, code, TestProc, nullptr, nullptr);
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return id;
    }
    FrameId Dialog(FrameId parent, u32 code, float2 pos, float2 size, u32 style = 0) {
        FrameId id = FrameCreate(parent, style, code, DialogProc, nullptr, nullptr);
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return id;
    }
    FrameId Control(FrameId parent, u32 code, FrameProc proc, float2 pos, float2 size, u32 style = 0,
                    void* createParam = nullptr) {
        FrameId id = FrameCreate(parent, style, code, proc, createParam, nullptr);
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return id;
    }

    // One pump: update with stepMs, queued input, render.
    void Pump(u32 stepMs = 16) {
        PropContextSet(nullptr);
        ASSERT_EQ(EventContextPump(context, now += stepMs), 1u);
        PropContextSet(context->prop);
    }
    void Queue(u32 id, const void* payload, u32 bytes) { ASSERT_EQ(EventQueueInput(context, id, payload, bytes), 1u); }
    void Key(u32 key, u32 modifiers = 0) {
        const u32 down[3] = {key, 0, modifiers}, up[3] = {key, 0, modifiers};
        Queue(EVENT_KEY_DOWN, down, sizeof(down));
        Queue(EVENT_KEY_UP, up, sizeof(up));
    }
    // A mouse event at {x, y} in UI units (screen coordinates).
    void Mouse(u32 id, u32 button, float x, float y, u32 buttons) {
        const float2 ui = FrameSys().uiSize;
        const EventMouse m{button, 0, x / ui.x, y / ui.y, buttons, 0};
        Queue(id, &m, sizeof(m));
    }
    void Wheel(float delta, float x, float y) {
        const float2 ui = FrameSys().uiSize;
        u32 bits;
        std::memcpy(&bits, &delta, 4);
        const EventMouse m{bits, 0, x / ui.x, y / ui.y, 0, 0};
        Queue(EVENT_MOUSE_WHEEL, &m, sizeof(m));
    }
    void Touch(u32 id, u32 slot, float x, float y) {
        const float2 ui = FrameSys().uiSize;
        const EventTouch t{slot, x / ui.x, y / ui.y, 0, id == EVENT_TOUCH_UP ? 0u : 1u << slot};
        Queue(id, &t, sizeof(t));
    }
    // A left press, moves and release at screen points (UI units), each pumped once.
    void Press(float x, float y) {
        Mouse(EVENT_MOUSE_MOVE, 0, x, y, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, x, y, 1);
        Pump();
    }
    void Drag(float x, float y) {
        Mouse(EVENT_MOUSE_MOVE, 0, x, y, 1);
        Pump();
    }
    void Release(float x, float y) {
        Mouse(EVENT_MOUSE_UP, 0, x, y, 0);
        Pump();
    }
    // The notes heard since the last call.
    std::vector<std::string> TakeNotes() {
        std::vector<std::string> out;
        out.swap(Notes());
        return out;
    }

    static float4 RectOf(FrameId id) { return FrameGet(id)->rect; }
    // {x0, y0, x1, y1} of a quad model's vertices.
    static float4 QuadRect(HGrModel model) {
        const std::vector<V> v = Vertices(model);
        float4 r{v[0].x, v[0].y, v[0].x, v[0].y};
        for (const V& p : v) {
            r.x0 = std::min(r.x0, p.x), r.y0 = std::min(r.y0, p.y);
            r.x1 = std::max(r.x1, p.x), r.y1 = std::max(r.y1, p.y);
        }
        return r;
    }
    // The first texel of a material's only texture, as A8R8G8B8: the colour of a solid quad.
    static u32 TexelOf(const CIGrMaterial* material) {
        EXPECT_EQ(material->m_textureSet->m_count, 1u);
        const u32 textureId = IGrTextureGetId(material->m_textureSet->m_textures[0]);
        u32 dims[2], levels, flags;
        DdiTextureGetDesc(textureId, dims, &levels, &flags);
        std::vector<u32> pixels(dims[0] * dims[1]);
        DdiTextureBlt(textureId, pixels.data(), GR_FORMAT_A8R8G8B8, dims[0] * 4, 0);
        return pixels[0];
    }
    static u32 ColourOfLayer(FrameId id, u32 layer, u32 index = 0) {
        return TexelOf(MaterialOf(LayerModel(id, layer, index)));
    }
    // Solid-colour textures are compressed blocks: each channel within the 5-bit step.
    static bool NearColour(u32 want, u32 got) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = (int)((want >> shift) & 0xFF), b = (int)((got >> shift) & 0xFF);
            if (a - b > 4 || b - a > 4)
                return false;
        }
        return true;
    }

    // String files of plain records written by the text tests' independent writer (Python), one
    // per language, known to the text cache; language 0 is current.
    void UseStrings(const std::vector<std::vector<std::u16string>>& languages) { UseStringFiles(languages, &stringFiles); }
    // Serves the text requests until none is left (at most about 2 s).
    static void ServeText() { ServeTextRequests(); }
    // Takes the string files out of the text cache's reach until ReleaseStrings: the files are
    // read beside the test, so without this a text may be decoded before the test looks at the
    // control that waits for it.
    void HoldStrings() {
        for (const std::string& path : stringFiles)
            ASSERT_EQ(std::rename(path.c_str(), (path + ".held").c_str()), 0) << path;
    }
    void ReleaseStrings() {
        for (const std::string& path : stringFiles)
            ASSERT_EQ(std::rename((path + ".held").c_str(), path.c_str()), 0) << path;
    }

    EventContext*            context = nullptr;
    u32                      now = 0;
    FrameId                  root = 0;
    std::vector<std::string> stringFiles;
};

}  // namespace ctltest
