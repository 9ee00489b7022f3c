/*
 * Keeps three sorted tables in the context's hero module: the pool of known heroes by hero id, the
 * active heroes by agent, and the pets by agent. A hero has to be in the pool before it can be
 * activated, and its pool record then carries the agent back, so the two tables must be changed
 * together. Most updates find their entry by binary search, change it and then broadcast a UI
 * message. The tables are arrays that shift on insert and delete, so entry pointers, including
 * those the queries return, are good only until the next change. Pet names are separate
 * allocations owned by the pet table.
 */
#include "Char/Cli/ChCliHero.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/Programmer/ConstCostume.h"

#include <cstring>
#include <limits>

namespace {

constexpr u32 MSG_ACTIVATE = 0x72, MSG_DATA = 0x73, MSG_DISABLE = 0x76, MSG_ENABLE = 0x77, MSG_VALUE = 0x79;
constexpr u32 COSTUME_BODY_SLOT = 7, COSTUME_HEAD_SLOT = 8;
constexpr u32 DISPLAY_COSTUME_BODY = 0x10, DISPLAY_COSTUME_HEAD = 0x40;
// Appearance index i is read from equipment slot 2 + i, so index 2, the head, comes from slot 4.
constexpr u32 FIRST_LOOK_SLOT = 2;

// The key functions define the sort order of their tables. Lookups and inserts on one table must
// use the same key, or the binary search misses entries.
u32 HeroKey(const CharCliHeroData& h) {
    return h.hero;
}
u32 ActiveKey(const CharCliActiveHero& a) {
    return a.agent;
}
u32 PetKey(const CharCliPet& p) {
    return p.agent;
}

ChCliHeroModule& HeroModule() {
    return ChCliGetContext()->hero;
}

bool HeroInRange(u32 msgId, u32 hero) {
    if (hero < CONST_HEROES)
        return true;
    ChCliDrop(msgId, "hero < arrsize(s_heroClientData)", hero);
    return false;
}

// The whole buffer is cleared first, so a null source gives an empty name and nothing of a longer
// earlier name remains.
void CopyName(char16_t* dst, const char16_t* src) {
    std::memset(dst, 0, sizeof(char16_t) * CHAR_HERO_NAME_CHARS);
    if (src)
        StrCopy(dst, src, CHAR_HERO_NAME_CHARS);
}

void Deactivate(u32 at) {
    ChCliHeroModule& module = HeroModule();
    // Copied before the delete, since the slot then holds the next entry or none, and the
    // broadcast still needs the removed one.
    const CharCliActiveHero removed = module.active[at];
    module.active.DeleteOrdered(at);
    // The hero may be active on a newer agent already: that one stays its agent.
    CharCliHeroData* data = ChCliFind(module.pool, removed.hero, HeroKey);
    // If hero 5 was active on agent 10 and was then activated on agent 20, the record says 20.
    // Removing agent 10's entry fails this test and leaves 20 in place.
    if (data && data->agent == removed.agent)
        data->agent = 0;
    ChCliBroadcast(UI_MSG_HERO_DEACTIVATE, &removed);
}

void RemovePet(u32 at) {
    TArray<CharCliPet>& pets = HeroModule().pets;
    // The agent is read and the name freed while the entry still exists; the delete overwrites it
    // with the entries that follow.
    const u32 agent = pets[at].agent;
    MemFree((void*)pets[at].name);
    pets.DeleteOrdered(at);
    ChCliBroadcastValue(UI_MSG_PET_REMOVE, agent);
}

// Replaces bits 16 to 23 of the key: 0x12345678 with byte 0xAB gives 0x12AB5678. Higher bits of
// byte are cut off.
u32 WithByte(u32 key, u32 byte) {
    return (key & ~0x00FF0000u) | (byte & 0xFF) << 16;
}

}  // namespace

void ChCliHeroModule::Reset() {
    pool.SetCount(0);
    active.SetCount(0);
    // The pet entries hold plain pointers, so the names have to be freed before the count drops
    // and the entries can no longer be reached. Pool and active entries own no separate memory.
    for (CharCliPet& pet : pets)
        MemFree((void*)pet.name);
    pets.SetCount(0);
}

// ---- Heroes -------------------------------------------------------------------------------------

