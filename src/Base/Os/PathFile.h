// Files and directories on disk, named by wide paths.
//
//   PathCreateDirectory  creates a directory, optionally with its missing parents
//   PathRemoveDirectory  removes an empty directory, optionally with its emptied parents
//   PathFindFiles        lists the files and directories that match a pattern
//   PathIsFile           whether a path names something other than a directory
//   PathDeleteFile       deletes a file
//   OsGetDiskFreeBytes   free bytes of the volume that holds a path
//
// Paths follow the rules of Path.h: '\' or '/' between components, relative paths against the
// current directory. Failures leave the system error in OsGetLastError (OsError.h).
#pragma once

#include "Base/Os/Path.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

// ---- Creating and removing directories ---------------------------------------------------------
constexpr u32 PATH_CREATE_PARENTS       = 1;  // create every missing component, not only the last
constexpr u32 PATH_CREATE_FAIL_EXISTING = 2;  // an existing directory is a failure
constexpr u32 PATH_CREATE_SYSTEM_ERRORS = 4;  // return system error codes, not the codes below
constexpr u32 PATH_CREATE_DIR_OF_PATH   = 8;  // create the directory part (path names a file)
constexpr u32 PATH_CREATE_PRIVATE       = 16; // the directories made are the user's alone (0700)

// Results without PATH_CREATE_SYSTEM_ERRORS (0 is success in both forms).
constexpr u32 PATH_CREATE_ERROR        = 1;  // any other failure, or attributes unreadable
constexpr u32 PATH_CREATE_DENIED       = 2;  // access denied
constexpr u32 PATH_CREATE_NOT_DIR      = 3;  // something other than a directory is in the way
constexpr u32 PATH_CREATE_EXISTED      = 4;  // the directory existed (with PATH_CREATE_FAIL_EXISTING)

// 0 when the directory exists afterwards (and, with PATH_CREATE_FAIL_EXISTING, was made
// now); otherwise a result code above or, with PATH_CREATE_SYSTEM_ERRORS, the system error.
u32 PathCreateDirectory(const char16_t* path, u32 flags);

constexpr u32 PATH_REMOVE_PARENTS     = 1;  // also remove the parents until one cannot be removed
constexpr u32 PATH_REMOVE_DIR_OF_PATH = 8;  // start from the directory part (path names a file)

// Removes the directory when it is a plain one (not a symbolic link) and empty; with
// PATH_REMOVE_PARENTS goes on with each parent until a removal fails.
void PathRemoveDirectory(const char16_t* path, u32 flags);

// ---- Listing -----------------------------------------------------------------------------------
constexpr u32 PATH_FIND_FILES   = 1;   // anything that is not a directory
constexpr u32 PATH_FIND_DIRS    = 2;   // directories ("." and ".." never)
constexpr u32 PATH_FIND_HIDDEN  = 4;   // include names starting with '.'
constexpr u32 PATH_FIND_SYSTEM  = 8;   // include devices, sockets, fifos and dangling links
constexpr u32 PATH_FIND_RECURSE = 16;  // descend into subdirectories (also when the pattern holds "**")

constexpr u32 PATH_KIND_FILE   = 1;
constexpr u32 PATH_KIND_DIR    = 2;
constexpr u32 PATH_KIND_HIDDEN = 4;
constexpr u32 PATH_KIND_SYSTEM = 8;

struct PathFileEntry {
    u32      kind;            // PATH_KIND_* bits
    u32      reserved;
    u64      size;            // bytes; 0 for directories
    u64      lastWrite;       // 100-ns units since 1601-01-01 UTC
    char16_t path[MAX_PATH];  // the pattern's directory joined with the found name
};
static_assert(sizeof(PathFileEntry) == 544);
static_assert(offsetof(PathFileEntry, kind) == 0);
static_assert(offsetof(PathFileEntry, reserved) == 4);
static_assert(offsetof(PathFileEntry, size) == 8);
static_assert(offsetof(PathFileEntry, lastWrite) == 16);
static_assert(offsetof(PathFileEntry, path) == 24);

// Appends an entry for every name in the pattern's directory that matches its file-name part
// ('*' any run, '?' one character, letters by ASCII case, "*.*" everything) and passes the
// PATH_FIND_* flags; with recursion then does the same in every subdirectory that passes the
// hidden and system filters (symbolic links to directories are listed but not entered).
// Names are in case-insensitive order within a directory, each directory before its
// subdirectories. Names whose path would not fit an entry are skipped. A failure other than a
// missing directory logs "PathFindFiles(%s) failed %#x" and stays the last error. Raises the
// array's growth chunk to at least 64.
void PathFindFiles(TArray<PathFileEntry>* entries, const char16_t* pattern, u32 flags);

// ---- Files -------------------------------------------------------------------------------------
bool PathIsFile(const char16_t* path);      // exists and is not a directory (links followed)
bool PathDeleteFile(const char16_t* path);  // true when the file was deleted; directories are not

// The smaller of the bytes free to the caller and all free bytes of the volume holding path;
// 0 when it cannot be queried.
u64 OsGetDiskFreeBytes(const char16_t* path);
