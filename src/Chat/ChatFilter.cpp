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
// ends the list.
struct FilterLists {
    std::vector<char16_t> suppress{0};
    std::vector<char16_t> censor{0};
};

struct FilterState {
    FilterLists player;
    u32         lastCheck = 0;
    u64         writeTime = 0;
    bool        playerLoaded = false;
    FilterLists server;
    bool        serverLoaded = false;
};

FilterState s_state;

void AddEntry(std::vector<char16_t>* list, char16_t type, const char16_t* word) {
    list->pop_back();  // the closing terminator
    list->push_back(type);
    for (; *word; ++word)
        list->push_back(*word);
    list->push_back(0);
    list->push_back(0);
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
        std::vector<char16_t>* list;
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

// True when the list suppressed the text (emptied it).
bool Match(char16_t* text, const std::vector<char16_t>& list, bool replace) {
    ASSERT_MSG(!list.empty(), "matches.Count() != 0");
    for (const char16_t* entry = list.data(); *entry; entry += StrLen(entry) + 1) {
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
