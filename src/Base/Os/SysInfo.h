// System information: facts about the machine and the user's locale.
//
//   Hardware record       OsSysInfo, OsGetSysInfo
//   Device descriptions   OsSysInfoVideo, OsSysInfoSetVideo, OsSysInfoSetSound
//   Processor             OsCpuId, OsCpuIdProbe, OsCpuIdDecode
//   Files                 OsGetFileVersion
//   Locale                OsGetDefaultLanguage, OsGetCodePageGroup, OsGetCountryGroup
//
// The hardware record travels to the servers and into crash reports byte for byte, so its
// layout is fixed: 180 bytes, little-endian, every field at the offset asserted below.
//
// On Linux:
// - the "Windows version" fields carry the kernel's version from uname: major, minor, and the
//   patch level as the build number ("6.1.76-amd64" gives 6, 1, 76);
// - there is no Direct3D or DirectDraw runtime, so the DirectX level code is always 0;
// - processors are the online ones, memory is the total RAM the kernel reports;
// - the locale comes from the environment: LC_ALL, then the category's variable, then LANG
//   (LC_MESSAGES for the language, LC_CTYPE for the code page group, LC_TELEPHONE for the
//   country); the code page group is what Windows would use as the ANSI code page of that
//   locale's language, whatever its character set.
#pragma once

#include "Base/Os/Types.h"

#include <bit>
#include <cstddef>

static_assert(std::endian::native == std::endian::little, "the record is sent as it lies in memory");

// ---- Hardware record ---------------------------------------------------------------------------
constexpr u8  OS_SYSINFO_VERSION = 3;

// Processor feature bits of OsSysInfo::cpuFeatures.
constexpr u16 OS_CPU_FEATURE_3DNOW  = 0x0001;  // extended leaf EDX bit 31, only for "AuthenticAMD"
constexpr u16 OS_CPU_FEATURE_CMOV   = 0x0002;  // leaf 1 EDX bit 15
constexpr u16 OS_CPU_FEATURE_EIST   = 0x0004;  // leaf 1 ECX bit 7, Enhanced SpeedStep
constexpr u16 OS_CPU_FEATURE_HTT    = 0x0008;  // leaf 1 EDX bit 28, hyper-threading
constexpr u16 OS_CPU_FEATURE_MMX    = 0x0010;  // leaf 1 EDX bit 23
constexpr u16 OS_CPU_FEATURE_PSN    = 0x0020;  // leaf 1 EDX bit 18, processor serial number
constexpr u16 OS_CPU_FEATURE_SSE    = 0x0040;  // leaf 1 EDX bit 25
constexpr u16 OS_CPU_FEATURE_SSE2   = 0x0080;  // leaf 1 EDX bit 26
constexpr u16 OS_CPU_FEATURE_SSE3   = 0x0100;  // leaf 1 ECX bit 0
constexpr u16 OS_CPU_FEATURE_TSC    = 0x0200;  // leaf 1 EDX bit 4, time-stamp counter

// DirectX level code of OsSysInfo::directXLevel. The Windows build reports 0x9020, 0x8161,
// 0x8120 or 0x8020 by the Direct3D and DirectDraw runtimes it finds; here there are none.
constexpr u16 OS_DIRECTX_NONE = 0;

struct OsSysInfo {
    u8   version;               // OS_SYSINFO_VERSION
    u8   reserved1;
    u16  bytes;                 // sizeof(OsSysInfo), 180
    u16  processors;
    u16  cpuFeatures;           // OS_CPU_FEATURE_*
    u16  cpuMhz;                // measured against the time-stamp counter; 0 without one
    u16  cpuSignature;          // low 12 bits of leaf 1 EAX: family, model, stepping
    char cpuVendor[12];         // leaf 0 EBX, EDX, ECX; not terminated; zero without CPUID
    u8   osMajor;               // kernel major version
    u8   osMinor;               // kernel minor version
    u8   reserved2[2];
    u32  osBuild;               // kernel patch level
    u32  memoryMb;              // physical memory, bytes >> 20
    u16  directXLevel;          // OS_DIRECTX_NONE here
    u8   reserved3[2];
    u32  videoDeviceId;         // the second adapter identifier of OsSysInfoVideo
    u32  videoVendorId;         // the first adapter identifier of OsSysInfoVideo
    u32  videoMemoryMb;
    char videoDescription[64];  // terminated
    char videoDriver[20];       // terminated
    char soundName[24];         // terminated
    char soundText[16];         // terminated
    u32  soundNumbers;          // c + ((a + (b << 12)) << 4) of OsSysInfoSetSound
};
static_assert(sizeof(OsSysInfo) == 180);
static_assert(offsetof(OsSysInfo, version) == 0);
static_assert(offsetof(OsSysInfo, bytes) == 2);
static_assert(offsetof(OsSysInfo, processors) == 4);
static_assert(offsetof(OsSysInfo, cpuFeatures) == 6);
static_assert(offsetof(OsSysInfo, cpuMhz) == 8);
static_assert(offsetof(OsSysInfo, cpuSignature) == 10);
static_assert(offsetof(OsSysInfo, cpuVendor) == 12);
static_assert(offsetof(OsSysInfo, osMajor) == 24);
static_assert(offsetof(OsSysInfo, osMinor) == 25);
static_assert(offsetof(OsSysInfo, osBuild) == 28);
static_assert(offsetof(OsSysInfo, memoryMb) == 32);
static_assert(offsetof(OsSysInfo, directXLevel) == 36);
static_assert(offsetof(OsSysInfo, videoDeviceId) == 40);
static_assert(offsetof(OsSysInfo, videoVendorId) == 44);
static_assert(offsetof(OsSysInfo, videoMemoryMb) == 48);
static_assert(offsetof(OsSysInfo, videoDescription) == 52);
static_assert(offsetof(OsSysInfo, videoDriver) == 116);
static_assert(offsetof(OsSysInfo, soundName) == 136);
static_assert(offsetof(OsSysInfo, soundText) == 160);
static_assert(offsetof(OsSysInfo, soundNumbers) == 176);

