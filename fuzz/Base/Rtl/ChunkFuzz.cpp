// Chunked containers from arbitrary bytes: a buffer that passes RiffGetType opens, copied or in
// place, without reading outside it; every chunk reads back as the last one with its id, saving
// writes only what was found and the saved form opens and saves again unchanged. Writing a chunk
// afterwards replaces or adds exactly that chunk.
#include "Base/Rtl/Riff.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Chunks = std::map<u32, std::string>;

// The chunks a reader must see: walked here independently of the container's own walk.
Chunks Walk(const u8* data, size_t size) {
    Chunks chunks;
    size_t pos = 5;
    while (size - pos >= 8) {
        u32 id, bytes;
        std::memcpy(&id, data + pos, 4);
        std::memcpy(&bytes, data + pos + 4, 4);
        pos += 8;
        if (bytes > size - pos)
            break;
        if (bytes)
            chunks[id].assign((const char*)data + pos, bytes);
        pos += bytes;
    }
    return chunks;
}

void Check(HRiff riff, const Chunks& chunks) {
    for (const auto& [id, data] : chunks) {
        u32         bytes = 0;
        const void* ptr = RiffChunkLock(riff, id, &bytes);
        if (!ptr || bytes != data.size() || std::memcmp(ptr, data.data(), bytes))
            std::abort();
        RiffChunkUnlock(riff, id);
    }
}

std::vector<u8> Save(HRiff riff) {
    TArray<u8> buffer;
    RiffSave(riff, &buffer);
    return std::vector<u8>(buffer.begin(), buffer.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<u8> copy(data, data + size);
    const u32       type = RiffGetType((u32)size, copy.data() ? (const void*)copy.data() : "");
    if (!type)
        return 0;  // not a container: readers stop here
    if (size < 5 || std::memcmp(copy.data(), "fffq", 4) || type != copy[4])
        std::abort();

    const Chunks chunks = Walk(copy.data(), size);
    size_t       savedSize = 5;
    for (const auto& entry : chunks)
        savedSize += 8 + entry.second.size();

    HRiff copied = RiffOpen(0, (u32)size, copy.data());
    HRiff inPlace = RiffOpen(RIFF_OPEN_IN_PLACE | RIFF_CREATE_WRITE, (u32)size, copy.data());
    Check(copied, chunks);
    Check(inPlace, chunks);
    const std::vector<u8> saved = Save(copied);
    if (saved.size() != savedSize || Save(inPlace) != saved || saved.size() > size)
        std::abort();
    if (Walk(saved.data(), saved.size()) != chunks)
        std::abort();
    HandleClose(copied);

    HRiff again = RiffOpen(0, (u32)saved.size(), saved.data());
    if (Save(again) != saved)
        std::abort();
    HandleClose(again);

    // Replace (or add) the chunk named by the first data byte with a short text.
    Chunks     edited = chunks;
    const u32  id = size > 5 ? copy[5] : 0;
    TArray<u8>* buffer = RiffChunkWriteBegin(inPlace, id);
    buffer->Append((const u8*)"edit", 4);
    RiffChunkWriteEnd(inPlace, id);
    edited[id] = "edit";
    Check(inPlace, edited);
    const std::vector<u8> savedEdit = Save(inPlace);
    if (Walk(savedEdit.data(), savedEdit.size()) != edited)
        std::abort();
    HandleClose(inPlace);
    return 0;
}
