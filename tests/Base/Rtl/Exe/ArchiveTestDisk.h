// An in-memory disk for the archive engine's tests: writes land in the program's view at
// once and become durable only when a later flush completes; flushes and marks wait in a
// queue until the test completes them, so any moment of a commit can be inspected. A
// snapshot of what a killed program would leave is the durable bytes plus any subset of the
// writes not yet flushed. Also: an independent reader of the on-disk records built with zlib.
#pragma once

#include "Base/Rtl/Exe/ArchiveMgr.h"

#include <zlib.h>

#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <vector>

namespace archive_test {

struct PendingWrite {
    u64             offset;
    std::vector<u8> data;
};

class CTestDisk {
public:
    explicit CTestDisk(std::vector<u8> bytes = {}) : m_image(bytes), m_durable(std::move(bytes)) {}

    // The callbacks of a disk opened for writing (or, with writable false, for reading only).
    ArchiveCallbacks Callbacks(bool writable = true) {
        ArchiveCallbacks c{};
        c.readAsync = [](void* user, u64 offset, void* data, u32 bytes) {
            auto* disk = (CTestDisk*)user;
            ++disk->m_asyncReads;
            disk->Read(offset, data, bytes);
        };
        c.readSync = [](void* user, u64 offset, void* data, u32 bytes) {
            auto* disk = (CTestDisk*)user;
            if (disk->m_failSyncReads)
                return false;
            return disk->Read(offset, data, bytes);
        };
        if (writable) {
            c.writeAsync = [](void* user, u64 offset, const void* data, u32 bytes) {
                ((CTestDisk*)user)->Write(offset, data, bytes);
            };
            c.writeSync = [](void* user, u64 offset, const void* data, u32 bytes) {
                auto* disk = (CTestDisk*)user;
                if (disk->m_failSyncWrites)
                    return false;
                disk->Write(offset, data, bytes);
                return true;
            };
            c.flush = [](void* user) {
                auto* disk = (CTestDisk*)user;
                disk->m_ops.push_back({ARCHIVE_NOTIFY_FLUSH, disk->m_unflushed.size()});
            };
            c.mark = [](void* user) {
                auto* disk = (CTestDisk*)user;
                disk->m_ops.push_back({ARCHIVE_NOTIFY_MARK, 0});
            };
        }
        return c;
    }

    CArchiveMgr* Open(bool writable = true, ArchiveProgressProc progress = nullptr) {
        m_mgr = CArchiveMgr::Open(m_image.size(), writable, progress, Callbacks(writable), this);
        return m_mgr;
    }

    // Completes the oldest queued flush or mark; false when none waits.
    bool CompleteOne() {
        if (m_ops.empty())
            return false;
        const Op op = m_ops.front();
        m_ops.pop_front();
        if (op.code == ARCHIVE_NOTIFY_FLUSH) {
            // Writes issued before the flush are durable now.
            const size_t n = std::min(op.writesBefore, m_unflushed.size());
            for (size_t i = 0; i < n; ++i)
                Apply(&m_durable, m_unflushed[i]);
            m_unflushed.erase(m_unflushed.begin(), m_unflushed.begin() + (ptrdiff_t)n);
            for (Op& later : m_ops)
                later.writesBefore -= std::min(later.writesBefore, n);
        }
        if (m_mgr)
            m_mgr->Notify(op.code);
        return true;
    }

    void Settle() {
        while (CompleteOne()) {
        }
    }

    // What a kill now could leave: the durable bytes and a random subset of later writes.
    std::vector<u8> Snapshot(std::mt19937& rng, int mode) const {
        std::vector<u8> bytes = m_durable;
        for (const PendingWrite& w : m_unflushed) {
            if (mode == 1 || (mode == 2 && (rng() & 1)))
                Apply(&bytes, w);
        }
        return bytes;
    }

    bool Read(u64 offset, void* data, u32 bytes) const {
        if (offset > m_image.size() || bytes > m_image.size() - offset)
            return false;
        std::memcpy(data, m_image.data() + offset, bytes);
        return true;
    }

    void Write(u64 offset, const void* data, u32 bytes) {
        PendingWrite w{offset, std::vector<u8>((const u8*)data, (const u8*)data + bytes)};
        Apply(&m_image, w);
        m_unflushed.push_back(std::move(w));
        ++m_writes;
    }

    static void Apply(std::vector<u8>* bytes, const PendingWrite& w) {
        if (bytes->size() < w.offset + w.data.size())
            bytes->resize(w.offset + w.data.size());
        std::memcpy(bytes->data() + w.offset, w.data.data(), w.data.size());
    }

    std::vector<u8>& Image() { return m_image; }
    size_t           QueuedOps() const { return m_ops.size(); }
    size_t           UnflushedWrites() const { return m_unflushed.size(); }

