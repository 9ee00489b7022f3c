// GL test layer 2, the device: the OpenGL ES 3 back end driven through its entry, for tests and
// benchmarks: DDI records and blocks, a device made on the entry with a core's callback table (a
// scripted one: Support/Gl/GlScriptedCore.h, layer 3), the environment of a headless run, and the
// take-down that leaves SDL and EGL as they were. Headless runs use Mesa's surfaceless EGL
// platform under SDL's offscreen video driver.
#pragma once

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"

#include "Engine/Gr/Gr.h"

#include <SDL.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ---- Records ----------------------------------------------------------------------------------------
// A record of type `type` (one of T's) with its header set and every other field 0.
template <class T>
T DdiMake(u32 type) {
    return DdiMakeRecord<T>(type);
}

// Records appended one after another, executed as one block of the entry.
class DdiBlock {
public:
    template <class T>
    DdiBlock& Add(const T& record) {
        const u8* p = (const u8*)&record;
        m_bytes.insert(m_bytes.end(), p, p + sizeof(T));
        return *this;
    }
    DdiBlock& Add(const std::vector<u8>& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    u32 Run(u32 device = 0) const { return GlDdiExecute(device, (u32)m_bytes.size(), DdiRecordsAt(m_bytes.data())); }
    const std::vector<u8>& Bytes() const { return m_bytes; }
    void                   Clear() { m_bytes.clear(); }

private:
    std::vector<u8> m_bytes;
};

// A draw batch record followed by its records.
inline std::vector<u8> DdiDrawBatch(const std::vector<u8>& records) {
    auto            head = DdiMake<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
    head.batchBytes      = (u32)(sizeof(head) + records.size());
    std::vector<u8> out((const u8*)&head, (const u8*)&head + sizeof(head));
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

// The records as one block of the entry for `device`.
template <class... T>
u32 DdiExec(u32 device, const T&... records) {
    DdiBlock block;
    (block.Add(records), ...);
    return block.Run(device);
}

// ---- Devices on the entry ------------------------------------------------------------------------------
// Makes context `device` with the core callbacks and sends the first settings update (the
// window's size and place: 0x2000); the update's result, or the creation's when that fails.
inline u32 GlTestCreateDevice(u32 device, const DdiCoreCallbacks* callbacks, u32 adapter = 0) {
    auto create         = DdiMake<DdiCmdCreateContext>(DDI_CMD_CREATE_CONTEXT);
    create.adapterIndex = adapter;
    create.callbacks    = callbacks;
    const u32 created   = DdiExec(device, create);
    if (created != DDI_RESULT_OK)
        return created;
    auto update  = DdiMake<DdiCmdValue>(DDI_CMD_UPDATE_SETTINGS);
    update.value = 0x2000;
    return DdiExec(device, update);
}

// Destroys every context left in the back end's table (a test that stopped half-way leaves its own).
inline void GlTestDestroyDevices() {
    for (u32 id = GlDdiContextSlots(); id-- > 0;)
        if (GlDdiContext(id))
            DdiExec(id, DdiMakeRecord<DdiCmd>(DDI_CMD_DESTROY_CONTEXT));
}

// ---- The environment ------------------------------------------------------------------------------------
// Headless runs draw on SDL's offscreen driver (and so on EGL's surfaceless platform), unless the
// caller chose a driver.
inline void GlTestHeadless() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

// What a test of the back end changes in the process beyond its own objects: the environment that
// picks SDL's video driver and the X display. Restore() gives it back as it was at the guard's
// making; the destructor calls it too. (The shared EGL display is forgotten when its last user
// ends; SDL's video ends with the last game window.)
class GlTestEnvironment {
public:
    GlTestEnvironment() {
        for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY"}) {
            const char* value = std::getenv(name);
            m_saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    ~GlTestEnvironment() { Restore(); }
    GlTestEnvironment(const GlTestEnvironment&)            = delete;
    GlTestEnvironment& operator=(const GlTestEnvironment&) = delete;

    void Restore() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // Whether SDL's video runs: a test that chooses a driver needs it down, or SDL keeps the one it
    // started with.
    static bool VideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
