/*
 * Keeps a ring of chat lines and turns posted records into new lines of the chat. A record enters
 * through ChatLogOnPost, which checks its size and passes it to ChatOnPostForTest; the handler
 * chosen there checks the length, copies the units out, refuses control units and posts a coded
 * line. Whispers also go through the chat filter and wait in a bounded queue until
 * ChatLogSetDeliver turns delivery on. Stored lines come in by ChatLogAdd and are read oldest
 * first by ChatLogGetNext, on which the dump to a text file is built. This state lives in s_log,
 * so ChatStart has to come first, and ChatStop discards it.
 */
#include "Chat/Chat.h"

#include "Base/Os/Err.h"
#include "Base/Os/Install.h"
#include "Base/Os/OsFileWrite.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Comm/Comm.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Friend/FriendCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/GcState.h"
#include "Net/Cli/NetGameClient.h"
#include "Party/Cli/PartyCli.h"
#include "Trade/Cli/TradeCli.h"

#include <cstring>
#include <deque>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The chat edit's post handler (ChatEdit.cpp), registered for the log's lifetime.
void ChatEditRegisterHandler();
// Empties the chat edit's sent-line history and ends browsing (ChatEdit.cpp).
void ChatEditClearHistory();
namespace {

// ---- Posted records ------------------------------------------------------------------------------
constexpr u32 WHISPER_HEADER_BYTES = 4 + CHAT_NAME_CHARS * 2;  // value, sender name; the text follows
constexpr u32 RESULT_NAME_CHARS    = 512;
// Counted from the data after the post header: 8 + 512 * 2 = 1032.
constexpr u32 RESULT_TEXT_AT       = 8 + RESULT_NAME_CHARS * 2;  // byte 1044 of the whole record
constexpr u32 RESULT_TEXT_CHARS    = 512;

// ---- The log ---------------------------------------------------------------------------------------
struct Entry {
    u32            type;
    // Taken from TimeGetFileTime when the line is added, unlike the millisecond times of
    // RecentSender.
    u64            time;
    std::u16string text;
};

// The sender is kept as received, the text as the filter left it.
struct Whisper {
    std::u16string sender;
    std::u16string text;
};

// The time is the TimeGetMs value of the sender's latest delivered whisper.
struct RecentSender {
    std::u16string name;
    u32            time;
};

struct ChatLog {
    // The slot the next line goes to. Once the ring is full, this is also the slot of the oldest
    // line.
    u32                                    writeIndex = 0;
    // Nonzero while whispers are shown on arrival. It starts at 0, so whispers are held until
    // ChatLogSetDeliver is called.
    u32                                    deliver = 0;
    std::unique_ptr<Entry>                 entries[CHAT_LOG_LINES];
    std::list<RecentSender>                recent;  // in last-use order, oldest first
    // Each recent sender's place in the list, so that a whisper finds its sender without a walk.
    std::unordered_map<std::u16string, std::list<RecentSender>::iterator> recentByName;
    // While the chat window is not ready (the character select, a map load) a server's whispers
    // wait here: at most CHAT_HELD_WHISPERS, the oldest giving way, one Error line until delivery.
    std::deque<Whisper>                    held;
    bool                                   heldDropped = false;
};

// Null while the chat is stopped; functions that can be called at such a time test it first.
std::unique_ptr<ChatLog> s_log;

// ---- Calls out ---------------------------------------------------------------------------------------
void PlaySoundId(u32 fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    SndPlay(path, SND_FLAG_NO_HANDLE);
}

void DecodeAsync(const char16_t* coded, void (*done)(void*, const char16_t*), void* param) {
    TextDecodeAsync(coded, done, param);
}

u32 Login() {
    return NetGameClientLogin(nullptr, nullptr, nullptr);
}

const char16_t* FindCharacter(const u8 id[16]) {
    // Static because the returned name points into it. The next call overwrites it, so callers
    // copy the name at once.
    static GcCharacterEntry s_entry;
    for (u32 i = 0; NetGameClientGetCharacterByIndex(i, &s_entry); ++i) {
        if (!std::memcmp(s_entry.id, id, 16))
            return s_entry.name;
    }
    return nullptr;
}

u32 ServerFilterPending() {
    return NetGameClientGetServerFileState() != 0 ? 1 : 0;
}

const ChatProcs s_realProcs = {PlaySoundId, DecodeAsync, Login, FindCharacter, ServerFilterPending};
// Calls that leave the chat log by this table can be replaced through ChatSetProcsForTest.
ChatProcs       s_procs = s_realProcs;
ChatPrefProcs   s_pref = {};

u32 PrefFlag(u32 pref) {
    // Without preference procedures each flag reads as 0: no whisper limit and no hidden channel.
    return s_pref.getFlag ? s_pref.getFlag(pref) : 0;
}

u32 FilterLevel() {
    // Level 1 when nobody supplies one, because level 0 would make ChatFilterApply skip the
    // server's word list.
    return s_pref.chatFilterLevel ? s_pref.chatFilterLevel() : 1;
}

void Post(u32 commType, const char16_t* coded) {
    CommCliPostMessage(commType, coded);
}

// A name of at most 19 units read within room units and ended there.
std::u16string ReadName(const char16_t* from, u32 room) {
    std::u16string name;
    // The bounds are tested before the unit is read, so a name without a terminator ends at its
    // limit.
    for (u32 n = 0; n < room && n < CHAT_NAME_CHARS - 1 && from[n]; ++n)
        name += from[n];
    return name;
}

// Text read within room units (the record's end), ended there.
std::u16string ReadText(const char16_t* from, u32 room) {
    std::u16string text;
    for (u32 n = 0; n < room && from[n]; ++n)
        text += from[n];
    return text;
}

// Copies the bytes because the data need not be aligned for a u32. It checks no bounds: callers
// make sure of the length with LongEnough first.
u32 ReadWord(const u8* data, u32 at) {
    u32 v;
    std::memcpy(&v, data + at, 4);
    return v;
}

// Longer records pass, and the handlers ignore what they do not read.
bool LongEnough(u32 kind, u32 bytes, u32 need) {
    if (bytes >= need)
        return true;
    LogMsg(LOG_ERROR, "Chat: post record %u of %u bytes is shorter than its %u", kind, bytes, need);
    return false;
}

// Names and texts of a record become literal text of coded lines: a record with a unit that
// literal text cannot hold is dropped.
bool LiteralText(u32 kind, const char16_t* text) {
    if (!TextFindControlUnit(text))
        return true;
    LogMsg(LOG_ERROR, "Chat: post record %u holds a control unit in its text; dropped", kind);
    return false;
}

// ---- Whispers ---------------------------------------------------------------------------------------
bool SenderAllowed(const std::u16string& sender) {
    // With the limit off everyone passes. With it on, a sender passes as a party member or through
    // a friend list entry whose category allows it.
    if (!PrefFlag(CHAT_PREF_WHISPER_LIMIT))
        return true;
    // A player id of 0 means that no such player is known here, and the decision falls to the
    // friend list.
    if (const u32 playerId = CharCliPlayerFindByName(sender.c_str())) {
        u32 index = 0;
        if (PartyCliFindPlayer(0, playerId, &index))
            return true;
    }
    const FriendEntry* entry = FriendCliFindByName(sender.c_str());
    if (!entry)
        return false;
    // Two categories pass outright; the third passes only while the sender is the current trade
    // partner.
    const auto passes = [&](const FriendEntry* e) {
        if (e->category == FRIEND_CATEGORY_FRIEND || e->category == FRIEND_CATEGORY_LOCAL_A)
            return true;
        return e->category == FRIEND_CATEGORY_LOCAL_B && TradeCliIsPartner(sender.c_str());
    };
    if (passes(entry))
        return true;
    // One character may stand in several entries (a friend's current character also kept on a list
    // here): any of them that lets the sender through does.
    u32 cursor = 0;
    // The first entry found by name has already failed, so it is skipped and only the others of
    // the same name are tried.
    while (const FriendEntry* other = FriendCliNext(&cursor)) {
        if (other != entry && !StrCmp(other->characterName, sender.c_str()) && passes(other))
            return true;
    }
    return false;
}

// Grows by one for each delivered whisper whose sender is still in the recent list, whatever the
// length of the list.
u64 s_chatRecentSenderSteps = 0;  // ChatRecentSenderStepsForTest

void Deliver(const Whisper& whisper) {
    // Tested at delivery and not on arrival, so a held whisper is judged by the preference and the
    // lists as they are when it would be shown.
    if (!SenderAllowed(whisper.sender))
        return;
    const u32 now = TimeGetMs();
    std::list<RecentSender>& recent = s_log->recent;
    auto& byName = s_log->recentByName;
    // The list is in order of last use, so the walk can stop at the first sender still recent. The
    // unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
    // it gives 32.
    while (!recent.empty() && now - recent.front().time >= CHAT_RECENT_SENDER_MS) {
        // The map entry goes first, since its key is read from the list element removed next.
        byName.erase(recent.front().name);
        recent.pop_front();
    }
    if (const auto found = byName.find(whisper.sender); found == byName.end()) {
        recent.push_back({whisper.sender, now});
        byName.emplace(whisper.sender, std::prev(recent.end()));
        // Played for a sender with no delivered whisper within the last CHAT_RECENT_SENDER_MS, not
        // for each whisper of a running exchange.
        s_procs.playSound(CHAT_SOUND_NEW_CORRESPONDENT);
    } else {
        ++s_chatRecentSenderSteps;
        found->second->time = now;
        // Splicing relinks the same list node at the end, so the iterator kept in the map stays
        // valid.
        recent.splice(recent.end(), recent, found->second);
    }
    ChatEditAddWhisperName(whisper.sender.c_str());
    // Posted last, because the line may lead to a call of ChatStop, which frees the lists used
    // above.
    Post(CHAT_COMM_TYPE_WHISPER, TextEncodeIdParams(CHAT_TEXT_WHISPER, {{TEXT_PARAM_LITERAL_1, whisper.sender.c_str()},
                                                                         {TEXT_PARAM_LITERAL_1 + 1, whisper.text.c_str()}}));
}

void OnWhisper(const u8* data, u32 bytes) {
    if (!LongEnough(CHAT_POST_WHISPER, bytes, WHISPER_HEADER_BYTES))
        return;
    // The spare unit stays zero and closes the text. With 10 bytes after the header the vector has
    // 6 units and 5 are copied; an odd last byte is left out.
    std::vector<char16_t> name(CHAT_NAME_CHARS), text((bytes - WHISPER_HEADER_BYTES) / 2 + 1);
    // One unit less than the field is copied, so the name is terminated even if the record's field
    // is full.
    std::memcpy(name.data(), data + 4, (CHAT_NAME_CHARS - 1) * 2);
    std::memcpy(text.data(), data + WHISPER_HEADER_BYTES, (text.size() - 1) * 2);
    const std::u16string sender = ReadName(name.data(), CHAT_NAME_CHARS);
    // Checked before filtering and queueing, so that held whispers already fit into a coded line.
    if (!LiteralText(CHAT_POST_WHISPER, sender.c_str()) || !LiteralText(CHAT_POST_WHISPER, text.data()))
        return;
    // The filter works on a copy that only decides whether the whisper is dropped. The received
    // name goes on, since friend lookups and replies need it unaltered by censoring.
    std::u16string filteredName = sender;
    filteredName.push_back(0);
    const u32 level = FilterLevel();
    ChatFilterApply(filteredName.data(), level);
    ChatFilterApply(text.data(), level);
    // An emptied first unit is how the filter reports a suppressed text. A whisper that came with
    // an empty name or text ends here too.
    if (!filteredName[0] || !text[0])
        return;
    Whisper whisper{sender, text.data()};
    if (s_log->deliver) {
        Deliver(whisper);
        return;
    }
    // At the limit the oldest whisper makes room for the new one. The flag allows one log line for
    // the whole wait, however many are dropped.
    if (s_log->held.size() >= CHAT_HELD_WHISPERS) {
        if (!s_log->heldDropped)
            LogMsg(LOG_ERROR, "Chat: %u whispers are held; the oldest give way to new ones", CHAT_HELD_WHISPERS);
        s_log->heldDropped = true;
        s_log->held.pop_front();
    }
    s_log->held.push_back(std::move(whisper));
}

// ---- Results of chat and friend operations ------------------------------------------------------------
void OnResult(const u8* data, u32 bytes) {
    // The name field has room for 512 units, but only its first CHAT_NAME_CHARS are required, so a
    // record may end inside the field and then has no text.
    if (!LongEnough(CHAT_POST_RESULT, bytes, 8 + CHAT_NAME_CHARS * 2))
        return;
    const u32 code = ReadWord(data, 0);
    const u32 number = ReadWord(data, 4);
    std::vector<char16_t> nameUnits(CHAT_NAME_CHARS);
    std::memcpy(nameUnits.data(), data + 8, (CHAT_NAME_CHARS - 1) * 2);
    const std::u16string name = ReadName(nameUnits.data(), CHAT_NAME_CHARS);
    std::u16string text;
    // The text exists only beyond byte 1032 of the data. A record of 1042 bytes gives 5 units and
    // the spare zero that closes them.
    if (bytes > RESULT_TEXT_AT) {
        std::vector<char16_t> units((bytes - RESULT_TEXT_AT) / 2 + 1);
        std::memcpy(units.data(), data + RESULT_TEXT_AT, (units.size() - 1) * 2);
        // The spare unit is not counted as room, and a longer text is cut at 512 units.
        text = ReadText(units.data(), std::min<u32>((u32)units.size() - 1, RESULT_TEXT_CHARS));
    }
    if (!LiteralText(CHAT_POST_RESULT, name.c_str()) || !LiteralText(CHAT_POST_RESULT, text.c_str()))
        return;
    const u32 textId = CommCliGetErrorText(code);
    // Code 118 gets this line in addition: the handler goes on and posts the general line at the
    // end as well.
    if (code == 118)
        Post(COMM_TYPE_SYSTEM, TextEncodeIdParams(CHAT_TEXT_NOT_ONLINE, {{TEXT_PARAM_LITERAL_1, name.c_str()}}));
    // For these two codes the record's name joins the whisper partners, or moves to their end if
    // already there.
    if (code == 118 || code == 2)
        ChatEditAddWhisperName(name.c_str());
    // This code starts a login instead of posting a line.
    if (code == 123) {
        s_procs.login();
        return;
    }
    // The frames are told as well; the general line below still follows.
    if (code == 231) {
        const u32 payload[3] = {0, 0, 1};
        FrameBroadcast(CHAT_MSG_SERVICE_NOTICE, (void*)payload, nullptr);
    }
    Post(COMM_TYPE_SYSTEM, TextEncodeIdParams(textId, {{TEXT_PARAM_VALUE_1, number},
                                                        {TEXT_PARAM_LITERAL_1, name.c_str()},
                                                        {TEXT_PARAM_LITERAL_1 + 1, text.c_str()}}));
}

void OnOperation(const u8* data, u32 bytes) {
    // Eight bytes are required although only the first word is used; the text starts after the
    // second.
    if (!LongEnough(CHAT_POST_OPERATION, bytes, 8))
        return;
    const u32 code = ReadWord(data, 0);
    std::u16string text;
    if (bytes > 8) {
        std::vector<char16_t> units((bytes - 8) / 2 + 1);
        std::memcpy(units.data(), data + 8, (units.size() - 1) * 2);
        text = ReadText(units.data(), std::min<u32>((u32)units.size() - 1, RESULT_TEXT_CHARS));
    }
    if (!LiteralText(CHAT_POST_OPERATION, text.c_str()))
        return;
    // Code 0 is success and has a text of its own, while the others go through the error table.
    const u32 textId = code ? CommCliGetErrorText(code) : CHAT_TEXT_OPERATION_DONE;
    Post(COMM_TYPE_SYSTEM, TextEncodeIdParams(textId, {{TEXT_PARAM_LITERAL_1, text.c_str()}}));
}

void ChatLogOnPost(const EventInfo* info, const void* payload) {
    // The header must fit before its fields are read. This also keeps the subtraction in the next
    // check from wrapping below zero.
    if (info->bytes < sizeof(EventPostHeader))
        return;
    const EventPostHeader* header = (const EventPostHeader*)payload;
    if (header->bytes > info->bytes - sizeof(EventPostHeader))
        return;
    // Real posts and tests share this path, and the handlers see only the data after the header.
    ChatOnPostForTest(header->code, header + 1, header->bytes);
}

// ---- Dump ---------------------------------------------------------------------------------------------
constexpr char DUMP_FOLDER[] = "ChatDumps";

// A path of the system's form back in the program's, as the path layer reads it (a character
// outside the basic plane whole).
std::u16string Wide(const std::string& sys) {
    // UTF-8 needs at least as many bytes as the UTF-16 text has units (a four-byte character
    // becomes two), so the byte count plus a terminator is room enough.
    std::vector<char16_t> units(sys.size() + 1);
    StrUtf8DecodeWhole(units.data(), sys.c_str(), STR_UNBOUNDED, (u32)units.size());
    return units.data();
}

// A path as a posted line shows it: a unit below STRING_CHAR_FIRST, which literal text cannot hold
// (a folder may be named with one), becomes U+FFFD.
std::u16string Shown(const std::string& sys) {
    std::u16string shown = Wide(sys);
    for (char16_t& c : shown) {
        if (c < STRING_CHAR_FIRST)
            c = 0xFFFD;
    }
    return shown;
}

// The dump folder in the system's form, made when missing; false when it cannot be.
bool DumpFolder(std::string* folder) {
    char16_t base[MAX_PATH];
    InGetUserDataPath(base, MAX_PATH);
    char sys[PATH_SYS_BYTES];
    // Without a user data path there is no place for a dump, and the caller gives up without a
    // message.
    if (!base[0] || !PathToSys(sys, base, sizeof(sys)))
        return false;
    *folder = std::string(sys) + "/" + DUMP_FOLDER;
    return PathCreateDirectory(Wide(*folder).c_str(), PATH_CREATE_PARENTS) == 0;
}

// The next free number of the folder; 0 when none is free (text 37651 then posted).
u32 DumpNextNumber(const std::string& folder) {
    bool used[CHAT_DUMP_NUMBERS] = {};
    // Number 0 is the answer for a full folder, so it must not count as free.
    used[0] = true;
    u32 highest = 0;
    TArray<PathFileEntry> found;
    PathFindFiles(&found, Wide(folder + "/vy???.txt").c_str(), PATH_FIND_FILES);
    for (const PathFileEntry& entry : found) {
        const char16_t* name = PathGetFileName(entry.path);
        const u32 length = StrLen(name);
        // Three digits and the four units of ".txt" must fit, or the pointer below would start
        // before the name.
        if (length < 4 + 3)
            continue;
        u32 number = 0;
        // Reads the three units before the extension and stops at the first that is no digit:
        // "vy042.txt" gives 42, "vy1ab.txt" gives 1.
        for (const char16_t* p = name + length - 7; p < name + length - 4 && *p >= '0' && *p <= '9'; ++p)
            number = number * 10 + (*p - '0');
        if (number < CHAT_DUMP_NUMBERS) {
            used[number] = true;
            highest = std::max(highest, number);
        }
    }
    // One past the highest number is preferred, so dumps stay in order of age: with 1, 2 and 5
    // present the next is 6. Gaps such as 3 are filled only when the top number is taken.
    u32 next = highest + 1;
    if (next < CHAT_DUMP_NUMBERS)
        return next;
    for (next = 1; next < CHAT_DUMP_NUMBERS; ++next) {
        if (!used[next])
            return next;
    }
    Post(COMM_TYPE_SYSTEM, TextEncodeIdParams(CHAT_TEXT_DUMP_FULL, {{TEXT_PARAM_LITERAL_1, Shown(folder).c_str()}}));
    return 0;
}

// Receives the decoded log from ChatLogDump and writes it as the next numbered file. A null text,
// a folder that cannot be made or a folder without a free number ends it with no file.
void DumpWrite(void*, const char16_t* text) {
    if (!text)
        return;
    std::string folder;
    if (!DumpFolder(&folder))
        return;
    const u32 number = DumpNextNumber(folder);
    if (!number)
        return;
    char name[16];
    snprintf(name, sizeof(name), "/vy%03u.txt", number);
    const std::string target = folder + name;
    std::vector<u8> bytes;
    // Writes the low byte first whatever the machine's own order: 0x20AC becomes AC 20.
    const auto unit = [&](char16_t c) {
        bytes.push_back((u8)c);
        bytes.push_back((u8)(c >> 8));
    };
    for (const char16_t* p = text; *p; ++p) {
        // A line feed gets a carriage return before it, so 10 is written as 13, 10.
        if (*p == 10)
            unit(13);
        unit(*p);
    }
    // The terminator is part of the file.
    unit(0);
    // Written under a temporary name and renamed into place, so that a failed write leaves no
    // partial dump. The whispers in it are the player's correspondence: the file is the user's
    // alone, as the folder may be readable by others.
    if (!OsFileWriteReplace(Wide(target).c_str(), bytes.data(), (u32)bytes.size(), OS_FILE_WRITE_PRIVATE))
        return;
    Post(COMM_TYPE_SYSTEM, TextEncodeIdParams(CHAT_TEXT_DUMP_WRITTEN, {{TEXT_PARAM_LITERAL_1, Shown(target).c_str()}}));
}

}  // namespace

