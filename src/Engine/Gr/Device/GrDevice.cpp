// The device object: creation, destruction, the default device, and its settings.
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"

#include <vector>

namespace {

// Creates and destroys devices, picks the default one and holds their settings. A setting change
// is stored in the device and noted as a bit in m_pending; SendPendingSettings later hands the
// gathered bits to the back end in one record and clears them once the flush succeeds. Public
// calls turn the handle into a device first, where a null handle means s_default. Commands that
// must take effect before the call returns are queued and flushed on the spot, so these calls
// depend on the flush running the records synchronously.
CIGrDevice* s_default;
// Counted in the constructor and destructor, so a device whose context could not be created also
// counts until it is released. Reaching zero runs the last-device hooks.
u32         s_liveDevices;
// Devices by id for the command stream's hot path; the id manager stays the authority (and the
// one that reports a missing device). Game thread only, as devices are.
std::vector<CIGrDevice*> s_byId;

// Indexed by metric. Metrics may share a bit (entries 6 and 7 are both 0x400), and one may raise
// several: 0x82400 is 0x80000, 0x2000 and 0x400 together. A metric with 0 is stored but never
// makes anything pending.
constexpr u32 s_metricPendingBit[GR_METRICS] = {
    0x1, 0x4, 0x8, 0x10, 0x20, 0x100, 0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000, 0x4000,
    0x8000, 0x20000, 0x800, 0x82400, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// In milliseconds, the unit of both series GrDeviceEndFrame feeds to the graph.
constexpr float GR_FRAME_GRAPH_RANGE[2] = {0.0f, 100.0f};

// Binding a device to the interactive event context applies its settings.
u32 GrApplyForEvents(HGrDevice device) {
    return GrDeviceApplySettings(device) ? 1 : 0;
}

// The constructor runs during static initialisation, before any device exists, so the hook is in
// place without an explicit start-up call.
struct GrEventHookInstaller {
    GrEventHookInstaller() { EventSetGrApplyProc(GrApplyForEvents); }
} s_eventHookInstaller;

}  // namespace

u32 GrMetricPendingBit(u32 metric) {
    ASSERT(metric < GR_METRICS);
    return s_metricPendingBit[metric];
}

CIGrDevice::CIGrDevice() : CIGrIdObject(DDI_ID_DEVICE) {
    // A zeroed base entry. GrDeviceSetFog and GrDeviceSetHaze write through Top() without a check,
    // and GrDevicePopFog refuses to remove the last entry.
    m_fog.Add(GrFogEntry{});
    for (u32 mode = 0; mode < GR_MODES; ++mode) {
        // Quality 3 is valid in each mode from the start and matches the fallback of
        // GrDeviceGetShaderQualityById.
        m_metric[mode][GR_METRIC_SHADER_QUALITY] = 3;
        m_metricValid[mode] |= 1u << GR_METRIC_SHADER_QUALITY;
    }
    static const char16_t* const seriesNames[2] = {u"Time", u"Smooth time"};
    static const u32             seriesColors[2] = {0xFF4040FF, 0xFFFFFF00};
    m_frameGraph = IGrPerfGraphCreate(u"Frame Time (ms)", 2, seriesNames, seriesColors, GR_FRAME_GRAPH_RANGE, 0,
                                      nullptr);
    // This reference is the one the destructor gives back.
    IGrPerfGraphObject(m_frameGraph)->AddRef();
    // Gives the first frame a start to measure from; with 0 its time would be the whole clock
    // value.
    m_lastFrameTime = IGrDeviceNow();
    ++s_liveDevices;
    // Grows the table so that m_id is a valid index: id 5 with three slots makes six, the new ones
    // null.
    if (s_byId.size() <= m_id)
        s_byId.resize((size_t)m_id + 1, nullptr);
    s_byId[m_id] = this;
}

// The order matters: the hooks run while the context still exists, then the context goes, then the
// references the device held. The id table entry is cleared last, so IGrDeviceFromId still finds
// the device during the hooks and the flush.
CIGrDevice::~CIGrDevice() {
    IGrRunDestroyHooks(m_id);
    QueueRecord<DdiCmd>(GR_QUEUE_DRAW, DDI_CMD_DESTROY_CONTEXT);
    FlushQueues();
    GrIdDeviceDestroy(m_id);
    if (m_debugLayer)
        m_debugLayer->Release();
    // These references were taken by Hold when the cursor or render target was set.
    for (CIGrTexture* held : {m_cursor, m_colorTarget, m_depthTarget})
        if (held)
            IGrTextureRelease(held);
    MemFree(m_title);
    if (m_frameGraph)
        IGrPerfGraphObject(m_frameGraph)->Release();
    // No other device is promoted, so null handles stay unusable until a default is set again or a
    // new device is created.
    if (s_default == this)
        s_default = nullptr;
    if (!--s_liveDevices)
        IGrRunLastDeviceHooks();
    s_byId[m_id] = nullptr;
}

// A change to a mode not in use needs no bit, because GrDeviceSetMode marks everything when that
// mode is chosen.
void CIGrDevice::MarkMetricPending(u32 mode, u32 metric) {
    if (mode == m_mode)
        m_pending |= s_metricPendingBit[metric];
}

// The record goes behind whatever the draw queue already holds, and the flush sends that too.
// After a failed flush the bits stay set, so the next call tries again.
bool CIGrDevice::SendPendingSettings() {
    auto* cmd      = QueueRecord<DdiCmdValue>(GR_QUEUE_DRAW, DDI_CMD_UPDATE_SETTINGS);
    cmd->value     = m_pending;
    bool flushed   = FlushQueues();
    if (flushed)
        m_pending = 0;
    return flushed;
}

// Null needs an existing default device. Other handles are checked against the device key and the
// id type before the cast.
CIGrDevice* IGrDeviceFromHandle(HGrDevice device) {
    if (!device) {
        CIGrDevice* ptr = s_default;
        ASSERT(ptr);
        return ptr;
    }
    return static_cast<CIGrDevice*>(IGrIdFromHandle(device, GR_HANDLE_KEY_DEVICE, DDI_ID_DEVICE));
}

CIGrDevice* IGrDeviceFromId(u32 deviceId) {
    if (deviceId < s_byId.size() && s_byId[deviceId])
        return s_byId[deviceId];
    return static_cast<CIGrDevice*>(IGrIdLookup(DDI_ID_DEVICE, deviceId));
}

// Returns null when the context cannot be created. Mode, metrics and title can come from a
// template device; nothing has to be marked pending for them, as a new device starts with
// GR_SETTINGS_ALL.
HGrDevice GrDeviceCreate(u32 interfaceId, u32 adapterIndex, HGrDevice templateDevice) {
    ASSERT(PropIsInteractive());
    CIGrDevice* templatePtr = templateDevice ? IGrDeviceFromHandle(templateDevice) : nullptr;
    auto* device = new CIGrDevice;
    // Must be settled before the flush below, which sends the records to m_interface.
    if (interfaceId == GR_INTERFACE_CHOOSE)
        interfaceId = GrDeviceChooseInterface();
    device->m_interface = interfaceId;
    if (templatePtr) {
        for (u32 mode = 0; mode < GR_MODES; ++mode) {
            for (u32 metric = 0; metric < GR_METRICS; ++metric)
                device->m_metric[mode][metric] = templatePtr->m_metric[mode][metric];
            device->m_metricValid[mode] = templatePtr->m_metricValid[mode];
        }
        device->m_mode = templatePtr->m_mode;
        // A separate copy, since each device frees its own title.
        if (templatePtr->m_title)
            device->m_title = StrDup(templatePtr->m_title);
    }

    auto* cmd         = device->QueueRecord<DdiCmdCreateContext>(GR_QUEUE_DRAW);
    cmd->adapterIndex = adapterIndex;
    cmd->callbacks    = &g_grCoreCallbacks;
    if (!device->FlushQueues()) {
        // Raises the count first so that Release brings it down to zero and the destructor runs.
        device->AddRef();
        device->Release();  // destroys it
        return nullptr;
    }
    // Reached after the context exists, so a failed device never becomes the default.
    if (!s_default)
        s_default = device;
    return (HGrDevice)HandleCreate(device, "HGrDevice", GR_HANDLE_KEY_DEVICE, nullptr, nullptr);
}

u32 GrDeviceExists() {
    return s_default != nullptr;
}

u32 IGrDeviceGetCount() {
    return s_liveDevices;
}

// Null is refused because it would resolve to the current default. The pointer is stored without a
// reference; the destructor clears it.
void GrDeviceSetDefault(HGrDevice device) {
    ASSERT(device);
    s_default = IGrDeviceFromHandle(device);
}

u32 GrDeviceGetDefaultId() {
    return s_default ? s_default->m_id : DDI_INVALID_ID;
}

u32 GrDeviceGetInterface(HGrDevice device) {
    return IGrDeviceFromHandle(device)->m_interface;
}

// ---- Settings --------------------------------------------------------------------------------------

u32 GrDeviceGetMode(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Outside a frame the pending settings go out first, and m_mode is read after that flush.
    // Inside a frame they keep waiting and the stored mode is returned.
    if (!ptr->InFrame() && ptr->m_pending)
        ptr->SendPendingSettings();
    return ptr->m_mode;
}

// Sends nothing itself. A new mode has its own set of metrics, so all settings become pending;
// choosing the current mode again changes nothing.
bool GrDeviceSetMode(HGrDevice device, u32 mode) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(mode < GR_MODES);
    if (ptr->m_mode != mode) {
        ptr->m_mode    = mode;
        ptr->m_pending = GR_SETTINGS_ALL;
    }
    return true;
}

