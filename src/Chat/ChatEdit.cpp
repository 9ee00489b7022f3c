// The chat edit's memory: the sent-line history with browsing, the recent whisper partners, the
// unsent fragments and the completion name set.
#include "Chat/Chat.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Friend/FriendCli.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// The text is held with its terminator, and the default is a lone terminator, so the vector has at
// least one unit and the assertion in GetFragment holds for a fragment that was never set.
struct Fragment {
    std::vector<char16_t> text{0};
    u32                   hadFocus = 0;
};

// One instance serves the whole chat edit. The history and the partners are deques because old
// entries leave at the front while new ones join at the back.
struct EditState {
    std::deque<std::u16string> history;  // oldest first
    bool                       browsing = false;
    u32                        position = 0;  // the entry last recalled; history.size() after the newest
    std::deque<std::u16string> partners;      // least recently used first
    // While false, new partners are ignored and the name set is not rebuilt.
    bool                       active = false;
    Fragment                   message;
    Fragment                   whisperName;
    // Coded names packed one after another, each closed by its own terminator; the vector's size
    // is what tells where the set ends.
    std::vector<char16_t>      nameSet;
    bool                       handler = false;
};

EditState s_edit;

bool SameName(const std::u16string& a, const char16_t* b) {
    return !StrCmp(a.c_str(), b, CHAT_NAME_CHARS);
}

// A name with a control unit (from a server's record) cannot be literal text: it is left out.
void AppendName(std::vector<char16_t>* set, const char16_t* name) {
    if (TextFindControlUnit(name)) {
        LogMsg(LOG_ERROR, "Chat: a name with a control unit is left out of the name set");
        return;
    }
    // The encoded name is copied into the set at once, terminator included, since that terminator
    // is what parts it from the next name.
    const char16_t* coded = TextEncodeIdParams(CHAT_TEXT_NAME, {{TEXT_PARAM_LITERAL_1, name}});
    set->insert(set->end(), coded, coded + StrLen(coded) + 1);
}

void SetFragment(Fragment* fragment, const char16_t* text, u32 hadFocus) {
    ASSERT_MSG(text, "text");
    // The extra unit takes the terminator along, so an empty text is stored as one unit and not as
    // none.
    fragment->text.assign(text, text + StrLen(text) + 1);
    fragment->hadFocus = hadFocus;
}

void GetFragment(const Fragment& fragment, TArray<char16_t>* array, u32* hadFocus, const char* what) {
    ASSERT_MSG(array, "array");
    ASSERT_MSG(hadFocus, "hadFocus");
    ASSERT_MSG(!fragment.text.empty(), what);
    // Whatever the caller's array held is replaced; its count afterwards includes the terminator.
    array->Clear();
    array->Append(fragment.text.data(), (u32)fragment.text.size());
    *hadFocus = fragment.hadFocus;
}

void ChatEditOnFriendPost(const EventInfo* info, const void* payload) {
    // Only the header's code is read here, so the header's size is all that has to be checked.
    if (info->bytes < sizeof(EventPostHeader))
        return;
    const u32 code = ((const EventPostHeader*)payload)->code;
    if (code == FRIEND_POST_RESULT || code == FRIEND_POST_STATUS)
        ChatEditRebuildNameSet();
}

}  // namespace

// ---- History ----------------------------------------------------------------------------------------
void ChatEditAddHistory(const char16_t* line) {
    ASSERT_MSG(line && *line, "length");
    // Sending a recalled line unchanged adds no second copy: with A, B, C stored and B recalled
    // (position 1), sending B leaves three entries, while sending an edited B adds a fourth.
    // Browsing goes on until ChatEditHistoryReset.
    if (s_edit.browsing && s_edit.position < s_edit.history.size() && s_edit.history[s_edit.position] == line)
        return;
    s_edit.history.push_back(line);
    if (s_edit.history.size() > CHAT_EDIT_HISTORY) {
        // Dropping the oldest entry moves the others down by one index, so the position moves with
        // them to stay on the same line. At 0 its own line is the one that left, and 0 now means
        // the next oldest.
        s_edit.history.pop_front();
        if (s_edit.position)
            --s_edit.position;
    }
}

