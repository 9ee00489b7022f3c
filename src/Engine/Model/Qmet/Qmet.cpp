#include "Engine/Model/Qmet/Qmet.h"
#include "Engine/Model/Qmet/QmetPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/ModelFile.h"

#include <cstring>

namespace {

// The checks of one block. Positions are 64-bit so that no offset or count can wrap them.
class CQmetCheck {
public:
    CQmetCheck(const u8* data, u32 bytes) : m_data(data), m_bytes(bytes) {}

    // The position a self-relative offset word at `at` designates; false when the word itself or
    // count × width bytes from there do not lie inside the block.
    bool Target(u64 at, u64 count, u64 width, u64* out) const {
        if (at + 4 > m_bytes)
            return false;
        const u64 target = at + QmetWord(m_data, at);
        if (target > m_bytes || count * width > m_bytes - target)
            return false;
        *out = target;
        return true;
    }
    // A zero-terminated string of `unit` bytes per character starting at `at`, inside the block.
    bool String(u64 at, u32 unit) {
        std::vector<u32>& next = unit == 2 ? m_next16 : m_next8;
        if (next.empty())
            BuildNext(unit, &next);
        return at < m_bytes && next[at] != NONE;
    }
    bool Words(u64 at, u64 count, u32 limit) const {
        for (u64 i = 0; i < count; ++i)
            if (QmetWord(m_data, at + 4 * i) >= limit)
                return false;
        return true;
    }
    // Whether the count items of `width` bytes at at, at + stride, ... all lie inside the block and
    // pass `pass` (a test of one position), which is asked once for each position of the block: the
    // first question of a kind fills its runs, the count of passing items from each position on.
    // Effects may share entries and entries their arrays, so that the same items are asked about
    // again and again; so asked, each costs nothing more.
    template <typename Pass>
    bool Run(u32 kind, u64 at, u64 count, u32 stride, u32 width, Pass pass) {
        if (!count)
            return true;
        std::vector<u32>& runs = m_runs[kind];
        if (runs.empty()) {
            runs.assign((size_t)m_bytes + 1, 0);
            for (u64 p = m_bytes; p-- > 0;)
                if (p + width <= m_bytes && pass(p))
                    runs[p] = 1 + (p + stride <= m_bytes ? runs[p + stride] : 0);
        }
        return at < m_bytes && runs[at] >= count;
    }

    static constexpr u32 RUN_ENTRIES = 0, RUN_TEX_KINDS = 1, RUN_CONST_KINDS = 2, RUN_NAMES = 3, RUN_VALUES = 4;

private:
    static constexpr u32 NONE = 0xFFFFFFFF;

    // next[p]: a terminator of `unit` bytes exists at p, p + unit, ... inside the block (one pass
    // from the end, so that many references into one long string cost nothing more).
    void BuildNext(u32 unit, std::vector<u32>* next) const {
        next->assign(m_bytes + 1u, NONE);
        for (u64 p = m_bytes; p-- > 0;) {
            if (p + unit > m_bytes)
                continue;
            const bool zero = unit == 2 ? (!m_data[p] && !m_data[p + 1]) : !m_data[p];
            (*next)[p]      = zero ? (u32)p : (*next)[p + unit];
        }
    }

