// UI message ids (frame messages from 0x10000000 up), one table for every sender and receiver.
// Each is broadcast synchronously to the frames subscribed to it.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 UI_MSG_FIRST = 0x10000000;

// Preference changes: p1 points to a PrefChange {u32 pref, pointer-sized second}.
constexpr u32 UI_MSG_PREF_ENUM_CHANGED   = 0x10000140;  // second: the new choice index
constexpr u32 UI_MSG_PREF_FLAG_CHANGED   = 0x10000141;  // second: the new flag value
constexpr u32 UI_MSG_PREF_VALUE_CHANGED  = 0x10000142;  // second: the new client value
constexpr u32 UI_MSG_PREF_WINDOW_CHANGED = 0x10000143;  // second: address of the stored PrefWindow

// The user ended a move or resize of a game dialog, or used its collapse toggle; p1 = const FrameId*.
constexpr u32 UI_MSG_DIALOG_PLACEMENT_CHANGED = 0x10000084;

constexpr u32 UI_MSG_OPEN_URL     = 0x10000180;  // p1: the narrow (UTF-8) address
constexpr u32 UI_MSG_URL_DECLINED = 0x10000181;  // p1: the address the root did not open
constexpr u32 UI_MSG_URL_OPENED   = 0x10000182;  // p1: the address handed to the browser

// A game was entered or left; p1 = {u32 inGame, u32 other}.
constexpr u32 UI_MSG_IN_GAME_CHANGED = 0x10000050;

// The mission client (p1 points to the payload of 32-bit words or pointers named).
constexpr u32 UI_MSG_CHAPTER_ACCESS_CHANGED = 0x10000006;  // none: the chapter access sets changed
constexpr u32 UI_MSG_PLAYER_RIGHTS_CHANGED  = 0x1000008c;  // none: the rights of message 0x16e
constexpr u32 UI_MSG_MISSION_QUERY_ANSWERED = 0x10000095;  // none: message 0x18a was answered
constexpr u32 UI_MSG_MAP_LOAD               = 0x10000098;  // MissionMapLoadMsg; the receiver sets *result
constexpr u32 UI_MSG_DISTRICT_NUMBER        = 0x100000c5;  // {u32 district number}
constexpr u32 UI_MSG_GAME_DISCONNECTED      = 0x10000110;  // {u32 reason}
constexpr u32 UI_MSG_GAME_CONNECTING        = 0x10000111;  // {u32 mapId, u32 sameMap, u32 value}
constexpr u32 UI_MSG_TRAVEL_RESULT          = 0x10000112;  // {u32 result, u32 words[6], u32 detail}
constexpr u32 UI_MSG_SKILL_FILES_ARRIVED    = 0x10000113;  // {u32 count, pointer to the file ids}

// The communication client.
constexpr u32 UI_MSG_CHAT_POST = 0x1000007f;  // {u32 comm type, pointer to the resolved coded text}
constexpr u32 UI_MSG_CHAT_NAMED  = 0x10000080;  // {u32 channel, coded message, coded sender}
constexpr u32 UI_MSG_CHAT_TAGGED = 0x10000081;  // {u32 channel, coded message, sender, tag} (plain texts)
constexpr u32 UI_MSG_CHAT_PLAYER = 0x10000082;  // {u32 channel, coded message, player id}

