// The saved login in the user's Secret Service, through libsecret.
//
// Searches never ask to unlock, and a store first makes sure the default collection is open,
// so the service never shows a prompt. The session bus is only used when it is already there:
// GIO would otherwise start one (autolaunch), which this program must not do.
#include "Base/Os/OsCred.h"

#include "Base/Os/Mem.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libsecret/secret.h>
#include <sys/stat.h>

namespace {

constexpr char ATTR_PRODUCT[] = "product";
constexpr char ATTR_USER[] = "user";
constexpr u32  NAME_BYTES = 1024;

bool SessionBusRunning() {
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return strncmp(address, "disabled:", 9) && strncmp(address, "autolaunch:", 11);
    // Where GIO looks next; after that it would autolaunch.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return false;
    char path[4096];
    if ((u32)snprintf(path, sizeof(path), "%s/bus", runtime) >= sizeof(path))
        return false;
    struct stat info;
    return stat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

SecretService* OpenService() {
    if (!SessionBusRunning())
        return nullptr;
    GError* error = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error)
        g_error_free(error);
    return service;
}

void ProductName(char* dst) {
    StrUtf8Encode(dst, ProductGetName(), NAME_BYTES);
}

// UTF-16 (with surrogate pairs) to UTF-8; a lone surrogate becomes U+FFFD. Returns the bytes
// written, or 0xFFFFFFFF when dst (dstBytes, terminator included) is too small.
u32 WideToUtf8(char* dst, u32 dstBytes, const char16_t* src) {
    u32 used = 0;
    for (; *src; ++src) {
        u32 code = *src;
        if (code >= 0xD800 && code <= 0xDBFF && src[1] >= 0xDC00 && src[1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (src[1] - 0xDC00);
            ++src;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        char bytes[4];
        u32 count;
        if (code < 0x80) {
            bytes[0] = (char)code;
            count = 1;
        } else if (code < 0x800) {
            bytes[0] = (char)(0xC0 | (code >> 6));
            bytes[1] = (char)(0x80 | (code & 0x3F));
            count = 2;
        } else if (code < 0x10000) {
            bytes[0] = (char)(0xE0 | (code >> 12));
            bytes[1] = (char)(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = (char)(0x80 | (code & 0x3F));
            count = 3;
        } else {
            bytes[0] = (char)(0xF0 | (code >> 18));
            bytes[1] = (char)(0x80 | ((code >> 12) & 0x3F));
            bytes[2] = (char)(0x80 | ((code >> 6) & 0x3F));
            bytes[3] = (char)(0x80 | (code & 0x3F));
            count = 4;
        }
        if (used + count >= dstBytes)
            return 0xFFFFFFFF;
        memcpy(dst + used, bytes, count);
        used += count;
    }
    dst[used] = 0;
    return used;
}

// Valid UTF-8 (no terminator inside) to UTF-16 in a new buffer of MemAlloc; null when the text
// is not valid. *units receives the buffer's size in units, terminator included.
char16_t* Utf8ToWide(const char* text, u32 bytes, u32* units) {
    const char* end = nullptr;
    if (!g_utf8_validate(text, (gssize)bytes, &end) || end != text + bytes)
        return nullptr;
    u32 count = 1;
    for (const char* at = text; at < text + bytes; at = g_utf8_next_char(at))
        count += g_utf8_get_char(at) >= 0x10000 ? 2 : 1;
    char16_t* wide = (char16_t*)ALLOC(count * (u32)sizeof(char16_t));
    u32 used = 0;
    for (const char* at = text; at < text + bytes; at = g_utf8_next_char(at)) {
        gunichar code = g_utf8_get_char(at);
        if (code >= 0x10000) {
            wide[used++] = (char16_t)(0xD800 + ((code - 0x10000) >> 10));
            wide[used++] = (char16_t)(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            wide[used++] = (char16_t)code;
        }
    }
    wide[used] = 0;
    *units = count;
    return wide;
}

GHashTable* ProductAttributes(char* product) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    ProductName(product);
    g_hash_table_insert(attributes, (gpointer)ATTR_PRODUCT, product);
    return attributes;
}

// Every item of the product, locked ones too (their secrets stay unloaded).
GList* SearchItems(SecretService* service, bool loadSecrets) {
    char product[NAME_BYTES];
    GHashTable* attributes = ProductAttributes(product);
    GError* error = nullptr;
    int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GList* items = secret_service_search_sync(service, nullptr, attributes, (SecretSearchFlags)flags, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    return items;
}

// Deletes every item of the product but keep (null: every one); false when one could not be (a
// locked one included).
bool DeleteItems(SecretService* service, SecretItem* keep, bool* any) {
    const char* kept = keep ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(keep)) : nullptr;
    GList* items = SearchItems(service, false);
    bool ok = true;
    for (GList* node = items; node; node = node->next) {
        SecretItem* item = SECRET_ITEM(node->data);
        if (kept && !strcmp(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)), kept))
            continue;
        *any = true;
        GError* error = nullptr;
        if (secret_item_get_locked(item) || !secret_item_delete_sync(item, nullptr, &error))
            ok = false;
        if (error)
            g_error_free(error);
    }
    g_list_free_full(items, g_object_unref);
    return ok;
}

// Whether an item of the product is locked (it could be neither read nor deleted).
bool AnyItemLocked(SecretService* service) {
    GList* items = SearchItems(service, false);
    bool locked = false;
    for (GList* node = items; node && !locked; node = node->next)
        locked = secret_item_get_locked(SECRET_ITEM(node->data));
    g_list_free_full(items, g_object_unref);
    return locked;
}

// The default collection when it is there and open; null otherwise.
SecretCollection* DefaultCollection(SecretService* service) {
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error)
        g_error_free(error);
    if (collection && secret_collection_get_locked(collection)) {
        g_object_unref(collection);
        collection = nullptr;
    }
    return collection;
}

// The new login is stored before the items of the old one go, so that a store that fails leaves
// the saved login as it was.
bool StoreLogin(SecretService* service, const char16_t* userName, const char16_t* password) {
    char user[NAME_BYTES];
    if (WideToUtf8(user, sizeof(user), userName) == 0xFFFFFFFF)
        return false;
    SecretCollection* collection = DefaultCollection(service);
    if (!collection)
        return false;
    if (AnyItemLocked(service)) {
        g_object_unref(collection);
        return false;  // it could not be replaced
    }

    u32 secretBytes = StrLen(password) * 3 + 1;  // a unit takes at most 3 bytes (a pair 4 for 2)
    char* secret = (char*)ALLOC(secretBytes);
    u32 length = WideToUtf8(secret, secretBytes, password);
    SecretValue* value = secret_value_new(secret, (gssize)length, "text/plain");
    OsSecureZero(secret, secretBytes);
    FREE(secret);

    char product[NAME_BYTES];
    GHashTable* attributes = ProductAttributes(product);
    g_hash_table_insert(attributes, (gpointer)ATTR_USER, user);
    char label[NAME_BYTES + 16];
    snprintf(label, sizeof(label), "%s login", product);
    GError* error = nullptr;
    SecretItem* item = secret_item_create_sync(collection, nullptr, attributes, label, value,
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    if (error)
        g_error_free(error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(collection);
    if (!item)
        return false;

    bool any = false;
    bool stored = DeleteItems(service, item, &any);
    if (!stored) {
        // An old item stayed: the new one goes again rather than standing beside it.
        error = nullptr;
        secret_item_delete_sync(item, nullptr, &error);
        if (error)
            g_error_free(error);
    }
    g_object_unref(item);
    return stored;
}

// Calls callback with the first usable login; false when there was none.
bool ReadLogin(SecretService* service, OsCredReadProc callback, void* userData) {
    GList* items = SearchItems(service, true);
    bool delivered = false;
    for (GList* node = items; node && !delivered; node = node->next) {
        SecretItem* item = SECRET_ITEM(node->data);
        if (secret_item_get_locked(item))
            continue;
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        gchar* secret = secret_value_unref_to_password(value, &length);
        if (!secret)
            continue;
        u32 units = 0;
        char16_t* password = length && length < 0x10000000 ? Utf8ToWide(secret, (u32)length, &units) : nullptr;
        secret_password_free(secret);
        if (!password)
            continue;  // an empty or undecodable secret is no login

        GHashTable* attributes = secret_item_get_attributes(item);
        const char* user = attributes ? (const char*)g_hash_table_lookup(attributes, ATTR_USER) : nullptr;
        u32 userUnits = 0;
        char16_t* userName = user ? Utf8ToWide(user, StrLen(user), &userUnits) : nullptr;
        if (attributes)
            g_hash_table_unref(attributes);

        OsCredLogin login = {userName ? userName : u"", password};
        if (callback)
            callback(&login, userData);
        delivered = true;
        OsSecureZero(password, units * sizeof(char16_t));
        FREE(password);
        if (userName)
            FREE(userName);
    }
    g_list_free_full(items, g_object_unref);
    return delivered;
}

}  // namespace

u32 OsCredWrite(const char16_t* userName, const char16_t* password, OsCredDoneProc callback, void* userData) {
    bool stored = false;
    if (userName && password) {
        if (SecretService* service = OpenService()) {
            stored = StoreLogin(service, userName, password);
            g_object_unref(service);
        }
    }
    if (callback)
        callback(stored, userData);
    return stored ? 1 : 0;
}

void OsCredRead(OsCredReadProc callback, void* userData) {
    bool delivered = false;
    if (SecretService* service = OpenService()) {
        delivered = ReadLogin(service, callback, userData);
        g_object_unref(service);
    }
    if (!delivered && callback)
        callback(nullptr, userData);
}

u32 OsCredDelete(OsCredDoneProc callback, void* userData) {
    bool deleted = false;
    if (SecretService* service = OpenService()) {
        bool any = false;
        deleted = DeleteItems(service, nullptr, &any) && any;
        g_object_unref(service);
    }
    if (callback)
        callback(deleted, userData);
    return deleted ? 1 : 0;
}
