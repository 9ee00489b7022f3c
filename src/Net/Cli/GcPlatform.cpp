// Platform hooks.
#include "Net/Cli/GcPlatform.h"

namespace {

char s_accountIdText[65];

}  // namespace

const char* GcPlatformGetAccountIdText() {
    return s_accountIdText[0] ? s_accountIdText : nullptr;
}