// The interface shell.
constexpr u32 UI_MSG_DISTRICT_COUNTS_UPDATED = 0x10000173;  // {u32 map, i32 territory}: new district counts
constexpr u32 UI_MSG_GET_STATE               = 0x10000175;  // p2 = u32*: the "Game" frame writes the UI state
// The "Game" frame's moves (Ui/UiGame.h).
constexpr u32 UI_MSG_AGENT_INIT_REPORTING     = 0x10000013;  // none: the world is reported; the game view is made
constexpr u32 UI_MSG_GAME_CONNECT_CANCEL      = 0x1000008F;  // none: stop a game connection under way
constexpr u32 UI_MSG_CHAR_SUMMARY_SAVE        = 0x1000009B;  // {map, unused, value}
constexpr u32 UI_MSG_LOGOUT                   = 0x1000009D;  // {request, toCharacterSelect}
constexpr u32 UI_MSG_PREGAME_LOGIN            = 0x10000148;  // none: the pregame shows the login
constexpr u32 UI_MSG_CHAR_CREATE_QUERY_ACTIVE = 0x1000016C;  // p2 = int*: character creation answers nonzero
constexpr u32 UI_MSG_CHAR_CREATE_QUERY_HOLD   = 0x1000016D;  // p2 = int*
constexpr u32 UI_MSG_ENTER_WORLD_DIRECT       = 0x10000174;  // none
constexpr u32 UI_MSG_TRAVEL_FIXED_MAP         = 0x1000017B;  // none
constexpr u32 UI_MSG_TRAVEL_BY_KEY            = 0x1000017C;  // p1 = 16-byte key
constexpr u32 UI_MSG_TRAVEL_PLAYER_MAP        = 0x1000017D;  // none
constexpr u32 UI_MSG_TRAVEL_RETURN            = 0x1000017E;  // none
constexpr u32 UI_MSG_CINEMATIC_START          = 0x10000076;  // {0 start, 1 resume}; the map may be seen
// p1 = item id: its icon must be asked for again. Its own id: 0x10000077 is the cinematic text's,
// whose receivers read p1 as a record, so an item id sent under it would be followed as a pointer.
constexpr u32 UI_MSG_ITEM_ICON_CHANGED        = 0x100001c0;
// The cinematic client and its scripts, to the game view, its camera and the cinematic effects
// window (payloads in Cinematic/Cli/CiCliScript.h and the client's header).
constexpr u32 UI_MSG_GET_CAMERA_VIEW          = 0x1000006F;  // {Vec3* eye, Vec3* lookAt, f32* fov}: the game view fills
constexpr u32 UI_MSG_CAMERA_SHAKE             = 0x10000071;  // {f32 amplitude, f32 seconds}
constexpr u32 UI_MSG_CAMERA_SHAKE_SMOOTH      = 0x10000072;  // {f32 amplitude, f32 period, f32 seconds}
constexpr u32 UI_MSG_CINEMATIC_SKIP_COUNT     = 0x10000075;  // {u32 count, u32 total}
constexpr u32 UI_MSG_CINEMATIC_TEXT           = 0x10000077;  // {coded text, u32 milliseconds}
constexpr u32 UI_MSG_CINEMATIC_LABEL          = 0x10000078;  // {coded text, coded text2, u32 milliseconds}
constexpr u32 UI_MSG_CINEMATIC_END            = 0x1000007A;  // none: a cinematic ended
constexpr u32 UI_MSG_CINEMATIC_SKIP_DISABLE   = 0x1000007B;  // none: the skip button is disabled
constexpr u32 UI_MSG_CINEMATIC_FADE_IN        = 0x1000007C;  // {f32 seconds}
constexpr u32 UI_MSG_CINEMATIC_FADE_TO        = 0x1000007D;  // {f32 seconds, u32 ARGB colour, u32 flags}
constexpr u32 UI_MSG_PREGAME_CHAR_SELECT      = 0x10000147;  // none: the pregame shows the character select
constexpr u32 UI_MSG_OPEN_EXIT_MENU           = 0x10000171;  // none: as the exit menu key
constexpr u32 UI_MSG_OPEN_OPTIONS             = 0x10000172;  // none: as the options key
// The options window and its Customize page.
constexpr u32 UI_MSG_CUSTOMIZE_QUERY_WINDOWS  = 0x1000016E;  // p2 = WindowListQuery*: the game view fills it
constexpr u32 UI_MSG_PLACEMENT_PREVIEW_CLOSE  = 0x10000179;  // none: every placement preview closes
constexpr u32 UI_MSG_PLACEMENT_PREVIEW_SHOW   = 0x1000017A;  // {u32 show}: the previews show or hide
constexpr u32 UI_MSG_CHAT_FILTER_CHANGED      = 0x1000013F;  // {u32 level}: the chat filter level changed
constexpr u32 UI_MSG_RELOG_PROMPT             = 0x10000183;  // u32 show (pointer-sized)
constexpr u32 UI_MSG_RELOG_PROMPT_QUERY       = 0x10000185;  // p2 = u32*: the prompt flag

