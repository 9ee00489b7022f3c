// The client's own record files read back from a damaged or foreign archive: the input's first
// byte picks the reconnect record (file 11) or the mission preload record (file 5), the rest is
// the file. A reconnect record is taken only when it is the 73 bytes it should be (its address
// then reads back); a preload record is loaded, its mask cleared and saved again as a valid
// container of type 4 with its three chunks, whatever was there before.
#include "MissionFuzzKit.h"

#include "Base/Rtl/Riff.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Write(u32 fileId, const uint8_t* data, size_t size) {
    u32 error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, &error);
    if (!file)
        abort();
    FileWrite(file, data, (u32)size);
    HandleClose(file);
}

std::vector<u8> Read(u32 fileId) {
    u32 error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
    if (!file)
        return {};
    u32 bytes = 0;
    const u8* data = (const u8*)FileLock(file, &bytes);
    std::vector<u8> out(data, data + bytes);
    FileUnlock(file, data);
    HandleClose(file);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 16) || !missionfuzz::Archive())
        return 0;
    missionfuzz::Context context;
    const uint8_t* file = data + 1;
    const size_t   bytes = size - 1;
    if (data[0] & 1) {
        if (bytes)
            Write(11, file, bytes);
        else
            FileDelete(nullptr, 11);
        u8 id[16] = {};
        if (bytes >= 65)
            std::memcpy(id, file + 49, 16);
        const u32 has = MissionCliHasReconnectRecord(id);
        u8 address[24];
        MissionCliGetReconnectAddress(address);
        if (has && (bytes != 73 || std::memcmp(address, file + 17, 24)))
            abort();
        if (!has && bytes != 73) {
            for (u8 b : address)
                if (b)
                    abort();
        }
        MissionCliDropReconnectRecord();
    } else {
        if (bytes)
            Write(5, file, bytes);
        else
            FileDelete(nullptr, 5);
        MissionCliSetTextLanguage(0);  // loads, clears the mask, saves
        const std::vector<u8> saved = Read(5);
        if (RiffGetType((u32)saved.size(), saved.data()) != 4)
            abort();
        HRiff riff = RiffOpen(0, (u32)saved.size(), saved.data());
        const u32 sizes[3] = {12, 112, 3520};
        for (u32 chunk = 0; chunk < 3; ++chunk) {
            u32 chunkBytes = 0;
            if (!RiffChunkLock(riff, chunk, &chunkBytes) || chunkBytes != sizes[chunk])
                abort();
            RiffChunkUnlock(riff, chunk);
        }
        HandleClose(riff);
        MissionCliResetDownloads();
    }
    MissionCliSetNetProcsForTest(nullptr);
    return 0;
}
