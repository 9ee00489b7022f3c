// The friend lists: the two lists kept here with their ids (most recently freed first), the
// requests for the server's lists, the server's answers as posted records (results, renames,
// presence, status) including short and unended ones, the own status, and the ignore test the
// character client reads.
#include "Friend/FriendCli.h"

#include "Support/EvtTestUtil.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliProcs.h"
#include "Comm/Comm.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Seen {
    std::vector<std::string> calls;     // the requests, as "name args"
    std::vector<std::vector<u32>> told;  // broadcasts: id, then the payload's words
    std::vector<std::u16string> lines;   // chat lines
    std::vector<std::string> errors;
};
Seen* g_seen = nullptr;

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += (char)*text;
    return out;
}

std::string Id(const u8 identifier[16]) {
    return std::to_string(identifier[0]);
}

void OnLog(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR && g_seen)
        g_seen->errors.push_back(Narrow(text));
}

const FriendCliProcs s_procs{
    [](const char16_t* c, const char16_t* f, u32 op) {
        g_seen->calls.push_back("update " + Narrow(c) + " " + Narrow(f) + " " + std::to_string(op));
    },
    [](const u8 id[16], const char16_t* f, u32 op) {
        g_seen->calls.push_back("updateById " + Id(id) + " " + Narrow(f) + " " + std::to_string(op));
    },
    [](const u8 id[16], const char16_t* name) { g_seen->calls.push_back("rename " + Id(id) + " " + Narrow(name)); },
    [](u32 status) { g_seen->calls.push_back("status " + std::to_string(status)); },
    [](u32 msg, const void* payload) {
        std::vector<u32> words{msg};
        if (msg == UI_MSG_FRIEND_ADDED) {
            words.push_back(((const FriendUiEntry*)payload)->entry->friendId);
        } else if (msg == UI_MSG_FRIEND_REMOVED) {
            words.push_back(((const FriendUiId*)payload)->friendId);
        } else if (msg == UI_MSG_FRIEND_CHANGED) {
            const FriendUiChanged* c = (const FriendUiChanged*)payload;
            words.insert(words.end(), {c->entry->friendId, c->category, c->status});
        } else if (msg == UI_MSG_FRIEND_NAME_RESULT) {
            const FriendUiNameResult* r = (const FriendUiNameResult*)payload;
            words.push_back(r->error);
            g_seen->calls.push_back("nameResult " + Narrow(r->name));
        }
        g_seen->told.push_back(words);
    },
    [](u32 commType, const char16_t* text) {
        EXPECT_EQ(commType, 7u);
        g_seen->lines.push_back(text);
    },
};

// The posted records as the game-client API writes them.
struct Result {
    u32      error;
    u32      operation;
    u8       identifier[16];
    char16_t characterName[20];
    char16_t friendName[20];
};
struct Rename {
    u32      error;
    u8       identifier[16];
    char16_t name[20];
};
struct Presence {
    char16_t friendName[20];
    u32      presence;
    u32      values[3];
};
struct Status {
    u8       identifier[16];
    char16_t friendName[20];
    char16_t characterName[20];
    u32      status;
};

template <size_t N>
void Put(char16_t (&to)[N], const std::u16string& text) {
    std::memset(to, 0, sizeof(to));
    std::memcpy(to, text.data(), std::min(text.size(), N) * 2);
}

class FriendCli : public testing::Test {
protected:
    void SetUp() override {
        g_seen = &m_seen;
        LogSinkRegister(OnLog);
        FriendCliSetProcsForTest(&s_procs);
        FriendCliClear();
    }
    void TearDown() override {
        FriendCliClear();
        FriendCliSetProcsForTest(nullptr);
        LogSinkUnregister(OnLog);
        g_seen = nullptr;
    }
    void PostResult(u32 error, u32 operation, u8 id, const std::u16string& character, const std::u16string& name) {
        Result r{error, operation, {id}, {}, {}};
        Put(r.characterName, character);
        Put(r.friendName, name);
        FriendCliOnPostForTest(FRIEND_POST_RESULT, &r, sizeof(r));
    }
    void PostStatus(u8 id, const std::u16string& name, const std::u16string& character, u32 status) {
        Status s{{id}, {}, {}, status};
        Put(s.friendName, name);
        Put(s.characterName, character);
        FriendCliOnPostForTest(FRIEND_POST_STATUS, &s, sizeof(s));
    }
    std::vector<u32> Last() const { return m_seen.told.empty() ? std::vector<u32>{} : m_seen.told.back(); }

    Seen m_seen;
};

}  // namespace

