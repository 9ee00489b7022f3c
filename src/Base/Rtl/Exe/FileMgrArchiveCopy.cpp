// Bulk copy of the streams one archive lacks from another: planned from both file lists, read
// from the source in offset order under the throttle, written unchanged under temporary ids and
// swapped in per link group.
#include "Base/Rtl/Exe/FileMgrArchive.h"

#include "Base/Os/Err.h"

#include <algorithm>

namespace {

bool ByLowestThenStream(const ArchiveFileRec& a, const ArchiveFileRec& b) {
    if (a.lowestFileId != b.lowestFileId)
        return a.lowestFileId < b.lowestFileId;
    if (a.stream != b.stream)
        return a.stream < b.stream;
    return a.highestFileId < b.highestFileId;
}

// Within one offset the record closing its link group must come last, so that every stream of
// the group is written before the group is swapped in; the stream number breaks the tie the
// same way the plan picked the closing record.
bool ByOffset(const ArchiveFileRec& a, const ArchiveFileRec& b) {
    if (a.offset != b.offset)
        return a.offset < b.offset;
    if (a.highestFileId != b.highestFileId)
        return a.highestFileId < b.highestFileId;
    return a.stream < b.stream;
}

}  // namespace

u64 ArchiveCopyPlan(TArray<ArchiveFileRec>* srcFiles, TArray<ArchiveFileRec>* dstFiles) {
    ASSERT(srcFiles);
    ASSERT(dstFiles);
    std::sort(srcFiles->begin(), srcFiles->end(), ByLowestThenStream);
    std::sort(dstFiles->begin(), dstFiles->end(), ByLowestThenStream);

    u64                   total = 0;
    const ArchiveFileRec* dst   = dstFiles->begin();
    const ArchiveFileRec* dstEnd = dstFiles->end();
    ArchiveFileRec*       rec   = srcFiles->begin();
    ArchiveFileRec*       end   = srcFiles->end();
    while (rec != end) {
        // A link group: the streams of one stored file, consecutive in this order.
        ArchiveFileRec* groupEnd = rec;
        while (groupEnd != end && groupEnd->lowestFileId == rec->lowestFileId &&
               groupEnd->highestFileId == rec->highestFileId)
            ++groupEnd;
        while (dst != dstEnd && dst->lowestFileId < rec->lowestFileId)
            ++dst;
        const ArchiveFileRec* dstGroup = dst;
        while (dst != dstEnd && dst->lowestFileId == rec->lowestFileId)
            ++dst;

        // The destination's version of the file replaces nothing newer, and the group is swapped
        // in whole: its streams that the destination holds would otherwise be lost with the old
        // version when the copied data takes over the ids.
        bool newer   = false;
        bool missing = false;
        for (ArchiveFileRec* src = rec; src != groupEnd; ++src) {
            src->copyFlags = 0;
            bool held = false;
            for (const ArchiveFileRec* d = dstGroup; d != dst; ++d) {
                if (d->highestFileId > src->highestFileId)
                    newer = true;
                if (d->stream == src->stream)
                    held = true;
            }
            if (!held)
                missing = true;
        }
        if (missing && !newer) {
            ArchiveFileRec* last = rec;
            for (ArchiveFileRec* src = rec; src != groupEnd; ++src) {
                src->copyFlags = ARCHIVE_COPY_FLAG_COPY;
                total += src->bytes;
                if (ByOffset(*last, *src))
                    last = src;
            }
            last->copyFlags |= ARCHIVE_COPY_FLAG_LAST_LINK;
        }
        rec = groupEnd;
    }
    std::sort(srcFiles->begin(), srcFiles->end(), ByOffset);
    return total;
}

namespace {

// A link group whose streams are being copied under its temporary id.
struct CopyGroup {
    u32 highestFileId;
    u32 tempFileId;
    u32 failed;  // a stream could not be read from the source
};

bool DstHoldsId(CIoArchive* dst, u32 fileId) {
    u32 lowest = 0, highest = 0;
    return dst->m_archiveMgr->IdRange(fileId, &lowest, &highest);
}

bool IsSourceId(const TArray<u32>& srcIds, u32 fileId) {
    return std::binary_search(srcIds.begin(), srcIds.end(), fileId);
}

bool IsTempOfGroup(const TArray<CopyGroup>& groups, u32 fileId) {
    for (const CopyGroup& group : groups) {
        if (group.tempFileId == fileId)
            return true;
    }
    return false;
}

// The highest id with the temporary bit, unless that names a file already (the source's own
// kept versions carry the bit) or one the copy may bring (a source file swapped in while this
// group is under way would take its streams over): then the next free id below it that no
// other group uses.
u32 PickTempId(CIoArchive* dst, const ArchiveFileRec& rec, const TArray<CopyGroup>& groups,
               const TArray<u32>& srcIds) {
    u32 temp = rec.highestFileId | ARCHIVE_COPY_TEMP_BIT;
    for (;;) {
        const bool taken = IsSourceId(srcIds, temp) || DstHoldsId(dst, temp) || IsTempOfGroup(groups, temp);
        if (!taken)
            return temp;
        temp = ((temp - 1) & ~ARCHIVE_COPY_TEMP_BIT) | ARCHIVE_COPY_TEMP_BIT;
        if (temp == ARCHIVE_COPY_TEMP_BIT)
            temp = 0xFFFFFFFF;
    }
}

u32 FindGroup(const TArray<CopyGroup>& groups, u32 highestFileId) {
    for (u32 i = 0; i < groups.Count(); ++i) {
        if (groups[i].highestFileId == highestFileId)
            return i;
    }
    return groups.Count();
}

// The destination's old version of the file leaves (each id with its temporary twin, highest
// first), then the copied data takes over the group's ids. A twin is a leftover of a copy cut
// short only when it is no group's temporary id and no file of the source. Under the lock.
void SwapInGroup(CIoArchive* dst, const ArchiveFileRec& rec, u32 tempFileId, const TArray<CopyGroup>& groups,
                 const TArray<u32>& srcIds) {
    CArchiveMgr* mgr = dst->m_archiveMgr;
    dst->m_modified  = 1;
    u32 lowest = 0, highest = 0;
    while (mgr->IdRange(rec.lowestFileId, &lowest, &highest)) {
        mgr->Delete(highest);
        const u32 twin = highest | ARCHIVE_COPY_TEMP_BIT;
        if (twin != highest && !IsTempOfGroup(groups, twin) && !IsSourceId(srcIds, twin))
            mgr->Delete(twin);
    }
    mgr->Link(rec.highestFileId, tempFileId);
    if (rec.lowestFileId != rec.highestFileId)
        mgr->Link(rec.lowestFileId, tempFileId);
    mgr->Delete(tempFileId);
}

}  // namespace

