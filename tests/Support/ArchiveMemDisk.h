// An in-memory disk for the archive engine's tests, benchmarks and fuzz targets: writes land
// in the program's view at once and become durable only when a later flush completes; flushes
// and marks wait in a queue until the caller completes them, so any moment of a commit can be
// inspected. A snapshot of what a killed program would leave is the durable bytes plus any
// subset of the writes not yet flushed. An asynchronous read outside the file aborts.
#pragma once

#include "Base/Rtl/Exe/ArchiveMgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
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
            // The engine only asks for extents it checked to lie inside the file.
            if (!disk->Read(offset, data, bytes))
                abort();
        };
        c.readSync = [](void* user, u64 offset, void* data, u32 bytes) {
            auto* disk = (CTestDisk*)user;
            if (disk->m_failSyncReads)
                return false;
            disk->m_syncReadBytes += bytes;
            return disk->Read(offset, data, bytes);
        };
        c.cancelled = [](void* user) {
            auto* disk = (CTestDisk*)user;
            return disk->m_cancelAfterPolls && ++disk->m_cancelPolls >= disk->m_cancelAfterPolls;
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
            c.keepDamaged = [](void* user) {
                auto* disk = (CTestDisk*)user;
                ++disk->m_keepCalls;
                return !disk->m_failKeep;
            };
            c.mark = [](void* user) {
                auto* disk = (CTestDisk*)user;
                disk->m_ops.push_back({ARCHIVE_NOTIFY_MARK, 0});
            };
        }
        return c;
    }

    CArchiveMgr* Open(bool writable = true, ArchiveProgressProc progress = nullptr) {
        m_mgr = CArchiveMgr::Open(m_image.size(), writable, progress, Callbacks(writable), this, &m_openResult);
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
    u64          m_syncReadBytes = 0;
    u32          m_cancelAfterPolls = 0;  // the repair scan is cancelled at this poll (0: never)
    u32          m_cancelPolls = 0;
    u32          m_keepCalls = 0;         // the engine asked to keep the damaged bytes
    bool         m_failKeep = false;      // keeping them fails
    u32          m_openResult = 0;        // ARCHIVE_OPEN_* of the last Open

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

}  // namespace archive_test
