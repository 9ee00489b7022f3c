/*
 * Zeroes memory through explicit_bzero, which the compiler does not remove.
 */
#include "Base/Os/SecureZero.h"

#include <string.h>

void OsSecureZero(void* buffer, size_t bytes) {
    if (bytes)
        explicit_bzero(buffer, bytes);
}
