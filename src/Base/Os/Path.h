// Wide paths by the program's own separator rules: splitting, joining and the program's path.
//
//   PathIsSlash          whether a character separates path components ('\' or '/')
//   PathIsRelative       whether a path is relative to the current directory
//   PathGetFileName      where the file name of a path begins
//   PathGetExtension     where the extension of a path begins
//   PathSplit            drive, directory, file name and extension, 256 characters each
//   PathSplitEx          the same into buffers of the caller's sizes
//   PathMake             joins a drive, directory, file name and extension
//   PathGetProgramPath   full path of the running program
//
// Inside the program both '\' and '/' separate components and paths that it builds use '\'.
// A path starting with two separators ("\\server\share\...") has its server and share as
// its drive; otherwise "X:" at the start is the drive. Capacities are in characters and
// include the terminator; results are always terminated and cut when they do not fit.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MAX_PATH        = 260;  // the program's ordinary path buffer
constexpr u32 PATH_PART_CHARS = 256;  // each part buffer of PathSplit

inline bool PathIsSlash(char16_t ch) {  // '\' or '/'
    return ch == u'\\' || ch == u'/';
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
// end in a separator and no part may be path itself.
void PathMake(char16_t* path, u32 dstChars, const char16_t* drive, const char16_t* dir,
              const char16_t* fname, const char16_t* ext);

// The running program's file from /proc/self/exe, separators written as '\'; an empty
// string when it cannot be read or does not fit. Asserts "dst" and "dstChars".
void PathGetProgramPath(char16_t* dst, u32 dstChars);
