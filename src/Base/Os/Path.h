// Wide paths by the program's own separator rules: splitting, joining and the program's path.
//
//   PathIsSlash          whether a character separates path components ('\' or '/')
//   PathFolderHasRoom    whether a folder leaves PATH_FOLDER_ROOM characters for the names joined to it
//   PathIsRelative       whether a path is relative to the current directory
//   PathGetFileName      where the file name of a path begins
//   PathGetExtension     where the extension of a path begins
//   PathSplit            drive, directory, file name and extension, 256 characters each
//   PathSplitEx          the same into buffers of the caller's sizes
//   PathMake             joins a drive, directory, file name and extension
//   PathMakeRelative     a path written relative to another one
//
//   PathFromString       full path of a path (relative ones against the current directory)
//   PathFromStringInDir  full path of a path relative to a given directory
//   PathGetModulePath    full path of a loaded library's file
//   PathGetProgramPath   full path of the running program
//   PathGetOwnModulePath full path of the file that holds the calling code
//   GetPersonalDir       the user's documents folder, created when missing
//   PathGetTempDir       the folder for temporary files, with a trailing separator
//   PathSetCurrentDirToExe  makes the program's folder the current directory
//
// Inside the program both '\' and '/' separate components and paths that it builds use '\'.
// A path starting with two separators ("\\server\share\...") has its server and share as
// its drive; otherwise "X:" at the start is the drive. Capacities are in characters and
// include the terminator; results are always terminated and cut when they do not fit.
// Paths from the system arrive with '\' as separator; a full path starts with '\' (the root of
// the file system). The routines that touch the file system assert "dst" and "dstChars" for a
// null or zero-sized destination, and a result that does not fit whole leaves dst empty: a cut
// path would name another file.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MAX_PATH        = 260;  // the program's ordinary path buffer
constexpr u32 PATH_PART_CHARS = 256;  // each part buffer of PathSplit
// The room a folder from outside (the user's data folder, the program's own folder) must leave
// in a MAX_PATH buffer for the names the program joins to it, the longest being
// "THIRD-PARTY-LICENSES.md" beside the program and "ChatDumps\vy999.txt" in the data folder:
// a longer folder is refused where it is read, since a cut name would stand for another file.
constexpr u32 PATH_FOLDER_ROOM = 32;

inline bool PathIsSlash(char16_t ch) {  // '\' or '/'
    return ch == u'\\' || ch == u'/';
}

// Whether a folder (its final separators not counted) leaves PATH_FOLDER_ROOM characters in a
// MAX_PATH buffer for the names joined to it: at most 227 characters.
inline bool PathFolderHasRoom(const char16_t* folder) {
    u32 chars = 0;
    while (folder[chars])
        ++chars;
    while (chars > 1 && PathIsSlash(folder[chars - 1]))
        --chars;
    return chars + PATH_FOLDER_ROOM < MAX_PATH;
}

bool            PathIsRelative(const char16_t* src);    // empty, or neither a leading separator nor ':' second; asserts "src"
const char16_t* PathGetFileName(const char16_t* path);  // just past the last '\', '/' or ':' (a UNC drive skipped first)
const char16_t* PathGetExtension(const char16_t* path); // the last '.' of the file name, else the terminator

// Each output is optional (null) and, when given, a buffer of PATH_PART_CHARS characters.
// The path may not be one of the outputs. Separators are copied as they are.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext);
// PathSplit with the capacity of each output; an output with capacity 0 is left untouched.
void PathSplitEx(const char16_t* path, char16_t* drive, u32 driveChars, char16_t* dir, u32 dirChars,
                 char16_t* fname, u32 fnameChars, char16_t* ext, u32 extChars);

// Writes drive, dir (with a '\' appended), fname and ext (with a '.' put before it) into path,
// every '/' as '\'; null parts count as empty, dstChars 0 writes nothing. The drive must not
// end in a separator and no part may be path itself. False when the result was cut to fit: a
// cut path names another file, so callers that open or make it check this.
bool PathMake(char16_t* path, u32 dstChars, const char16_t* drive, const char16_t* dir,
              const char16_t* fname, const char16_t* ext);

// ---- Relative paths (text only) ----------------------------------------------------------------
constexpr u32 PATH_RELATIVE_WHOLE = 2;  // PathMakeRelative: take the path as it is, not its directory

// Writes to relative to from ("..\" for each component of from beyond the shared prefix, "."
// when from is used up) into dst; components are compared by ASCII case. Without
// PATH_RELATIVE_WHOLE in its flags a path counts by its directory part. False with dst empty
// when the paths share no leading component, when to cannot be reached from the shared part
// ("C:x" against "C:\\a") or when the result does not fit. Asserts "dst", "dstChars", "from"
// and "to".
bool PathMakeRelative(char16_t* dst, u32 fromFlags, const char16_t* from, u32 toFlags,
                      const char16_t* to, u32 dstChars);

// ---- Full paths and the program's files (the file system) ----------------------------------
// '.' and '..' are resolved in the text, repeated separators merged and a trailing separator
// kept; the file system is not asked whether the path exists. False with dst empty for an
// empty src or a result that does not fit. dst may be src.
bool PathFromString(char16_t* dst, const char16_t* src, u32 dstChars);
// PathFromString with baseDir as the current directory for the time of the call (a lock keeps
// other threads' paths off the changed directory). False with dst empty when baseDir cannot
// be entered. Asserts "baseDir".
bool PathFromStringInDir(char16_t* dst, const char16_t* src, u32 dstChars, const char16_t* baseDir);

// module: a handle from dlopen, or null for the program. Failures log "GetModuleName() failed
// %#x" or "GetFullPathName() failed %#x" and leave dst empty.
void PathGetModulePath(void* module, char16_t* dst, u32 dstChars);
void PathGetProgramPath(char16_t* dst, u32 dstChars);    // PathGetModulePath of the program (/proc/self/exe)
void PathGetOwnModulePath(char16_t* dst, u32 dstChars);  // the file this code was linked into: the program

// $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else
// $HOME/Documents; created with its parents when missing. On failure logs "GetPersonalDir()
// failed %#x" and leaves dst empty. Asserts "chars>=MAX_PATH".
void GetPersonalDir(char16_t* dst, u32 dstChars);
// $TMPDIR, else /tmp, ending in '\'; "\tmp\" when $TMPDIR does not fit.
void PathGetTempDir(char16_t* dst, u32 dstChars);
void PathSetCurrentDirToExe();  // the folder of /proc/self/exe; nothing changes when it cannot be entered

// The system form of a path: UTF-8 with '/' between components. A conversion that does not
// fit whole fails instead of cutting, since a cut path names another file.
constexpr u32 PATH_SYS_BYTES = 4096;  // PATH_MAX: the system form, terminator included
bool PathToSys(char* dst, const char16_t* src, u32 dstBytes);    // false with errno ENAMETOOLONG when cut
// false with errno ENAMETOOLONG when cut, EINVAL when a name holds a '\' (dst empty either way)
bool PathFromSys(char16_t* dst, const char* src, u32 dstChars);
