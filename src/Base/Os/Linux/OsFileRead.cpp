#include "Base/Os/OsFileRead.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/PathSys.h"
#include "Base/Os/OsError.h"
#include "Base/Os/SecureZero.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Reads to the end of the file into data's capacity; the size the system reports is only a
// hint (pipes and files under /proc report 0). Returns 0 or the system error.
int ReadToEnd(int fd, u64 sizeHint, u32 maxBytes, TArray<u8>* data) {
    u64 used = 0;
    u32 first = (sizeHint > 0 && sizeHint <= maxBytes) ? (u32)sizeHint + 1 : 4096;
    data->Resize(first, 0, __FILE__, __LINE__);
    for (;;) {
        if (used == data->Alloc()) {
            // The bytes may be a secret (a response file is where a password belongs): the block
            // they leave is wiped before it goes back to the heap.
            TArray<u8> grown(data->Chunk());
            grown.Resize((u32)used + 65536, (u32)used, __FILE__, __LINE__);
            std::memcpy(grown.Ptr(), data->Ptr(), (size_t)used);
            OsSecureZero(data->Ptr(), data->Alloc());
            *data = std::move(grown);
        }
        ssize_t got = read(fd, data->Ptr() + used, data->Alloc() - (u32)used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        used += (u64)got;
        if (used > maxBytes)
            return EFBIG;
    }
    data->Resize((u32)used, (u32)used, __FILE__, __LINE__);
    return 0;
}

}  // namespace

bool OsFileReadAll(const char16_t* path, u32 maxBytes, TArray<u8>* data) {
    ASSERT(path);
    ASSERT(data);
    data->Clear();
    int fd;
    {
        CPathSys sys(path);
        if (!sys.Valid())
            return false;
        fd = open(sys.Get(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else
        error = ReadToEnd(fd, info.st_size > 0 ? (u64)info.st_size : 0, maxBytes, data);
    close(fd);
    if (error) {
        OsSecureZero(data->Ptr(), data->Alloc());  // what was read before the failure
        data->Clear();
        OsSetLastError((u32)error);
        return false;
    }
    return true;
}
