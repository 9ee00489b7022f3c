// The replay step of a playback context's pump: one logged frame per pump, held at a logged
// signal until the replayed program raises the same signal.
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtFile.h"

#include <cstring>
#include <mutex>

bool EvtReplayHasData(EventContext* context) {
    return context->source || !context->replay.IsEmpty();
}

void EvtReplay(EventContext* context) {
    EventQueue& replay = context->replay;
    EventQueueReader reader;
    replay.BeginRead(&reader);
    u32 id, bytes;
    int source;
    while (const void* payload = replay.ReadNext(&reader, &id, &bytes, &source)) {
        if (id == EVENT_RENDER) {
            // The replaying process's own input belongs to this frame as well.
            EvtHandleInputQueue(context);
            if (context->flags & EVENT_CONTEXT_QUITTING) {
                replay.PushBack(&reader, id, bytes, source);
                break;
            }
            EvtHandleRecord(context, id, bytes, payload, 1, source);
            break;
        }
        // The replay ends when the log does, not at the recorded quit.
        if (id == EVENT_QUIT || id == EVENT_RESERVED_25 || id == EVENT_STARTED)
            continue;
        if (id == EVENT_SIGNAL) {
            u32 signalId;
            std::memcpy(&signalId, payload, sizeof(signalId));
            context->awaited.store(signalId, std::memory_order_release);
            bool raised;
            {
                std::lock_guard<CCritSect> hold(context->signalLock);
                raised = !signalId || context->signals.TestBit(signalId);
            }
            if (!raised) {
                replay.PushBack(&reader, id, bytes, source);
                // A close asked for while the replay waits ends it now: the signal may never
                // come, and the input queue is otherwise only handled at a logged render.
                if (context->input.IsClosed())
                    EvtHandleInputQueue(context);
                break;
            }
            context->awaited.store(0, std::memory_order_release);
        }
        EvtHandleRecord(context, id, bytes, payload, 1, source);
    }
    replay.EndRead(&reader);

    if (context->source && !context->source->Read()) {
        context->source->Destroy();
        context->source = nullptr;
    }
}
