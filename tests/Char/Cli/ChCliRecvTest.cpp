// The received character, cinematic and gadget messages: every layout registers with the decoded
// size of its message table; the handlers' special forms (minimap halves, equal thirds, the notice
// list entries, the skill bar's second list); and a scripted stream from msg_peer.py on loopback
// through the real message layer into the character and gadget clients.
#include "ChCliTestKit.h"

#include "Base/Rtl/Str.h"
#include "Support/GcTestKit.h"
#include "Char/Cli/ChCliAction.h"
#include "Char/Cli/ChCliEntry.h"
#include "Char/Cli/ChCliPresent.h"
#include "Char/Cli/ChCliRecv.h"
#include "Char/Cli/ChCliSays.h"
#include "Char/Cli/ChCliSkill.h"
#include "Cinematic/CiCommand.h"
#include "Cinematic/CiMsg.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstTest.h"
#include "Download/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Text/Text.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Gadget/Cli/GadgetCliMsg.h"
#include "Gadget/Cli/GadgetCliTest.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliTest.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"

#include <cstring>
#include <functional>
#include <sstream>

using namespace chtest;

namespace {

// One expected row: a message id and the size in bytes of its decoded record. The size counts the
// leading id word, so a message without fields has 4, as 0xfe does. For 0x104 the sum is 4 for the
// id, 4 for the count and 1024 script bytes, 1032 in all.
struct IdBytes {
    u32 id;
    u32 bytes;
};

// The Bytes column of the message tables.
const IdBytes s_charSizes[CHAR_MSG_RECV_COUNT] = {
    {0x30, 92}, {0x31, 68}, {0x32, 28}, {0x33, 132}, {0x34, 12}, {0x35, 16}, {0x36, 12}, {0x37, 16},
    {0x38, 12}, {0x39, 12}, {0x3a, 204}, {0x3b, 20}, {0x3c, 16}, {0x3d, 284}, {0x3e, 8}, {0x3f, 24},
    {0x40, 12}, {0x41, 24}, {0x42, 24}, {0x43, 20}, {0x44, 12}, {0x45, 12}, {0x46, 16}, {0x47, 24},
    {0x48, 12}, {0x49, 80}, {0x4a, 8}, {0x4b, 264}, {0x4c, 520}, {0x4d, 24}, {0x4e, 16}, {0x50, 64},
    {0x51, 24}, {0x52, 8}, {0x53, 24}, {0x54, 264}, {0x56, 52}, {0x57, 44}, {0x58, 72}, {0x59, 92},
    {0x5a, 8}, {0x5b, 8}, {0x5c, 16}, {0x5d, 248}, {0x5e, 12}, {0x5f, 28}, {0x60, 84}, {0x61, 12},
    {0x62, 12}, {0x63, 12}, {0x64, 16}, {0x65, 12}, {0x66, 20}, {0x67, 16}, {0x68, 16}, {0x69, 8},
    {0x6a, 8}, {0x6b, 12}, {0x6c, 16}, {0x6d, 16}, {0x6e, 44}, {0x6f, 16}, {0x70, 8}, {0x71, 8},
    {0x72, 20}, {0x73, 72}, {0x74, 144}, {0x75, 8}, {0x76, 8}, {0x77, 8}, {0x78, 672}, {0x79, 12},
    {0x7a, 76}, {0x7b, 8}, {0x7c, 8}, {0x7d, 8}, {0x7e, 272}, {0x80, 248}, {0x81, 8}, {0x82, 12},
    {0x83, 16}, {0x84, 72}, {0x85, 8}, {0x86, 8}, {0x87, 76}, {0x88, 8}, {0x89, 28}, {0x8a, 264},
    {0x8b, 16}, {0x8c, 12}, {0x8d, 48}, {0x8e, 8}, {0x8f, 12}, {0x90, 12}, {0x91, 80}, {0x92, 12},
    {0x93, 12}, {0x94, 664}, {0x95, 12}, {0x96, 24}, {0x97, 264}, {0x98, 20}, {0x99, 12}, {0x9a, 12},
    {0x9b, 72}, {0x9c, 12}, {0x9d, 16}, {0x9e, 320}, {0x9f, 16}, {0xa0, 20}, {0xa1, 32}, {0xa2, 16},
    {0xa3, 20}, {0xa4, 36}, {0xa5, 252}, {0xa6, 16}, {0xa7, 16}, {0xa8, 20}, {0xa9, 12}, {0xaa, 16},
    {0xab, 4}, {0xac, 12}, {0xad, 12}, {0xae, 12}, {0xaf, 68}, {0xb0, 12}, {0xb1, 12}, {0xb2, 88},
    {0xb3, 8}, {0xb4, 72}, {0xb5, 264}, {0xb6, 12}, {0xb7, 20}, {0xb8, 4}, {0xb9, 264}, {0xba, 4},
    {0xbb, 268}, {0xbc, 8}, {0xbd, 264}, {0xbe, 8}, {0xbf, 264}, {0xc0, 528}, {0xc1, 12}, {0xc2, 12},
    {0xc3, 12}, {0xc4, 8}, {0xc5, 252}, {0xc6, 12}, {0xc7, 80}, {0xc8, 16}, {0xc9, 12}, {0xca, 12},
    {0xcb, 8}, {0xcc, 8}, {0xcd, 20}, {0xce, 12}, {0xcf, 12}, {0xd0, 8}, {0xd1, 20}, {0xd2, 16},
    {0xd3, 520}, {0xd4, 4}, {0xd5, 4}, {0xd6, 16}, {0xd7, 40}, {0xd8, 24}, {0xd9, 20}, {0xda, 84},
    {0xdb, 520}, {0xdc, 12}, {0xdd, 12}, {0xde, 8}, {0xdf, 12}, {0xe0, 76}, {0xe1, 8}, {0xe2, 16},
    {0xe3, 16}, {0xe4, 16}, {0xe5, 20}, {0xe6, 16}, {0xe7, 16}, {0xe8, 24}, {0xe9, 64}, {0xea, 8},
    {0xeb, 8}, {0xec, 8}, {0xed, 8}, {0xee, 12}, {0xef, 12}, {0xf0, 12}, {0xf1, 12}, {0xf2, 8},
    {0xf3, 32}, {0xf4, 12}, {0xf5, 12}, {0xf6, 76}, {0xf7, 12}, {0xf8, 8}, {0xf9, 72}, {0xfa, 136},
    {0xfb, 16}, {0xfc, 12}, {0xfd, 72},
};
// The cinematic ids from 0xfe and the gadget ids after them, with 0x106 left out. These rows are
// only looked up one by one, so a row missing here goes unnoticed, unlike in the character table.
const IdBytes s_otherSizes[] = {
    {0xfe, 4},    {0xff, 12},   {0x100, 8},   {0x101, 8},   {0x102, 172}, {0x103, 4},   {0x104, 1032}, {0x105, 4},
    {0x107, 84},  {0x108, 8},   {0x109, 252}, {0x10a, 260}, {0x10b, 248}, {0x10c, 8},   {0x10d, 8},    {0x10e, 16},
    {0x10f, 12},  {0x110, 12},  {0x111, 16},  {0x112, 12},  {0x113, 72},  {0x114, 12},  {0x115, 12},
};

}  // namespace

