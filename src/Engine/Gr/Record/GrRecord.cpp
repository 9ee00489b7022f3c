/*
 * Copies each block of command records it is handed, then walks the block and answers every record
 * from values a test has set. One recorder, shared by the whole process and used without a lock,
 * holds the blocks, the live contexts with the ids they asked for, and the prepared answers.
 * Control enters at GrRecordExecute, which GrRecordInstall registers; Execute handles one record
 * and Request calls back into the core. Installing resets the recorder, so answers, modes and
 * pixels must be set after it.
 */
#include "Engine/Gr/Record/GrRecord.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTest.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// Lives from the create record to the destroy record of its context. The held set limits the core
// to one IdRequest for an id until that id is released.
struct GrRecordContext {
    DdiCoreCallbacks                callbacks;
    std::set<std::pair<u32, u32>>   held;  // (kind, id)
};

// Only the pointer to the pixels is kept, so the test must keep that memory alive until the last
// read-back.
struct GrRecordPixels {
    const void* bits   = nullptr;
    u32         format = 0;
    // Width, then height, side by side because the read-back callback takes the size as one
    // pointer.
    u32         dims[2] = {};
    i32         pitch  = 0;
};

struct GrRecorder {
    std::vector<GrRecordBlock>     blocks;
    std::vector<std::vector<u8>>   spare;  // storage of cleared blocks, used again
    // A std::map keeps its elements in place, so a pointer from GrRecordGetCallbacks survives the
    // arrival of other contexts.
    std::map<u32, GrRecordContext> contexts;
    std::map<u32, u32>             results;  // type -> answer
    GrRecordPixels                 pixels;
    GrRecordObserver               observer = nullptr;
    std::vector<GrRecordDisplayMode> displayModes{GrRecordDisplayMode{640, 480, 32, 60}};
    u32 adapterFlags = 0;
    void* window = nullptr;
};

// Built at the first call, so it does not depend on the order in which static objects start.
GrRecorder& Recorder() {
    static GrRecorder s_recorder;
    return s_recorder;
}

// An unknown context or the invalid id is ignored, so callers can pass optional ids unchecked,
// such as a missing depth texture.
void Request(u32 context, u32 kind, u32 id) {
    GrRecorder& rec = Recorder();
    auto        it  = rec.contexts.find(context);
    if (it == rec.contexts.end() || id == DDI_INVALID_ID)
        return;
    // The id is marked as held before the callback runs, so a nested request for it does not call
    // out again.
    if (it->second.held.insert({kind, id}).second)
        it->second.callbacks.IdRequest(context, kind, id);
}