// ---- Life -------------------------------------------------------------------------------------------
void ChatStart() {
    // A second start keeps the log and its one handler, while the chat edit below is reset each
    // time.
    if (!s_log) {
        s_log = std::make_unique<ChatLog>();
        EventRegisterHandler(EVENT_POST, ChatLogOnPost, 0);
    }
    // The reset unregisters the chat edit's post handler, so the registration has to come after
    // it.
    ChatEditReset();
    ChatEditRegisterHandler();
    ChatEditSetMessageFragment(u"", 0);
    ChatEditSetWhisperFragment(u"", 0);
}

void ChatStop() {
    if (s_log) {
        // The handler goes before the log it serves.
        EventUnregisterHandler(EVENT_POST, ChatLogOnPost);
        s_log.reset();
    }
    ChatEditReset();
}

void ChatClearAll() {
    if (s_log) {
        // The recent senders and the delivery state are kept; only lines, held whispers and the
        // sent-line history go.
        for (std::unique_ptr<Entry>& entry : s_log->entries)
            entry.reset();
        s_log->writeIndex = 0;
        // Whispers held for the account that leaves were sent to it, not to the next one.
        s_log->held.clear();
        s_log->heldDropped = false;
    }
    ChatEditClearHistory();
}

// ---- Log --------------------------------------------------------------------------------------------
u32 ChatLogAdd(const char16_t* text, u32 commType) {
    ASSERT_MSG(commType < COMM_TYPES, "commType < COMM_TYPES");
    // A return of 0 means that nothing was stored: the chat is stopped, the type is not logged or
    // there is no text.
    if (!s_log || commType == CHAT_COMM_TYPE_NOT_LOGGED || !text)
        return 0;
    // Replacing the pointer frees the line that held the slot, which in a full ring is the oldest.
    s_log->entries[s_log->writeIndex] = std::make_unique<Entry>(Entry{commType, TimeGetFileTime(), text});
    s_log->writeIndex = (s_log->writeIndex + 1) % CHAT_LOG_LINES;
    return 1;
}