TEST_F(FriendCli, ListsKeptHereReuseTheLastFreedId) {
    const FriendEntry* anna = FriendCliAdd(u"Anna Char", u"Anna", FRIEND_CATEGORY_LOCAL_A);
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->friendId, 1u);
    EXPECT_EQ(anna->status, 1u);
    EXPECT_EQ(Last(), (std::vector<u32>{UI_MSG_FRIEND_ADDED, 1}));
    m_seen.told.clear();
    EXPECT_EQ(FriendCliAdd(u"Other", u"Anna", FRIEND_CATEGORY_LOCAL_B), anna);  // known already: nothing told
    EXPECT_TRUE(m_seen.told.empty());
    FriendCliAdd(u"Bo", u"Bo", FRIEND_CATEGORY_LOCAL_B);
    FriendCliAdd(u"Cy", u"Cy", FRIEND_CATEGORY_LOCAL_A);
    FriendCliAdd(u"Di", u"Di", FRIEND_CATEGORY_LOCAL_A);
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_LOCAL_A), 3u);
    FriendCliRemove(2);
    FriendCliRemove(3);
    EXPECT_EQ(Last(), (std::vector<u32>{UI_MSG_FRIEND_REMOVED, 3}));
    EXPECT_EQ(FriendCliAdd(u"Ed", u"Ed", FRIEND_CATEGORY_LOCAL_A)->friendId, 3u);
    EXPECT_EQ(FriendCliAdd(u"Fay", u"Fay", FRIEND_CATEGORY_LOCAL_A)->friendId, 2u);
    EXPECT_EQ(FriendCliAdd(u"Gus", u"Gus", FRIEND_CATEGORY_LOCAL_A)->friendId, 5u);
    std::vector<u32> ids;
    u32 cursor = 0;
    while (const FriendEntry* e = FriendCliNext(&cursor))
        ids.push_back(e->friendId);
    EXPECT_EQ(ids, (std::vector<u32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(FriendCliFindByName(u"Anna Char"), anna);
    EXPECT_EQ(FriendCliFindByFriendName(u"anna"), nullptr);  // names compare exactly
    EXPECT_TRUE(m_seen.calls.empty());  // nothing of these lists goes to the server
    EXPECT_DEATH(FriendCliGet(6), "friendId < m_array.Count");
    FriendCliRemove(4);
    EXPECT_DEATH(FriendCliGet(4), "data");
    EXPECT_DEATH(FriendCliAdd(u"", u"X", 1), "characterName && \\*characterName");
}

TEST_F(FriendCli, RequestsForTheServersLists) {
    EXPECT_EQ(FriendCliAdd(u"Eve Char", u"Eve", FRIEND_CATEGORY_FRIEND), nullptr);
    FriendCliAdd(u"Mal", u"Mal", FRIEND_CATEGORY_IGNORE);
    FriendCliAdd(u"Fig", u"Fig", FRIEND_CATEGORY_NONE);
    const u32 local = FriendCliAdd(u"Lo", u"Lo", FRIEND_CATEGORY_LOCAL_A)->friendId;
    FriendCliRename(local, u"New");  // the lists kept here have no server names
    FriendCliSetCategory(local, FRIEND_CATEGORY_FRIEND);  // asked of the server, gone from here
    EXPECT_EQ(Last(), (std::vector<u32>{UI_MSG_FRIEND_REMOVED, local}));
    PostResult(0, 1, 7, u"Eve Char", u"Eve");
    const FriendEntry* eve = FriendCliFindByFriendName(u"Eve");
    ASSERT_NE(eve, nullptr);
    FriendCliSetCategory(eve->friendId, FRIEND_CATEGORY_IGNORE);
    FriendCliRename(eve->friendId, u"Evie");
    FriendCliRemove(eve->friendId);
    EXPECT_EQ(m_seen.calls, (std::vector<std::string>{"update Eve Char Eve 1", "update Mal Mal 2", "update Fig Fig 0",
                                                      "update Lo Lo 1", "updateById 7 Eve 2", "rename 7 Evie",
                                                      "updateById 7 Eve 0"}));
    FriendSetMyStatus(2);
    EXPECT_EQ(FriendCliGetMyStatus(), 2u);
    EXPECT_EQ(m_seen.calls.back(), "status 2");
    EXPECT_DEATH(FriendSetMyStatus(FRIEND_STATUSES), "status < FRIEND_STATUSES");
}

// A friend moved to the ignore list loses its presence value before the request goes out.
TEST_F(FriendCli, PresenceAndTheIgnoreList) {
    PostResult(0, 1, 7, u"Eve Char", u"Eve");
    Presence p{{}, 42, {1, 2, 3}};
    Put(p.friendName, u"Eve");
    FriendCliOnPostForTest(FRIEND_POST_PRESENCE, &p, sizeof(p));
    const FriendEntry* eve = FriendCliFindByFriendName(u"Eve");
    EXPECT_EQ(eve->presence, 42u);
    EXPECT_EQ(Last(), (std::vector<u32>{UI_MSG_FRIEND_CHANGED, eve->friendId, 1, FRIEND_STATUS_NONE}));
    FriendCliSetCategory(eve->friendId, FRIEND_CATEGORY_IGNORE);
    EXPECT_EQ(eve->presence, 0u);
    EXPECT_EQ(FriendCliIsIgnored(u"Eve Char"), 0u);  // the server has not answered yet
    PostResult(0, 2, 7, u"Eve Char", u"Eve");
    EXPECT_EQ(FriendCliIsIgnored(u"Eve Char"), 1u);
    EXPECT_EQ(ChCliChat().isIgnored(u"Eve Char"), 1u);  // the character client asks the lists
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_FRIEND), 0u);
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_IGNORE), 1u);
    const size_t told = m_seen.told.size();
    Put(p.friendName, u"Nobody");
    FriendCliOnPostForTest(FRIEND_POST_PRESENCE, &p, sizeof(p));
    PostStatus(0, u"Nobody", u"Any", 1);
    EXPECT_EQ(m_seen.told.size(), told);  // unknown names: nothing changes, nothing is told
}

