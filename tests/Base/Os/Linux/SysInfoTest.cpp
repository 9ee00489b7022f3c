/*
 * Checks the system information record in two ways: as a whole against the running machine, and
 * piece by piece through the decoders for processor identification, locale names and kernel
 * release text. Whole-record tests go through GetRecord, and those on descriptions first hand them
 * to the setters, whose values stay in the process until replaced. Decoder tests build their input
 * by hand, so they do not depend on the host processor or its settings. Outputs are filled with a
 * non-zero pattern before most calls, which makes a field that was never written stand out from
 * one written as zero.
 */
#include "Base/Os/SysInfo.h"

#include "Base/Os/Linux/SysInfoLinux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <cerrno>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Puts the value together byte by byte, lowest first, so the offset needs no alignment and the
// check does not lean on the struct's own field declarations.
u32 ReadU32(const u8* bytes, u32 offset) {
    return (u32)bytes[offset] | (u32)bytes[offset + 1] << 8 | (u32)bytes[offset + 2] << 16 |
           (u32)bytes[offset + 3] << 24;
}

u32 ReadU16(const u8* bytes, u32 offset) {
    return (u32)bytes[offset] | (u32)bytes[offset + 1] << 8;
}

// The first processor's block of /proc/cpuinfo as key -> value.
std::map<std::string, std::string> ReadCpuInfo() {
    std::map<std::string, std::string> fields;
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    // The blank line after the first processor ends the loop; reading on would let later
    // processors overwrite the same keys.
    while (std::getline(file, line) && !line.empty()) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Keys are padded with tabs before the colon. For a key of blanks only, find_last_not_of
        // gives npos, the addition wraps to 0 and the whole key is erased.
        key.erase(key.find_last_not_of(" \t") + 1);
        // Skips the colon and the one space after it. A line that ends at the colon has colon + 2
        // past its size, where substr would throw, so it gets an empty value.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        fields[key] = value;
    }
    return fields;
}

OsSysInfo GetRecord() {
    OsSysInfo info;
    // The pattern makes bytes that OsGetSysInfo leaves alone read as 0xCD, which the zero checks
    // on unnamed bytes and padding rely on.
    std::memset(&info, 0xCD, sizeof(info));
    OsGetSysInfo(&info);
    return info;
}

// ---- Layout and descriptions -------------------------------------------------------------------