// The caller starts with index 0 and passes it back unchanged for each further line; null ends the
// walk with type COMM_TYPES. The index counts from the write position, so no line should be added
// during a walk.
const char16_t* ChatLogGetNext(u32* index, u32* type, u64* time) {
    if (s_log) {
        for (u32 i = *index; i < CHAT_LOG_LINES; ++i) {
            // Starting at the write position gives the oldest line first, also in a ring not yet
            // full: with 4 slots and lines in 0 to 2, the walk meets the empty slot 3, skips it
            // and goes on with 0, 1, 2.
            const Entry* entry = s_log->entries[(s_log->writeIndex + i) % CHAT_LOG_LINES].get();
            if (entry) {
                *index = i + 1;
                *type = entry->type;
                *time = entry->time;
                // The text belongs to the entry and lasts until its slot is overwritten or
                // cleared.
                return entry->text.c_str();
            }
        }
        *index = CHAT_LOG_LINES;
    }
    *type = COMM_TYPES;
    *time = 0;
    return nullptr;
}

u32 ChatLogGetChannelPref(u32 commType) {
    ASSERT_MSG(commType < COMM_TYPES, "commType < COMM_TYPES");
    // Maps a comm type to the number of the preference flag that hides it. Types 1 and 11 share
    // flag 9, so they are hidden together; a type without a flag cannot be hidden.
    switch (commType) {
        case 0: return 4;
        case 1: return 9;
        case 3: return 8;
        case 6: return 6;
        case 9: return 7;
        case 11: return 9;
        case 12: return 10;
        default: return CHAT_PREF_NONE;
    }
}

