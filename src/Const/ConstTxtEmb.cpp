/*
 * Builds a table of short program texts at compile time, one row per text and one column per
 * language, and picks a cell from it. The English list fills every column first, then a few cells
 * are overwritten. A lookup asks the system for its code page group and language, turns the pair
 * into a column, and falls back to English when the two do not fit together.
 */
#include "Const/ConstTxtEmb.h"

#include "Base/Os/Err.h"
#include "Base/Os/SysInfo.h"

namespace {

// A text's position is its id, so inserting or reordering rows shifts every id after them,
// including the TXTEMB_* ranges in the header. An entry left off the end would compile and leave a
// null pointer. Several rows are printf formats: row 17 takes three %u, row 40 two, and row 10 a
// %S. A translation has to keep the same conversions in the same order. Row 57 spells its
// apostrophe as the UTF-8 bytes E2 80 99.
constexpr const char* s_english[TEXTEMBS] = {
    /*  0 */ "Vyrelm is currently installed at this location:",
    /*  1 */ "What would you like to do?",
    /*  2 */ "Internet Cafe Setup",
    /*  3 */ "> Run Vyrelm from its current location",
    /*  4 */ "> Reinstall Vyrelm to its current location",
    /*  5 */ "> Uninstall Vyrelm",
    /*  6 */ "> Patch Vyrelm",
    /*  7 */ "Repairing data archive...",
    /*  8 */ "Unable To Connect\n\nVyrelm is unable to connect to the Quillfen network. Please verify that your "
             "Internet connection is working, or try again in a few minutes.",
    /*  9 */ "Unable To Install\n\nThe installer could not write Vyrelm to the specified directory. Please check "
             "that you have administrative access, that you have permission to install programs in the specified "
             "directory, and that there is sufficient space available on the drive.",
    /* 10 */ "Unable To Open Archive File\n\nVyrelm is unable to access its archive file %S. Please verify that "
             "this file is accessible and writeable, and that no other program is currently using it.",
    /* 11 */ "Already Running\n\nVyrelm is unable to start because another copy is already running on this "
             "computer, or because the application has insufficient rights to successfully detect whether "
             "another copy is already running on this computer.",
    /* 12 */ "Change...",
    /* 13 */ "OK",
    /* 14 */ "Connecting to Quillfen",
    /* 15 */ "Connecting to Quillfen...",
    /* 16 */ "Downloading...",
    /* 17 */ "Downloading %u.%uMB (%uKB/sec)",
    /* 18 */ "Downloading %uKB (%uKB/sec)",
    /* 19 */ "Decompressing",
    /* 20 */ "Loading",
    /* 21 */ "Download failed!",
    /* 22 */ "%u file remaining",
    /* 23 */ "%u files remaining",
    /* 24 */ "Installing data archive...",
    /* 25 */ "Please insert disc %u.",
    /* 26 */ "Disable virus scanner if you experience installation issues.",
    /* 27 */ "Vyrelm",
    /* 28 */ "&Location",
    /* 29 */ "&Folders",
    /* 30 */ "Select installation folder",
    /* 31 */ "Invalid folder name",
    /* 32 */ "Error: unable to create folder.",
    /* 33 */ "OK",
    /* 34 */ "Cancel",
    /* 35 */ "C:\\Program Files",
    /* 36 */ "Vyrelm Web Site",
    /* 37 */ "Vyrelm Support Web Site",
    // The product's own addresses are not settled yet; these lie in a domain reserved for examples.
    /* 38 */ "https://www.vyrelm.example/",
    /* 39 */ "https://support.vyrelm.example/",
    /* 40 */ "The location you've chosen to install Vyrelm is on a disk that doesn't have enough free space.\n"
             "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional "
             "disk space to proceed with installation.",
    /* 41 */ "Uninstall Successful",
    /* 42 */ "&Send report to Quillfen",
    /* 43 */ "Don't send",
    /* 44 */ "A serious error has occurred that prevents the program from continuing to run; however, your help "
             "can help prevent this error from occurring in the future by reporting the error to Quillfen. Please "
             "press the send button to report this error.",
    /* 45 */ "Your assistance in tracking this error is greatly appreciated, and your email address will not be "
             "used for any purpose other than in relation to this error report.",
    /* 46 */ "&Please enter any notes you think might be helpful to solving this problem.",
    /* 47 */ "&Include email reply address",
    /* 48 */ "Your error log has been sent to Quillfen. Your help is appreciated!",
    /* 49 */ "An error prevented your email from being sent to Quillfen!",
    /* 50 */ "Cancel send:%u",
    /* 51 */ "Sho&w details >>",
    /* 52 */ "Vyrelm",
    /* 53 */ "Yes",
    /* 54 */ "No",
    /* 55 */ "OK",
    /* 56 */ "Do you want to continue?",
    /* 57 */ "Vyrelm has detected that your System\xE2\x80\x99"
             "s Video Card is an unsupported hardware device. Please be certain that your Video Card meets the "
             "minimum system requirements to play Vyrelm as intended.",
    /* 58 */ "Vyrelm has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking on "
             "the URL below will open a web page with more information.",
    /* 59 */ "Unable to initialize 3D output. Please verify that you have installed DirectX 9 and an updated "
             "video driver.\n\nClick the URL below to open a web page with more information.",
    /* 60 */ "Unable to revert to previous video settings. Please verify that you have installed DirectX 9 and "
             "an updated video driver.\n\nClick the URL below to open a web page with more information.",
    /* 61 */ "Gathering adapter settings",
    /* 62 */ "Detecting network connections",
    /* 63 */ "Discovering external address",
    /* 64 */ "Checking server connectivity",
    /* 65 */ "Tracing network routes",
    /* 66 */ "Running DirectX diagnostic",
    /* 67 */ "Testing",
    /* 68 */ "Complete",
    /* 69 */ "&Cancel",
    /* 70 */ "Canceling",
    /* 71 */ "&View results",
};

// Column numbers must agree with the order given in the header. Column 0 doubles as the fallback.
constexpr u32 COLUMN_ENGLISH = 0;
constexpr u32 COLUMN_FRENCH  = 2;
constexpr u32 COLUMN_SPANISH = 5;
// Same row as TXTEMB_INSTALL_FIRST; the two have to move together.
constexpr u32 ROW_PRODUCT_INSTALL = 27;

// Holds 72 x 12 = 864 pointers. Cells with the same text may share one literal, so a column
// without translations costs only its pointers.
struct TxtEmbTable {
    const char* text[TEXTEMBS][TXTEMB_COLUMNS];
};

// Translations take their cells here; until then a column shows the English text.
constexpr TxtEmbTable MakeTable() {
    // The braces set each pointer to null; before C++20 a constexpr function may not declare an
    // uninitialised variable.
    TxtEmbTable table{};
    for (u32 row = 0; row < TEXTEMBS; ++row) {
        for (u32 column = 0; column < TXTEMB_COLUMNS; ++column)
            table.text[row][column] = s_english[row];
    }
    // Must follow the fill above, which would otherwise overwrite these cells. The inclusive range
    // covers columns 2, 3, 4 and 5. Only row 27 changes: row 52 holds the same English name and
    // keeps its mixed case in these columns.
    for (u32 column = COLUMN_FRENCH; column <= COLUMN_SPANISH; ++column)
        table.text[ROW_PRODUCT_INSTALL][column] = "VYRELM";
    return table;
}

// Evaluated by the compiler, so the texts can be read at any point of startup, even from another
// file's static initialiser.
constexpr TxtEmbTable s_textEmb = MakeTable();

}  // namespace

