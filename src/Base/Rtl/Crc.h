// CRC-32 (the reflected 0xEDB88320 checksum of zip, PNG and Ethernet), continuable across pieces.
//
//   CrcCompute            the checksum through the fastest kernel of this processor
//   CrcComputeGeneric     portable table kernel (four lanes of slicing by 8, joined per block)
//   CrcComputeClmul       carry-less multiply folding kernel; needs CrcClmulSupported()
//   CrcComputeClmulWide   the same on 512-bit registers; needs CrcClmulWideSupported()
//   CrcClmulSupported     whether this processor runs CrcComputeClmul
//   CrcClmulWideSupported whether this processor runs CrcComputeClmulWide
//
// All kernels give the same results: CrcCompute(CrcCompute(0, A), B) == CrcCompute(0, A then B),
// and zero bytes return the seed unchanged.
#pragma once

#include "Base/Os/Types.h"

u32  CrcCompute(u32 seed, const void* data, u32 bytes);         // seed: 0 or a previous result; asserts "data || !bytes"
u32  CrcComputeGeneric(u32 seed, const void* data, u32 bytes);  // as CrcCompute on any processor; about 2 bytes per cycle
u32  CrcComputeClmul(u32 seed, const void* data, u32 bytes);    // as CrcCompute; precondition CrcClmulSupported()
u32  CrcComputeClmulWide(u32 seed, const void* data, u32 bytes);  // as CrcCompute; precondition CrcClmulWideSupported()
bool CrcClmulSupported();                                       // the processor has the carry-less multiply (PCLMULQDQ)
bool CrcClmulWideSupported();  // it has it on 512-bit registers (VPCLMULQDQ, AVX-512 F and VL), and the system saves them
