// Building file paths from parts of other paths (wide strings).
//
//   PathCombine      a directory and a name joined with one separator
//   PathGetDir       drive and directory of a path
//   PathGetExeDir    drive and directory of the running program
//   PathGetProductFile  a file beside the program named after the short product name ("Vy")
//   PathGetNameExt   file name and extension of a path
//   PathStripExt     a path without its extension
//   PathSetExt       a path with its extension replaced
//   PathMakeExt      a path given a default extension when it has none
//
// The parts are those of PathSplit and the results are joined by PathMake (Base/Os/Path.h):
// separators are written as '\'. dstChars is the capacity of dst including the terminator;
// results are cut to fit, and each routine returns false when its result was cut (a cut path
// names another file: callers that open or make the file check it). Every routine asserts
// "dst", "dstChars" and its sources non-null, and dst may be the same buffer as src. Parts are
// not limited in length.
#pragma once

#include "Base/Os/Path.h"
#include "Base/Os/Types.h"

bool PathCombine(char16_t* dst, const char16_t* dir, const char16_t* name, u32 dstChars);   // dst may overlap dir or name
bool PathGetDir(char16_t* dst, const char16_t* src, u32 dstChars);                          // ends in '\' unless src has no directory
bool PathGetExeDir(char16_t* dst, u32 dstChars);                                            // empty and false when the program's path is unreadable
bool PathGetProductFile(char16_t* dst, u32 dstChars, const char16_t* ext);                   // e.g. <program's folder>\Vy.dat for ext "dat"
bool PathGetNameExt(char16_t* dst, const char16_t* src, u32 dstChars);
bool PathStripExt(char16_t* dst, const char16_t* src, u32 dstChars);
bool PathSetExt(char16_t* dst, const char16_t* src, const char16_t* ext, u32 dstChars);     // ext with or without its dot; asserts "dst != ext"
bool PathMakeExt(char16_t* dst, const char16_t* src, const char16_t* defaultExt, u32 dstChars);  // src kept when it has an extension; asserts "dst != ext"
