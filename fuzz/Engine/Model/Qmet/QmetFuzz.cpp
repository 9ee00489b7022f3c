// The model-effects file from arbitrary bytes: the whole-file check and, when it passes, the
// fix-ups, which must stay inside the block. Seeds: tests/Support/peers/model_writer.py.
#include "Engine/Model/Qmet/Qmet.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    std::vector<u8> block(data, data + size);  // its own buffer: the sanitizer sees a step outside
    if (QmetValidate(block.data(), (u32)block.size()))
        QmetFixUp(block.data());
    return 0;
}