// Compares the registered receive layouts with the two tables above and checks that the gaps in
// the id range stay unregistered. A field added to a message, or one whose decoded width changes,
// shows up here as a different size.
TEST(ChCliRecvTable, EveryLayoutRegistersWithTheDecodedSizeOfItsTable) {
    CinematicMsgLink();
    GadgetCliMsgLink();
    u32 largest = 0;
    // The layouts are read back through a channel of the game protocol, the same lookup that the
    // handler tests use to find a dispatch function.
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &largest);
    ASSERT_NE(channel, nullptr);
    // Ids 0x30 to 0xfd without 0x4f, 0x55 and 0x7f.
    u32 expected = 0x30;
    for (const IdBytes& row : s_charSizes) {
        // Steps over the ids without a layout before comparing, so a table row for one of them
        // would fail as well.
        while (expected == 0x4f || expected == 0x55 || expected == 0x7f)
            ++expected;
        // The increment happens whether or not the ids match, so one missing row makes that row
        // and the later ones report a mismatch; the first reported id marks the place.
        EXPECT_EQ(row.id, expected++);
        // A fatal check, since the size of an id without a definition says nothing useful; the hex
        // output names the id as the tables write it.
        ASSERT_NE(MsgChannelGetRecvDef(channel, row.id), nullptr) << std::hex << row.id;
        EXPECT_EQ(MsgChannelGetRecvSize(channel, row.id), row.bytes) << std::hex << row.id;
    }
    // After the last row, 0xfd, the counter stands at 0xfe. That makes 206 ids less the three
    // gaps, so 203 rows.
    EXPECT_EQ(expected, 0xfeu);
    for (const IdBytes& row : s_otherSizes) {
        ASSERT_NE(MsgChannelGetRecvDef(channel, row.id), nullptr) << std::hex << row.id;
        EXPECT_EQ(MsgChannelGetRecvSize(channel, row.id), row.bytes) << std::hex << row.id;
    }
    // The gaps have to yield null. A layout registered there by mistake would not be seen by the
    // loops above, which visit listed ids only.
    for (u32 id : {0x4fu, 0x55u, 0x7fu, 0x106u})
        EXPECT_EQ(MsgChannelGetRecvDef(channel, id), nullptr) << std::hex << id;
    EXPECT_NE(MsgChannelGetSendDef(channel, CINE_MSG_SKIP_REQUEST), nullptr);
    // Shared handlers.
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 0x84)->dispatch, MsgChannelGetRecvDef(channel, 0xd7)->dispatch);
    // The two ids share one function although their records differ in size, 24 bytes against 72;
    // the same goes for 0x84 with 72 and 0xd7 with 40. A change to such a handler has to hold for
    // both layouts.
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 0xd8)->dispatch, MsgChannelGetRecvDef(channel, 0xf9)->dispatch);
    EXPECT_EQ(MsgChannelGetRecvDef(channel, 0xe2)->dispatch, MsgChannelGetRecvDef(channel, 0xe3)->dispatch);
    MsgChannelRelease(channel);
}

// Checks statement 1 entry by entry, then takes a census over all statements, so that a definition
// lost or gained anywhere changes one of the totals.
TEST(ChCliRecvTable, CinematicStatementDefinitions) {
    EXPECT_EQ(CiCommandGetDef(2), nullptr);
    const CiCommandEntry* def = CiCommandGetDef(1);
    ASSERT_NE(def, nullptr);
    // Field number and value kind of each entry in order. The closing entry is listed too, so the
    // loop below also proves that the definition ends where it should and has no extra field.
    const std::vector<std::pair<u32, u32>> one = {{0, CI_VALUE_BYTE}, {23, CI_VALUE_BYTE}, {1, CI_VALUE_BYTE},
                                                  {2, CI_VALUE_DWORD}, {16, CI_VALUE_DWORD}, {24, CI_VALUE_END}};
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(def[i].field, one[i].first) << i;
        EXPECT_EQ(def[i].position, one[i].first) << i;
        EXPECT_EQ(def[i].kind, one[i].second) << i;
    }
    // 49 statements hold a definition; strings in 34, 40, 41 and 76; 8 and 9 have no newer-form field.
    u32 defined = 0, strings = 0;
    // Goes through each statement number below the limit; a null result is a valid answer and
    // means that the statement has no definition.
    for (u32 s = 0; s < CINE_STATEMENTS; ++s) {
        const CiCommandEntry* d = CiCommandGetDef(s);
        if (!d)
            continue;
        ++defined;
        bool newer = false;
        // A definition carries no length. The walk depends on the end entry, and a definition
        // without one would run on into whatever follows it.
        for (; d->field != CINE_FIELD_END; ++d) {
            // The comparison adds 0 or 1. The total counts fields, not statements, which is how
            // four statements can give six strings.
            strings += d->kind == CI_VALUE_STRING;
            newer |= d->field == CINE_FIELD_NEWER;
        }
        EXPECT_EQ(newer, s != 8 && s != 9) << s;
    }
    EXPECT_EQ(defined, 49u);
    EXPECT_EQ(strings, 6u);
    // The first number past the range must stop the program on the assertion with this text,
    // whereas an unused number inside the range, such as 2, merely returns null.
    EXPECT_DEATH(CiCommandGetDef(CINE_STATEMENTS), "statement < CINE_STATEMENTS");
}

namespace {

// Calls the registered handlers directly with hand-built records, without a connection or
// decoding. Tests can therefore set up field values and leftover bytes exactly, then read the
// client's state or the captured broadcasts.
class ChCliRecvHandlers : public ChCliTestBase {
protected:
    void SetUp() override {
        ChCliTestBase::SetUp();
        u32 largest = 0;
        m_channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &largest);
        // The broadcast procedure is a lambda without captures, so it reaches the running fixture
        // through this static pointer. It is set anew for each test and cleared in TearDown.
        s_self = this;
    }
    void TearDown() override {
        s_self = nullptr;
        MsgChannelRelease(m_channel);
        ChCliTestBase::TearDown();
    }
    // Runs the registered handler of a record's message id.
    template <class T>
    void Dispatch(const T& record) {
        const MsgRecvDef* def = MsgChannelGetRecvDef(m_channel, record.id);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->dispatch(&record, nullptr), 1);
    }
    // Captures the payload of one broadcast id as words.
    void Capture(u32 msg) {
        m_captureMsg = msg;
        m_captured.clear();
        ChCliSetBroadcastProcForTest([](u32 id, const void* p1, const void*) {
            // A handler may raise other broadcasts on the way, whose payloads have different
            // shapes; they must not be read as one of the forms below.
            if (id != s_self->m_captureMsg)
                return;
            s_self->m_captured.push_back(p1);
            if (id == 0x1000009f) {
                // This payload is three plain words, copied during the call.
                const u32* w = (const u32*)p1;
                s_self->m_words.assign(w, w + 3);
            } else if (id == 0x1000009e) {
                // A header of two values and a count, then count pairs of signed 32-bit numbers.
                // With a count of 2 that gives 3 + 4 = 7 captured words.
                const CharCliUiNoticeList* l = (const CharCliUiNoticeList*)p1;
                s_self->m_words.assign({l->a, l->b, l->count});
                const i32* pairs = (const i32*)l->entries;
                for (u32 i = 0; i < 2 * l->count; ++i)
                    s_self->m_words.push_back((u32)pairs[i]);
            } else if (id == 0x100000b7) {
                // Mirrors the payload as the broadcast passes it: a value, a count and the address
                // of the entries. The fields must keep this order and these widths to match.
                struct List {
                    u32        a;
                    u32        count;
                    const u32* entries;
                };
                const List* l = (const List*)p1;
                s_self->m_words.assign({l->a, l->count});
                // Holds for a count of 0 too: a receiver gets a valid address even when there is
                // nothing to read behind it.
                EXPECT_NE(l->entries, nullptr);
                // The entries are copied word by word inside the callback, because the handler's
                // array is temporary and cannot be read once the dispatch has returned.
                for (u32 i = 0; i < l->count * CHAR_NOTICE_LIST_ENTRY_WORDS; ++i)
                    s_self->m_words.push_back(l->entries[i]);
            }
        });
    }

    MsgChannel*              m_channel = nullptr;
    u32                      m_captureMsg = 0;
    // Payload addresses, useful only for counting the broadcasts. What they point to may be gone
    // after the dispatch, so tests read m_words for the content.
    std::vector<const void*> m_captured;
    std::vector<u32>         m_words;
    static inline ChCliRecvHandlers* s_self = nullptr;
};

}  // namespace

