// The OpenGL ES 3 back end driven through its entry, for tests and benchmarks: DDI records and
// blocks, the window side of a scripted core (metrics, mode, title), a device made on the entry,
// the environment of a headless run, and the take-down that leaves SDL and EGL as they were.
// Headless runs use Mesa's surfaceless EGL platform under SDL's offscreen video driver.
#pragma once

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"

#include "Engine/Gr/Gr.h"

#include <SDL.h>

#include <cstdlib>
#include <map>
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

// ---- The window side of a scripted core ---------------------------------------------------------------
// What the core answers the back end about its device window: the mode, the metrics of each mode,
// the title; what the back end reports back is applied to the metrics and kept in `reported`.
struct GlTestWindowSide {
    struct Reported {
        u32  mode, metric, value;
        bool pending;
    };
    u32                                  mode = GR_MODE_WINDOWED;
    std::map<std::pair<u32, u32>, u32>   metrics;  // (mode, metric) -> value
    std::vector<Reported>                reported;
    void                               (*onSetMode)() = nullptr;  // runs inside a settings update
    std::string                          title = "Vyrelm test";

    // The windowed client size and place the back end is told at its settings updates.
    void SetWindow(u32 width, u32 height, u32 x = 0, u32 y = 0) {
        metrics[{GR_MODE_WINDOWED, GR_METRIC_WIDTH}]    = width;
        metrics[{GR_MODE_WINDOWED, GR_METRIC_HEIGHT}]   = height;
        metrics[{GR_MODE_WINDOWED, GR_METRIC_WINDOW_X}] = x;
        metrics[{GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y}] = y;
    }
    // The current mode's value of a metric, 0 when unset.
    u32 Metric(u32 metric) const {
        auto it = metrics.find({mode, metric});
        return it == metrics.end() ? 0 : it->second;
    }

    // The one window side of the process (the callbacks carry no pointer of their own).
    static GlTestWindowSide& Get() {
        static GlTestWindowSide side;
        return side;
    }
    static void Reset() { Get() = GlTestWindowSide{}; }

    // Sets the six device callbacks of the table to this window side.
    static void Install(DdiCoreCallbacks* table) {
        table->DeviceGetMetric       = GetMetric;
        table->DeviceGetMode         = GetMode;
        table->DeviceGetParentWindow = GetParent;
        table->DeviceGetTitle        = GetTitle;
        table->DeviceSetMetric       = SetMetric;
        table->DeviceSetMode         = SetMode;
    }
    static DdiCoreCallbacks Callbacks() {
        DdiCoreCallbacks table{};
        Install(&table);
        return table;
    }

private:
    static u32 GetMetric(u32, u32 metric, u32* value) {
        auto it = Get().metrics.find({Get().mode, metric});
        if (it == Get().metrics.end())
            return 0;
        *value = it->second;
        return 1;
    }
    static u32 GetMode(u32, u32* mode) {
        *mode = Get().mode;
        return 1;
    }
    static void*       GetParent(u32) { return nullptr; }
    static const char* GetTitle(u32) { return Get().title.c_str(); }
    static void        SetMetric(u32, u32 mode, u32 metric, u32 value, u32 pending) {
        Get().reported.push_back({mode, metric, value, pending != 0});
        Get().metrics[{mode, metric}] = value;
    }
    static void SetMode(u32, u32 mode, u32) {
        Get().mode = mode;
        if (Get().onSetMode)
            Get().onSetMode();
    }
};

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
