// The friend lists' posted records from the authentication server (results, renames, presence,
// status, and codes for other modules) with arbitrary lengths and bytes, mixed with the player's
// requests on the entries held: the input is a list of steps, each an operation byte and its
// arguments. Every chat line posted is valid coded text, and after each step the table agrees
// with itself: each entry is found by its id and its friend name (no other entry holding that
// name), its names end within their room, and the category counts match the entries.
#include "Friend/FriendCli.h"

#include "Engine/Text/Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char16_t* const s_friendNames[] = {u"Alder", u"Birch", u"Cedar", u"a"};

const FriendCliProcs s_fuzzProcs{
    [](const char16_t*, const char16_t*, u32) {},
    [](const u8[16], const char16_t*, u32) {},
    [](const u8[16], const char16_t*) {},
    [](u32) {},
    [](u32, const void*) {},
    [](u32, const char16_t* coded) {
        if (!coded || !TextValidateCoded(coded))
            abort();
    },
};

struct FriendFuzzInput {
    const uint8_t* at;
    const uint8_t* end;
    u32 Byte() { return at < end ? *at++ : 0; }
};

// The id of the n-th entry held, or 0 when there are none.
u32 FriendFuzzPick(u32 n) {
    std::vector<u32> ids;
    u32 cursor = 0;
    while (const FriendEntry* e = FriendCliNext(&cursor))
        ids.push_back(e->friendId);
    return ids.empty() ? 0 : ids[n % ids.size()];
}

bool FriendFuzzNameEnds(const char16_t (&name)[FRIEND_NAME_CHARS]) {
    for (char16_t c : name) {
        if (!c)
            return true;
    }
    return false;
}

void FriendFuzzCheck() {
    u32 counts[FRIEND_CATEGORIES] = {};
    u32 cursor = 0;
    while (const FriendEntry* e = FriendCliNext(&cursor)) {
        if (e->category >= FRIEND_CATEGORIES || FriendCliGet(e->friendId) != e)
            abort();
        if (!FriendFuzzNameEnds(e->friendName) || !FriendFuzzNameEnds(e->characterName))
            abort();
        if (FriendCliFindByFriendName(e->friendName) != e)  // one entry per friend name
            abort();
        ++counts[e->category];
    }
    for (u32 category = 0; category < FRIEND_CATEGORIES; ++category) {
        if (counts[category] != FriendCliGetCategoryCount(category))
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    FriendCliSetProcsForTest(&s_fuzzProcs);
    FriendCliClear();
    FriendFuzzInput in{data, data + size};
    static const u32 s_codes[] = {FRIEND_POST_RESULT, FRIEND_POST_RENAME, FRIEND_POST_PRESENCE, FRIEND_POST_STATUS, 41};
    while (in.at < in.end) {
        const u32 op = in.Byte();
        switch (op % 8) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // A record of the length the input gives, cut where the input ends.
                const u32 length = in.Byte();
                const u32 code = s_codes[op / 8 % 5];
                std::vector<uint8_t> record(in.at, in.at + std::min<size_t>(length, in.end - in.at));
                in.at += record.size();
                FriendCliOnPostForTest(code, record.data(), (u32)record.size());
                break;
            }
            case 4:
                FriendCliAdd(s_friendNames[in.Byte() % 4], s_friendNames[op / 8 % 4],
                             in.Byte() & 1 ? FRIEND_CATEGORY_LOCAL_B : FRIEND_CATEGORY_LOCAL_A);
                break;
            case 5:
                if (const u32 id = FriendFuzzPick(in.Byte()))
                    FriendCliRemove(id);
                break;
            case 6:
                if (const u32 id = FriendFuzzPick(in.Byte()))
                    FriendCliSetCategory(id, op / 8 % FRIEND_CATEGORIES);
                break;
            default:
                if (const u32 id = FriendFuzzPick(in.Byte()))
                    FriendCliRename(id, s_friendNames[op / 8 % 4]);
                FriendCliIsIgnored(s_friendNames[op / 8 % 4]);
                break;
        }
        FriendFuzzCheck();
        TextRecycleBuffers();
    }
    FriendCliClear();
    FriendCliSetProcsForTest(nullptr);
    return 0;
}