// Each list word holds two signed 16-bit numbers, the low half first. 0xFFFF0001 splits into
// 0x0001 = 1 and 0xFFFF = -1, and 0x7FFF8000 into 0x8000 = -32768 and 0x7FFF = 32767. The negative
// ones must arrive as full 32-bit values, 0xFFFFFFFF and 0xFFFF8000, not as 65535 and 32768.
TEST_F(ChCliRecvHandlers, MinimapHalvesAreSignExtended) {
    Capture(0x1000009e);
    ChCliRecv91 m{};
    m.id = 0x91;
    m.value1 = 3;
    m.value2 = 4;
    m.list1Count = 2;
    m.list1[0] = 0xFFFF0001;  // {1, -1}
    m.list1[1] = 0x7FFF8000;  // {-32768, 32767}
    Dispatch(m);
    EXPECT_EQ(m_words, (std::vector<u32>{3, 4, 2, 1, 0xFFFFFFFF, 0xFFFF8000, 0x7FFF}));

    Capture(0x1000009f);
    // The single form packs its pair the same way: 0x8000FFFE gives the low half 0xFFFE = -2
    // first, then 0x8000 = -32768. The last value, 9, is passed through whole.
    ChCliRecv92 pair{0x92, 0x8000FFFE, 9};
    Dispatch(pair);
    ASSERT_EQ(m_captured.size(), 1u);
    EXPECT_EQ(m_words, (std::vector<u32>{(u32)-2, (u32)-32768, 9}));
}

// The message carries one list that stands for three: attribute ids, base values and current
// values, each a third of the count long.
TEST_F(ChCliRecvHandlers, AttributeListsAreSplitInEqualThirds) {
    ConstAttribRow rows[CONST_ATTRIBS];
    for (u32 i = 0; i < CONST_ATTRIBS; ++i)
        rows[i] = {1, i, 0, 0, 0};
    // Replaces the attribute table with local rows so that the result does not depend on real game
    // data. The profession and the attribute state of agent 12 are then set up, because the
    // message updates an agent that already has them.
    ConstAttribSetTableForTest(rows);
    CharCliProfessionSet(12, 1, 0, 0);
    CharCliAttribCreate(12, 10, 0);
    // Seven elements: n = 2, parts at 0, 2 and 4; element 6 is not used.
    ChCliRecv3A m{};
    m.id = 0x3a;
    m.agent1 = 12;
    m.list1Count = 7;
    // With n = 7 / 3 = 2, the ids are {7, 8}, the base values {2, 3} and the current values {4,
    // 5}. Attribute 7 therefore gets 2 and 4, and attribute 8 gets 3 and 5.
    const u32 values[7] = {7, 8, 2, 3, 4, 5, 9};
    std::memcpy(m.list1, values, sizeof(values));
    Dispatch(m);
    const CharCliAttribEntry* a7 = CharCliAttribGet(12, 7);
    const CharCliAttribEntry* a8 = CharCliAttribGet(12, 8);
    ASSERT_TRUE(a7 && a8);
    EXPECT_EQ(a7->baseValue, 2u);
    EXPECT_EQ(a7->value, 4u);
    EXPECT_EQ(a8->baseValue, 3u);
    EXPECT_EQ(a8->value, 5u);
    // The leftover element was 9, which is also a valid attribute id; its base value still being 0
    // shows that it was not taken for one.
    EXPECT_EQ(CharCliAttribGet(12, 9)->baseValue, 0u);
    // The rows live on this test's stack, so the table must be put back before they go out of
    // scope.
    ConstAttribSetTableForTest(nullptr);
}

// The handler expands each five-word element of the message into a wider entry of
// CHAR_NOTICE_LIST_ENTRY_WORDS words, and the test compares the whole entries, including the words
// that must stay zero.
TEST_F(ChCliRecvHandlers, NoticeListEntriesAreBuiltAndFreed) {
    Capture(0x100000b7);
    ChCliRecv78 m{};
    m.id = 0x78;
    m.value1 = 6;
    Dispatch(m);  // count 0: an empty array
    EXPECT_EQ(m_words, (std::vector<u32>{6, 0}));

    m.count = 2;
    m.elements[0] = {0x1234, 7, 0xAAAA, 0xBBBB, 1};
    m.elements[1] = {5, 0, 1, 2, 0};
    Dispatch(m);
    // Fatal, because the iterators below would run past the end of a shorter vector.
    ASSERT_EQ(m_words.size(), 2 + 2 * CHAR_NOTICE_LIST_ENTRY_WORDS);
    std::vector<u32> first(CHAR_NOTICE_LIST_ENTRY_WORDS, 0), second(CHAR_NOTICE_LIST_ENTRY_WORDS, 0);
    // Where the five fields land: the first in word 0, the second in word 3, the third and fourth
    // in words 5 and 6. Word 2 is 20 in both entries. The fifth becomes word 17, where 1 turns
    // into 2, while the 0 of the second element leaves that word 0.
    first[0] = 0x1234, first[2] = 20, first[3] = 7, first[5] = 0xAAAA, first[6] = 0xBBBB, first[17] = 2;
    second[0] = 5, second[2] = 20, second[5] = 1, second[6] = 2;
    EXPECT_EQ(std::vector<u32>(m_words.begin() + 2, m_words.begin() + 2 + CHAR_NOTICE_LIST_ENTRY_WORDS), first);
    EXPECT_EQ(std::vector<u32>(m_words.begin() + 2 + CHAR_NOTICE_LIST_ENTRY_WORDS, m_words.end()), second);
}

