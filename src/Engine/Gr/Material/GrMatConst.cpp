// Named material constants: every constant name the back ends meet in programs gets one small id
// for the whole run, by which game code sets its value on the device.
#include "Engine/Gr/Material/GrMaterialProgram.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <cstring>
#include <string>

namespace {

// Owned by the table and linked into it through its own link field; the name is a copy, so the
// caller's string may go away after registering.
struct Record {
    THashLink<Record> link;
    u32               id;
    u32               registerCount;
    std::string       name;
};

// Two views of the same records: byName finds one by the hash of its name, byId by its position.
// Records are added to both and not removed, which keeps ids and name pointers valid.
struct MatConstTable {
    THash<Record>   byName{LINK_OFFSET(Record, link), 8};
    TArray<Record*> byId;
};

MatConstTable& TheTable() {
    // Records live to the end of the process.
    static MatConstTable* table = new MatConstTable;
    return *table;
}

Record* Find(const MatConstTable& table, const char* name, u32 hash) {
    for (Record* record = table.byName.FindHash(hash); record; record = table.byName.NextHash(record))
        if (record->name == name)
            return record;
    return nullptr;
}

}  // namespace

u32 GrMatConstRegister(const char* name, u32 registerCount) {
    ASSERT(name);
    MatConstTable& table = TheTable();
    const u32 hash  = StrHash(name);
    if (Record* record = Find(table, name, hash)) {
        // On a disagreement the smaller count stays, whichever came first: 4 then 2 gives 2, and 2
        // then 4 also gives 2. The id is the same either way.
        if (record->registerCount != registerCount) {
            LogMsg(LOG_ERROR, "Constant %s already specified as %u registers not %u.", name, record->registerCount,
                   registerCount);
            if (registerCount < record->registerCount)
                record->registerCount = registerCount;
        }
        return record->id;
    }
    auto* record          = new Record;
    // Taken before the record is appended, so the id equals its index in byId; the first constant
    // gets 0.
    record->id            = table.byId.Count();
    record->registerCount = registerCount;
    record->name          = name;
    table.byName.Add(record, hash);
    table.byId.Add(record);
    return record->id;
}

const char* GrMatConstGetName(u32 id) {
    const MatConstTable& table = TheTable();
    return id < table.byId.Count() ? table.byId[id]->name.c_str() : "";
}

// An unknown name is registered as one register, so asking for an id can create a record.
u32 GrMatConstGetId(const char* name) {
    return GrMatConstRegister(name, 1);
}

u32 IGrMatConstGetRegisterCount(u32 id) {
    const MatConstTable& table = TheTable();
    return id < table.byId.Count() ? table.byId[id]->registerCount : 0;
}
