// Character summary records of any version and length: a record that reads must write back as
// a version-8 record that reads to the same summary.
#include "Mission/CharSummary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    // A copy of exactly the input's length, so that a read past it is caught.
    std::vector<u8> record(data, data + size);
    CharSummary summary;
    u32         converted = 0;
    if (!CharSummaryRead((u32)size, size ? record.data() : nullptr, &summary, &converted))
        return 0;
    if (summary.words[CHAR_SUMMARY_COUNT] > CHAR_SUMMARY_PIECES)
        abort();
    std::vector<u8> written;
    CharSummaryWrite(summary, &written);
    CharSummary again;
    u32         convertedAgain = 1;
    if (!CharSummaryRead((u32)written.size(), written.data(), &again, &convertedAgain) || convertedAgain ||
        std::memcmp(&summary, &again, sizeof(summary)))
        abort();
    return 0;
}
