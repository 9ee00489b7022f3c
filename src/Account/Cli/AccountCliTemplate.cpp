// The template manager of the account context: records of the folders and files found under the
// user's data folder, their ids and hash tables, and the file work of reads, saves, renames and
// deletes.
#include "Account/Cli/AccountCliTemplate.h"
#include "Account/Cli/AccountCliContext.h"

#include "Base/Os/Err.h"
#include "Base/Os/Install.h"
#include "Base/Os/OsFileRead.h"
#include "Base/Os/OsFileWrite.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstSkill.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Indexed by template type, so the order has to follow the type constants.
const char16_t* const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates\\Skills", u"Templates\\Equipment"};
constexpr char16_t    EXTENSION[] = u".txt";
// The length of EXTENSION without its terminator; the two must change together, as ScanFiles cuts
// this many characters off a file name.
constexpr u32         EXTENSION_CHARS = 4;
constexpr u32         FILE_MAX_BYTES = 64 * 1024;  // far above any code; a larger file is not a template

bool IsDropped(char16_t c) {
    // Every dot goes, so a cleaned name can hold neither ".." nor an extension: "a.b" becomes
    // "ab". The backslash is not listed, because AccountCliTemplateCleanName keeps it as a folder
    // separator.
    return c < 0x20 || c == u'.' || c == u'*' || c == u':' || c == u'/' || c == u'<' || c == u'>' || c == u'|' ||
           c == u'"' || c == u'?';
}

u32 KeyHash(const char16_t* name, u32 store, u32 type) {
    // The name's hash ignores letter case to agree with the StrCmpI of the lookups; otherwise
    // "Monk" and "monk" would land apart and not be found as equal. Folders use store 0.
    return StrHashI(name) ^ (store * 0x9E3779B1u) ^ (type * 0x85EBCA77u);
}

void Broadcast(u32 msgId, u32 value) {
    // The number itself travels in the pointer parameter, so a listener converts the pointer back
    // and must not dereference it.
    AcctCliBroadcast(msgId, (const void*)(uintptr_t)value);
}

AcctCliTemplate& Templates() {
    return AcctCliGetContext()->m_templates;
}

