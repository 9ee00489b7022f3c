// Mannequins (player composites at 2.5 times size in a frozen pose) and the map's flag markers.
#include "AgentView/AvMannequin.h"

#include "AgentView/AvGhost.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Composite/Composite.h"
#include "Download/Dn.h"

#include <limits>

namespace {

constexpr u32   DOWNLOAD_FLAGS  = 16;
// Squared once here so AvMannequinRenderAll can compare squared distances without a square root:
// 5000 * 5000 = 25,000,000.
constexpr float RANGE_SQUARED   = AV_MANNEQUIN_RANGE * AV_MANNEQUIN_RANGE;
// Archive file ids indexed by flag number, so the list needs AV_FLAGS entries. Flag 1 and flags 4
// to 7 share 254695.
constexpr u32   FLAG_FILES[AV_FLAGS] = {254690, 254695, 254696, 254697, 254695, 254695, 254695, 254695};

TArray<AvMannequin*> s_mannequins;
TArray<Ghost*>       s_flagGhostArray;

// Closes what the record holds and nulls each handle, so a second call does nothing and the
// asserts in AvMannequinShutdown hold. The placement is left alone.
void Release(AvMannequin* record) {
    if (record->m_model) {
        HandleClose(record->m_model);
        record->m_model = nullptr;
    }
    if (record->m_composite) {
        HandleClose(record->m_composite);
        record->m_composite = nullptr;
    }
}

// Indexes from the server: past the table they are logged and dropped.
bool MannequinIndexOk(u32 index, const char* what) {
    if (index < AV_MANNEQUINS)
        return true;
    LogMsg(LOG_ERROR, "AgentView: mannequin %u past the %u mannequins (%s); dropped", index, AV_MANNEQUINS, what);
    return false;
}

bool FlagOk(u32 flag, const char* what) {
    if (flag < AV_FLAGS)
        return true;
    LogMsg(LOG_ERROR, "AgentView: flag %u past the %u flags (%s); dropped", flag, AV_FLAGS, what);
    return false;
}

// The callback receives just the ghost, so its slot is found by a linear search. The slot is
// nulled and not removed, because positions in the array are flag numbers.
void OnFlagDestroy(Ghost* ghost) {
    u32 index = 0;
    while (index < s_flagGhostArray.Count() && s_flagGhostArray[index] != ghost)
        ++index;
    ASSERT_MSG(index != s_flagGhostArray.Count(), "index != count");
    s_flagGhostArray[index] = nullptr;
}

}  // namespace

// ---- Mannequins --------------------------------------------------------------------------------

AvMannequin* AvMannequinGet(u32 index) {
    ASSERT_MSG(index < AV_MANNEQUINS, "index < 64");
    // Pads with nulls up to the index and then allocates that one record: index 5 on an empty
    // table gives six entries, five of them null. Code that walks the table must therefore expect
    // null entries.
    while (s_mannequins.Count() <= index)
        s_mannequins.Add(nullptr);
    if (!s_mannequins[index])
        s_mannequins[index] = new AvMannequin;
    return s_mannequins[index];
}

// Writes the record and touches no model. AvMannequinSetAppearance reads these values when it
// builds one, so the placement has to be set first to take effect there.
void AvMannequinSetPlacement(u32 index, const float position[3], const float direction[2]) {
    if (!MannequinIndexOk(index, "placement"))
        return;
    AvMannequin* record = AvMannequinGet(index);
    for (u32 i = 0; i < 3; ++i)
        record->position[i] = position[i];
    record->direction[0] = direction[0];
    record->direction[1] = direction[1];
}