void ArchiveCopyFiles(CIoArchive* src, CIoArchive* dst, TArray<ArchiveFileRec>* srcFiles,
                      ArchiveCopyProgressProc progress, void* userValue, u32* canceled) {
    ASSERT(src);
    ASSERT(dst);
    ASSERT(progress);
    ASSERT(canceled);
    ASSERT(srcFiles->Count());
    *canceled = 0;

    TArray<ArchiveFileRec> dstFiles;
    ArchiveListFiles(dst, &dstFiles);
    const u64 total = ArchiveCopyPlan(srcFiles, &dstFiles);
    dstFiles.Free();

    ArchiveSuspendWrites(dst, 0);
    FileMgrThrottleSet(FILEMGR_COPY_THROTTLE);

    // Every id the copy may bring: no temporary id may be one of them.
    TArray<u32> srcIds;
    for (const ArchiveFileRec& rec : *srcFiles) {
        srcIds.Add(rec.lowestFileId);
        srcIds.Add(rec.highestFileId);
    }
    std::sort(srcIds.begin(), srcIds.end());

    TArray<CopyGroup> groups;
    u64               done   = 0;
    u64               offset = 0;
    for (const ArchiveFileRec* cur = srcFiles->begin(); cur != srcFiles->end(); ++cur) {
        ASSERT(offset <= cur->offset);
        offset = cur->offset;
        if (!(cur->copyFlags & ARCHIVE_COPY_FLAG_COPY))
            continue;

        u32 groupIndex = FindGroup(groups, cur->highestFileId);
        if (groupIndex == groups.Count()) {
            CFileMgrLock lock;
            groups.Add({cur->highestFileId, PickTempId(dst, *cur, groups, srcIds), 0});
        }
        const u32 tempFileId = groups[groupIndex].tempFileId;

        // The source stream's stored bytes go over unchanged, trailer and all.
        CArchiveStream* source = nullptr;
        bool            copied = false;
        if (ArchiveStreamOpen(src, cur->highestFileId, cur->stream, FILE_OPEN_READ | ARCHIVE_OPEN_STORED, &source) && source) {
            u32         bytes = 0, extraBytes = 0;
            const void* data  = ArchiveCookieLockRaw(source, &bytes, &extraBytes);
            if (data) {
                CArchiveStream* target = nullptr;
                ArchiveStoreRaw(dst, tempFileId, cur->stream, data, bytes, extraBytes, &target);
                ArchiveStreamClose(dst, tempFileId, cur->stream, &target);
                FileMgrUnlock(data);
                copied = true;
            }
        }
        ArchiveStreamClose(src, cur->highestFileId, cur->stream, &source);

        if (cur->copyFlags & ARCHIVE_COPY_FLAG_LAST_LINK) {
            {
                CFileMgrLock lock;
                // A group that lost a stream to damage in the source is dropped, not swapped in
                // short of that stream.
                if (groups[groupIndex].failed)
                    copied = false;
                if (copied)
                    SwapInGroup(dst, *cur, tempFileId, groups, srcIds);
                else
                    dst->m_archiveMgr->Delete(tempFileId);
                ArchiveDropStaleRecords(dst);
            }
            groups.DeleteUnordered(groupIndex);
        } else if (!copied) {
            groups[groupIndex].failed = 1;
        }

        done += cur->bytes;
        if (!progress(userValue, done, total)) {
            *canceled = 1;
            break;
        }
    }

    {
        // Groups the cancel left unfinished take nothing over in the destination.
        CFileMgrLock lock;
        for (const CopyGroup& group : groups)
            dst->m_archiveMgr->Delete(group.tempFileId);
        if (groups.Count())
            ArchiveDropStaleRecords(dst);
    }
    FileMgrThrottleClear();
    ArchiveSuspendWrites(dst, 1);
}
