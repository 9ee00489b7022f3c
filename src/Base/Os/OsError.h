// System error codes: the names the program compares with and the system's text for a code.
//
//   ERROR_*          the named system errors (errno values on this platform)
//   OsGetLastError   the calling thread's last system error
//   OsSetLastError   sets it (a logged failure keeps the error it reports)
//   OsFormatError    the system's message text for an error code
//
// The system error of a failed call is the thread's errno; callers keep it as a u32.
#pragma once

#include "Base/Os/Types.h"

#include <cerrno>

constexpr u32 ERROR_FILE_NOT_FOUND = ENOENT;   // no such entry
constexpr u32 ERROR_PATH_NOT_FOUND = ENOTDIR;  // a directory of the path is not one
constexpr u32 ERROR_ACCESS_DENIED  = EACCES;   // EPERM is counted as this too (OsErrorIsAccessDenied)
constexpr u32 ERROR_ALREADY_EXISTS = EEXIST;

inline bool OsErrorIsAccessDenied(u32 error) {  // EACCES or EPERM
    return error == (u32)EACCES || error == (u32)EPERM;
}
inline u32  OsGetLastError() { return (u32)errno; }
inline void OsSetLastError(u32 error) { errno = (int)error; }

// The message text of error into dst (chars characters, cut and terminated), every CR and LF
// replaced by a blank. Asserts "chars".
void OsFormatError(u32 error, u32 chars, char16_t* dst);
