// Assertions: the one way the program ends on a broken invariant.
//
//   ErrAssert       reports a failed assertion and ends the process with exit code 1
//   ASSERT(expr)    calls ErrAssert with the expression text, file and line when expr is false
//
// Assertions stay on in every build. They guard the program's own invariants; outside data
// (files, messages, the command line) is checked and rejected, never asserted.
#pragma once

#include "Base/Os/Types.h"

// Never returns. A null sourceFile stands for the reporter's own source.
[[noreturn]] void ErrAssert(const char* expression, const char* sourceFile, int line);

#define ASSERT(expr) ((expr) ? (void)0 : ErrAssert(#expr, __FILE__, __LINE__))
#define ASSERT_MSG(expr, message) ((expr) ? (void)0 : ErrAssert(message, __FILE__, __LINE__))
