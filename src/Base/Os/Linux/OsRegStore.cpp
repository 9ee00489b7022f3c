// The configuration store's files: the profile text of one root read into sections of value
// lines, and the rewrite of the user's file under its lock.
#include "Base/Os/Linux/OsRegStore.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/ProfileText.h"
#include "Base/Rtl/Str.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps settings as sections of named values in a UTF-16 profile text. Loading finds the root's
// file, reads its bytes, decodes them and lets the profile parser call back for what it meets,
// which fills a COsRegStore. A change takes an exclusive lock, loads the user's file, has a
// callback edit the store, then serialises it and renames a finished temporary file over the old
// one. Plain loading takes no lock and relies on that rename to see one whole file. SetValue and
// ReadValue must agree on the kind words and the order of a line's parts.
constexpr char STORE_NAME[]     = "Quillfen/Registry.ini";
constexpr u32  STORE_MAX_BYTES  = 16u << 20;  // a larger file is not a store of ours
constexpr char16_t KIND_TEXT[]   = u"text";
constexpr char16_t KIND_TEXT16[] = u"text16";
constexpr char16_t KIND_NUMBER[] = u"number";

// Destroys a value that is already out of its section's hash. The object was built by placement
// new in a MemAlloc block, so its destructor is called by hand before the block is freed. The
// parts go first because the array holds bare pointers.
void FreeValue(OsRegValue* value) {
    for (char16_t* part : value->parts)
        MemFree(part);
    MemFree(value->name);
    value->~OsRegValue();
    MemFree(value);
}

void FreeSection(OsRegSection* section) {
    while (OsRegValue* value = section->values.Head()) {
        // The hash link lies inside the value, so the value has to leave the hash before its
        // memory goes.
        section->values.Unlink(value);
        FreeValue(value);
    }
    MemFree(section->name);
    section->~OsRegSection();
    MemFree(section);
}

// Returns a value that no section holds yet; the caller adds it to one, which then owns it.
OsRegValue* NewValue(const char16_t* name) {
    OsRegValue* value = new (MemAlloc(sizeof(OsRegValue), 0, __FILE__, __LINE__)) OsRegValue;
    value->name = StrDup(name);
    // The key is set from the value's own copy, which lasts as long as the value does.
    value->SetString(value->name);
    return value;
}

void AppendStr(TArray<char16_t>* text, const char16_t* str) {
    text->Append(str, StrLen(str), __FILE__, __LINE__);
}

void Terminate(TArray<char16_t>* text) {
    text->Add(0, __FILE__, __LINE__);
}

// "text16" data: four hexadecimal digits a unit; false for anything else.
bool DecodeHexUnits(const char16_t* hex, TArray<char16_t>* text) {
    const u32 len = StrLen(hex);
    // An empty string passes here and decodes to no units.
    if (len % 4)
        return false;
    for (u32 i = 0; i < len; i += 4) {
        u32 unit = 0;
        for (u32 d = 0; d < 4; ++d) {
            const char16_t ch = hex[i + d];
            u32 digit;
            if (ch >= u'0' && ch <= u'9')
                digit = ch - u'0';
            else if (ch >= u'A' && ch <= u'F')
                digit = ch - u'A' + 10;
            else if (ch >= u'a' && ch <= u'f')
                digit = ch - u'a' + 10;
            else
                return false;
            // Each digit shifts the earlier ones up by four bits: "00E9" goes 0, 0, 0xE, 0xE9.
            unit = unit << 4 | digit;
        }
        // A zero unit would end the decoded text early, so "0000" makes the whole value
        // unreadable.
        if (!unit)
            return false;
        text->Add((char16_t)unit, __FILE__, __LINE__);
    }
    return true;
}

// Compares without regard to case. A true result also means that text[prefixChars] can be read,
// being at worst the terminator; HasSubkeys depends on this.
bool HasPrefixI(const char16_t* text, const char16_t* prefix, u32 prefixChars) {
    return !StrCmpI(text, prefix, prefixChars) && StrLen(text) >= prefixChars;
}