    CArchiveMgr* m_mgr = nullptr;
    bool         m_failSyncReads = false;
    bool         m_failSyncWrites = false;
    u32          m_asyncReads = 0;
    u32          m_writes = 0;

private:
    struct Op {
        u32    code;
        size_t writesBefore;
    };
    std::vector<u8>           m_image;
    std::vector<u8>           m_durable;
    std::vector<PendingWrite> m_unflushed;
    std::deque<Op>            m_ops;
};

// ---- Independent reader of the records, from the byte layout alone ----------------------------

inline u32 Le32(const std::vector<u8>& b, size_t at) {
    return (u32)b[at] | ((u32)b[at + 1] << 8) | ((u32)b[at + 2] << 16) | ((u32)b[at + 3] << 24);
}
inline u64 Le64(const std::vector<u8>& b, size_t at) {
    return (u64)Le32(b, at) | ((u64)Le32(b, at + 4) << 32);
}
inline void Put32(std::vector<u8>* b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = (u8)(v >> (8 * i));
}
inline void Put64(std::vector<u8>* b, size_t at, u64 v) {
    Put32(b, at, (u32)v);
    Put32(b, at + 4, (u32)(v >> 32));
}
inline u32 ZCrc(const u8* p, size_t n) {
    return (u32)crc32(0, p, (uInt)n);
}

struct RawEntry {
    u64 offset;
    u32 size;
    u32 extra;
    u32 flags;
    u32 stream;
    u32 next;
    u32 crc;
};

inline RawEntry ReadRawEntry(const std::vector<u8>& b, u64 mftOffset, u32 index) {
    const size_t at = (size_t)mftOffset + (size_t)index * 24;
    return {Le64(b, at), Le32(b, at + 8), (u32)b[at + 12] | ((u32)b[at + 13] << 8), b[at + 14], b[at + 15],
            Le32(b, at + 16), Le32(b, at + 20)};
}

// Rewrites the header's CRC, the MFT's CRC (entry 3) and the directory's CRC (entry 2) of an
// image whose tables a test has changed on purpose.
inline void FixCrcs(std::vector<u8>* b) {
    Put32(b, 12, ZCrc(b->data(), 12));
    const u64 mft = Le64(*b, 16);
    const u32 mftSize = Le32(*b, 24);
    const u64 dirOffset = Le64(*b, (size_t)mft + 48);
    const u32 dirSize = Le32(*b, (size_t)mft + 56);
    if (dirOffset + dirSize <= b->size())
        Put32(b, (size_t)mft + 48 + 20, ZCrc(b->data() + dirOffset, dirSize));
    u32 crc = ZCrc(b->data() + mft, 72);
    crc = (u32)crc32(crc, b->data() + mft + 96, (uInt)(mftSize - 96));
    Put32(b, (size_t)mft + 72 + 20, crc);
}

// The contents of an archive, as the tests model it: file id -> stream -> bytes.
using Model = std::map<u32, std::map<u8, std::vector<u8>>>;

// Reads every stream of the ids the model may hold from an engine, through its read calls.
inline Model ReadModel(CArchiveMgr* mgr, CTestDisk* disk, const std::vector<u32>& ids) {
    Model model;
    for (u32 id : ids) {
        for (u32 stream = 0; stream < 256; ++stream) {
            u32 bytes = 0, extra = 0;
            const u32 index = mgr->StreamInfo(id, (u8)stream, &bytes, &extra);
            if (!index)
                continue;
            std::vector<u8> data(bytes);
            u32 crc = 0;
            mgr->ReadStream(index, data.data(), &crc);
            (void)disk;
            if (ZCrc(data.data(), data.size()) != crc)
                data.assign(1, 0xEE);  // marks a stream whose bytes fail their check
            model[id][(u8)stream] = std::move(data);
        }
    }
    return model;
}

// The contents with link groups: ids linked together share one set of streams.
class CGroupModel {
public:
    void Write(u32 id, u8 stream, std::vector<u8> data) {
        if (!m_groupOf.count(id)) {
            m_groupOf[id] = m_nextGroup;
            m_groups[m_nextGroup++] = {};
        }
        m_groups[m_groupOf[id]][stream] = std::move(data);
    }
    bool Delete(u32 id) {
        auto it = m_groupOf.find(id);
        if (it == m_groupOf.end())
            return false;
        const u32 group = it->second;
        m_groupOf.erase(it);
        for (const auto& [other, g] : m_groupOf) {
            if (g == group)
                return true;
        }
        m_groups.erase(group);
        return true;
    }
    bool Link(u32 id, u32 existing) {
        if (!m_groupOf.count(existing))
            return false;
        if (id == existing)
            return true;
        Delete(id);
        m_groupOf[id] = m_groupOf[existing];
        return true;
    }
    Model Contents() const {
        Model model;
        for (const auto& [id, group] : m_groupOf)
            model[id] = m_groups.at(group);
        return model;
    }

private:
    std::map<u32, u32>                         m_groupOf;
    std::map<u32, std::map<u8, std::vector<u8>>> m_groups;
    u32                                        m_nextGroup = 1;
};

}  // namespace archive_test
