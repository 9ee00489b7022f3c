#include "Base/Os/OsError.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsStr.h"

#include <cstring>

void OsFormatError(u32 error, u32 chars, char16_t* dst) {
    ASSERT(chars);
    ASSERT(dst);
    char text[256];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* message = strerror_r((int)error, text, sizeof(text));
    OsStrAnsiToWide(dst, message, chars);
    for (char16_t* at = dst; *at; ++at) {
        if (*at == u'\r' || *at == u'\n')
            *at = u' ';
    }
}
