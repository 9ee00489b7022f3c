// The configuration store's keys and values over the files of Linux/OsRegStore.cpp.
#include "Base/Os/OsReg.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/OsRegStore.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/ProfileText.h"
#include "Base/Rtl/Str.h"

#include <new>

// Paths of keys opened below keys may be longer than one name.
constexpr u32 OS_REG_PATH_CHARS = 4 * OS_REG_NAME_CHARS;

// What an HKEY points to: a root, a path below it and the right to write, but no open file. Reads
// load the store afresh, so a handle does not hold a snapshot, and its key may have vanished since
// it was opened.
struct OsRegKey {
    u32      root;
    bool     write;
    // Marks the two static roots, which did not come from MemAlloc and must never be freed.
    bool     predefined;
    char16_t path[OS_REG_PATH_CHARS];
};

namespace {

// An empty path stands for the root itself.
OsRegKey s_userRoot    = {OS_REG_ROOT_USER, true, true, {}};
OsRegKey s_machineRoot = {OS_REG_ROOT_MACHINE, false, true, {}};

// One of these bits is enough to make a handle writable.
constexpr REGSAM WRITE_ACCESS = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x00010000 /* DELETE */;

// The path of keyName below root; false when a name is too long or the store cannot hold it.
bool KeyPath(HKEY root, const char16_t* keyName, char16_t* out) {
    if (StrLen(keyName) >= OS_REG_NAME_CHARS)
        return false;
    const u32 rootChars = StrLen(root->path);
    // Counts the separator, and >= keeps a place for the terminator, so the copies below cannot be
    // cut short into another key's name.
    if (rootChars + 1 + StrLen(keyName) >= OS_REG_PATH_CHARS)
        return false;
    StrCopy(out, root->path, OS_REG_PATH_CHARS);
    // A separator goes only between two non-empty parts: an empty root path and "Software" give
    // "Software", and an empty keyName gives the root's own path.
    if (rootChars && keyName[0])
        StrCat(out, u"\\", OS_REG_PATH_CHARS);
    StrCat(out, keyName, OS_REG_PATH_CHARS);
    // Checks the joined path rather than keyName alone, since the path as a whole becomes the
    // section name.
    if (!ProfileTextSectionNameOk(out)) {
        LogMsgW(LOG_ERROR, u"Configuration store: the key name '%s' cannot be stored", out);
        return false;
    }
    return true;
}

// Asked before a value is written. Reading and deleting check only the length, as a name that
// cannot be stored is simply not found.
bool ValueNameOk(const char16_t* name) {
    if (StrLen(name) >= OS_REG_NAME_CHARS)
        return false;
    if (!ProfileTextKeyNameOk(name)) {
        LogMsgW(LOG_ERROR, u"Configuration store: the value name '%s' cannot be stored", name);
        return false;
    }
    return true;
}

// The caller owns the handle and gives it back through OsRegCloseKey, which pairs the placement
// new with a destructor call and MemFree.
HKEY NewKey(u32 root, bool write, const char16_t* path) {
    OsRegKey* key = new (MemAlloc(sizeof(OsRegKey), 0, __FILE__, __LINE__)) OsRegKey;
    key->root = root;
    key->write = write;
    key->predefined = false;
    StrCopy(key->path, path, OS_REG_PATH_CHARS);
    return key;
}

// Finds the value of a key in a freshly read store; MISSING when the key or value is absent.
OsRegKind QueryValue(HKEY key, const char16_t* valueName, TArray<char16_t>* text, u32* number) {
    COsRegStore store;
    // A store that cannot be loaded looks the same to callers as a missing value.
    if (StrLen(valueName) >= OS_REG_NAME_CHARS || !OsRegStoreLoad(key->root, &store))
        return OsRegKind::MISSING;
    const OsRegSection* section = store.FindSection(key->path);
    const OsRegValue* value = section ? COsRegStore::FindValue(section, valueName) : nullptr;
    return value ? COsRegStore::ReadValue(value, text, number) : OsRegKind::MISSING;
}

// The argument block for the callbacks below. It borrows its pointers from the calling function's
// stack and parameters; fields a callback does not use are null or 0. A number is passed with text
// null.
struct Change {
    const char16_t* path;
    const char16_t* name;
    const char16_t* text;
    u32             number;
};

// Like the other callbacks, it tests the store it is handed, not the one its caller loaded
// earlier, because another process may have changed the files in between. False means there is
// nothing to write.
bool CreateSection(COsRegStore* store, void* param) {
    const Change* change = static_cast<const Change*>(param);
    if (store->FindSection(change->path))
        return false;  // nothing to write
    store->AddSection(change->path);
    return true;
}

bool SetValue(COsRegStore* store, void* param) {
    const Change* change = static_cast<const Change*>(param);
    if (!store->KeyExists(change->path))
        return false;  // the key was deleted meanwhile
    COsRegStore::SetValue(store->AddSection(change->path), change->name, change->text, change->number);
    return true;
}

bool DeleteValue(COsRegStore* store, void* param) {
    const Change* change = static_cast<const Change*>(param);
    OsRegSection* section = store->FindSection(change->path);
    if (!section || !COsRegStore::FindValue(section, change->name))
        return false;
    COsRegStore::DeleteValue(section, change->name);
    return true;
}

bool DeleteKey(COsRegStore* store, void* param) {
    const Change* change = static_cast<const Change*>(param);
    // A key that still has subkeys is left alone, so a tree has to be deleted from its leaves
    // upwards.
    if (!store->FindSection(change->path) || store->HasSubkeys(change->path))
        return false;
    store->DeleteSection(change->path);
    return true;
}

}  // namespace

