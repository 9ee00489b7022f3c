// The driver compatibility data against a Python oracle that reads the tables as the driver notes
// list them (classes by id range, rules by class, system and driver versions, hardware classes) and
// evaluates them on its own: every listed device id and its neighbours, and every class pair at
// every driver-version boundary and both sides of it, for every system class.
#include "Engine/Gr/Dx9/Dx9Bind.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Checks the lookups for adapter classes, rule flags, hardware classes and system classes against
// the output of a Python script, then against a few cases written out in full. The script prints
// one expected answer per line, and the line's first letter (C, F, H or O) tells the test which
// lookup to call. The class pairs gathered while printing the C lines are the ones the F lines run
// over. In the script the first row that holds a device decides its class, and an unmatched device
// keeps its vendor's class with device class 0. The flags of all matching rules are ORed, and a
// version range excludes its upper end.
const char* const ORACLE = R"PY(
import re
classes = """
0x121A 1: 0x3-0x4: 1; 0x5: 2; 0x7: 3; 0x9: 4
0x3D3D 2: 0x4-0x5: 5; 0x1004: 5; 0x7: 6; 0x9: 6; 0x100: 6; 0x301: 6; 0x3D04-0x3D07: 6; 0xA: 7
0x1002 3: 0x4742-0x4750: 8; 0x4C47-0x4C54: 8; 0x5041-0x5058: 9; 0x5245-0x534E: 9; 0x4C46: 9; 0x4335-0x4337: 10; 0x4337: 11; 0x4C59-0x4C5A: 11; 0x4C57: 12; 0x4237: 13; 0x4437: 13; 0x5159-0x515A: 13; 0xCAB3: 13; 0x5144: 14; 0x5157: 15; 0x4242: 16; 0x5148-0x5155: 16; 0x4966-0x496F: 17; 0x4C64: 17; 0x4C66: 17; 0x4C67-0x4C6F: 17; 0x514D-0x516D: 18; 0x5833-0x5838: 18; 0x7834: 18; 0x5960-0x5964: 19; 0x5940-0x5942: 19; 0x5D44: 19; 0x5C41: 19; 0x5C43: 19; 0x5C61-0x5C63: 19; 0x4150-0x4152: 20; 0x4E44-0x4E45: 21; 0x4E64-0x4E65: 21; 0x4E50: 21; 0x4148: 22; 0x4168: 22; 0x4E48-0x4E49: 22; 0x4E4A-0x4E4B: 22; 0x4E68-0x4E6B: 22; 0x5B60: 23; 0x5B70: 23; 0x5B64: 23; 0x5B74: 23; 0x3E50: 24; 0x3E70: 24; 0x3E54: 24; 0x3E74: 24; 0x4A48-0x4A4E: 25; 0x4A68-0x4A6E: 25; 0x5548-0x5554: 25; 0x5568: 25
0x8086 4: 0x7800: 26; 0x7120-0x712A: 27; 0x1132: 28; 0x2562: 29; 0x2582: 30; 0x2782: 30; 0x2592: 30; 0x2792: 30; 0x2772: 31; 0x2776: 31; 0x27A2: 31; 0x27A6: 31; 0x2972-0x2973: 31; 0x29A2-0x29A3: 32; 0x2A02-0x2A03: 32; 0x2992-0x2993: 32
0x102B 5: 0x1000-0x1001: 33; 0x520-0x521: 34; 0x525: 35; 0x1525: 36; 0x1527: 37; 0x2527: 37
0x12D2 6: 0x18-0x19: 38
0x10DE 6: 0x20: 39; 0x28-0x2D: 40; 0xA0: 40; 0x2E-0x2F: 40; 0x100-0x10F: 41; 0x110-0x11F: 42; 0x150-0x15F: 42; 0x170-0x173: 42; 0x174-0x17C: 45; 0x180-0x18F: 42; 0x200-0x20F: 43; 0x250-0x25F: 44; 0x280-0x28F: 44; 0x300-0x30F: 46; 0x310-0x31F: 46; 0x321-0x324: 47; 0x330-0x338: 46; 0x341-0x343: 46; 0x31A-0x31B: 48; 0x324-0x32C: 48; 0x14F: 49; 0x221: 49; 0xF3: 49; 0x161-0x162: 49; 0x167: 49; 0x164: 49; 0xF1-0xF2: 50; 0x140-0x148: 50; 0x40-0x4E: 51; 0xF0: 51; 0xF9: 51; 0xC0-0xC1: 51; 0xC2: 51; 0xC8: 51; 0xC9: 51; 0x91-0x92: 52; 0x99: 52
0x4D4F4351 7: 0x41333830: 53; 0x36334130: 54; 0x41333430: 55; 0x36333630: 56; 0x37314430: 57; 0x36334330: 58
0x5333 8: 0x8A20-0x8A21: 59; 0x8A22-0x8A23: 60; 0x8C10-0x8C12: 60; 0x9102: 61
0x1039 9: 0x6300: 62
0x1023 10: 0x9880-0x9800: 0
"""
rows = []
for line in classes.strip().splitlines():
    head, rest = line.split(': ', 1)
    vendor, vclass = head.split()
    for item in rest.split('; '):
        rng, dclass = item.rsplit(': ', 1)
        lo, _, hi = rng.partition('-')
        rows.append((int(vendor, 16), int(lo, 16), int(hi or lo, 16), int(vclass), int(dclass)))

