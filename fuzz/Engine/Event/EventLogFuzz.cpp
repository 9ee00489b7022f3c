// Event logs from arbitrary bytes: the header check and the record reader stay inside the data;
// the records copied into a queue come out of one read pass exactly as the reader saw them, up
// to the first quit (which closes the queue); the recorder writes the same records back to the
// same bytes.
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Seen {
    u32       id;
    u32       bytes;
    int       source;
    const u8* payload;
};

void QuietSink(u32, const char16_t*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000)
        return 0;
    static bool s_sinkSet = LogSinkRegister(QuietSink);
    (void)s_sinkSet;

    // An exact-size heap copy, so that any read past the end is caught.
    std::vector<u8> file(data, data + size);
    const u8* begin = file.data();
    const u8* end = begin + file.size();
    const u8* cursor = begin;
    u32 build = 0;
    if (!EventLogReadHeader(&cursor, end, &build))
        cursor = begin;  // read the bytes as bare records all the same
    const u8* records = cursor;

    std::vector<Seen> seen;
    u32 id, bytes;
    int source;
    while (const void* payload = EventLogReadRecord(&cursor, end, &id, &bytes, &source)) {
        if (id >= EVENT_RECORD_IDS || (const u8*)payload + bytes != cursor || cursor > end)
            std::abort();
        seen.push_back({id, bytes, source, (const u8*)payload});
    }
    const u32 parsed = (u32)(cursor - records);

    EventQueue queue;
    u32 consumed = (u32)(end - records);
    const int appended = queue.AppendStream(records, &consumed);
    // The queue takes everything up to and including the first quit.
    size_t expectCount = seen.size();
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].id == EVENT_QUIT) {
            expectCount = i + 1;
            break;
        }
    const u32 expectConsumed = expectCount == seen.size()
                                   ? parsed
                                   : (u32)(seen[expectCount - 1].payload + seen[expectCount - 1].bytes - records);
    if (consumed != expectConsumed || appended != (expectCount == seen.size() ? 1 : 0))
        std::abort();

    EventQueueReader reader;
    queue.BeginRead(&reader);
    size_t index = 0;
    while (const void* payload = queue.ReadNext(&reader, &id, &bytes, &source)) {
        if (index >= expectCount)
            std::abort();
        const Seen& s = seen[index++];
        if (id != s.id || bytes != s.bytes || source != s.source || ((uintptr_t)payload & 3) ||
            (bytes && std::memcmp(payload, s.payload, bytes)))
            std::abort();
    }
    queue.EndRead(&reader);
    if (index != expectCount || !queue.IsEmpty())
        std::abort();

    // Written again, the records give back the bytes they came from.
    EventRecorder recorder;
    for (size_t i = 0; i < seen.size(); ++i)
        if (!recorder.Write(seen[i].id, seen[i].bytes, seen[i].payload, seen[i].source))
            std::abort();
    TArray<u8> log;
    recorder.CopyLog(&log);
    if (log.Count() != sizeof(EventLogHeader) + parsed ||
        (parsed && std::memcmp(log.Ptr() + sizeof(EventLogHeader), records, parsed)))
        std::abort();
    return 0;
}