TEST(SysInfo, RecordCarriesDescriptionsAtTheirByteOffsets) {
    OsSysInfoVideo video;
    video.vendorId = 0x10DE;
    video.deviceId = 0x2204;
    video.videoMemoryMb = 24576;
    // Both arrays are filled to the last byte, so the copy into the record must stop at the array
    // size and supply the terminator itself.
    std::memset(video.description, 'D', sizeof(video.description));  // unterminated
    std::memset(video.driver, 'V', sizeof(video.driver));             // unterminated
    OsSysInfoSetVideo(&video);
    OsSysInfoSetSound("A sound device name that is far too long", "Vendor text too long", 8, 32, 3);

    OsSysInfo info = GetRecord();
    const u8* bytes = reinterpret_cast<const u8*>(&info);

    EXPECT_EQ(bytes[0], 3);
    // The record ends with the four bytes at offset 176, hence 180.
    EXPECT_EQ(ReadU16(bytes, 2), 180u);
    EXPECT_EQ(ReadU16(bytes, 4), info.processors);
    EXPECT_EQ(ReadU16(bytes, 36), 0u);  // no Direct3D on this system
    for (u32 unnamed : {1u, 26u, 27u, 38u, 39u})
        EXPECT_EQ(bytes[unnamed], 0) << unnamed;

    EXPECT_EQ(ReadU32(bytes, 40), 0x2204u);  // second identifier first
    EXPECT_EQ(ReadU32(bytes, 44), 0x10DEu);
    EXPECT_EQ(ReadU32(bytes, 48), 24576u);
    // Building the string reads up to the first zero byte: 63 characters show that the 64-byte
    // field from 52 to 115 was cut by one to keep its terminator.
    EXPECT_EQ(std::string((const char*)bytes + 52), std::string(63, 'D'));
    // The driver field is 20 bytes, 116 to 135. Sixteen characters arrive whole, and the loop
    // below wants the last four to be zero.
    EXPECT_EQ(std::string((const char*)bytes + 116), std::string(16, 'V'));
    for (u32 i = 116 + 16; i < 136; ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    EXPECT_STREQ((const char*)bytes + 136, "A sound device name tha");  // 23 characters
    EXPECT_STREQ((const char*)bytes + 160, "Vendor text too");          // 15 characters
    // The three numbers share one word: 32 << 12 is 0x20000, plus 8 is 0x20008, shifted by 4 is
    // 0x200080, plus 3 is 0x200083.
    EXPECT_EQ(ReadU32(bytes, 176), 0x00200083u);  // 3 + ((8 + (32 << 12)) << 4)
}

TEST(SysInfo, LaterDescriptionsReplaceEarlierOnes) {
    OsSysInfoSetSound("First", "one", 1, 1, 1);
    // Zeros for the first two numbers and 15 for the last must give exactly 15; anything left over
    // from the first call would show in the higher bits.
    OsSysInfoSetSound("Second", "two", 0, 0, 15);
    // Zeroed first because only the two strings are set here, while the whole struct is handed
    // over.
    OsSysInfoVideo video{};
    std::strcpy(video.description, "Adapter");
    std::strcpy(video.driver, "1.2.3");
    OsSysInfoSetVideo(&video);

    OsSysInfo info = GetRecord();
    EXPECT_STREQ(info.soundName, "Second");
    EXPECT_STREQ(info.soundText, "two");
    EXPECT_EQ(info.soundNumbers, 15u);
    EXPECT_STREQ(info.videoDescription, "Adapter");
    EXPECT_STREQ(info.videoDriver, "1.2.3");
}

// ---- The machine -------------------------------------------------------------------------------

TEST(SysInfo, MatchesTheMachine) {
    OsSysInfo info = GetRecord();
    EXPECT_EQ(info.version, OS_SYSINFO_VERSION);
    EXPECT_EQ(info.bytes, sizeof(OsSysInfo));
    EXPECT_EQ(info.processors, (u16)sysconf(_SC_NPROCESSORS_ONLN));

    struct sysinfo mem;
    ASSERT_EQ(sysinfo(&mem), 0);
    // totalram counts units of mem_unit bytes, so the product is widened to 64 bits before the
    // shift to megabytes. For example, 4194304 units of 4096 bytes are 2^34 bytes, or 16384 MB.
    EXPECT_EQ(info.memoryMb, (u32)(((u64)mem.totalram * mem.mem_unit) >> 20));

    // The kernel's own text of its release, read apart from uname.
    std::ifstream release("/proc/sys/kernel/osrelease");
    unsigned major = 0, minor = 0, patch = 0;
    std::string text;
    std::getline(release, text);
    // Two numbers are enough: for a release such as "4.19" the third stays at its initial 0, which
    // is also what the record should hold.
    ASSERT_GE(std::sscanf(text.c_str(), "%u.%u.%u", &major, &minor, &patch), 2) << text;
    EXPECT_EQ(info.osMajor, major);
    EXPECT_EQ(info.osMinor, minor);
    EXPECT_EQ(info.osBuild, patch);
}

TEST(SysInfo, ProcessorAgreesWithProcCpuinfo) {
    std::map<std::string, std::string> cpu = ReadCpuInfo();
    // The key is missing on processors of other families, where there is nothing to compare the
    // record with.
    if (!cpu.count("vendor_id"))
        GTEST_SKIP() << "/proc/cpuinfo has no x86 fields";
    OsSysInfo info = GetRecord();

    // The vendor field has no terminator, so the length of 12 must be given.
    EXPECT_EQ(std::string(info.cpuVendor, 12), cpu["vendor_id"]);

    // /proc/cpuinfo shows family and model with their extended fields; the signature keeps
    // only the base family (15 when extended), the low model nibble and the stepping.
    u32 family = (u32)std::stoul(cpu["cpu family"]);
    u32 model = (u32)std::stoul(cpu["model"]);
    u32 stepping = (u32)std::stoul(cpu["stepping"]);
    // Family 25, model 33, stepping 2 becomes 15, 33 & 0xF = 1 and 2, which pack to 0xF12.
    u32 baseFamily = family >= 15 ? 15 : family;
    EXPECT_EQ(info.cpuSignature, (baseFamily << 8) | ((model & 0xF) << 4) | (stepping & 0xF));

    // Whole words go into a set because flag names contain one another: a plain text search for
    // "sse" would also hit "sse2".
    std::set<std::string> flags;
    std::istringstream words(cpu["flags"]);
    for (std::string word; words >> word;)
        flags.insert(word);
    // Pairs the kernel's flag names with the record's bits; "pni" is the kernel's name for SSE3.
    struct {
        const char* flag;
        u16 feature;
    } const rows[] = {
        {"cmov", OS_CPU_FEATURE_CMOV}, {"mmx", OS_CPU_FEATURE_MMX}, {"sse", OS_CPU_FEATURE_SSE},
        {"sse2", OS_CPU_FEATURE_SSE2}, {"pni", OS_CPU_FEATURE_SSE3}, {"tsc", OS_CPU_FEATURE_TSC},
    };
    for (const auto& row : rows)
        EXPECT_EQ((info.cpuFeatures & row.feature) != 0, flags.count(row.flag) != 0) << row.flag;

    // The clock rate is measured with the time stamp counter, so a processor without one must
    // report 0 and the range checks below do not apply.
    if (!(info.cpuFeatures & OS_CPU_FEATURE_TSC)) {
        EXPECT_EQ(info.cpuMhz, 0);
        return;
    }
    EXPECT_GT(info.cpuMhz, 100);
    if (cpu.count("cpu MHz")) {
        // The reported clock follows frequency scaling; the counter runs at the nominal rate.
        double reported = std::stod(cpu["cpu MHz"]);
        // The wide margin absorbs scaling in both directions: a reported 2000 MHz accepts anything
        // above 400 and below 10000.
        EXPECT_GT(info.cpuMhz, reported / 5) << reported;
        EXPECT_LT(info.cpuMhz, reported * 5) << reported;
    }
}

TEST(SysInfo, MeasuringLeavesTheThreadSchedulingAsItWas) {
    int policyBefore = -1, policyAfter = -1;
    sched_param paramBefore{}, paramAfter{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policyBefore, &paramBefore), 0);
    // getpriority may return -1 as a real nice value, so only errno, cleared beforehand, can tell
    // that from a failure.
    errno = 0;
    int niceBefore = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);

    // The record is thrown away; only what the call does to this thread matters, which is why
    // policy, priority and nice value are read on both sides of it.
    GetRecord();

    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policyAfter, &paramAfter), 0);
    EXPECT_EQ(policyAfter, policyBefore);
    EXPECT_EQ(paramAfter.sched_priority, paramBefore.sched_priority);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceBefore);
}