void CharCliHeroDataAdd(u32 hero, u32 level, const u32 values[CHAR_HERO_VALUES], u32 skillCount, const u32* skills,
                        u32 value, u32 disabled, u32 nameFlag, const u32* appearanceA, const u32* appearanceB,
                        const char16_t* name) {
    if (!HeroInRange(MSG_DATA, hero))
        return;
    if (hero == 0) {
        // Row 0 is the empty hero: an active hero is named by its row, so the pool holds real heroes only.
        ChCliDrop(MSG_DATA, "hero->hero (the empty hero)", hero);
        return;
    }
    // The skills go into a fixed array in the record, so the count is checked before anything is
    // copied.
    if (skillCount > CHAR_HERO_SKILLS) {
        ChCliDrop(MSG_DATA, "skill count above 8", skillCount);
        return;
    }
    TArray<CharCliHeroData>& pool = HeroModule().pool;
    // One search serves both needs: it finds a duplicate or else the place that keeps the order.
    // With heroes 3, 7 and 12 in the pool, hero 9 gets index 2. A duplicate leaves the existing
    // record unchanged.
    const u32 at = ChCliLowerBound(pool, hero, HeroKey);
    if (at < pool.Count() && pool[at].hero == hero) {
        LogMsg(LOG_ERROR, "HeroDataAdd (hero %d, level %d): Hero already added", hero, level);
        return;
    }
    // Zeroed so that unused skill places, absent appearance arrays, the name and the agent have
    // defined values; agent 0 means not active.
    CharCliHeroData data{};
    data.hero = hero;
    data.level = level;
    std::memcpy(data.values, values, sizeof(data.values));
    data.value = value;
    data.skillCount = skillCount;
    if (skillCount)
        std::memcpy(data.skills, skills, sizeof(u32) * skillCount);
    data.flags = disabled ? CHAR_HERO_FLAG_DISABLED : 0;
    data.nameFlag = nameFlag;
    if (appearanceA)
        std::memcpy(data.appearanceA, appearanceA, sizeof(data.appearanceA));
    if (appearanceB)
        std::memcpy(data.appearanceB, appearanceB, sizeof(data.appearanceB));
    if (nameFlag)
        CopyName(data.name, name);
    pool.Insert(at, data);
    // The address is taken after the insert, because it must be that of the stored record, not of
    // the local one.
    ChCliBroadcast(UI_MSG_HERO_DATA, &pool[at]);
}

// Links a pooled hero to an agent. All checks come before the first write, so a rejected
// activation changes neither the record nor the active list. The same hero may be listed under two
// agents for a while; the record then names the newer.
void CharCliHeroActivate(u32 hero, u32 agent, u32 inventoryId, u32 aiMode) {
    if (!HeroInRange(MSG_ACTIVATE, hero))
        return;
    ChCliHeroModule& module = HeroModule();
    CharCliHeroData* data = ChCliFind(module.pool, hero, HeroKey);
    if (!data) {
        ChCliDrop(MSG_ACTIVATE, "charHeroData (the hero is not in the hero pool)", hero);
        return;
    }
    if (!ChCliAgentListable(agent, MSG_ACTIVATE))
        return;
    const u32 at = ChCliLowerBound(module.active, agent, ActiveKey);
    if (at < module.active.Count() && module.active[at].agent == agent) {
        LogMsg(LOG_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated", hero, agent,
               inventoryId, aiMode);
        return;
    }
    data->agent = agent;
    // Until CharCliHeroCommandMoveToPoint stores a point, x and y are infinite, a value no finite
    // map position can equal.
    constexpr float INF = std::numeric_limits<float>::infinity();
    module.active.Insert(at, CharCliActiveHero{hero, agent, inventoryId, aiMode, {INF, INF, 0, 0}, 0});
    ChCliBroadcast(UI_MSG_HERO_ACTIVATE, &module.active[at]);
}

void CharCliHeroDeactivate(u32 agent) {
    ChCliHeroModule& module = HeroModule();
    const u32 at = ChCliLowerBound(module.active, agent, ActiveKey);
    // The end test has to come first: the search returns Count() when all agents are lower, and
    // that index must not be read.
    if (at == module.active.Count() || module.active[at].agent != agent) {
        LogMsg(LOG_ERROR, "HeroDeactivate (agent %d): Hero not activated", agent);
        return;
    }
    Deactivate(at);
}

