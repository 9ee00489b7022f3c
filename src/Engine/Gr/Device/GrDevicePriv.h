// The device object and what the device's files share. Graphics core only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrId.h"

class CIGrDebugLayer;
class CIGrPerfGraph;
class CIGrTexture;

struct GrFogEntry {
    u32   argbColor;
    float fogStart;
    float fogEnd;
    float hazeEnd;
    float hazeStart;
};
static_assert(sizeof(GrFogEntry) == 20);

struct GrConstant {
    float v[4];
};

class CIGrDevice : public CIGrIdObject {
public:
    CIGrDevice();
    ~CIGrDevice() override;

    bool InFrame() const { return m_inFrame != 0; }
    bool InSubFrame() const { return m_inSubFrame != 0; }

    DdiCmd* QueueAlloc(u32 queue, u32 bytes);
    // A record of T in the queue with its header set (QueueRecord in Gr.h: `extra` bytes after
    // the fixed part for a struct of one type, the type for a struct of several).
    template <DdiOneType T>
    T* QueueRecord(u32 queue, u32 extra = 0) {
        return DdiInitRecord<T>(QueueAlloc(queue, DdiFixedBytes<T>() + extra), T::TYPES[0], extra);
    }
    template <class T>
        requires(!DdiOneType<T>)
    T* QueueRecord(u32 queue, u32 type) {
        return DdiInitRecord<T>(QueueAlloc(queue, DdiFixedBytes<T>()), type);
    }
    bool    FlushQueues();
    // Sends the pending settings (queued and flushed); clears them when the flush succeeds.
    bool    SendPendingSettings();
    void    BeginFrame();     // in frame := 1, then begins the sub-frame
    bool    LeaveSubFrame();  // flush, sub-frame hooks, in sub-frame := 0; the flush result

    void MarkMetricPending(u32 mode, u32 metric);

    CIGrDebugLayer*    m_debugLayer = nullptr;  // modes 2 to 5 (GrDebug.h)
    u32                m_debugMode  = 0;
    u32                m_resetFlag  = 0;
    TArray<GrFogEntry> m_fog{12};
    u32                m_inFrame    = 0;
    u32                m_inSubFrame = 0;
    u32                m_interface  = 0;
    TArray<GrConstant> m_constants{16};
    u32                m_metric[GR_MODES][GR_METRICS] = {};
    u32                m_metricValid[GR_MODES] = {};
    u32                m_mode           = GR_MODES;
    void*              m_parentWindow   = nullptr;
    TArray<u8>         m_queue[GR_QUEUES] = {TArray<u8>(GR_QUEUE_GROWTH), TArray<u8>(GR_QUEUE_GROWTH),
                                             TArray<u8>(GR_QUEUE_GROWTH)};
    u32                m_queueFlushing  = GR_QUEUES;
    CIGrTexture*       m_cursor         = nullptr;
    CIGrTexture*       m_colorTarget    = nullptr;
    CIGrTexture*       m_depthTarget    = nullptr;
    u32                m_resetCount     = 0;
    char*              m_title          = nullptr;
    u32                m_pending        = GR_SETTINGS_ALL;
    u64                m_lastFrameTime  = 0;
    CIGrPerfGraph*     m_frameGraph     = nullptr;
    // The frame-time smoothing of GrDeviceEndFrame.
    float              m_smoothTime     = 0.03f;
    float              m_smoothCarry    = 0.0f;
};

// The device of a handle (null: the default device), checked as every public call is.
CIGrDevice* IGrDeviceFromHandle(HGrDevice device);
// The device of an id (core callbacks, modules that hold only the id).
CIGrDevice* IGrDeviceFromId(u32 deviceId);

// Sends records to the entry of an interface at once (direct commands and flushes).
u32  IGrBackEndExecute(u32 interfaceId, u32 context, u32 bytes, const DdiCmd* records);
u64  IGrDeviceNow();  // the file-time clock of the frame time

// Sub-frame and end-of-frame work of other graphics modules, in their fixed order.
void IGrRunSubFrameHooks(u32 deviceId);
void IGrRunEndFrameHooks();
void IGrRunDestroyHooks(u32 deviceId);     // before the context goes: render list, fonts
void IGrRunLastDeviceHooks();              // after the last device went: transforms, colour ramps
void IGrRunTextureFlushHooks();            // textures queue their dirty rectangles

extern const DdiCoreCallbacks g_grCoreCallbacks;

// The performance graph object (GrPerfGraph.cpp).
CIGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, u32 seriesCount, const char16_t* const* seriesNames,
                                  const u32* seriesColors, const float range[2], u32 toggleCount,
                                  const char16_t* const* toggleNames);
void IGrPerfGraphSetValues(CIGrPerfGraph* graph, CIGrDevice* device, const float* values);
CIGrIdObject* IGrPerfGraphObject(CIGrPerfGraph* graph);
