// The archive engine's test kit: the in-memory disk of ArchiveMemDisk.h, an independent
// reader of the on-disk records built with zlib, and a small committed archive.
#pragma once

#include "Support/ArchiveMemDisk.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace archive_test {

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

// Whether an image begins with a header whose check holds and which names a whole table (the
// descriptor, its entry count, entry 3 as the table's own extent, the table's CRC).
inline bool HeaderNamesATable(const std::vector<u8>& b) {
    if (b.size() < 32 || std::memcmp(b.data(), "3QF\x1A", 4) || Le32(b, 4) < 32 || ZCrc(b.data(), 12) != Le32(b, 12))
        return false;
    const u64 mft = Le64(b, 16);
    const u32 size = Le32(b, 24);
    if (size < 16 * 24 || size % 24 || mft > b.size() || size > b.size() - mft)
        return false;
    if (Le32(b, mft) != 0x1A74664D || Le32(b, mft + 12) != size / 24 || Le64(b, mft + 72) != mft || Le32(b, mft + 80) != size)
        return false;
    const u32 crc = (u32)crc32(ZCrc(b.data() + mft, 72), b.data() + mft + 96, (uInt)(size - 96));
    return crc == Le32(b, mft + 92);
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

// A committed archive holding files 7 (streams 0 and 2) and 9, as bytes. A fresh in-memory
// archive that does not open means a broken kit: that aborts.
inline std::vector<u8> SmallArchive() {
    CTestDisk    disk;
    CArchiveMgr* mgr = disk.Open();
    if (!mgr)
        abort();
    disk.Settle();
    const std::vector<u8> a(700, 0x41), b(100, 0x42);
    mgr->SetAutoCommit(false);
    mgr->WriteStream(7, 0, a.data(), (u32)a.size(), 0);
    mgr->WriteStream(7, 2, b.data(), (u32)b.size(), 8);
    mgr->WriteStream(9, 0, b.data(), (u32)b.size(), 0);
    mgr->SetAutoCommit(true);
    disk.Settle();
    mgr->Close();
    return disk.Image();
}

}  // namespace archive_test
