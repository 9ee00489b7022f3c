// The driver compatibility tables: vendor and device classes of adapter ids, the operating-system
// class, the rules that give work-around flags by class and driver version, the hardware classes
// and the vendor names.
#include "Engine/Gr/Dx9/Dx9Bind.h"

#include <iterator>

namespace dx9_compat {

// Turns what is known of an adapter and its driver into small class numbers, and those into
// work-around flags, hardware classes and a vendor name. Vendor and device ids go through
// IDxCompatClassify first; its two classes, the operating-system class and the packed driver
// version are then the keys of IDxCompatRuleFlags, while the device class alone selects the
// hardware classes and the vendor class alone the name. The tables are constants and the functions
// keep no state, so the only order is that of the data. Class 0 means "not recognised" in a result
// but "matches anything" in a rule row, which is why an unknown card still collects the general
// rules.
struct ClassRow {
    u32 vendor, first, last, vendorClass, deviceClass;
};

// The characters are packed lowest byte first: 0x51 is Q, 0x43 C, 0x4F O and 0x4D M. It stands in
// the vendor column like a numeric vendor id.
constexpr u32 QCOM = 0x4D4F4351;  // "QCOM"

// Searched in order: every row of the vendor sets the vendor class; the first whose range holds the
// device sets the device class and ends the search.
constexpr ClassRow CLASS_ROWS[] = {
    {0x121A, 0x3, 0x4, 1, 1}, {0x121A, 0x5, 0x5, 1, 2}, {0x121A, 0x7, 0x7, 1, 3}, {0x121A, 0x9, 0x9, 1, 4},
    {0x3D3D, 0x4, 0x5, 2, 5}, {0x3D3D, 0x1004, 0x1004, 2, 5}, {0x3D3D, 0x7, 0x7, 2, 6}, {0x3D3D, 0x9, 0x9, 2, 6},
    {0x3D3D, 0x100, 0x100, 2, 6}, {0x3D3D, 0x301, 0x301, 2, 6}, {0x3D3D, 0x3D04, 0x3D07, 2, 6},
    {0x3D3D, 0xA, 0xA, 2, 7},
    {0x1002, 0x4742, 0x4750, 3, 8}, {0x1002, 0x4C47, 0x4C54, 3, 8}, {0x1002, 0x5041, 0x5058, 3, 9},
    {0x1002, 0x5245, 0x534E, 3, 9}, {0x1002, 0x4C46, 0x4C46, 3, 9}, {0x1002, 0x4335, 0x4337, 3, 10},
    {0x1002, 0x4337, 0x4337, 3, 11}, {0x1002, 0x4C59, 0x4C5A, 3, 11}, {0x1002, 0x4C57, 0x4C57, 3, 12},
    {0x1002, 0x4237, 0x4237, 3, 13}, {0x1002, 0x4437, 0x4437, 3, 13}, {0x1002, 0x5159, 0x515A, 3, 13},
    {0x1002, 0xCAB3, 0xCAB3, 3, 13}, {0x1002, 0x5144, 0x5144, 3, 14}, {0x1002, 0x5157, 0x5157, 3, 15},
    {0x1002, 0x4242, 0x4242, 3, 16}, {0x1002, 0x5148, 0x5155, 3, 16}, {0x1002, 0x4966, 0x496F, 3, 17},
    {0x1002, 0x4C64, 0x4C64, 3, 17}, {0x1002, 0x4C66, 0x4C66, 3, 17}, {0x1002, 0x4C67, 0x4C6F, 3, 17},
    {0x1002, 0x514D, 0x516D, 3, 18}, {0x1002, 0x5833, 0x5838, 3, 18}, {0x1002, 0x7834, 0x7834, 3, 18},
    {0x1002, 0x5960, 0x5964, 3, 19}, {0x1002, 0x5940, 0x5942, 3, 19}, {0x1002, 0x5D44, 0x5D44, 3, 19},
    {0x1002, 0x5C41, 0x5C41, 3, 19}, {0x1002, 0x5C43, 0x5C43, 3, 19}, {0x1002, 0x5C61, 0x5C63, 3, 19},
    {0x1002, 0x4150, 0x4152, 3, 20}, {0x1002, 0x4E44, 0x4E45, 3, 21}, {0x1002, 0x4E64, 0x4E65, 3, 21},
    {0x1002, 0x4E50, 0x4E50, 3, 21}, {0x1002, 0x4148, 0x4148, 3, 22}, {0x1002, 0x4168, 0x4168, 3, 22},
    {0x1002, 0x4E48, 0x4E49, 3, 22}, {0x1002, 0x4E4A, 0x4E4B, 3, 22}, {0x1002, 0x4E68, 0x4E6B, 3, 22},
    {0x1002, 0x5B60, 0x5B60, 3, 23}, {0x1002, 0x5B70, 0x5B70, 3, 23}, {0x1002, 0x5B64, 0x5B64, 3, 23},
    {0x1002, 0x5B74, 0x5B74, 3, 23}, {0x1002, 0x3E50, 0x3E50, 3, 24}, {0x1002, 0x3E70, 0x3E70, 3, 24},
    {0x1002, 0x3E54, 0x3E54, 3, 24}, {0x1002, 0x3E74, 0x3E74, 3, 24}, {0x1002, 0x4A48, 0x4A4E, 3, 25},
    {0x1002, 0x4A68, 0x4A6E, 3, 25}, {0x1002, 0x5548, 0x5554, 3, 25}, {0x1002, 0x5568, 0x5568, 3, 25},
    {0x8086, 0x7800, 0x7800, 4, 26}, {0x8086, 0x7120, 0x712A, 4, 27}, {0x8086, 0x1132, 0x1132, 4, 28},
    {0x8086, 0x2562, 0x2562, 4, 29}, {0x8086, 0x2582, 0x2582, 4, 30}, {0x8086, 0x2782, 0x2782, 4, 30},
    {0x8086, 0x2592, 0x2592, 4, 30}, {0x8086, 0x2792, 0x2792, 4, 30}, {0x8086, 0x2772, 0x2772, 4, 31},
    {0x8086, 0x2776, 0x2776, 4, 31}, {0x8086, 0x27A2, 0x27A2, 4, 31}, {0x8086, 0x27A6, 0x27A6, 4, 31},
    {0x8086, 0x2972, 0x2973, 4, 31}, {0x8086, 0x29A2, 0x29A3, 4, 32}, {0x8086, 0x2A02, 0x2A03, 4, 32},
    {0x8086, 0x2992, 0x2993, 4, 32},
    {0x102B, 0x1000, 0x1001, 5, 33}, {0x102B, 0x520, 0x521, 5, 34}, {0x102B, 0x525, 0x525, 5, 35},
    {0x102B, 0x1525, 0x1525, 5, 36}, {0x102B, 0x1527, 0x1527, 5, 37}, {0x102B, 0x2527, 0x2527, 5, 37},
    {0x12D2, 0x18, 0x19, 6, 38},
    {0x10DE, 0x20, 0x20, 6, 39}, {0x10DE, 0x28, 0x2D, 6, 40}, {0x10DE, 0xA0, 0xA0, 6, 40},
    {0x10DE, 0x2E, 0x2F, 6, 40}, {0x10DE, 0x100, 0x10F, 6, 41}, {0x10DE, 0x110, 0x11F, 6, 42},
    {0x10DE, 0x150, 0x15F, 6, 42}, {0x10DE, 0x170, 0x173, 6, 42}, {0x10DE, 0x174, 0x17C, 6, 45},
    {0x10DE, 0x180, 0x18F, 6, 42}, {0x10DE, 0x200, 0x20F, 6, 43}, {0x10DE, 0x250, 0x25F, 6, 44},
    {0x10DE, 0x280, 0x28F, 6, 44}, {0x10DE, 0x300, 0x30F, 6, 46}, {0x10DE, 0x310, 0x31F, 6, 46},
    {0x10DE, 0x321, 0x324, 6, 47}, {0x10DE, 0x330, 0x338, 6, 46}, {0x10DE, 0x341, 0x343, 6, 46},
    {0x10DE, 0x31A, 0x31B, 6, 48}, {0x10DE, 0x324, 0x32C, 6, 48}, {0x10DE, 0x14F, 0x14F, 6, 49},
    {0x10DE, 0x221, 0x221, 6, 49}, {0x10DE, 0xF3, 0xF3, 6, 49}, {0x10DE, 0x161, 0x162, 6, 49},
    {0x10DE, 0x167, 0x167, 6, 49}, {0x10DE, 0x164, 0x164, 6, 49}, {0x10DE, 0xF1, 0xF2, 6, 50},
    {0x10DE, 0x140, 0x148, 6, 50}, {0x10DE, 0x40, 0x4E, 6, 51}, {0x10DE, 0xF0, 0xF0, 6, 51},
    {0x10DE, 0xF9, 0xF9, 6, 51}, {0x10DE, 0xC0, 0xC1, 6, 51}, {0x10DE, 0xC2, 0xC2, 6, 51},
    {0x10DE, 0xC8, 0xC8, 6, 51}, {0x10DE, 0xC9, 0xC9, 6, 51}, {0x10DE, 0x91, 0x92, 6, 52},
    {0x10DE, 0x99, 0x99, 6, 52},
    {QCOM, 0x41333830, 0x41333830, 7, 53}, {QCOM, 0x36334130, 0x36334130, 7, 54},
    {QCOM, 0x41333430, 0x41333430, 7, 55}, {QCOM, 0x36333630, 0x36333630, 7, 56},
    {QCOM, 0x37314430, 0x37314430, 7, 57}, {QCOM, 0x36334330, 0x36334330, 7, 58},
    {0x5333, 0x8A20, 0x8A21, 8, 59}, {0x5333, 0x8A22, 0x8A23, 8, 60}, {0x5333, 0x8C10, 0x8C12, 8, 60},
    {0x5333, 0x9102, 0x9102, 8, 61},
    {0x1039, 0x6300, 0x6300, 9, 62},
    {0x1023, 0x9880, 0x9800, 10, 0},  // a range that holds no device
};

// One work-around: the flags apply when all three classes match and the driver version lies in the
// range. Rows are independent of each other, so one adapter can match several.
struct RuleRow {
    // 0 in any of these leaves that key out of the test, so {6, 0, 0, ...} covers every device of
    // vendor class 6 on every system.
    u32 vendorClass, deviceClass, osClass;
    // A half-open range of packed versions: lowest is included, limit is not. A rule for a single
    // build therefore ends one build higher, as row 5 does with 1240 and 1241.
    u64 lowest, limit;
    u32 flags;
};

// Packs a four-part version with the first part in the top 16 bits, so a plain integer comparison
// orders versions part by part. V(4, 14, 10, 5664) is 0x0004000E000A1620. The casts come before
// the shifts because a 32-bit value cannot be shifted by 32 or 48. Parts are not masked here: one
// above 65535 would spill into its neighbour, so run-time values go through IDxCompatVersion.
constexpr u64 V(u32 a, u32 b, u32 c, u32 d) {
    return ((u64)a << 48) | ((u64)b << 32) | ((u64)c << 16) | d;
}
// Being an included bound, it lets version 0 match every row that starts here, also those with a
// real upper limit such as rows 4 and 7.
constexpr u64 ANY_LOW  = 0;
// All 64 bits set. Since the limit is excluded, a version of 65535.65535.65535.65535 matches no
// row at all.
constexpr u64 ANY_HIGH = V(65535, 65535, 65535, 65535);  // excluded

// The flag values are the COMPAT_ constants of Dx9Context.h; 0x10800, for one, is
// COMPAT_DISABLE_VERTEX_SHADERS with COMPAT_DISABLE_PIXEL_SHADERS. Matching rows are combined with
// OR, so their order does not affect the result. Pairs such as rows 20 and 21 repeat a build range
// under the leading parts 4 and 6, because one range from 4.14 to 6.14 would also take in every
// version between them.
constexpr RuleRow RULES[] = {
    {3, 8, 0, ANY_LOW, ANY_HIGH, 0x8000},                                    // 1
    {3, 9, 0, ANY_LOW, ANY_HIGH, 0x8000},                                    // 2
    {6, 38, 0, ANY_LOW, ANY_HIGH, 0x20},                                     // 3
    {6, 0, 0, ANY_LOW, V(6, 0, 0, 0), 0x4000},                               // 4
    {6, 0, 0, V(4, 13, 1, 1240), V(4, 13, 1, 1241), 0x100},                  // 5
    {6, 0, 0, V(5, 13, 1, 1240), V(5, 13, 1, 1241), 0x100},                  // 6
    {6, 0, 0, ANY_LOW, V(6, 13, 10, 4072), 0x800000},                        // 7
    {6, 41, 0, ANY_LOW, ANY_HIGH, 0x200000},                                 // 8
    {6, 42, 0, ANY_LOW, ANY_HIGH, 0x200000},                                 // 9
    {6, 43, 0, ANY_LOW, ANY_HIGH, 0x200000},                                 // 10
    {6, 43, 0, ANY_LOW, ANY_HIGH, 0x400},                                    // 11
    {6, 41, 0, ANY_LOW, ANY_HIGH, 0x1},                                      // 12
    {6, 42, 0, ANY_LOW, ANY_HIGH, 0x1},                                      // 13
    {6, 43, 0, ANY_LOW, ANY_HIGH, 0x1},                                      // 14
    {6, 44, 0, ANY_LOW, ANY_HIGH, 0x1},                                      // 15
    {6, 0, 0, ANY_LOW, ANY_HIGH, 0x1000000},                                 // 16
    {3, 13, 0, ANY_LOW, ANY_HIGH, 0x10},                                     // 17
    {3, 14, 0, ANY_LOW, ANY_HIGH, 0x10},                                     // 18
    {3, 15, 0, ANY_LOW, ANY_HIGH, 0x10},                                     // 19
    {6, 46, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},                 // 20
    {6, 46, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},                 // 21
    {6, 47, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},                 // 22
    {6, 47, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},                 // 23
    {6, 48, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},                 // 24
    {6, 48, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},                 // 25
    {4, 0, 0, ANY_LOW, ANY_HIGH, 0x80},                                      // 26
    {6, 0, 2, ANY_LOW, ANY_HIGH, 0x2},                                       // 27
    {6, 0, 3, ANY_LOW, ANY_HIGH, 0x2},                                       // 28
    {3, 13, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},                // 29
    {3, 13, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},                // 30
    {3, 10, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},                // 31
    {3, 10, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},                // 32
    {4, 27, 0, ANY_LOW, ANY_HIGH, 0x1000},                                   // 33
    {6, 39, 0, ANY_LOW, ANY_HIGH, 0x1000},                                   // 34
    {6, 40, 0, ANY_LOW, ANY_HIGH, 0x1000},                                   // 35
    {6, 0, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x200},                // 36
    {6, 0, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x200},                // 37
    {3, 16, 0, ANY_LOW, ANY_HIGH, 0x20000},                                  // 38
    {3, 17, 0, ANY_LOW, ANY_HIGH, 0x20000},                                  // 39
    {3, 18, 0, ANY_LOW, ANY_HIGH, 0x20000},                                  // 40
    {3, 19, 0, ANY_LOW, ANY_HIGH, 0x20000},                                  // 41
    {4, 30, 0, ANY_LOW, ANY_HIGH, 0x4000040},                                // 42
    {4, 31, 0, ANY_LOW, ANY_HIGH, 0x4000040},                                // 43
    {4, 32, 0, ANY_LOW, ANY_HIGH, 0x4000040},                                // 44
    {4, 26, 0, ANY_LOW, ANY_HIGH, 0x8000000},                                // 45
    {4, 27, 0, ANY_LOW, ANY_HIGH, 0x8000000},                                // 46
    {4, 28, 0, ANY_LOW, ANY_HIGH, 0x8000000},                                // 47
    {4, 29, 0, ANY_LOW, ANY_HIGH, 0x8000000},                                // 48
    {4, 30, 0, ANY_LOW, ANY_HIGH, 0x10000000},                               // 49
    {4, 31, 0, ANY_LOW, ANY_HIGH, 0x10000000},                               // 50
    {4, 32, 0, ANY_LOW, ANY_HIGH, 0x10000000},                               // 51
    {3, 0, 1, V(4, 14, 1, 512), ANY_HIGH, 0x10800},                          // 52
    {3, 0, 2, V(4, 14, 1, 512), ANY_HIGH, 0x10800},                          // 53
    {3, 0, 3, V(4, 14, 1, 512), ANY_HIGH, 0x10800},                          // 54
    {0, 0, 1, ANY_LOW, ANY_HIGH, 0x10800},                                   // 55
    {0, 0, 2, ANY_LOW, ANY_HIGH, 0x10800},                                   // 56
    {0, 0, 3, ANY_LOW, ANY_HIGH, 0x10800},                                   // 57
    {6, 0, 6, ANY_LOW, ANY_HIGH, 0x2000},                                    // 58
    {3, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 9138), 0x400000},                // 59
    {3, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6476), 0x400000},                // 60
    {6, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 6176), 0x400000},                // 61
    {6, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6177), 0x400000},                // 62
    {7, 0, 0, ANY_LOW, ANY_HIGH, 0x20000},                                   // 63
};
// Ties the table to the row numbers written beside it: adding or dropping a row stops the build
// until this count is changed too.
static_assert(std::size(RULES) == 63);

