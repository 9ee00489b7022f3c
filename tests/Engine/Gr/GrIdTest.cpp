// Back-end ids: numbering per kind, requests and releases, texture use per device.
#include "Support/FreshProcess.h"
#include "Support/GrTestDevice.h"

#include "Engine/Gr/GrId.h"

#include <functional>
#include <memory>

namespace {

// An object with a geometry-set id and nothing else, and one made without an id.
struct CGeoset : CIGrIdObject {
    // The id is taken in the constructor, so m_id is valid as soon as the object exists.
    CGeoset() : CIGrIdObject(DDI_ID_GEOSET) {}
};
struct CLateObject : CIGrIdObject {
    // DDI_IDS is the bound that every real kind lies below; passed as the kind, it leaves the
    // object without an id.
    CLateObject() : CIGrIdObject(DDI_IDS) {}
};

// A new object holds no reference yet, so taking one and releasing it brings the count to zero and
// ends the object, which frees its id.
void Drop(CIGrIdObject* object) {
    object->AddRef();
    object->Release();
}

TEST(GrId, FirstIdIsOneAndFreedIdsComeBackMostRecentFirst) {
    // Ids are never renumbered: the first ones of a kind show only in a process of its own.
    VY_EXPECT_IN_FRESH_PROCESS([] {
        std::vector<CIGrIdObject*> objects;
        for (int i = 0; i < 6; ++i)
            objects.push_back(new CGeoset);
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(objects[i]->m_id, i + 1);
        // Freed ids are stacked: 3 goes in, then 5, so the next two objects get 5 and then 3.
        Drop(objects[2]);  // id 3
        Drop(objects[4]);  // id 5
        auto* a = new CGeoset;
        auto* b = new CGeoset;
        EXPECT_EQ(a->m_id, 5u);
        EXPECT_EQ(b->m_id, 3u);
        EXPECT_EQ(IGrIdLookup(DDI_ID_GEOSET, 5), a);
        // objects[2] and objects[4] are already gone, and a and b stand in their place; dropping
        // the old pointers again would touch freed memory.
        for (CIGrIdObject* object : std::vector<CIGrIdObject*>{objects[0], objects[1], objects[3], objects[5], a, b})
            Drop(object);
        EXPECT_FALSE(IGrIdExists(DDI_ID_GEOSET, 1));
        EXPECT_FALSE(IGrIdExists(DDI_ID_GEOSET, 0));  // id 0 is never given out
    });
}

TEST(GrId, ObjectMadeWithoutAnIdTakesOneLater) {
    auto* late = new CLateObject;
    EXPECT_EQ(late->m_id, DDI_INVALID_ID);
    // Assigning an id also sets the kind. It works only once, as the exit below shows: an object
    // that has an id cannot change it.
    late->AssignId(DDI_ID_FRUSTUM);
    EXPECT_NE(late->m_id, DDI_INVALID_ID);
    EXPECT_EQ(late->m_type, DDI_ID_FRUSTUM);
    EXPECT_EXIT(late->AssignId(DDI_ID_FRUSTUM), testing::ExitedWithCode(1), "m_id == DDI_INVALID_ID");
    // Read before the drop, since the object cannot be asked afterwards.
    const u32 id = late->m_id;
    Drop(late);
    EXPECT_FALSE(IGrIdExists(DDI_ID_FRUSTUM, id));
}

TEST(GrId, LookupsOfMissingOrForeignObjectsAssert) {
    auto* geoset = new CGeoset;
    geoset->AddRef();
    const struct {
        const char*           text;
        // A std::function rather than a plain pointer, because the last row captures the geoset.
        std::function<void()> call;
    } rows[] = {
        {"ptr", [] { IGrIdLookup(DDI_ID_GEOSET, 60000); }},
        {"ptr", [] { IGrIdLookup(DDI_ID_SHADER, 1); }},
        {"type < DDI_IDS", [] { IGrIdLookup(DDI_IDS, 1); }},
        {"type < DDI_IDS", [] { GrIdRelease(DDI_IDS, 1); }},
        {"type < DDI_IDS", [] { DdiIdRequest(1, DDI_IDS, 1); }},
        {"depth >= 0", [] {
             const u32 id = 1;
             GrIdMarkUsed(1, 1, &id, 1, -1.0f);
         }},
        {"ptr->m_type == type", [&] {
             // The handle is named as a device but wraps a geoset, so only the check of the
             // object's own type can catch it.
             GrDeviceGetMode((HGrDevice)HandleCreate(geoset, "HGrDevice", 0, nullptr, nullptr));
         }},
    };
    for (const auto& row : rows)
        EXPECT_EXIT(row.call(), testing::ExitedWithCode(1), row.text) << row.text;
    geoset->Release();
}

using GrIdDeviceTest = GrDeviceTest;

TEST_F(GrIdDeviceTest, MarkUsedCountsEveryEntryFromThirtyTwoOnAndFollowsTheMaskBelow) {
    std::vector<u32> ids(40);
    for (u32 i = 0; i < 40; ++i)
        ids[i] = 100 + i;
    const struct {
        u32              count;
        // Bit n stands for entry n. 0b101 marks entries 0 and 2; with 31 entries the last is
        // number 30, so bit 31 of 0x80000001 marks nothing.
        u32              mask;
        std::vector<u32> marked;  // entries expected in the used set
    } rows[] = {
        {40, 0, {}},      // all 40 whatever the mask
        {3, 0b101, {0, 2}},
        {3, 0, {}},
        {32, 0, {}},      // 32 or more: all
        {31, 0x80000001, {0}},
    };
    for (const auto& row : rows) {
        // Empties the used set, so that each row counts from zero.
        GrIdEndFlush(m_id);
        GrIdMarkUsed(m_id, row.count, ids.data(), row.mask, 0.5f);
        // From 32 entries on, the marked list is not consulted, which is why those rows leave it
        // empty.
        const u32 expected = row.count >= 32 ? row.count : (u32)row.marked.size();
        EXPECT_EQ(GrIdGetUsedCount(m_id), expected) << row.count << " " << row.mask;
        GrIdMarkUsed(m_id, row.count, ids.data(), row.mask, 0.0f);
        EXPECT_EQ(GrIdGetUsedCount(m_id), expected) << "marking twice counts once";
    }
    // The mask selects both entries, but an invalid id is passed over, leaving one.
    const u32 skipped[2] = {DDI_INVALID_ID, 7};
    GrIdEndFlush(m_id);
    GrIdMarkUsed(m_id, 2, skipped, 3, 0.0f);
    EXPECT_EQ(GrIdGetUsedCount(m_id), 1u);
}

TEST_F(GrIdDeviceTest, UsedTexturesTravelInTheTextureQueueOfTheNextFlushOnly) {
    // Pending settings would otherwise travel with the first flush and add records of their own;
    // they are sent first and then cleared from the recording.
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    GrRecordClearBlocks();
    const u32 ids[3] = {1, 33, 70};
    GrIdMarkUsed(m_id, 3, ids, 0b111, 0.0f);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].queue, GR_QUEUE_TEXTURE);
    EXPECT_EQ(recs[0].type, DDI_CMD_TEXTURE_UPDATE);
    // The record header takes 8 bytes and the word count 4, followed by one word for each 32 ids
    // up to 70.
    ASSERT_EQ(recs[0].bytes, 12u + 4 * 3);
    const auto* update = DdiAs<DdiCmdTextureUpdate>(recs[0].cmd);
    EXPECT_EQ(update->wordCount, 3u);
    const u32* words = (const u32*)((const u8*)update + 12);
    // Id n is bit n % 32 of word n / 32: 1 is bit 1 of word 0, 33 is bit 1 of word 1, and 70 is
    // bit 6 of word 2, or 0x40.
    EXPECT_EQ(words[0], 0x2u);
    EXPECT_EQ(words[1], 0x2u);
    EXPECT_EQ(words[2], 0x40u);
    EXPECT_EQ(GrIdGetUsedCount(m_id), 0u);
    GrRecordClearBlocks();
    ASSERT_TRUE(GrDeviceFlush(m_device));
    // The set keeps its size but is empty: its words still travel, all zero.
    recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    words = (const u32*)((const u8*)recs[0].cmd + 12);
    EXPECT_EQ(words[0] | words[1] | words[2], 0u);
}

