// What the mission client's fuzz targets share: a data archive in the program's temporary
// folder, network and downloader calls that do nothing (or count), and a fresh mission context
// for each input.
#pragma once

#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Mission/Cli/MissionCliTest.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"

#include "Support/FuzzTempDir.h"

#include <cstdlib>

namespace missionfuzz {

struct State {
    MsgConn* conn = nullptr;
    bool     busy = false;
    u32      downloads = 0;
};

inline State& Fuzz() {
    static State s_state;
    return s_state;
}

inline const MissionCliNetProcs& Procs() {
    static const MissionCliNetProcs s_procs = {
        [] { return Fuzz().conn; },
        [](u32, u32, u32, u32, const char16_t*, const u8*, const u8*, u32) {},
        [] {},
        [](u32, u32, const NetAddress*, u32, u32, u32) {},
        [](u32) {},
        [](u32) {},
        [] { return 7u; },
        [](u32) {},
        [] { return 0u; },
        [](u32) { return (u64)0; },
        [](u32) { return (u64)0; },
        [](u8 id[16]) {
            for (u32 n = 0; n < 16; ++n)
                id[n] = 0;
        },
        [](u32 count, const u32* ids, u32) {
            if (!count || !ids)
                abort();
            ++Fuzz().downloads;
        },
        [] {},
        [] { return Fuzz().busy; },
        [](void (*)(), bool) {},
        [](void (*)()) {},
        [] { return false; },
        [] { return 1u; },
        [](u32, u32, f32) {},
        [](u32) {},
        [] {},
        [](f32, u32) {},
    };
    return s_procs;
}

// The default archive every file id opens in; false when it cannot be made.
inline bool Archive() {
    static HArchive   s_handle;
    static const bool s_open = [] {
        s_handle = ArchiveOpen(vyfuzz::FuzzWidePath(vyfuzz::FuzzTempPath("mission.dat")).c_str(),
                               FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        if (!s_handle)
            return false;
        ArchiveSetDefault(s_handle);
        std::atexit([] {
            FileArchiveFlush(s_handle, 1);
            HandleClose(s_handle);
        });
        return true;
    }();
    return s_open;
}

// A property context of its own (so a mission context of its own) for one input.
class Context {
public:
    Context() : m_prop(PropContextCreate(0)) {
        PropContextSet(m_prop);
        MissionCliSetNetProcsForTest(&Procs());
    }
    ~Context() {
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
    }

private:
    PropContext* m_prop;
};

}  // namespace missionfuzz
