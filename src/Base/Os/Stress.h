// Hardware stress test and the x87 precision control.
//
//   OsStressTest        runs the processor and memory test for about a budget of milliseconds
//   OsStressSetCaption  the name the failure message gives the program
//   OsStressFail        tells the player the hardware seems faulty and ends the process
//   OsFpuGetPrecision, OsFpuSetPrecision   precision bits of the x87 control word
//
// The test keeps 8 stages of 65,536 doubles (4 MB, taken on the first call and given back at
// exit) and mixes them with integer and x87 floating-point steps; after every pass each stage
// must reach the state that correct hardware reaches, which the program carries as constant
// data. It is meant for one thread (the UI root runs it at the start of every frame with the
// "stress" option); calls from several threads are serialised.
#pragma once

#include "Base/Os/Types.h"

// 1 while every check has passed, 0 once one failed (and on every later call, without work).
u32 OsStressTest(u32 budgetMs);
void OsStressSetCaption(const char* caption);  // copied, at most 255 characters; initially "The application"
// Writes "<caption> detected a possible hardware malfunction. ..." to standard error and to the
// log (severity "Fatal"), then ends the process with exit code 1. Never returns.
[[noreturn]] void OsStressFail();

// x87 precision control (bits 8-9 of the control word): 0x000 single, 0x200 double,
// 0x300 extended. Only the calling thread's x87 unit is affected; processors without one
// report 0x300 and ignore the setting.
constexpr u32 OS_FPU_PRECISION_MASK     = 0x300;
constexpr u32 OS_FPU_PRECISION_SINGLE   = 0x000;
constexpr u32 OS_FPU_PRECISION_DOUBLE   = 0x200;
constexpr u32 OS_FPU_PRECISION_EXTENDED = 0x300;

u32 OsFpuGetPrecision();          // the control word's precision bits (mask 0x300)
u32 OsFpuSetPrecision(u32 bits);  // sets the precision bits to bits & 0x300 when they differ; returns the previous bits