TEST_F(GrIdDeviceTest, ReleaseReachesOnlyDevicesThatRequestedTheId) {
    auto* geoset = new CGeoset;
    geoset->AddRef();
    const u32 id = geoset->m_id;
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    GrRecordClearBlocks();
    GrIdRelease(DDI_ID_GEOSET, id);  // nobody asked
    GrDeviceFlush(m_device);
    EXPECT_TRUE(Records().empty());

    DdiIdRequest(m_id, DDI_ID_GEOSET, id);
    EXPECT_TRUE(GrIdIsRequested(m_id, DDI_ID_GEOSET, id));
    // A release also clears the request, so the id must be requested again before the object's end
    // can produce a second record.
    GrIdRelease(DDI_ID_GEOSET, id);  // a change: the back end drops its copy
    EXPECT_FALSE(GrIdIsRequested(m_id, DDI_ID_GEOSET, id));
    DdiIdRequest(m_id, DDI_ID_GEOSET, id);
    // Dropping the last reference sends the release by itself; no explicit GrIdRelease is needed.
    geoset->Release();  // the end of the object
    GrDeviceFlush(m_device);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 2u);
    for (const Rec& rec : recs) {
        EXPECT_EQ(rec.queue, GR_QUEUE_RELEASE);
        const auto release = Payload<DdiCmdRelease>(rec);
        EXPECT_EQ(release.hdr.bytes, 16u);
        EXPECT_EQ(release.hdr.type, DDI_CMD_RELEASE);
        EXPECT_EQ(release.kind, DDI_ID_GEOSET);
        EXPECT_EQ(release.id, id);
    }
}