// Returns the language number itself as the column, so the OS_LANG_* values and the column order
// have to match. Adding a language means adding both its column and its case here.
u32 ConstTxtEmbGetColumn(u32 codePageGroup, u32 language) {
    switch (codePageGroup) {
        case OS_CODEPAGE_GROUP_WESTERN:
            // A range test, which relies on the languages from French to Spanish being numbered
            // consecutively. Korean under the Western group, for example, falls outside it and
            // gives column 0.
            if (language >= OS_LANG_FRENCH && language <= OS_LANG_SPANISH)
                return language;
            return COLUMN_ENGLISH;
        // From here on each group accepts exactly one language. Russian under the Cyrillic group
        // returns its own column, while Polish under the same group returns 0.
        case OS_CODEPAGE_GROUP_KOREAN:              return language == OS_LANG_KOREAN ? language : COLUMN_ENGLISH;
        case OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL: return language == OS_LANG_CHINESE_TRADITIONAL ? language : COLUMN_ENGLISH;
        case OS_CODEPAGE_GROUP_CHINESE_SIMPLIFIED:  return language == OS_LANG_CHINESE_SIMPLIFIED ? language : COLUMN_ENGLISH;
        case OS_CODEPAGE_GROUP_JAPANESE:            return language == OS_LANG_JAPANESE ? language : COLUMN_ENGLISH;
        case OS_CODEPAGE_GROUP_CENTRAL_EUROPE:      return language == OS_LANG_POLISH ? language : COLUMN_ENGLISH;
        case OS_CODEPAGE_GROUP_CYRILLIC:            return language == OS_LANG_RUSSIAN ? language : COLUMN_ENGLISH;
        // An unlisted group gets English whatever the language.
        default:                                    return COLUMN_ENGLISH;
    }
}

// Takes the column as given without asking the system, so it can also read a column that does not
// suit the current code page. The last valid cell is row 71, column 11. The result points to a
// string literal and must not be freed or written to.
const char* ConstTxtEmbGetTextIn(u32 textEmb, u32 column) {
    ASSERT(textEmb < TEXTEMBS);
    ASSERT(column < TXTEMB_COLUMNS);
    return s_textEmb.text[textEmb][column];
}

const char* ConstTxtEmbGetText(u32 textEmb) {
    ASSERT(textEmb < TEXTEMBS);
    // Group and language are queried on every call and nothing is cached here. The column is not
    // asserted, so this line depends on ConstTxtEmbGetColumn returning less than TXTEMB_COLUMNS.
    return s_textEmb.text[textEmb][ConstTxtEmbGetColumn(OsGetCodePageGroup(), OsGetDefaultLanguage())];
}