// The character client: payloads in the Char/Cli headers (records valid during the broadcast).
// Professions and attributes (ChCliAttrib.h).
constexpr u32 UI_MSG_CHAR_ATTRIB_REMOVED            = 0x1000002d;  // {agent, attribute}
constexpr u32 UI_MSG_CHAR_ATTRIB_POINTS             = 0x1000002e;  // {agent, points}
constexpr u32 UI_MSG_CHAR_ATTRIB_SECOND             = 0x1000002f;  // {agent, value}
constexpr u32 UI_MSG_CHAR_ATTRIB                    = 0x10000030;  // CharCliUiAttrib
constexpr u32 UI_MSG_CHAR_PROFESSION_SECONDARY_BITS = 0x1000004d;  // {agent, bits}
constexpr u32 UI_MSG_CHAR_PROFESSION                = 0x1000004e;  // {agent, primary, secondary}
// Buffs (ChCliBuff.h).
constexpr u32 UI_MSG_BUFF_TARGET_ADD    = 0x10000055;  // CharCliUiBuffTarget
constexpr u32 UI_MSG_BUFF_TARGET_EXTEND = 0x10000056;  // CharCliUiBuffExtend
constexpr u32 UI_MSG_BUFF_TARGET_REMOVE = 0x10000057;  // bare buff id
constexpr u32 UI_MSG_BUFF_SOURCE_ADD    = 0x10000062;  // CharCliUiBuffSource
constexpr u32 UI_MSG_BUFF_SOURCE_REMOVE = 0x10000063;  // {agent, buff id}
// Titles: the tier a player displays changed (CharCliUiPlayerValue {player, tier}).
constexpr u32 UI_MSG_PLAYER_TITLE_DISPLAYED = 0x10000064;
constexpr u32 UI_MSG_CHAR_VALUE_CHANGED = 0x10000065;  // p1 the title (value-table index) whose value changed
// Heroes and pets (ChCliHero.h).
constexpr u32 UI_MSG_HERO_ACTIVATE      = 0x10000038;  // the active hero
constexpr u32 UI_MSG_HERO_DATA          = 0x10000039;  // the hero data
constexpr u32 UI_MSG_HERO_AI_MODE       = 0x1000003a;  // the active hero
constexpr u32 UI_MSG_HERO_DEACTIVATE    = 0x1000003b;  // a copy of the removed active hero
constexpr u32 UI_MSG_HERO_DISABLE       = 0x1000003c;  // the hero data
constexpr u32 UI_MSG_HERO_ENABLE        = 0x1000003d;  // the hero data
constexpr u32 UI_MSG_HERO_VALUE         = 0x1000003e;  // the hero data
constexpr u32 UI_MSG_HERO_TARGET        = 0x1000003f;  // the active hero
constexpr u32 UI_MSG_PET_ADD            = 0x10000049;  // CharCliPet (target 0)
constexpr u32 UI_MSG_PET_REMOVE         = 0x1000004a;  // bare agent id
constexpr u32 UI_MSG_PET_AI_MODE        = 0x1000004b;  // {agent, mode}
constexpr u32 UI_MSG_PET_TARGET         = 0x1000004c;  // {agent, target}
constexpr u32 UI_MSG_HERO_COMMAND_POINT = 0x100000a0;  // CharCliUiHeroPoint
constexpr u32 UI_MSG_PET_RENAME         = 0x100000ad;  // bare agent id
// Morale and the observer (ChCliMorale.h).
constexpr u32 UI_MSG_CHAR_MORALE    = 0x10000047;  // {agent, value}
constexpr u32 UI_MSG_OBSERVER_TEAMS = 0x1000010e;  // CharCliUiObserverTeams
// Skill bars and the skill inventory (ChCliSkill.h).
constexpr u32 UI_MSG_SKILL_COPY_ADDED       = 0x10000051;  // {skill, copy, 0xFFFFFFFF}
constexpr u32 UI_MSG_SKILL_ADRENALINE_GAIN  = 0x10000058;  // CharCliUiSkillGain
constexpr u32 UI_MSG_SKILL_ADRENALINE       = 0x10000059;  // {agent}
constexpr u32 UI_MSG_SKILL_DISABLED         = 0x1000005a;  // {agent, key, on}
constexpr u32 UI_MSG_SKILL_PENDING          = 0x1000005b;  // {agent, skill, copy, on}
constexpr u32 UI_MSG_SKILL_CURRENT          = 0x1000005c;  // {agent, skill, copy, on}
constexpr u32 UI_MSG_SKILL_RECHARGE         = 0x1000005d;  // CharCliUiSkillRecharge
constexpr u32 UI_MSG_SKILL_BAR              = 0x1000005e;  // {agent}
constexpr u32 UI_MSG_SKILL_INVENTORY        = 0x1000005f;  // none
constexpr u32 UI_MSG_SKILL_COPY_REMOVED     = 0x10000060;  // {skill, copy}