// The type folder: the user's data folder and the type's folder name, in the program's form.
std::u16string TypeFolder(u32 type) {
    ASSERT_MSG(type < ACCOUNT_TEMPLATE_TYPES, "record->type < arrsize(s_directory)");
    char16_t base[MAX_PATH];
    InGetUserDataPath(base, MAX_PATH);
    if (!base[0])
        return std::u16string();  // no data folder: no templates, never the file system's root
    std::u16string folder = base;
    for (char16_t& c : folder) {
        if (c == u'/')
            c = u'\\';
    }
    // Trailing separators go, so that exactly one backslash joins the parts, as RelativeTo
    // expects: "C:/Data/" becomes "C:\Data" and then "C:\Data\Templates\Skills" for the first
    // type.
    while (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    return folder + u"\\" + s_directory[type];
}

// The full path of a file below the type folder; empty when it does not fit a path buffer.
std::u16string FilePath(u32 type, const char16_t* relative) {
    const std::u16string folder = TypeFolder(type);
    if (folder.empty())
        return folder;
    std::u16string path = folder + u"\\" + relative;
    // Strictly less than MAX_PATH leaves room for the terminator.
    return path.size() < MAX_PATH ? path : std::u16string();
}

AcctCliTemplateDir* FindDir(const AcctCliTemplate& t, const char16_t* name, u32 type) {
    const u32 hash = KeyHash(name, 0, type);
    // Different names can share a hash, so type and name are compared for each entry of the chain.
    for (AcctCliTemplateDir* dir = t.m_dirHash.FindHash(hash); dir; dir = t.m_dirHash.NextHash(dir)) {
        if (dir->type == type && !StrCmpI(dir->name, name))
            return dir;
    }
    return nullptr;
}

AcctCliTemplateRecord* FindTemplate(const AcctCliTemplate& t, const char16_t* name, u32 store, u32 type) {
    const u32 hash = KeyHash(name, store, type);
    for (AcctCliTemplateRecord* r = t.m_templateHash.FindHash(hash); r; r = t.m_templateHash.NextHash(r)) {
        // The same name may exist once per store and type, hence all three are compared.
        if (r->store == store && r->type == type && !StrCmpI(r->name, name))
            return r;
    }
    return nullptr;
}

AcctCliTemplateRecord* NewTemplate(AcctCliTemplate& t, const char16_t* name, const char16_t* file, u32 store, u32 type) {
    // The record owns copies of both strings until DestroyTemplate frees them. Nothing is
    // announced here: Save announces its one template, and a load announces the whole type when it
    // is done.
    AcctCliTemplateRecord* record = new AcctCliTemplateRecord;
    record->name = StrDup(name);
    record->file = StrDup(file);
    record->store = store;
    record->type = type;
    record->id = t.m_templateIdManager.New(record);
    // The hash must be built from the same name, store and type that FindTemplate uses, or the
    // record cannot be found again.
    t.m_templateHash.Add(record, KeyHash(name, store, type));
    return record;
}

void DestroyTemplate(AcctCliTemplate& t, AcctCliTemplateRecord* record) {
    // The id is kept aside because the message goes out after the record is gone; a listener that
    // looks for the template then no longer finds it. The caller's pointer is dead on return.
    const u32 id = record->id;
    t.m_templateIdManager.Delete(id);
    t.m_templateHash.Unlink(record);
    MemFree(record->name);
    MemFree(record->file);
    delete record;
    Broadcast(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, id);
}

void DestroyDir(AcctCliTemplate& t, AcctCliTemplateDir* dir) {
    // Unlike a template, a folder goes without an announcement.
    t.m_templateDirIdManager.Delete(dir->id);
    t.m_dirHash.Unlink(dir);
    MemFree(dir->name);
    delete dir;
}

// The found entry's path below the folder, or empty when it does not lie below it.
std::u16string RelativeTo(const std::u16string& folder, const char16_t* path) {
    std::u16string full = path;
    for (char16_t& c : full) {
        if (c == u'/')
            c = u'\\';
    }
    // The separator is checked as well as the prefix: for the folder "C:\T", the path "C:/T/a.txt"
    // gives "a.txt", while "C:\T2\a.txt" is refused because a 2 follows the prefix. The folder
    // itself, with or without a closing separator, gives an empty result. Letter case counts here.
    if (full.size() <= folder.size() + 1 || full.compare(0, folder.size(), folder) || full[folder.size()] != u'\\')
        return std::u16string();
    return full.substr(folder.size() + 1);
}

void ScanFolders(AcctCliTemplate& t, u32 type, const std::u16string& folder) {
    TArray<PathFileEntry> entries;
    PathFindFiles(&entries, (folder + u"\\*").c_str(), PATH_FIND_DIRS | PATH_FIND_RECURSE);
    for (const PathFileEntry& entry : entries) {
        const std::u16string relative = RelativeTo(folder, entry.path);
        char16_t             clean[ACCOUNT_TEMPLATE_NAME_CHARS];
        // A folder whose name cleans to nothing is skipped, and so is one whose clean name is
        // already recorded for the type; the first one found stays.
        if (relative.empty() || !AccountCliTemplateCleanName(relative.c_str(), clean) || FindDir(t, clean, type))
            continue;
        AcctCliTemplateDir* dir = new AcctCliTemplateDir;
        dir->name = StrDup(clean);
        dir->type = type;
        dir->id = t.m_templateDirIdManager.New(dir);
        t.m_dirHash.Add(dir, KeyHash(clean, 0, type));
    }
}

void ScanFiles(AcctCliTemplate& t, u32 type, const std::u16string& folder) {
    ASSERT_MSG(type < ACCOUNT_TEMPLATE_TYPES, "No valid case for switch variable 'type'");
    TArray<PathFileEntry> entries;
    PathFindFiles(&entries, (folder + u"\\*" + EXTENSION).c_str(), PATH_FIND_FILES | PATH_FIND_RECURSE);
    for (const PathFileEntry& entry : entries) {
        const std::u16string relative = RelativeTo(folder, entry.path);
        // A path no longer than the extension has no stem left to serve as a name.
        if (relative.size() <= EXTENSION_CHARS)
            continue;
        // Sub-folders stay part of the name: "Builds\Monk.txt" gives "Builds\Monk".
        const std::u16string stem = relative.substr(0, relative.size() - EXTENSION_CHARS);
        char16_t             clean[ACCOUNT_TEMPLATE_NAME_CHARS];
        // Different files can clean to one name, as "a.b.txt" and "ab.txt" both give "ab". The
        // first one found gets the record and the other is not listed.
        if (!AccountCliTemplateCleanName(stem.c_str(), clean) ||
            FindTemplate(t, clean, ACCOUNT_TEMPLATE_STORE_LOCAL, type))
            continue;
        // The record keeps the file it was found at: the clean name only names it.
        NewTemplate(t, clean, relative.c_str(), ACCOUNT_TEMPLATE_STORE_LOCAL, type);
    }
}

bool CacheFilled(const AcctCliTemplateRecord& record) {
    // Content is recognised by its own fields, without a separate flag. An equipment template with
    // no items therefore counts as not filled and is read from its file on each request.
    return record.type == ACCOUNT_TEMPLATE_TYPE_SKILL ? record.skill.profPrimary != 0 : record.equip.itemCount != 0;
}

// Fills the record's cache from its file unless it holds content; the error of the read.
u32 ReadCache(AcctCliTemplateRecord* record) {
    if (CacheFilled(*record))
        return ACCOUNT_TEMPLATE_ERROR_NONE;
    // Reached only with an empty cache: a filled record of another store has returned above, and
    // only the local store has a file to read from here.
    ASSERT_MSG(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store, "ACCOUNT_TEMPLATE_STORE_LOCAL == record->store");
    const std::u16string path = FilePath(record->type, record->file);
    TArray<u8>           bytes(256);
    // An empty path (no data folder, or a path too long) is reported as a file error, just like a
    // failed read.
    if (path.empty() || !OsFileReadAll(path.c_str(), FILE_MAX_BYTES, &bytes))
        return ACCOUNT_TEMPLATE_ERROR_FILE;
    if (!AccountTemplateReadFileText(bytes.Ptr(), bytes.Count(), record->type, &record->skill, &record->equip))
        return ACCOUNT_TEMPLATE_ERROR_CODE;
    if (record->type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        // Skills whose availability is not 1 become empty slots. The range test comes first, so
        // that an id of SKILLS or more is not looked up in the table. This applies to content read
        // from a file; Save caches the caller's data as given.
        for (u32& skill : record->skill.skill) {
            if (skill < SKILLS && ConstSkillGetData(skill)->availability != 1)
                skill = 0;
        }
    }
    return ACCOUNT_TEMPLATE_ERROR_NONE;
}

AcctCliTemplateRecord* ValidTemplate(u32 templateId) {
    AcctCliTemplate& t = Templates();
    // An id that has been deleted or unloaded trips the assert, so callers must not hold ids
    // across an unload.
    ASSERT_MSG(t.m_templateIdManager.Exists(templateId), "m_templateIdManager.Validate(templateId)");
    return t.m_templateIdManager.Validate(templateId);
}

void SetError(u32* error, u32 value) {
    if (error)
        *error = value;
}

// The file a save of the clean name writes, below the type folder. Names compare without regard
// to letter case, as on the file systems they were made for, and the folder's may not: the
// template of the name keeps the file it has, and a file of the name in another case is that
// template's file, instead of a second file beside it that a later load would take in its place.
std::u16string SaveFile(u32 store, u32 type, const char16_t* clean) {
    // A known template keeps its file, whose name may differ from the clean one: the template "ab"
    // found in "a.b.txt" is saved back to "a.b.txt".
    if (const AcctCliTemplateRecord* record = FindTemplate(Templates(), clean, store, type))
        return record->file;
    const std::u16string file = std::u16string(clean) + EXTENSION;
    const std::u16string path = FilePath(type, file.c_str());
    // The caller builds the same path, finds it empty too and reports the error, so this needs no
    // failure result of its own.
    if (path.empty())
        return file;
    // The clean name holds no wildcard: the pattern matches the name alone, in any case.
    TArray<PathFileEntry> found;
    PathFindFiles(&found, path.c_str(), PATH_FIND_FILES);
    const std::u16string folder = TypeFolder(type);
    std::u16string other;
    for (const PathFileEntry& entry : found) {
        const std::u16string relative = RelativeTo(folder, entry.path);
        // An exact match wins at once. Otherwise the first match in another case is used: with
        // "Monk.txt" on disk, saving "monk" writes to "Monk.txt".
        if (relative == file)
            return file;
        if (other.empty())
            other = relative;
    }
    return other.empty() ? file : other;
}

// Writes the code as the template's file and adds or updates its record.
bool Save(u32 store, const char16_t* name, u32 type, const AccountTemplateDataSkill* skill,
          const AccountTemplateDataEquip* equip, bool overwrite, u32* error) {
    ASSERT_MSG(name, "name");
    ASSERT_MSG(store < ACCOUNT_TEMPLATE_STORES, "store < ACCOUNT_TEMPLATE_STORES");
    SetError(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS];
    // Checked before any file work, so an unusable name leaves the disk and the records untouched.
    if (!AccountCliTemplateCleanName(name, clean)) {
        SetError(error, ACCOUNT_TEMPLATE_ERROR_NAME);
        return false;
    }
    TArray<char16_t> code;
    // Only the data of the given type is dereferenced, so callers may pass null for the other.
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountTemplateSkillEncode(*skill, &code);
    else
        AccountTemplateEquipEncode(*equip, &code);
    std::string text;
    // Copies up to the terminator, if the array has one, and narrows each code unit to one byte
    // for the file.
    for (u32 n = 0; n < code.Count() && code[n]; ++n)
        text += (char)code[n];

    const std::u16string file = SaveFile(store, type, clean);
    const std::u16string path = FilePath(type, file.c_str());
    // The order matters: the folders have to exist before the write, and without overwrite an
    // existing file ends the save before it is touched. PathCreateDirectory returns non-zero on
    // failure. The records change only after the write has succeeded.
    if (path.empty() || PathCreateDirectory(path.c_str(), PATH_CREATE_PARENTS | PATH_CREATE_DIR_OF_PATH) ||
        (!overwrite && PathIsFile(path.c_str())) || !OsFileWriteReplace(path.c_str(), text.data(), (u32)text.size())) {
        SetError(error, ACCOUNT_TEMPLATE_ERROR_FILE);
        return false;
    }

    AcctCliTemplate&       t = Templates();
    AcctCliTemplateRecord* record = FindTemplate(t, clean, store, type);
    const bool             added = !record;
    if (added) {
        record = NewTemplate(t, clean, file.c_str(), store, type);
    } else {
        // The variable file is a copy of its own, so freeing the string is fine even when SaveFile
        // took the name from this very record.
        MemFree(record->file);
        record->file = StrDup(file.c_str());
    }
    // The record takes the saved data as its cache, which lets a later read skip the file.
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        record->skill = *skill;
    else
        record->equip = *equip;
    // Kept last, because a listener may unload the type and destroy the record; it is not used
    // after this.
    Broadcast(added ? UI_MSG_ACCOUNT_TEMPLATE_ADDED : UI_MSG_ACCOUNT_TEMPLATE_CHANGED, record->id);
    return true;
}

bool Delete(AcctCliTemplateRecord* record, u32* error) {
    ASSERT_MSG(record->type < ACCOUNT_TEMPLATE_TYPES, "record->type < arrsize(s_directory)");
    if (record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
        // The file goes first. If that fails, the record stays and still stands for the file on
        // disk. A template of another store loses its record only.
        const std::u16string path = FilePath(record->type, record->file);
        if (path.empty() || !PathDeleteFile(path.c_str())) {
            SetError(error, ACCOUNT_TEMPLATE_ERROR_FILE);
            return false;
        }
    }
    DestroyTemplate(Templates(), record);
    return true;
}

// The next id after *id in [1, count) whose record passes; 0 and false at the end.
template <class T, class Pass>
bool NextId(const IdMgr<T>& ids, u32* id, Pass pass) {
    // A start at 0 gives the first match, as ids begin at 1. With live ids 1, 2 and 4, a call at 2
    // gives 4, and the next sets 0 and returns false. Gaps left by deleted ids are stepped over.
    for (u32 next = *id + 1; next < ids.Count(); ++next) {
        if (ids.Exists(next) && pass(*ids.Validate(next))) {
            *id = next;
            return true;
        }
    }
    *id = 0;
    return false;
}

// Whether name holds filter with no backslash after the matched text (ASCII case folded).
bool MatchesFilter(const char16_t* name, const char16_t* filter) {
    const u32 nameChars = StrLen(name);
    const u32 filterChars = StrLen(filter);
    // Adding on the left avoids an unsigned wrap when the filter is longer than the name. The
    // filter "Builds\" accepts "Builds\Monk" and refuses "Builds\Old\Monk", where a backslash
    // follows the match, so a listing shows one folder level. The match may start anywhere in the
    // name, so later positions are tried as well.
    for (u32 at = 0; at + filterChars <= nameChars; ++at) {
        if (StrCmpI(name + at, filter, filterChars))
            continue;
        const char16_t* rest = name + at + filterChars;
        while (*rest && *rest != u'\\')
            ++rest;
        if (!*rest)
            return true;
        // So an empty filter accepts just the names without a backslash, those directly in the
        // type folder.
        if (!filterChars)
            return false;  // an empty filter matches at the start only
    }
    return false;
}

}  // namespace

