// The families whose tables fill the converter registry.

#include "Engine/Gr/Img/ImgBltKernel.h"

// Fills the caller's array from slot 0 with one table per converter family and returns how many
// were written, which must not exceed IMG_BLT_MAX_TABLES.
u32 ImgBltGatherTables(ImgBltTable tables[IMG_BLT_MAX_TABLES]) {
    u32 count = 0;
    tables[count++] = ImgBltCopyTable();
    tables[count++] = ImgBltPackTable();
    tables[count++] = ImgBltReversedTable();
    tables[count++] = ImgBltDxtDecodeTable();
    tables[count++] = ImgBltDxtEncodeTable();
    tables[count++] = ImgBltTranscodeTable();
    tables[count++] = ImgBltBlendTable();
    tables[count++] = ImgBltBlendDxtTable();
    return count;
}