// The item client (p1 points to the payload of 32-bit words named; none: p1 null).
constexpr u32 UI_MSG_ITEM_BAG_ADDED             = 0x100000e3;  // {inventory, bagSlot, forming item or 0}
constexpr u32 UI_MSG_ITEM_BAG_COMPACTED         = 0x100000e4;  // {inventory, bagSlot}
constexpr u32 UI_MSG_ITEM_BAGS_SWAPPED          = 0x100000e5;  // {inventory, firstSlot, secondSlot}
constexpr u32 UI_MSG_ITEM_BAG_REMOVED           = 0x100000e6;  // {inventory, bagSlot}
constexpr u32 UI_MSG_ITEM_BAG_RESIZED           = 0x100000e7;  // {inventory, bagId, capacity}
constexpr u32 UI_MSG_ITEM_EQUIP_SET_ACTIVE      = 0x100000e9;  // {inventory, set}
constexpr u32 UI_MSG_ITEM_WEAPON_NOTICE         = 0x100000ea;  // {0, value} (message 0x13c kind 3)
constexpr u32 UI_MSG_ITEM_EQUIP_SET_CHANGED     = 0x100000eb;  // {inventory, set}
constexpr u32 UI_MSG_ITEM_GOLD_CHANGED          = 0x100000ec;  // {inventory, gold}
constexpr u32 UI_MSG_ITEM_STORAGE_GOLD_CHANGED  = 0x100000ed;  // {inventory, storage gold}
constexpr u32 UI_MSG_ITEM_ADDED                 = 0x100000ee;  // {inventory, item, bagSlot, slot}
constexpr u32 UI_MSG_ITEM_EQUIPPED              = 0x100000ef;  // {inventory, item, equipment slot, in effect}
constexpr u32 UI_MSG_ITEM_SET_MASK_CHANGED      = 0x100000f0;  // {inventory, item, set mask}
constexpr u32 UI_MSG_ITEM_REMOVED               = 0x100000f1;  // {inventory, item, bagSlot, slot}
constexpr u32 UI_MSG_ITEM_UNEQUIPPED            = 0x100000f2;  // {inventory, item, equipment slot}
constexpr u32 UI_MSG_ITEM_BOOK_VALUE            = 0x100000f3;  // {value} (message 0x136)
constexpr u32 UI_MSG_ITEM_NOTICE_F4             = 0x100000f4;  // {a, b} (message 0x137)
constexpr u32 UI_MSG_ITEM_MARKET_CHANGED        = 0x100000f5;  // {list}
constexpr u32 UI_MSG_ITEM_NOTICE_F7             = 0x100000f7;  // {a} (message 0x15b)
constexpr u32 UI_MSG_ITEM_ACQUIRED              = 0x100000f6;  // {item} (the focus agent took a world item)
constexpr u32 UI_MSG_ITEM_DESTROY_NOTICE        = 0x100000f8;  // {first} (message 0x15d)
constexpr u32 UI_MSG_ITEM_DESTROYED             = 0x100000f9;  // {item}
constexpr u32 UI_MSG_ITEM_EQUIP_SPEC_READY      = 0x100000fa;  // {inventory}
constexpr u32 UI_MSG_ITEM_DESTROY_SAME          = 0x100000fb;  // {first} (message 0x15d, first = item)
constexpr u32 UI_MSG_ITEM_DIALOG_OPEN           = 0x100000fd;  // {a, b, values 1-3} (message 0x163)
constexpr u32 UI_MSG_ITEM_NOTICE_FE             = 0x100000fe;  // none (0x164)
constexpr u32 UI_MSG_ITEM_NOTICE_FF             = 0x100000ff;  // none (0x165)
constexpr u32 UI_MSG_ITEM_NOTICE_100            = 0x10000100;  // none (0x166)
constexpr u32 UI_MSG_ITEM_NOTICE_101            = 0x10000101;  // {value} (0x167)
constexpr u32 UI_MSG_ITEM_NOTICE_103            = 0x10000103;  // {a, b, c} (0x154)
constexpr u32 UI_MSG_ITEM_CHANGED               = 0x10000106;  // {item}
constexpr u32 UI_MSG_ITEM_FILES_READY           = 0x10000107;  // {item}
constexpr u32 UI_MSG_ITEM_NOTICE_108            = 0x10000108;  // {a, b, values 1-3} (0x16a)
constexpr u32 UI_MSG_ITEM_NOTICE_109            = 0x10000109;  // {a, b} (0x169)
constexpr u32 UI_MSG_ITEM_NOTICE_10A            = 0x1000010a;  // none (0x16b)
constexpr u32 UI_MSG_ITEM_NOTICE_10B            = 0x1000010b;  // none (0x16c)
constexpr u32 UI_MSG_ITEM_NOTICE_10C            = 0x1000010c;  // {value} (0x16d)

