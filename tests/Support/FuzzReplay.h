// The run every event-replay fuzz target shares: the input becomes an event log behind its
// header, which a playback context plays from the target's start handler on the recording back
// end in 16 ms steps. A log that keeps the playback going is ended by a quit after maxPumps
// pumps; one still running four pumps later is a finding (abort). The target checks afterwards
// what its quit handler must have stopped.
//
//   ReplayEventLog   the run, with the target's own start handler
//   ReplayFrameLog   the run of a target over the frame system: the log's start starts the frame
//                    system on a device of the recording back end, then the target's frames; its
//                    quit stops the frame system, then the rest of the target's part
//   ReplayHost       the frame that takes the log's posted records and holds the target's window
//   PostSum          the sum of a posted record's bytes, read to their end
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Event/EvtTest.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"

#include "Support/FuzzTempDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vyfuzz {

inline void ReplayEventLog(const uint8_t* data, size_t size, EventHandler onStart, u32 maxPumps) {
    static const bool s_once = [] {
        LogSinkRegister([](u32, const char16_t*) {});  // the replayed programs' lines are not findings
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        return true;
    }();
    (void)s_once;

    const std::string    narrow = FuzzTempPath("replay.log");  // the playback reads the same path back
    const EventLogHeader header{EVT_LOG_MAGIC, ProductGetBuild()};
    FILE*                file = std::fopen(narrow.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(&header, sizeof(header), 1, file);
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    const std::u16string path(narrow.begin(), narrow.end());

    EvtTestReset();
    EvtTestSetCreateBinding(0x7000);
    EventResetDispatchedStateForTest();
    FrameResetForTest();
    EventContext* replay = EventContextCreatePlayback(onStart, path.c_str());
    if (!replay)
        std::abort();  // the header is always sound
    u32 now = 1000, pumps = 0;
    while (EventContextPump(replay, now += 16)) {
        if (++pumps == maxPumps)
            EventPostQuit();  // a log held at a signal nobody raises
        if (pumps > maxPumps + 4)
            std::abort();
    }
    GrRecordClearBlocks();
    EvtTestSetCreateBinding(0);
}

// A frame replay target's own part: start makes its frames (and what they need) once the frame
// system runs; quit, if any, stops the rest of what start began once the frame system stopped.
struct FrameReplayProcs {
    void (*start)();
    void (*quit)();
};

inline FrameReplayProcs g_frameReplay{};

inline void FrameReplayQuit(const EventInfo*, const void*) {
    FrameShutdown();
    if (g_frameReplay.quit)
        g_frameReplay.quit();
}

inline void FrameReplayStart(const EventInfo*, const void*) {
    if (FrameIsInitialized())
        return;  // a second start in the log
    EventRegisterHandler(EVENT_QUIT, FrameReplayQuit, 0);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
    if (!device)
        std::abort();
    FrameInit(device);
    HandleClose(device);  // the context holds the device until it ends
    g_frameReplay.start();
}

// Inputs over 64 KiB are passed over. A frame system still running after the replay is a finding.
inline void ReplayFrameLog(const uint8_t* data, size_t size, FrameReplayProcs procs, u32 maxPumps) {
    if (size > 0x10000)
        return;
    g_frameReplay = procs;
    ReplayEventLog(data, size, FrameReplayStart, maxPumps);
    if (FrameIsInitialized())
        std::abort();  // the quit handler stops the frame system
}

// The host of a frame replay target: a frame under the root whose procedure (the target's) takes
// the log's posted records, and the one window the target opens under it as its child 1, placed
// 40 units from the bottom left. The host covers the screen: one of no size clips the window,
// whose controls then never draw.
struct ReplayHost {
    FrameId frame = 0;

    void Start(FrameProc proc) {
        frame = FrameCreate(0, 0, 1, proc, nullptr, nullptr);
        FrameRegisterMessage(frame, FRAME_MSG_POST);
        const float2 pos{0, 0}, size{4096, 4096};
        FramePlace(frame, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    FrameId Window() const { return FrameIsValid(frame) ? FrameGetChild(frame, 1) : 0; }
    // The new window of `proc`, or 0 when the host is gone or its window is open.
    FrameId Open(FrameProc proc, float2 size) const {
        if (!FrameIsValid(frame) || Window())
            return 0;
        const FrameId window = FrameCreate(frame, 0, 1, proc, nullptr, nullptr);
        if (!FrameIsValid(window))
            return 0;
        const float2 pos{40, 40};
        FramePlace(window, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return window;
    }
};

// Reading every byte checks that the posted data is readable to its end.
inline u32 PostSum(const FrameMsgPost* post) {
    u32 sum = 0;
    for (u32 i = 0; i < post->bytes; ++i)
        sum += ((const u8*)post->data)[i];
    return sum;
}

}  // namespace vyfuzz
