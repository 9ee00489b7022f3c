// The run every event-replay fuzz target shares: the input becomes an event log behind its
// header, which a playback context plays from the target's start handler on the recording back
// end in 16 ms steps. A log that keeps the playback going is ended by a quit after maxPumps
// pumps; one still running four pumps later is a finding (abort). The target checks afterwards
// what its quit handler must have stopped.
#pragma once

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Event/EvtTest.h"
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

}  // namespace vyfuzz