// No vendor is needed in the key, since CLASS_ROWS uses each nonzero device class for one vendor
// class only.
struct HardwareRow {
    u32 deviceClass, classA, classB;
};
// Each device class appears once. Classes without a row, 0 for an unknown device among them, get
// the defaults set in IDxCompatHardwareClass.
constexpr HardwareRow HARDWARE_ROWS[] = {
    {13, 1, 0}, {14, 1, 0}, {15, 1, 0}, {16, 1, 1}, {17, 1, 1}, {19, 1, 1}, {20, 1, 1}, {21, 1, 1}, {22, 1, 1},
    {23, 1, 1}, {24, 1, 1}, {25, 2, 2}, {26, 0, 0}, {27, 0, 0}, {28, 0, 0}, {29, 0, 0}, {30, 1, 1}, {31, 1, 1},
    {32, 1, 1}, {38, 0, 0}, {39, 0, 0}, {40, 0, 0}, {41, 0, 0}, {42, 0, 0}, {43, 1, 1}, {44, 1, 1}, {45, 0, 1},
    {46, 1, 1}, {47, 0, 1}, {48, 0, 1}, {49, 1, 1}, {50, 2, 2}, {51, 2, 2}, {52, 2, 2},
};
static_assert(std::size(HARDWARE_ROWS) == 34);

}  // namespace dx9_compat

