// The account portal client: its operations, the request bodies and the reply reader.
#include "Net/Cli/GcPortalWeb.h"

#include "Net/Cli/GcWeb.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Base64.h"
#include "Base/Rtl/Guid.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"
#include "Net/Sspi/Sspi.h"

#include <arpa/inet.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Runs the account portal's operations one at a time: login, second factor, game account list and
// token. Begin claims the idle portal and raises s_serial, Send posts an XML body with the session
// in a header, and the matching On...Reply function reads the answer through GcPortalReadReply.
// Notify then stores the result, makes the portal idle and calls the registered procedure, which
// collects it with GcPortalWebTakeResult. A login takes two requests, one for a session and one
// with the credentials, and may ask for a second factor. Cancel and shutdown raise the serial, so
// replies to older requests are dropped; s_portalLock guards the serial, session, result and
// account list.
constexpr u32 PASSWORD_BYTES_MAX = 201;
// Limits how deep CollectRows follows nested elements, so a reply cannot drive the recursion
// without bound.
constexpr u32 XML_DEPTH_MAX      = 8;

// ---- The reply reader: a minimal scanner over the reply bytes ----------------------------------
struct Span {
    const char* p = nullptr;
    const char* e = nullptr;
    u32  Size() const { return (u32)(e - p); }
    bool Is(const char* name) const { return strlen(name) == Size() && !memcmp(p, name, Size()); }
    bool IsI(const char* name) const { return strlen(name) == Size() && !StrCmpI(p, name, Size()); }
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* SkipSpace(const char* at, const char* end) {
    while (at < end && IsSpace(*at))
        ++at;
    return at;
}

// The spans point into the scanned text. start lets ReadElement end an element's content just
// before its closing tag.
struct Tag {
    bool closing = false;
    bool empty = false;  // ends in "/>"
    Span name;
    Span attributes;     // between the name and the end of the tag
    const char* start = nullptr;  // its '<'
};

// From at: skips to the next '<' and reads the tag; at moves past its '>'.
bool ReadTag(const char*& at, const char* end, Tag* tag) {
    // Text before the tag is skipped here, which is how ReadElement passes over an element's text
    // while it looks for the end tag.
    while (at < end && *at != '<')
        ++at;
    if (at >= end)
        return false;
    tag->start = at++;
    tag->closing = at < end && *at == '/';
    if (tag->closing)
        ++at;
    at = SkipSpace(at, end);
    tag->name.p = at;
    while (at < end && *at != '>' && !IsSpace(*at))
        ++at;
    tag->name.e = at;
    tag->attributes.p = at;
    while (at < end && *at != '>')
        ++at;
    // A tag cut off before its '>' is refused, so a truncated reply yields no half-read name.
    if (at >= end)
        return false;
    tag->attributes.e = at;
    // "/>" ends an empty element, also right behind its name ("<Name/>", whose name ran to it).
    tag->empty = at > tag->name.p && at[-1] == '/';
    if (tag->empty && tag->attributes.e > tag->attributes.p)
        --tag->attributes.e;
    else if (tag->empty)
        --tag->name.e;  // "<Name/>"
    ++at;
    return true;
}

struct Element {
    Tag  tag;
    Span content;
};

// From at: whitespace, then an element with its content; at moves past its end.
bool ReadElement(const char*& at, const char* end, Element* element) {
    // Only whitespace may come before the element. Other text, or a closing tag, returns false,
    // and that is also how the callers' loops over child elements end.
    at = SkipSpace(at, end);
    if (at >= end || *at != '<')
        return false;
    if (!ReadTag(at, end, &element->tag) || element->tag.closing)
        return false;
    element->content.p = element->content.e = at;
    if (element->tag.empty)
        return true;
    // Counts open elements of the same name inside this one. In <Row><Row></Row></Row> the inner
    // start makes it 1, the first end tag returns it to 0, and the second ends the content. Tags
    // with other names are passed over, so their nesting is not checked.
    u32 depth = 0;
    for (Tag tag; ReadTag(at, end, &tag);) {
        if (tag.name.Size() != element->tag.name.Size() ||
            memcmp(tag.name.p, element->tag.name.p, tag.name.Size()))
            continue;
        if (!tag.closing) {
            if (!tag.empty)
                ++depth;
        } else if (depth) {
            --depth;
        } else {
            element->content.e = tag.start;
            return true;
        }
    }
    return false;
}

// "code", "server", "module", "line": decimal, hexadecimal after "0x", octal after a leading 0.
bool ParseNumber(Span text, u16* out) {
    const char* p = text.p;
    u32 base = 10;
    // "0x1F" gives 31, "010" gives 8, and a lone "0" stays decimal. "08" fails, because 8 is no
    // octal digit.
    if (text.Size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (text.Size() > 1 && p[0] == '0') {
        base = 8;
        ++p;
    }
    if (p >= text.e)
        return false;
    u32 value = 0;
    for (; p < text.e; ++p) {
        u32 digit;
        if (*p >= '0' && *p <= '9')
            digit = (u32)(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            digit = (u32)(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F')
            digit = (u32)(*p - 'A' + 10);
        else
            return false;
        if (digit >= base)
            return false;
        value = value * base + digit;
        // Tested after each digit, so value is at most 65,535 before the next multiplication and
        // cannot overflow 32 bits.
        if (value > 0xFFFF)
            return false;
    }
    *out = (u16)value;
    return true;
}

// Reads name=value pairs with or without double quotes. A value that is no number, or a name that
// is not known, is passed over, and the status keeps what it held for that field.
void ReadErrorAttributes(Span attributes, GcPortalStatus* status) {
    const char* at = attributes.p;
    const char* end = attributes.e;
    while (at < end) {
        at = SkipSpace(at, end);
        Span name;
        name.p = at;
        while (at < end && !IsSpace(*at) && *at != '=')
            ++at;
        name.e = at;
        at = SkipSpace(at, end);
        if (at >= end || *at != '=') {
            if (name.Size() == 0)
                break;
            continue;
        }
        at = SkipSpace(at + 1, end);
        Span value;
        if (at < end && *at == '"') {
            value.p = ++at;
            while (at < end && *at != '"')
                ++at;
            value.e = at;
            if (at < end)
                ++at;
        } else {
            value.p = at;
            while (at < end && !IsSpace(*at))
                ++at;
            value.e = at;
        }
        u16 number;
        if (!ParseNumber(value, &number))
            continue;
        if (name.Is("code"))
            status->code = number;
        else if (name.Is("server"))
            status->server = number;
        else if (name.Is("module"))
            status->module = number;
        else if (name.Is("line"))
            status->line = number;
    }
}

// Copies the text first because GuidFromString needs a terminator. A text of 80 characters or more
// is refused, and out is written only on success.
bool ReadGuid(Span text, u8 out[16]) {
    char buffer[80];
    if (text.Size() >= sizeof(buffer))
        return false;
    memcpy(buffer, text.p, text.Size());
    buffer[text.Size()] = 0;
    Guid guid;
    if (!GuidFromString(buffer, &guid))
        return false;
    memcpy(out, &guid, 16);
    return true;
}

const char* const s_authTypes[PORTAL_AUTH_TYPES] = {"None", "SMS", "Smartphone", "Vasco", "Email", "Totp"};

// PORTAL_AUTH_TYPES as the result means that no name matched; OnLoginReply turns it into a bad
// reply.
u32 MatchAuthType(Span text) {
    for (u32 n = 0; n < PORTAL_AUTH_TYPES; ++n) {
        if (strlen(s_authTypes[n]) >= text.Size() && !StrCmpI(s_authTypes[n], text.p, text.Size()))
            return n;
    }
    return PORTAL_AUTH_TYPES;
}

// Looks for Row elements at any level down to the limit and reports the Alias children of each.
// Rows inside a Row are not searched. Broken markup ends the walk at its level, and aliases
// reported before it stay reported.
void CollectRows(Span content, u32 depth, void (*aliasProc)(const char*, u32, void*), void* user) {
    if (depth > XML_DEPTH_MAX)
        return;
    const char* at = content.p;
    for (Element element; ReadElement(at, content.e, &element);) {
        if (element.tag.name.IsI("Row")) {
            const char* inner = element.content.p;
            for (Element child; ReadElement(inner, element.content.e, &child);)
                if (child.tag.name.IsI("Alias") && aliasProc)
                    aliasProc(child.content.p, child.content.Size(), user);
        } else {
            CollectRows(element.content, depth + 1, aliasProc, user);
        }
    }
}

// ---- Escaping ----------------------------------------------------------------------------------
// Appends text XML-escaped; false when it holds a control character (nothing appended then).
bool AppendEscaped(std::string& out, const char* text) {
    // A full pass before anything is appended, so a refusal leaves out unchanged. The cast keeps
    // UTF-8 bytes from 0x80 up from looking like control characters; tabs and line breaks are
    // refused.
    for (const char* p = text; *p; ++p)
        if ((u8)*p < 0x20 || (u8)*p == 0x7F)
            return false;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += *p; break;
        }
    }
    return true;
}

// The portal speaks UTF-8: a character outside the basic plane goes as its four-byte sequence.
std::string Utf8(const char16_t* text) {
    if (!text)
        return std::string();
    std::string out(StrUtf8Bytes(text), '\0');
    StrUtf8EncodeWhole(out.data(), text, (u32)out.size());
    out.resize(strlen(out.c_str()));
    return out;
}

// ---- State -------------------------------------------------------------------------------------
struct LoginRecord {
    u32          serial = 0;
    u32          flags = 0;  // bit 0 NoCreate, bit 1 NoSync
    SspiContext* sspi = nullptr;
    std::string  provider;
    std::string  loginName;
    std::string  password;  // Base64
    ~LoginRecord() {
        if (sspi)
            SspiDestroy(sspi);
        OsSecureZero(loginName.data(), loginName.size());
        OsSecureZero(password.data(), password.size());
    }
};

struct OpRecord {
    u32 serial;
    u32 operation;
};

CCritSect                  s_portalLock;
// PORTAL_NOTIFIES marks the idle portal; any other value is the operation that is running.
u32                        s_activeOperation = PORTAL_NOTIFIES;
// Names the current operation. Begin, cancel and shutdown raise it, and a reply whose record
// carries another value is out of date.
u32                        s_serial;
std::string                s_session;  // "Quill ..."
// Tells whether s_session may be used. Cancel clears only this flag, and it makes later operations
// end with PORTAL_CANCELLED until a new login sets it.
bool                       s_sessionPresent;
u8                         s_userId[16];
GcPortalNotifyProc         s_notify;
void*                      s_notifyUser;
GcPortalResult             s_result;  // the last result, until taken
bool                       s_resultHeld;
std::vector<std::u16string> s_accounts;
// Points into the strings of s_accounts, so the two lists must change together.
std::vector<const char16_t*> s_accountPointers;
std::string                s_host;
u16                        s_portalPort;
bool                       s_secure = true;
// Set for a host given by the caller; Send then puts "/Spawned/WebGate" in front of each path.
bool                       s_spawned;
u16                        s_spawnedPort = PORTAL_SPAWNED_PORT;
bool                       s_portalWebStarted;

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Ends the running operation with its result and calls the procedure outside the lock; nothing
// when a cancel or a later operation superseded the result's serial. Called without the lock.
void Notify(const GcPortalResult& result) {
    GcPortalNotifyProc procedure;
    void* user;
    {
        std::lock_guard<CCritSect> hold(s_portalLock);
        if (result.serial != s_serial)
            return;
        // The portal is idle before the procedure runs, so the procedure may start the next
        // operation itself. The result waits in s_result meanwhile.
        s_activeOperation = PORTAL_NOTIFIES;
        OsSecureZero(&s_result, sizeof(s_result));
        s_result = result;
        s_resultHeld = true;
        procedure = s_notify;
        user = s_notifyUser;
    }
    if (procedure)
        procedure(result.operation, result.serial, user);
}

void NotifyStatus(u32 operation, u32 serial, GcPortalStatus status) {
    GcPortalResult result = {};
    result.operation = operation;
    result.serial = serial;
    result.status = status;
    Notify(result);
}

void NotifyCode(u32 operation, u32 serial, u16 code) {
    NotifyStatus(operation, serial, {code, 0, 0, 0});
}

// The answer can be out of date as soon as the lock is released. It serves to drop late replies
// early; Notify compares the serial again under the lock.
bool IsCurrent(u32 serial) {
    std::lock_guard<CCritSect> hold(s_portalLock);
    return serial == s_serial;
}

// The caller keeps ownership of body. The session is copied under the lock, so the header does not
// read s_session while another thread replaces it.
void Send(const char* path, u32 method, const std::string& body, GcWebProc procedure, void* context,
          bool withSession) {
    std::string target = s_spawned ? std::string("/Spawned/WebGate") + path : std::string(path);
    std::string authorization;
    {
        std::lock_guard<CCritSect> hold(s_portalLock);
        // The session request comes before any session exists and sends the fixed value "Quill 0"
        // in its place.
        authorization = withSession ? s_session : std::string("Quill 0");
    }
    LogMsg(LOG_PERF, "%S host %s target %s", u"BeginRequest", s_host.c_str(), target.c_str());
    const GcWebHeader headers[] = {{"Authorization", authorization.c_str()}, {"Content-Type", body.empty() ? "" : "text/xml"}};
    GcWebRequest(s_host.c_str(), s_secure ? 1 : 0, method, s_portalPort, target.c_str(), 2, headers, (u32)body.size(),
                 body.data(), procedure, context);
    // The header text is local and wiped here, so it must not be read once GcWebRequest has
    // returned.
    OsSecureZero(authorization.data(), authorization.size());
}

// Turns transport and HTTP outcomes into portal codes: 204 leaves the status at zero, 404 is not
// found, 403 and 302 are bad replies, and 503 is a server error. A failed transport or certificate
// shares one code.
void SetStatusFromReply(u32 kind, u32 status, GcPortalStatus* out) {
    *out = {};
    if (kind == GC_WEB_DONE) {
        if (status >= 200 && status < 300)
            return;
        if (status == 404)
            out->code = PORTAL_NOT_FOUND;
        else if (status >= 400 && status < 500)
            out->code = PORTAL_BAD_REPLY;
        else if (status >= 500 && status < 600)
            out->code = PORTAL_SERVER;
        else
            out->code = PORTAL_BAD_REPLY;
    } else if (kind == GC_WEB_TRANSPORT || kind == GC_WEB_CERTIFICATE) {
        out->code = PORTAL_TRANSPORT;
    } else {
        out->code = PORTAL_SERVER;
    }
}

void OnLoginReply(u32 kind, const GcWebReply* reply, void* context);

// The Windows-integrated login: credentials for the domain and user of "domain\user;rest".
u32 StartIntegrated(LoginRecord* record, std::string* keyData) {
    // For "LAB\guest;x" the domain is "LAB" and the user "guest"; without a semicolon the user
    // runs to the end. The caller has checked that the backslash is there.
    const std::string& name = record->loginName;
    const size_t slash = name.find('\\');
    const std::string domain = name.substr(0, slash);
    std::string user = name.substr(slash + 1);
    user = user.substr(0, user.find(';'));
    // The record owns the context from here, so it lasts until the login reply deletes the record,
    // and a failure below needs no clean-up.
    record->sspi = SspiCreate("NTLM", 1);
    u32 code = SspiAcquireCredentials(record->sspi, domain.c_str(), (u32)domain.size(), user.c_str(), (u32)user.size(),
                                      nullptr, 0);
    if (code)
        return code;
    std::vector<u8> token;
    u32 done = 0;
    code = SspiStep(record->sspi, nullptr, 0, &token, &done);
    if (code)
        return code;
    std::string text(Base64EncodeSize(token.size()), '\0');
    Base64Encode((u32)token.size(), token.data(), (u32)text.size(), text.data());
    text.resize(strlen(text.c_str()));
    *keyData = text;
    return 0;
}

// Second step of the login: stores the session, then posts the credentials with it. The record is
// deleted on each path that ends here and otherwise goes on to OnLoginReply.
void OnSessionReply(u32 kind, const GcWebReply* reply, void* context) {
    LoginRecord* record = static_cast<LoginRecord*>(context);
    GcPortalReply read = {};
    GcPortalReadReply(PORTAL_READ_SESSION, kind, reply ? reply->status : 0, reply ? reply->body : nullptr,
                      reply ? reply->bytes : 0, &read, nullptr, nullptr);
    if (!IsCurrent(record->serial)) {
        delete record;
        return;
    }
    // A reply that succeeded but holds no usable session must still fail the login, so it gets a
    // code of its own.
    if (read.status.code || !read.hasSession) {
        if (!read.status.code)
            read.status.code = PORTAL_BAD_REPLY;
        NotifyStatus(PORTAL_NOTIFY_LOGIN, record->serial, read.status);
        delete record;
        return;
    }
    {
        std::lock_guard<CCritSect> hold(s_portalLock);
        // Checked again under the lock, because a cancel may have come in since IsCurrent; storing
        // the session now would bring back one that was cancelled.
        if (record->serial != s_serial) {
            delete record;
            return;
        }
        // Over the wiped session of an earlier login, whose buffer a replacing string would free.
        OsSecureZero(s_session.data(), s_session.size());
        s_session.assign("Quill ");
        s_session += read.session;
        // Set together with the text under the same lock, so Begin does not report a session that
        // is only half written.
        s_sessionPresent = true;
    }
    OsSecureZero(&read, sizeof(read));
    // The body is built in one buffer that never grows (each growth would give the allocator back
    // a copy of the password) and is wiped once sent; escaping makes a text at most six times longer.
    std::string body;
    body.reserve(256 + strlen(ProductGetIdA()) + 6 * (record->loginName.size() + record->provider.size()) +
                 record->password.size());
    body += "<Request>\n\t<GameCode>";
    body += ProductGetIdA();
    body += "</GameCode>\n\t<LoginName>";
    AppendEscaped(body, record->loginName.c_str());  // checked when the record was made
    body += "</LoginName>\n";
    if (!record->provider.empty()) {
        body += "\t<Provider>";
        AppendEscaped(body, record->provider.c_str());
        body += "</Provider>\n\t<Password>";
        // Base64 uses only letters, digits, '+', '/' and '=', none of which XML needs escaped, so
        // it is appended as it is.
        body += record->password;
        body += "</Password>\n";
    } else if (record->password.empty() && record->loginName.find('\\') != std::string::npos) {
        std::string keyData;
        const u32 code = StartIntegrated(record, &keyData);
        if (code) {
            NotifyCode(PORTAL_NOTIFY_LOGIN, record->serial, (u16)code);
            delete record;
            return;
        }
        // Room for the key data is made before it is added, so the appends that follow do not move
        // the buffer again.
        body.reserve(body.size() + keyData.size() + 64);
        body += "\t<Provider>Ad</Provider>\n\t<KeyData>";
        body += keyData;
        body += "</KeyData>\n";
        OsSecureZero(keyData.data(), keyData.size());
    } else {
        body += "\t<Provider>Portal</Provider>\n\t<Password>";
        body += record->password;
        body += "</Password>\n";
    }
    if (record->flags & 1)
        body += "\t<NoCreate />\n";
    if (record->flags & 2)
        body += "\t<NoSync />\n";
    body += "</Request>\n";
    Send("/users/login.xml", GC_WEB_POST, body, OnLoginReply, record, true);
    OsSecureZero(body.data(), body.size());
}

// Last step of the login, with three outcomes: an error, a request for a second factor, or a user
// id that completes it.
void OnLoginReply(u32 kind, const GcWebReply* reply, void* context) {
    LoginRecord* record = static_cast<LoginRecord*>(context);
    GcPortalReply read = {};
    GcPortalReadReply(PORTAL_NOTIFY_LOGIN, kind, reply ? reply->status : 0, reply ? reply->body : nullptr,
                      reply ? reply->bytes : 0, &read, nullptr, nullptr);
    // Copied out first, because the record is gone after the next line and the serial is still
    // needed.
    const u32 serial = record->serial;
    delete record;  // wipes the name and the encoded password
    if (!IsCurrent(serial))
        return;
    if (read.status.code) {
        NotifyStatus(PORTAL_NOTIFY_LOGIN, serial, read.status);
        return;
    }
    // Tested before the user id, so a reply that names an authentication type asks for the second
    // factor even if it also carries an id.
    if (read.hasAuthType) {
        if (read.authType >= PORTAL_AUTH_TYPES) {
            NotifyCode(PORTAL_NOTIFY_LOGIN, serial, PORTAL_BAD_REPLY);
            return;
        }
        GcPortalResult result = {};
        // Ends the login under the second factor's number. The portal is idle again and the
        // session stays, which GcPortalWebLoginSecondary relies on.
        result.operation = PORTAL_NOTIFY_SECONDARY;
        result.serial = serial;
        result.authType = read.authType;
        Notify(result);
        return;
    }
    if (!read.hasUserId) {
        NotifyCode(PORTAL_NOTIFY_LOGIN, serial, PORTAL_BAD_REPLY);
        return;
    }
    {
        std::lock_guard<CCritSect> hold(s_portalLock);
        memcpy(s_userId, read.userId, 16);
    }
    NotifyCode(PORTAL_NOTIFY_LOGIN, serial, 0);
}

// Handles the second factor's answer. As after a plain login, success needs a user id in the
// reply.
void OnSecondaryReply(u32 kind, const GcWebReply* reply, void* context) {
    OpRecord* record = static_cast<OpRecord*>(context);
    GcPortalReply read = {};
    GcPortalReadReply(PORTAL_NOTIFY_SECONDARY, kind, reply ? reply->status : 0, reply ? reply->body : nullptr,
                      reply ? reply->bytes : 0, &read, nullptr, nullptr);
    const u32 serial = record->serial;
    delete record;
    if (!IsCurrent(serial))
        return;
    if (read.status.code) {
        NotifyStatus(PORTAL_NOTIFY_SECONDARY, serial, read.status);
        return;
    }
    if (!read.hasUserId) {
        NotifyCode(PORTAL_NOTIFY_SECONDARY, serial, PORTAL_BAD_REPLY);
        return;
    }
    {
        std::lock_guard<CCritSect> hold(s_portalLock);
        memcpy(s_userId, read.userId, 16);
    }
    // Success is announced as a finished login, so the result must be taken with
    // PORTAL_NOTIFY_LOGIN; failures above keep the second factor's number.
    NotifyCode(PORTAL_NOTIFY_LOGIN, serial, 0);
}

void AddAlias(const char* text, u32 bytes, void* user) {
    auto* list = static_cast<std::vector<std::u16string>*>(user);
    // UTF-16 never needs more units than UTF-8 has bytes, so bytes + 1 leaves room for the
    // terminator; the string is then cut to its real length.
    std::u16string alias(bytes + 1, u'\0');
    StrUtf8DecodeWhole(alias.data(), text, bytes, (u32)alias.size());
    alias.resize(StrLen(alias.c_str()));
    list->push_back(alias);
}

// Builds the new list locally and puts it in place only on success, so a failed refresh leaves the
// earlier accounts available. A reply without rows is valid and gives a count of zero.
void OnGameAccountsReply(u32 kind, const GcWebReply* reply, void* context) {
    OpRecord* record = static_cast<OpRecord*>(context);
    std::vector<std::u16string> aliases;
    GcPortalReply read = {};
    GcPortalReadReply(PORTAL_NOTIFY_GAME_ACCOUNTS, kind, reply ? reply->status : 0, reply ? reply->body : nullptr,
                      reply ? reply->bytes : 0, &read, AddAlias, &aliases);
    const u32 serial = record->serial;
    delete record;
    if (!IsCurrent(serial))
        return;
    GcPortalResult result = {};
    result.operation = PORTAL_NOTIFY_GAME_ACCOUNTS;
    result.serial = serial;
    result.status = read.status;
    result.hadErrorCode = read.hadErrorCode;
    if (!read.status.code && !read.hasReply)
        result.status.code = PORTAL_BAD_REPLY;
    if (!result.status.code) {
        std::lock_guard<CCritSect> hold(s_portalLock);
        s_accounts = std::move(aliases);
        // The pointers are rebuilt once the strings have reached their final place. Short strings
        // keep their text inside the object, so a pointer taken while the list was still growing
        // could be left dangling.
        s_accountPointers.clear();
        for (const std::u16string& alias : s_accounts)
            s_accountPointers.push_back(alias.c_str());
        result.accountCount = (u32)s_accounts.size();
    }
    Notify(result);
}

void OnTokenReply(u32 kind, const GcWebReply* reply, void* context) {
    OpRecord* record = static_cast<OpRecord*>(context);
    GcPortalReply read = {};
    GcPortalReadReply(PORTAL_NOTIFY_TOKEN, kind, reply ? reply->status : 0, reply ? reply->body : nullptr,
                      reply ? reply->bytes : 0, &read, nullptr, nullptr);
    const u32 serial = record->serial;
    delete record;
    // Even a reply that arrives too late may hold a token, so it is wiped before it is dropped.
    if (!IsCurrent(serial)) {
        OsSecureZero(&read, sizeof(read));
        return;
    }
    GcPortalResult result = {};
    result.operation = PORTAL_NOTIFY_TOKEN;
    result.serial = serial;
    result.status = read.status;
    if (!read.status.code) {
        if (read.hasToken)
            memcpy(result.token, read.token, 16);
        else
            result.status.code = PORTAL_BAD_REPLY;
    }
    OsSecureZero(&read, sizeof(read));
    Notify(result);
    // Notify has stored its own copy by now. The token lives on in s_result until it is taken,
    // replaced or wiped at shutdown.
    OsSecureZero(&result, sizeof(result));
}

// Takes the idle portal for operation; the serial it runs with.
u32 Begin(u32 operation, bool* haveSession) {
    std::lock_guard<CCritSect> hold(s_portalLock);
    // Operations do not queue: the caller must wait for a notification, or see GcPortalWebIsIdle
    // return 1, before starting another.
    ASSERT_MSG(s_activeOperation == PORTAL_NOTIFIES, "s_activeOperation == PORTAL_NOTIFIES");
    s_activeOperation = operation;
    ++s_serial;  // each operation's results are told apart from those of the one before
    if (haveSession)
        *haveSession = s_sessionPresent;
    return s_serial;
}

// Takes ownership of the record. Both texts are tried out here so that OnSessionReply can escape
// them later without checking.
void StartLogin(LoginRecord* record) {
    std::string check;
    if (!AppendEscaped(check, record->loginName.c_str()) || !AppendEscaped(check, record->provider.c_str())) {
        OsSecureZero(check.data(), check.size());
        // Even a login that is refused at once takes a serial, so its failure is notified and
        // collected like any other. The procedure then runs before this call returns.
        const u32 serial = Begin(PORTAL_NOTIFY_LOGIN, nullptr);
        delete record;
        LogMsg(LOG_ERROR, "Portal login: the login name or provider holds a control character");
        NotifyCode(PORTAL_NOTIFY_LOGIN, serial, PORTAL_BAD_REPLY);
        return;
    }
    OsSecureZero(check.data(), check.size());
    record->serial = Begin(PORTAL_NOTIFY_LOGIN, nullptr);
    Send("/session/create.xml", GC_WEB_GET, std::string(), OnSessionReply, record, false);
}

std::string EncodeBase64(const char* data, u32 bytes) {
    std::string text(Base64EncodeSize(bytes), '\0');
    Base64Encode(bytes, data, (u32)text.size(), text.data());
    text.resize(strlen(text.c_str()));
    return text;
}

}  // namespace

// ---- Reply reading --------------------------------------------------------------------------------
void GcPortalReadReply(u32 operation, u32 kind, u32 status, const u8* body, u32 bytes, GcPortalReply* reply,
                       void (*aliasProc)(const char* text, u32 bytes, void* user), void* user) {
    // Fills reply from one answer without touching the shared state, so it needs no lock. What it
    // found is told by the has... flags; status alone does not show that an expected element was
    // present.
    ASSERT(reply);
    *reply = {};
    SetStatusFromReply(kind, status, &reply->status);
    // Without a completed answer or a body there is nothing to scan, and zero bytes keep the
    // reader off the pointer.
    if (kind != GC_WEB_DONE || !body)
        bytes = 0;
    const char* begin = (const char*)body;
    const char* end = begin + bytes;
    if (reply->status.code) {
        // A 4xx other than 404 may carry the portal's error element.
        if (reply->status.code == PORTAL_BAD_REPLY && status >= 400 && status < 500) {
            // The code starts as PORTAL_BAD_REPLY and stays so unless the element carries a
            // readable "code". The status range is tested as well because an answer such as 302
            // has the same code.
            const char* at = begin;
            Element element;
            if (bytes && ReadElement(at, end, &element) && element.tag.name.Is("Error")) {
                ReadErrorAttributes(element.tag.attributes, &reply->status);
                reply->hadErrorCode = true;
            }
        }
        return;
    }
    const char* at = begin;
    Element top;
    // An empty or foreign body leaves the status at zero with hasReply false; each reply handler
    // decides what that means for its operation.
    if (!bytes || !ReadElement(at, end, &top) || !top.tag.name.IsI("Reply"))
        return;
    reply->hasReply = true;
    if (operation == PORTAL_NOTIFY_GAME_ACCOUNTS) {
        CollectRows(top.content, 0, aliasProc, user);
        return;
    }
    Span session, userId, authType, token;
    bool haveSession = false, haveUserId = false, haveAuthType = false, haveToken = false;
    const char* inner = top.content.p;
    // Only direct children of Reply count, in any order and with exact spelling. When one appears
    // twice, the later one is used.
    for (Element element; ReadElement(inner, top.content.e, &element);) {
        const Span& name = element.tag.name;
        if (name.Is("Session")) {
            session = element.content;
            haveSession = true;
        } else if (name.Is("UserId")) {
            userId = element.content;
            haveUserId = true;
        } else if (name.Is("AuthType")) {
            authType = element.content;
            haveAuthType = true;
        } else if (name.Is("Token")) {
            token = element.content;
            haveToken = true;
        }
    }
    if (operation == PORTAL_READ_SESSION && haveSession && session.Size() <= PORTAL_SESSION_CHARS) {
        // The session goes into a header: printable characters only.
        bool printable = session.Size() > 0;
        // Surrounding whitespace is not trimmed, so a space or line break makes the session
        // unusable, as does any byte from 0x7F up.
        for (const char* p = session.p; p < session.e; ++p)
            printable = printable && *p > 0x20 && *p < 0x7F;
        if (printable) {
            memcpy(reply->session, session.p, session.Size());
            reply->session[session.Size()] = 0;
            reply->hasSession = true;
        }
    }
    // The flag follows the parse: a UserId element whose text is no GUID counts as missing.
    if (haveUserId)
        reply->hasUserId = ReadGuid(userId, reply->userId);
    if (haveAuthType) {
        reply->hasAuthType = true;
        reply->authType = MatchAuthType(authType);
    }
    if (haveToken)
        reply->hasToken = ReadGuid(token, reply->token);
}

// ---- Start and stop -------------------------------------------------------------------------------
u32 GcPortalWebInit(const char16_t* host, u32* error) {
    ASSERT(error);
    *error = 0;
    if (host && host[0]) {
        s_spawned = true;
        s_host = Utf8(host).substr(0, 127);
        s_portalPort = s_spawnedPort;
        // A developer's local gate may speak plain HTTP; anything else gets HTTPS on that port.
        s_secure = !IsLoopbackHost(s_host);
    } else {
        s_spawned = false;
        char16_t program[64];
        StrCopy(program, u"Quillfen\\", 64);
        StrCat(program, ProductGetName(), 64);
        char16_t setting[256] = {};
        OsRegGetProgramString(program, u"PortalHost", setting, 256);
        std::string value = setting[0] ? Utf8(setting) : std::string("portal.example");
        s_portalPort = 443;
        const size_t colon = value.rfind(':');
        // A port is looked for only when there is exactly one colon, so an address such as "::1"
        // is left whole.
        if (colon != std::string::npos && value.find(':') == colon) {
            // Decimal digits alone, 1 to 65,535: anything else (a sign, trailing text, a number
            // past the range) names no port of the portal's, and the default one is used.
            const char* digits = value.c_str() + colon + 1;
            u32 port = 0;
            const char* at = digits;
            // The loop stops once the number passes 65,535, so it cannot overflow: "8443" is used,
            // "70000" falls back to 443, and so do "80x" and an empty text.
            for (; *at >= '0' && *at <= '9' && port <= 65535; ++at)
                port = port * 10 + (u32)(*at - '0');
            if (at > digits && !*at && port && port <= 65535)
                s_portalPort = (u16)port;
            else
                LogMsg(LOG_ERROR, "Portal: the setting PortalHost names no port after its colon: \"%s\"; port 443 is used",
                       digits);
            // Cut only now, because digits points into value and the message above still prints
            // it.
            value.resize(colon);
        }
        s_host = value;
        s_secure = true;
    }
    GcWebInit();
    s_portalWebStarted = true;
    return 1;
}

void GcPortalWebShutdown() {
    if (!s_portalWebStarted)
        return;
    {
        std::lock_guard<CCritSect> hold(s_portalLock);
        // Raised before the web layer stops, so a reply delivered during the stop is already out
        // of date and only frees its record.
        ++s_serial;  // every reply still to come is dropped without notification
        s_activeOperation = PORTAL_NOTIFIES;
        s_sessionPresent = false;
        // Wiped before the clear, since a cleared string has size zero and nothing would be
        // overwritten.
        OsSecureZero(s_session.data(), s_session.size());
        s_session.clear();
        OsSecureZero(&s_result, sizeof(s_result));
        s_resultHeld = false;
        OsSecureZero(s_userId, sizeof(s_userId));
    }
    GcWebShutdown();
    GcPortalWebFree();
    s_portalWebStarted = false;
}

// Procedure and user change together under the lock. Notify copies both and calls afterwards, so a
// call already under way may still use the earlier pair.
void GcPortalWebSetNotify(GcPortalNotifyProc procedure, void* user) {
    std::lock_guard<CCritSect> hold(s_portalLock);
    s_notify = procedure;
    s_notifyUser = user;
}

u32 GcPortalWebIsIdle() {
    std::lock_guard<CCritSect> hold(s_portalLock);
    return s_activeOperation == PORTAL_NOTIFIES ? 1 : 0;
}

// ---- Operations -----------------------------------------------------------------------------------
void GcPortalWebCreateSession(const char16_t* loginName, const char16_t* password) {
    LoginRecord* record = new LoginRecord();
    record->loginName = Utf8(loginName);
    std::string plain = Utf8(password);
    // At most 201 bytes, whole characters only.
    size_t cut = plain.size() < PASSWORD_BYTES_MAX ? plain.size() : PASSWORD_BYTES_MAX;
    // Steps back while the first byte left out continues a character. If a three-byte character
    // covers bytes 199 to 201, the cut moves from 201 to 199 and drops it whole.
    while (cut < plain.size() && cut > 0 && ((u8)plain[cut] & 0xC0) == 0x80)
        --cut;
    if (!plain.empty())
        record->password = EncodeBase64(plain.data(), (u32)cut);
    OsSecureZero(plain.data(), plain.size());
    StartLogin(record);
}

void GcPortalWebCreateSessionPlatform(const char16_t* provider, const char* accountIdText, const char* ticketText,
                                      u32 allowCreate, const char16_t* loginName) {
    ASSERT(provider && ticketText);
    LoginRecord* record = new LoginRecord();
    record->provider = Utf8(provider);
    // A given login name takes the place of the account id; with neither, the name is sent empty.
    record->loginName = loginName ? Utf8(loginName) : std::string(accountIdText ? accountIdText : "");
    // NoSync is always set here. Allowing creation gives flags 2; forbidding it gives 3, which
    // adds NoCreate.
    record->flags = 2 | (allowCreate ? 0 : 1);
    // The ticket travels in the password field, encoded like a password, and is wiped with the
    // record.
    record->password = EncodeBase64(ticketText, (u32)strlen(ticketText));
    StartLogin(record);
}

// Completes a login that ended by asking for a second factor, using the session that login left.
// Without a session it reports PORTAL_CANCELLED before returning.
void GcPortalWebLoginSecondary(const char16_t* otp, u32 allowlist) {
    bool haveSession = false;
    const u32 serial = Begin(PORTAL_NOTIFY_SECONDARY, &haveSession);
    if (!haveSession) {
        NotifyCode(PORTAL_NOTIFY_SECONDARY, serial, PORTAL_CANCELLED);
        return;
    }
    // The code is a secret: the body has its room before it is built (escaping makes a text at
    // most six times longer), so that no smaller copy is left behind, and both are wiped once sent.
    std::string text = Utf8(otp);
    std::string body;
    // The fixed text comes to 50 characters with the allowlist element (16 + 8 + 14 + 12), so 64
    // is enough.
    body.reserve(64 + 6 * text.size());
    body += "<Request>\n\t<Otp>";
    if (!AppendEscaped(body, text.c_str())) {
        OsSecureZero(text.data(), text.size());
        LogMsg(LOG_ERROR, "Portal second factor: the code holds a control character");
        NotifyCode(PORTAL_NOTIFY_SECONDARY, serial, PORTAL_BAD_REPLY);
        return;
    }
    OsSecureZero(text.data(), text.size());
    body += "</Otp>\n\t";
    body += allowlist ? "<AllowlistIp/>" : "";
    body += "\n</Request>\n";
    Send("/my_account/upgrade_login.xml", GC_WEB_POST, body, OnSecondaryReply,
         new OpRecord{serial, PORTAL_NOTIFY_SECONDARY}, true);
    OsSecureZero(body.data(), body.size());
}

// Asks for the account names under one game code. They are kept here for GcPortalWebGetAccounts;
// the result itself carries only their number.
void GcPortalWebGetGameAccounts(const char16_t* gameCode) {
    bool haveSession = false;
    const u32 serial = Begin(PORTAL_NOTIFY_GAME_ACCOUNTS, &haveSession);
    if (!haveSession) {
        NotifyCode(PORTAL_NOTIFY_GAME_ACCOUNTS, serial, PORTAL_CANCELLED);
        return;
    }
    std::string body = "<Request>\n\t<GameCode>";
    // Nothing has been sent at this point, so a refused text ends the operation here, and no
    // OpRecord has been made that would need freeing.
    if (!AppendEscaped(body, Utf8(gameCode).c_str())) {
        NotifyCode(PORTAL_NOTIFY_GAME_ACCOUNTS, serial, PORTAL_BAD_REPLY);
        return;
    }
    body += "</GameCode>\n</Request>\n";
    Send("/my_account/game_accounts.xml", GC_WEB_POST, body, OnGameAccountsReply,
         new OpRecord{serial, PORTAL_NOTIFY_GAME_ACCOUNTS}, true);
}

// Asks for a token for one game account. It comes back in the result, which GcPortalWebTakeResult
// hands out once.
void GcPortalWebGetToken(const char16_t* gameCode, const char16_t* alias) {
    bool haveSession = false;
    const u32 serial = Begin(PORTAL_NOTIFY_TOKEN, &haveSession);
    if (!haveSession) {
        NotifyCode(PORTAL_NOTIFY_TOKEN, serial, PORTAL_CANCELLED);
        return;
    }
    std::string body = "<Request>\n\t<GameCode>";
    if (!AppendEscaped(body, Utf8(gameCode).c_str())) {
        NotifyCode(PORTAL_NOTIFY_TOKEN, serial, PORTAL_BAD_REPLY);
        return;
    }
    body += "</GameCode>\n\t<AccountAlias>";
    if (!AppendEscaped(body, Utf8(alias).c_str())) {
        LogMsg(LOG_ERROR, "Portal token: the account alias holds a control character");
        NotifyCode(PORTAL_NOTIFY_TOKEN, serial, PORTAL_BAD_REPLY);
        return;
    }
    body += "</AccountAlias>\n</Request>\n";
    Send("/my_account/token.xml", GC_WEB_POST, body, OnTokenReply, new OpRecord{serial, PORTAL_NOTIFY_TOKEN}, true);
}

// Ends whatever is running and forgets the session, also when the portal is idle. The request
// itself is not stopped; its reply is dropped by its serial.
void GcPortalWebCancel() {
    u32 operation, serial;
    {
        std::lock_guard<CCritSect> hold(s_portalLock);
        ++s_serial;
        s_sessionPresent = false;
        operation = s_activeOperation;
        // The cancellation is reported under the new serial, since Notify would discard the old
        // one.
        serial = s_serial;
    }
    if (operation != PORTAL_NOTIFIES)
        NotifyCode(operation, serial, PORTAL_CANCELLED);
}

// Operation and serial must both match, so a caller cannot collect another operation's result. A
// mismatch clears result and leaves the stored one for its owner.
bool GcPortalWebTakeResult(u32 operation, u32 serial, GcPortalResult* result) {
    ASSERT(result);
    std::lock_guard<CCritSect> hold(s_portalLock);
    if (!s_resultHeld || s_result.operation != operation || s_result.serial != serial) {
        *result = {};
        return false;
    }
    *result = s_result;
    // Wiped once handed over, so a token does not stay here; the caller's copy is then the
    // caller's to wipe.
    OsSecureZero(&s_result, sizeof(s_result));
    s_resultHeld = false;
    return true;
}

u32 GcPortalWebGetSerial() {
    std::lock_guard<CCritSect> hold(s_portalLock);
    return s_serial;
}

// Holds zeros before the first login and after shutdown. A cancel does not clear it, so it does
// not show that a session is present.
void GcPortalWebGetUserId(u8 userId[16]) {
    ASSERT(userId);
    std::lock_guard<CCritSect> hold(s_portalLock);
    memcpy(userId, s_userId, 16);
}

// The pointers belong to this client and end with the next successful account list,
// GcPortalWebFree or shutdown. The lock covers only the reading of them, so copy what must last
// longer.
void GcPortalWebGetAccounts(const char16_t* const** aliases, u32* count) {
    ASSERT(aliases && count);
    std::lock_guard<CCritSect> hold(s_portalLock);
    *aliases = s_accountPointers.data();
    *count = (u32)s_accountPointers.size();
}

// Drops the account list only; session, user id and a held result stay as they are.
void GcPortalWebFree() {
    std::lock_guard<CCritSect> hold(s_portalLock);
    s_accounts.clear();
    s_accountPointers.clear();
}

// Zero restores the default port. GcPortalWebInit copies the value, so a change counts only for a
// later init with a host given.
void GcPortalTestSetSpawnedPort(u16 port) {
    s_spawnedPort = port ? port : (u16)PORTAL_SPAWNED_PORT;
}