const HKEY HKEY_CURRENT_USER  = &s_userRoot;
const HKEY HKEY_LOCAL_MACHINE = &s_machineRoot;

// ---- Keys --------------------------------------------------------------------------------------

HKEY OsRegOpenKey(HKEY root, const char16_t* keyName, REGSAM access) {
    ASSERT_MSG(root, "key");
    ASSERT(keyName);
    // The right to write comes from access alone, not from the parent handle, so a key opened for
    // reading can lead to a writable subkey.
    const bool write = (access & WRITE_ACCESS) != 0;
    char16_t path[OS_REG_PATH_CHARS];
    // OsRegStoreChange is not told a root, so writing to the machine root has to be refused before
    // a handle exists. Null also comes back for an unusable name, a store that fails to load and a
    // missing key.
    if ((write && root->root == OS_REG_ROOT_MACHINE) || !KeyPath(root, keyName, path))
        return nullptr;
    COsRegStore store;
    if (!OsRegStoreLoad(root->root, &store) || !store.KeyExists(path))
        return nullptr;
    return NewKey(root->root, write, path);
}

// Opens the key, adding it first if it is missing. The key is created whatever access says; access
// only decides whether the returned handle may write.
HKEY OsRegCreateKey(HKEY root, const char16_t* keyName, REGSAM access) {
    ASSERT_MSG(root, "key");
    ASSERT(keyName);
    char16_t path[OS_REG_PATH_CHARS];
    if (root->root == OS_REG_ROOT_MACHINE || !KeyPath(root, keyName, path))
        return nullptr;
    COsRegStore store;
    if (!OsRegStoreLoad(root->root, &store))
        return nullptr;
    if (!store.KeyExists(path)) {
        Change change = {path, nullptr, nullptr, 0};
        OsRegStoreChange(&CreateSection, &change);
        // Reads the store again, since the change itself reports nothing here: a handle is
        // returned only if the key can really be found afterwards.
        COsRegStore check;
        if (!OsRegStoreLoad(root->root, &check) || !check.KeyExists(path))
            return nullptr;
    }
    return NewKey(root->root, (access & WRITE_ACCESS) != 0, path);
}

void OsRegCloseKey(HKEY key) {
    // Null and the two roots are accepted and ignored, so callers need not tell them apart.
    if (!key || key->predefined)
        return;
    key->~OsRegKey();
    MemFree(key);
}