// The hash links lie inside the records, so both tables are told their offset. The null added to
// each id manager takes up index 0, which leaves 0 free to mean the start and the end of an
// enumeration.
AcctCliTemplate::AcctCliTemplate()
    : m_dirHash(LINK_OFFSET(AcctCliTemplateDir, hashLink)), m_templateHash(LINK_OFFSET(AcctCliTemplateRecord, hashLink)) {
    // Id 0 is never a record's.
    m_templateDirIdManager.m_refArray.Add(nullptr);
    m_templateIdManager.m_refArray.Add(nullptr);
}

AcctCliTemplate::~AcctCliTemplate() {
    // The records are reached through this object and not through Templates(), which would ask the
    // property slot for a context while this one is being destroyed.
    for (u32 id = 1; id < m_templateDirIdManager.Count(); ++id) {
        if (m_templateDirIdManager.Exists(id))
            DestroyDir(*this, m_templateDirIdManager.Validate(id));
    }
    for (u32 id = 1; id < m_templateIdManager.Count(); ++id) {
        if (m_templateIdManager.Exists(id))
            DestroyTemplate(*this, m_templateIdManager.Validate(id));
    }
    m_state[0] = m_state[1] = 0;
}

u32 AccountCliTemplateCleanName(const char16_t* name, char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS]) {
    ASSERT_MSG(name, "name");
    // Returns the length, where 0 means that nothing usable was left. For example, "
    // ..\Builds\\Monk. " loses its leading spaces and dots, the separator at the start, the
    // doubled one, the dot and the last space, and ends as "Builds\Monk" with length 11.
    while (*name && *name <= 0x20)
        ++name;
    while (*name == u'.')
        ++name;
    u32 length = 0;
    // One place is kept for the terminator; a longer name is cut off, not refused.
    for (; *name && length < ACCOUNT_TEMPLATE_NAME_CHARS - 1; ++name) {
        if (IsDropped(*name))
            continue;
        // A sub-folder separator only between two parts: the name stays below its folder.
        if (*name == u'\\' && (!length || clean[length - 1] == u'\\'))
            continue;
        clean[length++] = *name;
    }
    // Runs after the cut, which may itself have left a space or a separator at the end.
    while (length && (clean[length - 1] <= 0x20 || clean[length - 1] == u'\\'))
        --length;
    clean[length] = 0;
    return length;
}

