// The chat's memory on the game thread: the log of the last 512 chat lines with the chat dump,
// the authentication server's chat traffic (whispers and the results of chat and friend
// operations), and the chat filter that incoming text passes.
//
//   Life      ChatStart (the UI root enters the game screen), ChatStop, ChatClearAll (a logout)
//   Log       ChatLogAdd, ChatLogGetNext, ChatLogDump, ChatLogIsChannelHidden,
//             ChatLogGetChannelPref
//   Whispers  ChatLogHoldWhispers (the interface resets), ChatLogSetDeliver (the chat window is
//             ready); held whispers are delivered in arrival order, at most the last 512
//   Names     ChatCopyNameToken: a name without its trailing "(...)" or "[...]" part
//   Edit      ChatEditAddHistory, ChatEditHistoryOlder, ChatEditHistoryNewer, ChatEditHistoryReset,
//             ChatEditAddWhisperName, ChatEditGetLastWhisperName, the message and whisper-name
//             fragments, ChatEditGetNameSet, ChatEditActivate, ChatEditDeactivate,
//             ChatEditRebuildNameSet, ChatEditReset: the chat window's memory, kept apart from the
//             window so that it survives the window being rebuilt
//   Filter    ChatFilterApply: the built-in word tree, the player's "ChatFilter.ini" (re-read
//             when it changes, looked at once a second at most) and the server's list (section
//             "ChatFilter" of the message-of-the-day file, archive file 10)
//
// The network client posts the authentication server's records as EVENT_POST records; while
// the log exists it handles kinds 45 (a whisper), 46 (a whisper's or friend operation's
// result), 47, 48, 49 and 50. They are outside data: a record too short for its fields is
// dropped with an Error line and every name is read within its 20 units.
//
// The preferences the chat reads (the channel flags 4-10, the whisper limit 85 and the filter
// level) come through ChatPrefProcs, which the preferences fill when they start.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 CHAT_LOG_LINES        = 512;
constexpr u32 CHAT_NAME_CHARS       = 20;      // terminator included
constexpr u32 CHAT_RECENT_SENDER_MS = 180000;  // a new correspondent's sound is not repeated within
constexpr u32 CHAT_FILTER_CHECK_MS  = 1000;    // the player's filter file is looked at no more often
constexpr u32 CHAT_DUMP_NUMBERS     = 1000;    // "vy001.txt" .. "vy999.txt"
constexpr u32 CHAT_EDIT_HISTORY     = 50;      // sent lines kept for browsing
constexpr u32 CHAT_EDIT_PARTNERS    = 8;       // recent whisper partners
constexpr u32 CHAT_HELD_WHISPERS    = 512;     // whispers held back; the oldest give way

constexpr u32 CHAT_POST_WHISPER       = 45;  // {u32 value, name[20], text with terminator}
constexpr u32 CHAT_POST_RESULT        = 46;  // {u32 code, u32 number, name[512], text[512]}
constexpr u32 CHAT_POST_WHISPER_STATE = 47;  // {u32 value}
constexpr u32 CHAT_POST_CHARACTER     = 48;  // {block 16 the character's id}
constexpr u32 CHAT_POST_OPERATION     = 49;  // {u32 code, u32 number, text[512]}
constexpr u32 CHAT_POST_NOTICES       = 50;  // {u32 number}

constexpr u32 CHAT_PREF_WHISPER_LIMIT = 85;  // whispers only from party members and friends
constexpr u32 CHAT_PREF_NONE          = 108; // a comm type without a channel flag

constexpr u32 CHAT_COMM_TYPE_NOT_LOGGED    = 7;
constexpr u32 CHAT_COMM_TYPE_WHISPER_STATE = 13;
constexpr u32 CHAT_COMM_TYPE_WHISPER       = 14;

constexpr u32 CHAT_TEXT_LINE_END       = 2;      // appended twice after every dumped line
constexpr u32 CHAT_TEXT_WHISPER        = 1645;   // {literal 1 sender, literal 2 text}
constexpr u32 CHAT_TEXT_NOT_ONLINE     = 1917;   // {literal 1 name}
constexpr u32 CHAT_TEXT_WHISPER_STATE  = 1925;
constexpr u32 CHAT_TEXT_CHARACTER      = 1891;   // {literal 1 character name}
constexpr u32 CHAT_TEXT_OPERATION_DONE = 1890;   // {literal 1 text}
constexpr u32 CHAT_TEXT_NOTICES        = 1892;   // {value 1 number}
constexpr u32 CHAT_TEXT_NOTICES_MANY   = 1926;
constexpr u32 CHAT_TEXT_DUMP_WRITTEN   = 37650;  // {literal 1 the file's path}
constexpr u32 CHAT_TEXT_DUMP_FULL      = 37651;  // {literal 1 the folder's path}
constexpr u32 CHAT_SOUND_NEW_CORRESPONDENT = 152357;  // archive file id
constexpr u32 CHAT_MSG_SERVICE_NOTICE  = 0x1000014b;  // {0, 0, 1}: result code 231
constexpr u32 CHAT_MSG_NAME_SET        = 0x1000007e;  // ChatNameSetMsg
constexpr u32 CHAT_TEXT_NAME           = 8;      // {literal 1 name}: an entry of the name set

struct ChatNameSetMsg {
    const char16_t* set;    // coded texts, each with its terminator
    u32             units;  // terminators included
};

