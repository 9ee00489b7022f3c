// Manifests and the mission preload: the server's lists of files a map needs, decoded and handed
// to the downloader by priority, the per-mission versions and completion mask kept in archive
// file 5, and the skill files that arrive while in a game map.
#include "Mission/Cli/MissionCliPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstFileIds.h"
#include "Const/ConstSkill.h"
#include "Const/ConstUiMsgIds.h"
#include "Download/Dn.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 PRELOAD_RIFF_TYPE = 4;
constexpr u32 PRELOAD_CHUNK_HEADER = 0;
constexpr u32 PRELOAD_CHUNK_MASK = 1;
constexpr u32 PRELOAD_CHUNK_VERSIONS = 2;
constexpr u64 PRELOAD_MAX_AGE = 864000000001ull;  // 24 hours in 100-ns units, plus one
constexpr u32 MANIFEST_MAX_BYTES = 4u << 20;      // one phase's bytes: far beyond any map's list

// One row per manifest type, indexed by the type in the done record. The priority decides which
// manifest gives way when another type is still running; callback tells whether OnDownloadDone is
// registered for it.
struct ManifestType {
    u32  flags;
    u32  priority;
    bool callback;
    bool afterComplete;  // the downloader's list 1: once the files are stored
};
constexpr ManifestType s_types[MANIFEST_TYPES] = {
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_SHOW_COUNTS, 3, true, true},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY, 2, true, true},
    {DOWNLOAD_FLAG_CANCELABLE, 3, false, true},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY, 1, true, false},
};

#pragma pack(push, 1)
// Packed to 12 bytes because ReadRecordFile compares the chunk's size exactly; natural alignment
// of the u64 could pad it to 16.
struct PreloadHeader {
    u64 time;
    u32 count;
};
#pragma pack(pop)
static_assert(sizeof(PreloadHeader) == 12);

// With the phase back at none, further manifest data is refused until a new phase record arrives.
void DropManifest(MissionDownload& download) {
    download.buffers[0].clear();
    download.buffers[1].clear();
    download.phase = MANIFEST_PHASE_NONE;
}

int FailManifest(MsCliContext* context, u32 messageId, const char* what, u32 value) {
    DropManifest(context->download);
    return MissionCliFail(messageId, what, value);
}

// ---- The preload record ------------------------------------------------------------------------
void EmptyRecord(MissionPreload& preload) {
    memset(preload.versions, 0, sizeof(preload.versions));
    memset(preload.mask, 0, sizeof(preload.mask));
    preload.time = 0;
    // Assigned, not or-ed, so PRELOAD_FLAG_LOADED is cleared as well; LoadRecord sets it again
    // after a failed read.
    preload.flags = PRELOAD_FLAG_DIRTY;
}

