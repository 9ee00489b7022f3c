// Bulk copies between two archives that the input builds through the file interface: writes,
// links and deletes of a few ids, some of them with the temporary bit (kept versions carry it),
// in both archives; then stored bytes of the source damaged on disk, and a progress that may
// cancel. The copy never asserts; afterwards, read at once while its writes may still be on
// their way, every link group it brought reads as the source's file under its lowest and highest
// id, every file of the destination it had no reason to touch reads as before, and no id is left
// that neither archive named (no temporary id stays behind).
//
// Input: operations of one byte and their arguments, up to a byte 0xFF or 48 operations:
//   kind % 6 = 0 / 1   write to the source / destination: id, stream (% 4), size / 4, seed
//              2 / 3   link in the source / destination: link id, existing id
//              4 / 5   delete in the source / destination: id
// then the progress call that cancels (0: none) and a byte per damaged source stream (its
// index in the source's file list).
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Exe/FileMgrArchive.h"

#include "Support/FuzzTempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Streams = std::map<u32, std::vector<u8>>;           // stream -> contents
using Model   = std::map<u32, std::shared_ptr<Streams>>;  // id -> the stored file it reaches

constexpr u32 STREAMS = 4;

struct Input {
    const u8* p;
    size_t    n;
    u8        Next() {
        if (!n)
            return 0xFF;
        --n;
        return *p++;
    }
};

u32 IdOf(u8 b) {
    return ((b & 7u) + 1) | ((b & 8) ? ARCHIVE_COPY_TEMP_BIT : 0);
}

// Up to 1020 bytes; odd seeds give bytes that do not compress, even ones text that does.
std::vector<u8> Contents(u8 quarterSize, u8 seed) {
    std::vector<u8> bytes((size_t)quarterSize * 4);
    u32             x = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        x        = x * 1103515245u + 12345u;
        bytes[i] = (seed & 1) ? (u8)(x >> 24) : (u8)('a' + (i / 7 + seed) % 5);
    }
    return bytes;
}

void Write(HArchive archive, Model* model, u32 fileId, u32 stream, std::vector<u8> bytes) {
    HFile file = FileOpenStream(archive, fileId, stream, FILE_OPEN_WRITE, nullptr);
    if (!file)
        abort();
    static const u8 s_none = 0;
    FileWrite(file, bytes.empty() ? &s_none : bytes.data(), (u32)bytes.size());
    HandleClose(file);
    std::shared_ptr<Streams>& stored = (*model)[fileId];
    if (!stored)
        stored = std::make_shared<Streams>();
    (*stored)[stream] = std::move(bytes);
}

void Link(HArchive archive, Model* model, u32 linkId, u32 existingId) {
    const u32 linked = ArchiveLinkId(FileGetManagerObject(archive), linkId, existingId);
    if (linked != model->count(existingId))
        abort();
    if (linked)
        (*model)[linkId] = (*model)[existingId];
}

void Delete(HArchive archive, Model* model, u32 fileId) {
    if (FileDelete(archive, fileId) != model->erase(fileId))
        abort();
}

// The id holds exactly the streams of the file, with their contents.
bool Holds(HArchive archive, u32 fileId, const Streams& file) {
    for (u32 stream = 0; stream < STREAMS; ++stream) {
        if (FileExists(archive, fileId, stream) != file.count(stream))
            return false;
    }
    for (const auto& [stream, expected] : file) {
        HFile handle = FileOpenStream(archive, fileId, stream, FILE_OPEN_READ, nullptr);
        if (!handle)
            return false;
        u32         bytes = 0;
        const u8*   data  = (const u8*)FileLock(handle, &bytes);
        const bool  same  = bytes == expected.size() && std::equal(expected.begin(), expected.end(), data);
        FileUnlock(handle, data);
        HandleClose(handle);
        if (!same)
            return false;
    }
    return true;
}

std::set<u32> ListedIds(HArchive archive) {
    TArray<ArchiveFileRec> files;
    ArchiveListFiles(FileGetManagerObject(archive), &files);
    std::set<u32> ids;
    for (const ArchiveFileRec& rec : files) {
        ids.insert(rec.lowestFileId);
        ids.insert(rec.highestFileId);
    }
    return ids;
}

struct Cancel {
    u32 at;     // the progress call that returns 0; 0: none
    u32 calls;
    static u32 Proc(void* userValue, u64, u64) {
        Cancel* self = (Cancel*)userValue;
        return ++self->calls == self->at ? 0 : 1;
    }
};

