// The composite data file (archive file 13290): for each race row, profession and part type the
// list of composite ids that may be used, and for each composite id a record with the part's
// type, profession, flags and up to eleven archive file ids. Read once at start-up.
//
//   CompositeDataLoad          reads a data file into the tables (a broken file ends the program)
//   CompositeDataLoadFile      the same, answering instead of ending the program
//   CompositeDataParse         the tables from bytes in memory
//   CompositeDataGetIds        the ids of a (type, race, profession), falling back to the chapter's row
//   CompositeDataGetRecord(s)  a record by id; all of them
//   CompositeDataPath, CompositeDataFileFlag, CompositeDataIsPresent   file ids of records
//   CompositeRecord*           the fields of a record's header
//
// Composite id 0 is record 0, the placeholder: it means "none" everywhere. Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 COMPOSITE_PROFESSIONS = 11;
constexpr u32 COMPOSITE_TYPES       = 20;   // part types with id lists
constexpr u32 COMPOSITE_FILES       = 11;   // file slots of a record
constexpr u32 COMPOSITE_MAX_IDS     = 65536;  // list starts are u16

// Header bits of a record.
constexpr u32 COMPOSITE_HEADER_FILES   = 0x7FF;    // bit k: file slot k follows
constexpr u32 COMPOSITE_HEADER_DYEABLE = 1u << 11;  // texture 2 dyeable without a dye mask file
constexpr u32 COMPOSITE_HEADER_OVERLAY = 1u << 14;  // combined with the base part of its position
constexpr u32 COMPOSITE_HEADER_DEV     = 1u << 17;  // not for use: refused when worn, skipped by manifests

// File slots: 0-4 sex 0 and 5-9 sex 1, each {geometry, texture 0, dye mask 0, texture 2, dye
// mask 2}; 10 a geometry of both sexes (icons and item models). A skeleton record (types 1, 2)
// holds its skeleton in slot 0 or 5.
constexpr u32 COMPOSITE_SLOT_SEX_STRIDE = 5;
constexpr u32 COMPOSITE_SLOT_SHARED     = 10;

struct CompositeRecord {
    u32 header;
    u32 file[COMPOSITE_FILES];  // 0: absent
};

constexpr u32 CompositeRecordProfession(u32 header) {
    return (header >> 18) & 0xF;
}
constexpr u32 CompositeRecordType(u32 header) {
    return header >> 22;
}

enum ECompositeDataResult : u32 {
    COMPOSITE_DATA_LOADED  = 0,
    COMPOSITE_DATA_MISSING = 1,  // the file could not be opened
    COMPOSITE_DATA_CORRUPT = 2,  // the parse failed; the file was deleted from the archive
};

// Reads archive file fileId; a missing file ends the program with "Failed to open composite data
// file", a corrupt one is deleted (and the archive flushed) and ends it with "Failed to parse
// composite data file (corrupt)", so that the next start fetches it again.
void CompositeDataLoad(u32 fileId);
ECompositeDataResult CompositeDataLoadFile(u32 fileId);  // the same without ending the program
// Clears the tables and parses bytes laid out as the data file; false when a count, a list or a
// record's file id runs past the end (or the lists hold more than COMPOSITE_MAX_IDS ids), or a
// file id has bit 31 set (in a texture slot: also its companion id + 1), the tables then empty.
bool CompositeDataParse(const void* data, u32 bytes);
void CompositeDataFree();

// The ids of a part type for a race row and profession. An empty list answers from the row of
// the profession's chapter (chapter - 1; row 0 for chapter 0 or a row the file lacks). A race
// beyond the rows, or empty lists in both rows, give null with *count 0. Asserts profession <
// COMPOSITE_PROFESSIONS, type < COMPOSITE_TYPES and count.
const u16* CompositeDataGetIds(u32 type, u32 race, u32 profession, u32* count);
u32        CompositeDataGetRaceCount();
// Asserts "id != 0" and "id < s_items.Count()".
const CompositeRecord* CompositeDataGetRecord(u32 id);
const CompositeRecord* CompositeDataGetRecords(u32* count);
// The archive path of a file id (path holds pathLength characters, at least FILE_ID_MAX_PATH).
void CompositeDataPath(u32 fileId, char16_t* path, u32 pathLength);
// 1 for the texture slots (1-4, 6-9), whose file id f has a half-resolution companion f + 1.
u32 CompositeDataFileFlag(u32 slot);
// Always 0: the module keeps no record of present files.
u32 CompositeDataIsPresent(u32 fileId);
