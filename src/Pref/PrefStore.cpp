/*
 * Keeps preferences in memory as a linked list of entries, each found by its kind and id together.
 * The setters create or change entries, and the getters search the list and answer 0 or empty text
 * when the pair has no entry. Strings use an entry's text, the other kinds its value.
 */
#include "Pref/Pref.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"

namespace {

enum PrefKind : u32 { PREF_KIND_FLAG, PREF_KIND_ENUM, PREF_KIND_VALUE, PREF_KIND_STRING };

// A preference that differs from its default.
struct PrefEntry {
    PrefEntry* next;
    u32        kind;
    u32        id;
    u32        value;
    char16_t   text[PREF_STRING_CHARS];
};

// Owns its entries, newest first; they live until PrefResetForTest frees them.
PrefEntry* s_entries;
bool       s_started;

const PrefEntry* PrefFind(u32 kind, u32 id) {
    for (const PrefEntry* entry = s_entries; entry; entry = entry->next) {
        if (entry->kind == kind && entry->id == id)
            return entry;
    }
    return nullptr;
}

// Reuses the pair's entry, so setting flag 3 twice leaves one entry with the second value. A new
// one starts zeroed, with value 0 and empty text, until the caller fills it.
PrefEntry* PrefSetForTest(u32 kind, u32 id) {
    PrefEntry* entry = const_cast<PrefEntry*>(PrefFind(kind, id));
    if (!entry) {
        entry = (PrefEntry*)ALLOCZERO(sizeof(PrefEntry));
        entry->kind = kind;
        entry->id = id;
        entry->next = s_entries;
        s_entries = entry;
    }
    return entry;
}

u32 PrefGetNumber(u32 kind, u32 id) {
    const PrefEntry* entry = PrefFind(kind, id);
    return entry ? entry->value : 0;
}

}  // namespace

void PrefStart() {
    if (s_started)
        return;
    s_started = true;
    LogMsg(LOG_DEBUG, "Preferences: start with defaults (no preference files in this build)");
}

void PrefSave() {
    // Nothing can be changed yet, so nothing is ever dirty.
    LogMsg(LOG_DEBUG, "Preferences: save%s: nothing dirty", EventContextIsPlayback() ? " skipped in playback" : "");
}

u32 PrefGetFlag(u32 id) {
    return PrefGetNumber(PREF_KIND_FLAG, id);
}

u32 PrefGetEnum(u32 id) {
    return PrefGetNumber(PREF_KIND_ENUM, id);
}

u32 PrefGetValue(u32 id) {
    return PrefGetNumber(PREF_KIND_VALUE, id);
}

// The result points into the entry itself: a later set of the same id changes it in place, and
// PrefResetForTest leaves it dangling.
const char16_t* PrefGetString(u32 id) {
    const PrefEntry* entry = PrefFind(PREF_KIND_STRING, id);
    return entry ? entry->text : u"";
}

void PrefSetFlagForTest(u32 id, u32 value) {
    PrefSetForTest(PREF_KIND_FLAG, id)->value = value;
}

void PrefSetEnumForTest(u32 id, u32 value) {
    PrefSetForTest(PREF_KIND_ENUM, id)->value = value;
}

void PrefSetValueForTest(u32 id, u32 value) {
    PrefSetForTest(PREF_KIND_VALUE, id)->value = value;
}

void PrefSetStringForTest(u32 id, const char16_t* value) {
    PrefEntry* entry = PrefSetForTest(PREF_KIND_STRING, id);
    StrCopy(entry->text, value, PREF_STRING_CHARS);
}

void PrefResetForTest() {
    while (s_entries) {
        // Read before the free, since the link lives inside the entry.
        PrefEntry* next = s_entries->next;
        FREE(s_entries);
        s_entries = next;
    }
    s_started = false;
}
