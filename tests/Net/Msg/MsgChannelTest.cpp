// Layout validation and the channel registry. The layouts are the program's own data, so a
// broken rule is an assertion: the death tests check that behaviour.
#include "Net/Msg/MsgChannel.h"
#include "MsgFieldKit.h"

#include <gtest/gtest.h>

#include <vector>

using msgtest::W;

namespace {

// Registration asserts on a null dispatch, so receive definitions need some handler; these tests
// send no message through it.
int Accept(const void*, void*) { return 1; }

}  // namespace

// The size is that of the decoded message: 4 bytes of id, then integers widened to 4 bytes, blocks
// at their exact length and strings at 2 bytes a character. A variable array takes a 4-byte count
// plus its maximum, so 10 elements with size parameter 2 need 4 + 40. A struct array takes a count
// plus one item more than its maximum: 4 + 4 + 5 * 4 = 28 for up to four u32 items.
TEST(MsgChannel, ValidLayoutsGiveTheirDecodedSize) {
    struct Row {
        std::vector<u32> layout;
        // Bounds a single field, not the message: a 512-byte block passes with limit 512 though
        // the total is 516.
        u32              limit;
        u32              size;
    };
    const Row rows[] = {
        {{7}, 512, 4},  // the id alone
        {{7, W(MSG_FIELD_VARCOUNT, 0, 16), W(MSG_FIELD_VAR, 0, 0)}, 512, 4 + 4 + 16},
        {{7, W(MSG_FIELD_VARCOUNT, 2, 10), W(MSG_FIELD_VARB, 0, 0)}, 512, 4 + 4 + 40},
        {{7, MsgFieldString(64)}, 512, 4 + 128},
        {{7, W(MSG_FIELD_STRUCT, 0, 4), W(MSG_FIELD_U32, 0, 0)}, 512, 28},
        {{7, W(MSG_FIELD_U32, 0, 0), W(MSG_FIELD_U32B, 0, 0), W(MSG_FIELD_U32X2, 0, 0), W(MSG_FIELD_U32X3, 0, 0)},
         512, 4 + 4 + 4 + 8 + 12},
        {{7, W(MSG_FIELD_INT, 0, 1), W(MSG_FIELD_INTB, 0, 4), W(MSG_FIELD_BLOCK, 0, 3), W(MSG_FIELD_BLOCKB, 0, 20)},
         512, 4 + 4 + 4 + 3 + 20},
        {{7, W(MSG_FIELD_BLOCK, 0, 512)}, 512, 4 + 512},
        {{7, W(MSG_FIELD_BLOCK, 0, 600)}, 4096, 4 + 600},  // a receive layout's limit
        {{7, MsgFieldString(256)}, 512, 4 + 512},
        {{7, W(MSG_FIELD_U32, 0, 0), W(MSG_FIELD_STRUCT, 0, 128), W(MSG_FIELD_INT, 0, 2), W(MSG_FIELD_VARCOUNT, 0, 8),
          W(MSG_FIELD_VAR, 0, 0)},
         4096, 4 + 4 + 4 + 129 * (4 + 4 + 8)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.size, MsgChannelValidate(row.layout.data(), (u32)row.layout.size(), row.limit))
            << row.layout.size();
}

// The texts are regular expressions searched in the assertion's message, hence the escaped
// brackets. Those ending in && hold the start of a range check, so zero and too large values can
// match the same text, as with struct counts 0 and 129.
TEST(MsgChannelDeathTest, BrokenLayoutsAssertTheirRule) {
    struct Row {
        std::vector<u32> layout;
        u32              limit;
        const char*      text;
    };
    // A VARCOUNT must be followed directly by its VAR, and a VAR needs one before it. The last two
    // rows pass the checks of their single fields and fail on the sum: 4 + 4096 + 4096 = 8196, and
    // 4 + 4 + 129 * 64 = 8264.
    const Row rows[] = {
        {{7, W(MSG_FIELD_VAR, 0, 0)}, 512, "lastFieldMaxVarBytes && "},
        {{7, W(MSG_FIELD_VARCOUNT, 0, 4)}, 512, "!lastFieldMaxVarBytes"},
        {{7, W(MSG_FIELD_VARCOUNT, 0, 4), W(MSG_FIELD_VARCOUNT, 0, 4), W(MSG_FIELD_VAR, 0, 0)}, 512, "!lastFieldMaxVarBytes"},
        {{7, W(MSG_FIELD_VARCOUNT, 0, 4), W(MSG_FIELD_U32, 0, 0)}, 512, "!lastFieldMaxVarBytes"},
        {{7, W(MSG_FIELD_VARCOUNT, 0, 600), W(MSG_FIELD_VAR, 0, 0)}, 512, "currFieldMaxVarBytes && "},
        {{7, MsgFieldString(63)}, 512, "strChars & "},
        {{7, MsgFieldString(258)}, 512, "strChars && "},
        {{7, W(MSG_FIELD_STRING, 0, 64)}, 512, "sizeof\\(wchar\\)"},
        {{7, W(MSG_FIELD_STRUCT, 0, 4), W(MSG_FIELD_U32, 0, 0), W(MSG_FIELD_STRUCT, 0, 4), W(MSG_FIELD_U32, 0, 0)}, 512,
         "!structCmdStartBytes"},
        {{7, W(MSG_FIELD_STRUCT, 0, 4)}, 512, "structItemBytes"},
        {{7, W(MSG_FIELD_STRUCT, 0, 129), W(MSG_FIELD_U32, 0, 0)}, 512, "structMaxCount && "},
        {{7, W(MSG_FIELD_STRUCT, 0, 0), W(MSG_FIELD_U32, 0, 0)}, 512, "structMaxCount && "},
        {{7, W(MSG_FIELD_INT, 0, 5)}, 512, "cmdBytes <= sizeof\\(dword\\)"},
        {{7, W(MSG_FIELD_INT, 0, 0)}, 512, "cmdBytes && "},
        {{7, W(MSG_FIELD_BLOCK, 0, 600)}, 512, "cmdBytes && "},  // a send layout's limit
        {{7, W(13, 0, 0)}, 512, "No valid case for switch variable 'cmds\\[i\\]'"},
        {{7, W(MSG_FIELD_BLOCK, 0, 4096), W(MSG_FIELD_BLOCK, 0, 4096)}, 4096, "bytes <= MSG_MAX_BUFFER_SIZE"},
        {{7, W(MSG_FIELD_STRUCT, 0, 128), W(MSG_FIELD_BLOCK, 0, 64)}, 4096, "bytes <= MSG_MAX_BUFFER_SIZE"},
    };
    for (const Row& row : rows)
        EXPECT_DEATH(MsgChannelValidate(row.layout.data(), (u32)row.layout.size(), row.limit), row.text)
            << row.text;
}

// Lookups hand back the registered arrays themselves, as the pointer comparisons show, so layouts
// must outlive the channel; here they are static. Unregistering hides the channel from later
// acquires but leaves a held one usable.
TEST(MsgChannel, RegistryLookupsAndReferences) {
    static const u32 send2[] = {2, W(MSG_FIELD_U32, 0, 0)};
    static const u32 send5[] = {5};
    static const u32 recv3[] = {3, W(MSG_FIELD_BLOCK, 0, 600)};
    static const u32 recv9[] = {9, W(MSG_FIELD_U32, 0, 0)};
    const MsgSendDef sends[] = {{send2, 2}, {send5, 1}};
    const MsgRecvDef recvs[] = {{recv3, 2, Accept}, {recv9, 2, Accept}};
    const u32 protocol = 0x41;
    MsgChannelRegister(protocol, nullptr, sends, 2, recvs, 1);
    MsgChannelRegister(protocol, nullptr, nullptr, 0, recvs + 1, 1);  // a second module adds to the channel

    u32 largest = 0;
    MsgChannel* channel = MsgChannelAcquire(protocol, nullptr, &largest);
    ASSERT_NE(nullptr, channel);
    // Set by recv3, whose id and 600-byte block outweigh the other layouts of 8 bytes or less.
    EXPECT_EQ(4u + 600u, largest);
    EXPECT_EQ(send2, MsgChannelGetSendDef(channel, 2)->fields);
    EXPECT_EQ(send5, MsgChannelGetSendDef(channel, 5)->fields);
    EXPECT_EQ(recv3, MsgChannelGetRecvDef(channel, 3)->fields);
    EXPECT_EQ(recv9, MsgChannelGetRecvDef(channel, 9)->fields);
    EXPECT_EQ(nullptr, MsgChannelGetRecvDef(channel, 4));    // an empty entry
    EXPECT_EQ(nullptr, MsgChannelGetRecvDef(channel, 10));   // beyond the table
    EXPECT_EQ(nullptr, MsgChannelGetRecvDef(channel, 0xFFFF));
    EXPECT_EQ(nullptr, MsgChannelAcquire(protocol + 1, nullptr, &largest));
    EXPECT_EQ(nullptr, MsgChannelAcquire(protocol, &largest, &largest));  // another owner key

    // Unregistered while in use: the connection's reference keeps it until its release.
    MsgChannelUnregister(protocol, nullptr);
    EXPECT_EQ(nullptr, MsgChannelAcquire(protocol, nullptr, &largest));
    EXPECT_EQ(recv9, MsgChannelGetRecvDef(channel, 9)->fields);
    // Gives back the last reference, so channel must not be used after this.
    MsgChannelRelease(channel);
}

// The calls run in child processes, so these registrations don't reach the other tests or the next
// statement.
TEST(MsgChannelDeathTest, RegistrationMisuseAsserts) {
    static const u32 send1[] = {1};
    static const u32 big[] = {2, W(MSG_FIELD_BLOCK, 0, 600)};
    const MsgSendDef one[] = {{send1, 1}};
    const MsgSendDef bigSend[] = {{big, 2}};
    const MsgRecvDef noDispatch[] = {{send1, 1, nullptr}};
    // Id 1 already has its entry. Registering twice is fine as long as the ids are new, as in the
    // lookup test.
    EXPECT_DEATH(
        {
            MsgChannelRegister(0x42, nullptr, one, 1, nullptr, 0);
            MsgChannelRegister(0x42, nullptr, one, 1, nullptr, 0);
        },
        "!dst->count");
    EXPECT_DEATH(MsgChannelRegister(0x43, nullptr, bigSend, 1, nullptr, 0), "cmdBytes && ");
    EXPECT_DEATH(MsgChannelRegister(0x44, nullptr, nullptr, 0, noDispatch, 1), "src->dispatch");
    // Only the registry may hold a reference while definitions are added, so modules have to
    // register before a connection acquires the channel. Even an empty registration is refused.
    EXPECT_DEATH(
        {
            MsgChannelRegister(0x45, nullptr, one, 1, nullptr, 0);
            MsgChannelAcquire(0x45, nullptr, nullptr);
            MsgChannelRegister(0x45, nullptr, nullptr, 0, nullptr, 0);
        },
        "channel->GetRefCount\\(\\) == 1");
    // A send id past the table asserts, where the lookup of such a receive id gives nullptr.
    EXPECT_DEATH(
        {
            MsgChannelRegister(0x46, nullptr, one, 1, nullptr, 0);
            MsgChannel* channel = MsgChannelAcquire(0x46, nullptr, nullptr);
            MsgChannelGetSendDef(channel, 7);
        },
        "messageId < channel->m_sendMsgs.Count\\(\\)");
}
