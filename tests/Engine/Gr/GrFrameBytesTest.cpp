// The bytes a back end receives for one frame and for a device's creation and destruction, against
// bytes Python's struct module builds from the record layouts (pointers masked).
#include "Support/GrTestDevice.h"

#include "Support/PythonOracle.h"

#include <cstdio>
#include <string>

namespace {

std::string FrameBytesHex(const std::vector<u8>& bytes) {
    std::string out;
    char        two[3];
    for (u8 byte : bytes) {
        std::snprintf(two, sizeof(two), "%02x", byte);
        out += two;
    }
    return out;
}

// Zeroes a pointer field of 8 bytes at offset within the record that starts at recordOffset.
void Mask(std::vector<u8>& bytes, size_t recordOffset, size_t offset) {
    ASSERT_LE(recordOffset + offset + 8, bytes.size());
    for (size_t i = 0; i < 8; ++i)
        bytes[recordOffset + offset + i] = 0;
}

// Each line of the oracle is one block: the hex of its bytes.
const char* const s_oracle = R"PY(
import struct, sys
graph_id = int(sys.argv[1]) if len(sys.argv) > 1 else GRAPH_ID
def rec(fmt, type_, *fields):
    body = struct.pack('<' + fmt, *fields)
    return struct.pack('<II', 8 + len(body), type_) + body
PTR = 0  # pointers are masked
# Creation: one block, DDI_CMD_CREATE_CONTEXT {adapter, callback table}.
print(rec('IQ', 12, 3, PTR).hex())
# A frame: the first drawing call sends every pending setting in a block of its own...
print(rec('I', 17, 0xFFF7FFFF).hex())
# ...then the frame: clear, fog, viewport, the frame-time graph, present.
frame = (rec('II', 0, 0x1, 0xFF336699) +
         rec('IffI', 9, 0xFF808080, 10.0, 500.0, 1) +
         rec('ffffI', 20, 0.0, 0.25, 1.0, 0.75, 1) +
         rec('IQ', 30, graph_id, PTR) +
         rec('I', 15, 0))
print(frame.hex())
# Destruction: DDI_CMD_DESTROY_CONTEXT.
print(rec('', 5).hex())
)PY";

TEST(GrFrameBytes, FrameAndCreateDestroyPairMatchTheLayoutsBuiltByPython) {
    GrRecordInstall(GR_INTERFACE_GLES3);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 3, nullptr);
    ASSERT_NE(device, nullptr);
    const u32   clearColor = 0xFF336699, fogColor = 0xFF808080;
    const float viewport[4] = {0.0f, 0.25f, 1.0f, 0.75f};
    GrDeviceClear(device, GR_CLEAR_COLOR, &clearColor);
    GrDeviceSetFog(device, &fogColor, 10.0f, 500.0f);
    GrDeviceSetViewport(device, viewport);
    GrDeviceEndFrame(device);
    HandleClose(device);

    std::vector<GrRecordBlock> blocks = GrRecordGetBlocks();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].queue, GR_QUEUE_DRAW);
    Mask(blocks[0].bytes, 0, 12);  // the callback table
    // The graph's id, read from the record, goes to the oracle; its values pointer is masked.
    const size_t graphRecord = 16 + 24 + 28;
    u32          graphId     = 0;
    std::memcpy(&graphId, blocks[2].bytes.data() + graphRecord + 8, 4);
    Mask(blocks[2].bytes, graphRecord, 12);

    std::string script = s_oracle;
    script.replace(script.find("GRAPH_ID"), 8, std::to_string(graphId));
    const std::vector<std::string> lines = PythonOracleRun(script);
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(FrameBytesHex(blocks[i].bytes), lines[i]) << "block " << i;
    GrRecordUninstall(GR_INTERFACE_GLES3);
}

}  // namespace
