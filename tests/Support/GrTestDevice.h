// A device on the recording back end, for the graphics core's tests.
#pragma once

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Installs the recorder as the OpenGL ES 3 back end, which the probe then chooses, and makes a
// device on it; everything is taken down again after the test.
class GrDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        GrPerfResetForTest();
        m_device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        m_id = GrDeviceGetDefaultId();
        GrRecordClearBlocks();
    }
    void TearDown() override {
        if (m_device)
            HandleClose(m_device);
        GrRecordUninstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        GrDeviceSetClockForTest(nullptr);
        GrPerfSetClockForTest(nullptr);
    }

    // Every record the recorder received since the last clear, with the queue it came from.
    struct Rec {
        u32         queue;
        u32         type;
        u32         bytes;
        const DdiCmd* cmd;
    };
    static std::vector<Rec> Records() {
        std::vector<Rec> out;
        for (const GrRecordBlock& block : GrRecordGetBlocks())
            for (const DdiCmd* cmd : GrRecordRecords(block))
                out.push_back(Rec{block.queue, cmd->type, cmd->bytes, cmd});
        return out;
    }
    static std::vector<u32> Types() {
        std::vector<u32> types;
        for (const Rec& rec : Records())
            types.push_back(rec.type);
        return types;
    }
    template <class T>
    static T Payload(const Rec& rec) {
        T out;
        std::memcpy(&out, rec.cmd, sizeof(T));
        return out;
    }

    HGrDevice m_device = nullptr;
    u32       m_id     = DDI_INVALID_ID;
};

// The same device, with the transform stacks reset before and after the test.
class GrTransformDeviceTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrTransformResetForTest();
        GrDeviceTest::SetUp();
    }
    void TearDown() override {
        GrTransformResetForTest();
        GrDeviceTest::TearDown();
    }
};