def classify(vendor, device):
    vc = dc = 0
    for v, lo, hi, c, d in rows:
        if v != vendor:
            continue
        vc = c
        if lo <= device <= hi:
            return vc, d
    return vc, dc

def ver(text):
    a, b, c, d = (int(x) for x in text.split('.'))
    return (a << 48) | (b << 32) | (c << 16) | d
TOP = ver('65535.65535.65535.65535')

rules_text = """
3 8 any any 0x8000
3 9 any any 0x8000
6 38 any any 0x20
6 any any <6.0.0.0 0x4000
6 any any =4.13.1.1240 0x100
6 any any =5.13.1.1240 0x100
6 any any <6.13.10.4072 0x800000
6 41 any any 0x200000
6 42 any any 0x200000
6 43 any any 0x200000
6 43 any any 0x400
6 41 any any 0x1
6 42 any any 0x1
6 43 any any 0x1
6 44 any any 0x1
6 any any any 0x1000000
3 13 any any 0x10
3 14 any any 0x10
3 15 any any 0x10
6 46 any 4.14.10.5664:4.14.10.5673 0x8
6 46 any 6.14.10.5664:6.14.10.5673 0x8
6 47 any 4.14.10.5664:4.14.10.5673 0x8
6 47 any 6.14.10.5664:6.14.10.5673 0x8
6 48 any 4.14.10.5664:4.14.10.5673 0x8
6 48 any 6.14.10.5664:6.14.10.5673 0x8
4 any any any 0x80
6 any 2 any 0x2
6 any 3 any 0x2
3 13 any 4.14.10.6094:4.14.10.6497 0x40
3 13 any 6.14.10.6094:6.14.10.6497 0x40
3 10 any 4.14.10.6094:4.14.10.6497 0x40
3 10 any 6.14.10.6094:6.14.10.6497 0x40
4 27 any any 0x1000
6 39 any any 0x1000
6 40 any any 0x1000
6 any any 4.14.10.5664:4.14.10.5673 0x200
6 any any 6.14.10.5664:6.14.10.5673 0x200
3 16 any any 0x20000
3 17 any any 0x20000
3 18 any any 0x20000
3 19 any any 0x20000
4 30 any any 0x4000040
4 31 any any 0x4000040
4 32 any any 0x4000040
4 26 any any 0x8000000
4 27 any any 0x8000000
4 28 any any 0x8000000
4 29 any any 0x8000000
4 30 any any 0x10000000
4 31 any any 0x10000000
4 32 any any 0x10000000
3 any 1 >=4.14.1.512 0x10800
3 any 2 >=4.14.1.512 0x10800
3 any 3 >=4.14.1.512 0x10800
any any 1 any 0x10800
any any 2 any 0x10800
any any 3 any 0x10800
6 any 6 any 0x2000
3 any any 4.14.10.0:4.14.10.9138 0x400000
3 any any 6.14.10.0:6.14.10.6476 0x400000
6 any any 4.14.10.0:4.14.10.6176 0x400000
6 any any 6.14.10.0:6.14.10.6177 0x400000
7 any any any 0x20000
"""
rules = []
for line in rules_text.strip().splitlines():
    v, d, o, r, f = line.split()
    if r == 'any':
        lo, hi = 0, TOP
    elif r.startswith('<'):
        lo, hi = 0, ver(r[1:])
    elif r.startswith('='):
        lo = ver(r[1:]); hi = lo + 1
    elif r.startswith('>='):
        lo, hi = ver(r[2:]), TOP
    else:
        a, b = r.split(':'); lo, hi = ver(a), ver(b)
    anyv = lambda x: 0 if x == 'any' else int(x)
    rules.append((anyv(v), anyv(d), anyv(o), lo, hi, int(f, 16)))
