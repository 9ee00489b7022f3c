// The device's command stream: three queues of records, handed to the back end in the order
// releases, textures, drawing when the device flushes; and frames and sub-frames around them.
#include "Engine/Gr/Device/GrDevicePriv.h"

#include "Base/Os/Err.h"

DdiCmd* CIGrDevice::QueueAlloc(u32 queue, u32 bytes) {
    ASSERT(queue < GR_QUEUES);
    ASSERT(bytes >= sizeof(DdiCmd) && !(bytes & 3));
    if (queue == m_queueFlushing)
        queue = (queue + 1) % GR_QUEUES;
    DdiCmd* cmd = DdiRecordsAt(m_queue[queue].New(bytes));
    cmd->bytes = bytes;
    return cmd;
}

bool CIGrDevice::FlushQueues() {
    ASSERT(m_queueFlushing == GR_QUEUES);
    GrIdPrepareFlush(m_id);
    IGrRunTextureFlushHooks();
    bool result = true;
    for (u32 queue = 0; queue < GR_QUEUES; ++queue) {
        m_queueFlushing = queue;
        TArray<u8>& bytes = m_queue[queue];
        if (!bytes.Count())
            continue;
        // Records the back end's callbacks queue meanwhile land in the next queue, never here.
        result = IGrBackEndExecute(m_interface, m_id, bytes.Count(), DdiRecordsAt(bytes.Ptr())) == DDI_RESULT_OK;
        bytes.Clear();
    }
    m_queueFlushing = GR_QUEUES;
    GrIdEndFlush(m_id);
    return result;
}

void CIGrDevice::BeginFrame() {
    m_inFrame = 1;
    if (m_inSubFrame)
        return;
    if (m_pending)
        SendPendingSettings();
    m_inSubFrame = 1;
}

bool CIGrDevice::LeaveSubFrame() {
    bool result = FlushQueues();
    IGrRunSubFrameHooks(m_id);
    m_inSubFrame = 0;
    return result;
}

DdiCmd* GrDeviceQueueAllocById(u32 deviceId, u32 queue, u32 bytes) {
    ASSERT_MSG(queue < GR_QUEUES, "type < GR_QUEUES");
    return IGrDeviceFromId(deviceId)->QueueAlloc(queue, bytes);
}

u32 IGrDeviceGetQueueFlushing(u32 deviceId) {
    return IGrDeviceFromId(deviceId)->m_queueFlushing;
}

bool GrDeviceFlush(HGrDevice device) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ptr->BeginFrame();
    return ptr->LeaveSubFrame();
}
