// The signature check of new program images on arbitrary bytes: unsigned input is never accepted,
// and the same bytes with a valid signature block of the test key (the program-header reader then
// runs on them) are accepted only whole and only as an ELF file.
#include "Base/Os/Err.h"
#include "Base/Os/OsPatch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <openssl/evp.h>
#include <vector>

namespace {

// RFC 8032, section 7.1, test 1.
const u8 SECRET[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
                       0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
const u8 PUBLIC[32] = {0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
                       0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};

bool SignWithTestKey(const u8* data, size_t size, u8 signature[64]) {
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, SECRET, sizeof(SECRET));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 64;
    bool ok = key && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestSign(ctx, signature, &length, data, size) == 1 && length == 64;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    ASSERT(OsPatchCheckImage(data, (u32)size, PUBLIC) == 0);

    std::vector<u8> image(data, data + size);
    OsPatchSignBlock block;
    std::memcpy(block.magic, OS_PATCH_SIGN_MAGIC, sizeof(block.magic));
    block.imageBytes = size;
    if (!SignWithTestKey(data, size, block.signature))
        return 0;
    image.insert(image.end(), (const u8*)&block, (const u8*)&block + sizeof(block));
    u32 accepted = OsPatchCheckImage(image.data(), (u32)image.size(), PUBLIC);
    ASSERT(accepted == 0 || accepted == size);
    ASSERT(!accepted || (size >= 64 && !std::memcmp(data, "\x7F" "ELF", 4)));
    return 0;
}