// Executes one record; returns its answer and the bytes it consumed.
u32 Execute(u32 context, const DdiCmd* cmd, u32 left, u32* consumed) {
    GrRecorder& rec = Recorder();
    *consumed = cmd->bytes;
    // The observer runs before the record takes effect: on a create the context is not in the map
    // yet, on a destroy it still is.
    if (rec.observer)
        rec.observer(context, cmd);
    switch (cmd->type) {
        case DDI_CMD_CREATE_CONTEXT: {
            const auto* create = DdiAs<DdiCmdCreateContext>(cmd);
            ASSERT(create->callbacks);
            // A second create for the same id reuses the entry, with new callbacks and an empty
            // held set, so ids are requested afresh.
            GrRecordContext& ctx = rec.contexts[context];
            std::memcpy(&ctx.callbacks, create->callbacks, sizeof(ctx.callbacks));
            ctx.held.clear();
            break;
        }
        case DDI_CMD_DESTROY_CONTEXT: rec.contexts.erase(context); break;
        case DDI_CMD_GET_ADAPTER_INFO: {
            const auto* info = DdiAs<DdiCmdGetAdapterInfo>(cmd);
            if (info->nameChars && info->name) {
                static const char16_t name[] = u"Recording adapter";
                // nameChars includes the terminator, and the name takes 18 with its own. Room for
                // 5 gives "Reco" and a zero; room for 100 gives the whole name. The zero test
                // above keeps chars - 1 from wrapping.
                u32 chars = info->nameChars < ARRAY_COUNT(name) ? info->nameChars : ARRAY_COUNT(name);
                std::memcpy(info->name, name, (chars - 1) * sizeof(char16_t));
                info->name[chars - 1] = 0;
            }
            if (info->flags)
                *info->flags = rec.adapterFlags;
            if (info->extra)
                *info->extra = 0;
            break;
        }
        case DDI_CMD_GET_DISPLAY_MODE: {
            const auto* mode = DdiAs<DdiCmdGetDisplayMode>(cmd);
            // An index past the list is refused at once, without a look at the prepared results,
            // so a caller can count up until this answer.
            if (mode->modeIndex >= rec.displayModes.size())
                return DDI_RESULT_NO_DEVICE;
            const GrRecordDisplayMode& row = rec.displayModes[mode->modeIndex];
            *mode->width       = row.width;
            *mode->height      = row.height;
            *mode->colorBits   = row.colorBits;
            *mode->refreshRate = row.refreshRate;
            break;
        }
        case DDI_CMD_GET_WINDOW: *DdiAs<DdiCmdGetWindow>(cmd)->window = rec.window; break;
        case DDI_CMD_READ_PIXELS: {
            const auto* read = DdiAs<DdiCmdReadPixels>(cmd);
            // The callback runs inside the flush, and its destination size goes over as the
            // address of width, in the same form as dims.
            read->callback(read->bits, read->format, &read->width, rec.pixels.bits, rec.pixels.format,
                           rec.pixels.dims, rec.pixels.pitch);
            break;
        }
        case DDI_CMD_PERF_GRAPH: Request(context, DDI_ID_PERF_GRAPH, DdiAs<DdiCmdPerfGraph>(cmd)->graphId); break;
        case DDI_CMD_SET_RENDER_TARGET: {
            const auto* target = DdiAs<DdiCmdSetRenderTarget>(cmd);
            Request(context, DDI_ID_TEXTURE, target->colorTextureId);
            Request(context, DDI_ID_TEXTURE, target->depthTextureId);
            break;
        }
        case DDI_CMD_COPY_BACK_BUFFER: Request(context, DDI_ID_TEXTURE, DdiAs<DdiCmdTexture>(cmd)->id); break;
        case DDI_CMD_SET_CURSOR: Request(context, DDI_ID_TEXTURE, DdiAs<DdiCmdSetCursor>(cmd)->textureId); break;
        case DDI_CMD_RELEASE: {
            const auto* release = DdiAs<DdiCmdRelease>(cmd);
            auto        it      = rec.contexts.find(context);
            // Once erased, the next record that shows this id requests it again.
            if (it != rec.contexts.end())
                it->second.held.erase({release->kind, release->id});
            break;
        }
        case DDI_CMD_DRAW_BATCH: {
            // batchBytes covers the batch record and the items behind it. Returning it as consumed
            // makes the walk step over them all: a batch of 200 bytes puts the next record 200
            // further on.
            const u32 batchBytes = DdiAs<DdiCmdDrawBatch>(cmd)->batchBytes;
            ASSERT(batchBytes >= sizeof(DdiCmdDrawBatch) && batchBytes <= left);
            *consumed = batchBytes;
            break;
        }
        case DDI_CMD_DRAW_GROUP:
        case DDI_CMD_DRAW_DYNAMIC:
        case DDI_CMD_DRAW_GEOSET:
        case DDI_CMD_DRAW_STATE: ErrAssert("Encountered draw command outside of draw batch", __FILE__, __LINE__);
        default: break;
    }
    // Looked up after the switch, so a record with a prepared failure still has its effect; a
    // create told to fail still makes the context.
    auto answer = rec.results.find(cmd->type);
    return answer == rec.results.end() ? DDI_RESULT_OK : answer->second;
}

u32 GrRecordExecute(u32 context, u32 bytes, const DdiCmd* records) {
    GrRecorder& rec = Recorder();
    ASSERT(records && bytes);
    // A block for an id that is no device, such as a query before one exists, is marked with
    // GR_QUEUES, one past the real queues.
    const u32 queue = IGrIdExists(DDI_ID_DEVICE, context) ? IGrDeviceGetQueueFlushing(context) : GR_QUEUES;
    const u8* base  = reinterpret_cast<const u8*>(records);
    std::vector<u8> copy;
    // Storage from a cleared block saves an allocation when its capacity is enough.
    if (!rec.spare.empty()) {
        copy = std::move(rec.spare.back());
        rec.spare.pop_back();
    }
    copy.assign(base, base + bytes);
    // Stored before any record runs, so an observer or callback that reads the blocks finds this
    // one already there.
    rec.blocks.push_back(GrRecordBlock{context, queue, std::move(copy)});

    u32 result = DDI_RESULT_OK;
    for (u32 offset = 0; offset < bytes;) {
        const DdiCmd* cmd = DdiRecordsAt(base + offset);
        // The order matters: room for a header must be known before cmd->bytes is read, and the
        // minimum size then guarantees that the walk moves forward.
        ASSERT(bytes - offset >= sizeof(DdiCmd));
        ASSERT(cmd->bytes >= sizeof(DdiCmd));
        ASSERT(cmd->bytes <= bytes - offset);
        u32 consumed = 0;
        result = Execute(context, cmd, bytes - offset, &consumed);
        if (result == DDI_RESULT_DEVICE_LOST || result == DDI_RESULT_LOST_RESET)
            result = DDI_RESULT_OK;
        offset += consumed;
    }
    return result;
}

}  // namespace

