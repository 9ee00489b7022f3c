// Heroes and pets of the character client: the account's hero pool as the server reports it,
// the active heroes with their commands, and the pets in view.
//
//   Heroes     CharCliHeroDataAdd (0x73, 0x74), CharCliHeroActivate (0x72), CharCliHeroDeactivate
//              (0x75), CharCliHeroDisable (0x76), CharCliHeroEnable (0x77), CharCliHeroSetValue
//              (0x79), CharCliHeroCommandMoveToPoint (0x66), CharCliHeroSetLevel (a value kind),
//              CharCliHeroSetPlayerAppearance
//   Both       CharCliHeroPetSetAiMode (0x62), CharCliHeroPetSetTarget (0x63)
//   Pets       CharCliPetAdd (0xb2), CharCliPetRemove (0xb3), CharCliPetRename (0xb4)
//   Modules    CharCliHeroPetRemoveAgent (the agent leaves the modules)
//   Queries    enumerations and lookups below
//
// An inconsistent message is logged with severity Error and changes nothing; hero ids of
// CONST_HEROES or more and activations of heroes not in the pool are dropped. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Const/ConstHero.h"
#include "Const/ConstUiMsgIds.h"

constexpr u32 CHAR_HERO_SKILLS      = 8;
constexpr u32 CHAR_HERO_APPEARANCE  = 5;
constexpr u32 CHAR_HERO_NAME_CHARS  = 20;  // 19 characters and the terminator
constexpr u32 CHAR_HERO_VALUES      = 4;
constexpr u32 CHAR_HERO_FLAG_DISABLED = 0x1;

struct CharCliPoint {
    float x, y;
    u32   plane;
    u32   location;
};

struct CharCliHeroData {
    u32      hero;
    u32      agent;  // while active, else 0
    u32      level;
    u32      values[CHAR_HERO_VALUES];  // the last one set by message 0x79
    u32      value;
    u32      skillCount;
    u32      skills[CHAR_HERO_SKILLS];
    u32      flags;     // CHAR_HERO_FLAG_*
    u32      nameFlag;  // the name (and appearance) is the player's
    u32      appearanceA[CHAR_HERO_APPEARANCE];
    u32      appearanceB[CHAR_HERO_APPEARANCE];
    char16_t name[CHAR_HERO_NAME_CHARS];
};

struct CharCliActiveHero {
    u32          hero;
    u32          agent;
    u32          inventoryId;
    u32          aiMode;
    CharCliPoint commandPoint;  // x = y = +infinity: none
    u32          target;
};

struct CharCliPet {
    u32             agent;
    u32             owner;
    const char16_t* name;  // owned by the pet list
    u32             values[2];
    u32             aiMode;
    u32             target;
};

struct ChCliHeroModule {
    ChCliHeroModule() = default;
    ~ChCliHeroModule() { Reset(); }
    ChCliHeroModule(const ChCliHeroModule&) = delete;
    ChCliHeroModule& operator=(const ChCliHeroModule&) = delete;
    void Reset();  // heroes and pets

    TArray<CharCliHeroData>   pool{1};    // sorted by hero id
    TArray<CharCliActiveHero> active{7};  // sorted by agent
    TArray<CharCliPet>        pets{9};    // sorted by agent
};

struct CharCliUiHeroPoint {
    u32          agent;
    CharCliPoint point;
};
struct CharCliUiPetValue {
    u32 agent;
    u32 value;
};

// ---- Heroes -------------------------------------------------------------------------------------
void CharCliHeroDataAdd(u32 hero, u32 level, const u32 values[CHAR_HERO_VALUES], u32 skillCount, const u32* skills,
                        u32 value, u32 disabled, u32 nameFlag, const u32* appearanceA, const u32* appearanceB,
                        const char16_t* name);  // appearance and name may be null (zeros, no name)
void CharCliHeroActivate(u32 hero, u32 agent, u32 inventoryId, u32 aiMode);
void CharCliHeroDeactivate(u32 agent);
void CharCliHeroDisable(u32 hero);
void CharCliHeroEnable(u32 hero);
void CharCliHeroSetValue(u32 hero, u32 value);
void CharCliHeroCommandMoveToPoint(u32 agent, const CharCliPoint& point);
void CharCliHeroSetLevel(u32 agent, u32 level);  // nothing when the agent is not an active hero
// The player's look and name on a hero (the name flag becomes on); off clears the look.
void CharCliHeroSetPlayerAppearance(u32 hero, u32 on);

// ---- Heroes and pets ----------------------------------------------------------------------------
void CharCliHeroPetSetAiMode(u32 agent, u32 mode);
void CharCliHeroPetSetTarget(u32 agent, u32 target);
void CharCliHeroPetRemoveAgent(u32 agent);  // deactivates a hero and removes a pet, silently

// ---- Pets ---------------------------------------------------------------------------------------
void CharCliPetAdd(u32 agent, u32 owner, const char16_t* name, u32 value0, u32 value1, u32 aiMode);
void CharCliPetRemove(u32 agent);
void CharCliPetRename(u32 agent, const char16_t* name);

// ---- Queries ------------------------------------------------------------------------------------
const CharCliActiveHero* CharCliHeroEnumActive(u32* cursor);  // null at the end
const CharCliHeroData*   CharCliHeroEnumData(u32* cursor);    // null at the end
const CharCliHeroData*   CharCliHeroGetData(u32 hero);        // null when not in the pool
const CharCliActiveHero* CharCliHeroGetActive(u32 agent);     // null when not active
u32  CharCliHeroIsDisabled(u32 hero);                         // 0 when unknown
u32  CharCliPetEnum(u32* cursor, CharCliPet* out);            // 1 and a copy, 0 at the end
u32  CharCliPetGet(u32 agent, CharCliPet* out);               // 1 and a copy, 0 when absent
