// Private to the archive engine's source files: the directory index node and shared limits.
#pragma once

#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/ArchiveMgr.h"

#include <cstring>

struct CArchiveMgr::HashNode {
    HashNode* prevInMft;     // previous id linked to the same MFT index, null at the head
    HashNode* nextInMft;
    HashNode* nextInBucket;  // also links the unused list
    u32       fileId;
    u32       recordIndex;   // directory record holding this id
    u32       mftIndex;
};

constexpr u32 ARCHIVE_HASH_NODE_BLOCK  = 512;  // index nodes are allocated this many at a time
constexpr u32 ARCHIVE_HASH_MIN_BUCKETS = 16;
// The most entries an MFT read from the file may hold: the table is kept in one block. More is
// damage.
constexpr u32 ARCHIVE_MAX_ENTRIES = MAX_ALLOC / (u32)sizeof(ArchiveMftEntry);

// The most records a directory read from the file may hold: its index nodes are made in one
// block when it is loaded. More is damage.
constexpr u32 CArchiveMgr::MaxDirRecords() {
    return MAX_ALLOC / (u32)sizeof(HashNode) - ARCHIVE_HASH_NODE_BLOCK;
}

// Free extents keep 32-bit sizes: adjacent free space beyond this stays in several extents.
constexpr u32 ARCHIVE_MAX_FREE_EXTENT = 0x80000000u;

inline ArchiveMftDescriptor ArchiveGetDescriptor(const ArchiveMftEntry& entry) {
    ArchiveMftDescriptor descriptor;
    std::memcpy(&descriptor, &entry, sizeof descriptor);
    return descriptor;
}

inline void ArchiveSetDescriptor(ArchiveMftEntry* entry, const ArchiveMftDescriptor& descriptor) {
    std::memcpy(entry, &descriptor, sizeof descriptor);
}

inline bool ArchiveIsFirstStream(const ArchiveMftEntry& entry) {
    return (entry.alloc.flags & (FLAG_ENTRY_USED | FLAG_FIRST_STREAM)) == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM);
}

// The header's entry, whose extent never moves from offset 0.
inline bool IsFixedLocation(u32 mftIndex) {
    return mftIndex == INDEX_HEADER;
}
