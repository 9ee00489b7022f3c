// Arbitrary sound-file bytes through the decode and stream tasks on the recording device: the
// first byte chooses an AMP header (whose counts follow), streaming, looping and the play
// cursor's steps. No task may break the device contract, read outside the data or fail a check.
#include "Engine/Sound/SndTest.h"
#include "Engine/Sound/SndThread.h"

#include "Support/SndRecordDevice.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        SndTestSetManualThread(true);
        SndThreadStart();
        return true;
    }();
    (void)started;
    if (size < 1)
        return 0;
    // A device per input: the recording device keeps every buffer it ever made.
    auto device = std::make_unique<SndRecordDevice>();
    SndTestSetDevice(device.get());
    const uint8_t        mode = data[0];
    std::vector<uint8_t> file;
    const uint8_t*       rest = data + 1;
    size_t               left = size - 1;
    if ((mode & 1) && left >= 8) {
        file = {'A', 'M', 'P'};
        file.insert(file.end(), rest, rest + 8);
        rest += 8;
        left -= 8;
    }
    file.insert(file.end(), rest, rest + left);
    if (file.empty())
        file.push_back(0);
    u32 flags = 0;
    if (mode & 2)
        flags |= SND_FLAG_STREAMING;
    if (mode & 4)
        flags |= SND_FLAG_LOOPING;
    if (mode & 8)
        flags |= SND_FLAG_TIMED_LOOP;

    HDecodeTask     task   = SndDecodeStart(nullptr, file.data(), (u32)file.size(), flags, nullptr);
    SndDeviceSound* buffer = nullptr;
    u32             bytes  = 0;
    SndWaveFormat   format{};
    for (int pass = 0; pass < 4096 && !SndDecodePoll(&task, &buffer, &bytes, &format); ++pass)
        SndTestRunQueue();
    if (buffer && task) {  // a stream: play its buffer with steps of any size
        uint32_t       cursor = 0, seed = mode * 2654435761u + (uint32_t)size;
        const uint32_t step   = (mode >> 4) + 1;
        for (int fill = 0; fill < 48; ++fill) {
            seed   = seed * 1103515245 + 12345;
            cursor = (cursor + (seed >> 8) % (bytes / step + 1)) % bytes;
            device->SetCursor(buffer, cursor);
            SndTestRunQueue();
        }
    }
    if (buffer)
        device->ReleaseSound(buffer);
    if (task)
        HandleClose(task);
    SndTestRunQueue();
    SndTestCollectNow();
    if (!device->Faults().empty() || device->LiveCount() != 0) {
        for (const std::string& fault : device->Faults())
            fprintf(stderr, "%s\n", fault.c_str());
        abort();
    }
    SndTestSetDevice(nullptr);
    return 0;
}