    const u8*        m_data;
    u32              m_bytes;
    std::vector<u32> m_next16, m_next8;
    std::vector<u32> m_runs[5];
};

// *layerTotal counts the layers of every effect checked so far.
bool CheckEffect(CQmetCheck* check, const u8* data, u32 bytes, u64 record, u32 texCount, u32 colorCount, u64* layerTotal) {
    u64 at;
    if (!check->Target(record, 1, QMET_EFFECT_BYTES, &at))
        return false;
    const u64 layers = QmetWord(data, at + QMET_EFFECT_LAYERS);
    // The fix-up converts every layer's operation word in place, once: no two layers of the file
    // share one, so all of them together take at most a word each of the block. Effects that
    // point at one record or one array would make the check and the fix-up's list of changes
    // grow with the product of effects and layers.
    *layerTotal += layers;
    if (*layerTotal > bytes / 4)
        return false;
    u64       ops, kinds, indices, flags, slots;
    if (!check->Target(at + QMET_EFFECT_OPS, layers, 4, &ops) || !check->Target(at + QMET_EFFECT_KINDS, layers, 4, &kinds) ||
        !check->Target(at + QMET_EFFECT_INDICES, layers, 4, &indices) ||
        !check->Target(at + QMET_EFFECT_LAYER_FLAGS, layers, 4, &flags) ||
        !check->Target(at + QMET_EFFECT_SLOTS, layers, 4, &slots))
        return false;
    for (u64 i = 0; i < layers; ++i) {
        const u32 kind  = QmetWord(data, kinds + 4 * i);
        const u32 index = QmetWord(data, indices + 4 * i);
        if (kind > QMET_LAYER_NONE || (kind == QMET_LAYER_COLOR && index >= colorCount) ||
            (kind == QMET_LAYER_TEXTURE && index >= texCount) || (i32)QmetWord(data, slots + 4 * i) < -3)
            return false;
    }
    return true;
}

// One binary entry of 32 bytes at `at`: its material path and its texture and constant arrays.
bool CheckEntry(CQmetCheck* check, const u8* data, u32 bytes, u64 at, bool fileIds, u64 names, u64 values) {
    if (at + QMET_ENTRY_BYTES > bytes)
        return false;
    if (!fileIds) {
        u64 path;
        if (!check->Target(at + QMET_ENTRY_MATERIAL, 0, 1, &path) || !check->String(path, 2))
            return false;
    }
    const u64 textures = QmetWord(data, at + QMET_ENTRY_TEX_COUNT), consts = QmetWord(data, at + QMET_ENTRY_CONST_COUNT);
    u64       texKinds, texIndices, nameIdx, constKinds, valueIdx;
    if (!check->Target(at + QMET_ENTRY_TEX_KINDS, textures, 4, &texKinds) ||
        !check->Target(at + QMET_ENTRY_TEX_INDICES, textures, 4, &texIndices) ||
        !check->Target(at + QMET_ENTRY_CONST_NAMES, consts, 4, &nameIdx) ||
        !check->Target(at + QMET_ENTRY_CONST_KINDS, consts, 4, &constKinds) ||
        !check->Target(at + QMET_ENTRY_CONST_VALUES, consts, 4, &valueIdx))
        return false;
    const auto texKind = [&](u64 p) {
        const u32 kind = QmetWord(data, p);
        return kind == QMET_TEX_BLIT || kind == QMET_TEX_REPLACED;
    };
    const auto constKind = [&](u64 p) {
        const u32 kind = QmetWord(data, p);
        return kind == QMET_CONST_NAMED || kind == QMET_CONST_ANIMATED;
    };
    const auto name = [&](u64 p) {
        u64 string;
        return check->Target(names + 4ull * QmetWord(data, p), 0, 1, &string) && check->String(string, 1);
    };
    const auto value = [&](u64 p) {
        return values + (u64)QMET_CONST_VALUE_BYTES * QmetWord(data, p) + QMET_CONST_VALUE_BYTES <= bytes;
    };
    return check->Run(CQmetCheck::RUN_TEX_KINDS, texKinds, textures, 4, 4, texKind) &&
           check->Run(CQmetCheck::RUN_CONST_KINDS, constKinds, consts, 4, 4, constKind) &&
           check->Run(CQmetCheck::RUN_NAMES, nameIdx, consts, 4, 4, name) &&
           check->Run(CQmetCheck::RUN_VALUES, valueIdx, consts, 4, 4, value);
}

// Positions of the tables that only indices reach: the constant names' and values' starts.
bool TableStart(const u8* data, u32 bytes, u64 word, u64* out) {
    *out = word + QmetWord(data, word);
    return *out <= bytes;
}

}  // namespace

