// Self-patching: the program replaces its own file with a newer, signed build and starts copies
// of itself.
//
//   OsPatchStartup       at every start: finishes a pending replacement or clears its leftovers
//   OsPatchInstall       checks a new program image, stages it beside the program and starts it
//   OsPatchRestart       starts the running program again with its arguments
//   OsPatch              writes a whole file in place of another (temporary file, fsync, rename)
//   OsPatchRun           starts a program with this process's arguments
//   OsPatchOpen          opens a file of the exchange for reading or writing
//   OsPatchLock          takes the patch lock
//   OsPatchSetArgFilter  names the option that is never passed on to a started copy
//   OsPatchCheckImage    the signature check of a new program image (OsPatchSign.cpp)
//
// The exchange for a patch of the running program X: the old process writes the new image to
// "X.tmp" (".000" .. ".999" when that name cannot be written), starts it (with "-image" when
// asked) and ends, holding the patch lock until its end. The staged copy, known by its staging
// extension, waits for the lock, writes itself over X and starts X. X waits for the lock, empties
// "X.tmp", deletes the leftovers "X.000", "X.001", ... up to the first missing one, and runs on.
// A file is replaced by writing a temporary file beside it, fsync and rename, so a running
// program file is never written in place and nothing is moved aside. Programs are written with
// mode 0755, other files 0644.
//
// The patch lock is an flock on "QF-Mutex-OsPatch" in the user's runtime folder, opened
// close-on-exec: a started copy never inherits it, and the system drops it when its holder ends.
//
// A new image is outside data (sent by the file servers with a checksum only): it is accepted
// only as an ELF x86-64 executable followed by a signature block (OsPatchSignBlock) holding an
// Ed25519 signature of the executable's bytes by the release key, whose public half is the build
// setting VY_RELEASE_PUBLIC_KEY (none by default: such a build accepts no new image). The block
// is stripped before writing.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/CmdParse.h"

// ---- Signed images ------------------------------------------------------------------------------
// Appended after the executable's bytes; little-endian.
struct OsPatchSignBlock {
    u8  magic[8];        // OS_PATCH_SIGN_MAGIC
    u64 imageBytes;      // the executable's bytes before the block: the block's own offset
    u8  signature[64];   // Ed25519 (RFC 8032) of those bytes
};
static_assert(sizeof(OsPatchSignBlock) == 80);
static_assert(offsetof(OsPatchSignBlock, imageBytes) == 8);
static_assert(offsetof(OsPatchSignBlock, signature) == 16);

constexpr u8  OS_PATCH_SIGN_MAGIC[8] = {'Q', 'F', 'S', 'I', 'G', 'N', 0x01, 0x00};
constexpr u32 OS_PATCH_KEY_BYTES = 32;  // an Ed25519 public key

// The release key built in, or null when the build has none.
const u8* OsPatchGetReleaseKey();

// The bytes of the executable in image (the block's offset) when image is an ELF x86-64
// executable (a fixed-address or position-independent program with an interpreter, its program
// headers and segments inside the image) followed by a signature block whose signature key
// verifies; 0 for anything else, also for a null key. Outside data: never asserts.
u32 OsPatchCheckImage(const void* image, u32 imageBytes, const u8* publicKey);

// OsPatchCheckImage with the release key (or the tests' key, OsTest.h).
u32 OsPatchCheckReleaseImage(const void* image, u32 imageBytes);

// ---- Patching -----------------------------------------------------------------------------------
// 0: this process is a staged copy that has written itself over the program and started it (the
// caller ends the program at once; the lock stays held until then). 1: a normal start (the
// leftovers of earlier patches are cleared and the lock released). A staged copy that cannot
// replace the program goes on as a normal start.
int OsPatchStartup();

// With an image (imageBytes not 0): refuses it unless OsPatchCheckImage accepts it with the
// release key ("OsPatch: image refused" logged, Error; nothing is written or started; 0).
// Otherwise stages the executable beside path (beside the running program when path is null or
// names no existing file) under ".tmp" and starts that, with "-image" when imageFlag is set.
// Without an image the file at path itself is started. A program path with no room for the
// staging extension in MAX_PATH is refused ("OsPatch: no staging name fits beside '%S'", Error;
// nothing is written or started; 0). Nonzero after a successful start; the
// lock stays held (the caller ends the program next). A staged image that can be written under
// no name, or a start that fails, ends the program through the assertion routine ("Unable to
// write patch file '%S'", "Unable to execute patch file '%S'").
int OsPatchInstall(const void* image, u32 imageBytes, const char16_t* path, int imageFlag);

// OsPatchRun of the running program without the image flag, holding the patch lock until this
// process ends when the copy started (its OsPatchStartup waits for that end).
int OsPatchRestart();

// Writes the whole file at path (a missing file is made; no data makes it empty): 1 on success.
// Write and close failures are logged ("OsPatch: write failed [%u]", "OsPatch: close failed
// [%u]", Error) and nothing at path changes then. waitMs bounds the retries of a replacement
// that the system reports busy.
int OsPatch(const char16_t* path, const void* data, u32 bytes, u32 waitMs);

// Starts the program at path with this process's arguments, less the filtered option and its
// value (OsPatchSetArgFilter; with no filter set, no argument is passed on), and " -image" when
// imageFlag is set; no file handle is inherited, signal dispositions and mask are the defaults.
// Nonzero on success; a failure is logged ("CreateProcess(%s) failed [%u]", Error).
int OsPatchRun(const char16_t* path, int imageFlag);

// A file descriptor (close-on-exec) or -1. Reading opens an existing file; writing opens or makes
// it (0644). An open the system reports busy is retried every 50 ms while waitMs lasts.
int OsPatchOpen(const char16_t* path, int forWrite, u32 waitMs);

// Takes the patch lock, waiting for its holder to end; nothing when this process holds it.
// When the lock file cannot be opened or locked (no usable runtime folder) the failure is logged
// (Error) and the caller goes on without the lock.
void OsPatchLock();

// The option (of the program's option table, kept by pointer) that OsPatchRun never passes on,
// in any form the parser accepts: the password. Called by the command-line options at start.
void OsPatchSetArgFilter(const CmdDef* def, u32 count, u32 secretId);