// Browsing starts one past the newest entry, so the first call gives the newest line. With three
// entries the calls give 2, 1, 0 and then 0 again, as the oldest repeats. The pointer belongs to
// the history and lasts until its entry is dropped.
const char16_t* ChatEditHistoryOlder() {
    if (s_edit.history.empty())
        return nullptr;
    if (!s_edit.browsing) {
        s_edit.browsing = true;
        s_edit.position = (u32)s_edit.history.size();
    }
    if (s_edit.position)
        --s_edit.position;
    return s_edit.history[s_edit.position].c_str();
}

const char16_t* ChatEditHistoryNewer() {
    if (!s_edit.browsing) {
        s_edit.browsing = true;
        s_edit.position = (u32)s_edit.history.size();
        return nullptr;
    }
    // From the newest entry the position steps past the end and null is returned, so that a
    // following ChatEditHistoryOlder gives the newest line again. Adding on the left side avoids
    // size() - 1, which would wrap for an empty history.
    if (s_edit.position + 1 >= s_edit.history.size()) {
        s_edit.position = (u32)s_edit.history.size();
        return nullptr;
    }
    return s_edit.history[++s_edit.position].c_str();
}

void ChatEditHistoryReset() {
    // Clearing the flag is what matters: both walking functions set the position anew when they
    // find browsing off.
    s_edit.browsing = false;
    s_edit.position = 0;
}

void ChatEditClearHistory() {
    s_edit.history.clear();
    ChatEditHistoryReset();
}

// ---- Whisper partners ---------------------------------------------------------------------------------
void ChatEditAddWhisperName(const char16_t* name) {
    if (!s_edit.active || !name || !*name)
        return;
    // A known partner moves to the back as the most recently used. The set of names stays the
    // same, so no rebuild follows, and the name set takes up the new order at its next rebuild.
    for (auto it = s_edit.partners.begin(); it != s_edit.partners.end(); ++it) {
        if (SameName(*it, name)) {
            // The string is moved out first because erasing from a deque invalidates the iterator.
            std::u16string partner = std::move(*it);
            s_edit.partners.erase(it);
            s_edit.partners.push_back(std::move(partner));
            return;
        }
    }
    if (s_edit.partners.size() == CHAT_EDIT_PARTNERS)
        s_edit.partners.pop_front();
    s_edit.partners.push_back(name);
    ChatEditRebuildNameSet();
}

const char16_t* ChatEditGetLastWhisperName() {
    return s_edit.partners.empty() ? nullptr : s_edit.partners.back().c_str();
}

// ---- Fragments -----------------------------------------------------------------------------------------
void ChatEditSetMessageFragment(const char16_t* text, u32 hadFocus) {
    SetFragment(&s_edit.message, text, hadFocus);
}
void ChatEditSetWhisperFragment(const char16_t* text, u32 hadFocus) {
    SetFragment(&s_edit.whisperName, text, hadFocus);
}
void ChatEditGetMessageFragment(TArray<char16_t>* array, u32* hadFocus) {
    GetFragment(s_edit.message, array, hadFocus, "s_fragmentMessage.Count()");
}
void ChatEditGetWhisperFragment(TArray<char16_t>* array, u32* hadFocus) {
    GetFragment(s_edit.whisperName, array, hadFocus, "s_fragmentWhisperName.Count()");
}

// ---- Name set --------------------------------------------------------------------------------------------
void ChatEditGetNameSet(TArray<char16_t>* array) {
    ASSERT_MSG(array, "packedEncodedTextSet");
    array->Clear();
    if (!s_edit.nameSet.empty())
        array->Append(s_edit.nameSet.data(), (u32)s_edit.nameSet.size());
}

