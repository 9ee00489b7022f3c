// Model preload: reads the expanded stream of archive model files ahead of their use and keeps one
// model of each, so that their definitions stay cached. At most 32 completed entries are kept,
// the least recently polled go first; pending entries are never evicted.
#include "Engine/Model/MdlInstance.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Model/ModelFileFormat.h"

#include <list>
#include <unordered_map>

namespace {

constexpr u32 PRELOAD_KEEP = 32;

struct PreloadEntry {
    u32    fileId  = 0;
    HFile  file    = nullptr;  // while the read is pending
    HModel model   = nullptr;  // once ready
    std::list<PreloadEntry*>::iterator lru;
    bool   pending = false;
    std::list<PreloadEntry*>::iterator pendingAt;
};

std::unordered_map<u32, PreloadEntry*> s_entries;
std::list<PreloadEntry*>               s_lru;      // oldest first
std::list<PreloadEntry*>               s_pending;

void TryComplete(PreloadEntry* e) {
    if (!e->file || !FileIsReady(e->file))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(e->fileId, path);
    const Vec3 zero{0, 0, 0};
    e->model = ModelCreate(ModelDesc{path, &zero, 0, nullptr});
    s_pending.erase(e->pendingAt);
    e->pending = false;
    HandleClose(e->file);
    e->file = nullptr;
}

void DestroyEntry(PreloadEntry* e) {
    HandleCloseSafe(e->file);
    HandleCloseSafe(e->model);
    if (e->pending)
        s_pending.erase(e->pendingAt);
    s_lru.erase(e->lru);
    s_entries.erase(e->fileId);
    delete e;
}

}  // namespace

int ModelPreload(const char16_t* path) {
    const u32 fileId = ExtractArchiveFileId(path, nullptr);
    if (!fileId)
        return 1;
    auto it = s_entries.find(fileId);
    if (it != s_entries.end()) {
        PreloadEntry* e = it->second;
        if (!e->model)
            TryComplete(e);
        s_lru.splice(s_lru.end(), s_lru, e->lru);
        return e->model ? 1 : 0;
    }
    if (ModelDefCacheFind(MODEL_FILE_KIND_GEOMETRY, path))
        return 1;
    if (!FileExists(nullptr, fileId, MODEL_STREAM_EXPANDED))
        return 1;  // not expanded yet: preloading starts no expansion
    HFile file = FileOpenStream(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_READ, nullptr);
    if (!file)
        return 1;
    auto* e      = new PreloadEntry;
    e->fileId    = fileId;
    e->file      = file;
    e->lru       = s_lru.insert(s_lru.end(), e);
    e->pendingAt = s_pending.insert(s_pending.end(), e);
    e->pending   = true;
    s_entries.emplace(fileId, e);
    TryComplete(e);
    return e->model ? 1 : 0;
}

void ModelPreloadUpdate() {
    for (auto it = s_pending.begin(); it != s_pending.end();) {
        PreloadEntry* e = *it++;
        TryComplete(e);
    }
    for (auto it = s_lru.begin(); it != s_lru.end() && s_entries.size() > PRELOAD_KEEP;) {
        PreloadEntry* e = *it++;
        if (!e->pending)
            DestroyEntry(e);
    }
}

void ModelPreloadShutdown() {
    while (!s_lru.empty())
        DestroyEntry(s_lru.front());
}

u32 ModelPreloadCountForTest() {
    return (u32)s_entries.size();
}

u32 ModelPreloadHasForTest(u32 fileId) {
    return s_entries.count(fileId) ? 1 : 0;
}