// The parser's callback, with the store as param. A null key announces a section alone and a null
// value a key alone, so empty sections and lines without values are kept. A key met again reuses
// its existing line.
void ParseSet(void* param, const char16_t* section, const char16_t* key, const char16_t* value, u32 index) {
    OsRegSection* sec = static_cast<COsRegStore*>(param)->AddSection(section);
    if (!key)
        return;
    OsRegValue* line = COsRegStore::FindValue(sec, key);
    if (!line) {
        line = NewValue(key);
        sec->values.Add(line, StrHashI(key));
    }
    if (!value)
        return;
    // Fills the places up to index with null: index 2 on a new line gives three parts, the first
    // two null until they are set.
    while (line->parts.Count() <= index)
        line->parts.Add(nullptr, __FILE__, __LINE__);
    // Drops what an earlier call stored at this index, so the later value wins.
    MemFree(line->parts[index]);
    line->parts[index] = StrDup(value);
}

// ---- Files -------------------------------------------------------------------------------------

bool StoreReadAll(int fd, TArray<u8>* bytes) {
    struct stat st;
    if (fstat(fd, &st) || st.st_size < 0)
        return false;
    if ((u64)st.st_size > STORE_MAX_BYTES) {
        // fstat succeeded, so errno is set here to give the caller's log message a reason.
        errno = EFBIG;
        return false;
    }
    bytes->SetCount((u32)st.st_size, __FILE__, __LINE__);
    u32 have = 0;
    while (have < bytes->Count()) {
        ssize_t got = read(fd, bytes->Ptr() + have, bytes->Count() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;  // not the file's end: a change would write back only the part read
        // The file became shorter since fstat; Trim then cuts the array to the bytes really read.
        if (!got)
            break;
        have += (u32)got;
    }
    bytes->Trim(have);
    return true;
}

// Repeats write until everything is out, since one call may take only part of the data. A result
// of zero counts as failure, which keeps the loop from spinning without progress.
bool StoreWriteAll(int fd, const void* data, u32 bytes) {
    const u8* at = static_cast<const u8*>(data);
    while (bytes) {
        ssize_t put = write(fd, at, bytes);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        bytes -= (u32)put;
    }
    return true;
}

// The file's text as UTF-16 beginning with the byte-order mark: UTF-16 of either order as it
// is, anything else as UTF-8 (without the signature a text editor may put first).
void DecodeFile(const TArray<u8>& bytes, TArray<char16_t>* text) {
    const u8* b = bytes.Ptr();
    u32       n = bytes.Count();
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool big = b[0] == 0xFE;
        // An odd last byte is dropped: 7 bytes give 3 units. The mark itself is decoded with the
        // rest and comes out as 0xFEFF in either byte order.
        text->SetCount(n / 2, __FILE__, __LINE__);
        for (u32 i = 0; i < n / 2; ++i)
            (*text)[i] = big ? (char16_t)(b[2 * i] << 8 | b[2 * i + 1]) : (char16_t)(b[2 * i] | b[2 * i + 1] << 8);
        return;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        b += 3;
        n -= 3;
    }
    TArray<char> narrow;
    narrow.Append((const char*)b, n, __FILE__, __LINE__);
    // OsStrAnsiToWide takes no source length, so the bytes need a terminator of their own.
    narrow.Add(0, __FILE__, __LINE__);
    // Room for the mark, at most one unit for each UTF-8 byte, and the decoder's terminator. Trim
    // then leaves the mark and the decoded units.
    text->SetCount(n + 2, __FILE__, __LINE__);
    (*text)[0] = 0xFEFF;
    const u32 units = OsStrAnsiToWide(text->Ptr() + 1, narrow.Ptr(), n + 1);
    text->Trim(units + 1);
}

// Creates each folder above the file, cutting the path at one slash after another and putting the
// slash back before any return. The last component has no slash after it, so the file itself is
// not made. Starting at path + 1 skips the root's slash.
bool MakeStoreFolders(char* path) {
    for (char* at = path + 1; *at; ++at) {
        if (*at != '/')
            continue;
        *at = 0;
        // A folder that is already there is the usual case and counts as success.
        const bool ok = !mkdir(path, 0700) || errno == EEXIST;
        *at = '/';
        if (!ok)
            return false;
    }
    return true;
}

// Waits for an exclusive lock and returns the descriptor that holds it, or -1. The lock sits on a
// separate file because WriteReplacing puts a new file under the store's name: a lock on the store
// itself would stay with the replaced one, and a second writer could lock the new one at the same
// time.
int OpenLock(const char* file) {
    char lockPath[4096];
    if (snprintf(lockPath, sizeof(lockPath), "%s.lock", file) >= (int)sizeof(lockPath))
        return -1;
    int fd = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX)) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

