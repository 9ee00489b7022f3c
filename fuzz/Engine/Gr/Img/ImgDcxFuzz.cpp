// Dcx files from arbitrary bytes (ImgFileFuzz.h).
#include "ImgFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFileFuzzOne(data, size, ImgDcxProbe, ImgDcxRead);
    return 0;
}