assert len(rules) == 63

def flags(vc, dc, os, version):
    out = 0
    for v, d, o, lo, hi, f in rules:
        if (v and v != vc) or (d and d != dc) or (o and o != os):
            continue
        if lo <= version < hi:
            out |= f
    return out

hardware = "13: 1, 0; 14: 1, 0; 15: 1, 0; 16: 1, 1; 17: 1, 1; 19: 1, 1; 20: 1, 1; 21: 1, 1; 22: 1, 1; 23: 1, 1; 24: 1, 1; 25: 2, 2; 26: 0, 0; 27: 0, 0; 28: 0, 0; 29: 0, 0; 30: 1, 1; 31: 1, 1; 32: 1, 1; 38: 0, 0; 39: 0, 0; 40: 0, 0; 41: 0, 0; 42: 0, 0; 43: 1, 1; 44: 1, 1; 45: 0, 1; 46: 1, 1; 47: 0, 1; 48: 0, 1; 49: 1, 1; 50: 2, 2; 51: 2, 2; 52: 2, 2"
hw = {}
for item in hardware.split('; '):
    d, ab = item.split(': ')
    a, b = ab.split(', ')
    hw[int(d)] = (int(a), int(b))

pairs = set()
for vendor in sorted({r[0] for r in rows}) + [0x1234]:
    devices = set()
    for v, lo, hi, c, d in rows:
        if v == vendor:
            for x in (lo - 1, lo, lo + 1, hi - 1, hi, hi + 1):
                if 0 <= x <= 0xFFFFFFFF:
                    devices.add(x)
    devices.add(0)
    for device in sorted(devices):
        vc, dc = classify(vendor, device)
        pairs.add((vc, dc))
        print('C %x %x %d %d' % (vendor, device, vc, dc))
bounds = {0, TOP - 1}
for r in rules:
    for x in (r[3], r[4]):
        for y in (x - 1, x, x + 1):
            if 0 <= y < TOP:
                bounds.add(y)
for vc, dc in sorted(pairs):
    for os in range(7):
        for version in sorted(bounds):
            print('F %d %d %d %x %x' % (vc, dc, os, version, flags(vc, dc, os, version)))
for d in range(64):
    a, b = hw.get(d, (2, 2))
    print('H %d %d %d' % (d, a, b))
for major, minor, os in ((4, 0, 1), (4, 10, 2), (4, 90, 3), (5, 0, 4), (5, 1, 5), (6, 0, 6), (6, 1, 0), (5, 2, 0), (0, 0, 0), (4, 1, 0)):
    print('O %x %d' % (major | (minor << 8), os))
)PY";