bool WriteReplacing(const char* file, const TArray<char16_t>& text) {
    char tempPath[4096];
    // The temporary file lies beside the store, as rename cannot cross file systems. The process
    // id keeps the names of different processes apart.
    if (snprintf(tempPath, sizeof(tempPath), "%s.%d.tmp", file, (int)getpid()) >= (int)sizeof(tempPath))
        return false;
    int fd = open(tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    TArray<u8> bytes;
    bytes.SetCount(text.Count() * 2, __FILE__, __LINE__);
    // Writes the low byte first whatever the machine's byte order, so 0xFEFF becomes FF FE, which
    // DecodeFile recognises.
    for (u32 i = 0; i < text.Count(); ++i) {
        bytes[2 * i] = (u8)(text[i] & 0xFF);
        bytes[2 * i + 1] = (u8)(text[i] >> 8);
    }
    // The data must reach the disk before the rename, or a crash could leave the store's name on
    // an incomplete file.
    bool ok = StoreWriteAll(fd, bytes.Ptr(), bytes.Count()) && !fsync(fd);
    // close comes first in the expression so that it runs even after a failed write; its own
    // failure also prevents the rename.
    ok = !close(fd) && ok;
    if (ok)
        ok = !rename(tempPath, file);
    if (!ok) {
        unlink(tempPath);
        return false;
    }
    return true;
}

}  // namespace

// ---- The in-memory store -----------------------------------------------------------------------

COsRegStore::~COsRegStore() {
    while (OsRegSection* section = m_sections.Head()) {
        m_sections.Unlink(section);
        FreeSection(section);
    }
}

OsRegSection* COsRegStore::FindSection(const char16_t* path) const {
    return m_sections.Find(path);
}

// The store owns the returned section; the pointer is good until DeleteSection or the store's
// destructor.
OsRegSection* COsRegStore::AddSection(const char16_t* path) {
    if (OsRegSection* section = FindSection(path))
        return section;
    OsRegSection* section = new (MemAlloc(sizeof(OsRegSection), 0, __FILE__, __LINE__)) OsRegSection;
    section->name = StrDup(path);
    section->SetString(section->name);
    m_sections.Add(section, StrHashI(path));
    return section;
}

// The empty path is the root, which exists even in an empty store. A path without a section of its
// own exists when a deeper one does: "A" does if "A\B" is there.
bool COsRegStore::KeyExists(const char16_t* path) const {
    return !path[0] || FindSection(path) || HasSubkeys(path);
}

bool COsRegStore::HasSubkeys(const char16_t* path) const {
    const u32 len = StrLen(path);
    for (OsRegSection* section = m_sections.Head(); section; section = m_sections.Next(section)) {
        if (!len && section->name[0])
            return true;
        // The backslash test keeps siblings out: for "Ab", the section "Ab\C" counts but "Abc"
        // does not.
        if (len && HasPrefixI(section->name, path, len) && section->name[len] == u'\\')
            return true;
    }
    return false;
}

// Removes this one section; those below it stay, so KeyExists may still be true for the path.
void COsRegStore::DeleteSection(const char16_t* path) {
    if (OsRegSection* section = m_sections.Find(path)) {
        m_sections.Unlink(section);
        FreeSection(section);
    }
}

OsRegValue* COsRegStore::FindValue(const OsRegSection* section, const char16_t* name) {
    return section->values.Find(name);
}

void COsRegStore::DeleteValue(OsRegSection* section, const char16_t* name) {
    if (OsRegValue* value = section->values.Find(name)) {
        section->values.Unlink(value);
        FreeValue(value);
    }
}