void AccountCliTemplateLoad(u32 type) {
    AcctCliTemplate& t = Templates();
    ASSERT_MSG(type < ARRAY_COUNT(t.m_state), "type < arrsize(m_state)");
    // A type that is loading or ready is left alone; only an unload makes a new scan possible.
    if (t.m_state[type])
        return;
    // Marked before the scan, so that a second call made meanwhile returns above instead of
    // starting another scan.
    t.m_state[type] = 1;
    const std::u16string folder = TypeFolder(type);
    // Without a data folder the type still becomes ready, with no templates, so that nobody waits
    // for the message in vain.
    if (!folder.empty()) {
        ScanFolders(t, type, folder);
        ScanFiles(t, type, folder);
    }
    // Set before the message, so that a listener asking AccountCliTemplateIsReady gets true.
    t.m_state[type] = 2;
    Broadcast(UI_MSG_ACCOUNT_TEMPLATES_READY, type);
}

bool AccountCliTemplateIsReady(u32 type) {
    AcctCliTemplate& t = Templates();
    ASSERT_MSG(type < ARRAY_COUNT(t.m_state), "type < arrsize(m_state)");
    return t.m_state[type] == 2;
}

void AccountCliTemplateUnload(u32 type) {
    ASSERT_MSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    AcctCliTemplate& t = Templates();
    // Walks the ids instead of a list of records, because records are destroyed on the way and
    // each template's removal is announced in mid-loop. Count and Exists are asked anew for each
    // id.
    for (u32 id = 1; id < t.m_templateDirIdManager.Count(); ++id) {
        if (t.m_templateDirIdManager.Exists(id) && t.m_templateDirIdManager.Validate(id)->type == type)
            DestroyDir(t, t.m_templateDirIdManager.Validate(id));
    }
    for (u32 id = 1; id < t.m_templateIdManager.Count(); ++id) {
        if (!t.m_templateIdManager.Exists(id))
            continue;
        AcctCliTemplateRecord* record = t.m_templateIdManager.Validate(id);
        // Only templates of the local store go, the ones a later load can find on disk again.
        if (record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL)
            DestroyTemplate(t, record);
    }
    // Back to not loaded, so that the next AccountCliTemplateLoad scans the folder anew.
    t.m_state[type] = 0;
}

