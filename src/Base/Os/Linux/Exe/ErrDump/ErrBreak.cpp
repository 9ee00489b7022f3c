// The break filter of the crash handler.
#include "Base/Os/OsBreak.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"

namespace {

constexpr unsigned char OPCODE_BREAK  = 0xCC;
constexpr unsigned char OPCODE_RETURN = 0xC3;

}  // namespace

int OsFilterBreak(const siginfo_t* info, const ucontext_t* context) {
    ASSERT(info);
    ASSERT(context);
    if (info->si_signo != SIGTRAP || info->si_code != SI_KERNEL)
        return 1;
    // The pointer stands behind the break instruction: the byte before it is the instruction,
    // the byte at it the one that would run next. Runs in a signal handler: the read goes
    // through the kernel, so an unreadable address gives a short read instead of a fault.
    const u64 next = (u64)context->uc_mcontext.gregs[REG_RIP];
    unsigned char bytes[2];
    if (next && ErrSafeRead(bytes, next - 1, 2) == 2 && bytes[0] == OPCODE_BREAK &&
        (bytes[1] == OPCODE_RETURN || bytes[1] == OPCODE_BREAK))
        return 1;
    return -1;
}