// Reuses an existing line, which keeps its place in the file. The old parts are freed before text
// is read, so text must not point into this value's own parts.
void COsRegStore::SetValue(OsRegSection* section, const char16_t* name, const char16_t* text, u32 number) {
    OsRegValue* value = FindValue(section, name);
    if (!value) {
        value = NewValue(name);
        section->values.Add(value, StrHashI(name));
    }
    for (char16_t* part : value->parts)
        MemFree(part);
    value->parts.Clear();
    if (text && !text[0])
        return;  // a line without values is the empty text
    char16_t data[16];
    const char16_t* kind = KIND_NUMBER;
    TArray<char16_t> hex;
    if (!text) {
        // The longest number, 4294967295, takes ten digits and fits with its terminator.
        StrPrintf(data, ARRAY_COUNT(data), u"%u", number);
        text = data;
    } else if (ProfileTextValueOk(text)) {
        kind = KIND_TEXT;
    } else {
        kind = KIND_TEXT16;
        // Text the profile format cannot carry as it stands is spelled out in hexadecimal, four
        // digits a unit: 0x000A becomes "000A". DecodeHexUnits reverses this.
        for (const char16_t* at = text; *at; ++at) {
            char16_t digits[5];
            StrPrintf(digits, ARRAY_COUNT(digits), u"%04X", (u32)*at);
            hex.Append(digits, 4, __FILE__, __LINE__);
        }
        Terminate(&hex);
        text = hex.Ptr();
    }
    // The kind comes first and the data second; ReadValue recognises a typed line by exactly these
    // two parts.
    value->parts.Add(StrDup(kind), __FILE__, __LINE__);
    value->parts.Add(StrDup(text), __FILE__, __LINE__);
}

// Only a TEXT result leaves usable data in text, and only NUMBER sets *number; on NUMBER, text is
// empty without a terminator.
OsRegKind COsRegStore::ReadValue(const OsRegValue* value, TArray<char16_t>* text, u32* number) {
    text->Clear();
    const TArray<char16_t*>& parts = value->parts;
    const u32 count = parts.Count();
    // With fewer than two parts the kind stays empty, so a line holding just "text" reads as the
    // word itself.
    const char16_t* kind = count >= 2 && parts[0] ? parts[0] : u"";
    const char16_t* data = count >= 2 && parts[1] ? parts[1] : u"";
    if (count == 2 && !StrCmpI(kind, KIND_NUMBER)) {
        char16_t* end = nullptr;
        const u64 parsed = StrToU64(data, &end, 0);
        // The first character must be a digit, which refuses signs, blanks and empty data. The end
        // check refuses trailing characters, as in "12x".
        const bool digits = data[0] >= u'0' && data[0] <= u'9';
        // A number holds 32 bits: a longer one is no number, not the largest that fits.
        if (!digits || !end || *end || parsed > 0xFFFFFFFFull)
            return OsRegKind::MISSING;
        *number = (u32)parsed;
        return OsRegKind::NUMBER;
    }
    if (count == 2 && !StrCmpI(kind, KIND_TEXT16)) {
        const bool ok = DecodeHexUnits(data, text);
        Terminate(text);
        return ok ? OsRegKind::TEXT : OsRegKind::MISSING;
    }
    if (count == 2 && !StrCmpI(kind, KIND_TEXT)) {
        // Applies to exactly two parts: "text,a" reads as "a", while "text,a,b" falls to the
        // branch below and reads as "text,a,b".
        AppendStr(text, data);
    } else {
        // One value, or a line written by hand: the whole line is the text.
        for (u32 i = 0; i < count; ++i) {
            if (i)
                text->Add(u',', __FILE__, __LINE__);
            if (parts[i])
                AppendStr(text, parts[i]);
        }
    }
    Terminate(text);
    return OsRegKind::TEXT;
}

void COsRegStore::Parse(const char16_t* text, u32 chars) {
    ProfileTextParse(text, chars, &ParseSet, this);
}

// Appends no terminator, so the array's count is exactly what WriteReplacing puts into the file. A
// section without values still gets its header and so survives a rewrite.
void COsRegStore::Serialize(TArray<char16_t>* text) const {
    text->Add(0xFEFF, __FILE__, __LINE__);
    for (const OsRegSection* section = m_sections.Head(); section; section = m_sections.Next(section)) {
        text->Add(u'[', __FILE__, __LINE__);
        AppendStr(text, section->name);
        AppendStr(text, u"]\r\n");
        for (const OsRegValue* value = section->values.Head(); value; value = section->values.Next(value)) {
            // A name read from a line written by hand that the setters refuse does not read back
            // as itself: one that begins with ";" (read right after a section's "]") reads as a
            // comment, which leaves the value's quotes open over the lines after it, one that
            // began with a zero unit (empty) as a name made of its value. The line is left out.
            if (!ProfileTextKeyNameOk(value->name))
                continue;
            AppendStr(text, value->name);
            text->Add(u'=', __FILE__, __LINE__);
            const u32 count = value->parts.Count();
            for (u32 i = 0; i < count; ++i) {
                if (i)
                    text->Add(u',', __FILE__, __LINE__);
                ProfileTextAppendValue(text, value->parts[i]);
            }
            // A comma at the end of a line ends it without a value: an empty last value (a line
            // written by hand as "a,,") needs one comma more to stay a value.
            if (count && (!value->parts[count - 1] || !value->parts[count - 1][0]))
                text->Add(u',', __FILE__, __LINE__);
            AppendStr(text, u"\r\n");
        }
        AppendStr(text, u"\r\n");
    }
}