bool AccountCliTemplateDirGetNext(u32 type, const char16_t* filterPath, u32* dirId) {
    ASSERT_MSG(filterPath, "filterPath");
    ASSERT_MSG(dirId, "dirId");
    const IdMgr<AcctCliTemplateDir>& ids = Templates().m_templateDirIdManager;
    // Start with 0, then pass back the id received. The last id must still exist and be of the
    // same type, so an enumeration cannot go on across an unload.
    if (*dirId) {
        ASSERT_MSG(ids.Exists(*dirId), "m_templateDirIdManager.Validate(dirId)");
        ASSERT_MSG(ids.Validate(*dirId)->type == type, "record->type == type");
    }
    return NextId(ids, dirId, [&](const AcctCliTemplateDir& dir) {
        return dir.type == type && MatchesFilter(dir.name, filterPath);
    });
}

bool AccountCliTemplateGetNext(u32 type, const char16_t* filterPath, u32* templateId) {
    ASSERT_MSG(filterPath, "filterPath");
    ASSERT_MSG(templateId, "templateId");
    const IdMgr<AcctCliTemplateRecord>& ids = Templates().m_templateIdManager;
    // The previous id is checked here, so a caller that deletes templates while listing them has
    // to fetch the next id before it deletes the current one.
    if (*templateId) {
        const AcctCliTemplateRecord* record = ValidTemplate(*templateId);
        ASSERT_MSG(record->type == type, "record->type == type");
        ASSERT_MSG(record->store == ACCOUNT_TEMPLATE_STORE_LOCAL, "record->store == store");
    }
    return NextId(ids, templateId, [&](const AcctCliTemplateRecord& record) {
        return record.type == type && record.store == ACCOUNT_TEMPLATE_STORE_LOCAL &&
               MatchesFilter(record.name, filterPath);
    });
}

