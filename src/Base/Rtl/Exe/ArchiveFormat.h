// ArchiveFormat: the on-disk records of the data archive (all integers little-endian).
//
//   Constants    ARCHIVE_MAGIC_BASE, ArchiveMagic, SIGNATURE, INDEX_*, FLAG_ENTRY_USED,
//                FLAG_FIRST_STREAM, FILE_ID_UNUSED, ARCHIVE_HEADER_FLAG_*, sizes and limits
//   Records      ArchiveHeader (32 bytes at offset 0), ArchiveMftEntry (24-byte table entry),
//                ArchiveMftDescriptor (entry 0 of the table), ArchiveDirRecord (8 bytes),
//                ArchiveFileRec (24-byte file-list record handed to the bulk copy)
//   Checksums    ArchiveHeaderCrc, ArchiveMftCrc
//
// The archive is a sequence of blocks; every extent the tables describe starts on a block
// boundary. The header points at the master file table (MFT); MFT entry 2 holds the
// directory (file id -> MFT index of the file's first stream), entry 3 the MFT itself.
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>

// ---- Constants -------------------------------------------------------------------------------

constexpr u32 ARCHIVE_MAGIC_BASE      = 0x1A465132;  // the magic less the program id
constexpr u32 ARCHIVE_HEADER_BYTES    = 32;          // header size written; readers accept more
constexpr u32 ARCHIVE_BLOCK_SIZE_NEW  = 512;         // block size of a newly made archive
constexpr u32 ARCHIVE_BLOCK_SIZE_MAX  = 65536;       // largest block size a reader accepts
constexpr u32 ARCHIVE_HEADER_FLAG_MODIFYING = 1;     // changes not yet committed
constexpr u32 ARCHIVE_HEADER_FLAG_CORRUPT   = 2;     // a stream failed its check: repair at the next open
constexpr u32 ARCHIVE_HEADER_TAIL_OFFSET    = 16;    // bytes 16 to 31 are rewritten at every commit
constexpr u32 ARCHIVE_HEADER_TAIL_BYTES     = 16;

constexpr u32 SIGNATURE = 0x1A74664D;  // descriptor signature, the bytes "Mft" 0x1A

constexpr u32 INDEX_DESCRIPTOR = 0;   // MFT entry holding the descriptor
constexpr u32 INDEX_HEADER     = 1;   // the header's extent (offset 0, 32 bytes)
constexpr u32 INDEX_DIRECTORY  = 2;   // the directory's extent
constexpr u32 INDEX_MFT        = 3;   // the MFT's own extent
constexpr u32 INDEX_FIRST_FILE = 16;  // first entry that describes a file stream; also the minimum entry count

constexpr u8 FLAG_ENTRY_USED   = 1;  // entry describes a stream (or a fixed table)
constexpr u8 FLAG_FIRST_STREAM = 2;  // entry is the first of a file's stream chain

constexpr u32 FILE_ID_UNUSED = 0;  // file id of a free directory record

constexpr u32 ARCHIVE_MFT_ENTRY_BYTES  = 24;
constexpr u32 ARCHIVE_DIR_RECORD_BYTES = 8;

// File-list copy flags (ArchiveFileRec::copyFlags).
constexpr u8 ARCHIVE_COPY_FLAG_COPY      = 1;  // copy this stream
constexpr u8 ARCHIVE_COPY_FLAG_LAST_LINK = 2;  // last stream of its link group in offset order

u32 ArchiveMagic();  // ARCHIVE_MAGIC_BASE + ProductGetProgramId()

// ---- Records ---------------------------------------------------------------------------------

#pragma pack(push, 1)

struct ArchiveHeader {
    u32 magic;       // ArchiveMagic()
    u32 headerSize;  // 32; at least 32 when read
    u32 blockSize;   // power of two, 1 to 65536
    u32 headerCrc;   // CRC-32 (seed 0) of bytes 0 to 11
    u64 mftOffset;   // offset of the MFT
    u32 mftSize;     // bytes of the MFT (24 per entry); 0 before the first commit
    u32 flags;       // ARCHIVE_HEADER_FLAG_*