// Fills the preload only when all three chunks are present with the exact sizes and the stored
// mission count equals CONST_MISSIONS. Otherwise it returns false with the preload untouched, so a
// record written for another number of missions is discarded whole.
bool ReadRecordFile(MissionPreload& preload) {
    u32 error = 0;
    HFile file = FileOpenId(CONST_FILE_ID_MISSION_PRELOAD, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    u32 bytes = 0;
    const void* data = FileLock(file, &bytes);
    bool ok = false;
    if (data && bytes && RiffGetType(bytes, data) == PRELOAD_RIFF_TYPE) {
        HRiff riff = RiffOpen(0, bytes, data);
        u32 headerBytes = 0, maskBytes = 0, versionBytes = 0;
        const void* header = RiffChunkLock(riff, PRELOAD_CHUNK_HEADER, &headerBytes);
        const void* mask = RiffChunkLock(riff, PRELOAD_CHUNK_MASK, &maskBytes);
        const void* versions = RiffChunkLock(riff, PRELOAD_CHUNK_VERSIONS, &versionBytes);
        PreloadHeader h = {};
        if (header && headerBytes == sizeof(h))
            memcpy(&h, header, sizeof(h));
        if (header && headerBytes == sizeof(h) && h.count == CONST_MISSIONS && mask &&
            maskBytes == MISSION_MASK_BYTES && versions && versionBytes == sizeof(preload.versions)) {
            preload.time = h.time;
            memcpy(preload.mask, mask, MISSION_MASK_BYTES);
            memcpy(preload.versions, versions, sizeof(preload.versions));
            ok = true;
        }
        if (header)
            RiffChunkUnlock(riff, PRELOAD_CHUNK_HEADER);
        if (mask)
            RiffChunkUnlock(riff, PRELOAD_CHUNK_MASK);
        if (versions)
            RiffChunkUnlock(riff, PRELOAD_CHUNK_VERSIONS);
        // The riff was opened over the locked file bytes, so it is closed before they are
        // unlocked.
        HandleClose(riff);
    }
    FileUnlock(file, data);
    HandleClose(file);
    return ok;
}

// Reads the file at most once until the flags are reset: the loaded flag is set even if the read
// fails, and the record then starts empty and dirty so that the next save writes one.
void LoadRecord(MissionPreload& preload) {
    if (preload.flags & PRELOAD_FLAG_LOADED)
        return;
    if (ReadRecordFile(preload)) {
        preload.flags &= ~PRELOAD_FLAG_DIRTY;
        const u64 now = TimeGetFileTime();
        // The subtraction is unsigned, so a saved time one unit ahead of now wraps to a huge age.
        // An age of exactly 864000000000 units still passes. Only the mask is cleared: the
        // versions stay, and MissionCliOnVersions can set bits again from them without a download.
        if (now - preload.time >= PRELOAD_MAX_AGE) {  // older than a day, or from the future
            memset(preload.mask, 0, sizeof(preload.mask));
            preload.time = now;
            preload.flags |= PRELOAD_FLAG_DIRTY;
        }
    } else {
        EmptyRecord(preload);
    }
    preload.flags |= PRELOAD_FLAG_LOADED;
}

// Does nothing unless the record is both loaded and changed, so callers may call it freely, and an
// emptied record that was never read cannot overwrite the file.
void SavePreloadRecord(MissionPreload& preload) {
    if ((preload.flags & (PRELOAD_FLAG_LOADED | PRELOAD_FLAG_DIRTY)) != (PRELOAD_FLAG_LOADED | PRELOAD_FLAG_DIRTY))
        return;
    preload.flags &= ~PRELOAD_FLAG_DIRTY;
    HRiff riff = RiffCreate(PRELOAD_RIFF_TYPE);
    const PreloadHeader header = {preload.time, CONST_MISSIONS};
    const struct {
        u32         id;
        const void* data;
        u32         bytes;
    } chunks[] = {{PRELOAD_CHUNK_HEADER, &header, sizeof(header)},
                  {PRELOAD_CHUNK_MASK, preload.mask, MISSION_MASK_BYTES},
                  {PRELOAD_CHUNK_VERSIONS, preload.versions, sizeof(preload.versions)}};
    for (const auto& chunk : chunks) {
        TArray<u8>* buffer = RiffChunkWriteBegin(riff, chunk.id);
        buffer->SetCount(chunk.bytes);
        memcpy(buffer->Ptr(), chunk.data, chunk.bytes);
        RiffChunkWriteEnd(riff, chunk.id);
    }
    TArray<u8> bytes;
    RiffSave(riff, &bytes);
    HandleClose(riff);
    u32 error = 0;
    HFile file = FileOpenId(CONST_FILE_ID_MISSION_PRELOAD, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Mission: the preload record could not be written (%u)", error);
        return;
    }
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
}

// Records that the mission's files are present at this version. It changes memory only; the caller
// saves, which lets MissionCliOnVersions mark several missions with one write.
void Mark(MissionPreload& preload, u32 mission, u32 version) {
    ASSERT_MSG(mission < CONST_MISSIONS, "mission < MISSIONS");
    LoadRecord(preload);
    // Mission 13 is bit 5 of byte 1, value 32.
    const u8 bit = (u8)(1u << (mission % 8));
    // An unchanged mission leaves the dirty flag alone, which spares the next save a file write.
    if ((preload.mask[mission / 8] & bit) && preload.versions[mission] == version)
        return;
    preload.mask[mission / 8] |= bit;
    preload.versions[mission] = version;
    preload.flags |= PRELOAD_FLAG_DIRTY;
}

// Loads first so that the versions are kept and saved along with the empty mask. The new time
// starts another 24 hours for LoadRecord.
void ClearMask(MissionPreload& preload) {
    LoadRecord(preload);
    memset(preload.mask, 0, sizeof(preload.mask));
    preload.time = TimeGetFileTime();
    preload.flags |= PRELOAD_FLAG_DIRTY;
    SavePreloadRecord(preload);
}

// ---- Downloads -----------------------------------------------------------------------------------
void CancelRunning(MissionDownload& download);

// Runs when the downloader has finished a manifest whose type asks for the callback. Type 3 marks
// its mission and moves the preload on; type 0 reports to the server; type 1 only ends the running
// state.
void OnDownloadDone() {
    MsCliContext* context = MissionCliGetContext();
    MissionDownload& download = context->download;
    switch (download.type) {
        case 3:
            Mark(context->preload, download.mission, download.version);
            SavePreloadRecord(context->preload);
            MissionCliPreloadContinue(context);
            break;
        case 0: {
            // Outside a game map the mission is not marked and the skill files are not announced,
            // but the server still gets its done message.
            if (context->map == MISSION_MAP_GAME) {
                Mark(context->preload, download.mission, download.version);
                SavePreloadRecord(context->preload);
                if (!download.arrivedSkillFiles.empty()) {
                    struct {
                        u32        count;
                        const u32* ids;
                    } payload = {(u32)download.arrivedSkillFiles.size(), download.arrivedSkillFiles.data()};
                    // The payload points into arrivedSkillFiles, so the list is emptied only after
                    // the broadcast.
                    MissionCliBroadcast(UI_MSG_SKILL_FILES_ARRIVED, &payload);
                    download.arrivedSkillFiles.clear();
                }
            }
            const MsgRecId r = {MSG_C_MANIFEST_DONE};
            MissionCliSend(sizeof(r), &r);
            break;
        }
        default: break;
    }
    // MANIFEST_TYPES and CONST_MISSIONS, one past the valid values, mean nothing is running. They
    // are set last because the cases above still read the mission and version.
    download.type = MANIFEST_TYPES;
    download.mission = CONST_MISSIONS;
    download.version = 0;
}

// Withdraws the completion callback as well as the files, and the reset type keeps later manifests
// from being weighed against the cancelled one.
void CancelRunning(MissionDownload& download) {
    MissionCliNet().downloadCancelWhenIdle(OnDownloadDone);
    MissionCliNet().downloadCancelAll();
    download.type = MANIFEST_TYPES;
    download.mission = CONST_MISSIONS;
    download.version = 0;
}

}  // namespace