TEST(SysInfo, FileVersionIsUnknownForLinuxExecutables) {
    // Starts at 7 so that the zeros below must come from the call.
    u32 version[2] = {7, 7};
    OsGetFileVersion("/proc/self/exe", version);
    EXPECT_EQ(version[0], 0u);
    EXPECT_EQ(version[1], 0u);
}

// ---- Processor decoding ------------------------------------------------------------------------

constexpr u32 EAX = 0, EBX = 1, ECX = 2, EDX = 3;

// Builds the raw register values a decoder test needs. By default leaf 1 and the extended leaves
// are reported as available; tests that want them missing lower leaf0[EAX] or ext0[EAX]
// afterwards. vendor must have at least 12 characters.
OsCpuId MakeIds(const char* vendor, u32 leaf1Eax, u32 leaf1Ecx, u32 leaf1Edx, u32 ext1Edx) {
    OsCpuId ids{};
    ids.present = true;
    ids.leaf0[EAX] = 1;
    // The vendor text is spread over the registers in the order EBX, EDX, ECX: "GenuineIntel" is
    // stored as "Genu", "ineI" and "ntel".
    std::memcpy(&ids.leaf0[EBX], vendor + 0, 4);
    std::memcpy(&ids.leaf0[EDX], vendor + 4, 4);
    std::memcpy(&ids.leaf0[ECX], vendor + 8, 4);
    ids.leaf1[EAX] = leaf1Eax;
    ids.leaf1[ECX] = leaf1Ecx;
    ids.leaf1[EDX] = leaf1Edx;
    ids.ext0[EAX] = 0x80000008;
    ids.ext1[EDX] = ext1Edx;
    return ids;
}