void Run(Input in, const std::string& srcPath, const std::string& dstPath) {
    HArchive src = ArchiveOpen(vyfuzz::FuzzWidePath(srcPath).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    HArchive dst = ArchiveOpen(vyfuzz::FuzzWidePath(dstPath).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!src || !dst)
        abort();
    Model srcModel, dstModel;
    for (u32 op = 0; op < 48; ++op) {
        const u8 kind = in.Next();
        if (kind == 0xFF)
            break;
        HArchive archive = (kind % 6) & 1 ? dst : src;
        Model*   model   = (kind % 6) & 1 ? &dstModel : &srcModel;
        switch (kind % 6 / 2) {
            case 0: {
                const u32 fileId = IdOf(in.Next());
                const u32 stream = in.Next() % STREAMS;
                const u8  size   = in.Next();
                Write(archive, model, fileId, stream, Contents(size, in.Next()));
                break;
            }
            case 1: {
                const u32 linkId = IdOf(in.Next());
                Link(archive, model, linkId, IdOf(in.Next()));
                break;
            }
            default:
                Delete(archive, model, IdOf(in.Next()));
                break;
        }
    }
    Cancel cancel{(u32)(in.Next() % 16), 0};
    FileArchiveFlush(src, 1);

    TArray<ArchiveFileRec> srcFiles;
    ArchiveListFiles(FileGetManagerObject(src), &srcFiles);
    // Damage: one byte of a stored stream turned round on the disk, so that its read fails its
    // check. The files whose streams were damaged are not swapped in.
    std::set<const Streams*> damaged;
    if (srcFiles.Count()) {
        const int fd = open(srcPath.c_str(), O_RDWR);
        if (fd < 0)
            abort();
        for (u8 pick = in.Next(); pick != 0xFF; pick = in.Next()) {
            const ArchiveFileRec& rec = srcFiles[pick % srcFiles.Count()];
            const auto            it  = srcModel.find(rec.highestFileId);
            if (it == srcModel.end())
                abort();
            if (!it->second->at(rec.stream).size())
                continue;  // no stored bytes to damage
            u8 byte = 0;
            if (pread(fd, &byte, 1, (off_t)rec.offset) != 1)
                abort();
            byte = (u8)~byte;
            if (pwrite(fd, &byte, 1, (off_t)rec.offset) != 1)
                abort();
            damaged.insert(it->second.get());
        }
        close(fd);
    }

    if (srcFiles.Count()) {
        // What the copy will bring: the plan of the same lists.
        TArray<ArchiveFileRec> planSrc, planDst;
        for (const ArchiveFileRec& rec : srcFiles)
            planSrc.Add(rec);
        ArchiveListFiles(FileGetManagerObject(dst), &planDst);
        ArchiveCopyPlan(&planSrc, &planDst);
        std::set<std::pair<u32, u32>> groups;  // lowest and highest id of each group copied
        for (const ArchiveFileRec& rec : planSrc) {
            if (rec.copyFlags & ARCHIVE_COPY_FLAG_COPY)
                groups.insert({rec.lowestFileId, rec.highestFileId});
        }
        // The ids a copy may change: the groups' ids, the destination's files they replace and
        // those files' twins with the temporary bit (leftovers of a copy cut short).
        std::set<u32> brought, touched;
        for (const auto& [lowest, highest] : groups) {
            brought.insert(lowest);
            brought.insert(highest);
            touched.insert(lowest);
            touched.insert(highest);
            const auto old = dstModel.find(lowest);
            if (old == dstModel.end())
                continue;
            for (const auto& [fileId, stored] : dstModel) {
                if (stored == old->second) {
                    touched.insert(fileId);
                    touched.insert(fileId | ARCHIVE_COPY_TEMP_BIT);
                }
            }
        }
        u32                 canceled = 0;
        ArchiveCopyFiles(FileGetManagerObject(src), FileGetManagerObject(dst), &srcFiles, Cancel::Proc, &cancel,
                         &canceled);
        if (canceled != (cancel.at && cancel.calls == cancel.at))
            abort();

        // Read at once: the last streams may still be on their way to the disk.
        if (!canceled) {
            for (const auto& [lowest, highest] : groups) {
                const Streams& file = *srcModel.at(highest);
                if (damaged.count(&file))
                    continue;
                if (!Holds(dst, lowest, file) || !Holds(dst, highest, file))
                    abort();
            }
        }
        for (const auto& [fileId, stored] : dstModel) {
            if (!touched.count(fileId) && !Holds(dst, fileId, *stored))
                abort();
        }
        // No id the copy did not bring is new (a temporary id left behind, say). The list names
        // the lowest and highest id of each stored file, which every new id would be.
        for (u32 fileId : ListedIds(dst)) {
            if (!dstModel.count(fileId) && !brought.count(fileId))
                abort();
        }
    }
    HandleClose(dst);
    HandleClose(src);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024)
        return 0;
    static u32        s_round = 0;
    const std::string tag     = std::to_string(s_round++);
    const std::string srcPath = vyfuzz::FuzzTempPath("src" + tag + ".dat");
    const std::string dstPath = vyfuzz::FuzzTempPath("dst" + tag + ".dat");
    Run({data, size}, srcPath, dstPath);
    // The archives' objects may outlive their handles until their last writes end; their files
    // go now (the names are never used again).
    unlink(srcPath.c_str());
    unlink(dstPath.c_str());
    return 0;
}
