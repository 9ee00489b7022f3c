// Arbitrary portal replies into each operation's reply reader: the first byte picks the
// operation and the transport's end kind, the next two the HTTP status, the rest is the body.
// Every alias handed out must lie inside the body.
#include "Net/Cli/GcPortalWeb.h"
#include "Net/Cli/GcWeb.h"

#include "Base/Os/Err.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Body {
    const uint8_t* data;
    size_t         size;
};

void CheckAlias(const char* text, u32 bytes, void* user) {
    const Body* body = static_cast<const Body*>(user);
    ASSERT((const uint8_t*)text >= body->data && (const uint8_t*)text + bytes <= body->data + body->size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    static const u32 operations[] = {PORTAL_NOTIFY_LOGIN, PORTAL_NOTIFY_SECONDARY, PORTAL_NOTIFY_TOKEN,
                                     PORTAL_NOTIFY_GAME_ACCOUNTS, PORTAL_READ_SESSION};
    const u32 operation = operations[(data[0] & 7) % 5];
    const u32 kind = (data[0] >> 3) & 3;
    const u32 status = (data[1] | (data[2] << 8)) % 700;
    // A copy of exactly the body's size, so that a read past its end is caught.
    const size_t bytes = size - 3;
    uint8_t* body = new uint8_t[bytes ? bytes : 1];
    for (size_t n = 0; n < bytes; ++n)
        body[n] = data[3 + n];
    Body bounds = {body, bytes};
    GcPortalReply reply;
    GcPortalReadReply(operation, kind, status, body, (u32)bytes, &reply, CheckAlias, &bounds);
    ASSERT(reply.status.code || kind == GC_WEB_DONE);
    delete[] body;
    return 0;
}