// The second list is read with the first list's count: past its own count the decode buffer holds
// an earlier message's bytes, which must not reach the bar.
TEST_F(ChCliRecvHandlers, SkillBarCopiesPastTheSecondListReadAsZero) {
    ChCliRecvDA m{};
    m.id = 0xda;
    m.agent1 = 40;
    m.list1Count = 3;
    m.list1[0] = 10, m.list1[1] = 11, m.list1[2] = 12;
    m.list2Count = 1;
    // Only the first element is within the count of 1. The 5 and 6 stand for what an earlier
    // message left in the buffer, and would come back as the copies of keys 1 and 2 if the handler
    // read them.
    m.list2[0] = 1, m.list2[1] = 5, m.list2[2] = 6;  // stale bytes past the count
    m.value1 = 1;
    Dispatch(m);
    u32 skill = 0, copy = 0;
    CharCliSkillGetHotKey(40, 0, &skill, &copy);
    EXPECT_EQ(skill, 10u);
    EXPECT_EQ(copy, 1u);
    // Keys 1 and 2 still get their skills, 11 and 12, from the first list; only their copies fall
    // back to 0. The shorter second list does not shorten the bar.
    for (u32 key : {1u, 2u}) {
        CharCliSkillGetHotKey(40, key, &skill, &copy);
        EXPECT_EQ(skill, 10 + key);
        EXPECT_EQ(copy, 0u) << key;
    }
}

// 0x73 and 0x74 reach one operation: the list and zero records, or the records and a name.
TEST_F(ChCliRecvHandlers, HeroDataFromBothForms) {
    ChCliRecv73 a{};
    a.id = 0x73;
    // Value1 is the hero's key in the lookup below, value2 the level, and value3 to value6 the
    // four stored values in order.
    a.value1 = 3, a.value2 = 10, a.value3 = 1, a.value4 = 2, a.value5 = 3, a.value6 = 4;
    a.list1Count = 2, a.list1[0] = 100, a.list1[1] = 101;
    // Value7 is stored as the hero's value; a nonzero value8 sets the disabled flag.
    a.value7 = 55, a.value8 = 1;
    Dispatch(a);
    const CharCliHeroData* h = CharCliHeroGetData(3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->level, 10u);
    EXPECT_EQ(std::vector<u32>(h->values, h->values + 4), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(h->skillCount, 2u);
    EXPECT_EQ(h->skills[1], 101u);
    EXPECT_EQ(h->value, 55u);
    EXPECT_EQ(h->flags & CHAR_HERO_FLAG_DISABLED, CHAR_HERO_FLAG_DISABLED);
    // This form brings no name, so the flag must be 0 rather than undefined.
    EXPECT_EQ(h->nameFlag, 0u);

    ChCliRecv74 b{};
    b.id = 0x74;
    b.value1 = 4, b.value2 = 20, b.value7 = 66, b.value8 = 0, b.value9 = 1;
    // Value10 to value14 fill the first appearance record and value15 to value19 the second.
    // Setting the first and last of each five catches a copy that starts or ends one field off.
    b.value10 = 11, b.value14 = 15, b.value15 = 21, b.value19 = 25;
    // Ten bytes: four 16-bit units and the terminator.
    std::memcpy(b.text1, u"Vale", 10);
    Dispatch(b);
    h = CharCliHeroGetData(4);
    ASSERT_NE(h, nullptr);
    // The form with a name has no skill list, so the count must come out as 0.
    EXPECT_EQ(h->skillCount, 0u);
    EXPECT_EQ(h->value, 66u);
    EXPECT_EQ(h->nameFlag, 1u);
    EXPECT_EQ(h->appearanceA[0], 11u);
    EXPECT_EQ(h->appearanceA[4], 15u);
    EXPECT_EQ(h->appearanceB[0], 21u);
    EXPECT_EQ(h->appearanceB[4], 25u);
    EXPECT_EQ(std::u16string(h->name), u"Vale");
}

TEST_F(ChCliRecvHandlers, ViewEventsPassEveryField) {
    ChCliRecv87 a{};
    a.id = 0x87;
    // Treats the record's 18 consecutive words as an array, which fits its registered size: 4
    // bytes of id plus 18 times 4 is 76. Distinct values from 100 to 117 reveal any field that is
    // swapped or left out.
    u32* fields = &a.value1;
    for (u32 i = 0; i < 18; ++i)
        fields[i] = 100 + i;
    Dispatch(a);
    ChCliRecv89 c{};
    c.id = 0x89;
    c.value1 = 7;
    c.point3[0] = 1, c.point3[1] = 2, c.point3[2] = 3;
    c.point1 = {0.5f, -2.0f};
    Dispatch(c);
    ASSERT_EQ(m_rec.calls.size(), 2u);
    // The expected line holds the event kind, a zero, then the 18 values in record order.
    std::string first = "view " + Str(CHAR_VIEW_EVENT_A) + " 0";
    for (u32 i = 0; i < 18; ++i)
        first += " " + Str(100 + i);
    EXPECT_EQ(m_rec.calls[0], first);
    u32 x, y;
    // The view event carries the floats as raw bits, not converted to integers: 0.5 arrives as
    // 0x3F000000 and -2 as 0xC0000000. They follow the three words of point3.
    std::memcpy(&x, &c.point1.x, 4);
    std::memcpy(&y, &c.point1.y, 4);
    EXPECT_EQ(m_rec.calls[1], "view " + Str(CHAR_VIEW_EVENT_C) + " 0 7 1 2 3 " + Str(x) + " " + Str(y));
}

// Text pieces from 0x10b collect in one pending buffer, and 0x10c broadcasts it with a value and
// empties it. The four shows cover no text, joined text, an empty piece and the state after the
// cap was passed.
TEST(GadgetLongText, PiecesAreJoinedShownOnceAndCapped) {
    GadgetCliMsgLink();
    // Static because the broadcast lambda has no captures; it is cleared at the start so that a
    // repeated run in the same process begins empty.
    static std::vector<std::pair<u32, std::u16string>> shown;
    shown.clear();
    GadgetCliSetBroadcastProcForTest([](u32 msg, const void* p1, const void*) {
        const GadgetCliUiText* t = (const GadgetCliUiText*)p1;
        // A null text is recorded as a visible marker, so the test can tell it from an empty
        // string.
        if (msg == UI_MSG_GADGET_LONG_TEXT)
            shown.push_back({t->value, t->text ? std::u16string(t->text) : u"<null>"});
    });
    u32 largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &largest);
    auto piece = [&](const std::u16string& text) {
        GadgetCliRecv10B m{};
        m.id = 0x10b;
        // Copies the terminator too. The longest piece used here, 121 units, takes 122 times 2 =
        // 244 bytes, exactly what the 248-byte record leaves after its id.
        std::memcpy(m.text, text.c_str(), (text.size() + 1) * 2);
        EXPECT_EQ(MsgChannelGetRecvDef(channel, 0x10b)->dispatch(&m, nullptr), 1);
    };
    auto show = [&](u32 value) {
        const GadgetCliRecv10C m{0x10c, value};
        EXPECT_EQ(MsgChannelGetRecvDef(channel, 0x10c)->dispatch(&m, nullptr), 1);
    };
    show(1);  // nothing pending: no text
    piece(u"ab");
    piece(u"cd");
    show(2);
    piece(u"");
    show(3);  // an empty piece leaves the text empty
    // 64 Ki units: 541 pieces of 121 fit; the 542nd would pass the cap and empties the buffer.
    const std::u16string long121(121, u'x');
    // 541 pieces make 65461 units, and one more would make 65582, past 65536. The 542nd therefore
    // empties the buffer and is lost itself, and the 543rd starts a new text.
    for (u32 i = 0; i < 543; ++i)
        piece(long121);
    EXPECT_LT(GadgetCliPendingTextLengthForTest(), GADGET_LONG_TEXT_MAX);
    // The length includes the terminator: 121 + 1.
    EXPECT_EQ(GadgetCliPendingTextLengthForTest(), 122u);  // refilled by the piece after the drop
    show(4);
    // Showing the text consumes it, so the next 0x10c would have nothing to show unless new pieces
    // came first.
    EXPECT_EQ(GadgetCliPendingTextLengthForTest(), 0u);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], (std::pair<u32, std::u16string>{1, u"<null>"}));
    EXPECT_EQ(shown[1], (std::pair<u32, std::u16string>{2, u"abcd"}));
    EXPECT_EQ(shown[2], (std::pair<u32, std::u16string>{3, u"<null>"}));
    EXPECT_EQ(shown[3].first, 4u);
    // Compared by hand so that a failure prints the length instead of hundreds of characters.
    EXPECT_TRUE(shown[3].second == long121) << shown[3].second.size();
    GadgetCliSetBroadcastProcForTest(nullptr);
    MsgChannelRelease(channel);
}