TEST(Dx9CompatTest, TablesAgreeWithTheOracle) {
    const std::vector<std::string> lines = PythonOracleRun(ORACLE);
    // Without this floor, an empty or cut-short script output would let the loop pass with little
    // or nothing compared.
    ASSERT_GT(lines.size(), 1000u);
    u32 checked = 0;
    for (const std::string& line : lines) {
        char     kind = 0;
        // These four are reused by every kind of line, so their meaning and number base follow the
        // format string that filled them: a is a vendor id in a C line, a vendor class in an F
        // line, a hardware table key in an H line and a packed system version in an O line.
        unsigned a = 0, b = 0, c = 0, d = 0;
        // Needs 64 bits: the script packs the four parts of a driver version into 16 bits each,
        // highest first, so that plain integer order is version order. 4.14.10.5664 becomes
        // 0x0004000E000A1620.
        unsigned long long version = 0;
        unsigned           expectedFlags = 0;
        // The formats must mirror the script's print statements: ids, versions and flags are
        // hexadecimal, classes decimal. The field count is part of the condition, so a line with
        // the right letter but missing fields falls through to the failure at the end of the
        // chain.
        if (line[0] == 'C' && std::sscanf(line.c_str(), "%c %x %x %u %u", &kind, &a, &b, &c, &d) == 5) {
            u32 vendorClass, deviceClass;
            IDxCompatClassify(a, b, &vendorClass, &deviceClass);
            // The line "C 10de 324 6 47" expects vendor class 6 and device class 47: 0x324 ends
            // the range of class 47 and also starts that of class 48, and the earlier row wins.
            ASSERT_EQ(vendorClass, c) << line;
            ASSERT_EQ(deviceClass, d) << line;
        } else if (line[0] == 'F' &&
                   std::sscanf(line.c_str(), "%c %u %u %u %llx %x", &kind, &a, &b, &c, &version, &expectedFlags) == 6) {
            // For example "F 6 46 0 6000e000a1628 1400208" is driver 6.14.10.5672, the last
            // version inside the ranges ending at 6.14.10.5673. One version later the flags 0x8
            // and 0x200 are gone and 0x1400000 is expected.
            ASSERT_EQ(IDxCompatRuleFlags(a, b, c, version), expectedFlags) << line;
        } else if (line[0] == 'H' && std::sscanf(line.c_str(), "%c %u %u %u", &kind, &a, &b, &c) == 4) {
            u32 classA, classB;
            // The script asks for device classes 0 to 63 and expects 2 and 2 for those its
            // hardware list leaves out, such as class 18, so the fallback is checked as well as
            // the listed entries.
            IDxCompatHardwareClass(a, &classA, &classB);
            ASSERT_EQ(classA, b) << line;
            ASSERT_EQ(classB, c) << line;
        } else if (line[0] == 'O' && std::sscanf(line.c_str(), "%c %x %u", &kind, &a, &b) == 3) {
            // The argument carries the major version in its low byte and the minor version in the
            // next one: 5.1 arrives as 0x105 and gives class 5. Pairs outside the known systems,
            // such as 5.2, must give 0.
            ASSERT_EQ(IDxCompatOsClass(a), b) << line;
        } else {
            FAIL() << "unreadable oracle line: " << line;
        }
        ++checked;
    }
    // FAIL and the ASSERT macros return from the test at the first mismatch, so this point is
    // reached only when each line was recognised and agreed.
    EXPECT_EQ(checked, lines.size());
}

// Needs no Python run: the expected classes and flags are literals, so a table change that affects
// one of these adapters has to be made here too.
TEST(Dx9CompatTest, NamedCases) {
    struct Case {
        u32 vendor, device, os;
        u64 version;
        u32 vendorClass, deviceClass, flags;
    };
    // The two 0x300 rows sit on either side of an excluded upper end: at build 5673 the flags 0x8
    // and 0x200 drop out, while 0x400000 stays because its range runs on to 6177. The 0x324 row at
    // build 7000 is past that as well and keeps only 0x1000000. System class 0 matches only rules
    // that name no system.
    const Case cases[] = {
        {0x1002, 0x4337, 0, 0, 3, 10, 0},  // the first matching row wins over 11
        {0x10DE, 0x324, 0, IDxCompatVersion(6, 14, 10, 7000), 6, 47, 0x1000000},
        {0x1023, 0x9880, 0, 0, 10, 0, 0},
        {0x10DE, 0x300, 0, IDxCompatVersion(6, 14, 10, 5672), 6, 46, 0x1000000 | 0x8 | 0x200 | 0x400000},
        {0x10DE, 0x300, 0, IDxCompatVersion(6, 14, 10, 5673), 6, 46, 0x1000000 | 0x400000},
        {0x10DE, 0x110, 0, IDxCompatVersion(6, 14, 10, 5672), 6, 42, 0x1000000 | 0x200000 | 0x1 | 0x200 | 0x400000},
        {0x8086, 0x2582, 0, 0, 4, 30, 0x4000040 | 0x10000000 | 0x80},
        {0x5333, 0x9102, 2, 0, 8, 61, 0x10800},  // any adapter on the system of class 2
    };
    for (const Case& c : cases) {
        u32 vendorClass, deviceClass;
        IDxCompatClassify(c.vendor, c.device, &vendorClass, &deviceClass);
        EXPECT_EQ(vendorClass, c.vendorClass) << std::hex << c.vendor << " " << c.device;
        EXPECT_EQ(deviceClass, c.deviceClass) << std::hex << c.vendor << " " << c.device;
        // Takes the classes just looked up, not the expected ones, so a wrong classification can
        // show up here as wrong flags too. EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(IDxCompatRuleFlags(vendorClass, deviceClass, c.os, c.version), c.flags)
            << std::hex << c.vendor << " " << c.device;
    }
    // The argument is a vendor class as returned by the classification, not a vendor id. Building
    // a std::u16string makes the comparison go by characters instead of by pointer, and requires a
    // non-null name.
    EXPECT_EQ(std::u16string(IDxCompatVendorName(10)), u"");
    EXPECT_EQ(std::u16string(IDxCompatVendorName(6)), u"NVIDIA");
}

}  // namespace
