// The security-package wrapper: no package of the kind exists here, so credentials are refused.
#include "Net/Sspi/Sspi.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <string>

namespace {

// Stands in for a security package by keeping only the requested name and role in a context,
// refusing every credential request with an error line in the log, and failing every step.
constexpr u32 SSPI_FAILED = 48;

}  // namespace

struct SspiContext {
    std::string package;
    u32         client;
    // Starts false and is not set anywhere here, as no request succeeds.
    bool        credentials;
};

SspiContext* SspiCreate(const char* package, u32 client) {
    ASSERT(package);
    return new SspiContext{package, client, false};
}

void SspiDestroy(SspiContext* context) {
    delete context;
}

u32 SspiAcquireCredentials(SspiContext* context, const char*, u32, const char*, u32, const char*, u32) {
    ASSERT(context);
    LogMsg(LOG_ERROR, "Security package '%s' is not available", context->package.c_str());
    return SSPI_FAILED;
}

u32 SspiAcquireDefaultCredentials(SspiContext* context) {
    return SspiAcquireCredentials(context, nullptr, 0, nullptr, 0, nullptr, 0);
}

u32 SspiStep(SspiContext* context, const void*, u32, std::vector<u8>* output, u32* done) {
    ASSERT(context && output && done);
    // Both results are reset even though the step fails, so the caller finds no stale token or
    // completion mark.
    output->clear();
    *done = 0;
    return SSPI_FAILED;
}