// The ids of one phase's bytes: u16 count (a hint; 0 an empty list), u32 first id, then steps (a
// byte below 254 adds itself plus 1; 254 and a u16 add it plus 255; 255 and a u32 add it). False
// for a phase shorter than its count or a step cut short.
bool MissionCliDecodeManifest(const u8* data, u32 bytes, std::vector<u32>* ids) {
    // Zero bytes is a valid empty list, since a phase that was never sent has an empty buffer. On
    // a false return, ids may hold the part decoded so far.
    ids->clear();
    if (!bytes)
        return true;
    if (bytes < 2)
        return false;
    const u8* ptr = data;
    const u8* term = data + bytes;
    u16 count;
    memcpy(&count, ptr, 2);
    ptr += 2;
    if (!count)
        return true;
    if (ptr + 4 > term)
        return false;
    u32 id;
    memcpy(&id, ptr, 4);
    ptr += 4;
    // Each id takes at least one byte, so the byte count bounds the reservation when the hint is
    // too large. The loop runs to the end of the bytes, not to the count.
    ids->reserve(count < bytes ? count : bytes);
    ids->push_back(id);
    while (ptr < term) {
        const u8 step = *ptr++;
        // The ranges join without overlap: from id 100, step 0 gives 101 and step 253 gives 354,
        // while 254 followed by a u16 of 0 gives 355.
        if (step < 254) {
            id += step + 1u;
        } else if (step == 254) {
            if (ptr + 2 > term)
                return false;
            u16 v;
            memcpy(&v, ptr, 2);
            ptr += 2;
            id += v + 255u;
        } else {
            if (ptr + 4 > term)
                return false;
            u32 v;
            memcpy(&v, ptr, 4);
            ptr += 4;
            // Added without an offset, so a u32 step of 0 repeats the id, and a large one wraps
            // around in 32 bits.
            id += v;
        }
        ids->push_back(id);
    }
    return true;
}