u32 ChatLogIsChannelHidden(u32 commType) {
    const u32 pref = ChatLogGetChannelPref(commType);
    // A set flag means hidden, so without preference procedures all channels show.
    return pref != CHAT_PREF_NONE && PrefFlag(pref) ? 1 : 0;
}

void ChatLogDump() {
    if (!s_log)
        return;
    TArray<char16_t> coded;
    u32 index = 0, type = 0;
    u64 time = 0;
    while (const char16_t* text = ChatLogGetNext(&index, &type, &time)) {
        // The dump follows the channel preferences of this moment, not those in force when the
        // line came.
        if (ChatLogIsChannelHidden(type))
            continue;
        // The lines are joined into one coded string, so a single decode yields the whole file
        // text in order.
        TextAppendCodedTo(&coded, text);
        TextAppendIdTo(&coded, CHAT_TEXT_LINE_END);
        TextAppendIdTo(&coded, CHAT_TEXT_LINE_END);
    }
    // With no line stored, or all of them hidden, no decode is started and no file is written.
    if (coded.Count() && coded[0])
        s_procs.decodeAsync(coded.Ptr(), DumpWrite, nullptr);
}

// ---- Whispers -----------------------------------------------------------------------------------------
void ChatLogSetDeliver(u32 deliver) {
    // Unlike ChatLogHoldWhispers, this may be called only between ChatStart and ChatStop.
    ASSERT_MSG(s_log, "s_log");
    s_log->deliver = deliver;
    if (!deliver)
        return;
    // Lets the next wait log its first dropped whisper again.
    s_log->heldDropped = false;
    // Each whisper leaves the queue as it is shown: its chat line may reach an interface that holds
    // the whispers again (it resets) or stops the chat, and the rest then wait or go with the log.
    while (s_log && s_log->deliver && !s_log->held.empty()) {
        // Moved into a local, since the log and its queue may be gone before Deliver returns.
        const Whisper whisper = std::move(s_log->held.front());
        s_log->held.pop_front();
        Deliver(whisper);
    }
}