// The run-time way to a packed version, comparable with the bounds in RULES. Each part is cut to
// 16 bits so that an oversized one cannot change the part above it: 65537 becomes 1.
u64 IDxCompatVersion(u32 a, u32 b, u32 c, u32 d) {
    return dx9_compat::V(a & 0xFFFF, b & 0xFFFF, c & 0xFFFF, d & 0xFFFF);
}

// Both outputs are written on every path, so the pointers must be valid. An unknown vendor gives 0
// and 0; a known vendor with an unlisted device gives its vendor class and 0. With vendor 0x10DE,
// device 0x25A gives 6 and 44, while 0x999 gives 6 and 0, which still meets the vendor-wide rules.
void IDxCompatClassify(u32 vendorId, u32 deviceId, u32* vendorClass, u32* deviceClass) {
    *vendorClass = 0;
    *deviceClass = 0;
    for (const dx9_compat::ClassRow& row : dx9_compat::CLASS_ROWS) {
        if (row.vendor != vendorId)
            continue;
        *vendorClass = row.vendorClass;
        // Both ends are included. Where ranges overlap the earlier row wins, so moving rows can
        // change a device's class: 0x324 of vendor 0x10DE lies in two ranges and takes 47 from the
        // first.
        if (deviceId >= row.first && deviceId <= row.last) {
            *deviceClass = row.deviceClass;
            return;
        }
    }
}