void GrRecordInstall(u32 interfaceId) {
    GrRecordReset();
    GrDeviceSetBackEndForTest(interfaceId, GrRecordExecute);
}

// The recorder keeps its contents, so blocks can still be read afterwards.
void GrRecordUninstall(u32 interfaceId) {
    GrDeviceSetBackEndForTest(interfaceId, nullptr);
}

// Ends the life of everything handed out before: blocks, record pointers and callback tables.
void GrRecordReset() {
    GrRecorder& rec = Recorder();
    rec.blocks.clear();
    rec.spare.clear();
    rec.contexts.clear();
    rec.results.clear();
    rec.pixels   = GrRecordPixels();
    rec.observer = nullptr;
    rec.displayModes = {GrRecordDisplayMode{640, 480, 32, 60}};
    rec.adapterFlags = 0;
    rec.window       = nullptr;
}

void GrRecordSetAdapterFlags(u32 flags) {
    Recorder().adapterFlags = flags;
}

void GrRecordSetWindow(void* window) {
    Recorder().window = window;
}

// The modes are copied. A count of 0 leaves an empty list, so even index 0 is answered with
// DDI_RESULT_NO_DEVICE.
void GrRecordSetDisplayModes(const GrRecordDisplayMode* modes, u32 count) {
    Recorder().displayModes.assign(modes, modes + count);
}

// The map holds only answers that differ from OK; Execute takes a missing entry as OK.
void GrRecordSetResult(u32 type, u32 result) {
    if (result == DDI_RESULT_OK)
        Recorder().results.erase(type);
    else
        Recorder().results[type] = result;
}

void GrRecordSetReadPixels(const void* bits, u32 format, u32 width, u32 height, i32 pitch) {
    GrRecordPixels& pixels = Recorder().pixels;
    pixels.bits    = bits;
    pixels.format  = format;
    pixels.dims[0] = width;
    pixels.dims[1] = height;
    pixels.pitch   = pitch;
}

void GrRecordSetObserver(GrRecordObserver observer) {
    Recorder().observer = observer;
}

// This is the live list, which grows with each flush; a reference to one block may not outlast the
// next.
const std::vector<GrRecordBlock>& GrRecordGetBlocks() {
    return Recorder().blocks;
}

// The bytes move to the spare list for later blocks to overwrite, so pointers from GrRecordRecords
// must not be used after this.
void GrRecordClearBlocks() {
    GrRecorder& rec = Recorder();
    for (GrRecordBlock& block : rec.blocks)
        rec.spare.push_back(std::move(block.bytes));
    rec.blocks.clear();
}

// Steps as GrRecordExecute does, so a draw batch is one entry and its items are not listed. The
// pointers lead into block.bytes and last only as long as that storage.
std::vector<const DdiCmd*> GrRecordRecords(const GrRecordBlock& block) {
    std::vector<const DdiCmd*> records;
    for (size_t offset = 0; offset + sizeof(DdiCmd) <= block.bytes.size();) {
        const DdiCmd* cmd = DdiRecordsAt(block.bytes.data() + offset);
        records.push_back(cmd);
        u32 step = cmd->type == DDI_CMD_DRAW_BATCH ? DdiAs<DdiCmdDrawBatch>(cmd)->batchBytes : cmd->bytes;
        ASSERT(step >= sizeof(DdiCmd));
        offset += step;
    }
    return records;
}

bool GrRecordHasContext(u32 context) {
    return Recorder().contexts.count(context) != 0;
}

const DdiCoreCallbacks* GrRecordGetCallbacks(u32 context) {
    auto it = Recorder().contexts.find(context);
    return it == Recorder().contexts.end() ? nullptr : &it->second.callbacks;
}

bool GrRecordHoldsId(u32 context, u32 kind, u32 id) {
    auto it = Recorder().contexts.find(context);
    return it != Recorder().contexts.end() && it->second.held.count({kind, id});
}