// ---- Life ---------------------------------------------------------------------------------------
// Makes the log (once) and registers its post handler in the active event context.
void ChatStart();
// Frees the log (held whispers, lines, recent senders) and unregisters its handler.
void ChatStop();
// Empties the log's lines, its held whispers and the chat edit's sent-line history (browsing
// ends); the log itself, its recent senders and the edit's partners and fragments stay. What one
// account said, and the whispers it was sent, are gone before the next one logs in.
void ChatClearAll();

// ---- Log ----------------------------------------------------------------------------------------
// Keeps a copy of the line unless commType is 7; 0 without a log. Asserts "commType < COMM_TYPES".
u32 ChatLogAdd(const char16_t* text, u32 commType);
// From slot *index (0 the oldest), the next kept line with its comm type and system time
// (100-ns units); *index ends one past it. Past the last line (or without a log): null, type 15
// and time 0.
const char16_t* ChatLogGetNext(u32* index, u32* type, u64* time);
// 1 when the comm type's channel flag is set (the channel is hidden); 0 for types without one.
u32 ChatLogIsChannelHidden(u32 commType);
// The channel flag of a comm type, CHAT_PREF_NONE for types without one.
u32 ChatLogGetChannelPref(u32 commType);
// Writes the shown lines to the next free "vy%03u.txt" of the folder "ChatDumps" in the user's
// data folder (UTF-16LE, CRLF line ends, a final NUL unit); posts text 37650 with the file's path,
// or 37651 with the folder's when every number is taken. A folder or file that cannot be made
// posts nothing and leaves no partial file.
void ChatLogDump();

// ---- Whispers -----------------------------------------------------------------------------------
void ChatLogSetDeliver(u32 deliver);  // 1: shows the held whispers; asserts the log exists ("s_log")
void ChatLogHoldWhispers();

// ---- Names --------------------------------------------------------------------------------------
// Copies source up to the first space-separated token that starts with '(' or '[' (the spaces
// before it left out), at most destCharCount - 1 characters and a terminator.
void ChatCopyNameToken(char16_t* dest, const char16_t* source, u32 destCharCount);

// ---- Edit ---------------------------------------------------------------------------------------
// A line that is not empty ("length"); while browsing, the line last recalled is not added again.
// Beyond 50 lines the oldest goes.
void ChatEditAddHistory(const char16_t* line);
// Not browsing: starts after the newest line and returns it (null for an empty history); then each
// older line, the oldest again once reached.
const char16_t* ChatEditHistoryOlder();
// Not browsing: starts after the newest line and returns null; then each newer line, null past the
// newest.
const char16_t* ChatEditHistoryNewer();
void ChatEditHistoryReset();  // ends browsing
// Only while active: a known partner (the first 20 units compared) becomes the most recent; a new
// one is added (the least recently used of eight gives way) and the name set is rebuilt.
void ChatEditAddWhisperName(const char16_t* name);
const char16_t* ChatEditGetLastWhisperName();  // null without partners
void ChatEditSetMessageFragment(const char16_t* text, u32 hadFocus);
void ChatEditSetWhisperFragment(const char16_t* text, u32 hadFocus);
void ChatEditGetMessageFragment(TArray<char16_t>* array, u32* hadFocus);
void ChatEditGetWhisperFragment(TArray<char16_t>* array, u32* hadFocus);
// The completion names as coded texts of text 8, each with its terminator: whisper partners (least
// recently used first), the own party's active players but the local one, online friends and
// online guild members; the player's own name left out. Broadcast (CHAT_MSG_NAME_SET) when it changes.
void ChatEditGetNameSet(TArray<char16_t>* array);
void ChatEditActivate();    // then rebuilds the name set
void ChatEditDeactivate();
void ChatEditRebuildNameSet();  // nothing while inactive
// Frees the partners and the history, ends browsing, empties the fragments, rebuilds the name set
// (nothing while inactive) and unregisters the edit's post handler.
void ChatEditReset();

// ---- Filter -------------------------------------------------------------------------------------
// Filters text in place at level 0-3; a suppressed line becomes empty, censored words '-'.
void ChatFilterApply(char16_t* text, u32 level);

// ---- Preferences (filled by the preferences at start) ---------------------------------------------
struct ChatPrefProcs {
    u32 (*getFlag)(u32 pref);    // unfilled: no flag is set
    u32 (*chatFilterLevel)();    // PrefGetChatFilterLevel; unfilled: 1
};
void ChatSetPrefProcs(const ChatPrefProcs* procs);  // null empties the table

// ---- Test seams -----------------------------------------------------------------------------------
struct ChatProcs {
    void (*playSound)(u32 fileId);                  // SndPlay of the file with SND_FLAG_NO_HANDLE
    void (*decodeAsync)(const char16_t* coded, void (*done)(void* param, const char16_t* text), void* param);
    u32 (*login)();                                 // NetGameClientLogin with no arguments
    const char16_t* (*findCharacter)(const u8 id[16]);  // a character of the account by id, or null
    u32 (*serverFilterPending)();                   // NetGameClientServerFilterPending
};
void ChatSetProcsForTest(const ChatProcs* procs);  // null restores the real calls
void ChatOnPostForTest(u32 code, const void* data, u32 bytes);
// The filter's state is forgotten (the lists are loaded again on the next line).
void ChatFilterResetForTest();
// The recent senders the whispers found (by their index, not by a walk of every one) since the start.
u64 ChatRecentSenderStepsForTest();