// Takes one step of the preload: asks for the next queued mission's manifest, or, once the queue
// is empty, sends the server the completion mask. OnDownloadDone calls it again after each type 3
// manifest, so the missions are fetched one after another.
void MissionCliPreloadContinue(MsCliContext* context) {
    MissionDownload& download = context->download;
    if (!download.preloadQueue.empty()) {
        const u32 mission = download.preloadQueue.front();
        download.preloadQueue.pop_front();
        const MsgRecWord r = {MSG_C_MANIFEST_ASK, mission};
        MissionCliSend(sizeof(r), &r);
        return;
    }
    LoadRecord(context->preload);
    MsgRecMask r = {MSG_C_MISSION_MASK, MISSION_MASK_BYTES, {}};
    memcpy(r.mask, context->preload.mask, MISSION_MASK_BYTES);
    MissionCliSend(sizeof(r), &r);
}

void MissionCliPreloadSave(MsCliContext* context) {
    SavePreloadRecord(context->preload);
}

void MissionCliDownloadDoneForTest() {
    OnDownloadDone();
}

// ---- Receive handlers ----------------------------------------------------------------------------
int MissionCliOnManifestPhase(const void* record, void*) {  // 0x198
    MsCliContext* context = MissionCliGetContext();
    const u32 phase = ((const MsgRecWord*)record)->value;
    if (phase > 1)
        return FailManifest(context, 0x198, "Invalid manifest phase", phase);
    // Only this phase starts over; bytes gathered for the other phase stay until the manifest is
    // done or dropped.
    context->download.buffers[phase].clear();
    context->download.phase = phase;
    return 1;
}

int MissionCliOnManifestData(const void* record, void*) {  // 0x196
    MsCliContext* context = MissionCliGetContext();
    const MsgRecManifestData* r = (const MsgRecManifestData*)record;
    MissionDownload& download = context->download;
    if (download.phase == MANIFEST_PHASE_NONE)
        return FailManifest(context, 0x196, "manifest data before a phase, bytes", r->bytes);
    std::vector<u8>& buffer = download.buffers[download.phase];
    // The record's own length is checked first, as the insert below must not read past r->data.
    // The second test bounds what many records can add up to in one phase.
    if (r->bytes > sizeof(r->data) || buffer.size() + r->bytes > MANIFEST_MAX_BYTES)
        return FailManifest(context, 0x196, "manifest too long, bytes", (u32)buffer.size() + r->bytes);
    buffer.insert(buffer.end(), r->data, r->data + r->bytes);
    return 1;
}

