// Message channels: the send and receive tables of one protocol, registered by the modules at
// start-up and held by every connection of that protocol.
//
//   MsgChannelRegister, MsgChannelUnregister   fill and retire a protocol's tables
//   MsgChannelAcquire, MsgChannelRelease       a connection's reference
//   MsgChannelGetSendDef, MsgChannelGetRecvDef lookups by message id (direct indexing, no lock)
//   MsgChannelValidate                         the layout rules and the decoded size
//
// Layouts are our own data: every broken layout rule, a duplicate id or a registration into a
// channel that a connection holds stops the program with the rule's text. Registration may run
// from static initialisers (the registry and its lock are made on first use) and at network
// start-up; the registry is released at exit.
#pragma once

#include "Net/Msg/MsgField.h"

struct MsgChannel;

constexpr u32 MSG_PROTOCOL_GAME = 0;
constexpr u32 MSG_PROTOCOL_AUTH = 3;

// Finds or creates the channel of (protocol, ownerKey) and adds the definitions; asserts on any
// layout rule, a duplicate id, or a channel in use by a connection.
void MsgChannelRegister(u32 protocol, const void* ownerKey, const MsgSendDef* sendDefs, u32 sendCount,
                        const MsgRecvDef* recvDefs, u32 recvCount);
// Takes the channel out of the registry and drops the registry's reference; nothing when absent.
void MsgChannelUnregister(u32 protocol, const void* ownerKey);

// The channel with one more reference and its largest decoded size, or null when unregistered.
MsgChannel* MsgChannelAcquire(u32 protocol, const void* ownerKey, u32* largestDecodedSize);
void        MsgChannelRelease(MsgChannel* channel);  // deletes at zero; asserts "prevCount"

// The send definition of id; an id beyond the table or an empty entry asserts (our own caller).
const MsgSendDef* MsgChannelGetSendDef(const MsgChannel* channel, u32 id);
// The receive definition of id, or null when the id is beyond the table or its entry is empty.
const MsgRecvDef* MsgChannelGetRecvDef(const MsgChannel* channel, u32 id);
// The decoded size of the receive layout of id (4 up to MSG_MAX_BUFFER_SIZE); 0 without one.
u32 MsgChannelGetRecvSize(const MsgChannel* channel, u32 id);

// Checks fields[1..count-1] against the rules for the given field limit (512 or 4,096) and
// returns the layout's decoded size; asserts on a broken rule.
u32 MsgChannelValidate(const u32* fields, u32 count, u32 maxFieldBytes);
