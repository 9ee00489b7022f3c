/*
 * Derives the archive magic from the program id and checksums the header and MFT through
 * CrcCompute.
 */
#include "Base/Rtl/Exe/ArchiveFormat.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Product.h"

u32 ArchiveMagic() {
    return ARCHIVE_MAGIC_BASE + ProductGetProgramId();
}

u32 ArchiveHeaderCrc(const ArchiveHeader& header) {
    // Stops before headerCrc, so rewriting the tail at a commit leaves this checksum valid.
    return CrcCompute(0, &header, offsetof(ArchiveHeader, headerCrc));
}

u32 ArchiveMftCrc(const ArchiveMftEntry* entries, u32 count) {
    ASSERT(INDEX_MFT < count);
    // Entry 3 holds this very checksum, so it is left out.
    const u32 crc = CrcCompute(0, entries, INDEX_MFT * ARCHIVE_MFT_ENTRY_BYTES);
    // Seeding with crc continues the first piece; with count 4 this piece is empty and crc returns
    // unchanged.
    return CrcCompute(crc, entries + INDEX_MFT + 1, (count - INDEX_MFT - 1) * ARCHIVE_MFT_ENTRY_BYTES);
}