// Each cinematic message calls its operation of the cinematic client's table with the fields in
// order: the token's string and the script block by address.
TEST(CinematicHandlers, EachMessageCallsItsOperation) {
    CinematicMsgLink();
    // The lambdas capture nothing and write to this static list; clearing it keeps a second run in
    // the same process from seeing old entries.
    static std::vector<std::string> calls;
    calls.clear();
    CiCliProcs procs{};
    procs.skip = [] { calls.push_back("skip"); };
    procs.setSkipCount = [](u32 count, u32 total) { calls.push_back("count " + Str(count) + " " + Str(total)); };
    procs.playSegment = [](u32 segment) { calls.push_back("segment " + Str(segment)); };
    procs.start = [](u32 noSkip) { calls.push_back("start " + Str(noSkip)); };
    procs.addToken = [](u32 key, u32 agent, const char16_t* name) {
        // Narrows each 16-bit unit to a char, which is enough for the plain ASCII name used here.
        calls.push_back("token " + Str(key) + " " + Str(agent) + " " + std::string(name, name + StrLen(name)));
    };
    procs.resume = [] { calls.push_back("resume"); };
    procs.receiveScript = [](u32 count, const u8* bytes) {
        // The first and the last byte are logged, so a wrong block address or a wrong count
        // changes the line.
        calls.push_back("script " + Str(count) + " " + Str(bytes[0]) + " " + Str(bytes[count - 1]));
    };
    procs.requestEnd = [] { calls.push_back("end"); };
    CiSetCliProcs(&procs);
    u32 largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &largest);
    // Works for records of different types because each begins with its 32-bit id, which selects
    // the handler.
    const auto dispatch = [&](const void* record) {
        EXPECT_EQ(MsgChannelGetRecvDef(channel, *(const u32*)record)->dispatch(record, nullptr), 1);
    };
    const CiMsgRecvFE skip{0xfe};
    const CiMsgRecvFF count{0xff, 2, 5};
    const CiMsgRecv100 segment{0x100, 7};
    const CiMsgRecv101 start{0x101, 1};
    CiMsgRecv102 token{0x102, 40, 77, {}};
    std::memcpy(token.name, u"Guard", 12);
    const CiMsgRecv103 resume{0x103};
    CiMsgRecv104 script{0x104, CINE_SCRIPT_BLOCK, {}};
    script.bytes[0] = 3, script.bytes[CINE_SCRIPT_BLOCK - 1] = 9;
    const CiMsgRecv105 end{0x105};
    // The order here is the order of the expected calls below; a new message has to be added in
    // both places.
    for (const void* record : std::initializer_list<const void*>{&skip, &count, &segment, &start, &token, &resume,
                                                                 &script, &end})
        dispatch(record);
    EXPECT_EQ(calls, (std::vector<std::string>{"skip", "count 2 5", "segment 7", "start 1", "token 40 77 Guard",
                                               "resume", "script 1024 3 9", "end"}));
    // Takes the recording procedures out again, so that no later test calls into this list.
    CiSetCliProcs(nullptr);
    MsgChannelRelease(channel);
}