// Fills the whole record (bytes not named are 0). Measures the processor clock, which takes
// about 100 ms; any thread may call it.
void OsGetSysInfo(OsSysInfo* out);

// ---- Device descriptions -----------------------------------------------------------------------
// What the graphics back end reports of the first adapter it enumerates.
struct OsSysInfoVideo {
    u32  vendorId;          // first adapter identifier
    u32  deviceId;          // second adapter identifier
    u32  videoMemoryMb;
    char description[64];   // need not be terminated
    char driver[16];        // need not be terminated
};
static_assert(sizeof(OsSysInfoVideo) == 92);
static_assert(offsetof(OsSysInfoVideo, vendorId) == 0);
static_assert(offsetof(OsSysInfoVideo, deviceId) == 4);
static_assert(offsetof(OsSysInfoVideo, videoMemoryMb) == 8);
static_assert(offsetof(OsSysInfoVideo, description) == 12);
static_assert(offsetof(OsSysInfoVideo, driver) == 76);

// Keeps the video description for later records; its texts are copied terminated.
void OsSysInfoSetVideo(const OsSysInfoVideo* video);
// Keeps the sound device's description: name (up to 23 characters) and text (up to 15), cut
// to fit; a = 2-D channels, b = 3-D channels, c = effects level, packed c + ((a + (b << 12)) << 4).
void OsSysInfoSetSound(const char* name, const char* text, u32 a, u32 b, u32 c);

// ---- Processor ---------------------------------------------------------------------------------
// Raw answers of the processor identification instruction, each leaf as {EAX, EBX, ECX, EDX}.
struct OsCpuId {
    bool present;      // false when the processor has no identification instruction
    u32  leaf0[4];     // EAX is the highest standard leaf; EBX, EDX, ECX the vendor text
    u32  leaf1[4];     // meaningful when leaf0[0] >= 1
    u32  ext0[4];      // leaf 0x80000000; EAX is the highest extended leaf
    u32  ext1[4];      // leaf 0x80000001; meaningful when ext0[0] >= 0x80000001
};

void OsCpuIdProbe(OsCpuId* out);                           // asks this processor; a few hundred cycles
void OsCpuIdDecode(const OsCpuId& ids, OsSysInfo* info);   // sets cpuVendor, cpuSignature and cpuFeatures only

// ---- Files -------------------------------------------------------------------------------------
// The fixed file version {most significant, least significant} of a file, or {0, 0} when the
// version cannot be read. Linux executables and libraries carry no version resource, so here
// the answer is always {0, 0}.
void OsGetFileVersion(const char* file, u32 out[2]);

// ---- Locale ------------------------------------------------------------------------------------
// Program language numbers of OsGetDefaultLanguage.
constexpr u32 OS_LANG_ENGLISH             = 0;   // also every language not listed
constexpr u32 OS_LANG_KOREAN              = 1;
constexpr u32 OS_LANG_FRENCH              = 2;
constexpr u32 OS_LANG_GERMAN              = 3;
constexpr u32 OS_LANG_ITALIAN             = 4;
constexpr u32 OS_LANG_SPANISH             = 5;   // also Catalan, Basque and Galician
constexpr u32 OS_LANG_CHINESE_TRADITIONAL = 6;   // Taiwan, Hong Kong, Macau
constexpr u32 OS_LANG_CHINESE_SIMPLIFIED  = 7;   // mainland China, Singapore
constexpr u32 OS_LANG_JAPANESE            = 8;
constexpr u32 OS_LANG_POLISH              = 9;
constexpr u32 OS_LANG_RUSSIAN             = 10;

// Code page groups of OsGetCodePageGroup: which scripts the user's system text can show.
constexpr u32 OS_CODEPAGE_GROUP_OTHER               = 0;
constexpr u32 OS_CODEPAGE_GROUP_WESTERN             = 1;  // Windows code page 1252
constexpr u32 OS_CODEPAGE_GROUP_KOREAN              = 2;  // 949
constexpr u32 OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL = 3;  // 950
constexpr u32 OS_CODEPAGE_GROUP_CHINESE_SIMPLIFIED  = 4;  // 936
constexpr u32 OS_CODEPAGE_GROUP_JAPANESE            = 5;  // 932
constexpr u32 OS_CODEPAGE_GROUP_CENTRAL_EUROPE      = 6;  // 1250
constexpr u32 OS_CODEPAGE_GROUP_CYRILLIC            = 7;  // 1251

// Country groups of OsGetCountryGroup.
constexpr i32 OS_COUNTRY_GROUP_NONE          = -1;
constexpr i32 OS_COUNTRY_GROUP_NORTH_AMERICA = 0;   // international dialing code 1
constexpr i32 OS_COUNTRY_GROUP_KOREA         = 1;   // dialing code 82

u32 OsGetDefaultLanguage();                  // OS_LANG_* of the user's message locale
u32 OsGetCodePageGroup();                    // OS_CODEPAGE_GROUP_* of the user's character locale
i32 OsGetCountryGroup();                     // OS_COUNTRY_GROUP_* of the user's locale territory
i32 OsCountryGroupFromCode(i32 countryCode); // 1 or 2 -> 0, 82 -> 1, anything else -> -1