void CharCliHeroDisable(u32 hero) {
    if (!HeroInRange(MSG_DISABLE, hero))
        return;
    CharCliHeroData* data = ChCliFind(HeroModule().pool, hero, HeroKey);
    if (!data) {
        LogMsg(LOG_ERROR, "HeroDisable (hero %d): Hero not in hero pool", hero);
        return;
    }
    // Only the flag changes; an active entry for the hero stays listed. The message goes out even
    // if the flag was already set.
    data->flags |= CHAR_HERO_FLAG_DISABLED;
    ChCliBroadcast(UI_MSG_HERO_DISABLE, data);
}

void CharCliHeroEnable(u32 hero) {
    if (!HeroInRange(MSG_ENABLE, hero))
        return;
    CharCliHeroData* data = ChCliFind(HeroModule().pool, hero, HeroKey);
    if (!data) {
        LogMsg(LOG_ERROR, "HeroEnable (hero %d): Hero not in hero pool", hero);
        return;
    }
    data->flags &= ~CHAR_HERO_FLAG_DISABLED;
    ChCliBroadcast(UI_MSG_HERO_ENABLE, data);
}

void CharCliHeroSetValue(u32 hero, u32 value) {
    if (!HeroInRange(MSG_VALUE, hero))
        return;
    CharCliHeroData* data = ChCliFind(HeroModule().pool, hero, HeroKey);
    if (!data)
        return;
    // The value replaces the last element of the array that CharCliHeroDataAdd filled. A hero
    // outside the pool is ignored without a log line, unlike in enable and disable.
    data->values[CHAR_HERO_VALUES - 1] = value;
    ChCliBroadcast(UI_MSG_HERO_VALUE, data);
}

void CharCliHeroCommandMoveToPoint(u32 agent, const CharCliPoint& point) {
    CharCliActiveHero* active = ChCliFind(HeroModule().active, agent, ActiveKey);
    if (!active) {
        LogMsg(LOG_ERROR, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", agent, (double)point.x,
               (double)point.y);
        return;
    }
    active->commandPoint = point;
    // The notice has its own layout, just the agent and the point, rather than the whole active
    // entry.
    const CharCliUiHeroPoint notice{agent, point};
    ChCliBroadcast(UI_MSG_HERO_COMMAND_POINT, &notice);
}

void CharCliHeroSetLevel(u32 agent, u32 level) {
    ChCliHeroModule& module = HeroModule();
    const CharCliActiveHero* active = ChCliFind(module.active, agent, ActiveKey);
    if (!active)
        return;
    CharCliHeroData* data = ChCliFind(module.pool, active->hero, HeroKey);
    // Activation demands a pool record and the pool is emptied only in Reset, together with the
    // active list, so an active hero without a record means the tables are out of step.
    ASSERT_MSG(data, "charHeroData");
    data->level = level;
}