void OsRegDeleteKey(HKEY root, const char16_t* keyName) {
    ASSERT(keyName);
    char16_t path[OS_REG_PATH_CHARS];
    // An empty name would mean root's own key, so it is refused. Each refusal is silent, as is a
    // key that is missing or has subkeys.
    if (!root || root->root == OS_REG_ROOT_MACHINE || !keyName[0] || !KeyPath(root, keyName, path))
        return;
    Change change = {path, nullptr, nullptr, 0};
    OsRegStoreChange(&DeleteKey, &change);
}

// ---- Values ------------------------------------------------------------------------------------

void OsRegDeleteValue(HKEY key, const char16_t* valueName) {
    ASSERT_MSG(valueName, "value");
    // Testing write also keeps the machine store out: its static root is read-only, and opening or
    // creating never gives a writable handle below it.
    if (!key || !key->write || StrLen(valueName) >= OS_REG_NAME_CHARS)
        return;
    Change change = {key->path, valueName, nullptr, 0};
    OsRegStoreChange(&DeleteValue, &change);
}

void OsRegGetString(HKEY key, const char16_t* valueName, u32 chars, char16_t* dst) {
    ASSERT_MSG(valueName, "value");
    ASSERT(chars);
    ASSERT_MSG(dst, "string");
    // Set first, so a null key, a missing value or a number leaves an empty string.
    dst[0] = 0;
    dst[chars - 1] = 0;
    if (!key)
        return;
    TArray<char16_t> text;
    u32 number = 0;
    // A text too long for dst is not cut: the caller gets an empty string instead.
    if (QueryValue(key, valueName, &text, &number) == OsRegKind::TEXT && text.Count() <= chars)
        StrCopy(dst, text.Ptr(), chars);
}

bool OsRegGetDword(HKEY key, const char16_t* valueName, u32* result) {
    ASSERT_MSG(valueName, "value");
    ASSERT(result);
    // With a null key *result keeps its old value; a missing value or a text sets it to 0.
    if (!key)
        return false;
    TArray<char16_t> text;
    u32 number = 0;
    if (QueryValue(key, valueName, &text, &number) == OsRegKind::NUMBER) {
        *result = number;
        return true;
    }
    *result = 0;
    return false;
}

// Reports nothing back: a null or read-only key, an unusable name and a key deleted meanwhile each
// leave the store as it was. An existing value may change from number to text this way.
void OsRegSetString(HKEY key, const char16_t* valueName, const char16_t* text) {
    ASSERT_MSG(valueName, "value");
    ASSERT_MSG(text, "string");
    if (!key || !key->write || !ValueNameOk(valueName))
        return;
    Change change = {key->path, valueName, text, 0};
    OsRegStoreChange(&SetValue, &change);
}

void OsRegSetDword(HKEY key, const char16_t* valueName, u32 value) {
    ASSERT_MSG(valueName, "value");
    if (!key || !key->write || !ValueNameOk(valueName))
        return;
    Change change = {key->path, valueName, nullptr, value};
    OsRegStoreChange(&SetValue, &change);
}

// ---- Programs ----------------------------------------------------------------------------------

void OsRegGetProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dst, u32 chars) {
    ASSERT(programName);
    ASSERT(valueName);
    ASSERT_MSG(dst, "dest");
    ASSERT(chars);
    dst[0] = 0;
    char16_t keyName[OS_REG_NAME_CHARS];
    PathCombine(keyName, u"Software", programName, ARRAY_COUNT(keyName));
    // The machine store wins as soon as it has the program's key: if the key is there but the
    // value is not, dst stays empty and the user store is not asked.
    HKEY key = OsRegOpenKey(HKEY_LOCAL_MACHINE, keyName, KEY_READ);
    if (!key)
        key = OsRegOpenKey(HKEY_CURRENT_USER, keyName, KEY_READ);
    if (!key)
        return;
    OsRegGetString(key, valueName, chars, dst);
    OsRegCloseKey(key);
}
