/*
 * Passes preference blocks both ways without looking inside them: outgoing data goes to
 * CharCliSendBlock unless a substitute sender is set, and incoming data goes to the installed
 * loadCharacter callback or is dropped while there is none.
 */
#include "Char/Cli/ChCli.h"
#include "Char/Cli/ChCliAction.h"
#include "Char/Cli/ChCliTest.h"

namespace {

ChCliPrefProcs s_prefProcs;
u32 (*s_sendProc)(u32 bytes, const void* data);

}  // namespace

u32 ChCliSendPrefs(u32 bytes, const void* data) {
    if (s_sendProc)
        return s_sendProc(bytes, data);
    return CharCliSendBlock(bytes, data);
}

// Copies the table, so the caller's own need not outlive the call; null empties it.
void ChCliSetPrefProcs(const ChCliPrefProcs* procs) {
    s_prefProcs = procs ? *procs : ChCliPrefProcs{};
}

const ChCliPrefProcs* ChCliGetPrefProcs() {
    return &s_prefProcs;
}

void ChCliOnPrefs(u32 bytes, const void* data) {
    if (s_prefProcs.loadCharacter)
        s_prefProcs.loadCharacter(bytes, data);
}

void ChCliSetSendPrefsProcForTest(u32 (*proc)(u32 bytes, const void* data)) {
    s_sendProc = proc;
}