void ChatLogHoldWhispers() {
    if (s_log)
        s_log->deliver = 0;
}

// ---- Names ---------------------------------------------------------------------------------------------
void ChatCopyNameToken(char16_t* dest, const char16_t* source, u32 destCharCount) {
    ASSERT_MSG(dest, "dest");
    ASSERT_MSG(source, "source");
    ASSERT_MSG(destCharCount, "destCharCount");
    const auto space = [](char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    u32 end = StrLen(source);
    // A bracket starts a suffix only at the beginning or after white space. "Ann (x)" is cut at
    // index 4 and trimmed to "Ann", "Ann(x)" stays whole, and "[x]" gives an empty name. Without a
    // suffix, trailing white space is kept.
    for (u32 i = 0; source[i]; ++i) {
        if ((source[i] == '(' || source[i] == '[') && (i == 0 || space(source[i - 1]))) {
            end = i;
            while (end && space(source[end - 1]))
                --end;
            break;
        }
    }
    // The count is asserted nonzero, so the subtraction cannot wrap; a longer name is cut to leave
    // room for the terminator.
    const u32 n = std::min(end, destCharCount - 1);
    std::memcpy(dest, source, n * sizeof(char16_t));
    dest[n] = 0;
}

// ---- Tables and seams -------------------------------------------------------------------------------------
void ChatSetPrefProcs(const ChatPrefProcs* procs) {
    // The table is copied, so the caller's need not outlive the call. Null returns to the defaults
    // in PrefFlag and FilterLevel.
    s_pref = procs ? *procs : ChatPrefProcs{};
}

void ChatSetProcsForTest(const ChatProcs* procs) {
    // Null puts the real procedures back.
    s_procs = procs ? *procs : s_realProcs;
}

u64 ChatRecentSenderStepsForTest() {
    return s_chatRecentSenderSteps;
}

void ChatOnPostForTest(u32 code, const void* data, u32 bytes) {
    // Records that come while the chat is stopped are dropped, and the handlers can therefore use
    // s_log unchecked.
    if (!s_log)
        return;
    const u8* p = (const u8*)data;
    switch (code) {
        case CHAT_POST_WHISPER:
            OnWhisper(p, bytes);
            break;
        case CHAT_POST_RESULT:
            OnResult(p, bytes);
            break;
        case CHAT_POST_WHISPER_STATE:
            // The length test stands first because ReadWord checks nothing; a state of 0 posts no
            // line.
            if (LongEnough(code, bytes, 4) && ReadWord(p, 0))
                Post(CHAT_COMM_TYPE_WHISPER_STATE, TextEncodeId(CHAT_TEXT_WHISPER_STATE));
            break;
        case CHAT_POST_CHARACTER:
            if (LongEnough(code, bytes, 16)) {
                // The 16 bytes are an id to look up; one that matches no character of the account
                // posts nothing.
                if (const char16_t* name = s_procs.findCharacter(p)) {
                    // Copied at once, as the name may lie in the static entry of FindCharacter.
                    const std::u16string n = ReadName(name, CHAT_NAME_CHARS);
                    if (!LiteralText(code, n.c_str()))
                        break;
                    Post(COMM_TYPE_SYSTEM, TextEncodeIdParams(CHAT_TEXT_CHARACTER, {{TEXT_PARAM_LITERAL_1, n.c_str()}}));
                }
            }
            break;
        case CHAT_POST_OPERATION:
            OnOperation(p, bytes);
            break;
        case CHAT_POST_NOTICES:
            if (LongEnough(code, bytes, 4)) {
                const u32 number = ReadWord(p, 0);
                Post(COMM_TYPE_SYSTEM, TextEncodeIdParams(CHAT_TEXT_NOTICES, {{TEXT_PARAM_VALUE_1, number}}));
                // From 30 on, a second line follows the count: 29 posts one line, 30 posts two.
                if (number >= 30)
                    Post(COMM_TYPE_SYSTEM, TextEncodeId(CHAT_TEXT_NOTICES_MANY));
            }
            break;
        default:
            break;  // not for the chat log
    }
}

u32 ChatServerFilterPending() {
    // ChatFilterApply passes this function on as its question about the server's list, so the
    // answer too comes from the replaceable table.
    return s_procs.serverFilterPending();
}
