// Password digests.
#include "Net/GameLib/GmPassword.h"

#include "Base/Crypt/Crypt.h"
#include "Base/Os/Err.h"
#include "Base/Os/SecureZero.h"

#include <cstring>

// Turns a password and its account name into a digest, which then serves as the passwordDigest
// input of the challenge hash, where two 32-bit values are mixed in. Both functions gather their
// input in a stack buffer in a fixed byte order, hash it, and wipe the buffer before returning.
void GmPasswordDigest(const char16_t* accountName, const char16_t* password, u8 digest[GM_DIGEST_BYTES]) {
    ASSERT(accountName);
    ASSERT(password);
    ASSERT(digest);
    // Two bytes per unit at both limits, (100 + 63) * 2 = 326, so the two loops cannot overrun it.
    u8 text[(GM_PASSWORD_CHARS + GM_ACCOUNT_CHARS) * 2];
    u32 bytes = 0;
    for (u32 n = 0; n < GM_PASSWORD_CHARS && password[n]; ++n) {
        text[bytes++] = (u8)password[n];
        text[bytes++] = (u8)(password[n] >> 8);
    }
    for (u32 n = 0; n < GM_ACCOUNT_CHARS && accountName[n]; ++n) {
        char16_t unit = accountName[n];
        // "Bob" and "bob" give the same digest; the password above keeps its case.
        if (unit >= u'A' && unit <= u'Z')
            unit = (char16_t)(unit - u'A' + u'a');
        text[bytes++] = (u8)unit;
        text[bytes++] = (u8)(unit >> 8);
    }
    CptHash(CPT_ALG_SHA1, digest, bytes, text);
    OsSecureZero(text, sizeof(text));
}

void GmPasswordChallenge(u32 clientNonce, u32 serverValue, const u8 passwordDigest[GM_DIGEST_BYTES],
                         u8 result[GM_DIGEST_BYTES]) {
    ASSERT(passwordDigest);
    ASSERT(result);
    u8 data[8 + GM_DIGEST_BYTES];
    for (u32 n = 0; n < 4; ++n) {
        // Shifting fixes the byte order on any host: 0x11223344 is stored as 44 33 22 11.
        data[n] = (u8)(clientNonce >> (8 * n));
        data[4 + n] = (u8)(serverValue >> (8 * n));
    }
    std::memcpy(data + 8, passwordDigest, GM_DIGEST_BYTES);
    CptHash(CPT_ALG_SHA1, result, sizeof(data), data);
    OsSecureZero(data, sizeof(data));
}