OsSysInfo Decode(const OsCpuId& ids) {
    OsSysInfo info;
    // Lets a test check both that the processor fields were written and that the decoder left the
    // others alone.
    std::memset(&info, 0xCD, sizeof(info));
    OsCpuIdDecode(ids, &info);
    return info;
}

TEST(SysInfoCpu, NoIdentificationGivesZeros) {
    // The vendor and every feature bit are set, so the zeros expected below can only come from the
    // present flag being false.
    OsCpuId ids = MakeIds("AuthenticAMD", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    ids.present = false;
    OsSysInfo info = Decode(ids);
    EXPECT_EQ(info.cpuFeatures, 0);
    EXPECT_EQ(info.cpuSignature, 0);
    EXPECT_EQ(std::memcmp(info.cpuVendor, std::string(12, '\0').data(), 12), 0);
}

TEST(SysInfoCpu, VendorIsEbxEdxEcxUnterminated) {
    OsSysInfo info = Decode(MakeIds("GenuineIntel", 0, 0, 0, 0));
    EXPECT_EQ(std::string(info.cpuVendor, 12), "GenuineIntel");
    EXPECT_EQ((u8)info.osMajor, 0xCD);  // fields beside the processor's stay untouched
}

TEST(SysInfoCpu, SignatureKeepsLow12BitsOfLeaf1Eax) {
    EXPECT_EQ(Decode(MakeIds("AuthenticAMD", 0x00A20F12, 0, 0, 0)).cpuSignature, 0xF12);
    // 0x000906EA drops its extended model 9 and keeps family 6, model 0xA and stepping 0xA.
    EXPECT_EQ(Decode(MakeIds("GenuineIntel", 0x000906EA, 0, 0, 0)).cpuSignature, 0x6EA);
}

TEST(SysInfoCpu, EachLeaf1BitSetsItsFeature) {
    struct {
        u32 reg;
        u32 bit;
        u16 feature;
    } const rows[] = {
        {EDX, 15, OS_CPU_FEATURE_CMOV}, {ECX, 7, OS_CPU_FEATURE_EIST}, {EDX, 28, OS_CPU_FEATURE_HTT},
        {EDX, 23, OS_CPU_FEATURE_MMX},  {EDX, 18, OS_CPU_FEATURE_PSN}, {EDX, 25, OS_CPU_FEATURE_SSE},
        {EDX, 26, OS_CPU_FEATURE_SSE2}, {ECX, 0, OS_CPU_FEATURE_SSE3}, {EDX, 4, OS_CPU_FEATURE_TSC},
    };
    u16 all = 0;
    for (const auto& row : rows) {
        u32 bit = 1u << row.bit;
        // Sets a single bit in a single register. The extended features stay 0 so that nothing but
        // the row's own feature can appear.
        OsCpuId ids = MakeIds("GenuineIntel", 0, row.reg == ECX ? bit : 0, row.reg == EDX ? bit : 0, 0);
        EXPECT_EQ(Decode(ids).cpuFeatures, row.feature) << row.bit;
        all |= row.feature;
    }
    // Bits outside the table add nothing.
    OsCpuId ids = MakeIds("GenuineIntel", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0);
    EXPECT_EQ(Decode(ids).cpuFeatures, all);
    // Bits 1 to 9, filled by the nine rows together; bit 0 belongs to none of them.
    EXPECT_EQ(all, 0x3FE);
}

TEST(SysInfoCpu, ThreeDNowCountsOnlyForAuthenticAMD) {
    // The feature needs the AMD vendor text, a highest extended leaf of at least 0x80000001, and
    // bit 31 of that leaf's EDX. The bit is set in all rows, so each zero row fails on one of the
    // other two conditions.
    struct {
        const char* vendor;
        u32 highestExtended;
        u16 expected;
    } const rows[] = {
        {"AuthenticAMD", 0x80000001, OS_CPU_FEATURE_3DNOW},
        {"AuthenticAMD", 0x80000000, 0},  // extended leaf 1 not available
        {"GenuineIntel", 0x80000008, 0},
        {"CentaurHauls", 0x80000008, 0},
    };
    for (const auto& row : rows) {
        OsCpuId ids = MakeIds(row.vendor, 0, 0, 0, 0x80000000);
        ids.ext0[EAX] = row.highestExtended;
        EXPECT_EQ(Decode(ids).cpuFeatures, row.expected) << row.vendor << " " << std::hex << row.highestExtended;
    }
}

TEST(SysInfoCpu, Leaf1IgnoredWhenHighestLeafIsZero) {
    OsCpuId ids = MakeIds("GenuineIntel", 0x633, 0xFFFFFFFF, 0xFFFFFFFF, 0);
    // Leaf 0 now says that no higher leaf exists, so the leaf 1 values above must be ignored,
    // while the vendor, which comes from leaf 0 itself, is still read.
    ids.leaf0[EAX] = 0;
    OsSysInfo info = Decode(ids);
    EXPECT_EQ(info.cpuSignature, 0);
    EXPECT_EQ(info.cpuFeatures, 0);
    EXPECT_EQ(std::string(info.cpuVendor, 12), "GenuineIntel");
}

// ---- Locale ------------------------------------------------------------------------------------

TEST(SysInfoLocale, LanguageFromLocaleName) {
    // The language part must match as a whole and in any case: "KO_kr" is Korean, but "f" and
    // "fren_FR" are not French. Chinese is also decided by the territory, so "zh" alone falls back
    // to English, as does everything unknown, empty or null.
    struct {
        const char* locale;
        u32 language;
    } const rows[] = {
        {"en_US.UTF-8", OS_LANG_ENGLISH},
        {"ko_KR.UTF-8", OS_LANG_KOREAN},
        {"fr_CA", OS_LANG_FRENCH},
        {"de_AT.ISO-8859-1", OS_LANG_GERMAN},
        {"it_CH.UTF-8", OS_LANG_ITALIAN},
        {"es_MX", OS_LANG_SPANISH},
        {"ca_ES@euro", OS_LANG_SPANISH},
        {"ca_ES.UTF-8@valencia", OS_LANG_SPANISH},
        {"eu_ES", OS_LANG_SPANISH},
        {"gl_ES.UTF-8", OS_LANG_SPANISH},
        {"zh_TW.UTF-8", OS_LANG_CHINESE_TRADITIONAL},
        {"zh_HK", OS_LANG_CHINESE_TRADITIONAL},
        {"zh_MO", OS_LANG_CHINESE_TRADITIONAL},
        {"zh_CN.GB18030", OS_LANG_CHINESE_SIMPLIFIED},
        {"zh_SG", OS_LANG_CHINESE_SIMPLIFIED},
        {"zh", OS_LANG_ENGLISH},
        {"zh_US", OS_LANG_ENGLISH},
        {"ja_JP.eucJP", OS_LANG_JAPANESE},
        {"pl_PL", OS_LANG_POLISH},
        {"ru_UA.KOI8-U", OS_LANG_RUSSIAN},
        {"uk_UA", OS_LANG_ENGLISH},
        {"pt_BR", OS_LANG_ENGLISH},
        {"KO_kr", OS_LANG_KOREAN},
        {"C", OS_LANG_ENGLISH},
        {"C.UTF-8", OS_LANG_ENGLISH},
        {"POSIX", OS_LANG_ENGLISH},
        {"", OS_LANG_ENGLISH},
        {nullptr, OS_LANG_ENGLISH},
        {"f", OS_LANG_ENGLISH},
        {"fren_FR", OS_LANG_ENGLISH},
        {"/usr/share/locale/fr", OS_LANG_ENGLISH},
        {"_FR", OS_LANG_ENGLISH},
        {"@", OS_LANG_ENGLISH},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OsLocaleGetLanguage(row.locale), row.language) << (row.locale ? row.locale : "(null)");
}

TEST(SysInfoLocale, CodePageGroupFromLocaleLanguage) {
    // The modifier after '@' can change the script: sr_RS is Cyrillic but sr_RS@latin is Central
    // European, and uz_UZ turns Cyrillic only with @cyrillic. An unknown language gives the OTHER
    // group, whereas "C", "POSIX" and an empty name give the Western one.
    struct {
        const char* locale;
        u32 group;
    } const rows[] = {
        {"en_GB.UTF-8", OS_CODEPAGE_GROUP_WESTERN},
        {"fr_FR", OS_CODEPAGE_GROUP_WESTERN},
        {"nb_NO", OS_CODEPAGE_GROUP_WESTERN},
        {"C", OS_CODEPAGE_GROUP_WESTERN},
        {"POSIX", OS_CODEPAGE_GROUP_WESTERN},
        {"C.UTF-8", OS_CODEPAGE_GROUP_WESTERN},
        {"", OS_CODEPAGE_GROUP_WESTERN},
        {"ko_KR.EUC-KR", OS_CODEPAGE_GROUP_KOREAN},
        {"zh_TW.Big5", OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL},
        {"zh_HK.UTF-8", OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL},
        {"zh_CN.UTF-8", OS_CODEPAGE_GROUP_CHINESE_SIMPLIFIED},
        {"zh_SG", OS_CODEPAGE_GROUP_CHINESE_SIMPLIFIED},
        {"ja_JP.UTF-8", OS_CODEPAGE_GROUP_JAPANESE},
        {"pl_PL", OS_CODEPAGE_GROUP_CENTRAL_EUROPE},
        {"cs_CZ", OS_CODEPAGE_GROUP_CENTRAL_EUROPE},
        {"hu_HU", OS_CODEPAGE_GROUP_CENTRAL_EUROPE},
        {"ro_RO", OS_CODEPAGE_GROUP_CENTRAL_EUROPE},
        {"sr_RS@latin", OS_CODEPAGE_GROUP_CENTRAL_EUROPE},
        {"ru_RU.KOI8-R", OS_CODEPAGE_GROUP_CYRILLIC},
        {"uk_UA", OS_CODEPAGE_GROUP_CYRILLIC},
        {"bg_BG", OS_CODEPAGE_GROUP_CYRILLIC},
        {"sr_RS", OS_CODEPAGE_GROUP_CYRILLIC},
        {"uz_UZ@cyrillic", OS_CODEPAGE_GROUP_CYRILLIC},
        {"uz_UZ", OS_CODEPAGE_GROUP_OTHER},
        {"el_GR", OS_CODEPAGE_GROUP_OTHER},
        {"tr_TR", OS_CODEPAGE_GROUP_OTHER},
        {"he_IL", OS_CODEPAGE_GROUP_OTHER},
        {"lt_LT", OS_CODEPAGE_GROUP_OTHER},
        {"zh", OS_CODEPAGE_GROUP_OTHER},
        {"xx", OS_CODEPAGE_GROUP_OTHER},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OsLocaleGetCodePageGroup(row.locale), row.group) << row.locale;
}

TEST(SysInfoLocale, CountryGroupFromDialingCode) {
    // Only 1, 2 and 82 have a group; their neighbours 0, 3 and 81 guard against a range test in
    // place of exact matches.
    struct {
        i32 code;
        i32 group;
    } const rows[] = {
        {1, 0}, {2, 0}, {82, 1}, {44, -1}, {0, -1}, {3, -1}, {81, -1}, {-1, -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OsCountryGroupFromCode(row.code), row.group) << row.code;
}

TEST(SysInfoLocale, CountryGroupFromTerritory) {
    // The territory decides, not the language: PR and JM share dialing code 1 with the United
    // States and count as North America, MX does not, and "ko" without a territory gives no group.
    struct {
        const char* locale;
        i32 group;
    } const rows[] = {
        {"en_US.UTF-8", OS_COUNTRY_GROUP_NORTH_AMERICA},
        {"fr_CA", OS_COUNTRY_GROUP_NORTH_AMERICA},
        {"es_PR", OS_COUNTRY_GROUP_NORTH_AMERICA},
        {"en_JM", OS_COUNTRY_GROUP_NORTH_AMERICA},
        {"ko_KR.UTF-8", OS_COUNTRY_GROUP_KOREA},
        {"en_GB", OS_COUNTRY_GROUP_NONE},
        {"es_MX", OS_COUNTRY_GROUP_NONE},
        {"ja_JP", OS_COUNTRY_GROUP_NONE},
        {"ko", OS_COUNTRY_GROUP_NONE},
        {"C", OS_COUNTRY_GROUP_NONE},
        {"", OS_COUNTRY_GROUP_NONE},
        {"en_USA", OS_COUNTRY_GROUP_NONE},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OsLocaleGetCountryGroup(row.locale), row.group) << row.locale;
}

// Sets the locale variables for one test and puts the old values back.
class CLocaleEnv {
public:
    // Removes the variables after saving them, so that a test starts from the same state whatever
    // the user's own locale is.
    CLocaleEnv() {
        for (const char* name : s_names) {
            const char* value = std::getenv(name);
            // An empty optional records that the variable was not set, which is different from set
            // to an empty string and is restored differently.
            m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
    }
    // Variables that did not exist before are removed again, so values set during the test do not
    // reach later ones.
    ~CLocaleEnv() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    static void Set(const char* name, const char* value) { setenv(name, value, 1); }

private:
    // Only these names are saved and restored; a test that sets another locale variable must add
    // it here or the value outlives the test.
    static constexpr const char* s_names[] = {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LC_TELEPHONE", "LANG"};
    std::map<std::string, std::optional<std::string>> m_saved;
};

TEST(SysInfoLocale, EnvironmentOrderIsLcAllThenCategoryThenLang) {
    // Must come before the first query and live to the end of the test. With all five variables
    // gone, the defaults are seen first.
    CLocaleEnv env;
    EXPECT_EQ(OsGetDefaultLanguage(), OS_LANG_ENGLISH);
    EXPECT_EQ(OsGetCodePageGroup(), OS_CODEPAGE_GROUP_WESTERN);
    EXPECT_EQ(OsGetCountryGroup(), OS_COUNTRY_GROUP_NONE);

    CLocaleEnv::Set("LANG", "ko_KR.UTF-8");
    EXPECT_EQ(OsGetDefaultLanguage(), OS_LANG_KOREAN);
    EXPECT_EQ(OsGetCodePageGroup(), OS_CODEPAGE_GROUP_KOREAN);
    EXPECT_EQ(OsGetCountryGroup(), OS_COUNTRY_GROUP_KOREA);

    // Each query now follows its own category ahead of LANG: messages for the language, character
    // type for the code page, telephone for the country. Three different locales show which one
    // was used.
    CLocaleEnv::Set("LC_MESSAGES", "fr_FR.UTF-8");
    CLocaleEnv::Set("LC_CTYPE", "pl_PL.UTF-8");
    CLocaleEnv::Set("LC_TELEPHONE", "en_US.UTF-8");
    EXPECT_EQ(OsGetDefaultLanguage(), OS_LANG_FRENCH);
    EXPECT_EQ(OsGetCodePageGroup(), OS_CODEPAGE_GROUP_CENTRAL_EUROPE);
    EXPECT_EQ(OsGetCountryGroup(), OS_COUNTRY_GROUP_NORTH_AMERICA);

    CLocaleEnv::Set("LC_ALL", "");  // empty counts as unset
    EXPECT_EQ(OsGetDefaultLanguage(), OS_LANG_FRENCH);

    // Overrides the categories although they are still set: HK belongs to no country group, so the
    // result is NONE and not the North America of LC_TELEPHONE.
    CLocaleEnv::Set("LC_ALL", "zh_HK.UTF-8");
    EXPECT_EQ(OsGetDefaultLanguage(), OS_LANG_CHINESE_TRADITIONAL);
    EXPECT_EQ(OsGetCodePageGroup(), OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL);
    EXPECT_EQ(OsGetCountryGroup(), OS_COUNTRY_GROUP_NONE);
}

// ---- Kernel release ----------------------------------------------------------------------------

TEST(SysInfoKernel, ReleaseGivesMajorMinorPatch) {
    // Missing parts count as 0 and text after the numbers is ignored. Numbers too large for their
    // output stop at its maximum: 300 becomes 255 in the 8-bit major, and the long patch becomes
    // 0xFFFFFFFF.
    struct {
        const char* release;
        u32 major, minor, patch;
    } const rows[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"6.18.44-fc-v1607", 6, 18, 44},
        {"5.15.153.1-microsoft-standard-WSL2", 5, 15, 153},
        {"4.19", 4, 19, 0},
        {"3", 3, 0, 0},
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"300.1.99999999999", 255, 1, 0xFFFFFFFF},
        {nullptr, 0, 0, 0},
    };
    for (const auto& row : rows) {
        // Non-zero start values show that all three outputs are written even for null, empty or
        // unreadable text.
        u8 major = 0xAA, minor = 0xAA;
        u32 patch = 0xAAAA;
        OsKernelReleaseParse(row.release, &major, &minor, &patch);
        const char* label = row.release ? row.release : "(null)";
        EXPECT_EQ(major, row.major) << label;
        EXPECT_EQ(minor, row.minor) << label;
        EXPECT_EQ(patch, row.patch) << label;
    }
}

}  // namespace
