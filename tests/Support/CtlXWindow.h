// The game window on a private X server (Xvfb) for the controls' tests: drawn by the OpenGL ES 3
// back end, with the event context and the frame system over it, driven by xdotool. A test or
// rig derives from it, calls Start and pumps; the end shuts the frame system and the device down.
#pragma once

#include "Support/CtlTestUtil.h"
#include "Support/Gl/GlTestDevice.h"
#include "Support/RunCommand.h"
#include "Support/XServer.h"

#include "Base/Os/OsInputTest.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gles3/GlDdi.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

class CtlXWindow {
public:
    CtlXWindow()                             = default;
    CtlXWindow(const CtlXWindow&)            = delete;
    CtlXWindow& operator=(const CtlXWindow&) = delete;

    // Starts the server (its screen as Xvfb's -screen option takes it) and opens the 1024 x 768
    // window titled title (ASCII), focused, with the frame system on it; a failure is fatal to the
    // caller.
    void Start(const char16_t* title, const char* screen = "1024x768x24") {
        for (const char16_t* c = title; *c; ++c)
            m_name += (char)*c;
        ASSERT_TRUE(server.Start(screen)) << "Xvfb did not start";
        EvtTestReset();
        EvtTestSetCreateBinding(evttest::TEST_WORKER);
        EventSetFrameRate(0);
        EventResetDispatchedStateForTest();
        FrameResetForTest();
        OsInputResetForTest();
        context = EventContextCreate(evttest::OnStartNothing, 0, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(EventContextPump(context, now), 1u);
        PropContextSet(context->prop);
        GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, GlDdiExecute);
        GrDeviceResetChoiceForTest();
        device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSetTitle(device, title);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 768);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceApplySettings(device));
        FrameInit(device);
        vytest::RunCommand("xdotool search --sync --name '" + m_name + "' windowfocus --sync");
        for (int i = 0; i < 20; ++i)
            Pump();
    }
    ~CtlXWindow() {
        if (context) {
            PropContextSet(context->prop);
            FrameShutdown();
            EventContextClose();
            PropContextSet(nullptr);
            for (int i = 0; i < 8 && EventContextPump(context, now += 16); ++i) {
            }
        }
        if (device)
            HandleClose(device);
        GlTestDestroyDevices();
        GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, nullptr);
        GrDeviceResetChoiceForTest();
        FrameResetForTest();
        OsInputResetForTest();
        EvtTestSetCreateBinding(0);
    }

    void Pump() {
        PropContextSet(nullptr);
        EventContextPump(context, now += 16);
        PropContextSet(context->prop);
    }
    // Pumps until cond holds (at most about 5 s).
    bool PumpUntil(const std::function<bool()>& cond) {
        for (int i = 0; i < 300; ++i) {
            Pump();
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return false;
    }
    // xdotool with what; Window() names the game window in its arguments.
    static void Xdo(const std::string& what) { vytest::RunCommand("xdotool " + what); }
    std::string Window() const { return "$(xdotool search --name '" + m_name + "' | head -1)"; }
    // A click on the game window at a point in UI units (scale 1: pixels, y up).
    void ClickAt(float x, float y, int button = 1) {
        Xdo("mousemove --window " + Window() + " " + std::to_string((int)x) + " " + std::to_string(768 - (int)y) +
            " click " + std::to_string(button));
    }

    // Each colour channel of got within 4 of want's; alpha is not compared.
    static bool NearRgb(u32 want, u32 got) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = (int)((want >> shift) & 0xFF), b = (int)((got >> shift) & 0xFF);
            if (a - b > 4 || b - a > 4)
                return false;
        }
        return true;
    }

    XServer           server;
    GlTestEnvironment environment;
    EventContext*     context = nullptr;
    HGrDevice         device = nullptr;
    u32               now = 1000;

private:
    std::string m_name;
};