// Checks the whole manifest before touching the running download, so a malformed one cancels
// nothing. Phase 0 holds file ids; phase 1 holds composite ids, which the up-calls receive
// together with the file list.
int MissionCliOnManifestDone(const void* record, void*) {  // 0x197
    MsCliContext* context = MissionCliGetContext();
    const MsgRecManifestDone* r = (const MsgRecManifestDone*)record;
    MissionDownload& download = context->download;
    if (context->map == MISSION_MAPS)
        return FailManifest(context, 0x197, "manifest completed without a map, type", r->type);
    if (r->type >= MANIFEST_TYPES)
        return FailManifest(context, 0x197, "manifest type", r->type);
    if (r->mission >= CONST_MISSIONS)
        return FailManifest(context, 0x197, "manifest mission", r->mission);
    std::vector<u32> files, composites;
    if (!MissionCliDecodeManifest(download.buffers[0].data(), (u32)download.buffers[0].size(), &files))
        return FailManifest(context, 0x197, "manifest phase 0 malformed, bytes", (u32)download.buffers[0].size());
    if (!MissionCliDecodeManifest(download.buffers[1].data(), (u32)download.buffers[1].size(), &composites))
        return FailManifest(context, 0x197, "manifest phase 1 malformed, bytes", (u32)download.buffers[1].size());
    // File id 0 names no file (the first id, or a step that wraps): the downloader's file client
    // asserts on a request for it.
    for (size_t n = 0; n < files.size(); ++n)
        if (!files[n])
            return FailManifest(context, 0x197, "manifest phase 0 names file id 0, at", (u32)n);
    const u32 t = r->type;
    const ManifestType& row = s_types[t];
    // Only type 3 carries the low priority flag: a preload manifest is dropped, without an error,
    // while the downloader is busy with anything.
    if ((row.flags & DOWNLOAD_FLAG_LOW_PRIORITY) && MissionCliNet().downloadIsBusy()) {
        DropManifest(download);
        return 1;
    }
    // Type 0 (priority 3) cancels a running type 1 (priority 2), and type 1 arriving during type 0
    // is dropped. Equal priorities, such as types 0 and 2, do neither: the new request joins the
    // old one and takes over the running type.
    if (download.type < MANIFEST_TYPES && download.type != t) {
        const u32 running = s_types[download.type].priority;
        if (running < row.priority) {
            CancelRunning(download);
        } else if (row.priority < running) {
            DropManifest(download);
            return 1;
        }
    }
    const MissionCliUpProcs& up = MissionCliUp();
    if (t == 0 && context->map == MISSION_MAP_OUTPOST && up.compositeBuildFullManifest)
        up.compositeBuildFullManifest(&files);
    if (up.compositeBuildManifest)
        up.compositeBuildManifest(&files, (u32)composites.size(), composites.data());
    // Runs after the composite calls, which get the list by pointer, so that files they add are
    // looked up too.
    if (t != 2 && context->map == MISSION_MAP_GAME) {
        for (u32 id : files) {
            if (IdCacheContains(&download.skillFiles, id))
                download.arrivedSkillFiles.push_back(id);
        }
        // Only the map's own manifest (type 0) hands the list on and empties it: each file is
        // listed once, so that manifests of the other types, or one naming a file many times,
        // hold no more than the skill files there are.
        auto& arrived = download.arrivedSkillFiles;
        // Sorting brings equal ids together, which std::unique needs to remove them all.
        std::sort(arrived.begin(), arrived.end());
        arrived.erase(std::unique(arrived.begin(), arrived.end()), arrived.end());
    }
    // OnDownloadDone reads the type, mission and version, so they are set before the callback is
    // registered.
    download.version = r->version;
    download.mission = r->mission;
    download.phase = MANIFEST_PHASE_NONE;
    download.type = t;
    if (!files.empty())
        MissionCliNet().downloadRequest((u32)files.size(), files.data(), row.flags);
    // Registered even when the list is empty, so a manifest that needs no files still gets its
    // mission marked or its done message sent.
    if (row.callback)
        MissionCliNet().downloadWhenIdle(OnDownloadDone, row.afterComplete);
    download.buffers[0].clear();
    download.buffers[1].clear();
    return 1;
}

