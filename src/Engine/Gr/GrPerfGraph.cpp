// Performance graphs: titled multi-series plots whose latest values travel to the back end's
// performance overlay, which may switch series on and off.
#include "Engine/Gr/Device/GrDevicePriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

#include <cstring>
#include <vector>

// Keeps the description and latest values of each performance graph and passes them to the back
// end. Creation copies the titles, names, colors and range into an object reached by handle or by
// id. Setting values overwrites the graph's own array and queues a draw record that carries the id
// and a pointer to that array. The back end fetches the description by id through
// DdiPerfGraphGetData and stores its toggle mask with DdiPerfGraphSetState.
class CIGrPerfGraph : public CIGrIdObject {
public:
    CIGrPerfGraph() : CIGrIdObject(DDI_ID_PERF_GRAPH) {}
    ~CIGrPerfGraph() override {
        // The strings are the StrDup copies made at creation, owned by this object alone.
        MemFree(m_title);
        for (char16_t* name : m_seriesNames)
            MemFree(name);
        for (char16_t* name : m_toggleNames)
            MemFree(name);
    }

    char16_t*              m_title = nullptr;
    std::vector<char16_t*> m_seriesNames;
    std::vector<u32>       m_seriesColors;
    float                  m_range[2] = {};
    std::vector<char16_t*> m_toggleNames;
    // Starts with all bits set and changes only through DdiPerfGraphSetState.
    u32                    m_toggleState = 0xFFFFFFFF;
    // Sized once at creation and never resized, because queued records point straight into its
    // storage.
    std::vector<float>     m_values;
};

CIGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, u32 seriesCount, const char16_t* const* seriesName,
                                  const u32* seriesColor, const float range[2], u32 toggleCount,
                                  const char16_t* const* toggleNames) {
    ASSERT(title);
    ASSERT(seriesCount);
    ASSERT(seriesName);
    ASSERT(seriesColor);
    // The toggle state is a single 32-bit mask.
    ASSERT(toggleCount <= 32);
    ASSERT(range);
    ASSERT(!toggleCount || toggleNames);
    auto* graph    = new CIGrPerfGraph;
    graph->m_title = StrDup(title);
    for (u32 i = 0; i < seriesCount; ++i) {
        graph->m_seriesNames.push_back(StrDup(seriesName[i]));
        graph->m_seriesColors.push_back(seriesColor[i]);
    }
    graph->m_range[0] = range[0];
    graph->m_range[1] = range[1];
    for (u32 i = 0; i < toggleCount; ++i)
        graph->m_toggleNames.push_back(StrDup(toggleNames[i]));
    // Fixes the length that IGrPerfGraphSetValues copies, and gives zeros until the first call.
    graph->m_values.assign(seriesCount, 0.0f);
    return graph;
}

CIGrIdObject* IGrPerfGraphObject(CIGrPerfGraph* graph) {
    return graph;
}

// The caller must pass one float per series; the count is taken from the graph, not from the
// caller.
void IGrPerfGraphSetValues(CIGrPerfGraph* graph, CIGrDevice* device, const float* values) {
    ASSERT(values);
    std::memcpy(graph->m_values.data(), values, graph->m_values.size() * sizeof(float));
    auto* cmd     = device->QueueRecord<DdiCmdPerfGraph>(GR_QUEUE_DRAW);
    cmd->graphId  = graph->m_id;
    // The record borrows the array instead of copying it, so a second call before the record is
    // read changes what the first one shows. The graph must outlive the record.
    cmd->values   = graph->m_values.data();
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, u32 seriesCount, const char16_t* const* seriesNames,
                               const u32* seriesColors, const float range[2], u32 toggleCount,
                               const char16_t* const* toggleNames) {
    CIGrPerfGraph* graph =
        IGrPerfGraphCreate(title, seriesCount, seriesNames, seriesColors, range, toggleCount, toggleNames);
    return (HGrPerfGraph)HandleCreate(graph, "HGrPerfGraph", GR_HANDLE_KEY_PERF_GRAPH, nullptr, nullptr);
}

void GrPerfGraphSetValues(HGrPerfGraph graph, const float* values) {
    // The lookup uses the same key and id type the handle was created with, which is what the
    // downcast relies on.
    auto* ptr = static_cast<CIGrPerfGraph*>(IGrIdFromHandle(graph, GR_HANDLE_KEY_PERF_GRAPH, DDI_ID_PERF_GRAPH));
    IGrPerfGraphSetValues(ptr, IGrDeviceFromHandle(nullptr), values);
}

// The pointers handed out lead into the graph's own storage and hold only while it lives.
void DdiPerfGraphGetData(u32 graphId, const char16_t** title, u32* seriesCount, const char16_t* const** seriesNames,
                         const u32** seriesColors, float range[2], u32* toggleCount,
                         const char16_t* const** toggleNames, u32* toggleState) {
    // For an unknown id just the two counts are written, so a caller must check them before using
    // the other outputs.
    if (!IGrIdExists(DDI_ID_PERF_GRAPH, graphId)) {
        *seriesCount = 0;
        *toggleCount = 0;
        return;
    }
    auto* graph   = static_cast<CIGrPerfGraph*>(IGrIdLookup(DDI_ID_PERF_GRAPH, graphId));
    *title        = graph->m_title;
    *seriesCount  = (u32)graph->m_seriesNames.size();
    *seriesNames  = graph->m_seriesNames.data();
    *seriesColors = graph->m_seriesColors.data();
    range[0]      = graph->m_range[0];
    range[1]      = graph->m_range[1];
    *toggleCount  = (u32)graph->m_toggleNames.size();
    *toggleNames  = graph->m_toggleNames.data();
    *toggleState  = graph->m_toggleState;
}

// Replaces the whole mask instead of merging bits; the next DdiPerfGraphGetData returns it.
void DdiPerfGraphSetState(u32 graphId, u32 toggleState) {
    auto* graph          = static_cast<CIGrPerfGraph*>(IGrIdLookup(DDI_ID_PERF_GRAPH, graphId));
    graph->m_toggleState = toggleState;
}
