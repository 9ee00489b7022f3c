// The player's saved build templates: one ".txt" file per template, holding its code, under
// "Templates/Skills" and "Templates/Equipment" in the user's data folder (InGetUserDataPath),
// with sub-folders of the player's choosing.
//
//   Loading     AccountCliTemplateLoad, AccountCliTemplateIsReady, AccountCliTemplateUnload
//   Listing     AccountCliTemplateDirGetNext, AccountCliTemplateGetNext, AccountCliTemplateDirGetName,
//               AccountCliTemplateGetName, AccountCliTemplateGetStore, AccountCliTemplateGetType,
//               AccountCliTemplateGetFolder
//   Content     AccountCliTemplateGetSkill, AccountCliTemplateGetEquip (read from the file on first use)
//   Changes     AccountCliTemplateSaveSkill, AccountCliTemplateSaveEquip, AccountCliTemplateRename,
//               AccountCliTemplateDelete
//   Codes       AccountCliTemplateCodeGetType and the forwarding entries of the template code
//
// Folders and templates get small ids (0 is never one). A name is cleaned before use: leading
// blanks and dots go, then control characters and . * : / < > | " ? are dropped (the backslash
// separates sub-folders; leading, trailing and repeated ones are dropped too), at most 259
// characters stay and trailing blanks go; a name is valid when something remains, and it can
// never leave its type folder. A file is written to a temporary name, synced and renamed, and a
// change is reported only once the file is complete. Changes are announced with UI messages.
// Game thread only; invalid ids and null pointers are broken invariants of the caller.
#pragma once

#include "Account/AccountTemplate.h"

#include "Base/Os/Types.h"

constexpr u32 ACCOUNT_TEMPLATE_STORES = 1;
constexpr u32 ACCOUNT_TEMPLATE_STORE_LOCAL = 0;
constexpr u32 ACCOUNT_TEMPLATE_NAME_CHARS = 260;  // a cleaned name and its terminator
constexpr u32 ACCOUNT_TEMPLATE_FOLDER_CHARS = 260;

// UI messages (p2 is 0; p1 is the value named, not a pointer to it).
constexpr u32 UI_MSG_ACCOUNT_TEMPLATE_ADDED   = 0x10000002;  // template id: a save made a record
constexpr u32 UI_MSG_ACCOUNT_TEMPLATE_REMOVED = 0x10000003;  // template id: delete, rename, unload, context end
constexpr u32 UI_MSG_ACCOUNT_TEMPLATES_READY  = 0x10000004;  // type: a load finished
constexpr u32 UI_MSG_ACCOUNT_TEMPLATE_CHANGED = 0x10000005;  // template id: a save replaced a record's content

void AccountCliTemplateLoad(u32 type);  // lists the type's folders and files once; asserts "type < arrsize(m_state)"
bool AccountCliTemplateIsReady(u32 type);
void AccountCliTemplateUnload(u32 type);  // forgets the type's records; asserts "type < ACCOUNT_TEMPLATE_TYPES"

// The next folder (template) of the type after *id whose name holds filterPath with no backslash
// after it ("" : the top level); stores its id and true, else 0 and false. Start with *id = 0.
bool AccountCliTemplateDirGetNext(u32 type, const char16_t* filterPath, u32* dirId);
bool AccountCliTemplateGetNext(u32 type, const char16_t* filterPath, u32* templateId);
const char16_t* AccountCliTemplateDirGetName(u32 dirId);          // the path below the type folder
const char16_t* AccountCliTemplateGetName(u32 templateId);        // after the name's last backslash
u32             AccountCliTemplateGetStore(u32 templateId);
u32             AccountCliTemplateGetType(u32 templateId);
void AccountCliTemplateGetFolder(u32 type, char16_t folder[ACCOUNT_TEMPLATE_FOLDER_CHARS]);

// The template's content (read from its file when not cached). False with the record cleared and
// ACCOUNT_TEMPLATE_ERROR_FILE (unreadable) or _CODE (not a valid code) in *error (may be null).
bool AccountCliTemplateGetSkill(u32 templateId, AccountTemplateDataSkill* data, u32* error);
bool AccountCliTemplateGetEquip(u32 templateId, AccountTemplateDataEquip* data, u32* error);
// Writes the template's file (replacing one of the same name) and adds or updates its record.
// False with ACCOUNT_TEMPLATE_ERROR_NAME or _FILE in *error (may be null).
bool AccountCliTemplateSaveSkill(u32 store, const char16_t* name, const AccountTemplateDataSkill& data, u32* error);
bool AccountCliTemplateSaveEquip(u32 store, const char16_t* name, const AccountTemplateDataEquip& data, u32* error);
// Saves the content under the new name (never over an existing file), then deletes the old one.
bool AccountCliTemplateRename(u32 templateId, const char16_t* newName, u32* error);
// Deletes the file, then the record; the record stays when the file cannot be deleted.
bool AccountCliTemplateDelete(u32 templateId, u32* error);

// The kind of a code text: ACCOUNT_TEMPLATE_TYPE_SKILL, _EQUIP, or ACCOUNT_TEMPLATE_TYPES (invalid).
u32 AccountCliTemplateCodeGetType(const char16_t* templateCode);
// The template code's entries for the interface; a null error is allowed.
void AccountCliTemplateSkillEncode(const AccountTemplateDataSkill& data, TArray<char16_t>* code);
void AccountCliTemplateEquipEncode(const AccountTemplateDataEquip& data, TArray<char16_t>* code);
bool AccountCliTemplateSkillDecode(const char16_t* code, AccountTemplateDataSkill* data, u32* error);
bool AccountCliTemplateEquipDecode(const char16_t* code, AccountTemplateDataEquip* data, u32* error);
u32  AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data);
void AccountCliTemplateSkillClearUnusedSecondary(AccountTemplateDataSkill* data);

// The name rule: writes the cleaned name (ACCOUNT_TEMPLATE_NAME_CHARS) and returns its length.
u32 AccountCliTemplateCleanName(const char16_t* name, char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS]);
