/*
 * Maps a statement number to the list of values its script bytes hold. The definitions are
 * constant arrays and s_defs points statement numbers at them, so statements with the same values
 * can share one: 1, 27 and 54 all use s_def0. A reader walks the entries in order, takes the bytes
 * the kind asks for, stores the value in the named field and stops at END. The order of the
 * entries is therefore the byte order of the script, and a change to a shared array changes every
 * statement that points at it.
 */
#include "Cinematic/CiCommand.h"

#include "Base/Os/Err.h"

namespace {

constexpr u32 B = CI_VALUE_BYTE;
constexpr u32 W = CI_VALUE_WORD;
constexpr u32 D = CI_VALUE_DWORD;
constexpr u32 S = CI_VALUE_STRING;
// Closes each definition. The reader stops on the field, before it looks at the kind, so an array
// without this entry would be read past its end.
constexpr CiCommandEntry END = {CINE_FIELD_END, CINE_FIELD_END, CI_VALUE_END};

// The first entry takes the byte of the statement number itself, which the parser peeks at without
// moving on, so every definition has to begin with it. With field 23 this layout is 1+1+1+4+4 = 11
// bytes; a script without that field uses 10.
constexpr CiCommandEntry s_def0[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, END};
// Carries no segment or time (fields 1 and 2). Fields 19 to 22 fill the four value slots, and the
// length is 1+1+4+4+4 = 14 bytes in both script forms.
constexpr CiCommandEntry s_def1[] = {{0, 0, B}, {19, 19, B}, {20, 20, D}, {21, 21, D}, {22, 22, D}, END};
// Without field 22 the fourth value slot keeps its initial value.
constexpr CiCommandEntry s_def2[] = {{0, 0, B}, {19, 19, B}, {20, 20, D}, {21, 21, D}, END};
constexpr CiCommandEntry s_def3[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, W}, END};
constexpr CiCommandEntry s_def4[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, W}, {17, 17, B}, END};
constexpr CiCommandEntry s_def5[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, B}, {17, 17, B}, {18, 18, W}, END};
constexpr CiCommandEntry s_def6[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, {17, 17, B}, END};
constexpr CiCommandEntry s_def7[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, {17, 17, D}, {18, 18, B}, END};
constexpr CiCommandEntry s_def8[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, W}, {17, 17, W}, {18, 18, W}, END};
constexpr CiCommandEntry s_def9[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, B}, {17, 17, D}, END};
constexpr CiCommandEntry s_def10[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, B}, {17, 17, B}, {18, 18, D}, END};
// The reader converts fields 7 to 9: 7 from an integer to a float, 8 and 9 from signed degrees to
// radians. Field 10 is stored as it is.
constexpr CiCommandEntry s_def11[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {7, 7, W}, {8, 8, W}, {9, 9, B}, {10, 10, B}, END};
constexpr CiCommandEntry s_def12[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {10, 10, B}, END};
constexpr CiCommandEntry s_def13[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {11, 11, B}, {12, 12, B}, END};
constexpr CiCommandEntry s_def14[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {12, 12, B}, END};
constexpr CiCommandEntry s_def15[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, END};
// Field 14 goes to the first value slot and 13 to the second, so putting the entries in numeric
// order would swap the two bytes.
constexpr CiCommandEntry s_def16[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {14, 14, B}, {13, 13, B}, END};
constexpr CiCommandEntry s_def17[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {14, 14, B}, {13, 13, B}, {15, 15, B}, END};
constexpr CiCommandEntry s_def18[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {13, 13, B}, END};
constexpr CiCommandEntry s_def19[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {14, 14, B}, END};
constexpr CiCommandEntry s_def20[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, S}, {17, 17, B}, END};
constexpr CiCommandEntry s_def21[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, {17, 17, B}, {18, 18, W}, END};
constexpr CiCommandEntry s_def22[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, {17, 17, S}, END};
// Used by statement 41. The second string starts wherever the first one ends, so the two can only
// be read in this order.
constexpr CiCommandEntry s_def23[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, {17, 17, S}, {18, 18, S}, END};
// Has the same layout as s_def6 but serves statement 44 alone, so it can change without touching
// 14, 16 and 18.
constexpr CiCommandEntry s_def24[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, {17, 17, B}, END};
constexpr CiCommandEntry s_def25[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, {17, 17, D}, END};
constexpr CiCommandEntry s_def26[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, {17, 17, D}, {18, 18, D}, END};
constexpr CiCommandEntry s_def27[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, D}, {17, 17, D}, {18, 18, B}, END};
constexpr CiCommandEntry s_def28[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, S}, {17, 17, S}, {18, 18, W}, END};
constexpr CiCommandEntry s_def29[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, B}, END};
constexpr CiCommandEntry s_def30[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, B}, {17, 17, B}, END};
constexpr CiCommandEntry s_def31[] = {{0, 0, B}, {23, 23, B}, {1, 1, B}, {2, 2, D}, {16, 16, B}, {17, 17, B}, {18, 18, B}, END};

// 49 of the slots hold a definition.
constexpr const CiCommandEntry* s_defs[CINE_STATEMENTS] = {
    nullptr, s_def0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 0
    s_def1, s_def2, s_def3, s_def3, s_def4, s_def5, s_def6, s_def7,  // 8
    s_def6, s_def7, s_def6, s_def7, s_def8, s_def9, s_def10, s_def11,  // 16
    s_def12, s_def13, s_def14, s_def0, s_def15, s_def16, s_def16, s_def17,  // 24
    s_def18, s_def19, s_def20, nullptr, nullptr, s_def21, nullptr, nullptr,  // 32
    s_def22, s_def23, nullptr, nullptr, s_def24, nullptr, nullptr, nullptr,  // 40
    nullptr, nullptr, s_def25, s_def25, s_def26, s_def26, s_def0, s_def25,  // 48
    s_def25, s_def27, s_def25, nullptr, nullptr, nullptr, nullptr, nullptr,  // 56
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 64
    nullptr, nullptr, nullptr, nullptr, s_def28, nullptr, nullptr, nullptr,  // 72
    nullptr, nullptr, s_def3, s_def29, s_def30, s_def3, s_def31, nullptr,  // 80
    nullptr, s_def29, s_def29, nullptr, nullptr, nullptr, nullptr,  // 88
};

}  // namespace

const CiCommandEntry* CiCommandGetDef(u32 statement) {
    ASSERT_MSG(statement < CINE_STATEMENTS, "statement < CINE_STATEMENTS");
    // The result points into constant tables that last as long as the program, so the caller must
    // not free it.
    return s_defs[statement];
}