TEST_F(GrIdDeviceTest, ChangedTextureRectangleGoesToEveryDeviceHoldingIt) {
    HGrDevice second = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    ASSERT_NE(second, nullptr);
    // The device's id is read by making it the default for a moment; the fixture's device is put
    // back at once.
    GrDeviceSetDefault(second);
    const u32 secondId = GrDeviceGetDefaultId();
    GrDeviceSetDefault(m_device);
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    ASSERT_TRUE(GrDeviceApplySettings(second));
    GrRecordClearBlocks();
    const u32 rect[4] = {1, 2, 3, 4};
    GrIdSendTextureCreate(9, rect);  // nobody ever asked for a texture: nothing
    // Only the second device holds texture 9 from here on. The change sent before this request is
    // not kept for later, so one record arrives in all.
    DdiIdRequest(secondId, DDI_ID_TEXTURE, 9);
    GrIdSendTextureCreate(9, rect);
    GrIdSendTextureCreate(10, rect);  // not held
    GrDeviceFlush(m_device);
    GrDeviceFlush(second);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(GrRecordGetBlocks()[0].context, secondId);
    const auto create = Payload<DdiCmdTextureCreate>(recs[0]);
    // Header 8, texture id 4 and four rectangle words 16 make 28.
    EXPECT_EQ(create.hdr.bytes, 28u);
    EXPECT_EQ(create.hdr.type, DDI_CMD_TEXTURE_CREATE);
    EXPECT_EQ(create.textureId, 9u);
    EXPECT_EQ(create.rect[3], 4u);
    // Unlike a release, a changed rectangle leaves the request in place, so later changes still
    // reach the device.
    EXPECT_TRUE(GrIdIsRequested(secondId, DDI_ID_TEXTURE, 9));  // the request stays
    HandleClose(second);
    // Closing a device drops its requests, and asking about its old id afterwards answers false.
    EXPECT_FALSE(GrIdIsRequested(secondId, DDI_ID_TEXTURE, 9));
}

}  // namespace
