// Private to the path layer: paths at the system boundary and the current-directory lock.
//
// Inside the program a path is UTF-16 with '\' (or '/') between components; the system takes
// UTF-8 with '/'. A conversion that does not fit whole fails instead of cutting, since a cut
// path names another file.
#pragma once

#include "Base/Os/Path.h"
#include "Base/Os/Types.h"

bool PathGetCurrentDir(char16_t* dst, u32 dstChars);               // the current directory in the program's form; false with errno

// The user's folders in the system's form (not created): $HOME (else the password entry's), and
// an XDG user folder by name ("DESKTOP", "DOCUMENTS"): $XDG_<name>_DIR, else that key of
// user-dirs.dirs in the configuration folder, else $HOME/<fallback>. False with errno.
bool PathGetHomeSys(char* out, u32 outBytes);
bool PathFindUserDir(const char* name, const char* fallback, char* out, u32 outBytes);

// The system form of a path for the system calls of one scope. While the path is relative
// the current-directory lock is held (the one PathFromStringInDir holds while it borrows the
// current directory), so that no other thread's brief change can redirect the calls.
class CPathSys {
public:
    explicit CPathSys(const char16_t* path);
    ~CPathSys();
    CPathSys(const CPathSys&) = delete;
    CPathSys& operator=(const CPathSys&) = delete;

    bool        Valid() const { return m_valid; }  // false: too long, errno is ENAMETOOLONG
    const char* Get() const { return m_path; }

private:
    char m_path[PATH_SYS_BYTES];
    bool m_valid;
    bool m_locked;
};
