// Tabard pictures: the cache's shared entries and ids, its key hash against a Python version of
// the table hash, the controls sharing one material, the picture's rectangle and the measure.
#include "Support/PythonOracle.h"
#include "Support/UiCtlTestUtil.h"

#include "Base/Rtl/HashKey.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Guild/Cli/GuildCliContext.h"
#include "Ui/UiTabard.h"

#include <memory>
#include <sstream>
#include <vector>

namespace {

using uitest::UiTest;

// The key starts zeroed, and the guild tabard is filled in only for a nonzero emblem. Two calls
// with the same arguments therefore give keys with equal bytes, and emblem 0 leaves the tabard
// part zero.
UiTabardKey MakeKey(u32 team, u32 flags, u32 emblem) {
    UiTabardKey key{};
    key.teamColorId = team;
    key.flags       = flags;
    if (emblem)
        key.tabard = GuildTabard{1, 2, 3, 0, 4, emblem, 5};
    return key;
}

class UiTabardTest : public UiTest {
protected:
    // The set goes in as the control's creation argument. The control call takes a plain void
    // pointer, hence the cast that drops const; null makes a control without a tabard.
    FrameId Tabard(const UiTabardSet* set, float2 size, u32 style = 0) {
        return Control(root, 1, UiTabardProc, {10, 10}, size, style, (void*)set);
    }
};

TEST_F(UiTabardTest, EqualKeysShareAnEntryAndFreedIdsComeBackLastFreedFirst) {
    // b and c differ in one flag only, so an entry shared between them would show that the flags
    // had been left out of the key comparison.
    const UiTabardKey a = MakeKey(3, UI_TABARD_NO_GUILD, 0), b = MakeKey(0, 0, 9), c = MakeKey(0, UI_TABARD_LOW_RES, 9);
    const u32 idA = UiTabardAcquire(&a);
    EXPECT_EQ(1u, idA) << "id 0 means no tabard";
    EXPECT_EQ(idA, UiTabardAcquire(&a));
    EXPECT_EQ(2u, UiTabardGet(idA)->m_refCount);
    const u32 idB = UiTabardAcquire(&b), idC = UiTabardAcquire(&c);
    EXPECT_EQ(2u, idB);
    EXPECT_EQ(3u, idC) << "the resolution flag makes another key";
    EXPECT_EQ(3u, UiTabardGetCount());
    UiTabardRelease(idA);
    EXPECT_EQ(3u, UiTabardGetCount()) << "still held once";
    // This second release drops the last reference to id 1, and the next line frees id 3. The free
    // ids are then handed out in reverse: a, which held 1, now gets 3, and c gets 1.
    UiTabardRelease(idA);
    UiTabardRelease(idC);
    EXPECT_EQ(1u, UiTabardGetCount());
    EXPECT_EQ(idC, UiTabardAcquire(&a)) << "the last freed id first";
    EXPECT_EQ(idA, UiTabardAcquire(&c));
    // The death test runs its call in a child process, so the three entries held here are
    // untouched and can still be released below.
    EXPECT_DEATH(UiTabardGet(0), "m_idMgr.Validate\\(tabardId\\)");
    for (u32 id : {idB, idC, idA})
        UiTabardRelease(id);
    EXPECT_EQ(0u, UiTabardGetCount());
}

TEST_F(UiTabardTest, TheKeyHashIsTheTableHashOverItsThirtySixBytes) {
    // The keys cover a zero tabard, a team colour, a guild tabard and values that fill the high
    // bytes, so that a wrong byte order or a skipped field would change at least one hash.
    const UiTabardKey keys[] = {MakeKey(0, UI_TABARD_NO_GUILD, 0), MakeKey(7, UI_TABARD_OVERLAY, 0), MakeKey(0, 0, 200),
                                MakeKey(0xFFFFFFFF, 0x7, 0xABCDEF)};
    std::ostringstream script;
    script << "T = [";
    for (u32 v : HASH_KEY_TABLE)
        script << v << ",";
    script << "]\nkeys = [";
    for (const UiTabardKey& key : keys) {
        script << "bytes([";
        // The hash runs over the raw memory of the key, so the script gets its bytes in memory
        // order and not its fields as numbers.
        const u8* bytes = (const u8*)&key;
        for (u32 i = 0; i < sizeof(key); ++i)
            script << (u32)bytes[i] << ",";
        script << "]),";
    }
    // Python integers don't wrap, so the mask after each step stands in for u32 overflow. It also
    // keeps h >> 24 within 0 to 255, the range of a byte index.
    script << "]\nfor k in keys:\n"
              "    h = 0x325D1EAE\n"
              "    for c in k:\n"
              "        h = (h + (T[h >> 24] ^ T[c] ^ (h >> 6))) & 0xFFFFFFFF\n"
              "    print(h)\n";
    const std::vector<std::string> lines = PythonOracleRun(script.str());
    ASSERT_EQ(std::size(keys), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(std::stoul(lines[i]), THashKeyVal<UiTabardKey>::Hash(keys[i])) << i;
}

TEST_F(UiTabardTest, ControlsOfOneTabardShareItsMaterialWhileEitherLives) {
    const GuildTabard tabard{1, 2, 3, 0, 4, 5, 6};
    const UiTabardSet set{0, &tabard};
    // Different shapes for the two controls show that the size belongs to the control's own quad
    // and not to the shared entry.
    const FrameId     first = Tabard(&set, {100, 100}), second = Tabard(&set, {40, 200});
    Pump();
    ASSERT_EQ(1u, UiTabardGetCount());
    ASSERT_EQ(1u, LayerCount(first, UI_TABARD_LAYER));
    ASSERT_EQ(1u, LayerCount(second, UI_TABARD_LAYER));
    const CIGrMaterial* material = MaterialOf(LayerModel(first, UI_TABARD_LAYER, 0));
    EXPECT_EQ(material, MaterialOf(LayerModel(second, UI_TABARD_LAYER, 0)));
    // 100 x 100: a 50 x 100 picture centred across; 40 x 200: 40 x 80 centred up and down.
    const float4 a = QuadRect(LayerModel(first, UI_TABARD_LAYER, 0));
    EXPECT_FLOAT_EQ(25, a.x0);
    EXPECT_FLOAT_EQ(75, a.x1);
    EXPECT_FLOAT_EQ(0, a.y0);
    EXPECT_FLOAT_EQ(100, a.y1);
    // The width limits this one: 40 across gives 80 high, and the 120 left over is split into 60
    // above and 60 below, so the quad runs from 60 to 140.
    const float4 b = QuadRect(LayerModel(second, UI_TABARD_LAYER, 0));
    EXPECT_FLOAT_EQ(0, b.x0);
    EXPECT_FLOAT_EQ(40, b.x1);
    EXPECT_FLOAT_EQ(60, b.y0);
    EXPECT_FLOAT_EQ(140, b.y1);

    // The same tabard again keeps the entry and its material.
    FrameSendMessage(first, TABARD_MSG_SET, (void*)&set, nullptr);
    Pump();
    EXPECT_EQ(material, MaterialOf(LayerModel(first, UI_TABARD_LAYER, 0)));
    FrameDestroy(first);
    Pump();
    EXPECT_EQ(1u, UiTabardGetCount());
    // Without the invalidation the second control could pass by keeping the quad it had already
    // built; this makes it produce its content again after the first control has gone.
    FrameContentInvalidate(second);
    Pump();
    EXPECT_EQ(material, MaterialOf(LayerModel(second, UI_TABARD_LAYER, 0))) << "kept for the other control";
    const UiTabardSet team{4, nullptr};
    FrameSendMessage(second, TABARD_MSG_SET, (void*)&team, nullptr);
    // Checked before the next Pump on purpose: the message itself must swap the entries. A count
    // of 2 here would mean that the old tabard was still held.
    EXPECT_EQ(1u, UiTabardGetCount()) << "the old tabard went once the new one was held";
    Pump();
    EXPECT_NE(material, MaterialOf(LayerModel(second, UI_TABARD_LAYER, 0)));
    FrameDestroy(second);
    EXPECT_EQ(0u, UiTabardGetCount());
}

// Style 0x1000 follows the player's own guild: nothing while the guild has no tabard (status
// below 20), its tabard once the guild notice reports one, a changed tabard at the next notice.
TEST_F(UiTabardTest, TheOwnGuildStyleShowsTheOwnGuildsTabardFromItsNotices) {
    GuCliContext* guild = GuildCliGetContext();
    // Slots 0 and 1 stay null; only index 2, the own guild, has an object behind it.
    guild->table.guilds.resize(3);
    guild->table.guilds[2] = std::make_unique<GuildClient::Guild>();
    GuildClient::Guild& own = *guild->table.guilds[2];
    own.status = 19;
    own.tabard = GuildTabard{1, 2, 3, 0, 4, 77, 5};
    guild->ownIndex = 2;
    // The guild context outlives this test. A failed ASSERT returns from the test early, so the
    // reset sits in a destructor, which runs on that way out too. Clearing the list also destroys
    // the guild that own refers to.
    struct Cleanup {
        GuCliContext* guild;
        ~Cleanup() {
            guild->table.guilds.clear();
            guild->ownIndex = 0;
        }
    } cleanup{guild};
    // The entry a control holds for a key answers an acquire of the same key with its id and
    // a second reference.
    const auto heldBy = [](const GuildTabard& tabard) {
        UiTabardKey key{};
        key.tabard = tabard;
        // The count includes the reference just taken, so one is subtracted on return. For a key
        // nobody holds, the acquire makes an entry with count 1, the result is 0 and the release
        // removes it again.
        const u32 id = UiTabardAcquire(&key), references = UiTabardGet(id)->m_refCount;
        UiTabardRelease(id);
        return references - 1;
    };

    const FrameId tabard = Tabard(nullptr, {100, 100}, UI_TABARD_STYLE_OWN_GUILD);
    // The same control without the style, there to show that a notice alone doesn't give a control
    // a tabard.
    const FrameId other  = Tabard(nullptr, {100, 100});
    Pump();
    EXPECT_EQ(0u, UiTabardGetCount()) << "a guild below status 20 has no tabard";
    EXPECT_EQ(0u, LayerCount(tabard, UI_TABARD_LAYER));

    own.status = 20;
    FrameBroadcast(UI_MSG_GUILD_NOTICE, nullptr, nullptr);
    Pump();
    ASSERT_EQ(1u, UiTabardGetCount()) << "only the own-guild control follows the notice";
    EXPECT_EQ(1u, heldBy(own.tabard));
    EXPECT_EQ(1u, LayerCount(tabard, UI_TABARD_LAYER));
    EXPECT_EQ(0u, LayerCount(other, UI_TABARD_LAYER));

    // A copy, because the guild's tabard is changed in place and the old key is needed afterwards
    // to show that nothing holds it.
    const GuildTabard before = own.tabard;
    own.tabard.emblemId = 78;
    FrameBroadcast(UI_MSG_GUILD_NOTICE, nullptr, nullptr);
    Pump();
    EXPECT_EQ(1u, UiTabardGetCount()) << "the old tabard is released";
    EXPECT_EQ(1u, heldBy(own.tabard));
    EXPECT_EQ(0u, heldBy(before));

    // A guild that loses its tabard leaves the picture as it was: the control changes only
    // when the guild client reports one.
    own.status = 10;
    FrameBroadcast(UI_MSG_GUILD_NOTICE, nullptr, nullptr);
    Pump();
    EXPECT_EQ(1u, heldBy(own.tabard));

    // Made while the guild has a tabard, the control shows it at once.
    own.status = 20;
    const FrameId late = Tabard(nullptr, {100, 100}, UI_TABARD_STYLE_OWN_GUILD);
    Pump();
    // Two references to one entry: the earlier control kept its tabard through the drop to status
    // 10, and the late one found the same key.
    EXPECT_EQ(2u, heldBy(own.tabard));
    EXPECT_EQ(1u, LayerCount(late, UI_TABARD_LAYER));
    FrameDestroy(late);
    FrameDestroy(tabard);
    FrameDestroy(other);
    EXPECT_EQ(0u, UiTabardGetCount());
}

TEST_F(UiTabardTest, MeasureKeepsTheCapeOneToTwoWithinSixtyFourAcross) {
    // The smaller of the width, half the height and 64 decides. 100 x 300 is capped at 64, so 64 x
    // 128; 100 x 60 is limited by its height, so 30 x 60; 40 x 300 by its width, so 40 x 80.
    const struct {
        float aw, ah, w, h;
    } rows[] = {{100, 300, 64, 128}, {100, 60, 30, 60}, {40, 300, 40, 80}, {64, 128, 64, 128}};
    for (const auto& row : rows) {
        const float2 size = UiTabardMeasure(row.aw, row.ah);
        EXPECT_FLOAT_EQ(row.w, size.x) << row.aw << "x" << row.ah;
        EXPECT_FLOAT_EQ(row.h, size.y) << row.aw << "x" << row.ah;
    }
    const FrameId tabard = Tabard(nullptr, {10, 10});
    Pump();
    EXPECT_EQ(0u, LayerCount(tabard, UI_TABARD_LAYER)) << "no tabard, no picture";
    float2       measured;
    // The room differs from the control's own 10 x 10, so the expected 30 x 60 can only come from
    // the room passed in. The size doesn't depend on a tabard being set.
    const float2 room{100, 60};
    FrameMeasureIn(&measured, tabard, &room);
    EXPECT_FLOAT_EQ(30, measured.x);
    EXPECT_FLOAT_EQ(60, measured.y);
}

}  // namespace