// The major version is in the low byte and the minor in the next, the layout GetVersion uses;
// higher bits are ignored. Windows 98, version 4.10, arrives as 0x0A04 and gives class 2.
u32 IDxCompatOsClass(u32 versionLowWord) {
    const u32 major = versionLowWord & 0xFF;
    const u32 minor = (versionLowWord >> 8) & 0xFF;
    if (major == 4 && minor == 0)
        return 1;
    if (major == 4 && minor == 10)
        return 2;
    if (major == 4 && minor == 90)
        return 3;
    if (major == 5 && minor == 0)
        return 4;
    if (major == 5 && minor == 1)
        return 5;
    if (major == 6 && minor == 0)
        return 6;
    // Any other version, 5.2 or 6.1 for example, has no class. Rule rows that name a system then
    // do not match, and only those with osClass 0 can apply.
    return 0;
}

// Collects the flags of every matching row. For vendor class 4, device class 30, system class 5
// and an ordinary version, rows 26, 42 and 49 match: 0x80, 0x4000040 and 0x10000000 make
// 0x140000C0.
u32 IDxCompatRuleFlags(u32 vendorClass, u32 deviceClass, u32 osClass, u64 driverVersion) {
    u32 flags = 0;
    for (const dx9_compat::RuleRow& rule : dx9_compat::RULES) {
        // Only a 0 in the row is a wildcard. A 0 passed in is an ordinary value that fails against
        // every row naming a class.
        if ((rule.vendorClass && rule.vendorClass != vendorClass) ||
            (rule.deviceClass && rule.deviceClass != deviceClass) || (rule.osClass && rule.osClass != osClass))
            continue;
        // With row 20, builds 5664 to 5672 of 4.14.10 get the flag and 5673 does not.
        if (driverVersion >= rule.lowest && driverVersion < rule.limit)
            flags |= rule.flags;
    }
    return flags;
}

// The defaults go in first and a matching row replaces both, so a device class the table does not
// know is given 2 and 2. Class 47 ends with 0 and 1.
void IDxCompatHardwareClass(u32 deviceClass, u32* classA, u32* classB) {
    *classA = 2;
    *classB = 2;
    // The loop runs on after a match, which is harmless while device classes are unique; with a
    // duplicate the last row would win.
    for (const dx9_compat::HardwareRow& row : dx9_compat::HARDWARE_ROWS)
        if (row.deviceClass == deviceClass) {
            *classA = row.classA;
            *classB = row.classB;
        }
}

// The result is never null and points to a string literal, so it stays valid and the caller must
// not free it.
const char16_t* IDxCompatVendorName(u32 vendorClass) {
    // Indexed by vendor class, so the order must follow the vendorClass column of CLASS_ROWS.
    static const char16_t* const NAMES[] = {u"", u"", u"3dlabs", u"AMD", u"Intel", u"matrox",
                                            u"NVIDIA", u"Qualcomm", u"s3", u"sis"};
    // The bound matters for class 10, which CLASS_ROWS can return although the last index here is
    // 9.
    return vendorClass < std::size(NAMES) ? NAMES[vendorClass] : u"";
}
