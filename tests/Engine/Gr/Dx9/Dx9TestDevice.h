// The Direct3D 9 back end's tests: a device made on its entry over the Direct3D 9 layer, with the
// tests' scripted core (Support/Gl/GlScriptedCore.h, which knows no GL) answering the callbacks.
//
//   Dx9Block              records appended one after another, executed as one block of the entry
//   Dx9TestEnvironment    the layer's profile installed, SDL's offscreen video, a clean runtime
//   Dx9Record helpers     CREATE_CONTEXT, UPDATE_SETTINGS, CLEAR, SET_VIEWPORT, PRESENT, READ_PIXELS
#pragma once

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Test.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Platform/Direct3D9/Direct3D9Test.h"
#include "Support/Gl/GlScriptedCore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class Dx9Block {
public:
    template <class T>
    Dx9Block& Add(const T& record) {
        const u8* p = (const u8*)&record;
        m_bytes.insert(m_bytes.end(), p, p + sizeof(T));
        return *this;
    }
    u32 Execute(u32 deviceId = 0) const {
        return Dx9DdiExecute(deviceId, (u32)m_bytes.size(), DdiRecordsAt(m_bytes.data()));
    }
    const std::vector<u8>& Bytes() const { return m_bytes; }

private:
    std::vector<u8> m_bytes;
};

template <class T>
u32 Dx9Run(const T& record, u32 deviceId = 0) {
    return Dx9DdiExecute(deviceId, sizeof(T), &record.hdr);
}
inline u32 Dx9RunPlain(u32 type, u32 deviceId = 0) {
    const DdiCmd cmd = DdiMakeRecord<DdiCmd>(type);
    return Dx9DdiExecute(deviceId, sizeof(cmd), &cmd);
}

inline void Dx9NoCounter(u32, s32) {}
inline void Dx9NoNotify(u32) {}

inline const DdiCoreCallbacks* Dx9TestCallbacks() {
    static DdiCoreCallbacks table = [] {
        DdiCoreCallbacks t  = GlScriptedCore::Get().Callbacks();
        t.PerfAddCounter    = Dx9NoCounter;
        t.DeviceNotifyReset = Dx9NoNotify;
        return t;
    }();
    return &table;
}

inline DdiCmdCreateContext Dx9Create(u32 adapter = 0, const DdiCoreCallbacks* callbacks = Dx9TestCallbacks()) {
    auto cmd         = DdiMakeRecord<DdiCmdCreateContext>();
    cmd.adapterIndex = adapter;
    cmd.callbacks    = callbacks;
    return cmd;
}
inline DdiCmdValue Dx9Value(u32 type, u32 value) {
    auto cmd  = DdiMakeRecord<DdiCmdValue>(type);
    cmd.value = value;
    return cmd;
}
inline DdiCmdClear Dx9Clear(u32 argb, u32 flags = GR_CLEAR_COLOR) {
    auto cmd       = DdiMakeRecord<DdiCmdClear>();
    cmd.clearFlags = flags;
    cmd.argbColor  = argb;
    return cmd;
}
inline DdiCmdSetViewport Dx9Viewport(float x0, float y0, float x1, float y1, u32 inFrame = 1) {
    auto cmd    = DdiMakeRecord<DdiCmdSetViewport>();
    cmd.x0      = x0;
    cmd.y0      = y0;
    cmd.x1      = x1;
    cmd.y1      = y1;
    cmd.inFrame = inFrame;
    return cmd;
}

// What a read-back handed the core.
struct Dx9ReadBack {
    u32             calls = 0, sourceFormat = 0;
    i32             pitch = 0;
    u32             sourceDims[2]{};
    std::vector<u8> pixels;  // null source: empty
};
inline Dx9ReadBack& Dx9Read() {
    static Dx9ReadBack read;
    return read;
}
inline void Dx9ReadCallback(void*, u32, const u32*, const void* source, u32 sourceFormat, const u32* sourceDims,
                            i32 pitch) {
    Dx9ReadBack& r  = Dx9Read();
    ++r.calls;
    r.sourceFormat  = sourceFormat;
    r.sourceDims[0] = sourceDims[0];
    r.sourceDims[1] = sourceDims[1];
    r.pitch         = pitch;
    r.pixels.clear();
    if (source)
        r.pixels.assign((const u8*)source, (const u8*)source + (size_t)pitch * sourceDims[1]);
}
inline DdiCmdReadPixels Dx9ReadPixels() {
    auto cmd     = DdiMakeRecord<DdiCmdReadPixels>();
    cmd.callback = Dx9ReadCallback;
    cmd.format   = GR_FORMAT_A8R8G8B8;
    return cmd;
}

// The layer's profile installed, SDL's offscreen video, the runtime loaded afresh; at the end
// every context destroyed and the layer without a runtime again.
class Dx9TestEnvironment : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        GlScriptedCore::Get().Reset();
        GlScriptedCore::Get().window.SetWindow(640, 480);
        Dx9Read() = Dx9ReadBack{};
        profile.adapters = {D3d9DefaultAdapter()};
    }
    void TearDown() override {
        for (u32 id = Dx9DdiContextSlots(); id-- > 0;)
            if (Dx9DdiContext(id))
                Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT, id);
        Dx9UnloadForTest();
        Dx9SetOsVersionForTest(0);
        Dx9SetTimeForTest(nullptr, nullptr);
        D3d9LayerInstallForTest(nullptr);
        EXPECT_EQ(D3d9LayerLiveObjectsForTest(), 0u) << "the back end left Direct3D objects alive";
    }
    // Installs `profile` (after a test changed it) with a fresh runtime.
    void Install() {
        Dx9UnloadForTest();
        D3d9LayerInstallForTest(&profile);
    }
    // A context on device 0 whose first settings update with every bit made the device.
    Dx9Context* MakeDevice() {
        Install();
        EXPECT_EQ(Dx9Run(Dx9Create()), DDI_RESULT_OK);
        EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_OK);
        Dx9Context* context = Dx9DdiContext(0);
        EXPECT_TRUE(context && context->device);
        return context;
    }
    bool Logged(const std::string& prefix) const {
        for (const std::string& line : D3d9LayerLogForTest())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    u32 CountLogged(const std::string& prefix) const {
        u32 n = 0;
        for (const std::string& line : D3d9LayerLogForTest())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    D3d9Profile profile;
};