namespace {

// One broadcast as the stream test records it. Character broadcasts leave words and text empty;
// only the gadget procedure fills them in.
struct Broadcast {
    u32              msg;
    std::vector<u32> words;
    std::u16string   text;
};
// A function-local static, so that the lambdas without captures and the static Count can both
// reach the list. It outlives each test, hence the clearing in SetUp.
std::vector<Broadcast>& Seen() {
    static std::vector<Broadcast> seen;
    return seen;
}

// Plays a scripted scenario over a real connection, so messages pass through wire decoding before
// they reach the handlers. The state of the clients and the list of broadcasts show what arrived.
class ChCliStream : public gctest::GcTestBase {
protected:
    void SetUp() override {
        gctest::GcTestBase::SetUp();
        // The mission client links in with the gadget client: the stream plays in an outpost.
        MissionCliSetMapForTest(MISSION_MAP_OUTPOST, 0);
        Seen().clear();
        // Keeps the id alone: character payloads differ in shape, and the test reads their effects
        // from the client's state.
        ChCliSetBroadcastProcForTest([](u32 msg, const void* p1, const void*) { Seen().push_back({msg, {}, {}}); });
        GadgetCliSetBroadcastProcForTest([](u32 msg, const void* p1, const void*) {
            // Reads the payload of any gadget broadcast as a text payload. A scenario that raises
            // a gadget broadcast of another shape has to test msg before this cast.
            const GadgetCliUiText* t = (const GadgetCliUiText*)p1;
            Seen().push_back({msg, {t->value}, t->text ? std::u16string(t->text) : u"<null>"});
        });
    }
    void TearDown() override {
        AgentClearAll(true);
        ChCliSetBroadcastProcForTest(nullptr);
        GadgetCliSetBroadcastProcForTest(nullptr);
        gctest::GcTestBase::TearDown();
    }
    // Starts the peer with the scenario's server messages and connects the game connection.
    MsgConn* Connect(gctest::CPeer& peer, const std::string& server, const std::string& send,
                     const std::string& client = "") {
        // Builds the peer's scenario as JSON. The server part maps decimal message ids to their
        // wire fields, the client part does the same for the requests the peer must decode, and
        // send lists the messages in the order they go out. The caller's fragments are pasted in
        // without the outer brackets.
        const std::string scenario = R"({"protocol": "game", "hello": 64, "decode": true, "server": {)" + server +
                                     R"(}, "client": {)" + client + R"(}, "send": [)" + send + "]}";
        return ConnectGame(peer, scenario);
    }
    static bool LogContains(const std::string& part) {
        // The log list is shared, so the lock is held for the whole search.
        std::lock_guard<std::mutex> hold(gctest::LogLock());
        for (const std::string& line : gctest::LogLines()) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }
    static u32 Count(u32 msg) {
        u32 n = 0;
        for (const Broadcast& b : Seen())
            n += b.msg == msg;
        return n;
    }
};

// Writes each word as eight hex digits with the lowest byte first, the byte order of the wire.
// Hex({10, 11}) gives 0a0000000b000000.
std::string Hex(const std::vector<u32>& words) {
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (u32 w : words) {
        for (u32 i = 0; i < 4; ++i) {
            const u8 b = (u8)(w >> (8 * i));
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

std::string Json(const std::u16string& text) {
    std::string out = "\"";
    static const char digits[] = "0123456789abcdef";
    for (char16_t c : text) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(c >> shift) & 15];
    }
    return out + "\"";
}

}  // namespace

// A character stream as the server writes it (the peer's field lists from the message tables;
// points as two u32 words), decoded by the real message layer and handed to the clients.
TEST_F(ChCliStream, ScriptedStreamReachesTheClients) {
    const std::u16string coded = TextEncodeIdParams(500, {{1, 7}});
    std::ostringstream send;
    // The values follow the field lists below. Ids are decimal in the JSON and repeated in hex
    // beside each message. Floats are given as the integers of their bits: 1065353216 is 1.0 and
    // 1073741824 is 2.0. A word list takes two values, its count and then its bytes in hex.
    send << R"({"id": 89, "values": [5, 77, 0, 0, 8, 0, "Rowan"]},)"                        // 0x59 player
         << R"({"id": 159, "values": [0, 77, 1234]},)"                                      // 0x9f kind 0
         << R"({"id": 160, "values": [64, 78, 0, 5]},)"                                     // 0xa0 kind 64
         << R"({"id": 110, "values": [77, 1, 2, 3, 4, 5, 6, 7, 8, 9]},)"                    // 0x6e
         << R"({"id": 73, "values": [9, 1065353216, 1073741824, 3, 20, 0, "N", "T", "E", 1]},)"  // 0x49
         << R"({"id": 76, "values": [9, "Desc", "Goal"]},)"                                 // 0x4c
         << R"({"id": 93, "values": [)" << Json(coded) << R"(]},)"                          // 0x5d
         << R"({"id": 94, "values": [0, 3]},)"                                              // 0x5e
         << R"({"id": 218, "values": [77, 2, ")" << Hex({10, 11}) << R"(", 1, ")" << Hex({1}) << R"(", 1]},)"  // 0xda
         << R"({"id": 116, "values": [3, 10, 1, 2, 3, 4, 5, 1, 1, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25, "Vale"]},)"  // 0x74
         << R"({"id": 267, "values": ["ab"]}, {"id": 267, "values": ["cd"]}, {"id": 268, "values": [7]})";
    // The wire widths of the sent messages, which are narrower than the decoded records. For 218
    // that is a u32, two lists of up to eight words and a u8, which decode to 4 + 4 + 36 + 36 + 4
    // = 84 bytes, the size in the table above.
    const std::string server =
        R"("89": "u32 u32 u32 u8 u32 u32 s32", "159": "u32 u32 u32", "160": "u32 u32 u32 u32",)"
        R"("110": "u32 u32 u32 u32 u32 u32 u32 u32 u32 u32",)"
        R"("73": "u32 u32 u32 u16 u16 u32 s8 s8 s8 u16", "76": "u32 s128 s128", "93": "s122", "94": "u16 u8",)"
        R"("218": "u32 w8 w8 u8",)"
        R"("116": "u16 u8 u8 u8 u32 u32 u8 u8 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 u32 s32",)"
        R"("267": "s122", "268": "u32")";
    // Player 5's character, 77, is in view before the stream starts.
    float4 rect{0, 0, 20000, 20000};
    AgentSetWorldRect(&rect);
    CharDesc rowan;
    // The class id encodes the player number as an offset from the base, which is what ties agent
    // 77 to player 5.
    rowan.classId = CHAR_CLASS_PLAYER_BASE + 5;
    ASSERT_NE(AddCharAgent(77, rowan), nullptr);
    gctest::CPeer peer;
    ASSERT_NE(Connect(peer, server, send.str(), R"("30": "u16", "31": "u16", "86": "u16 u32", "99": "")"), nullptr);
    // The long text comes from the last message of the script. Messages are handled in order, so
    // once it has been seen the effects of all the earlier ones can be checked.
    ASSERT_TRUE(PumpUntil([] { return Count(UI_MSG_GADGET_LONG_TEXT) == 1; }));

    EXPECT_EQ(CharCliPlayerGetAgent(5), 77u);
    EXPECT_EQ(std::u16string(CharCliPlayerGetCharName(5)), u"Rowan");
    // 0x9f with kind 0 sets the model override of the agent, while 0xa0 with kind 64 records its
    // agent in a field of its own, checked next.
    EXPECT_EQ(CharCliAgentGetModelOverride(77), 1234u);
    EXPECT_EQ(CharCliGetKind64Agent(), 78u);
    // The equipment words are not stored in plain record order: the fifth of the nine values lands
    // in slot 3, while the ninth stays in slot 8.
    EXPECT_EQ(CharCliAgentGetEquipment(77, 3), 5u);  // record slot 4
    EXPECT_EQ(CharCliAgentGetEquipment(77, 8), 9u);
    EXPECT_FALSE(LogContains("dropped"));
    CharCliQuestDesc desc{};
    // The entry from 0x49 and 0x4c is kept in the challenge list, as the count below shows, yet
    // the quest getters find it by the same id 9.
    ASSERT_EQ(CharCliQuestGetDesc(9, &desc), 1u);
    EXPECT_EQ(std::u16string(desc.description), u"Desc");
    EXPECT_EQ(std::u16string(desc.objectives), u"Goal");
    CharCliQuestInfo info{};
    ASSERT_EQ(CharCliQuestGetInfo(9, &info), 1u);
    EXPECT_EQ(std::u16string(info.name), u"N");
    EXPECT_EQ(std::u16string(info.text), u"T");
    ASSERT_EQ(ChCliGetContext()->challenges.Count(), 1u);
    const CharCliMapPoint& marker = ChCliGetContext()->challenges[0].marker;
    EXPECT_EQ(marker.x, 1.0f);
    EXPECT_EQ(marker.y, 2.0f);
    EXPECT_EQ(marker.plane, 3u);
    // 0x5d only delivers the text and 0x5e completes it, so the pair leads to a single broadcast.
    EXPECT_EQ(Count(0x1000007f), 1u);  // the chat text
    u32 skill = 0, copy = 0;
    CharCliSkillGetHotKey(77, 1, &skill, &copy);
    EXPECT_EQ(skill, 11u);
    // The same rule as in the direct handler test, here after real decoding: the second list holds
    // one element, so only key 0 has a copy.
    EXPECT_EQ(copy, 0u);  // past the second list's count
    CharCliSkillGetHotKey(77, 0, &skill, &copy);
    EXPECT_EQ(copy, 1u);
    EXPECT_EQ(Count(UI_MSG_SKILL_BAR), 1u);
    const CharCliHeroData* hero = CharCliHeroGetData(3);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(std::u16string(hero->name), u"Vale");
    EXPECT_EQ(hero->appearanceB[4], 25u);
    for (const Broadcast& b : Seen()) {
        if (b.msg == UI_MSG_GADGET_LONG_TEXT) {
            EXPECT_EQ(b.words, std::vector<u32>{7});
            EXPECT_EQ(b.text, u"abcd");
        }
    }

    // The player's requests go back on the same connection: in an outpost a hero kick of 38 (one
    // past the hero table) is sent as it is, a hero add and the appearance of a released hero too.
    CharCliHeroKick(38);
    CharCliHeroAdd(5);
    CharCliHeroRelease(5);
    CiSendSkipRequest();  // through the cinematic table
    // Sends what the requests have queued; the peer can report them only after they have gone out.
    MsgConnFlushPending(GcGameCmdGetConn());
    std::vector<std::string> lines;
    // Reads at most nine lines, which leaves room for four unrelated ones beside the five
    // expected. An empty line means that none arrived, and ends the test.
    for (int n = 0; n < 9 && lines.size() < 5; ++n) {
        const std::string line = PeerLine(peer, "recv ");
        ASSERT_FALSE(line.empty());
        // Finding the text at position 0 makes this a prefix test. The space and comma are part of
        // it, so id 10 does not also match an id such as 100.
        if (line.rfind("{\"id\": 10,", 0) != 0 && line.rfind("{\"id\": 11,", 0) != 0)  // the client report
            lines.push_back(line);
    }
    // Four calls give five messages, because releasing a hero sends both the kick, 31, and the
    // appearance, 86. The order must match the order of the calls.
    EXPECT_EQ(lines, (std::vector<std::string>{"{\"id\": 31, \"values\": [38]}", "{\"id\": 30, \"values\": [5]}",
                                               "{\"id\": 31, \"values\": [5]}", "{\"id\": 86, \"values\": [5, 0]}",
                                               "{\"id\": 99, \"values\": []}"}));
}

namespace {

// Something in every member of the context that owns memory.
void FillContext() {
    const u32 words[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CharCliAcctNameCreate(u"Account", words);
    CharCliUnlockSet(3, 1, 0);
    CharCliTitleTierSet(2, words, u"\x0159");
    CharCliTitleSet(1, words, u"Title", u"Second");
    CharCliCharInfo info{};
    CharCliPlayerSet(5, 77, &info, u"Rowan");
    CharCliMonsterClassSet(2, &info, u"\x0151");
    CharCliMonsterClassSetCompositeIds(2, 2, words);
    const CharCliMapPoint point{1, 2, 0, 0};
    CharCliMarkerSet(4, &point, 1, 2, 3, u"Marker");
    CharCliAgentSetName(77, u"\x0154");
    const u32 skills[2] = {10, 11}, copies[2] = {0, 0};
    CharCliSkillSetBar(40, 2, skills, copies, 1);
    CharCliSkillPendingAdd(40, 10, 0);
    CharCliSkillSetFirstBits(2, words);
    CharCliSkillSetCopies(10, 3);
    CharCliScoreSetAll(1, 1, CHAR_SCORE_VALUES, words);
    CharCliProfessionSet(12, 1, 0, 0);
    CharCliAttribCreate(12, 10, 0);
    CharCliAttribRaise(12, 0);
    CharCliPetAdd(50, 77, u"Pet", 1, 2, 0);
    CharCliHeroDataAdd(3, 10, words, 2, skills, 1, 0, 0, nullptr, nullptr, nullptr);
    CharCliHeroActivate(3, 60, 1, 0);
    CharCliSetPlayerNameOverride(u"\x0150");
    CharCliMoraleSet(77, 5);
    CharCliMissionMark(3, 1);
    CharCliMissionSetStatus(2, 1);
    CharCliAgentSetValue(77, 9);
    const u32 dims[2] = {32, 1};
    CharCliMapInitBegin(dims, 0);
    CharCliTrackedAgentAdd(77);
    CharCliQuestAdd(1, 0, u"Quest");
    CharCliChallengeAdd(9, 0, u"N", u"T", u"E", 0);
    CharCliChallengeSetDesc(9, u"Desc", u"Goal");
    CharCliChallengeComplete(8);
    CharCliBuffSourceAdd(1, 77, 10, 1, 100);
    CharCliBuffTargetAdd(77, 1, 10, 1, 101);
    CharCliTextListAdd(u"Line", 1);
    CharCliDisplayAdd(80, 77, CHAR_CLASS_MONSTER_BASE + 2);
    CharCliValueApplyRange(77, 0, 100);
    CharCliScoreAppend(2, words);
    CharCliReportsAdd(1, 2, 3, 4);
    CharCliMapInitBegin(dims, 8);  // a download in progress
    CharCliAccumAppend0(2, words);
    CharCliAccumAppend1(2, words);
    CharCliTextAppend(u"Text");
    CharCliText2Append(u"Text2");
    CharCliObserveMarker(4);  // ranks now and again in five seconds on the agent clock
}

}  // namespace

// Filled, reset, filled again and destroyed: the leak sanitizer sees nothing left, and every array
// ends without storage.
TEST_F(ChCliRecvHandlers, TeardownReleasesEverything) {
    FillContext();
    // Filling again after the reset proves that the reset leaves a usable context, and that the
    // next owner of each member starts from nothing.
    CharCliContextReset();
    FillContext();
    ChCliContext* context = Context();
    // Samples the filled state first; without it, the checks for empty arrays would also pass if
    // the fill had done nothing.
    EXPECT_GT(context->players.Count(), 0u);
    EXPECT_GT(context->says.titles.Count(), 0u);
    EXPECT_GT(context->skill.states.Count(), 0u);
    // The observed marker has started a timer that refers to memory inside the context, so
    // destruction must take it off the clock before that memory is reused.
    EXPECT_TRUE(AgentTimerIsSet(&context->observer.timer));
    // Only the destructor runs; the storage itself stays, so the members can be inspected and the
    // slot filled again at the end of the test.
    context->~ChCliContext();
    EXPECT_FALSE(AgentTimerIsSet(&context->observer.timer));
    EXPECT_EQ(context->acctNameData, nullptr);
    EXPECT_EQ(context->nameOverride, nullptr);
    // Looks at the address, the reserved size and the count, because an array that was merely
    // cleared has a count of 0 but still holds its storage.
    const auto empty = [](const auto& array) { return !array.Ptr() && !array.Alloc() && !array.Count(); };
    EXPECT_TRUE(empty(context->players));
    EXPECT_TRUE(empty(context->monsters));
    EXPECT_TRUE(empty(context->markers));
    EXPECT_TRUE(empty(context->agents));
    EXPECT_TRUE(empty(context->sounds));
    EXPECT_TRUE(empty(context->skill.states));
    EXPECT_TRUE(empty(context->skill.m_inventoryCountSortArray));
    EXPECT_TRUE(empty(context->score.teams));
    EXPECT_TRUE(empty(context->hero.pool));
    EXPECT_TRUE(empty(context->hero.pets));
    EXPECT_TRUE(empty(context->observer.teams));
    EXPECT_TRUE(empty(context->mapBits));
    EXPECT_TRUE(empty(context->quests));
    EXPECT_TRUE(empty(context->challenges));
    EXPECT_TRUE(empty(context->buff.states));
    EXPECT_TRUE(empty(context->says.textList));
    EXPECT_TRUE(empty(context->attrib.states));
    EXPECT_TRUE(empty(context->displays));
    EXPECT_TRUE(empty(context->values));
    EXPECT_TRUE(empty(context->says.text));
    EXPECT_TRUE(empty(context->accumMapInitData));
    EXPECT_EQ(context->unlockBits.Count(), 0u);
    EXPECT_EQ(context->unlockBits.Words(), nullptr);
    // The slot holds a fresh context again for the fixture's own end.
    ::new (context) ChCliContext;
}

// File id 0 names no file: the file client asserts on a request for it, so the message is dropped
// with a line before the id reaches the list or the downloader.
TEST_F(ChCliRecvHandlers, ADownloadOfFileIdZeroIsDropped) {
    DownloadCreate(false);  // the requests go nowhere
    const ChCliRecv6A m{0x6a, 0};
    Dispatch(m);
    EXPECT_EQ(Context()->downloads.Count(), 0u);
    EXPECT_EQ(Errors("file id 0"), 1u);
    DownloadCreate(true);
}

// Download list entries from the server are bounded: one past the cap is dropped with a line.
TEST_F(ChCliRecvHandlers, DownloadListIsCapped) {
    DownloadCreate(false);  // the requests go nowhere
    // Starts at 1 because id 0 is refused for a reason of its own, and goes one past the cap so
    // that exactly one entry is dropped.
    for (u32 id = 1; id <= CHAR_DOWNLOADS_MAX + 1; ++id) {
        const ChCliRecv6A m{0x6a, id};
        Dispatch(m);
    }
    EXPECT_EQ(Context()->downloads.Count(), CHAR_DOWNLOADS_MAX);
    EXPECT_EQ(Errors("download list is full"), 1u);
    const ChCliRecv6A again{0x6a, 5};  // one already listed is no new entry
    Dispatch(again);
    // The count staying at 1 shows that a listed id is recognised before the cap is tested, even
    // when the list is full.
    EXPECT_EQ(Errors("download list is full"), 1u);
    DownloadCreate(true);
}

// The lists kept per agent take agent ids below the per-agent table limit only: one at the limit is
// dropped with a line, so a server naming ever new ids cannot grow them without bound, while an id
// below it is listed.
TEST_F(ChCliRecvHandlers, AgentListsTakeNoIdPastThePerAgentLimit) {
    ChCliRecv73 hero{};  // a pooled hero for the activations
    hero.id = 0x73, hero.value1 = 3, hero.value2 = 10;
    Dispatch(hero);
    ChCliContext* c = Context();
    // Morale is counted by probing the ids just below the limit and the limit itself. Each row
    // uses the next lower id, so the morale row, the tenth, uses the limit minus 10. The window
    // reaches down to the limit minus 16; further rows placed before this one must not push it
    // out.
    const auto morales = [] {
        u32 n = 0;
        for (u32 a = CHAR_CLI_AGENT_LIMIT - 16; a <= CHAR_CLI_AGENT_LIMIT; ++a)
            n += CharCliMoraleGet(a) != 0;
        return n;
    };
    struct Row {
        const char*               what;
        std::function<void(u32)>  send;
        std::function<u32()>      count;
    };
    // Each row pairs a message that names an agent with the count of the list it should grow. A
    // message that starts to keep an entry per agent belongs here.
    const Row rows[] = {
        {"displays 0xaa", [&](u32 a) { Dispatch(ChCliRecvAA{0xaa, a, 2, CHAR_CLASS_MONSTER_BASE + 1}); },
         [&] { return c->displays.Count(); }},
        {"tracked 0x71", [&](u32 a) { Dispatch(ChCliRecv71{0x71, a}); }, [&] { return c->trackedAgents.Count(); }},
        {"attributes 0x37", [&](u32 a) { Dispatch(ChCliRecv37{0x37, a, 5, 0}); }, [&] { return c->attrib.states.Count(); }},
        {"professions 0xb7", [&](u32 a) { Dispatch(ChCliRecvB7{0xb7, a, 1, 2, 0}); },
         [&] { return c->attrib.professions.Count(); }},
        {"buff sources 0x3f", [&](u32 a) { Dispatch(ChCliRecv3F{0x3f, 1, a, 10, 0, 1}); }, [&] { return c->buff.states.Count(); }},
        {"buff targets 0x41", [&](u32 a) { Dispatch(ChCliRecv41{0x41, a, 1, 10, 0, 2}); }, [&] { return c->buff.states.Count(); }},
        {"timed buffs 0x42", [&](u32 a) { Dispatch(ChCliRecv42{0x42, a, 10, 0, 3, 1.0f}); }, [&] { return c->buff.states.Count(); }},
        {"heroes 0x72", [&](u32 a) { Dispatch(ChCliRecv72{0x72, 3, a, 0, 0}); }, [&] { return c->hero.active.Count(); }},
        {"pets 0xb2", [&](u32 a) { Dispatch(ChCliRecvB2{0xb2, a, 1, u"Pet", 0, 0, 0}); }, [&] { return c->hero.pets.Count(); }},
        {"morale 0x9c", [&](u32 a) { Dispatch(ChCliRecv9C{0x9c, a, 7}); }, morales},
        {"skill bars 0xda", [&](u32 a) { Dispatch(ChCliRecvDA{0xda, a, 0, {}, 0, {}, 1}); },
         [&] { return c->skill.states.Count(); }},
    };
    // Decremented before each use, so the first row sends the highest accepted id, the limit minus
    // 1.
    u32 below = CHAR_CLI_AGENT_LIMIT;
    for (const Row& r : rows) {
        const u32 before = r.count();
        // Cleared for each row, so the error counts below belong to this row alone.
        m_rec.errors.clear();
        r.send(CHAR_CLI_AGENT_LIMIT);
        EXPECT_EQ(r.count(), before) << r.what;
        EXPECT_EQ(Errors("per-agent table limit"), 1u) << r.what;
        r.send(--below);  // a fresh id for each row: the buff rows share one list
        EXPECT_EQ(r.count(), before + 1) << r.what;
        // Still just the line from the refused id: the accepted one must not log anything,
        // whatever the wording.
        EXPECT_EQ(m_rec.errors.size(), 1u) << r.what;
    }
}

// The challenge and quest lists are bounded: a new id past the cap is dropped with a line, while an
// id already listed is still updated.
TEST_F(ChCliRecvHandlers, ChallengeAndQuestListsAreCapped) {
    for (u32 id = 1; id <= CHAR_CHALLENGES_MAX; ++id) {
        ChCliRecv50 m{};
        m.id = 0x50, m.value1 = id;
        Dispatch(m);
    }
    // Both messages that can create a challenge are tried with a new id, 0x50 here and 0x49 below,
    // so the cap has to hold on either path and two lines are expected.
    ChCliRecv50 add{};
    add.id = 0x50, add.value1 = CHAR_CHALLENGES_MAX + 1;
    Dispatch(add);
    ChCliRecv49 set{};
    set.id = 0x49, set.value1 = CHAR_CHALLENGES_MAX + 2;
    Dispatch(set);
    EXPECT_EQ(Context()->challenges.Count(), CHAR_CHALLENGES_MAX);
    EXPECT_EQ(Errors("the challenge list is full"), 2u);
    // Id 7 came in with the filling loop, so the lookup finds it and the cap does not apply; the
    // error count stays at 2.
    set.value1 = 7, set.value4 = 3;  // listed: updated
    Dispatch(set);
    EXPECT_EQ(Errors("the challenge list is full"), 2u);

    // Quests are filled to one past their cap in a single loop, so the last id alone is refused.
    for (u32 id = 1; id <= CHAR_QUESTS_MAX + 1; ++id) {
        ChCliRecvBB m{};
        m.id = 0xbb, m.value1 = id;
        Dispatch(m);
    }
    EXPECT_EQ(Context()->quests.Count(), CHAR_QUESTS_MAX);
    EXPECT_EQ(Errors("the quest list is full"), 1u);
}