const char16_t* AccountCliTemplateDirGetName(u32 dirId) {
    const IdMgr<AcctCliTemplateDir>& ids = Templates().m_templateDirIdManager;
    ASSERT_MSG(ids.Exists(dirId), "m_templateDirIdManager.Validate(dirId)");
    // The whole path below the type folder, unlike the template's name, which is cut to its last
    // part. The string belongs to the record and goes with it.
    return ids.Validate(dirId)->name;
}

const char16_t* AccountCliTemplateGetName(u32 templateId) {
    const char16_t* name = ValidTemplate(templateId)->name;
    const char16_t* last = name;
    // Finds what follows the last backslash: "Builds\Monk" gives "Monk". The result points into
    // the record's own string, so it ends with the record.
    for (const char16_t* c = name; *c; ++c) {
        if (*c == u'\\')
            last = c + 1;
    }
    return last;
}

u32 AccountCliTemplateGetStore(u32 templateId) {
    return ValidTemplate(templateId)->store;
}

u32 AccountCliTemplateGetType(u32 templateId) {
    return ValidTemplate(templateId)->type;
}

void AccountCliTemplateGetFolder(u32 type, char16_t folder[ACCOUNT_TEMPLATE_FOLDER_CHARS]) {
    ASSERT(folder);
    // Without a data folder the source is empty, and so is the result.
    StrCopy(folder, TypeFolder(type).c_str(), ACCOUNT_TEMPLATE_FOLDER_CHARS);
}