bool QmetValidate(const u8* data, u32 bytes) {
    if (bytes <= 12 || QmetWord(data, QMET_HDR_MAGIC) != QMET_MAGIC || QmetWord(data, QMET_HDR_VERSION) != QMET_VERSION ||
        QmetWord(data, QMET_HDR_LIMIT) >= bytes || bytes < QMET_HDR_BYTES)
        return false;
    CQmetCheck check(data, bytes);
    const bool fileIds  = QmetWord(data, QMET_HDR_FLAGS) & QMET_FLAG_FILE_IDS;
    const u32  effects  = QmetWord(data, QMET_HDR_EFFECT_COUNT);
    const u32  binaries = QmetWord(data, QMET_HDR_BINARY_COUNT);
    const u32  texCount = QmetWord(data, QMET_HDR_TEX_COUNT), colorCount = QmetWord(data, QMET_HDR_COLOR_COUNT);
    u64        keys, table, mtls, entries, textures, colors, names, values;
    if (!check.Target(QMET_HDR_KEYS, effects, 4, &keys) || !check.Target(QMET_HDR_EFFECTS, effects, 4, &table) ||
        !check.Target(QMET_HDR_BINARY_MTLS, binaries, 4, &mtls) ||
        !check.Target(QMET_HDR_BINARY_ENTRIES, effects, 4, &entries) ||
        !check.Target(QMET_HDR_TEXTURES, texCount, 4, &textures) || !check.Target(QMET_HDR_COLORS, colorCount, 4, &colors) ||
        !TableStart(data, bytes, QMET_HDR_CONST_NAMES, &names) || !TableStart(data, bytes, QMET_HDR_CONST_VALUES, &values))
        return false;
    u64 layerTotal = 0;
    for (u32 i = 0; i < effects; ++i)
        if (!CheckEffect(&check, data, bytes, table + 4ull * i, texCount, colorCount, &layerTotal))
            return false;
    if (!fileIds) {
        for (u32 i = 0; i < binaries; ++i) {
            u64 path;
            if (!check.Target(mtls + 4ull * i, 0, 1, &path) || !check.String(path, 2))
                return false;
        }
        for (u32 i = 0; i < texCount; ++i) {
            u64 path;
            if (!check.Target(textures + 4ull * i, 0, 1, &path) || !check.String(path, 2))
                return false;
        }
    }
    const auto entry = [&](u64 at) { return CheckEntry(&check, data, bytes, at, fileIds, names, values); };
    for (u32 i = 0; i < effects; ++i) {
        u64 row;
        if (!check.Target(entries + 4ull * i, binaries, QMET_ENTRY_BYTES, &row) ||
            !check.Run(CQmetCheck::RUN_ENTRIES, row, binaries, QMET_ENTRY_BYTES, QMET_ENTRY_BYTES, entry))
            return false;
    }
    return true;
}

u32 QmetRead(const char16_t* path, std::vector<u8>* buffer, u8** data) {
    ASSERT_MSG(path, "filename");
    ASSERT_MSG(buffer, "dataBuffer");
    ASSERT(data);
    *data = nullptr;
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return 0;
    u32         bytes  = 0;
    const void* locked = FileLock(file, &bytes);
    const size_t start = buffer->size();
    if (locked && bytes)
        buffer->insert(buffer->end(), (const u8*)locked, (const u8*)locked + bytes);
    FileUnlock(file, locked);
    HandleClose(file);
    if (buffer->size() - start > 0xFFFFFFFFull || !QmetValidate(buffer->data() + start, (u32)(buffer->size() - start))) {
        buffer->resize(start);
        return 0;
    }
    *data = buffer->data() + start;
    return 1;
}

void QmetFixUp(u8* data) {
    // Every value is converted from the block as read, and written only after all of them are
    // known: arrays that overlap each other or the records' own words (a damaged file may lay them
    // so) can then neither move a later offset nor be converted twice.
    std::vector<std::pair<u64, u32>> writes;
    const u32 effects = QmetWord(data, QMET_HDR_EFFECT_COUNT);
    const u64 table   = QMET_HDR_EFFECTS + QmetWord(data, QMET_HDR_EFFECTS);
    for (u32 e = 0; e < effects; ++e) {
        const u64 word   = table + 4ull * e;
        const u64 record = word + QmetWord(data, word);
        const u32 layers = QmetWord(data, record + QMET_EFFECT_LAYERS);
        const u64 ops    = record + QMET_EFFECT_OPS + QmetWord(data, record + QMET_EFFECT_OPS);
        const u64 flags  = record + QMET_EFFECT_LAYER_FLAGS + QmetWord(data, record + QMET_EFFECT_LAYER_FLAGS);
        const u64 slots  = record + QMET_EFFECT_SLOTS + QmetWord(data, record + QMET_EFFECT_SLOTS);
        for (u32 i = 0; i < layers; ++i) {
            // Slots were checked at read: a non-negative slot or -1..-3, all kept as they are.
            ASSERT_MSG((i32)QmetWord(data, slots + 4ull * i) >= -3, "texArray < arrsize(s_convert)");
            writes.push_back({ops + 4ull * i, MdlTexOpFromFile(QmetWord(data, ops + 4ull * i))});
            writes.push_back({flags + 4ull * i, MdlTexFlagsFromFile(QmetWord(data, flags + 4ull * i))});
        }
    }
    for (const auto& [at, value] : writes)
        std::memcpy(data + at, &value, 4);
}
