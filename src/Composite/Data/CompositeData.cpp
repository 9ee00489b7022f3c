// The composite data file.
#include "Composite/Data/CompositeData.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/Programmer/ConstChar.h"

#include <cstring>

namespace {

// One race's lists: each cell gives a length and the start of its run in the shared ids array. A
// start of 0 is also stored for an empty list, so the count must be tested first.
struct TypeRow {
    u16 count[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
    u16 index[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
};

// A 1 makes ParseRecords check id + 1 as well as the id itself, and is what CompositeDataFileFlag
// reports.
constexpr u8 s_fileFlags[COMPOSITE_FILES] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

struct DataState {
    TArray<TypeRow>         types{8};
    TArray<u16>             ids{1024};
    TArray<CompositeRecord> items{256};
};

// A function-local static is built on the first call, so the tables are usable whatever the order
// of static initialisation.
DataState& State() {
    static DataState s_state;
    return s_state;
}

// Reads little-endian fields, each checked against the end of the data.
class CReader {
public:
    // The reader only points into the caller's bytes, which must stay valid while it is in use.
    CReader(const u8* data, u32 bytes) : m_at(data), m_end(data + bytes) {}
    u32  Left() const { return (u32)(m_end - m_at); }
    // A read that does not fit changes neither the output nor the position. Comparing sizes avoids
    // forming a pointer beyond the end.
    bool Read(void* out, u32 bytes) {
        if (Left() < bytes)
            return false;
        // memcpy must not be given a null pointer even for zero bytes, and an empty list may pass
        // one here.
        if (bytes)
            std::memcpy(out, m_at, bytes);
        m_at += bytes;
        return true;
    }

private:
    const u8* m_at;
    const u8* m_end;
};

// Each cell is a u16 count followed by that many u16 ids, with type varying fastest, then
// profession, then race.
bool ParseLists(CReader& in, u32 races) {
    DataState& s = State();
    s.types.SetCount(races);
    for (u32 race = 0; race < races; ++race) {
        TypeRow& row = s.types[race];
        for (u32 profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession) {
            for (u32 type = 0; type < COMPOSITE_TYPES; ++type) {
                u16 count = 0;
                // The count is checked against the remaining bytes before the array grows: a count
                // of 3 needs 6 more bytes.
                if (!in.Read(&count, 2) || in.Left() < 2u * count)
                    return false;
                const u32 start = s.ids.Count();
                // With the total capped at 65536, a list holding at least one id starts at 65535
                // or lower, which fits the u16 index.
                if (start + count > COMPOSITE_MAX_IDS)
                    return false;
                s.ids.SetCount(start + count);
                // The result can be ignored because the check above has already proved that these
                // bytes are there.
                in.Read(s.ids.Ptr() + start, 2u * count);
                row.count[profession][type] = count;
                // An empty list after 65536 ids would have a start that does not fit u16, so empty
                // lists store 0.
                row.index[profession][type] = count ? (u16)start : 0;
            }
        }
    }
    return true;
}

// Records vary in length: a header of 0x21 has bits 0 and 5 set, so two file ids follow and the
// record takes 12 bytes. Slots without a bit keep the 0 from the initialiser.
bool ParseRecords(CReader& in) {
    DataState& s = State();
    while (in.Left() >= 4) {
        CompositeRecord record{};
        in.Read(&record.header, 4);
        for (u32 slot = 0; slot < COMPOSITE_FILES; ++slot) {
            if (!(record.header & (1u << slot)))
                continue;
            // An id with bit 31 set is no archive file (the paths of the highest cannot be written),
            // and neither may a texture's half-resolution companion (id + 1) be one.
            if (!in.Read(&record.file[slot], 4) || (record.file[slot] & FILE_ID_RESERVED_BIT) ||
                (s_fileFlags[slot] && ((record.file[slot] + 1) & FILE_ID_RESERVED_BIT)))
                return false;
        }
        // Records carry no id of their own; the position in this array is the composite id, so
        // none may be skipped or reordered.
        s.items.Add(record);
    }
    return true;  // ending inside a header's four bytes is a clean end
}

}  // namespace

bool CompositeDataParse(const void* data, u32 bytes) {
    CompositeDataFree();
    CReader in((const u8*)data, bytes);
    u8      races = 0;
    // The parts must be read in this order, since each starts where the last one stopped. Any
    // failure drops the rows already stored, so callers never see half a file.
    if (!in.Read(&races, 1) || !ParseLists(in, races) || !ParseRecords(in)) {
        CompositeDataFree();
        return false;
    }
    return true;
}

// Pointers returned by the getters point into these arrays and must not be kept across this call
// or a new load.
void CompositeDataFree() {
    DataState& s = State();
    s.types.Free();
    s.ids.Free();
    s.items.Free();
}

// The tables are cleared before the file is opened, so a missing file also leaves them empty
// rather than keeping the previous contents.
ECompositeDataResult CompositeDataLoadFile(u32 fileId) {
    CompositeDataFree();
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, nullptr);
    if (!file)
        return COMPOSITE_DATA_MISSING;
    u32         bytes = 0;
    const void* data  = FileLock(file, &bytes);
    // An empty (or unreadable) stream is data too: it parses as corrupt.
    const bool parsed = data && CompositeDataParse(data, bytes);
    // Parsing copied everything into the tables, so nothing refers to the locked bytes any more.
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    if (parsed)
        return COMPOSITE_DATA_LOADED;
    LogMsg(LOG_ERROR, "Composite data file %u is corrupt: deleted", fileId);
    FileDelete(nullptr, fileId);
    FileArchiveFlush(nullptr, 1);
    return COMPOSITE_DATA_CORRUPT;
}

void CompositeDataLoad(u32 fileId) {
    switch (CompositeDataLoadFile(fileId)) {
    case COMPOSITE_DATA_LOADED:
        return;
    case COMPOSITE_DATA_MISSING:
        ErrAssert("Failed to open composite data file", __FILE__, __LINE__);
    case COMPOSITE_DATA_CORRUPT:
        ErrAssert("Failed to parse composite data file (corrupt)", __FILE__, __LINE__);
    }
}

const u16* CompositeDataGetIds(u32 type, u32 race, u32 profession, u32* count) {
    ASSERT_MSG(profession < COMPOSITE_PROFESSIONS, "profession < arrsize(s_type[0].count)");
    ASSERT_MSG(type < COMPOSITE_TYPES, "type < arrsize(s_type[0].count[0])");
    ASSERT_MSG(count, "count");
    const DataState& s = State();
    *count             = 0;
    if (race >= s.types.Count())
        return nullptr;
    // The row is replaced only when the list is empty. Chapter 3 gives row 2; if the file has just
    // two rows, row 0 is used instead.
    u32 n = s.types[race].count[profession][type];
    if (!n) {
        ASSERT_MSG(s.types.Count(), "s_type.Count()");
        const u32 chapter = ConstCharGetProfessionChapter(profession);
        race              = chapter ? chapter - 1 : 0;
        if (race >= s.types.Count())
            race = 0;
        n = s.types[race].count[profession][type];
        if (!n)
            return nullptr;
    }
    // The index is read from the row that supplied n, which may be the fallback row.
    const u32 index = s.types[race].index[profession][type];
    ASSERT_MSG(index + n <= s.ids.Count(), "index + count <= s_ids.Count()");
    *count = n;
    return s.ids.Ptr() + index;
}

u32 CompositeDataGetRaceCount() {
    return State().types.Count();
}

const CompositeRecord* CompositeDataGetRecord(u32 id) {
    ASSERT_MSG(id != 0, "id != 0");
    ASSERT_MSG(id < State().items.Count(), "id < s_items.Count()");
    return &State().items[id];
}

const CompositeRecord* CompositeDataGetRecords(u32* count) {
    ASSERT_MSG(count, "count");
    *count = State().items.Count();
    return State().items.Ptr();
}

// MakeArchiveFilePath is not told the buffer's size, so the length assertion is the only check
// that the path fits.
void CompositeDataPath(u32 fileId, char16_t* path, u32 pathLength) {
    ASSERT_MSG(fileId, "fileId");
    ASSERT_MSG(!(fileId & FILE_ID_RESERVED_BIT), "!(fileId & FILE_ID_RESERVED_BIT)");
    ASSERT_MSG(pathLength >= FILE_ID_MAX_PATH, "pathLength >= FILE_ID_MAX_PATH");
    MakeArchiveFilePath(fileId, path);
}

u32 CompositeDataFileFlag(u32 slot) {
    ASSERT_MSG(slot < COMPOSITE_FILES, "file < arrsize(s_fileFlags)");
    return s_fileFlags[slot] & 1u;
}

u32 CompositeDataIsPresent(u32 fileId) {
    ASSERT_MSG(fileId, "fileId");
    ASSERT_MSG(!(fileId & FILE_ID_RESERVED_BIT), "!(fileId & FILE_ID_RESERVED_BIT)");
    return 0;
}
