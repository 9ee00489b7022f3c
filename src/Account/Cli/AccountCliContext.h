// The account client's context: the module state of property slot 10, made with each property
// context and destroyed with it.
//
//   AcctCliContext      the account's features, heroes, PvP unlocks (committed and pending),
//                       skills and flags
//   AcctCliGetContext   the calling thread's context
//
// Game thread only.
#pragma once

#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"

#include "Account/AccountTemplate.h"

struct AcctCliFeature {
    u32 feature;
    u32 total;
    u32 used;
};

struct AcctCliUnlock {
    u32 unlockIndex;
    u32 firstValue;  // index into the set's values
    u32 valueCount;
};

// A set of PvP unlocks: the entries (sorted by unlock index once committed), the upgrade values
// they point into, and a bit per unlock that has an entry.
struct AcctCliUnlockSet {
    TArray<u32>           values{64};
    TArray<AcctCliUnlock> entries{21};
    CBitArray             bits{64};
};

// A folder below a type folder.
struct AcctCliTemplateDir {
    THashLink<AcctCliTemplateDir> hashLink;
    u32                           id = 0;
    char16_t*                     name = nullptr;  // relative to the type folder, cleaned
    u32                           type = 0;
};

// A template: its cleaned name, the file it lives in, and its content once read or saved.
struct AcctCliTemplateRecord {
    THashLink<AcctCliTemplateRecord> hashLink;
    u32                              id = 0;
    char16_t*                        name = nullptr;  // relative to the type folder, without ".txt"
    char16_t*                        file = nullptr;  // the file's path relative to the type folder
    u32                              store = 0;
    u32                              type = 0;
    AccountTemplateDataSkill         skill{};  // the cache of a skill template
    AccountTemplateDataEquip         equip{};  // the cache of an equipment template
};

struct AcctCliTemplate {
    AcctCliTemplate();
    ~AcctCliTemplate();  // destroys every record, announcing each template's removal
    AcctCliTemplate(const AcctCliTemplate&) = delete;
    AcctCliTemplate& operator=(const AcctCliTemplate&) = delete;

    u32                           m_state[2] = {};  // per type: 0 not loaded, 1 loading, 2 ready
    IdMgr<AcctCliTemplateDir>     m_templateDirIdManager{64};
    THash<AcctCliTemplateDir>     m_dirHash;
    IdMgr<AcctCliTemplateRecord>  m_templateIdManager{64};
    THash<AcctCliTemplateRecord>  m_templateHash;
};

constexpr u32 ACCT_CLI_FLAG_UNLOCKS_RECEIVED = 1u << 0;

struct AcctCliContext {
    AcctCliContext() = default;
    ~AcctCliContext();
    AcctCliContext(const AcctCliContext&) = delete;
    AcctCliContext& operator=(const AcctCliContext&) = delete;
    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        return MemAlloc((u32)bytes, MEM_FLAG_ZERO, file, line);
    }
    static void operator delete(void* block) { MemFree(block); }
    static void operator delete(void* block, const char*, u32) { MemFree(block); }

    TArray<AcctCliFeature> m_features{21};
    AcctCliTemplate        m_templates;
    CBitArray              m_unlockedHeroes{64};
    AcctCliUnlockSet       m_unlocks;         // committed
    AcctCliUnlockSet       m_pendingUnlocks;  // while the server sends the list
    CBitArray              m_unlockedSkills{64};
    u32                    flags = 0;         // ACCT_CLI_FLAG_*
};

AcctCliContext* AcctCliGetContext();
// The entry of a feature, or null.
const AcctCliFeature* AcctCliFindFeature(const AcctCliContext* context, u32 feature);
// Sets a feature's entry (inserted at its sorted place when new).
void AcctCliSetFeature(AcctCliContext* context, u32 feature, u32 total, u32 used);
// The committed entry of an unlock, or null.
const AcctCliUnlock* AcctCliFindUnlock(const AcctCliContext* context, u32 unlockIndex);
// Sends a UI message (p2 is 0) through the frames, or to the test's recorder.
void AcctCliBroadcast(u32 msgId, const void* p1);