// Gives the hero the player's current look and name, or with on 0 clears the look. Equipment is
// written first and costumes then overwrite it, so the order of the steps matters. No message is
// broadcast.
void CharCliHeroSetPlayerAppearance(u32 hero, u32 on) {
    if (hero >= CONST_HEROES)
        return;
    CharCliHeroData* data = ChCliFind(HeroModule().pool, hero, HeroKey);
    if (!data)
        return;
    data->nameFlag = on;
    if (!on) {
        std::memset(data->appearanceA, 0, sizeof(data->appearanceA));
        std::memset(data->appearanceB, 0, sizeof(data->appearanceB));
        return;
    }
    const ChCliItemProcs& items = ChCliItem();
    const u32 inventory = items.getPlayerInventoryId();
    if (!inventory)
        return;
    const u32 display = CharCliGetEquipDisplayFlags();
    for (u32 i = 0; i < CHAR_HERO_APPEARANCE; ++i) {
        u32 look[3] = {};
        const u32 item = items.getEquippedItem(inventory, FIRST_LOOK_SLOT + i);
        if (item)
            items.getItemLook(item, look);
        // The second look value goes into bits 16 to 23 of the first, and the third is cut to 16
        // bits. A look of {0x1234, 5, 0x17777} gives 0x00051234 and 0x7777. An empty slot gives
        // zeros.
        data->appearanceA[i] = item ? WithByte(look[0], look[1]) : 0;
        data->appearanceB[i] = item ? look[2] & 0xFFFF : 0;
    }
    const u32 controlled = CharCliAgentGetControlled();
    const u32 primary = CharCliProfessionGetPrimary(controlled);
    // The costume tables are indexed by primary - 1, so 0 must be excluded: it would wrap to the
    // largest u32.
    const bool professionKnown = primary >= 1 && primary <= COSTUME_PROFESSIONS - 1;
    if ((display & DISPLAY_COSTUME_BODY) && professionKnown) {
        if (const u32 item = items.getEquippedItem(inventory, COSTUME_BODY_SLOT)) {
            u32 look[3] = {};
            items.getItemLook(item, look);
            // A result of 0 means no costume matches the item, and the equipment look from the
            // loop above stays.
            if (const u32 set = ConstCostumeBodyFind(look[0], 0)) {
                static constexpr u32 s_slotOf[CHAR_HERO_APPEARANCE] = {3, 1, 0, 0, 2};  // index 2 is the head's
                // One body costume covers four places, each with its own model but with the same
                // byte and low 16 bits from the single costume item. Index 2 is left to the head
                // costume below.
                for (u32 i : {0u, 1u, 3u, 4u}) {
                    data->appearanceA[i] = WithByte(ConstCostumeBodyModel(set, s_slotOf[i], primary - 1), look[1]);
                    data->appearanceB[i] = look[2] & 0xFFFF;
                }
            }
        }
    }
    // Independent of the body costume: either can be shown without the other.
    if ((display & DISPLAY_COSTUME_HEAD) && professionKnown) {
        if (const u32 item = items.getEquippedItem(inventory, COSTUME_HEAD_SLOT)) {
            u32 look[3] = {};
            items.getItemLook(item, look);
            if (const u32 set = ConstCostumeHatFind(look[0], 0)) {
                data->appearanceA[2] = WithByte(ConstCostumeHatModel(set, primary - 1), look[1]);
                data->appearanceB[2] = look[2] & 0xFFFF;
            }
        }
    }
    const u32 playerId = ChCliMission().getPlayerId();
    CopyName(data->name, playerId ? CharCliPlayerGetCharName(playerId) : nullptr);
}

// ---- Heroes and pets ----------------------------------------------------------------------------

void CharCliHeroPetSetAiMode(u32 agent, u32 mode) {
    // Both tables are searched, since the caller doesn't say whether the agent is a hero or a pet.
    // An agent in neither is ignored. Listeners get the whole entry for a hero, but just agent and
    // value for a pet.
    ChCliHeroModule& module = HeroModule();
    if (CharCliActiveHero* active = ChCliFind(module.active, agent, ActiveKey)) {
        active->aiMode = mode;
        ChCliBroadcast(UI_MSG_HERO_AI_MODE, active);
    }
    if (CharCliPet* pet = ChCliFind(module.pets, agent, PetKey)) {
        pet->aiMode = mode;
        const CharCliUiPetValue notice{agent, mode};
        ChCliBroadcast(UI_MSG_PET_AI_MODE, &notice);
    }
}

void CharCliHeroPetSetTarget(u32 agent, u32 target) {
    ChCliHeroModule& module = HeroModule();
    if (CharCliActiveHero* active = ChCliFind(module.active, agent, ActiveKey)) {
        active->target = target;
        ChCliBroadcast(UI_MSG_HERO_TARGET, active);
    }
    if (CharCliPet* pet = ChCliFind(module.pets, agent, PetKey)) {
        pet->target = target;
        const CharCliUiPetValue notice{agent, target};
        ChCliBroadcast(UI_MSG_PET_TARGET, &notice);
    }
}

void CharCliHeroPetRemoveAgent(u32 agent) {
    ChCliHeroModule& module = HeroModule();
    // Unlike CharCliHeroDeactivate and CharCliPetRemove, this accepts an agent that is in neither
    // table without logging, so it can be called for any agent that goes away.
    u32 at = ChCliLowerBound(module.active, agent, ActiveKey);
    if (at < module.active.Count() && module.active[at].agent == agent)
        Deactivate(at);
    at = ChCliLowerBound(module.pets, agent, PetKey);
    if (at < module.pets.Count() && module.pets[at].agent == agent)
        RemovePet(at);
}