// ---- Files -------------------------------------------------------------------------------------

bool OsRegStoreFile(u32 root, char* out, u32 outBytes) {
    int written = -1;
    if (root == OS_REG_ROOT_USER) {
        const char* config = getenv("XDG_CONFIG_HOME");
        const char* home = getenv("HOME");
        if (config && config[0] == '/')
            written = snprintf(out, outBytes, "%s/%s", config, STORE_NAME);
        else if (home && home[0] == '/')
            written = snprintf(out, outBytes, "%s/.config/%s", home, STORE_NAME);
    } else {
        const char* dirs = getenv("XDG_CONFIG_DIRS");
        if (dirs && dirs[0] == '/') {
            const char* colon = strchr(dirs, ':');
            // Takes the first folder of the list: "/a:/b" gives a length of 2, hence "/a".
            const int first = colon ? (int)(colon - dirs) : (int)strlen(dirs);
            written = snprintf(out, outBytes, "%.*s/%s", first, dirs, STORE_NAME);
        } else {
            written = snprintf(out, outBytes, "/etc/xdg/%s", STORE_NAME);
        }
    }
    // snprintf returns the length it needed, so a result of outBytes or more means the path was
    // cut and is refused.
    return written > 0 && (u32)written < outBytes;
}

// Adds to what store already holds. Having no path for the root counts as having no file, and the
// store is left as it was.
bool OsRegStoreLoad(u32 root, COsRegStore* store) {
    char file[4096];
    if (!OsRegStoreFile(root, file, sizeof(file)))
        return true;
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return true;
        LogMsg(LOG_ERROR, "Configuration store %s cannot be read (errno %d)", file, errno);
        return false;
    }
    TArray<u8> bytes;
    const bool ok = StoreReadAll(fd, &bytes);
    // Saved at once, because close may change errno before the message is logged.
    const int error = errno;
    close(fd);
    if (!ok) {
        LogMsg(LOG_ERROR, "Configuration store %s cannot be read (errno %d)", file, error);
        return false;
    }
    if (!bytes.Count())
        return true;
    TArray<char16_t> text;
    DecodeFile(bytes, &text);
    store->Parse(text.Ptr(), text.Count());
    return true;
}

bool OsRegStoreChange(OsRegChangeProc change, void* param) {
    char file[4096];
    if (!OsRegStoreFile(OS_REG_ROOT_USER, file, sizeof(file))) {
        LogMsg(LOG_ERROR, "Configuration store: no folder for the user's settings ($XDG_CONFIG_HOME, $HOME)");
        return false;
    }
    // The folders must exist before the lock file can be created among them.
    if (!MakeStoreFolders(file)) {
        LogMsg(LOG_ERROR, "Configuration store: the folder of %s cannot be made (errno %d)", file, errno);
        return false;
    }
    int lockFd = OpenLock(file);
    if (lockFd < 0) {
        LogMsg(LOG_ERROR, "Configuration store %s cannot be locked (errno %d)", file, errno);
        return false;
    }
    bool written = false;
    COsRegStore store;
    // Loading under the lock picks up what another writer has just stored. A failed load skips the
    // callback and the write, so a file that could not be read is not replaced by an empty store.
    if (OsRegStoreLoad(OS_REG_ROOT_USER, &store) && change(&store, param)) {
        TArray<char16_t> text;
        store.Serialize(&text);
        written = WriteReplacing(file, text);
        if (!written)
            LogMsg(LOG_ERROR, "Configuration store %s cannot be written (errno %d)", file, errno);
    }
    // Released only after the rename, so the next writer starts from the new contents.
    flock(lockFd, LOCK_UN);
    close(lockFd);
    return written;
}