// Each answer of the server as the lists take it.
TEST_F(FriendCli, ServerAnswers) {
    PostResult(0, 1, 7, u"", u"Eve");  // no character known: the friend name stands in
    const FriendEntry* eve = FriendCliFindByFriendName(u"Eve");
    ASSERT_NE(eve, nullptr);
    EXPECT_EQ(std::u16string(eve->characterName), u"Eve");
    EXPECT_EQ(eve->status, FRIEND_STATUS_NONE);
    EXPECT_EQ(Last(), (std::vector<u32>{UI_MSG_FRIEND_ADDED, eve->friendId}));
    u8 id[16] = {7};
    EXPECT_EQ(FriendCliFindByGuid(id), eve);

    PostStatus(0, u"Eve", u"Eve Char", 9);  // above 3: none; a zero identifier keeps the old one
    EXPECT_EQ(eve->status, FRIEND_STATUS_NONE);
    EXPECT_EQ(FriendCliFindByName(u"Eve Char"), eve);
    EXPECT_EQ(FriendCliFindByName(u"Eve"), nullptr);
    EXPECT_EQ(FriendCliFindByGuid(id), eve);
    PostStatus(8, u"Eve", u"", 1);
    EXPECT_EQ(Last(), (std::vector<u32>{UI_MSG_FRIEND_CHANGED, eve->friendId, 1, FRIEND_STATUS_NONE}));
    EXPECT_EQ(eve->status, 1u);
    EXPECT_EQ(std::u16string(eve->characterName), u"Eve Char");  // an empty name changes nothing
    EXPECT_EQ(FriendCliFindByGuid(id), nullptr);
    id[0] = 8;
    EXPECT_EQ(FriendCliFindByGuid(id), eve);

    // An error is a chat line and a notice; nothing changes.
    m_seen.told.clear();
    PostResult(5, 0, 8, u"Eve Char", u"Eve");
    ASSERT_EQ(m_seen.lines.size(), 1u);
    EXPECT_EQ(m_seen.lines[0], std::u16string(TextEncodeIdParams(CommCliGetErrorText(5), {{7, u"Eve"}})));
    EXPECT_EQ(m_seen.told, (std::vector<std::vector<u32>>{{UI_MSG_FRIEND_ERROR}}));
    EXPECT_EQ(FriendCliFindByFriendName(u"Eve"), eve);

    // An operation that names no list: the entry is told of but stays; a new name makes nothing.
    PostResult(0, 4, 0, u"Eve Char", u"Eve");
    EXPECT_EQ(Last(), (std::vector<u32>{UI_MSG_FRIEND_CHANGED, eve->friendId, 1, 1}));
    EXPECT_EQ(eve->category, 1u);
    m_seen.told.clear();
    PostResult(0, 4, 9, u"Zed", u"Zed");
    PostResult(0, 0, 9, u"Zed", u"Zed");
    EXPECT_EQ(FriendCliFindByFriendName(u"Zed"), nullptr);
    EXPECT_TRUE(m_seen.told.empty());

    // Renames: an error keeps the name and still answers; success re-keys the friend name.
    Rename r{3, {8}, {}};
    Put(r.name, u"Evie");
    FriendCliOnPostForTest(FRIEND_POST_RENAME, &r, sizeof(r));
    EXPECT_EQ(Last(), (std::vector<u32>{UI_MSG_FRIEND_NAME_RESULT, 3}));
    EXPECT_EQ(FriendCliFindByFriendName(u"Evie"), nullptr);
    r.error = 0;
    FriendCliOnPostForTest(FRIEND_POST_RENAME, &r, sizeof(r));
    EXPECT_EQ(FriendCliFindByFriendName(u"Evie"), eve);
    EXPECT_EQ(FriendCliFindByFriendName(u"Eve"), nullptr);
    EXPECT_EQ(m_seen.told[m_seen.told.size() - 2], (std::vector<u32>{UI_MSG_FRIEND_CHANGED, eve->friendId, 1, 1}));
    EXPECT_EQ(m_seen.calls.back(), "nameResult Evie");

    PostResult(0, 0, 0, u"Eve Char", u"Evie");
    EXPECT_EQ(Last(), (std::vector<u32>{UI_MSG_FRIEND_REMOVED, 1}));
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_FRIEND), 0u);
    EXPECT_TRUE(m_seen.errors.empty());
}

