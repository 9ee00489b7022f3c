// The break filter: whether a break instruction's trap may simply be stepped over.
//
//   OsFilterBreak   -1: go on behind a lone break instruction; 1: report the trap as a crash
//
// The crash handler asks it for every SIGTRAP. On x86-64 the trap of a break instruction
// (int3, one byte 0xCC, si_code SI_KERNEL) arrives with the instruction pointer already behind
// it, so going on means returning from the handler without moving the pointer. A break
// instruction followed by a return (0xC3) or by another break is a routine the compiler left
// without a body and is reported; so is every trap that no break instruction raised (a signal
// sent by a program, a single step), and one whose instruction bytes cannot be read is stepped
// over.
#pragma once

#include <signal.h>
#include <ucontext.h>

int OsFilterBreak(const siginfo_t* info, const ucontext_t* context);  // asserts "info" and "context"