u32 GrDeviceGetMetric(HGrDevice device, u32 metric) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(metric < GR_METRICS);
    if (!ptr->InFrame() && ptr->m_pending)
        ptr->SendPendingSettings();
    // A device starts with m_mode at GR_MODES, meaning no mode chosen, which would index past the
    // table.
    if (ptr->m_mode >= GR_MODES)
        return 0;
    return ptr->m_metric[ptr->m_mode][metric];
}

// Reads the stored value without sending anything or looking at m_metricValid; a metric never set
// reads 0.
u32 GrDeviceGetModeMetric(HGrDevice device, u32 mode, u32 metric) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    return ptr->m_metric[mode][metric];
}

bool GrDeviceSetModeMetric(HGrDevice device, u32 mode, u32 metric, u32 value) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(mode < GR_MODES);
    ASSERT(metric < GR_METRICS);
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CX);
    ASSERT(metric != GR_METRIC_TEXTURE_MAX_CY);
    ptr->m_metric[mode][metric] = value;
    ptr->m_metricValid[mode] |= 1u << metric;
    ptr->MarkMetricPending(mode, metric);
    return true;
}

// With nothing pending it succeeds without a flush. It must stay outside a sub-frame, as flushing
// there would split the queued drawing.
bool GrDeviceApplySettings(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    if (!ptr->m_pending)
        return true;
    return ptr->SendPendingSettings();
}

