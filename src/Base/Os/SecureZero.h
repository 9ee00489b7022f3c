// Zeroing of secrets (passwords, keys) that the compiler may not drop as a dead store.
//
//   OsSecureZero   zeroes a buffer for certain
#pragma once

#include <cstddef>

void OsSecureZero(void* buffer, size_t bytes);  // null with 0 bytes is fine
