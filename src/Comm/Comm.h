// The communication client: chat lines to the game server, the last 16 sent lines for the
// authentication server, chat-log lines posted inside the client, and the texts of the
// authentication server's chat and friend result codes.
//
//   CommCliSendChat        sends a line as message 0x64 and keeps it in the history
//   CommCliPostMessage     shows a system or error line in the chat (UI_MSG_CHAT_POST)
//   CommCliResetHistory    frees the history and restarts it at slot 0 (leaving a game server)
//   CommCliClearHistory    frees the history, keeping the write index (entering the game screen)
//   CommCliGetErrorText    the text id of an authentication result code
//   CommCliSetProcs        the network and name calls (tests install recording ones)
//
// Message 0x106 {u32 index} from the game server hands the line of a history slot to the
// authentication server. Game thread only.
#pragma once

#include "Base/Os/Types.h"

struct MsgConn;

constexpr u32 COMM_TYPES = 15;
constexpr u32 COMM_HISTORY = 16;
constexpr u32 COMM_CHAT_CHARS = 138;  // terminator included
constexpr u32 COMM_TYPE_SYSTEM = 10;

// Without a game connection the line is logged as not sent and neither sent nor kept.
void CommCliSendChat(const char16_t* text, u32 target);
// codedText must be a valid coded string (asserted); player ids (parameter kinds 13-15) become
// the players' names. Asserts "commType < COMM_TYPES".
void CommCliPostMessage(u32 commType, const char16_t* codedText);
void CommCliResetHistory();
void CommCliClearHistory();
u32  CommCliGetErrorText(u32 code);

struct CommCliProcs {
    MsgConn* (*getConn)();                          // the game connection, or null
    i32 (*sendAuthChat)(const char16_t* text);     // authentication message 17
    const char16_t* (*playerGetName)(u32 playerId);  // a player's name as a coded string, or null
};
void CommCliSetProcs(const CommCliProcs* procs);  // null restores the real ones
const char16_t* CommCliGetHistoryForTest(u32 slot);  // the kept line, or null
