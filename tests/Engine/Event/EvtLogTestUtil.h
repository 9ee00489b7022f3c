// Shared by the queue, recorder and playback-file tests: byte strings, the event log's header,
// the records of a queue read back in one pass, and a log sink that keeps what it is told.
#pragma once

#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtQueue.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace evtlogtest {

using Bytes = std::vector<uint8_t>;

// The header an event log opens with: "rtve" and the build, little-endian.
inline Bytes LogHeader(u32 build) {
    Bytes out = {0x72, 0x74, 0x76, 0x65};
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(build >> (8 * i)));
    return out;
}

// a followed by b.
inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One record of a queue as a reader sees it.
struct Rec {
    u32   id;
    Bytes data;
    int   source;
    bool  operator==(const Rec&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rec& rec) {
    return os << "{id " << rec.id << ", " << rec.data.size() << " bytes, source " << rec.source << "}";
}

// Reads one whole pass of the queue.
inline std::vector<Rec> ReadPass(EventQueue& queue) {
    std::vector<Rec> out;
    EventQueueReader reader;
    queue.BeginRead(&reader);
    u32 id, bytes;
    int source;
    while (const void* data = queue.ReadNext(&reader, &id, &bytes, &source)) {
        const uint8_t* p = (const uint8_t*)data;
        out.push_back({id, Bytes(p, p + bytes), source});
    }
    queue.EndRead(&reader);
    return out;
}

// What RecordLog was told, each line led by "E:" for an error and "?:" for any other severity.
inline std::vector<std::u16string> s_logged;
inline void RecordLog(u32 severity, const char16_t* text) {
    s_logged.push_back(std::u16string(severity == LOG_ERROR ? u"E:" : u"?:") + text);
}

}  // namespace evtlogtest
