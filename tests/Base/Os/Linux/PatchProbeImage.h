// The image of patchprobe, the small program the self-patching and install tests sign, install and
// start: read once a process.
#pragma once

#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include <string>

inline const std::string& PatchProbeImage() {
    static const std::string s_image = vytest::ReadWholeFile(VY_PATCHPROBE);
    return s_image;
}