int MissionCliOnVersions(const void* record, void*) {  // 0x19f
    MsCliContext* context = MissionCliGetContext();
    const MsgRecVersions* r = (const MsgRecVersions*)record;
    const u32 count = r->count < 16 ? r->count : 16;
    // The pairs are all checked before the first is used, so a bad mission number leaves the
    // record and the queue unchanged.
    for (u32 n = 0; n < count; ++n) {
        if (r->pairs[n].mission >= CONST_MISSIONS)
            return MissionCliFail(0x19f, "mission", r->pairs[n].mission);
    }
    MissionPreload& preload = context->preload;
    for (u32 n = 0; n < count; ++n) {
        LoadRecord(preload);
        const u32 mission = r->pairs[n].mission;
        std::deque<u32>& queue = context->download.preloadQueue;
        // A version equal to the recorded one sets the mission's mask bit without a download. A
        // different one queues the mission, whose version is recorded only when its type 3
        // manifest completes.
        if (r->pairs[n].version == preload.versions[mission])
            Mark(preload, mission, r->pairs[n].version);
        else if (std::find(queue.begin(), queue.end(), mission) == queue.end())  // once: at most each mission
            queue.push_back(mission);
    }
    SavePreloadRecord(preload);
    // Starts the chain with the first queued mission, or sends the mask at once if nothing
    // differs.
    MissionCliPreloadContinue(context);
    return 1;
}

// ---- Operations ----------------------------------------------------------------------------------
void MissionCliBuildSkillFileSet() {
    MissionDownload& download = MissionCliGetContext()->download;
    // The set depends only on the constant skill table, so it is built once and kept through
    // MissionCliResetDownloads.
    if (download.skillFilesBuilt)
        return;
    download.skillFilesBuilt = true;
    IdCacheInit(&download.skillFiles, CONST_SKILLS);
    for (u32 skill = 0; skill < CONST_SKILLS; ++skill) {
        const SkillData* row = ConstSkillGetData(skill);
        const u32 ids[3] = {row->iconFileId, row->iconHdFileId, row->iconAltFileId};
        for (u32 id : ids) {
            // An id of 0 means the skill lacks that icon, and must not enter the set that
            // manifests are matched against.
            if (id)
                IdCacheAddMany(&download.skillFiles, 1, &id);
        }
    }
}

// A value above MISSION_LANGUAGE_MAX is ignored. The message goes out only while connected, but
// the mask is cleared either way, so every mission counts as not yet preloaded until it is marked
// again.
static void SetLanguage(u32 language, u32 messageId) {
    if (language > MISSION_LANGUAGE_MAX)
        return;
    MsCliContext* context = MissionCliGetContext();
    if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
        const MsgRecWord r = {messageId, language};
        MissionCliSend(sizeof(r), &r);
    }
    ClearMask(context->preload);
}

void MissionCliSetTextLanguage(u32 language) {
    SetLanguage(language, MSG_C_TEXT_LANGUAGE);
}

void MissionCliSetAudioLanguage(u32 language) {
    SetLanguage(language, MSG_C_AUDIO_LANGUAGE);
}

// Cancels what is running and forgets the manifest, the queue and the arrived skill files.
void MissionCliResetDownloads() {
    MsCliContext* context = MissionCliGetContext();
    MissionDownload& download = context->download;
    if (download.type < MANIFEST_TYPES)
        CancelRunning(download);
    DropManifest(download);
    download.preloadQueue.clear();
    download.arrivedSkillFiles.clear();
    // Saved before the record is emptied, or marks not yet written would be lost.
    SavePreloadRecord(context->preload);
    EmptyRecord(context->preload);  // read again from the file when next used
}