// The trade client (p1 points to the payload of 32-bit words named; none: p1 null).
constexpr u32 UI_MSG_TRADE_ITEM_ADDED       = 0x10000104;  // {item}
constexpr u32 UI_MSG_TRADE_ITEM_REMOVED     = 0x10000105;  // {item}
constexpr u32 UI_MSG_TRADE_ENDED            = 0x10000162;
constexpr u32 UI_MSG_TRADE_PARTNER_GOLD     = 0x10000163;
constexpr u32 UI_MSG_TRADE_CANCELLED        = 0x10000164;
constexpr u32 UI_MSG_TRADE_STARTED          = 0x10000165;  // {requestedByPartner, partner}
constexpr u32 UI_MSG_TRADE_PARTNER_NOTICE   = 0x10000166;
constexpr u32 UI_MSG_TRADE_PARTNER_CHANGED  = 0x10000167;
constexpr u32 UI_MSG_TRADE_FINAL            = 0x10000168;
constexpr u32 UI_MSG_TRADE_OFFER_COUNT      = 0x10000169;  // {count}
constexpr u32 UI_MSG_TRADE_REQUEST_FAILED   = 0x1000016a;
constexpr u32 UI_MSG_TRADE_REQUEST_DONE     = 0x1000016b;
constexpr u32 UI_MSG_QUEUE_ITEM_SHOWN        = 0x1000009C;  // p1 = 1 a queued frame shows, 0 it went away
constexpr u32 UI_MSG_PARTY_TRAVEL_ENDED      = 0x10000119;  // none: the party client's travel ended
constexpr u32 UI_MSG_PARTY_TRAVEL_STATE      = 0x10000130;  // p1 u32 flag: 0 the travel ended
constexpr u32 UI_MSG_PREGAME_LEAVE           = 0x10000176;  // none
constexpr u32 UI_MSG_DISTRICT_TRAVEL         = 0x1000017F;  // p1 {mission, territory, language, instance}

