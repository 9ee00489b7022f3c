#include "Chat/Chat.h"

#include "Base/Os/Err.h"
#include "Base/Os/Install.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Net/Const/ConstFilter.h"

#include <string>
#include <vector>

namespace {

constexpr char16_t FILTER_SECTION[] = u"ChatFilter";
constexpr char16_t FILTER_FILE[]    = u"ChatFilter.ini";
constexpr u32      SERVER_FILE_ID   = 10;  // the message-of-the-day file
constexpr char16_t ENTRY_WORD       = 'w';
constexpr char16_t ENTRY_ANYWHERE   = 'a';

// A packed list: each entry a type character, the word and its terminator; an extra terminator
// ends the list. Beside it, each entry's place and the keys of its first and last two units (ASCII
// letters folded), so that a line is searched only for the words whose first and last pairs of
// units it holds.
struct FilterList {
    std::vector<char16_t> packed{0};
    struct Ref {
        u32  offset;  // of the type character
        u32  first;   // PairKey of the word's first two units
        u32  last;    // and of its last two
        bool always;  // a word of one unit or with a '-' (which censoring writes) is always searched
    };
    std::vector<Ref> refs;
};
struct FilterLists {
    FilterList suppress;
    FilterList censor;
};

constexpr u32 PAIR_BITS = 4096;

char16_t Fold(char16_t c) {
    return c >= 'A' && c <= 'Z' ? (char16_t)(c + 32) : c;
}

u32 PairKey(char16_t a, char16_t b) {
    return ((u32)Fold(a) * 61 + Fold(b)) % PAIR_BITS;
}

struct FilterState {
    FilterLists player;
    u32         lastCheck = 0;
    u64         writeTime = 0;
    bool        playerLoaded = false;
    FilterLists server;
    bool        serverLoaded = false;
};

FilterState s_state;

void AddEntry(FilterList* list, char16_t type, const char16_t* word) {
    std::vector<char16_t>& packed = list->packed;
    packed.pop_back();  // the closing terminator
    const u32 length = StrLen(word);
    bool dash = false;
    for (u32 i = 0; i < length; ++i)
        dash |= word[i] == '-';
    const bool always = length < 2 || dash;
    list->refs.push_back({(u32)packed.size(), always ? 0 : PairKey(word[0], word[1]),
                          always ? 0 : PairKey(word[length - 2], word[length - 1]), always});
    packed.push_back(type);
    packed.insert(packed.end(), word, word + length);
    packed.push_back(0);
    packed.push_back(0);
}

// The section's keys: "Censor" (or no value) and "Suppress" pick the list, "Word" as the second
// value makes the entry whole-word; any other first value skips the key.
FilterLists Parse(HProfile profile) {
    FilterLists lists;
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, FILTER_SECTION);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        if (!*key)
            continue;
        const char16_t* kind = ProfileGetString(profile, FILTER_SECTION, key, u"", 0);
        const char16_t* match = ProfileGetString(profile, FILTER_SECTION, key, u"", 1);
        FilterList* list;
        if (!*kind || !StrCmpI(kind, u"Censor"))
            list = &lists.censor;
        else if (!StrCmpI(kind, u"Suppress"))
            list = &lists.suppress;
        else
            continue;
        AddEntry(list, !StrCmpI(match, u"Word") ? ENTRY_WORD : ENTRY_ANYWHERE, key);
    }
    HandleClose(keys);
    return lists;
}

bool IsBoundary(char16_t c) {
    return c == 0 || c == 32 || c == 34 || (c >= 44 && c <= 46) || (c >= 58 && c <= 60) || c == 62;
}

// True when the list suppressed the text (emptied it). A word with a pair of units the text does not
// hold cannot occur in it, also after censoring, which only writes '-'.
bool Match(char16_t* text, const FilterList& list, bool replace) {
    ASSERT_MSG(!list.packed.empty(), "matches.Count() != 0");
    if (list.refs.empty())
        return false;
    u64 pairs[PAIR_BITS / 64] = {};
    for (const char16_t* p = text; p[0] && p[1]; ++p) {
        const u32 key = PairKey(p[0], p[1]);
        pairs[key / 64] |= 1ull << (key % 64);
    }
    for (const FilterList::Ref& ref : list.refs) {
        if (!ref.always && (!(pairs[ref.first / 64] >> (ref.first % 64) & 1) || !(pairs[ref.last / 64] >> (ref.last % 64) & 1)))
            continue;
        const char16_t* entry = list.packed.data() + ref.offset;
        const char16_t type = entry[0];
        const char16_t* word = entry + 1;
        const u32 length = StrLen(word);
        if (!length)
            continue;
        char16_t* found = StrStrI(text, word);
        if (!found)
            continue;
        if (type == ENTRY_WORD && ((found > text && !IsBoundary(found[-1])) || !IsBoundary(found[length])))
            continue;
        if (!replace) {
            text[0] = 0;
            return true;
        }
        for (u32 i = 0; i < length; ++i)
            found[i] = '-';
    }
    return false;
}

void Apply(char16_t* text, const FilterLists& lists) {
    if (!Match(text, lists.suppress, false))
        Match(text, lists.censor, true);
}

void CheckPlayerFile() {
    const u32 now = TimeGetMs();
    if (s_state.playerLoaded && now - s_state.lastCheck < CHAT_FILTER_CHECK_MS)
        return;
    s_state.lastCheck = now;
    char16_t folder[MAX_PATH];
    InGetUserDataPath(folder, MAX_PATH);
    if (!folder[0])
        return;
    const std::u16string path = std::u16string(folder) + u"/" + FILTER_FILE;
    u32 error = 0;
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ_SHARED, &error);
    if (!file)
        return;
    const u64 writeTime = FileGetTime(file);
    HandleClose(file);
    if (s_state.playerLoaded && writeTime <= s_state.writeTime)
        return;
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, path.c_str())) {
        s_state.player = Parse(profile);
        s_state.writeTime = writeTime;
        s_state.playerLoaded = true;
    }
    HandleClose(profile);
}

// False while the server's list has not arrived.
bool CheckServerFile(u32 (*pending)()) {
    if (s_state.serverLoaded)
        return true;
    if (pending())
        return false;
    s_state.serverLoaded = true;
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(SERVER_FILE_ID, path);
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, path))
        s_state.server = Parse(profile);
    else
        LogMsgW(LOG_PERF, u"Failed to load message of the day file.");
    HandleClose(profile);
    return true;
}

}  // namespace

// The procedures of the chat log (ChatLog.cpp) that the filter asks whether the server's list has
// arrived.
u32 ChatServerFilterPending();

void ChatFilterApply(char16_t* text, u32 level) {
    ASSERT_MSG(text, "text");
    ConstFilterChat(text, level);
    CheckPlayerFile();
    if (s_state.playerLoaded)
        Apply(text, s_state.player);
    if (!level || !CheckServerFile(ChatServerFilterPending))
        return;
    Apply(text, s_state.server);
}

void ChatFilterResetForTest() {
    s_state = FilterState();
}
