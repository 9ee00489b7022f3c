// The Direct3D 9 runtime of the back end: loading it, the process-wide table of adapters with their
// capability words, video memory and driver work-arounds, the two queries the core makes without a
// device, and the check of Direct3D results that must not fail.
//
//   IDxBindAddRef, IDxBindRelease, IDxGetDirect3D     the runtime and its reference count
//   IDxEnumCopyDevice, IDxEnumGetAdapterInfo, IDxEnumGetDisplayMode
//   DxAssertResult, DX_ASSERT_RESULT                  "!FAILED(result), result = 0x%x"
//   IDxCompat...                                      the compatibility tables (vendor and device
//                                                     classes, operating-system class, rules, hardware classes)
//
// Nothing is loaded by name: the runtime is the Direct3D 9 layer when a test installed a profile,
// else there is none (IDxBindAddRef answers false, the queries 5). Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Platform/Direct3D9/D3d9.h"

bool        IDxBindAddRef();   // loads when needed and counts one reference in any case; false: no runtime
void        IDxBindRelease();  // asserts "m_refCount"; unloads at 0
IDirect3D9* IDxGetDirect3D();  // loads on demand without a reference; null without a runtime
u32         IDxBindRefCount();

bool IDxEnumCopyDevice(u32 adapter, Dx9DeviceInfo* destination);  // false: no such adapter
u32  IDxEnumAdapterCount();
u32  IDxEnumGetAdapterInfo(const DdiCmdGetAdapterInfo* cmd);  // 0, 4 or 5
u32  IDxEnumGetDisplayMode(const DdiCmdGetDisplayMode* cmd);  // 0, 4, 5 or 6

[[noreturn]] void DxAssertResult(HRESULT result, const char* file, u32 line);
#define DX_ASSERT_RESULT(call)                                        \
    do {                                                              \
        const HRESULT dxCheckedResult = (call);                       \
        if (D3dFailed(dxCheckedResult))                               \
            DxAssertResult(dxCheckedResult, __FILE__, __LINE__);      \
    } while (0)

// ---- Compatibility data ------------------------------------------------------------------------------
u64  IDxCompatVersion(u32 a, u32 b, u32 c, u32 d);  // the 64-bit driver version a.b.c.d
void IDxCompatClassify(u32 vendorId, u32 deviceId, u32* vendorClass, u32* deviceClass);
u32  IDxCompatOsClass(u32 versionLowWord);  // major in the low byte, minor in the high byte
u32  IDxCompatRuleFlags(u32 vendorClass, u32 deviceClass, u32 osClass, u64 driverVersion);  // every applying rule
void IDxCompatHardwareClass(u32 deviceClass, u32* classA, u32* classB);  // 2 and 2 without a row
const char16_t* IDxCompatVendorName(u32 vendorClass);  // empty for classes without a name