// What the server says about the character: challenges, markers, the explored map, bits (p1 points
// to the payload named; a bare value where named "value"; none: p1 null).
constexpr u32 UI_MSG_EXPLORED_MAP_CHANGED   = 0x10000090;
constexpr u32 UI_MSG_MAP_MARKER_CHANGED     = 0x10000091;  // value: marker id
constexpr u32 UI_MSG_MAP_PING               = 0x100000a1;  // {x, y, plane, location}
constexpr u32 UI_MSG_MISSION_MARKED         = 0x100000c2;  // {missionId, value}
constexpr u32 UI_MSG_MISSION_BITS_CHANGED   = 0x100000c7;
constexpr u32 UI_MSG_QUEST_ADDED            = 0x1000014e;  // {id, marker, mapId, flags}
constexpr u32 UI_MSG_QUEST_DETAILS_CHANGED  = 0x1000014f;  // {id, marker, mapId, flags}
constexpr u32 UI_MSG_QUEST_ACTIVE_CLEARED   = 0x10000150;
constexpr u32 UI_MSG_QUEST_ACTIVE_MARKER    = 0x10000151;  // {id, marker, mapId, flags}
constexpr u32 UI_MSG_QUEST_REMOVED          = 0x10000152;  // {id}
constexpr u32 UI_MSG_QUEST_ACTIVE_SET       = 0x10000153;  // {id, marker, mapId, flags}
constexpr u32 UI_MSG_QUEST_STATE_CHANGED    = 0x10000154;  // {id, marker, mapId, flags}
constexpr u32 UI_MSG_QUEST_COMPLETE         = 0x10000155;  // {notes, count, rewards}
constexpr u32 UI_MSG_QUEST_COMPLETE_POSTED  = 0x10000156;  // {notes, count, rewards}
constexpr u32 UI_MSG_MISSION_COMPLETE_PARTY = 0x10000159;  // {notes, count, rewards}
constexpr u32 UI_MSG_OBJECTIVE_ADDED        = 0x1000015a;  // {id, flags, name}
constexpr u32 UI_MSG_OBJECTIVE_COMPLETED    = 0x1000015b;  // {id}
constexpr u32 UI_MSG_OBJECTIVE_TEXT_CHANGED = 0x1000015c;  // {id}