bool AccountCliTemplateGetSkill(u32 templateId, AccountTemplateDataSkill* data, u32* error) {
    ASSERT_MSG(data, "data");
    SetError(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    // Zeroed before the read, so that a failed call leaves empty data and not the caller's old
    // content.
    std::memset(data, 0, sizeof(*data));
    AcctCliTemplateRecord* record = ValidTemplate(templateId);
    ASSERT_MSG(ACCOUNT_TEMPLATE_TYPE_SKILL == record->type, "ACCOUNT_TEMPLATE_TYPE_SKILL == recordBase->type");
    // The first read of a template goes to its file; later ones are served from the record's cache
    // once that holds content.
    const u32 result = ReadCache(record);
    SetError(error, result);
    if (result != ACCOUNT_TEMPLATE_ERROR_NONE)
        return false;
    *data = record->skill;
    return true;
}

bool AccountCliTemplateGetEquip(u32 templateId, AccountTemplateDataEquip* data, u32* error) {
    ASSERT_MSG(data, "data");
    SetError(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    // As with skills, the caller gets zeroed data along with the error when the read fails.
    std::memset(data, 0, sizeof(*data));
    AcctCliTemplateRecord* record = ValidTemplate(templateId);
    ASSERT_MSG(record->type == ACCOUNT_TEMPLATE_TYPE_EQUIP, "recordBase->type == ACCOUNT_TEMPLATE_TYPE_EQUIP");
    const u32 result = ReadCache(record);
    SetError(error, result);
    if (result != ACCOUNT_TEMPLATE_ERROR_NONE)
        return false;
    *data = record->equip;
    return true;
}

bool AccountCliTemplateSaveSkill(u32 store, const char16_t* name, const AccountTemplateDataSkill& data, u32* error) {
    // Saves over an existing file of the name, unlike a rename. The null stands for the equipment
    // data, which Save does not touch for this type.
    return Save(store, name, ACCOUNT_TEMPLATE_TYPE_SKILL, &data, nullptr, true, error);
}

bool AccountCliTemplateSaveEquip(u32 store, const char16_t* name, const AccountTemplateDataEquip& data, u32* error) {
    return Save(store, name, ACCOUNT_TEMPLATE_TYPE_EQUIP, nullptr, &data, true, error);
}

bool AccountCliTemplateRename(u32 templateId, const char16_t* newName, u32* error) {
    ASSERT_MSG(newName, "newName");
    SetError(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    // Renaming is a save under the new name followed by a delete of the old template, so a failure
    // in between leaves two templates and not none. The new template has an id of its own, and the
    // old id ends with the delete.
    AcctCliTemplateRecord* record = ValidTemplate(templateId);
    // The content goes with the name: a template never read is read first.
    const u32 read = ReadCache(record);
    if (read != ACCOUNT_TEMPLATE_ERROR_NONE) {
        SetError(error, read);
        return false;
    }
    // A new name equal to the old one but for letter case names the same file where case
    // matters not, and the record itself here: it is refused as an existing file would be.
    char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS];
    // A name that cleans to nothing passes this test and is refused by Save, which sets the name
    // error.
    if (AccountCliTemplateCleanName(newName, clean) &&
        FindTemplate(Templates(), clean, ACCOUNT_TEMPLATE_STORE_LOCAL, record->type) == record) {
        SetError(error, ACCOUNT_TEMPLATE_ERROR_FILE);
        return false;
    }
    // Content, type and names are copied out, because the announcement inside Save can destroy the
    // record before the old template is looked up again.
    const AccountTemplateDataSkill skill = record->skill;
    const AccountTemplateDataEquip equip = record->equip;
    const u32                      type = record->type;
    const std::u16string           oldName = record->name;
    const std::u16string           oldFile = record->file;
    // Overwrite is off, so a file that already has the new name is not replaced and the old
    // template stays.
    if (!Save(ACCOUNT_TEMPLATE_STORE_LOCAL, newName, type, &skill, &equip, false, error))
        return false;
    // The new template's announcement may have changed the records (a window listing them again
    // unloads and loads the type): the old template is taken as it is now, by its name.
    if (AcctCliTemplateRecord* old = FindTemplate(Templates(), oldName.c_str(), ACCOUNT_TEMPLATE_STORE_LOCAL, type))
        return Delete(old, error);
    // Its record went meanwhile; its file goes if it is still there.
    const std::u16string path = FilePath(type, oldFile.c_str());
    // A file that is already gone counts as success, since nothing of the old name is left to
    // delete.
    if (!path.empty() && PathIsFile(path.c_str()) && !PathDeleteFile(path.c_str())) {
        SetError(error, ACCOUNT_TEMPLATE_ERROR_FILE);
        return false;
    }
    return true;
}

bool AccountCliTemplateDelete(u32 templateId, u32* error) {
    SetError(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    return Delete(ValidTemplate(templateId), error);
}

u32 AccountCliTemplateCodeGetType(const char16_t* templateCode) {
    ASSERT_MSG(templateCode, "templateCode");
    TArray<u8> bits(256);
    AccountTemplateTextToBits(templateCode, &bits);
    CBitReader reader;
    reader.Init(bits);
    // The whole code is decoded into scratch data just to learn its type; the content is thrown
    // away and the result of the read is passed on.
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
    return AccountTemplateRead(reader, &skill, &equip);
}

void AccountCliTemplateSkillEncode(const AccountTemplateDataSkill& data, TArray<char16_t>* code) {
    AccountTemplateSkillEncode(data, code);
}

void AccountCliTemplateEquipEncode(const AccountTemplateDataEquip& data, TArray<char16_t>* code) {
    AccountTemplateEquipEncode(data, code);
}

bool AccountCliTemplateSkillDecode(const char16_t* code, AccountTemplateDataSkill* data, u32* error) {
    // Gives the decoder a place for its error when the caller passes null, so it gets a valid
    // pointer either way.
    u32 ignored;
    return AccountTemplateSkillDecode(code, data, error ? error : &ignored);
}

bool AccountCliTemplateEquipDecode(const char16_t* code, AccountTemplateDataEquip* data, u32* error) {
    // Serves the same purpose as in the skill decoder above.
    u32 ignored;
    return AccountTemplateEquipDecode(code, data, error ? error : &ignored);
}

u32 AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
    return AccountTemplateSkillUsesSecondary(data);
}

void AccountCliTemplateSkillClearUnusedSecondary(AccountTemplateDataSkill* data) {
    AccountTemplateSkillClearUnusedSecondary(data);
}