// The server renames a friend to a name one of the lists kept here holds: the name stays one
// entry's, the server's, so that its status and removal reach it and not the entry kept here.
TEST_F(FriendCli, ARenameToANameKeptHereDisplacesTheEntryKeptHere) {
    const u32 local = FriendCliAdd(u"Bob Char", u"Bob", FRIEND_CATEGORY_LOCAL_A)->friendId;
    PostResult(0, 1, 7, u"Al Char", u"Al");
    const FriendEntry* al = FriendCliFindByFriendName(u"Al");
    ASSERT_NE(al, nullptr);
    m_seen.told.clear();
    Rename r{0, {7}, {}};
    Put(r.name, u"Bob");
    FriendCliOnPostForTest(FRIEND_POST_RENAME, &r, sizeof(r));
    EXPECT_EQ(m_seen.told, (std::vector<std::vector<u32>>{{UI_MSG_FRIEND_CHANGED, al->friendId, 1, FRIEND_STATUS_NONE},
                                                          {UI_MSG_FRIEND_REMOVED, local},
                                                          {UI_MSG_FRIEND_NAME_RESULT, 0}}));
    EXPECT_EQ(FriendCliFindByFriendName(u"Bob"), al);
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_LOCAL_A), 0u);
    PostStatus(0, u"Bob", u"", 1);
    EXPECT_EQ(al->status, 1u);
    PostResult(0, 0, 7, u"", u"Bob");
    u32 cursor = 0;
    EXPECT_EQ(FriendCliNext(&cursor), nullptr);
}

// Posted records are outside data: short ones and ones naming a control unit are dropped with a
// line, names are cut at their room, an all-zero identifier never enters the identifier table.
TEST_F(FriendCli, HostileRecords) {
    Result r{0, 1, {}, {}, {}};
    for (char16_t& c : r.friendName)
        c = u'x';  // 20 units, no terminator
    Put(r.characterName, u"Pat");
    FriendCliOnPostForTest(FRIEND_POST_RESULT, &r, sizeof(r));
    const FriendEntry* pat = FriendCliFindByName(u"Pat");
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(std::u16string(pat->friendName), std::u16string(19, u'x'));
    const u8 zero[16] = {};
    EXPECT_EQ(FriendCliFindByGuid(zero), nullptr);

    const size_t told = m_seen.told.size();
    FriendCliOnPostForTest(FRIEND_POST_RESULT, &r, sizeof(r) - 1);
    FriendCliOnPostForTest(FRIEND_POST_RENAME, &r, 59);
    FriendCliOnPostForTest(FRIEND_POST_PRESENCE, &r, 0);
    FriendCliOnPostForTest(FRIEND_POST_STATUS, &r, 99);
    FriendCliOnPostForTest(41, &r, 0);  // not for the friend lists
    EXPECT_EQ(m_seen.told.size(), told);
    EXPECT_EQ(m_seen.errors.size(), 4u);

    // A name becomes literal text of chat lines and lists, which holds no unit below 10: a record
    // naming one so is dropped with a line.
    m_seen.errors.clear();
    PostResult(5, 0, 3, u"Pat", u"Bad\tName");
    PostResult(0, 1, 3, u"Bad\x01" u"Char", u"Robin");
    PostStatus(4, u"xxxxxxxxxxxxxxxxxxx", u"Pat\x02", 1);
    Rename rename{0, {}, {}};
    Put(rename.name, u"Re\x03name");
    FriendCliOnPostForTest(FRIEND_POST_RENAME, &rename, sizeof(rename));
    EXPECT_EQ(m_seen.told.size(), told);
    EXPECT_TRUE(m_seen.lines.empty());
    EXPECT_EQ(FriendCliFindByFriendName(u"Robin"), nullptr);
    EXPECT_EQ(pat->status, FRIEND_STATUS_NONE);
    EXPECT_EQ(m_seen.errors.size(), 4u);
}

