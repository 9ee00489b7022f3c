// Shared by the frame-system tests: a frame system started on an event context of the test
// thread, a journal of what procedures saw, and procedures whose behaviour a test scripts.
#pragma once

#include "Support/EvtTestUtil.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtTest.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace frametest {

// Lines of text a test saw, in order.
using Lines = std::vector<std::string>;

// What the procedures saw, one line a message: "<name> <msg> <detail>".
inline std::vector<std::string>& Log() {
    static std::vector<std::string> s_log;
    return s_log;
}

// The names of frames in log lines; unnamed frames show their id.
inline std::map<FrameId, std::string>& Names() {
    static std::map<FrameId, std::string> s_names;
    return s_names;
}

inline std::string NameOf(FrameId id) {
    auto it = Names().find(id);
    return it != Names().end() ? it->second : std::to_string(id);
}

// Messages a test wants logged (empty: none).
inline std::vector<u32>& Logged() {
    static std::vector<u32> s_logged;
    return s_logged;
}

// Per-frame behaviour: called for every message after it was logged; its result is the
// procedure's (0 when unset).
using Script = std::function<u32(const FrameMsgHdr* hdr, void* p1, void* p2)>;
inline std::map<FrameId, Script>& Scripts() {
    static std::map<FrameId, Script> s_scripts;
    return s_scripts;
}

inline bool IsLogged(u32 msgId) {
    for (u32 id : Logged())
        if (id == msgId)
            return true;
    return false;
}

// The plain test class: logs and runs the frame's script.
inline u32 TestProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (IsLogged(hdr->msgId)) {
        std::string line = NameOf(hdr->frameId) + " " + std::to_string(hdr->msgId);
        if (hdr->msgId == FRAME_MSG_ACTIVATE || hdr->msgId == FRAME_MSG_SHOW || hdr->msgId == FRAME_MSG_ENABLE ||
            hdr->msgId == FRAME_MSG_CURSOR_SHOW)
            line += " " + std::to_string((int)(intptr_t)p1);
        if (hdr->msgId == FRAME_MSG_NOTIFY || hdr->msgId == FRAME_MSG_NOTIFY_SELF) {
            auto* n = (const FrameMsgNotify*)p1;
            line += " from " + NameOf(n->frameId) + " " + std::to_string(n->notifyId);
        }
        Log().push_back(line);
    }
    auto it = Scripts().find(hdr->frameId);
    if (it != Scripts().end() && it->second)
        return Script(it->second)(hdr, p1, p2);  // a copy: the script may replace itself
    return 0;
}

// The death-test pattern of an assertion with this message, matched whole.
inline std::string Asserts(const std::string& message) {
    std::string pattern = "Assertion failed: ";
    for (char c : message) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "\n";
}

inline FrameId Make(FrameId parent, const std::string& name, u32 style = 0, u32 code = 0) {
    FrameId id = FrameCreate(parent, style, code, TestProc, nullptr, nullptr);
    Names()[id] = name;
    return id;
}

inline float4 RectOf(FrameId id) {
    return FrameGet(id)->rect;
}
inline float4 ClientOf(FrameId id) {
    return FrameGet(id)->client;
}

// A frame system on an interactive event context of the test thread, window 800 x 600 at 96
// DPI (UI scale 1 / 0.9 there; tests that want whole units set their own window size first).
class FrameTest : public evttest::EvtTest {
protected:
    void SetUp() override {
        EvtTest::SetUp();
        Log().clear();
        Names().clear();
        Logged().clear();
        Scripts().clear();
        EventResetDispatchedStateForTest();
        FrameResetForTest();
        context = EventContextCreate(evttest::OnStartNothing, 0, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        now = 1000;
        ASSERT_EQ(EventContextPump(context, now), 1u);  // handles the start
        SetWindow(windowWidth, windowHeight, 96);
        PropContextSet(context->prop);
        StartFrames();
        root = FrameGetRelativeRootForTest();
        Names()[root] = "Root";
    }
    // The frame system without a device; device tests start it on the recording back end.
    virtual void StartFrames() { FrameInitForTest(1); }
    virtual void StopDevice() {}
    virtual void AfterContext() {}

    void TearDown() override {
        Scripts().clear();
        PropContextSet(context->prop);
        FrameShutdown();
        StopDevice();
        EventContextClose();
        PropContextSet(nullptr);
        for (int i = 0; i < 8 && EventContextPump(context, now += 16); ++i) {
        }
        AfterContext();
        FrameResetForTest();
        EvtTest::TearDown();
    }

    static FrameId FrameGetRelativeRootForTest() { return FrameSys().root->id; }

    // The dispatched window size and DPI, as the input layer would give them.
    static void SetWindow(u32 width, u32 height, u32 dpi) {
        u32 size[2] = {width, height}, dpis[2] = {dpi, dpi};
        EventDispatchedStateUpdate(EVENT_WINDOW_SIZE, size, 8);
        EventDispatchedStateUpdate(EVENT_DPI_CHANGED, dpis, 8);
    }

    // One pump: update with stepMs, queued input, render. The context stays active after it.
    void Pump(u32 stepMs) {
        PropContextSet(nullptr);
        ASSERT_EQ(EventContextPump(context, now += stepMs), 1u);
        PropContextSet(context->prop);
    }
    void Queue(u32 id, const void* payload, u32 bytes) {
        ASSERT_EQ(EventQueueInput(context, id, payload, bytes), 1u);
    }

    u32           windowWidth = 1920;
    u32           windowHeight = 1080;
    EventContext* context = nullptr;
    u32           now = 0;
    FrameId       root = 0;
};

}  // namespace frametest