    bool IsModificationInProgress() const { return (flags & ARCHIVE_HEADER_FLAG_MODIFYING) != 0; }
};

// The placement part of an entry, with the trailer length kept at its on-disk position.
struct ArchiveAlloc {
    u64 offset;      // block-aligned offset of the stored bytes; 0 when size is 0
    u32 size;        // stored bytes, trailer included
    u16 extraBytes;  // trailer length at the end of the stored bytes (0 or 8)
    u8  flags;       // FLAG_ENTRY_USED, FLAG_FIRST_STREAM
    u8  stream;      // stream number
    u32 nextStream;  // MFT index of the next stream of the same file; 0 ends the chain
};

struct ArchiveMftEntry {
    ArchiveAlloc alloc;
    u32          crc;  // CRC-32 of the stored bytes
};

struct ArchiveMftDescriptor {
    u32 signature;   // SIGNATURE
    u32 generation;  // + 1 at every commit, skipping 0; 0 in a newly made archive
    u32 zero;        // 0
    u32 entryCount;  // MFT size / 24
    u64 zero2;       // 0
};

struct ArchiveDirRecord {
    u32 fileId;    // FILE_ID_UNUSED marks a free record
    u32 mftIndex;  // MFT index of the file's first stream entry
};

// One stream of a file list (made by CArchiveMgr::FileList, consumed by the bulk copy).
struct ArchiveFileRec {
    u64 offset;         // offset of the stored stream
    u32 bytes;          // stored size plus the trailer length (serves progress only)
    u8  stream;         // stream number
    u8  copyFlags;      // ARCHIVE_COPY_FLAG_*; 0 as listed
    u16 zero;           // 0
    u32 lowestFileId;   // lowest file id linked to the stored file
    u32 highestFileId;  // highest file id linked to the stored file
};

#pragma pack(pop)

static_assert(sizeof(ArchiveHeader) == 32);
static_assert(offsetof(ArchiveHeader, headerCrc) == 12);
static_assert(offsetof(ArchiveHeader, mftOffset) == 16);
static_assert(offsetof(ArchiveHeader, mftSize) == 24);
static_assert(offsetof(ArchiveHeader, flags) == 28);
static_assert(sizeof(ArchiveAlloc) == 20);
static_assert(offsetof(ArchiveAlloc, size) == 8);
static_assert(offsetof(ArchiveAlloc, extraBytes) == 12);
static_assert(offsetof(ArchiveAlloc, flags) == 14);
static_assert(offsetof(ArchiveAlloc, stream) == 15);
static_assert(offsetof(ArchiveAlloc, nextStream) == 16);
static_assert(sizeof(ArchiveMftEntry) == ARCHIVE_MFT_ENTRY_BYTES);
static_assert(offsetof(ArchiveMftEntry, crc) == 20);
static_assert(sizeof(ArchiveMftDescriptor) == ARCHIVE_MFT_ENTRY_BYTES);
static_assert(offsetof(ArchiveMftDescriptor, generation) == 4);
static_assert(offsetof(ArchiveMftDescriptor, entryCount) == 12);
static_assert(sizeof(ArchiveDirRecord) == ARCHIVE_DIR_RECORD_BYTES);
static_assert(sizeof(ArchiveFileRec) == 24);
static_assert(offsetof(ArchiveFileRec, bytes) == 8);
static_assert(offsetof(ArchiveFileRec, stream) == 12);
static_assert(offsetof(ArchiveFileRec, copyFlags) == 13);
static_assert(offsetof(ArchiveFileRec, lowestFileId) == 16);
static_assert(offsetof(ArchiveFileRec, highestFileId) == 20);

// ---- Checksums -------------------------------------------------------------------------------

u32 ArchiveHeaderCrc(const ArchiveHeader& header);  // CRC-32 of header bytes 0 to 11
// CRC-32 of an MFT of count entries with entry 3 left out; asserts "INDEX_MFT < count". O(count).
u32 ArchiveMftCrc(const ArchiveMftEntry* entries, u32 count);
