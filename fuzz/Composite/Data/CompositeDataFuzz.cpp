// Composite data files from arbitrary bytes: a parse either fills the tables or fails with them
// empty, never reading past the data; every list of a parsed file lies inside the id pool and
// every record reads back.
#include "Composite/Data/CompositeData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

volatile u32 g_sink;  // keeps the reads of the ids

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const bool parsed = CompositeDataParse(data, (u32)size);
    u32        records = 0;
    CompositeDataGetRecords(&records);
    if (!parsed && (records || CompositeDataGetRaceCount()))
        abort();
    u32 sum = 0;
    for (u32 race = 0; race < CompositeDataGetRaceCount(); ++race)
        for (u32 profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession)
            for (u32 type = 0; type < COMPOSITE_TYPES; ++type) {
                u32        count = 0;
                const u16* ids   = CompositeDataGetIds(type, race, profession, &count);
                for (u32 i = 0; i < count; ++i)
                    sum += ids[i];
            }
    for (u32 id = 1; id < records; ++id)
        sum += CompositeDataGetRecord(id)->header;
    CompositeDataFree();
    g_sink = sum;
    return 0;
}