// ---- Pets ---------------------------------------------------------------------------------------

void CharCliPetAdd(u32 agent, u32 owner, const char16_t* name, u32 value0, u32 value1, u32 aiMode) {
    if (!ChCliAgentListable(agent, 0xb2))
        return;
    TArray<CharCliPet>& pets = HeroModule().pets;
    const u32 at = ChCliLowerBound(pets, agent, PetKey);
    if (at < pets.Count() && pets[at].agent == agent) {
        LogMsg(LOG_ERROR, "PetAdd (agent %d, aiMode %d): Pet already added", agent, aiMode);
        return;
    }
    // The table keeps its own copy of the name, with null stored as an empty string. The notice
    // below carries the caller's pointer instead, which may be null.
    pets.Insert(at, CharCliPet{agent, owner, ChCliStrDup(name ? name : u""), {value0, value1}, aiMode, 0});
    const CharCliPet notice{agent, owner, name, {value0, value1}, aiMode, 0};
    ChCliBroadcast(UI_MSG_PET_ADD, &notice);
}

void CharCliPetRemove(u32 agent) {
    TArray<CharCliPet>& pets = HeroModule().pets;
    const u32 at = ChCliLowerBound(pets, agent, PetKey);
    if (at == pets.Count() || pets[at].agent != agent) {
        LogMsg(LOG_ERROR, "PetRemove (agent %d): Pet not added", agent);
        return;
    }
    RemovePet(at);
}

void CharCliPetRename(u32 agent, const char16_t* name) {
    CharCliPet* pet = ChCliFind(HeroModule().pets, agent, PetKey);
    if (!pet) {
        LogMsg(LOG_ERROR, "PetRename (agent %d): Pet data not reported", agent);
        return;
    }
    // The new copy is made before the old name is freed, because the argument may be the stored
    // name itself, as handed out by CharCliPetGet.
    char16_t* copy = ChCliStrDup(name ? name : u"");
    MemFree((void*)pet->name);
    pet->name = copy;
    ChCliBroadcastValue(UI_MSG_PET_RENAME, agent);
}

// ---- Queries ------------------------------------------------------------------------------------

const CharCliActiveHero* CharCliHeroEnumActive(u32* cursor) {
    // The cursor is a plain index, starting at 0, and the walk goes in ascending agent order. At
    // the end the cursor is left unchanged.
    const TArray<CharCliActiveHero>& active = HeroModule().active;
    return *cursor < active.Count() ? &active[(*cursor)++] : nullptr;
}

const CharCliHeroData* CharCliHeroEnumData(u32* cursor) {
    const TArray<CharCliHeroData>& pool = HeroModule().pool;
    return *cursor < pool.Count() ? &pool[(*cursor)++] : nullptr;
}

const CharCliHeroData* CharCliHeroGetData(u32 hero) {
    return ChCliFind(HeroModule().pool, hero, HeroKey);
}

const CharCliActiveHero* CharCliHeroGetActive(u32 agent) {
    return ChCliFind(HeroModule().active, agent, ActiveKey);
}

// Returns the flag bit itself, so test it for nonzero. A hero that is not in the pool gives 0, the
// same as an enabled one.
u32 CharCliHeroIsDisabled(u32 hero) {
    const CharCliHeroData* data = CharCliHeroGetData(hero);
    return data ? data->flags & CHAR_HERO_FLAG_DISABLED : 0;
}

u32 CharCliPetEnum(u32* cursor, CharCliPet* out) {
    const TArray<CharCliPet>& pets = HeroModule().pets;
    if (*cursor >= pets.Count())
        return 0;
    *out = pets[(*cursor)++];
    return 1;
}

// The entry is copied but its name pointer still refers to the table's string, which a rename or
// removal frees. The caller must not free it or keep it past such a change.
u32 CharCliPetGet(u32 agent, CharCliPet* out) {
    const CharCliPet* pet = ChCliFind(HeroModule().pets, agent, PetKey);
    if (!pet)
        return 0;
    *out = *pet;
    return 1;
}