// Keeps a UTF-8 copy, so the caller's string may go away. The back end hears of it with the next
// settings.
void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(title);
    const u32 bytes = StrUtf8Bytes(title);
    char*     copy  = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    StrUtf8Encode(copy, title, bytes);
    MemFree(ptr->m_title);
    ptr->m_title = copy;
    ptr->m_pending |= GR_SETTING_TITLE;
}

void* GrDeviceGetWindow(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    if (ptr->m_pending)
        ptr->SendPendingSettings();
    void* window  = nullptr;
    auto* cmd     = ptr->QueueRecord<DdiCmdGetWindow>(GR_QUEUE_DRAW);
    // The back end writes through this pointer to a local, so the record must be executed before
    // the function returns; the flush below does that. If nothing is written, the result is null.
    cmd->window   = &window;
    ptr->FlushQueues();
    return window;
}

void GrDeviceDisableCaps(HGrDevice device, u32 caps) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    auto* cmd       = ptr->QueueRecord<DdiCmdValue>(GR_QUEUE_DRAW, DDI_CMD_DISABLE_CAPS);
    cmd->value      = caps;
    ptr->FlushQueues();
}

bool GrDeviceImeCommand(HGrDevice device, u32 subcommand, u32 a, u32 b) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(!ptr->InSubFrame());
    auto* cmd       = ptr->QueueRecord<DdiCmdIme>(GR_QUEUE_DRAW);
    cmd->subcommand = subcommand;
    cmd->a          = a;
    cmd->b          = b;
    return ptr->FlushQueues();
}

u32 GrDeviceGetShaderQualityById(u32 deviceId) {
    CIGrDevice* ptr = IGrDeviceFromId(deviceId);
    // The mode test comes first because it guards both array lookups.
    if (ptr->m_mode >= GR_MODES || !(ptr->m_metricValid[ptr->m_mode] & (1u << GR_METRIC_SHADER_QUALITY)))
        return 3;
    return ptr->m_metric[ptr->m_mode][GR_METRIC_SHADER_QUALITY];
}

void GrDeviceReset(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    // Queued records run before the reset. The reset itself bypasses the queues and goes straight
    // to the back end from the stack.
    ptr->FlushQueues();
    const DdiCmd cmd = DdiMakeRecord<DdiCmd>(DDI_CMD_RESET);
    IGrBackEndExecute(ptr->m_interface, ptr->m_id, sizeof(cmd), &cmd);
    ++ptr->m_resetCount;
}

u32 GrDeviceGetResetCount(HGrDevice device) {
    return IGrDeviceFromHandle(device)->m_resetCount;
}

void GrDeviceSetDebugMode(HGrDevice device, u32 debugMode) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(debugMode < GR_DEBUGS);
    if (ptr->m_debugLayer) {
        ptr->m_debugLayer->Release();
        // Cleared before the new layer is made, so the device does not point at a released one
        // meanwhile.
        ptr->m_debugLayer = nullptr;
    }
    ptr->m_debugLayer = GrDebugCreateLayer(debugMode);
    ptr->m_debugMode  = debugMode;
}

u32 GrDeviceGetDebugMode(HGrDevice device) {
    return IGrDeviceFromHandle(device)->m_debugMode;
}