// The party client (p1 points to the payload of 32-bit words or pointers named; none: p1 null). A
// party id in a payload is 0 for the own party; "entry" is the address of the entry inside the
// party record, valid until the next party change.
constexpr u32 UI_MSG_PARTY_JOINED                 = 0x10000114;  // {partyId as sent, isLeader}
constexpr u32 UI_MSG_PARTY_CALLED_TARGET          = 0x10000115;  // {newest caller's playerId, its target, cleared playerId}
constexpr u32 UI_MSG_PARTY_BATTLES_CHANGED        = 0x10000116;  // none (also: the tournaments' registrations changed)
constexpr u32 UI_MSG_PARTY_MISSION_REQUEST_RESULT = 0x10000117;  // {code, coded text}
constexpr u32 UI_MSG_PARTY_MISSION_REQUEST        = 0x10000118;  // {active}
constexpr u32 UI_MSG_PARTY_ERROR                  = 0x10000119;  // {code, coded text}
constexpr u32 UI_MSG_PARTY_MODE                   = 0x1000011a;  // {mode}
constexpr u32 UI_MSG_PARTY_HENCHMAN_ADDED         = 0x1000011b;  // {partyId, entry}
constexpr u32 UI_MSG_PARTY_HENCHMAN_REMOVED       = 0x1000011c;  // {partyId, agentId}
constexpr u32 UI_MSG_PARTY_HENCHMEN_CLEARED       = 0x1000011d;  // {partyId}
constexpr u32 UI_MSG_PARTY_HERO_ADDED             = 0x1000011e;  // {partyId, entry}
constexpr u32 UI_MSG_PARTY_HERO_REMOVED           = 0x1000011f;  // {partyId, agentId, ownerPlayerId, heroId}
constexpr u32 UI_MSG_PARTY_INVITE_IN_ADDED        = 0x10000120;  // {partyId}
constexpr u32 UI_MSG_PARTY_INVITE_OUT_ADDED       = 0x10000121;  // {partyId}
constexpr u32 UI_MSG_PARTY_LEADER_CHANGED         = 0x10000122;  // none
constexpr u32 UI_MSG_PARTY_PLAYER_ADDED           = 0x10000123;  // {partyId, entry}
constexpr u32 UI_MSG_PARTY_PLAYER_ACTIVE          = 0x10000124;  // {partyId, entry}
constexpr u32 UI_MSG_PARTY_PLAYER_UNMARKED        = 0x10000125;  // {partyId, entry}
constexpr u32 UI_MSG_PARTY_PLAYER_INACTIVE        = 0x10000126;  // {partyId, entry}
constexpr u32 UI_MSG_PARTY_PLAYER_MARKED          = 0x10000127;  // {partyId, entry}
constexpr u32 UI_MSG_PARTY_PLAYER_REMOVED         = 0x10000128;  // {partyId, playerId}
constexpr u32 UI_MSG_PARTY_PLAYER_READY           = 0x10000129;  // {partyId, entry}
constexpr u32 UI_MSG_PARTY_MEMBERSHIP_LOCK        = 0x1000012a;  // {locked}
constexpr u32 UI_MSG_PARTY_OBSERVER_PARTY         = 0x1000012b;  // none
constexpr u32 UI_MSG_PARTY_LEAVE_QUEUE_RESULT     = 0x1000012c;  // {code, coded text}
constexpr u32 UI_MSG_PARTY_QUEUE_NOTICE           = 0x1000012d;  // {text, flag, id}
constexpr u32 UI_MSG_PARTY_CANDIDATES             = 0x1000012e;  // {address of the candidate lists}
constexpr u32 UI_MSG_PARTY_REDIRECT               = 0x1000012f;  // none
constexpr u32 UI_MSG_PARTY_QUEUED                 = 0x10000130;  // {queued}
constexpr u32 UI_MSG_PARTY_INVITE_REMOVED         = 0x10000131;  // {partyId, reason}
constexpr u32 UI_MSG_PARTY_EXTRA_COUNT            = 0x10000132;  // {partyId, count}
constexpr u32 UI_MSG_PARTY_SEARCH_ADDED           = 0x10000133;  // {entry}
constexpr u32 UI_MSG_PARTY_SEARCH_ID              = 0x10000134;  // {searchId}
constexpr u32 UI_MSG_PARTY_SEARCH_REMOVED         = 0x10000135;  // {searchId}
constexpr u32 UI_MSG_PARTY_SEARCH_CHANGED         = 0x10000136;  // {entry, change mask}
constexpr u32 UI_MSG_PARTY_SEARCH_REQUEST_FROM    = 0x10000137;  // {requester's searchId, second field}
constexpr u32 UI_MSG_PARTY_SEARCH_REQUEST_ENDED   = 0x10000138;  // {searchId of the other entry}
constexpr u32 UI_MSG_PARTY_SEARCH_REQUEST_TO      = 0x10000139;  // {requested searchId, second field}
constexpr u32 UI_MSG_PARTY_ENTER_RESULT           = 0x1000013a;  // {code, subcode, coded text}
constexpr u32 UI_MSG_PARTY_ALLY_ADDED             = 0x1000013b;  // {partyId, address of the agent id}
constexpr u32 UI_MSG_PARTY_ALLY_REMOVED           = 0x1000013c;  // {partyId, agentId}
constexpr u32 UI_MSG_PARTY_NOTICE                 = 0x1000013e;  // {index, coded text}

// The mission client's tournaments and server texts.
constexpr u32 UI_MSG_TOURNAMENT_NOTICE     = 0x1000013d;  // {coded text, icon, tournament id, remaining seconds}; all 0: none
constexpr u32 UI_MSG_TOURNAMENTS_CHANGED   = 0x10000160;  // none
constexpr u32 UI_MSG_TOURNAMENT_STANDINGS  = 0x10000161;  // {tournament id, stage}
constexpr u32 UI_MSG_MISSION_SERVER_TEXT   = 0x100000aa;  // {text}

