// The signature check of new program images: the ELF header test, the signature block and the
// Ed25519 verification through OpenSSL's libcrypto.
#include "Base/Os/OsPatch.h"

#include <cstring>
#include <openssl/evp.h>

#ifndef VY_RELEASE_PUBLIC_KEY_HEX
#define VY_RELEASE_PUBLIC_KEY_HEX ""
#endif

namespace {

// ELF64 header and program header fields used here (little-endian x86-64).
constexpr u32 ELF_HEADER_BYTES  = 64;
constexpr u32 ELF_PHDR_BYTES    = 56;
constexpr u16 ELF_TYPE_EXEC     = 2;
constexpr u16 ELF_TYPE_DYN      = 3;
constexpr u16 ELF_MACHINE_X8664 = 62;
constexpr u32 ELF_PT_LOAD       = 1;
constexpr u32 ELF_PT_INTERP     = 3;
constexpr u16 ELF_PN_XNUM       = 0xFFFF;

u16 Le16(const u8* p) { return (u16)(p[0] | p[1] << 8); }
u32 Le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
u64 Le64(const u8* p) { return (u64)Le32(p) | (u64)Le32(p + 4) << 32; }

// Whether [offset, offset + bytes) lies inside size bytes, without overflow.
bool Inside(u64 offset, u64 bytes, u64 size) {
    return offset <= size && bytes <= size - offset;
}

// An executable for this machine: a fixed-address program, or a position-independent one with
// an interpreter (a shared library has none), whose program headers and file-backed segments lie
// inside the bytes.
bool IsElfProgram(const u8* image, u64 bytes) {
    if (bytes < ELF_HEADER_BYTES)
        return false;
    static const u8 ident[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */, 1 /* version */};
    if (std::memcmp(image, ident, sizeof(ident)) != 0)
        return false;
    u16 type = Le16(image + 16);
    if ((type != ELF_TYPE_EXEC && type != ELF_TYPE_DYN) || Le16(image + 18) != ELF_MACHINE_X8664 ||
        Le32(image + 20) != 1 || !Le64(image + 24))
        return false;
    u64 phoff = Le64(image + 32);
    u16 ehsize = Le16(image + 52);
    u16 phentsize = Le16(image + 54);
    u16 phnum = Le16(image + 56);
    if (ehsize < ELF_HEADER_BYTES || phentsize != ELF_PHDR_BYTES || !phnum || phnum == ELF_PN_XNUM ||
        !Inside(phoff, (u64)phnum * ELF_PHDR_BYTES, bytes))
        return false;
    bool interp = false;
    bool load = false;
    for (u32 i = 0; i < phnum; ++i) {
        const u8* ph = image + phoff + (u64)i * ELF_PHDR_BYTES;
        u32 kind = Le32(ph);
        if (kind != ELF_PT_LOAD && kind != ELF_PT_INTERP)
            continue;
        if (!Inside(Le64(ph + 8), Le64(ph + 32), bytes))
            return false;
        interp |= kind == ELF_PT_INTERP;
        load |= kind == ELF_PT_LOAD;
    }
    return load && (type == ELF_TYPE_EXEC || interp);
}

bool Verify(const u8* message, u64 messageBytes, const u8* signature, const u8* publicKey) {
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, OS_PATCH_KEY_BYTES);
    if (!key)
        return false;
    bool ok = false;
    if (EVP_MD_CTX* ctx = EVP_MD_CTX_new()) {
        ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
             EVP_DigestVerify(ctx, signature, 64, message, (size_t)messageBytes) == 1;
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
    return ok;
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

struct ReleaseKey {
    u8   bytes[OS_PATCH_KEY_BYTES];
    bool present = false;

    ReleaseKey() {
        const char* hex = VY_RELEASE_PUBLIC_KEY_HEX;
        if (std::strlen(hex) != 2 * OS_PATCH_KEY_BYTES)
            return;  // the build setting is checked by CMake; anything else is no key
        for (u32 i = 0; i < OS_PATCH_KEY_BYTES; ++i) {
            int hi = HexValue(hex[2 * i]);
            int lo = HexValue(hex[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return;
            bytes[i] = (u8)(hi << 4 | lo);
        }
        present = true;
    }
};

}  // namespace

const u8* OsPatchGetReleaseKey() {
    static const ReleaseKey s_key;
    return s_key.present ? s_key.bytes : nullptr;
}

u32 OsPatchCheckImage(const void* image, u32 imageBytes, const u8* publicKey) {
    if (!image || !publicKey || imageBytes < sizeof(OsPatchSignBlock))
        return 0;
    const u8* bytes = (const u8*)image;
    u32 programBytes = imageBytes - (u32)sizeof(OsPatchSignBlock);
    const u8* block = bytes + programBytes;
    if (std::memcmp(block, OS_PATCH_SIGN_MAGIC, sizeof(OS_PATCH_SIGN_MAGIC)) != 0 ||
        Le64(block + offsetof(OsPatchSignBlock, imageBytes)) != programBytes)
        return 0;
    if (!IsElfProgram(bytes, programBytes))
        return 0;
    if (!Verify(bytes, programBytes, block + offsetof(OsPatchSignBlock, signature), publicKey))
        return 0;
    return programBytes;
}
