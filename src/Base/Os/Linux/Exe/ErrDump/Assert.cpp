#include "Base/Os/Err.h"

#include <cstdio>
#include <unistd.h>

// The report names the expression, the file and the line. The crash report with its
// minidump and the crash dialog take this place once the crash reporter stands.
void ErrAssert(const char* expression, const char* sourceFile, int line) {
    if (!sourceFile)
        sourceFile = __FILE__;
    std::fprintf(stderr, "Assertion failed: %s\n  at %s(%d)\n", expression ? expression : "",
                 sourceFile, line);
    std::fflush(stderr);
    _exit(1);
}
