// The random pool.
#include "Net/GameLib/GmRandom.h"

#include "Base/Crypt/Crypt.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/SecureZero.h"

#include <sys/random.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

namespace {

// Each call copies the shared pool to the stack, folds the caller's bytes, clocks and I/O counters
// into the copy, and stores it back XORed with its own SHA-1 digest. The caller's buffer is XORed
// only with getrandom bytes, so nothing from the pool reaches it.
constexpr u32 POOL_BYTES = 20;

// No lock: a lost update between two threads only weakens the mixing, never the output, which
// comes from the system's generator. Relaxed atomic words keep such a race defined.
std::atomic<u32> s_pool[5];

void SystemRandom(u8* out, u32 bytes) {
    u32 got = 0;
    while (got < bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // resumes at got; any other error asserts.
        const ssize_t read = getrandom(out + got, bytes - got, 0);
        if (read > 0)
            got += (u32)read;
        else
            ASSERT_MSG(errno == EINTR, "getrandom");
    }
}

}  // namespace

void GmRandomBytes(u32 n, void* buffer) {
    ASSERT(n);
    ASSERT(buffer);
    u8* buf = static_cast<u8*>(buffer);
    // Taking the larger size lets every buffer byte and every pool byte take part: n = 4 gives 20
    // rounds, using each buffer byte five times.
    const u32 m = n > POOL_BYTES ? n : POOL_BYTES;
    u32 pool[5];
    for (u32 w = 0; w < 5; ++w)
        pool[w] = s_pool[w].load(std::memory_order_relaxed);
    u8* poolBytes = reinterpret_cast<u8*>(pool);
    for (u32 k = 0; k < m; ++k)
        poolBytes[k % POOL_BYTES] ^= buf[k % n];

    pool[0] ^= ExeTimeGetMs();
    pool[1] ^= std::rotl(pool[0], 1);
    pool[2] ^= (u32)ExeTimeGetFileTime();
    pool[3] ^= std::rotl(pool[0], 1);
    pool[0] ^= (u32)IoPerfGet(5);
    pool[1] ^= std::rotl(pool[0], 1);
    pool[2] ^= (u32)IoPerfGet(4);
    pool[3] ^= std::rotl(pool[0], 1);

    u32 digest[5];
    CptHash(CPT_ALG_SHA1, reinterpret_cast<u8*>(digest), POOL_BYTES, pool);

    u8 fresh[256];
    for (u32 k = 0; k < m;) {
        // A request of 300 bytes is drawn as pieces of 256 and 44.
        const u32 piece = m - k < sizeof(fresh) ? m - k : (u32)sizeof(fresh);
        SystemRandom(fresh, piece);
        for (u32 p = 0; p < piece; ++p, ++k)
            buf[k % n] ^= fresh[p];
    }
    for (u32 w = 0; w < 5; ++w)
        s_pool[w].store(pool[w] ^ digest[w], std::memory_order_relaxed);
    OsSecureZero(fresh, sizeof(fresh));
    OsSecureZero(pool, sizeof(pool));
    OsSecureZero(digest, sizeof(digest));
}

void GmRandomWord(void* buffer) {
    GmRandomBytes(4, buffer);
}
