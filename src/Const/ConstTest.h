// Test control of the constant tables.
#pragma once

#include "Base/Os/Types.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"

// Replaces every generated table with a test's set (the caller keeps it alive; null restores the
// built-in set).
struct ConstTableSet;
void ConstTablesSetForTest(const ConstTableSet* set);
// Replaces the map table's rows (count rows from map 0; the others read as neutral rows of type 0;
// null restores the built-in rows).
void ConstMissionSetTableForTest(const MissionClientData* rows, u32 count);
// Replaces the skill table's rows (count rows from skill 0; the others read as neutral rows; null
// restores the built-in rows).
void ConstSkillSetTableForTest(const SkillData* rows, u32 count);
// Replaces download manifest 0, 1 or 2 with count ids (the caller keeps them alive; null restores
// the empty list).
void ConstManifestSetForTest(u32 manifest, const u32* ids, u32 count);
// Replaces the credits keys' table (count rows sorted by key; null restores the built-in rows).
struct ConstKeyed;
void ConstKeyedSetForTest(const ConstKeyed* rows, u32 count);
// Replaces the feat rows (CONST_FEAT_ROWS of them; null restores the built-in rows).
struct ConstFeat;
void ConstFeatSetForTest(const ConstFeat* rows);
// Replaces the attribute rows (CONST_ATTRIBS of them; null restores the built-in rows).
struct ConstAttribRow;
void ConstAttribSetTableForTest(const ConstAttribRow* rows);
// Replaces the PvP unlock rows (ITEM_PVP_UNLOCK_COUNT of them; null restores the built-in rows).
struct ItemPvpUnlock;
void ConstItemPvpSetUnlocksForTest(const ItemPvpUnlock* rows);
// Replaces the store rows (CONST_STORE_ENTRIES of them; null restores the built-in rows) and
// rebuilds the index by category.
struct ConstStoreEntry;
void ConstStoreSetTableForTest(const ConstStoreEntry* rows);
// Replaces the enciphered-id bit set (one bit per text id below CONST_TEXTSTRS; null restores
// the built-in set).
void ConstTextSetEncipheredForTest(const u8* bits);
// Replaces the sealed-deck pools (11 rows, row 0 empty; null restores the built-in pools).
struct ConstSealedDeckPools;
void ConstSealedDeckSetPoolsForTest(const ConstSealedDeckPools* pools);
// Replaces the control keys' texts (CONST_KEY_INFOS rows; null restores the built-in rows).
struct ConstKeyInfo;
void ConstKeySetInfoForTest(const ConstKeyInfo* rows);
// Replaces the effect rows (CONST_EFFECT_ROWS of them; null restores the built-in rows).
struct ConstEffect;
void ConstEffectSetForTest(const ConstEffect* rows);