void ChatEditActivate() {
    s_edit.active = true;
    // Changes to the lists were ignored while inactive, so the set is brought up to date here.
    ChatEditRebuildNameSet();
}

void ChatEditDeactivate() {
    s_edit.active = false;
}

// Packs whisper partners, party members, friends and guild members in that order, leaving out the
// player's own name. A name found in several sources is packed once for each.
void ChatEditRebuildNameSet() {
    if (!s_edit.active)
        return;
    std::vector<char16_t> set;
    const char16_t* ownName = GuildCliGetPlayerName();
    const std::u16string own = ownName ? ownName : u"";
    for (const std::u16string& partner : s_edit.partners) {
        if (partner != own)
            AppendName(&set, partner.c_str());
    }
    // Party members are told from the player by id; the other three sources carry only names and
    // are compared with the own name.
    const u32 localPlayer = MissionCliGetPlayerId();
    const u32 players = PartyCliGetPlayerCount(0);
    for (u32 i = 0; i < players; ++i) {
        const PartyCliPlayerEntry* member = PartyCliGetPlayer(0, i);
        ASSERT_MSG(member, "member");
        // A member who is not active (gone from the game) is no one to whisper to.
        if (member->playerId == localPlayer || !(member->flags & PARTY_PLAYER_FLAG_ACTIVE))
            continue;
        const char16_t* charName = CharCliPlayerGetCharName(member->playerId);
        if (!charName)
            continue;
        char16_t name[CHAT_NAME_CHARS];
        // A bracketed suffix is cut off, which can leave nothing, as for a name that starts with a
        // bracket.
        ChatCopyNameToken(name, charName, CHAT_NAME_CHARS);
        if (name[0])
            AppendName(&set, name);
    }
    u32 cursor = 0;
    while (const FriendEntry* entry = FriendCliNext(&cursor)) {
        if (entry->status != 0 && own != entry->characterName)
            AppendName(&set, entry->characterName);
    }
    // The guild walk needs a cursor of its own start, not the value the friend walk ended with.
    cursor = 0;
    while (const GuildCliMemberInfo* member = GuildCliNextMember(&cursor)) {
        if (member->status != 0 && own != member->characterName)
            AppendName(&set, member->characterName);
    }
    // An unchanged set is not broadcast, so frequent friend posts cost the frames nothing.
    if (set == s_edit.nameSet)
        return;
    // The new set is stored before the broadcast, so a receiver that calls ChatEditGetNameSet gets
    // the same names. The payload points into the stored set and is good only until that set
    // changes.
    s_edit.nameSet.swap(set);
    const ChatNameSetMsg payload = {s_edit.nameSet.data(), (u32)s_edit.nameSet.size()};
    FrameBroadcast(CHAT_MSG_NAME_SET, (void*)&payload, nullptr);
}

// ---- Life -------------------------------------------------------------------------------------------------
void ChatEditReset() {
    s_edit.partners.clear();
    ChatEditClearHistory();
    // One terminator, not an empty vector, which GetFragment would refuse.
    s_edit.message.text.assign(1, 0);
    s_edit.whisperName.text.assign(1, 0);
    // Takes the cleared partners out of the set if the edit is active; otherwise the set waits for
    // the next activation.
    ChatEditRebuildNameSet();
    if (s_edit.handler) {
        EventUnregisterHandler(EVENT_POST, ChatEditOnFriendPost);
        s_edit.handler = false;
    }
}

void ChatEditRegisterHandler() {
    // The flag keeps a repeated call from registering the handler twice.
    if (!s_edit.handler) {
        // Below the friend lists' handler (priority 0), so that the set is rebuilt from the lists as
        // the record left them, whichever of the two joined the event context first.
        EventRegisterHandler(EVENT_POST, ChatEditOnFriendPost, -1);
        s_edit.handler = true;
    }
}
