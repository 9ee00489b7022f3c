// The sight build from arbitrary placements and solids: props of one model file whose collision
// solids come from the input are built into sight data, which must import and answer a query.
// Input: u8 placement count (mod 17); per placement ten f32 (position, up, forward, scale) and a
// u8 flag byte; the rest is the collision chunk's groups (u32 group count, then per group u32
// kind, u32 plane count and the planes), written into a loose model file.
#include "Engine/Map/Sight/Sight.h"

#include "Engine/Map/Props/Props.h"

#include "Base/Rtl/Exe/File.h"

#include "Support/FuzzFileThreads.h"
#include "Support/FuzzTempDir.h"
#include "Support/MapBytes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sight_build_fuzz {

const f32 RECT[4]          = {0.0f, 0.0f, 4096.0f, 4096.0f};
constexpr size_t PLACEMENT = 41;

using map_bytes::Put;
using map_bytes::Record;

// The model file: the collision container with the version chunk and chunk 4011 of the groups.
bool WriteModel(const std::string& path, const uint8_t* groups, size_t bytes) {
    std::vector<u8> file = {'f', 'f', 'f', 'q', 2};
    Put(&file, (u32)4012);
    Put(&file, (u32)12);
    for (u32 v : {1u, 0u, 0u})
        Put(&file, v);
    Put(&file, (u32)4011);
    Put(&file, (u32)(4 + bytes));
    Put(&file, (u32)1);
    file.insert(file.end(), groups, groups + bytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written;
}

// A Bloated props layer of the placements, every one of the model named first.
std::vector<u8> PropsLayer(const uint8_t* placements, u32 count) {
    std::vector<u8> data, body;
    Put(&data, (u32)0x39583392);
    data.push_back(17);
    Put(&body, (u16)count);
    for (u32 i = 0; i < count; ++i) {
        const uint8_t* p = placements + PLACEMENT * i;
        Put(&body, (u16)0);
        body.insert(body.end(), p, p + 40);  // position, up, forward, scale
        Put(&body, 0.0f);                     // radius
        body.push_back(p[40]);
        body.push_back(0);  // no outline
    }
    Record(&data, 0, body);
    for (u8 tag : {1, 2, 3}) {
        body.assign(4, 0);
        Record(&data, tag, body);
    }
    Record(&data, 4, {0, 0});
    Record(&data, 255, {});
    return data;
}

// The file layer's threads start and settle within the first input (libFuzzer's empty one), once
// one file was opened and read, instead of within whichever inputs run when they first get a
// processor, which changed the edges of a replay of one corpus from run to run by about 40.
void StartFileThreads(const std::string& path) {
    if (!WriteModel(path, nullptr, 0))
        return;
    if (HFile file = FileOpen(vyfuzz::FuzzWidePath(path).c_str(), FILE_OPEN_READ, nullptr)) {
        u32 bytes = 0;
        FileUnlock(file, FileLock(file, &bytes));
        HandleClose(file);
    }
    vyfuzz::FuzzSettleFileThreads();
}

}  // namespace sight_build_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace sb = sight_build_fuzz;
    static const std::string path = vyfuzz::FuzzTempPath("solids.mdl");
    static const bool started = (sb::StartFileThreads(path), true);
    (void)started;
    if (!size || size > 8192)
        return 0;
    const u32 count = data[0] % 17;
    if (size < 1 + sb::PLACEMENT * count)
        return 0;
    const size_t groups = 1 + sb::PLACEMENT * count;
    if (!sb::WriteModel(path, data + groups, size - groups))
        return 0;
    const std::u16string names = vyfuzz::FuzzWidePath(path) + u'\0' + u'\0';
    const std::vector<u8> layer = sb::PropsLayer(data + 1, count);
    Props* props = PrDataImport(sb::RECT, (u32)layer.size(), layer.data(), names.c_str(), 0);
    if (!props)
        return 0;
    // Stripped sight data is a header and the end: what is built from any props must convert.
    const u32       stripped[2] = {ST_DATA_SIGNATURE, ST_DATA_VERSION};
    std::vector<u8> strip((const u8*)stripped, (const u8*)stripped + 8);
    strip.push_back(255);
    TArray<u8> out;
    if (!StDataBloat(sb::RECT, (u32)strip.size(), strip.data(), props, nullptr, &out))
        std::abort();
    PrDestroy(props);
    // ... and import again.
    Sight* sight = StDataImport(out.Count(), out.Ptr());
    if (!sight)
        std::abort();
    const Vec3 a = {0.0f, 2048.0f, -5.0f}, b = {4096.0f, 2048.0f, -5.0f};
    f32        fraction = 2.0f;
    StQuery(sight, &a, &b, 0xFF, &fraction, 0.0f);
    if (!(fraction <= 1.0f) && fraction == fraction)
        std::abort();
    StDestroy(sight);
    return 0;
}