// The server's two lists gain no entry past their bound, with one line until they are emptied;
// entries they hold still change, and the lists kept here still grow.
TEST_F(FriendCli, ServerListsBounded) {
    for (u32 n = 0; n < FRIEND_SERVER_ENTRIES + 50; ++n) {
        std::u16string name = u"P";
        for (u32 v = n; v; v /= 26)
            name += (char16_t)(u'a' + v % 26);
        PostResult(0, 1 + n % 2, 0, u"", name);
    }
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_FRIEND) + FriendCliGetCategoryCount(FRIEND_CATEGORY_IGNORE),
              FRIEND_SERVER_ENTRIES);
    EXPECT_EQ(m_seen.errors.size(), 1u);
    const FriendEntry* first = FriendCliFindByFriendName(u"P");
    ASSERT_NE(first, nullptr);
    PostResult(0, 2, 0, u"Pat", u"P");  // a held entry moves
    EXPECT_EQ(first->category, FRIEND_CATEGORY_IGNORE);
    EXPECT_EQ(FriendCliIsIgnored(u"Pat"), 1u);
    EXPECT_NE(FriendCliAdd(u"Kim", u"Kim", FRIEND_CATEGORY_LOCAL_A), nullptr);
    PostResult(0, 0, 0, u"", u"P");  // removed: room for one
    PostResult(0, 1, 0, u"", u"Robin");
    EXPECT_NE(FriendCliFindByFriendName(u"Robin"), nullptr);
    PostResult(0, 1, 0, u"", u"Sam");
    EXPECT_EQ(FriendCliFindByFriendName(u"Sam"), nullptr);
    EXPECT_EQ(m_seen.errors.size(), 1u);
    FriendCliClear();
    PostResult(0, 1, 0, u"", u"Sam");
    EXPECT_NE(FriendCliFindByFriendName(u"Sam"), nullptr);
}

// Between start and stop the posted records of the active event context reach the lists; stop
// sends the offline status and empties them.
TEST_F(FriendCli, PostsReachTheListsBetweenStartAndStop) {
    EvtTestReset();
    EvtTestSetCreateBinding(evttest::TEST_WORKER);
    EventSetFrameRate(0);
    EventContext* context = EventContextCreate(evttest::OnStartNothing, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    u32 now = context->createTime;
    EventContextPump(context, now);
    PropContextSet(context->prop);
    FriendCliAdd(u"Anna", u"Anna", FRIEND_CATEGORY_LOCAL_A);
    FriendCliStart();  // starts empty
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_LOCAL_A), 0u);
    Result r{0, 1, {3}, {}, {}};
    Put(r.characterName, u"Eve Char");
    Put(r.friendName, u"Eve");
    EventPost(context, 0, FRIEND_POST_RESULT, &r, sizeof(r));
    EventContextPump(context, now += 16);
    EXPECT_NE(FriendCliFindByFriendName(u"Eve"), nullptr);
    FriendSetMyStatus(1);
    FriendCliStop();
    EXPECT_EQ(m_seen.calls, (std::vector<std::string>{"status 1", "status 0"}));
    Put(r.friendName, u"Late");
    EventPost(context, 0, FRIEND_POST_RESULT, &r, sizeof(r));
    EventContextPump(context, now += 16);
    EXPECT_EQ(FriendCliFindByFriendName(u"Late"), nullptr);  // no handler after the stop
    EventContextClose();
    PropContextSet(nullptr);
    for (int n = 0; n < 10 && EventContextPump(context, now += 16); ++n) {
    }
    EvtTestSetCreateBinding(0);
    u32 cursor = 0;
    EXPECT_EQ(FriendCliNext(&cursor), nullptr);
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_LOCAL_A), 0u);
    EXPECT_EQ(FriendCliGetMyStatus(), FRIEND_STATUS_NONE);
    EXPECT_EQ(FriendCliAdd(u"Bo", u"Bo", FRIEND_CATEGORY_LOCAL_A)->friendId, 1u);
}