void AvMannequinSetAppearance(u32 index, u32 appearance, u32 count, const u32* compositeIds, const u16* dyes,
                              const u8* materials) {
    if (!MannequinIndexOk(index, "appearance"))
        return;
    AvMannequin* record = AvMannequinGet(index);
    // The old handles must be closed first, since the lines below overwrite both fields.
    Release(record);
    record->m_composite = CompositeCreatePlayer(COMPOSITE_CREATE_MODEL_FLAG_10, 0, appearance, record->position,
                                                &record->m_model, nullptr);
    // Testing the composite in the loop condition skips the items when creation returned none. The
    // three arrays run in parallel and need at least count entries each.
    for (u32 i = 0; i < count && record->m_composite; ++i)
        CompositeSetComponentItem(record->m_composite, compositeIds[i], dyes[i], materials[i]);
    TArray<u32> files;
    CompositeBuildManifest(count, compositeIds, &files);
    if (files.Count())
        DownloadRequest(files.Count(), files.Ptr(), DOWNLOAD_FLAGS);
    files.Free();
    // The composite may exist without a model. It then stays in the record, AvMannequinRenderAll
    // passes over it, and a later Release closes it.
    if (!record->m_model)
        return;
    const Vec3 position{record->position[0], record->position[1], record->position[2]};
    const Vec3 forward{record->direction[0], record->direction[1], 0};
    ModelSetPosition(record->m_model, &position, &forward);
    ModelPlaySequenceByKey(record->m_model, AV_MANNEQUIN_SEQUENCE, 0);
    ModelSetScale(record->m_model, AV_MANNEQUIN_SCALE);
}

// Drops the figure but keeps the record and its placement, so a later appearance can reuse them.
// An index the table has not reached is ignored without growing it.
void AvMannequinClear(u32 index) {
    if (!MannequinIndexOk(index, "clear"))
        return;
    if (index < s_mannequins.Count() && s_mannequins[index])
        Release(s_mannequins[index]);
}

void AvMannequinRenderAll(const float viewer[3], float, TArray<HGrModel>* list) {
    for (AvMannequin* record : s_mannequins) {
        if (!record || !record->m_model)
            continue;
        const float dx = record->position[0] - viewer[0], dy = record->position[1] - viewer[1],
                    dz = record->position[2] - viewer[2];
        // The limit itself is out of range: offsets of 3000, 4000 and 0 give exactly 25,000,000,
        // which is not below RANGE_SQUARED, so the model is not drawn.
        if (dx * dx + dy * dy + dz * dz < RANGE_SQUARED)
            ModelRender(record->m_model, 0, list, 0);
    }
}

void AvMannequinShutdown() {
    // Iterates by reference so that nulling the entry after the delete reaches the table itself.
    for (AvMannequin*& record : s_mannequins) {
        if (!record)
            continue;
        Release(record);
        ASSERT_MSG(!record->m_composite, "!m_composite");
        ASSERT_MSG(!record->m_model, "!m_model");
        delete record;
        record = nullptr;
    }
    s_mannequins.Free();
}

// Counts null entries too, so this is the highest index ever requested plus one and not the number
// of figures shown.
u32 AvMannequinGetCount() {
    return s_mannequins.Count();
}

// ---- Flags -------------------------------------------------------------------------------------

void AvFlagSet(u32 flag, const AgentPoint* where) {
    if (!FlagOk(flag, "set"))
        return;
    // The old marker goes before the active check, so setting a flag while the manager is
    // suspended leaves that flag with no marker.
    AvFlagClear(flag);
    if (!ManagerIsActive())
        return;
    while (s_flagGhostArray.Count() <= flag)
        s_flagGhostArray.Add(nullptr);
    Vec3        ground;
    const float xy[2] = {where->position.x, where->position.y};
    AvGroundPoint(&ground, xy, where->plane);
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(FLAG_FILES[flag], path);
    Ghost* ghost = GhostCreateFromFile(path, 0, std::numeric_limits<float>::infinity(), &ground, GHOST_FLAG_NO_PRELOAD);
    ASSERT_MSG(ghost, "s_flagGhostArray[flag]");
    s_flagGhostArray[flag] = ghost;
    GhostSetOnDestroy(ghost, OnFlagDestroy);
}

void AvFlagClear(u32 flag) {
    if (!FlagOk(flag, "clear"))
        return;
    if (flag < s_flagGhostArray.Count() && s_flagGhostArray[flag]) {
        Ghost* ghost = s_flagGhostArray[flag];
        // Slot and callback are both cleared before GhostDestroy. With the callback still set,
        // OnFlagDestroy would search for a ghost no longer in the array and hit its assert.
        s_flagGhostArray[flag] = nullptr;
        GhostSetOnDestroy(ghost, nullptr);
        GhostDestroy(ghost);
    }
}

void AvFlagShutdown() {
    s_flagGhostArray.Free();
}

Ghost* AvFlagGetGhost(u32 flag) {
    return flag < s_flagGhostArray.Count() ? s_flagGhostArray[flag] : nullptr;
}
