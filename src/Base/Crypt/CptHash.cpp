// Digests over one or several buffers: block buffering and the FIPS 180-4 final block.
#include "Base/Crypt/Crypt.h"

#include "Base/Os/Err.h"
#include "Base/Os/SecureZero.h"

#include <bit>
#include <cstring>

// Treats a list of buffers as one byte string and computes its SHA-1 or SHA-256 digest. CptHash is
// the one-buffer case of CptHashMany, which takes a ShaContext on its stack through ShaInit,
// ShaUpdate for each non-empty buffer in order, then ShaFinal. The context holds the kernel chosen
// by ShaInit, so the buffering code is the same for both algorithms; only the start state and the
// digest's byte order differ.
static_assert(std::endian::native == std::endian::little, "SHA-1 digests are the state words in memory order");

namespace {

constexpr u32 SHA1_INIT[5]   = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr u32 SHA256_INIT[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

using BlockKernel = void (*)(u32* state, const u8* data, size_t blocks);

// Between calls used stays in 0..63, since a filled block is compressed at once; ShaFinal relies
// on that room for its 0x80 byte. SHA-1 uses only state[0..4] and leaves the rest unset.
struct ShaContext {
    u32         state[8];
    u64         totalBytes;
    u32         used;  // bytes waiting in block
    BlockKernel kernel;
    u8          block[64];
};

void ShaInit(ShaContext* ctx, u32 algorithm) {
    ctx->totalBytes = 0;
    ctx->used       = 0;
    switch (algorithm) {
        case CPT_ALG_SHA1:
            memcpy(ctx->state, SHA1_INIT, sizeof(SHA1_INIT));
            ctx->kernel = CptSha1Blocks;
            break;
        case CPT_ALG_SHA256:
            memcpy(ctx->state, SHA256_INIT, sizeof(SHA256_INIT));
            ctx->kernel = CptSha256Blocks;
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'algorithm'");
    }
}

void ShaUpdate(ShaContext* ctx, const u8* data, u32 bytes) {
    ctx->totalBytes += bytes;
    if (ctx->used) {
        u32 take = 64 - ctx->used;
        if (take > bytes)
            take = bytes;
        memcpy(ctx->block + ctx->used, data, take);
        ctx->used += take;
        data += take;
        bytes -= take;
        if (ctx->used < 64)
            return;
        ctx->kernel(ctx->state, ctx->block, 1);
        ctx->used = 0;
    }
    // With 60 bytes waiting and 100 arriving, 4 complete the waiting block, 64 are hashed here
    // straight from the caller's buffer, and 32 remain for later.
    if (u32 blocks = bytes / 64) {
        ctx->kernel(ctx->state, data, blocks);
        data += (size_t)blocks * 64;
        bytes -= blocks * 64;
    }
    if (bytes) {
        memcpy(ctx->block, data, bytes);
        ctx->used = bytes;
    }
}

void ShaFinal(ShaContext* ctx, u32 algorithm, u8* digest) {
    u64 bits = ctx->totalBytes * 8;
    u32 used = ctx->used;
    ctx->block[used++] = 0x80;
    // The last 8 bytes of the final block belong to the bit count. 55 waiting bytes give used = 56
    // and just fit; 56 give 57, so the padding spills into a second block.
    if (used > 56) {
        memset(ctx->block + used, 0, 64 - used);
        ctx->kernel(ctx->state, ctx->block, 1);
        used = 0;
    }
    memset(ctx->block + used, 0, 56 - used);
    for (u32 i = 0; i < 8; ++i)
        ctx->block[56 + i] = (u8)(bits >> (56 - 8 * i));
    ctx->kernel(ctx->state, ctx->block, 1);

    if (algorithm == CPT_ALG_SHA1) {
        memcpy(digest, ctx->state, CPT_SHA1_DIGEST_BYTES);  // words little-endian, h0 first
    } else {
        for (u32 i = 0; i < 8; ++i) {
            u32 word = ctx->state[i];
            digest[4 * i + 0] = (u8)(word >> 24);
            digest[4 * i + 1] = (u8)(word >> 16);
            digest[4 * i + 2] = (u8)(word >> 8);
            digest[4 * i + 3] = (u8)word;
        }
    }
}

}  // namespace

void CptHash(u32 algorithm, u8* digest, u32 bytes, const void* data) {
    CptHashMany(algorithm, digest, 1, &bytes, &data);
}

void CptHashMany(u32 algorithm, u8* digest, u32 count, const u32 bytes[], const void* const data[]) {
    ASSERT(digest);
    ASSERT(bytes || !count);
    ASSERT(data || !count);
    ShaContext ctx;
    ShaInit(&ctx, algorithm);
    for (u32 i = 0; i < count; ++i) {
        ASSERT_MSG(data[i] || !bytes[i], "buffer || !bytes");
        // An empty buffer may have a null pointer and adds nothing; with a count of 0 the digest
        // is that of the empty message.
        if (bytes[i])
            ShaUpdate(&ctx, static_cast<const u8*>(data[i]), bytes[i]);
    }
    ShaFinal(&ctx, algorithm, digest);
    // The working block still holds the last bytes hashed (a password's text, say) and the state
    // the digest: neither stays behind in this frame.
    OsSecureZero(&ctx, sizeof(ctx));
}