// The mission client's status: clock, progress bars, score counters, announcements, feat pages,
// observable games and the server's pass-through messages (p1 points to the payload named).
constexpr u32 UI_MSG_ANNOUNCEMENT           = 0x10000029;  // MissionCliAnnouncement
constexpr u32 UI_MSG_FEAT_PAGE              = 0x10000085;  // {board, page}: the page is in memory
constexpr u32 UI_MSG_MISSION_CLOCK_REMOVED  = 0x10000093;  // none
constexpr u32 UI_MSG_MISSION_CLOCK_CHANGED  = 0x10000094;  // MissionCliClockMsg
constexpr u32 UI_MSG_MISSION_TEAM_RECORD    = 0x10000096;  // MissionCliTeamRecordMsg (message 0x188)
constexpr u32 UI_MSG_MISSION_VALUE          = 0x10000097;  // {value} (message 0x18b)
constexpr u32 UI_MSG_MISSION_BYTE_VALUE     = 0x10000099;  // {value} (message 0x18c)
constexpr u32 UI_MSG_MISSION_FLAG           = 0x1000009a;  // {0, 1 when the message's value is 2}
constexpr u32 UI_MSG_MISSION_WINDOW_TEXT    = 0x100000a2;  // {assembled text}
constexpr u32 UI_MSG_PROGRESS_BAR_ADDED     = 0x100000ae;  // {id}
constexpr u32 UI_MSG_PROGRESS_BAR_REMOVED   = 0x100000af;  // {id}, sent before the bar is freed
constexpr u32 UI_MSG_PROGRESS_BAR_CHANGED   = 0x100000b0;  // {id}
constexpr u32 UI_MSG_SCORE_SET              = 0x100000b1;  // MissionCliScoreMsg
constexpr u32 UI_MSG_SCORE_REMOVED          = 0x100000b2;  // {index}
constexpr u32 UI_MSG_OBSERVABLE_GAMES       = 0x1000010f;  // none: the list is current

// The agent view (AgentView/AgentView.h, AvAgent.h, AvSelect.h); p1 points to the payload.
constexpr u32 UI_MSG_AGENT_CHAR_CREATED     = 0x10000007;  // {agent}
constexpr u32 UI_MSG_AGENT_CHAR_DESTROYED   = 0x10000008;  // {agent}
constexpr u32 UI_MSG_AGENT_FLOAT_TEXT       = 0x1000000d;  // AvFloatTextMsg
constexpr u32 UI_MSG_AGENT_FLOAT_NUMBER     = 0x1000000f;  // AvFloatNumberMsg
constexpr u32 UI_MSG_AGENT_FLOAT_EFFECT     = 0x10000011;  // AvFloatEffectMsg
constexpr u32 UI_MSG_AGENT_NAME_SHOW        = 0x10000019;  // AvNameTagMsg
constexpr u32 UI_MSG_AGENT_NAME_HIDE        = 0x1000001a;  // {agent}
constexpr u32 UI_MSG_AGENT_NAME_UPDATE      = 0x1000001b;  // AvNameTagMsg
constexpr u32 UI_MSG_AGENT_STATE_CHANGED    = 0x10000009;  // {agent, changed bits, new bits}
constexpr u32 UI_MSG_AGENT_COMBO_STATE_CHANGED = 0x1000000a;  // {agent}
constexpr u32 UI_MSG_AGENT_TARGET_CHANGED   = 0x10000020;  // AvTargetChangedMsg
constexpr u32 UI_MSG_AGENT_FOCUS_CHANGED    = 0x10000022;  // {agent}
constexpr u32 UI_MSG_AGENT_FOCUS_MARKER     = 0x10000070;  // {marker id, the marker's x, y and the two words after}

// The skill lists (Ui/Game/Controls/GmCtlSkListContext.h); p1 points to the payload.
constexpr u32 UI_MSG_SKILL_LIST_GROUP_STATE_CHANGED = 0x100001b9;  // SkillListGroupStateMsg
// The skill list's sealed-deck menu (Ui/Game/Controls/GmCtlSkList.h); p1 points to the payload.
constexpr u32 UI_MSG_SEALED_DECK_REQUEST = 0x10000194;  // SkillListSealedDeckRequest
