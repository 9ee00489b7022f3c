// Test seams of the MP3 decoder: which set of hot-loop kernels decodes.
#pragma once

enum class Mp3KernelSet { Best, Generic, Sse2, Avx2 };

// Makes the set decode from now on (Best: the one Mp3Start chooses); false, and nothing changes,
// when this processor cannot run it. Call between decodes, after Mp3Start.
bool Mp3TestUseKernels(Mp3KernelSet set);
