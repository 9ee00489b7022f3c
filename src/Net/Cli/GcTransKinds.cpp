// The transaction kinds: one per request of the game-client API.
#include "Net/Cli/GcKinds.h"
#include "Net/Cli/NetGameClient.h"

#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcAuthReply.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcEvents.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcState.h"

#include "Base/Os/Err.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Net/GameLib/GmPassword.h"

#include <cstdlib>
#include <cstring>

namespace {

// Defines a transaction class for each request of the game client, and the functions that create
// them. A constructor copies its arguments, mostly into the event record; OnSendTrans hands them
// to a command function, reply hooks fill in what the server answers, and OnPostEvent updates the
// session state and posts the record. Creation pumps at once, so a request may already be sent, or
// even finished and destroyed, when the creating function returns. Kinds that hold password
// digests, a login token or the preference blob wipe them in their destructors.
constexpr u32 REGION_CURRENT = (u32)-3;

// Every kind posts its record with the result code in its first word.
template <class Record>
void PostResult(u32 code, Record& record, u32 error) {
    static_assert(sizeof(Record) >= 4);
    // Writing through memcpy lets a bare u32 serve as a record, as well as a struct that begins
    // with its code.
    memcpy(&record, &error, 4);
    GcStatePost(code, &record, sizeof(record));
}

// Names go to the server in fields of fixed length: a cut never ends between the halves of a pair.
void CopyName(char16_t* dst, const char16_t* src, u32 chars) {
    // A null name is sent as an empty one.
    StrCopyWhole(dst, src ? src : u"", chars);
}

void CopyNameLower(char16_t* dst, const char16_t* src, u32 chars) {
    // The cut comes first, so the lower-casing works in place on the text that will be sent.
    CopyName(dst, src, chars);
    StrLower(dst, chars);
}

// The platform's account id as the 8 bytes the store sends; false without one.
bool PlatformAccountId(u8 out[8]) {
    const char* text = GcPlatformGetAccountIdText();
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const unsigned long long id = strtoull(text, &end, 10);
    // The number must run to the end of the text and be non-zero: "12" passes, while "12x", "x"
    // and "0" fail.
    if (*end || !id)
        return false;
    const u64 value = id;
    memcpy(out, &value, 8);
    return true;
}

// ---- Account --------------------------------------------------------------------------------------
struct EvAccountName {
    u32      code;
    char16_t currentName[GC_ACCOUNT_CHARS];
    char16_t newName[GC_ACCOUNT_CHARS];
};
// 4 bytes of code and two names of 64 two-byte characters: 4 + 128 + 128. The record is posted as
// raw bytes, so its layout is a contract with the event's handlers.
static_assert(sizeof(EvAccountName) == 260);

// Shared by the password reset and the password change.
struct EvAccount {
    u32      code;
    char16_t name[GC_ACCOUNT_CHARS];
};
static_assert(sizeof(EvAccount) == 132);

// Changes the account's name. The digest is made from name and password together, so the new name
// needs its own digest of the same password. Both are made at creation, and the password itself is
// not kept while the transaction waits its turn.
class GcTransAccountChangeName : public GcTrans {
public:
    GcTransAccountChangeName(const char16_t* newName, const char16_t* password)
        : GcTrans(GC_KIND_ACCOUNT_CHANGE_NAME, GC_PROTOCOL_AUTH) {
        // Both names must be in the record, in lower case, before the digests below read them from
        // there.
        StrLowerCopy(m_event.currentName, GcState().accountName, GC_ACCOUNT_CHARS);
        CopyNameLower(m_event.newName, newName, GC_ACCOUNT_CHARS);
        GmPasswordDigest(m_event.currentName, password ? password : u"", m_oldDigest);
        GmPasswordDigest(m_event.newName, password ? password : u"", m_newDigest);
    }
    ~GcTransAccountChangeName() override {
        // The destructor is the one place that each ending passes through, including a cancel
        // before sending and GcTransDestroyAll, which posts nothing.
        OsSecureZero(m_oldDigest, sizeof(m_oldDigest));
        OsSecureZero(m_newDigest, sizeof(m_newDigest));
    }
    void OnSendTrans() override {
        GcAuthCmdSendAccountChangeName(m_transId, m_oldDigest, m_newDigest, m_event.newName);
    }
    void OnPostEvent() override {
        GcClientState& state = GcState();
        // The stored account name follows the change just for name kinds 2 and 3, the kind being
        // what the login's replies reported. With another kind the request can succeed and the
        // stored name still stays as it was.
        if (!m_error && (state.accountNameKind == 2 || state.accountNameKind == 3))
            StrCopy(state.accountName, m_event.newName, GC_ACCOUNT_CHARS);
        PostResult(GC_EVENT_ACCOUNT_NAME, m_event, m_error);
    }

private:
    EvAccountName m_event = {};
    u8            m_oldDigest[GM_DIGEST_BYTES];
    u8            m_newDigest[GM_DIGEST_BYTES];
};

class GcTransAccountResendEmail : public GcTrans {
public:
    GcTransAccountResendEmail() : GcTrans(GC_KIND_ACCOUNT_RESEND_EMAIL, GC_PROTOCOL_AUTH) {}
    void OnSendTrans() override { GcAuthCmdSendAccountResendEmail(m_transId); }
    void OnPostEvent() override {
        // There is nothing to return but the outcome, so the event is the result code alone.
        u32 code = 0;
        PostResult(GC_EVENT_RESEND_EMAIL, code, m_error);
    }
};

class GcTransAccountResetPass : public GcTrans {
public:
    explicit GcTransAccountResetPass(const char16_t* accountName) : GcTrans(GC_KIND_ACCOUNT_RESET_PASS, GC_PROTOCOL_AUTH) {
        // The name comes from the caller, not from the session state, so this request doesn't
        // depend on an earlier login having stored one.
        CopyNameLower(m_event.name, accountName, GC_ACCOUNT_CHARS);
    }
    void OnSendTrans() override { GcAuthCmdSendAccountResetPass(m_transId, m_event.name); }
    void OnPostEvent() override { PostResult(GC_EVENT_RESET_PASS, m_event, m_error); }

private:
    EvAccount m_event = {};
};

// Changes the password. Both digests use the account name that the state holds at creation, so a
// login that changes the name later doesn't affect a request already in the list.
class GcTransAccountChangePass : public GcTrans {
public:
    GcTransAccountChangePass(const char16_t* oldPassword, const char16_t* newPassword)
        : GcTrans(GC_KIND_ACCOUNT_CHANGE_PASS, GC_PROTOCOL_AUTH) {
        StrLowerCopy(m_event.name, GcState().accountName, GC_ACCOUNT_CHARS);
        GmPasswordDigest(m_event.name, oldPassword ? oldPassword : u"", m_oldDigest);
        GmPasswordDigest(m_event.name, newPassword ? newPassword : u"", m_newDigest);
    }
    ~GcTransAccountChangePass() override {
        OsSecureZero(m_oldDigest, sizeof(m_oldDigest));
        OsSecureZero(m_newDigest, sizeof(m_newDigest));
    }
    void OnSendTrans() override { GcAuthCmdSendAccountChangePass(m_transId, m_oldDigest, m_newDigest); }
    void OnPostEvent() override { PostResult(GC_EVENT_CHANGE_PASS, m_event, m_error); }

private:
    EvAccount m_event = {};
    u8        m_oldDigest[GM_DIGEST_BYTES];
    u8        m_newDigest[GM_DIGEST_BYTES];
};

// Sends the preference blob. It works on its own copy, because the blob in the session state may
// be replaced by another put while this transaction waits behind others.
class GcTransAccountData : public GcTrans {
public:
    GcTransAccountData(u32 bytes, const void* data) : GcTrans(GC_KIND_ACCOUNT_DATA, GC_PROTOCOL_AUTH) {
        ASSERT_MSG(bytes <= sizeof(m_authData), "bytes <= sizeof(trans->m_authData)");
        m_bytes = bytes;
        // An empty blob may come with a null pointer, which memcpy must not be given.
        if (bytes)
            memcpy(m_authData, data, bytes);
    }
    ~GcTransAccountData() override { OsSecureZero(m_authData, sizeof(m_authData)); }
    void OnSendTrans() override { GcAuthCmdSendAccountData(m_transId, m_bytes, m_authData); }
    void OnPostEvent() override {
        // The outcome becomes the blob's state. With 0, NetGameClientPutAccountData answers an
        // identical blob without a request; with an error code such as 7 it sends the same blob
        // again.
        GcState().accountDataState = (i32)m_error;
        u32 code = 0;
        PostResult(GC_EVENT_ACCOUNT_DATA, code, m_error);
    }

private:
    u32 m_bytes;
    u8  m_authData[GC_ACCOUNT_DATA_BYTES];
};

// ---- Characters -----------------------------------------------------------------------------------
struct EvName {
    u32      code;
    char16_t name[GC_NAME_CHARS];
};
static_assert(sizeof(EvName) == 44);

// Deletes a character by name. The list entry isn't removed on success but marked, so the list
// keeps its order and length.
class GcTransCharacterDelete : public GcTrans {
public:
    explicit GcTransCharacterDelete(const char16_t* name) : GcTrans(GC_KIND_CHARACTER_DELETE, GC_PROTOCOL_AUTH) {
        CopyName(m_event.name, name, GC_NAME_CHARS);
    }
    void OnSendTrans() override {
        GcClientState& state = GcState();
        // Deleting the current character unsets it when the request is sent, not when it succeeds,
        // so it stays unset after a failure too. The flag makes the finish post the connection
        // state, since the character it reports on has changed.
        if (!StrCmp(state.currentCharacter, m_event.name, GC_NAME_CHARS)) {
            memset(state.currentCharacter, 0, sizeof(state.currentCharacter));
            memset(state.currentCharacterId, 0, sizeof(state.currentCharacterId));
            m_type |= GC_TRANS_NOTIFY_CONN;
        }
        GcAuthCmdSendCharacterDelete(m_transId, m_event.name);
    }
    void OnPostEvent() override {
        // GcStateAddCharacter returns the existing entry, or adds one if the list lacks the name,
        // so the result is never null here.
        if (!m_error)
            GcStateAddCharacter(m_event.name)->state = GC_CHARACTER_DELETED;
        PostResult(GC_EVENT_CHARACTER_DELETE, m_event, m_error);
    }

private:
    EvName m_event = {};
};

struct EvCharacterPlay {
    u32        code;
    char16_t   name[GC_NAME_CHARS];
    u8         characterId[16];
    NetAddress serverAddress;
    u32        region;
};
static_assert(sizeof(EvCharacterPlay) == 88);
// 4 bytes of code, 20 two-byte characters and a 16-byte id: 4 + 40 + 16 = 60. A 24-byte address
// and the region then make 88.
static_assert(offsetof(EvCharacterPlay, serverAddress) == 60);

// Asks to play a character. The replies bring its id and the server's address in separate calls,
// and the record collects both until the transaction finishes.
class GcTransCharacterPlay : public GcTrans {
public:
    explicit GcTransCharacterPlay(const char16_t* name) : GcTrans(GC_KIND_CHARACTER_PLAY, GC_PROTOCOL_AUTH) {
        CopyName(m_event.name, name, GC_NAME_CHARS);
    }
    void OnSendTrans() override {
        GcClientState& state = GcState();
        // The old character is forgotten as soon as the request goes out. Success puts back just
        // the id; the name stays empty until something else sets it, as NetGameClientMapTravel
        // does.
        memset(state.currentCharacter, 0, sizeof(state.currentCharacter));
        memset(state.currentCharacterId, 0, sizeof(state.currentCharacterId));
        m_type |= GC_TRANS_NOTIFY_CONN;
        GcAuthCmdSendCharacterPlay(m_transId, m_event.name);
    }
    // Stores the answer only. GcTransRecvServer marks the transaction done after this call.
    void OnRecvServer(const NetAddress* address, u32 region) override {
        m_event.serverAddress = *address;
        m_event.region = region;
    }
    void OnRecvReply(const void* record) override {
        const GcReplyLogin* r = static_cast<const GcReplyLogin*>(record);
        // Just the login record holds a character id at this place, so the id word is checked
        // before the field is read.
        if (r->id == GC_AUTH_MSG_LOGIN)
            memcpy(m_event.characterId, r->characterId, 16);
    }
    void OnPostEvent() override {
        // Taken over on success alone: after an error the id in the record may still be all zeros.
        if (!m_error)
            memcpy(GcState().currentCharacterId, m_event.characterId, 16);
        PostResult(GC_EVENT_CHARACTER_PLAY, m_event, m_error);
    }

private:
    EvCharacterPlay m_event = {};
};

struct EvCharacterCreate {
    u32      code;
    u32      summaryBytes;
    char16_t name[GC_NAME_CHARS];
    u8       inCharacterData[GC_SUMMARY_BYTES];
};
static_assert(sizeof(EvCharacterCreate) == 112);

// Creates a character from a finished summary. The server's reply adds no data here, so the list
// entry is built from what was sent.
class GcTransCharacterCreate : public GcTrans {
public:
    GcTransCharacterCreate(const char16_t* name, const u8 characterId[16], u32 summaryBytes, const void* summary)
        : GcTrans(GC_KIND_CHARACTER_CREATE, GC_PROTOCOL_AUTH) {
        // The summary must fit the record's 64 bytes, which is also the size of the array in the
        // list entry.
        ASSERT_MSG(summaryBytes <= sizeof(m_event.inCharacterData),
                   "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
        ASSERT(summary || !summaryBytes);
        CopyName(m_event.name, name, GC_NAME_CHARS);
        m_event.summaryBytes = summaryBytes;
        if (summaryBytes)
            memcpy(m_event.inCharacterData, summary, summaryBytes);
        // Without an id the member keeps its zeros, and the new list entry gets a zero id.
        if (characterId)
            memcpy(m_characterId, characterId, 16);
    }
    void OnSendTrans() override {
        GcAuthCmdSendCharacterCreate(m_transId, m_event.name, m_event.summaryBytes, m_event.inCharacterData);
    }
    void OnPostEvent() override {
        if (!m_error) {
            GcCharacterEntry* entry = GcStateAddCharacter(m_event.name);
            // The name may already be listed, for instance marked as deleted; state 0 makes that
            // entry live again.
            entry->state = 0;
            entry->summaryBytes = m_event.summaryBytes;
            memcpy(entry->id, m_characterId, 16);
            // Copies all 64 bytes and not just summaryBytes, so the zeros of the record overwrite
            // the tail of a longer summary left in a reused entry.
            memcpy(entry->summary, m_event.inCharacterData, sizeof(entry->summary));
        }
        PostResult(GC_EVENT_CHARACTER_CREATE, m_event, m_error);
    }

private:
    EvCharacterCreate m_event = {};
    u8                m_characterId[16] = {};
};

struct EvRename {
    u32      code;
    char16_t newName[GC_NAME_CHARS];
    char16_t oldName[GC_NAME_CHARS];
};
static_assert(sizeof(EvRename) == 84);

// Renames a character, free or paid. The flag picks the message that is sent and the event code
// that is posted; the effect on the character list is the same for both.
class GcTransCharacterRename : public GcTrans {
public:
    GcTransCharacterRename(const char16_t* oldName, const char16_t* newName, bool paid)
        : GcTrans(GC_KIND_CHARACTER_RENAME, GC_PROTOCOL_AUTH), m_paid(paid) {
        CopyName(m_event.oldName, oldName, GC_NAME_CHARS);
        CopyName(m_event.newName, newName, GC_NAME_CHARS);
    }
    void OnSendTrans() override {
        if (m_paid)
            GcAuthCmdSendCharacterPaidRename(m_transId, m_event.oldName, m_event.newName);
        else
            GcAuthCmdSendCharacterRename(m_transId, m_event.oldName, m_event.newName);
    }
    void OnPostEvent() override {
        if (!m_error) {
            // A listed entry keeps its place, id and summary and just gets the new name. If the
            // old name isn't listed, an entry is added that holds nothing but the new name, unless
            // that name is listed already.
            GcCharacterEntry* entry = GcStateFindCharacter(m_event.oldName);
            if (entry)
                StrCopy(entry->name, m_event.newName, GC_NAME_CHARS);
            else
                entry = GcStateAddCharacter(m_event.newName);
            // Reached with a valid entry on both paths, so a value from the login's replies
            // doesn't outlive the rename.
            entry->value = 0;
        }
        PostResult(m_paid ? GC_EVENT_CHARACTER_PAID_RENAME : GC_EVENT_CHARACTER_RENAME, m_event, m_error);
    }

private:
    EvRename m_event = {};
    bool     m_paid;
};

// ---- Friends --------------------------------------------------------------------------------------
struct EvFriendResult {
    u32      code;
    u32      value;
    u8       friendId[16];
    char16_t characterName[GC_NAME_CHARS];
    char16_t friendName[GC_NAME_CHARS];
};
static_assert(sizeof(EvFriendResult) == 104);

// Updates a friend, addressed by id or by a pair of names. Whether an id was given is remembered
// in m_byId, because an all-zero friendId in the record can't tell a missing id from one that was
// passed.
class GcTransFriendUpdate : public GcTrans {
public:
    GcTransFriendUpdate(const char16_t* characterName, const u8* friendId, const char16_t* friendName, u32 value)
        : GcTrans(GC_KIND_FRIEND_UPDATE, GC_PROTOCOL_AUTH), m_byId(friendId != nullptr) {
        m_event.value = value;
        if (friendId)
            memcpy(m_event.friendId, friendId, 16);
        CopyName(m_event.characterName, characterName, GC_NAME_CHARS);
        CopyName(m_event.friendName, friendName, GC_NAME_CHARS);
    }
    void OnSendTrans() override {
        // The id form leaves both names out of the message; they still go back to the caller in
        // the posted record.
        if (m_byId)
            GcAuthCmdSendFriendUpdate(m_transId, m_event.value, m_event.friendId);
        else
            GcAuthCmdSendFriendUpdateByName(m_transId, m_event.value, m_event.characterName, m_event.friendName);
    }
    void OnRecvName(const char16_t* text) override {
        // An empty reply keeps the name that the caller gave. GcTransFriendById differs: there the
        // reply's text replaces the name even when it is empty.
        if (text && *text)
            StrCopy(m_event.friendName, text, GC_NAME_CHARS);
    }
    void OnPostEvent() override { PostResult(GC_EVENT_FRIEND, m_event, m_error); }

private:
    EvFriendResult m_event = {};
    bool           m_byId;
};

struct EvFriendById {
    u32      code;
    u8       friendId[16];
    char16_t friendName[GC_NAME_CHARS];
};
static_assert(sizeof(EvFriendById) == 60);

class GcTransFriendById : public GcTrans {
public:
    GcTransFriendById(const u8 friendId[16], const char16_t* friendName)
        : GcTrans(GC_KIND_FRIEND_BY_ID, GC_PROTOCOL_AUTH) {
        if (friendId)
            memcpy(m_event.friendId, friendId, 16);
        CopyName(m_event.friendName, friendName, GC_NAME_CHARS);
    }
    void OnSendTrans() override { GcAuthCmdSendFriendById(m_transId, m_event.friendId, m_event.friendName); }
    // CopyName accepts null and turns it into an empty name, so no test is needed first.
    void OnRecvName(const char16_t* text) override { CopyName(m_event.friendName, text, GC_NAME_CHARS); }
    void OnPostEvent() override { PostResult(GC_EVENT_FRIEND_BY_ID, m_event, m_error); }

private:
    EvFriendById m_event = {};
};

// ---- World ----------------------------------------------------------------------------------------
struct EvDistricts {
    u32 code, developerFlag, mission, territory, total;
    u32 counts[GC_DISTRICTS];
};
// Five words and the table: (64 - 20) / 4 = 11 districts.
static_assert(sizeof(EvDistricts) == 64);

// Asks how many players or the like each district counts, with a total that the client adds up
// itself from the reply's entries.
class GcTransDistrictCounts : public GcTrans {
public:
    GcTransDistrictCounts(u32 developerFlag, u32 mission, u32 territory)
        : GcTrans(GC_KIND_DISTRICT_COUNTS, GC_PROTOCOL_AUTH) {
        m_event.developerFlag = developerFlag;
        m_event.mission = mission;
        m_event.territory = territory;
    }
    void OnSendTrans() override {
        // The territory goes before the mission here, the reverse of the record and the
        // constructor. All three are u32, so the compiler won't notice a swap.
        GcAuthCmdSendDistrictCounts(m_transId, m_event.developerFlag, m_event.territory, m_event.mission);
    }
    // Message 26, in any state: districts past the table still count in the total.
    void OnRecvReply(const void* record) override {
        const GcReplyDistricts* r = static_cast<const GcReplyDistricts*>(record);
        // However many entries the reply claims, at most GC_DISTRICTS are read.
        const u32 count = r->count < GC_DISTRICTS ? r->count : GC_DISTRICTS;
        for (u32 n = 0; n < count; ++n) {
            // The district number needs its own bound, as it is independent of the entry's
            // position. An entry for district 12 with count 30 adds 30 to the total and writes
            // nothing into the 11-element table.
            if (r->entries[n].district < GC_DISTRICTS)
                m_event.counts[r->entries[n].district] = r->entries[n].count;
            m_event.total += r->entries[n].count;
        }
        // This one reply is the complete answer, so it ends the transaction itself; m_error is
        // left alone, and the next pump posts the record.
        m_state = GC_TRANS_STATE_DONE;
    }
    void OnPostEvent() override { PostResult(GC_EVENT_DISTRICT_COUNTS, m_event, m_error); }

private:
    EvDistricts m_event = {};
};

struct EvMapTravel {
    u32        code;
    u32        missionWord, value1, value2, region, value;
    u8         characterId[16];
    u8         id[16];
    NetAddress serverAddress;
    u32        lastValue;
};
static_assert(sizeof(EvMapTravel) == 84);
// Six words and two 16-byte ids: 24 + 32 = 56. The 24-byte address and the last word make 84.
static_assert(offsetof(EvMapTravel, serverAddress) == 56);

// Asks the authentication server for the game server of a map. The record first carries the
// request, then the reply overwrites the mission, value and address in it, so the posted event
// tells where the server actually sends the player and not what was asked.
class GcTransMapTravel : public GcTrans {
public:
    GcTransMapTravel(u32 missionWord, u32 value1, u32 value2, u32 region, const u8* characterId, const u8* id,
                     u32 value)
        : GcTrans(GC_KIND_MAP_TRAVEL, GC_PROTOCOL_AUTH) {
        m_event.missionWord = missionWord;
        m_event.value1 = value1;
        m_event.value2 = value2;
        m_event.region = region;
        m_event.value = value;
        // Both ids are optional; a null one stays zero in the record.
        if (characterId)
            memcpy(m_event.characterId, characterId, 16);
        if (id)
            memcpy(m_event.id, id, 16);
    }
    void OnSendTrans() override {
        // The form by id needs bit 31 clear and the low five bits equal to 2. For example 34 & 31
        // = 2 goes by id, while 0x80000002 is negative as an i32 and goes by value, as does 11.
        if ((i32)m_event.missionWord >= 0 && (m_event.missionWord & 31) == 2)
            GcAuthCmdSendMapTravelById(m_transId, m_event.missionWord, m_event.value1, m_event.value2, m_event.region,
                                       m_event.id);
        else
            GcAuthCmdSendMapTravel(m_transId, m_event.missionWord, m_event.value1, m_event.value2, m_event.region,
                                   m_event.value);
    }
    void OnRecvServer(const NetAddress* address, u32 region) override {
        m_event.serverAddress = *address;
        m_event.region = region;
    }
    // Message 9, in any state: the server's choice of mission, value and address.
    void OnRecvReply(const void* record) override {
        const GcReplyTravel* r = static_cast<const GcReplyTravel*>(record);
        m_event.missionWord = r->missionWord;
        m_event.value1 = r->value;
        // The reply holds the address as raw bytes in the layout of NetAddress. The region isn't
        // touched, so the one requested, or the one from OnRecvServer, remains in the record.
        memcpy(&m_event.serverAddress, r->address, sizeof(m_event.serverAddress));
        m_event.lastValue = r->lastValue;
        m_state = GC_TRANS_STATE_DONE;
    }
    void OnPostEvent() override {
        // A failed travel leaves the session's region alone, so a later request for the current
        // region still means the last good one.
        if (!m_error)
            GcState().region = m_event.region;
        PostResult(GC_EVENT_MAP_TRAVEL, m_event, m_error);
        // Setting the flag this late still works, because TransFinish tests m_type after this
        // call. The connection state is therefore posted after the travel result, for failures and
        // cancels as well.
        m_type |= GC_TRANS_NOTIFY_CONN;
    }

private:
    EvMapTravel m_event = {};
};

struct EvGameConnect {
    u32        code;
    u32        value1, value2;
    NetAddress serverAddress;
    u32        value4, value5, value6;
};
// Three words, a 24-byte address and three words: 12 + 24 + 12.
static_assert(sizeof(EvGameConnect) == 48);

// Connects to a game server. All the work happens in OnConnect: the greeting goes along with the
// connect call, and the transaction then waits in the sent state to be completed by its id.
class GcTransGameConnect : public GcTrans {
public:
    GcTransGameConnect(u32 value1, u32 value2, const NetAddress* serverAddress, u32 value4, u32 value5, u32 value6)
        : GcTrans(GC_KIND_GAME_CONNECT, GC_PROTOCOL_GAME) {
        ASSERT(serverAddress);
        m_event.value1 = value1;
        m_event.value2 = value2;
        m_event.serverAddress = *serverAddress;
        m_event.value4 = value4;
        m_event.value5 = value5;
        m_event.value6 = value6;
    }
    int OnConnect() override {
        // Returning 0 keeps the transaction in the new state, so each later pump tries again until
        // the connection attempt in progress has ended.
        if (GcGameCmdIsConnecting())
            return 0;
        GcGameCmdClearPings();
        const GcClientState& state = GcState();
        GcGameHello hello = {};
        hello.magic = GC_GAME_HELLO_MAGIC;
        hello.build = GC_BUILD_NUMBER;
        hello.program = GC_PROGRAM_ID;
        hello.value1 = m_event.value1;
        hello.value2 = m_event.value2;
        hello.value4 = m_event.value4;
        // The session key and the character id come from the state at connect time, not at
        // creation, so an earlier transaction in the list can still supply them.
        memcpy(hello.sessionKey, state.sessionKey, 16);
        memcpy(hello.characterId, state.currentCharacterId, 16);
        hello.value5 = m_event.value5;
        hello.value6 = m_event.value6;
        GcGameCmdConnect(m_transId, &m_event.serverAddress, sizeof(hello), &hello);
        // The greeting on the stack contains the session key.
        OsSecureZero(&hello, sizeof(hello));
        return 1;
    }
    // The greeting was already given to the connect call, so once connected there is nothing more
    // to send.
    void OnSendTrans() override {}
    void OnPostEvent() override { PostResult(GC_EVENT_GAME_CONNECT, m_event, m_error); }

private:
    EvGameConnect m_event = {};
};

// ---- Store ----------------------------------------------------------------------------------------
class GcTransShopInit : public GcTrans {
public:
    GcTransShopInit() : GcTrans(GC_KIND_SHOP_INIT, GC_PROTOCOL_AUTH) {
        LogMsg(LOG_PERF, "%S", u"Gc::GcTransShopInit::GcTransShopInit");
    }
    void OnSendTrans() override { GcAuthCmdSendStoreInit(m_transId); }
    void OnPostEvent() override {
        if (m_error)
            LogMsg(LOG_PERF, "%S error = %u", u"Gc::GcTransShopInit::OnPostEvent", m_error);
        u32 code = 0;
        PostResult(GC_EVENT_SHOP_INIT, code, m_error);
    }
};

// The catalog by columns: row n of values and of each of the four columns belongs to the same
// item, and count tells how many rows are filled.
struct EvCatalog {
    u32 code, currency, count;
    u32 values[GC_SHOP_ITEMS];
    u32 columns[4][GC_SHOP_ITEMS];
};
static_assert(sizeof(EvCatalog) == 2572);
// Three words and 128 values: 12 + 512 = 524. Four columns of 512 bytes then make 2572.
static_assert(offsetof(EvCatalog, columns) == 524);

// Collects the store's catalog over many replies. Each item message adds a row and leaves the
// transaction waiting; the catalog message brings the currency and ends it.
class GcTransShopCatalog : public GcTrans {
public:
    GcTransShopCatalog() : GcTrans(GC_KIND_SHOP_CATALOG, GC_PROTOCOL_AUTH) {
        LogMsg(LOG_PERF, "%S", u"Gc::GcTransShopCatalog::GcTransShopCatalog");
    }
    void OnSendTrans() override {
        LogMsg(LOG_PERF, "%S", u"Gc::GcTransShopCatalog::OnSendTrans");
        GcAuthCmdSendShopGetCatalog(m_transId);
    }
    void OnRecvReply(const void* record) override {
        // The two messages have different records, so the id in the first word decides which one
        // the pointer is read as.
        u32 id;
        memcpy(&id, record, 4);
        if (id == GC_AUTH_MSG_SHOP_CATALOG) {
            m_event.currency = static_cast<const GcReplyCatalog*>(record)->currency;
            m_state = GC_TRANS_STATE_DONE;
            return;
        }
        const GcReplyShopItem* r = static_cast<const GcReplyShopItem*>(record);
        // Item 129 ends the transaction with code 10 instead of being dropped silently. The posted
        // record still holds the first 128 rows.
        if (m_event.count >= GC_SHOP_ITEMS) {
            m_error = NET_ERROR_CATALOGUE_FULL;
            m_state = GC_TRANS_STATE_DONE;
            return;
        }
        // The row is taken before the count grows, so the first item lands in row 0.
        const u32 row = m_event.count++;
        m_event.values[row] = r->value;
        for (u32 c = 0; c < 4; ++c)
            m_event.columns[c][row] = r->item[c];
    }
    void OnPostEvent() override {
        LogMsg(LOG_PERF, "%S error = %u", u"Gc::GcTransShopCatalog::OnPostEvent", m_error);
        PostResult(GC_EVENT_SHOP_CATALOG, m_event, m_error);
    }

private:
    EvCatalog m_event = {};
};

struct EvCheckout {
    u32 code, status;
    // Written nowhere in this class: these seven words are posted as the zeros they are
    // initialized with.
    u32 zero[7];
};
static_assert(sizeof(EvCheckout) == 36);

// Starts a purchase. Items and quantities are parallel arrays, copied at creation, as is the
// platform's account id that the request must name.
class GcTransShopCheckout : public GcTrans {
public:
    GcTransShopCheckout(u32 count, const u32* items, const u32* quantities, u32 value)
        : GcTrans(GC_KIND_SHOP_CHECKOUT, GC_PROTOCOL_AUTH) {
        LogMsg(LOG_PERF, "%S", u"Gc::GcTransShopCheckout::GcTransShopCheckout");
        ASSERT_MSG(count <= GC_SHOP_ITEMS, "count <= 128");
        // An empty list may come with null arrays; the copy below is skipped for it.
        ASSERT((items && quantities) || !count);
        m_count = count;
        m_value = value;
        if (count) {
            memcpy(m_items, items, count * 4);
            memcpy(m_quantities, quantities, count * 4);
        }
        // Records whether there was an id instead of failing here. A constructor can't refuse the
        // request, and by now the base has already linked it into the pending list.
        m_steamId = PlatformAccountId(m_accountId);
    }
    void OnSendTrans() override {
        LogMsg(LOG_PERF, "%S transId = %u", u"Gc::GcTransShopCheckout::OnSendTrans", m_transId);
        // The account id must have been found at creation. A missing one is treated as a broken
        // invariant and not as a result code, so a caller gets no event to tell it.
        ASSERT_MSG(m_steamId, "m_steamId");
        GcAuthCmdSendShopCheckout(m_transId, m_accountId, m_value, m_count, m_items, m_quantities);
    }
    void OnRecvReply(const void* record) override {
        // Keeps the status without ending the transaction, unlike the catalog's closing message;
        // the state changes elsewhere.
        m_event.status = static_cast<const GcReplyValue*>(record)->value;
    }
    void OnPostEvent() override {
        LogMsg(LOG_PERF, "%S transId = %u error = %u", u"Gc::GcTransShopCheckout::OnPostEvent", m_transId, m_error);
        PostResult(GC_EVENT_SHOP_CHECKOUT, m_event, m_error);
    }

private:
    EvCheckout m_event = {};
    u32        m_count, m_value;
    // Just the first m_count elements are set, the rest are uninitialized, so they must not be
    // read without the count.
    u32        m_items[GC_SHOP_ITEMS], m_quantities[GC_SHOP_ITEMS];
    u8         m_accountId[8] = {};
    bool       m_steamId;
};

class GcTransShopEnd : public GcTrans {
public:
    GcTransShopEnd() : GcTrans(GC_KIND_SHOP_END, GC_PROTOCOL_AUTH) {
        LogMsg(LOG_PERF, "%S", u"Gc::GcTransShopEnd::GcTransShopEnd");
    }
    void OnSendTrans() override { GcAuthCmdSendShopEnd(m_transId); }
    void OnPostEvent() override {
        LogMsg(LOG_PERF, "%S error = %u", u"Gc::GcTransShopEnd::OnPostEvent", m_error);
        u32 code = 0;
        PostResult(GC_EVENT_SHOP_END, code, m_error);
    }
};

struct EvPromotionBits {
    u32 code, bits;
};

class GcTransShopPromotionBits : public GcTrans {
public:
    GcTransShopPromotionBits() : GcTrans(GC_KIND_SHOP_PROMOTION_BITS, GC_PROTOCOL_AUTH) {
        LogMsg(LOG_PERF, "%S", u"Gc::GcTransShopPromotionBits::GcTransShopPromotionBits");
    }
    void OnSendTrans() override {
        LogMsg(LOG_PERF, "%S", u"Gc::GcTransShopPromotionBits::OnSendTrans");
        GcAuthCmdSendShopGetPromotionBits(m_transId);
    }
    // As with the checkout's status, the value is stored and the transaction goes on waiting.
    void OnRecvReply(const void* record) override { m_event.bits = static_cast<const GcReplyValue*>(record)->value; }
    void OnPostEvent() override {
        LogMsg(LOG_PERF, "%S error = %u", u"Gc::GcTransShopPromotionBits::OnPostEvent", m_error);
        PostResult(GC_EVENT_PROMOTION_BITS, m_event, m_error);
    }

private:
    EvPromotionBits m_event = {};
};

// ---- Login ----------------------------------------------------------------------------------------
class GcTransLogin : public GcTrans {
public:
    GcTransLogin(const u8 userId[16], const u8 token[16], u32 noCharacter, const char16_t* provider,
                 const char16_t* characterName)
        : GcTrans(GC_KIND_LOGIN, GC_PROTOCOL_AUTH), m_noCharacter(noCharacter) {
        // Neither pointer is tested here; GcTransLoginCreate asserts both.
        memcpy(m_userId, userId, 16);
        memcpy(m_token, token, 16);
        CopyName(m_event.provider, provider, GC_PROVIDER_CHARS);
        CopyName(m_event.characterName, characterName, GC_NAME_CHARS);
    }
    ~GcTransLogin() override {
        // OnSendTrans wipes the token too, but a login that is cancelled before it is sent gets
        // here with the token still in place.
        OsSecureZero(m_token, sizeof(m_token));
        // The whole record is wiped because it contains the session key.
        OsSecureZero(&m_event, sizeof(m_event));
    }
    int OnConnect() override {
        NetAddress remembered;
        GcAuthCmdGetRememberedAddress(&remembered);
        // Unlike the base version, this asks for the authentication lookup. A non-zero answer also
        // drops the current session of the authentication commands; either way the transaction
        // goes on to wait for its connection.
        if (GcConnAuthConnect(GC_LOOKUP_AUTH, &remembered))
            GcAuthCmdDropCurrent();
        return 1;
    }
    void OnSendTrans() override {
        // The typed name is read when the request goes out, not at creation, and kept so that
        // success can store exactly the name this login used.
        StrCopy(m_event.accountName, GcState().typedName, GC_ACCOUNT_CHARS);
        GcAuthCmdSendLogin(m_transId, m_userId, m_token, m_event.characterName, m_event.provider);
        OsSecureZero(m_token, sizeof(m_token));
        // Has to happen before the replies come in, since it sets the preferences to pending and
        // their reply sets them to 0. The character list isn't cleared here, so replies update
        // entries that are already listed by name.
        GcStateClearAccountSession();
        // Set at sending, so a login cancelled earlier, which hasn't touched the session, posts no
        // connection state.
        m_type |= GC_TRANS_NOTIFY_CONN;
    }
    void OnRecvServer(const NetAddress* address, u32 region) override {
        m_event.serverAddress = *address;
        m_event.region = region;
    }
    void OnRecvReply(const void* record) override {
        u32 id;
        memcpy(&id, record, 4);
        switch (id) {
        case GC_AUTH_MSG_CHARACTER: {
            const GcReplyCharacter* r = static_cast<const GcReplyCharacter*>(record);
            // A server can name new characters without end: past the bound they are dropped.
            GcCharacterEntry* entry = GcStateFindCharacter(r->name);
            // The bound stops just new names: with 999 entries one more is added, with 1000 it is
            // dropped, and a listed character is still updated. The flag limits the log to one
            // line per login.
            if (!entry && GcState().characters.Count() >= GC_CHARACTERS_MAX) {
                if (!m_charactersDropped)
                    LogMsg(LOG_ERROR, "Login: %u characters are listed; further characters are dropped",
                           GC_CHARACTERS_MAX);
                m_charactersDropped = true;
                break;
            }
            if (!entry)
                entry = GcStateAddCharacter(r->name);
            entry->state = 0;
            // The stored length never exceeds the array: a reply that claims 100 bytes is kept as
            // 64.
            entry->summaryBytes = r->summaryBytes < GC_SUMMARY_BYTES ? r->summaryBytes : GC_SUMMARY_BYTES;
            memcpy(entry->id, r->characterId, 16);
            memcpy(entry->summary, r->summary, sizeof(entry->summary));
            entry->value = r->value;
            break;
        }
        case GC_AUTH_MSG_LOGIN: {
            const GcReplyLogin* r = static_cast<const GcReplyLogin*>(record);
            m_event.region = r->region;
            // Held in the record and not yet in the state, because a later error must leave no
            // session key, region or content sets of a failed login behind.
            m_event.value = r->value;
            memcpy(&m_event.majorContent, r->major, 8);
            memcpy(&m_event.minorContent, r->minor, 8);
            memcpy(m_event.sessionKey, r->sessionKey, 16);
            memcpy(m_event.characterId, r->characterId, 16);
            m_event.accountType = r->accountType;
            m_event.value8 = r->value8;
            m_event.lastValue = r->lastValue;
            // The length is limited to the 200-byte buffer before it is used for the copy, and the
            // limited value is what GcStateSetFeatures gets later.
            m_featureBytes = r->featureBytes < sizeof(m_features) ? r->featureBytes : sizeof(m_features);
            memcpy(m_features, r->features, m_featureBytes);
            break;
        }
        case GC_AUTH_MSG_NAME_KIND: {
            const GcReplyValue* r = static_cast<const GcReplyValue*>(record);
            // Takes effect and is posted at once, ahead of the login result, and isn't undone if
            // the login then fails. GcTransAccountChangeName reads it from the state.
            GcState().accountNameKind = r->value;
            m_event.accountNameKind = r->value;
            GcStatePost(GC_EVENT_ACCOUNT_NAME_KIND, &r->value, sizeof(r->value));
            break;
        }
        case GC_AUTH_MSG_ACCOUNT_DATA: {
            const GcReplyAccountData* r = static_cast<const GcReplyAccountData*>(record);
            GcClientState& state = GcState();
            // Limited to the 2048 bytes of the state's array before the copy uses it.
            state.accountDataBytes = r->bytes < GC_ACCOUNT_DATA_BYTES ? r->bytes : GC_ACCOUNT_DATA_BYTES;
            memcpy(state.accountData, r->data, state.accountDataBytes);
            // Tells OnPostEvent that a blob came, so it doesn't replace it with an empty one.
            state.accountDataState = 0;
            break;
        }
        case GC_AUTH_MSG_FINISHED: {
            const GcReplyFinished* r = static_cast<const GcReplyFinished*>(record);
            m_event.finished[0] = r->value1;
            m_event.finished[1] = r->value2;
            break;
        }
        default:
            break;
        }
    }
    void OnPostEvent() override {
        GcClientState& state = GcState();
        // A cancelled login may already be with the server, so its connection goes too and the
        // server's answer can't arrive on it.
        if (m_error == NET_ERROR_CANCELLED)
            GcConnDrop(GC_PROTOCOL_AUTH);
        if (m_error) {
            // Characters were added while the replies came in, so a failure has to take them out
            // again, together with those listed before this login.
            GcStateClearCharacters();
            memset(state.currentCharacter, 0, sizeof(state.currentCharacter));
            memset(state.currentCharacterId, 0, sizeof(state.currentCharacterId));
        } else {
            // Just the exact text "Portal" selects the portal kind; another name, or an empty one,
            // counts as the platform.
            state.loginKind = !StrCmp(m_event.provider, u"Portal") ? GC_LOGIN_KIND_PORTAL : GC_LOGIN_KIND_PLATFORM;
            state.territory = state.region = m_event.region;
            memcpy(state.sessionKey, m_event.sessionKey, 16);
            memcpy(state.currentCharacterId, m_event.characterId, 16);
            // Must be stored before GcStateSetContent, which picks the bits it adds by the account
            // type in the state. In the other order the previous account's type would decide.
            state.accountType = m_event.accountType;
            GcStateSetContent(m_event.majorContent, m_event.minorContent);
            state.shopCounter = m_event.lastValue;
            GcStateSetFeatures(m_features, m_featureBytes);
            // The replies held no blob of the account's preferences: the server keeps none, and
            // the account's blob is empty rather than still to come.
            if (state.accountDataState == NET_PENDING) {
                state.accountDataBytes = 0;
                state.accountDataState = 0;
            }
            StrCopy(state.accountName, m_event.accountName, GC_ACCOUNT_CHARS);
            // The requested character wins, else the first one listed. With neither, the name
            // stays empty as sending left it, and GcStateHasCharacter is false. The id was taken
            // from the login record in each case.
            if (m_event.characterName[0])
                StrCopy(state.currentCharacter, m_event.characterName, GC_NAME_CHARS);
            else if (state.characters.Count())
                StrCopy(state.currentCharacter, state.characters[0].name, GC_NAME_CHARS);
            // Logging in without a character reports the friend status from here, provided the
            // authentication session is still logged in.
            if (m_noCharacter && GcAuthCmdIsLoggedIn())
                GcAuthCmdSendFriendStatus(1);
        }
        // Set by hand because PostResult has no way to mark a secret. The post below names the
        // session key's bytes, so that a recorded event log holds zeros there while handlers still
        // get the key.
        m_event.code = m_error;
        GcStatePostSecret(GC_EVENT_LOGIN, &m_event, sizeof(m_event), offsetof(GcLoginResult, sessionKey),
                          sizeof(m_event.sessionKey));
    }

private:
    GcLoginResult m_event = {};
    u8            m_userId[16];
    u8            m_token[16];
    u32           m_noCharacter;
    u32           m_featureBytes = 0;
    u8            m_features[GC_FEATURE_BYTES] = {};
    bool          m_charactersDropped = false;  // the bound's line was logged
};

}  // namespace

// ---- Requests -------------------------------------------------------------------------------------
void GcTransLoginCreate(const u8 userId[16], const u8 token[16], u32 noCharacter, const char16_t* provider,
                        const char16_t* characterName) {
    // The constructor copies 16 bytes from each pointer without a test of its own.
    ASSERT(userId && token);
    GcTransCreate<GcTransLogin>(userId, token, noCharacter, provider, characterName);
}

void NetGameClientAccountChangeName(const char16_t* newName, const char16_t* password) {
    GcTransCreate<GcTransAccountChangeName>(newName, password);
}

void NetGameClientAccountChangePass(const char16_t* oldPassword, const char16_t* newPassword) {
    GcTransCreate<GcTransAccountChangePass>(oldPassword, newPassword);
}

void NetGameClientAccountResendEmail() {
    GcTransCreate<GcTransAccountResendEmail>();
}

void NetGameClientAccountResetPass(const char16_t* accountName) {
    GcTransCreate<GcTransAccountResetPass>(accountName);
}

// Stores and sends the preference blob. Returns 1 when the blob is already current or a request
// was created, and 0 when it can't be taken now; the server's verdict comes later as an event.
u32 NetGameClientPutAccountData(u32 bytes, const void* data) {
    ASSERT_MSG(bytes <= GC_ACCOUNT_DATA_BYTES, "bytes <= sizeof(trans->m_authData)");
    ASSERT(data || !bytes);
    GcClientState& state = GcState();
    // Tested before the login check, so an unchanged blob succeeds even while logged out. A length
    // of 0 skips memcmp, as data may be null then.
    if (state.accountDataState == 0 && bytes == state.accountDataBytes &&
        (!bytes || !memcmp(data, state.accountData, bytes)))
        return 1;
    // Before the login has finished, a put would be overwritten by, or would overwrite, the blob
    // the server is about to send.
    if (state.accountDataState == NET_PENDING || !GcAuthCmdIsLoggedIn())
        return 0;
    // The state takes the new blob before the server confirms it, so an identical put made in the
    // meantime is compared with this one and needn't be sent twice.
    if (bytes)
        memcpy(state.accountData, data, bytes);
    state.accountDataBytes = bytes;
    GcTransCreate<GcTransAccountData>(bytes, data);
    return 1;
}

void NetGameClientCharacterDelete(const char16_t* name) {
    GcTransCreate<GcTransCharacterDelete>(name);
}

void NetGameClientCharacterPlay(const char16_t* name) {
    GcTransCreate<GcTransCharacterPlay>(name);
}

void NetGameClientCharacterCreate(const char16_t* name, const u8 characterId[16], u32 summaryBytes,
                                  const void* summary) {
    GcTransCreate<GcTransCharacterCreate>(name, characterId, summaryBytes, summary);
}

void NetGameClientCharacterRename(const char16_t* oldName, const char16_t* newName) {
    // The last argument picks the free rename; the paid one below shares the class and differs in
    // message and event.
    GcTransCreate<GcTransCharacterRename>(oldName, newName, false);
}

void NetGameClientCharacterPaidRename(const char16_t* oldName, const char16_t* newName) {
    GcTransCreate<GcTransCharacterRename>(oldName, newName, true);
}

void NetGameClientFriendUpdate(const char16_t* characterName, const char16_t* friendName, u32 value) {
    // The null id is what selects the form by names.
    GcTransCreate<GcTransFriendUpdate>(characterName, nullptr, friendName, value);
}

void NetGameClientFriendUpdateById(const u8 friendId[16], const char16_t* friendName, u32 value) {
    // A null id would not fail further on: it would turn the request into one by names, with an
    // empty character name.
    ASSERT(friendId);
    GcTransCreate<GcTransFriendUpdate>(nullptr, friendId, friendName, value);
}

void NetGameClientFriendById(const u8 friendId[16], const char16_t* friendName) {
    GcTransCreate<GcTransFriendById>(friendId, friendName);
}

void NetGameClientDistrictCounts(u32 developerFlag, u32 mission, u32 territory) {
    GcTransCreate<GcTransDistrictCounts>(developerFlag, mission, territory);
}

void NetGameClientMapTravel(u32 missionWord, u32 value1, u32 value2, u32 region, const char16_t* characterName,
                            const u8 characterId[16], const u8 id[16], u32 value) {
    // Marks the transactions with bit 30 as cancelled but keeps the game connection, as bit 29
    // isn't in the mask. They finish with code 1 in the pump that GcTransCreate runs, ahead of the
    // travel.
    GcTransCancel(GC_TRANS_CANCEL_GAME);
    GcClientState& state = GcState();
    // The character becomes current before the server has agreed, and a failed travel doesn't
    // restore the previous one.
    CopyName(state.currentCharacter, characterName, GC_NAME_CHARS);
    if (characterId)
        memcpy(state.currentCharacterId, characterId, 16);
    else
        memset(state.currentCharacterId, 0, 16);
    // Resolved before creation, so the record and the message carry a real region: that of the
    // last login or successful travel.
    if (region == REGION_CURRENT)
        region = state.region;
    GcTransCreate<GcTransMapTravel>(missionWord, value1, value2, region, characterId, id, value);
}

void NetGameClientMapTravelDefault() {
    const GcClientState& state = GcState();
    // Local copies are needed because NetGameClientMapTravel writes the current name and id in the
    // state. Pointers to those same fields would make source and destination of its copies
    // overlap.
    char16_t name[GC_NAME_CHARS];
    StrCopy(name, state.currentCharacter, GC_NAME_CHARS);
    u8 characterId[16];
    memcpy(characterId, state.currentCharacterId, 16);
    // 11 & 31 is 11 and not 2, so this travel goes by value, and the missing id doesn't matter.
    NetGameClientMapTravel(11, 0, 0, state.region, name, characterId, nullptr, 0);
}

void NetGameClientGameConnect(u32 value1, u32 value2, const NetAddress* serverAddress, u32 value4, u32 value5,
                              u32 value6) {
    // Cancels the game transactions and closes the game connection, which makes room for the new
    // one. It has to come before the creation, or the new transaction would be cancelled along
    // with the others.
    GcTransCancel(GC_TRANS_CANCEL_GAME_CLOSE);
    GcTransCreate<GcTransGameConnect>(value1, value2, serverAddress, value4, value5, value6);
}

void NetGameClientShopInit() {
    LogMsg(LOG_PERF, "%S", u"NetGameClientShopInit");
    GcTransCreate<GcTransShopInit>();
}

void NetGameClientShopGetCatalog() {
    LogMsg(LOG_PERF, "%S", u"NetGameClientShopGetCatalog");
    GcTransCreate<GcTransShopCatalog>();
}

void NetGameClientShopCheckout(u32 count, const u32* items, const u32* quantities, u32 value) {
    LogMsg(LOG_PERF, "%S", u"NetGameClientShopCheckout");
    // No test for a platform account here, unlike the promotion bits below: the caller must make
    // sure there is one, since sending asserts it.
    GcTransCreate<GcTransShopCheckout>(count, items, quantities, value);
}

void NetGameClientShopEnd() {
    LogMsg(LOG_PERF, "%S", u"NetGameClientShopEnd");
    GcTransCreate<GcTransShopEnd>();
}

void NetGameClientShopGetPromotionBits() {
    LogMsg(LOG_PERF, "%S", u"NetGameClientShopGetPromotionBits");
    u8 accountId[8];
    // Just the presence of an id matters; the bytes aren't used. Without one no transaction is
    // created, so no event follows and a caller must not wait for it.
    if (!PlatformAccountId(accountId)) {
        LogMsg(LOG_PERF, "%S: No valid Steam ID found for promotion bits request - no store for you!",
               u"NetGameClientShopGetPromotionBits");
        return;
    }
    GcTransCreate<GcTransShopPromotionBits>();
}
