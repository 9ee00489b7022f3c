// The contract between the graphics core and its render back ends: the self-sizing command
// records the core queues, the id kinds by which back ends name graphics objects, the table of
// core callbacks a back end calls while it executes, and the back end's one entry.
//
//   DdiCmd, DDI_CMD_*          record header and record types
//   DdiCmd...                  one packed struct per record type (sizes fixed by static_assert),
//                              each listing the types it serves
//   DdiInitRecord, DdiMakeRecord, DdiAs   typed writing and reading of records
//   DDI_ID_*, DDI_INVALID_ID   id kinds and the "no id" value
//   DdiShaderData              a material shader stream as material data stores it
//   DdiCoreCallbacks           the 44 core functions handed over with DDI_CMD_CREATE_CONTEXT
//   DdiExecuteProc, DDI_RESULT_*  the back-end entry and the results the core distinguishes
//
// Records are 4-byte aligned and packed without gaps: every field lies at a multiple of 4,
// pointers take 8 bytes. A back end steps from record to record by `bytes` only (a draw batch
// by its batchBytes). Pointers in records stay valid until the flush that carries them returns.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"

#include <cstddef>
#include <iterator>

// ---- Record types --------------------------------------------------------------------------------
constexpr u32 DDI_CMD_CLEAR              = 0;
constexpr u32 DDI_CMD_SET_CLIP_PLANES    = 1;
constexpr u32 DDI_CMD_CLOSE_WINDOW       = 2;
constexpr u32 DDI_CMD_COPY_BACK_BUFFER   = 3;
constexpr u32 DDI_CMD_SET_CURSOR         = 4;
constexpr u32 DDI_CMD_DESTROY_CONTEXT    = 5;
constexpr u32 DDI_CMD_DISABLE_CAPS       = 6;
constexpr u32 DDI_CMD_GET_ADAPTER_NAME   = 7;
constexpr u32 DDI_CMD_GET_WINDOW         = 8;
constexpr u32 DDI_CMD_SET_FOG            = 9;
constexpr u32 DDI_CMD_SET_HAZE           = 10;
constexpr u32 DDI_CMD_IME                = 11;
constexpr u32 DDI_CMD_CREATE_CONTEXT     = 12;
constexpr u32 DDI_CMD_RESET              = 13;
constexpr u32 DDI_CMD_PERF_HUD           = 14;
constexpr u32 DDI_CMD_PRESENT            = 15;
constexpr u32 DDI_CMD_READ_PIXELS        = 16;
constexpr u32 DDI_CMD_UPDATE_SETTINGS    = 17;
constexpr u32 DDI_CMD_SET_RENDER_TARGET  = 18;
constexpr u32 DDI_CMD_SET_VIEWPORT       = 20;  // 19 is not defined
constexpr u32 DDI_CMD_DRAW_BATCH         = 21;
constexpr u32 DDI_CMD_DRAW_GROUP         = 22;
constexpr u32 DDI_CMD_DRAW_DYNAMIC       = 23;
constexpr u32 DDI_CMD_DRAW_GEOSET        = 24;
constexpr u32 DDI_CMD_DRAW_STATE         = 25;
constexpr u32 DDI_CMD_GET_ADAPTER_INFO   = 26;
constexpr u32 DDI_CMD_GET_DISPLAY_MODE   = 27;
constexpr u32 DDI_CMD_RELEASE            = 28;
constexpr u32 DDI_CMD_SET_LIGHT          = 29;
constexpr u32 DDI_CMD_PERF_GRAPH         = 30;
constexpr u32 DDI_CMD_PREPARE_MATERIAL   = 32;  // 31 is not defined
constexpr u32 DDI_CMD_TEXTURE_UPDATE     = 33;
constexpr u32 DDI_CMD_TEXTURE_CREATE     = 34;
constexpr u32 DDI_CMD_TEXTURE_DIRTY_RECT = DDI_CMD_TEXTURE_CREATE;  // the same record, the back ends' name
constexpr u32 DDI_CMD_TYPES              = 35;  // every type is below this

// ---- Back-end entry --------------------------------------------------------------------------------
constexpr u32 DDI_RESULT_OK            = 0;
constexpr u32 DDI_RESULT_DEVICE_LOST   = 2;  // counted as success by the entry
constexpr u32 DDI_RESULT_LOST_RESET    = 3;  // counted as success by the entry
constexpr u32 DDI_RESULT_NO_DEVICE     = 4;
constexpr u32 DDI_RESULT_NO_RUNTIME    = 5;  // the back end's system library is not there
constexpr u32 DDI_RESULT_NULL          = 7;  // the null back end's answer to everything
constexpr u32 DDI_RESULT_NOT_SUPPORTED = 9;  // a type the back end does not know

struct DdiCmd;
// Executes the records of `bytes` bytes in order for the context (the device id; 0 for the
// queries that need no device) and returns the result of the last record.
using DdiExecuteProc = u32 (*)(u32 context, u32 bytes, const DdiCmd* records);

// ---- Id kinds --------------------------------------------------------------------------------------
constexpr u32 DDI_ID_MATERIAL       = 0;   // texture sets of materials
constexpr u32 DDI_ID_DEVICE         = 1;   // devices; the id is also the back end's context index
constexpr u32 DDI_ID_DYNAMIC        = 2;   // dynamic geometry
constexpr u32 DDI_ID_FRUSTUM        = 3;   // transform-state snapshots
constexpr u32 DDI_ID_GEOSET         = 4;
constexpr u32 DDI_ID_MODEL          = 5;
constexpr u32 DDI_ID_PERF_GRAPH     = 6;
constexpr u32 DDI_ID_SHADER         = 7;
constexpr u32 DDI_ID_PIXEL_PROGRAM  = 8;
constexpr u32 DDI_ID_VERTEX_PROGRAM = 9;
constexpr u32 DDI_ID_TEXTURE        = 10;  // 2-D and cube textures
constexpr u32 DDI_IDS               = 11;
constexpr u32 DDI_INVALID_ID        = 0xFFFFFFFF;

constexpr u32 DDI_TEXTURE_2D   = 0;
constexpr u32 DDI_TEXTURE_CUBE = 2;

// Texture flags of DdiTextureGetDesc that both sides read
constexpr u32 DDI_TEXTURE_RENDER_TARGET   = 0x10000;  // drawn into by the back end; the core holds no pixels
constexpr u32 DDI_TEXTURE_TRANSFER_DEVICE = 0x20000;  // the core drops its pixels once the back end's copy exists

// ---- Records ---------------------------------------------------------------------------------------
#pragma pack(push, 4)

struct DdiCmd {
    // As a record of its own: the types that carry nothing but the header.
    static constexpr u32 TYPES[] = {DDI_CMD_CLOSE_WINDOW, DDI_CMD_DESTROY_CONTEXT, DDI_CMD_RESET};
    u32 bytes;  // the whole record, header included
    u32 type;   // DDI_CMD_*
};

struct DdiCmdClear {
    static constexpr u32 TYPES[] = {DDI_CMD_CLEAR};
    DdiCmd hdr;
    u32    clearFlags;  // GR_CLEAR_*
    u32    argbColor;
};

struct DdiCmdSetClipPlanes {
    static constexpr u32 TYPES[] = {DDI_CMD_SET_CLIP_PLANES};
    static constexpr u32 FIXED_BYTES = 16;  // without planes
    DdiCmd hdr;
    u32    inFrame;
    u32    count;
    float  plane[1][4];  // count planes follow; the record is 16 + 16 x count bytes
};
constexpr u32 DDI_CMD_SET_CLIP_PLANES_BYTES = DdiCmdSetClipPlanes::FIXED_BYTES;

struct DdiCmdTexture {  // PREPARE_MATERIAL: a shader id
    static constexpr u32 TYPES[] = {DDI_CMD_COPY_BACK_BUFFER, DDI_CMD_PREPARE_MATERIAL};
    DdiCmd hdr;
    u32    id;
};

struct DdiCmdSetCursor {
    static constexpr u32 TYPES[] = {DDI_CMD_SET_CURSOR};
    DdiCmd hdr;
    u32    textureId;  // DDI_INVALID_ID: no cursor image
    u32    hotspotX;
    u32    hotspotY;
};

struct DdiCmdValue {  // one word
    static constexpr u32 TYPES[] = {DDI_CMD_DISABLE_CAPS, DDI_CMD_PERF_HUD, DDI_CMD_PRESENT, DDI_CMD_UPDATE_SETTINGS};
    DdiCmd hdr;
    u32    value;
};

struct DdiCmdGetAdapterName {
    static constexpr u32 TYPES[] = {DDI_CMD_GET_ADAPTER_NAME};
    DdiCmd    hdr;
    u32*      flag;
    u32       nameChars;
    char16_t* name;
};

struct DdiCmdGetWindow {
    static constexpr u32 TYPES[] = {DDI_CMD_GET_WINDOW};
    DdiCmd hdr;
    void** window;  // filled during the flush
};

struct DdiCmdSetFog {
    static constexpr u32 TYPES[] = {DDI_CMD_SET_FOG};
    DdiCmd hdr;
    u32    argbColor;
    float  start;
    float  end;
    u32    inFrame;
};

struct DdiCmdSetHaze {
    static constexpr u32 TYPES[] = {DDI_CMD_SET_HAZE};
    DdiCmd hdr;
    float  start;
    float  end;
    u32    inFrame;
};

struct DdiCmdIme {
    static constexpr u32 TYPES[] = {DDI_CMD_IME};
    DdiCmd hdr;
    u32    subcommand;
    u32    a;
    u32    b;
};

struct DdiCoreCallbacks;
struct DdiCmdCreateContext {
    static constexpr u32 TYPES[] = {DDI_CMD_CREATE_CONTEXT};
    DdiCmd                  hdr;
    u32                     adapterIndex;
    const DdiCoreCallbacks* callbacks;
};

// Called by the back end during the flush with the back buffer's pixels (source null: none).
// sourceBits is the start of the top row; a negative pitch says the rows lie bottom-up in memory.
using DdiReadPixelsProc = void (*)(void* dest, u32 destFormat, const u32* destDims, const void* sourceBits,
                                   u32 sourceFormat, const u32* sourceDims, i32 sourcePitch);
struct DdiCmdReadPixels {
    static constexpr u32 TYPES[] = {DDI_CMD_READ_PIXELS};
    DdiCmd            hdr;
    DdiReadPixelsProc callback;
    u32               format;
    u32               width;   // width and height lie together: the callback gets their address
    u32               height;
    void*             bits;
};

struct DdiCmdSetRenderTarget {
    static constexpr u32 TYPES[] = {DDI_CMD_SET_RENDER_TARGET};
    DdiCmd hdr;
    u32    colorTextureId;  // DDI_INVALID_ID: the back buffer
    u32    depthTextureId;  // DDI_INVALID_ID: none
    u32    useDepthBuffer;
};

struct DdiCmdSetViewport {
    static constexpr u32 TYPES[] = {DDI_CMD_SET_VIEWPORT};
    DdiCmd hdr;
    float  x0, y0, x1, y1;  // fractions of the target
    u32    inFrame;
};

struct DdiCmdDrawBatch {
    static constexpr u32 TYPES[] = {DDI_CMD_DRAW_BATCH};
    DdiCmd hdr;
    u32    argbAmbient;
    u32    batchBytes;  // this record and all its items
};

struct DdiCmdDrawGroup {
    static constexpr u32 TYPES[] = {DDI_CMD_DRAW_GROUP};
    DdiCmd hdr;
    u32    textureSetId;
    float  distance;
};

struct DdiCmdDraw {
    static constexpr u32 TYPES[] = {DDI_CMD_DRAW_DYNAMIC, DDI_CMD_DRAW_GEOSET};
    DdiCmd      hdr;
    u32         modelId;
    u32         submodel;
    u32         geometryId;
    u32         frustumId;
    u32         materialFlags;
    u32         argbColor;
    u32         orderGroup;
    u32         lightMask;
    const void* constants;
    u32         constantCount;
};

struct DdiCmdDrawState {
    static constexpr u32 TYPES[] = {DDI_CMD_DRAW_STATE};
    DdiCmd hdr;
    u32    shaderId;
    u32    shaderFlags;
};

struct DdiCmdGetAdapterInfo {
    static constexpr u32 TYPES[] = {DDI_CMD_GET_ADAPTER_INFO};
    DdiCmd    hdr;
    u32       adapter;
    u32       nameChars;
    char16_t* name;   // may be null
    u32*      flags;  // may be null; 0x80000 = not usable
    u32*      extra;  // may be null; video memory in bytes
};
constexpr u32 DDI_ADAPTER_FLAG_UNUSABLE = 0x80000;

struct DdiCmdGetDisplayMode {
    static constexpr u32 TYPES[] = {DDI_CMD_GET_DISPLAY_MODE};
    DdiCmd hdr;
    u32    adapter;
    u32    modeIndex;
    u32*   width;
    u32*   height;
    u32*   colorBits;
    u32*   refreshRate;
};

struct DdiCmdRelease {
    static constexpr u32 TYPES[] = {DDI_CMD_RELEASE};
    DdiCmd hdr;
    u32    kind;  // DDI_ID_*
    u32    id;
};

struct DdiCmdSetLight {
    static constexpr u32 TYPES[] = {DDI_CMD_SET_LIGHT};
    DdiCmd hdr;
    u32    slot;
    u32    lightType;
    float  color[3];
    float  dualColor[3];
    float  vector[3];
    float  nearDist;
    float  farDist;
};

struct DdiCmdPerfGraph {
    static constexpr u32 TYPES[] = {DDI_CMD_PERF_GRAPH};
    DdiCmd       hdr;
    u32          graphId;
    const float* values;
};

struct DdiCmdTextureUpdate {
    static constexpr u32 TYPES[] = {DDI_CMD_TEXTURE_UPDATE};
    static constexpr u32 FIXED_BYTES = 12;  // without words
    DdiCmd hdr;
    u32    wordCount;
    u32    bits[1];  // wordCount words follow; the record is 12 + 4 x wordCount bytes
};
constexpr u32 DDI_CMD_TEXTURE_UPDATE_BYTES = DdiCmdTextureUpdate::FIXED_BYTES;

struct DdiCmdTextureCreate {  // also the back ends' DDI_CMD_TEXTURE_DIRTY_RECT
    static constexpr u32 TYPES[] = {DDI_CMD_TEXTURE_CREATE};
    DdiCmd hdr;
    u32    textureId;
    u32    rect[4];  // x0, y0, x1, y1
};

#pragma pack(pop)

#define DDI_CHECK_RECORD(Type, bytes) \
    static_assert(sizeof(Type) == (bytes), #Type " size"); \
    static_assert(alignof(Type) == 4, #Type " alignment")
DDI_CHECK_RECORD(DdiCmd, 8);
DDI_CHECK_RECORD(DdiCmdClear, 16);
DDI_CHECK_RECORD(DdiCmdSetClipPlanes, 32);
DDI_CHECK_RECORD(DdiCmdTexture, 12);
DDI_CHECK_RECORD(DdiCmdSetCursor, 20);
DDI_CHECK_RECORD(DdiCmdValue, 12);
DDI_CHECK_RECORD(DdiCmdGetAdapterName, 28);
DDI_CHECK_RECORD(DdiCmdGetWindow, 16);
DDI_CHECK_RECORD(DdiCmdSetFog, 24);
DDI_CHECK_RECORD(DdiCmdSetHaze, 20);
DDI_CHECK_RECORD(DdiCmdIme, 20);
DDI_CHECK_RECORD(DdiCmdCreateContext, 20);
DDI_CHECK_RECORD(DdiCmdReadPixels, 36);
DDI_CHECK_RECORD(DdiCmdSetRenderTarget, 20);
DDI_CHECK_RECORD(DdiCmdSetViewport, 28);
DDI_CHECK_RECORD(DdiCmdDrawBatch, 16);
DDI_CHECK_RECORD(DdiCmdDrawGroup, 16);
DDI_CHECK_RECORD(DdiCmdDraw, 52);
DDI_CHECK_RECORD(DdiCmdDrawState, 16);
DDI_CHECK_RECORD(DdiCmdGetAdapterInfo, 40);
DDI_CHECK_RECORD(DdiCmdGetDisplayMode, 48);
DDI_CHECK_RECORD(DdiCmdRelease, 16);
DDI_CHECK_RECORD(DdiCmdSetLight, 60);
DDI_CHECK_RECORD(DdiCmdPerfGraph, 20);
DDI_CHECK_RECORD(DdiCmdTextureUpdate, 16);
DDI_CHECK_RECORD(DdiCmdTextureCreate, 28);
#undef DDI_CHECK_RECORD
static_assert(offsetof(DdiCmdSetClipPlanes, plane) == DDI_CMD_SET_CLIP_PLANES_BYTES);
static_assert(offsetof(DdiCmdGetAdapterName, nameChars) == 16 && offsetof(DdiCmdGetAdapterName, name) == 20);
static_assert(offsetof(DdiCmdCreateContext, callbacks) == 12);
static_assert(offsetof(DdiCmdReadPixels, format) == 16 && offsetof(DdiCmdReadPixels, width) == 20 &&
              offsetof(DdiCmdReadPixels, height) == 24 && offsetof(DdiCmdReadPixels, bits) == 28);
static_assert(offsetof(DdiCmdGetAdapterInfo, name) == 16 && offsetof(DdiCmdGetAdapterInfo, flags) == 24 &&
              offsetof(DdiCmdGetAdapterInfo, extra) == 32);
static_assert(offsetof(DdiCmdGetDisplayMode, width) == 16 && offsetof(DdiCmdGetDisplayMode, height) == 24 &&
              offsetof(DdiCmdGetDisplayMode, colorBits) == 32 && offsetof(DdiCmdGetDisplayMode, refreshRate) == 40);
static_assert(offsetof(DdiCmdPerfGraph, values) == 12);
static_assert(offsetof(DdiCmdDraw, constants) == 40 && offsetof(DdiCmdDraw, constantCount) == 48);
static_assert(offsetof(DdiCmdTextureUpdate, bits) == DDI_CMD_TEXTURE_UPDATE_BYTES);

// ---- Typed records ---------------------------------------------------------------------------------
// Every record struct lists the types it serves (TYPES); a struct followed by a variable number of
// elements names its fixed part (FIXED_BYTES, else the struct's size). Records are written only
// through DdiInitRecord (the queues' QueueRecord in Gr.h, DdiMakeRecord for a record built on its
// own) and read through DdiAs, so a struct and a type that do not belong together never meet.
// Records are our own data: a wrong pair is a broken invariant and asserts.
template <class T>
constexpr u32 DdiFixedBytes() {
    if constexpr (requires { T::FIXED_BYTES; })
        return T::FIXED_BYTES;
    else
        return sizeof(T);
}

template <class T>
constexpr bool DdiHasType(u32 type) {
    for (u32 own : T::TYPES)
        if (own == type)
            return true;
    return false;
}

// A struct that serves one type: its writers need not name the type.
template <class T>
concept DdiOneType = std::size(T::TYPES) == 1;

// Writes the header of a record of `type` (one of T's) whose bytes are the fixed part and `extra`
// (a multiple of 4) at `at`; the caller fills the rest.
template <class T>
T* DdiInitRecord(void* at, u32 type, u32 extra = 0) {
    ASSERT_MSG(DdiHasType<T>(type), "DdiHasType<T>(type)");
    ASSERT_MSG(!(extra & 3), "!(extra & 3)");
    DdiCmd* hdr = static_cast<DdiCmd*>(at);
    hdr->bytes  = DdiFixedBytes<T>() + extra;
    hdr->type   = type;
    return static_cast<T*>(at);
}
template <DdiOneType T>
T* DdiInitRecord(void* at) {
    return DdiInitRecord<T>(at, T::TYPES[0]);
}

// A record of T with its header set and every other field 0 (for a record handed to a back end
// on its own, or copied into a block).
template <DdiOneType T>
T DdiMakeRecord() {
    T record{};
    DdiInitRecord<T>(&record, T::TYPES[0]);
    return record;
}
template <class T>
T DdiMakeRecord(u32 type) {
    T record{};
    DdiInitRecord<T>(&record, type);
    return record;
}

// The record as a T: asserts that its type is one of T's and that it holds T's fixed part.
template <class T>
const T* DdiAs(const DdiCmd* record) {
    ASSERT_MSG(DdiHasType<T>(record->type), "DdiHasType<T>(record->type)");
    ASSERT_MSG(record->bytes >= DdiFixedBytes<T>(), "record->bytes >= DdiFixedBytes<T>()");
    return reinterpret_cast<const T*>(record);
}
template <class T>
T* DdiAs(DdiCmd* record) {
    return const_cast<T*>(DdiAs<T>(static_cast<const DdiCmd*>(record)));
}

// The first record of a block of records held as bytes.
inline const DdiCmd* DdiRecordsAt(const void* bytes) {
    return static_cast<const DdiCmd*>(bytes);
}
inline DdiCmd* DdiRecordsAt(void* bytes) {
    return static_cast<DdiCmd*>(bytes);
}

// ---- Material shader data ------------------------------------------------------------------------
// One material shader stream as the material file stores it: the core hands out material data
// holding such records, the back ends read them. `size` counts the bytes after the first two
// words; every offset counts from the field that holds it, and each element of the name-offset
// array counts from itself to a zero-terminated name. The range-word and name-offset arrays both
// have constantCount elements; the first token is the version token.
struct DdiShaderData {
    u32 chunkId;
    u32 size;
    u32 tokenCount;
    s32 tokenOffset;
    u32 constantCount;
    s32 rangeOffset;
    s32 nameOffset;
};
static_assert(sizeof(DdiShaderData) == 28);
static_assert(offsetof(DdiShaderData, tokenOffset) == 12);
static_assert(offsetof(DdiShaderData, rangeOffset) == 20);
static_assert(offsetof(DdiShaderData, nameOffset) == 24);
// The stream record at the start of bytes that hold one (material data, whose reader checked it).
inline const DdiShaderData* DdiShaderDataAt(const void* bytes) {
    return static_cast<const DdiShaderData*>(bytes);
}

// ---- Core callbacks --------------------------------------------------------------------------------
// The table is the same for every device; a back end copies it when it creates a context. Every
// function takes ids of the kinds above; an id that names no live object of its kind ends the
// process ("Dereferenced id object of type %u is null.\n", "ptr").
struct GrMatrix;
struct Vec3;
struct DdiShaderStage;

struct DdiCoreCallbacks {
    void (*MaterialGetTextures)(u32 textureSetId, u32* count, const u32** textureIds);                 // 0
    void (*NullProc)();                                                                                   // 1
    void (*DeviceGetConstants)(u32 device, u32* count, const float (**values)[4]);                      // 2
    u32 (*DeviceGetMetric)(u32 device, u32 metric, u32* value);                                          // 3
    u32 (*DeviceGetMode)(u32 device, u32* mode);                                                         // 4
    void* (*DeviceGetParentWindow)(u32 device);                                                          // 5
    const char* (*DeviceGetTitle)(u32 device);                                                           // 6
    void (*DeviceSetMetric)(u32 device, u32 mode, u32 metric, u32 value, u32 markPending);               // 7
    void (*DeviceSetMode)(u32 device, u32 mode, u32 markAllPending);                                     // 8
    void (*DeviceNotifyReset)(u32 device);                                                               // 9
    u32 (*DynGetFvf)(u32 dynamicId);                                                                     // 10
    u32 (*DynGetIndexCount)(u32 dynamicId);                                                              // 11
    u32 (*DynGetVertexCount)(u32 dynamicId);                                                             // 12
    void (*DynFill)(u32 vertexCount, void* vertices, u32 fvf, u32 indexCount, u16* indices, u32 dynamicId,
                    u32 frustumId, const GrMatrix* groupTransforms, u32* result, u32 flags);              // 13
    void (*FvfCalcDistances)(float* out, const void* vertices, u32 fvf, u32 count, const float (*planes)[4]);  // 14
    void (*ConvertFvf)(void* dest, u32 destFvf, const void* source, u32 sourceFvf, u32 count,
                       const GrMatrix* transforms);                                                       // 15
    void (*GeosetGetIndices)(u32 geosetId, u32* indexCount, const u16** indices, u32* vertexCount);      // 16
    void (*GeosetGetVertices)(u32 geosetId, u32* vertexCount, const void** vertices, u32* fvf);          // 17
    void (*IdRequest)(u32 device, u32 kind, u32 id);                                                     // 18
    u32 (*ModelGetTag)(u32 modelId);                                                                     // 19
    void (*PerfAddCounter)(u32 counter, s32 delta);                                                      // 20
    void (*PerfGraphGetData)(u32 graphId, const char16_t** title, u32* seriesCount,
                             const char16_t* const** seriesNames, const u32** seriesColors, float range[2],
                             u32* toggleCount, const char16_t* const** toggleNames, u32* toggleState);   // 21
    void (*PerfGraphSetState)(u32 graphId, u32 toggleState);                                             // 22
    u32 (*ShaderGetPassState)(u32 shaderId, u32 pass, u32* stageCounts, DdiShaderStage* stages,
                              u32* shaderFlags, u32* targetMask, u32* lastPass);                          // 23
    u32 (*MatConstRegister)(const char* name, u32 registerCount);                                        // 24
    const char* (*MatConstGetName)(u32 constantId);                                                      // 25
    const void* (*ShaderGetBinaryChunk)(u32 shaderId, u32 chunkId, u32* shaderFlags, u32* targetMask,
                                        u32* transformCount, const u32** transforms);                    // 26
    void (*ShaderGetInfo8)(u32 programId, u32* codeBytes, const void** code, u32* constantCount,
                           const char* const** constantNames);                                            // 27
    void (*ShaderGetInfo9)(u32 programId, u32* codeBytes, const void** code, u32* constantCount,
                           const char* const** constantNames);                                            // 28
    u32 (*ShaderQuery)(u32 shaderId);                                                                    // 29
    void (*TextureDiscardBits)(u32 textureId);                                                           // 30
    void (*TextureBlt)(u32 textureId, void* dest, u32 destFormat, u32 pitch, u32 level);                 // 31
    void (*TextureBltRect)(u32 textureId, void* dest, u32 destFormat, const u32 position[2], const u32 size[2],
                           u32 pitch, const u32 sourceRect[4], u32 levels);                               // 32
    void (*TextureCubeBlt)(u32 textureId, u32 face, void* dest, u32 destFormat, u32 pitch, u32 level);   // 33
    void (*TextureGetDesc)(u32 textureId, u32 dims[2], u32* levels, u32* flags);                         // 34
    u32 (*TextureEnumFormats)(u32 textureId, u32 index, u32* format, u32* bitsPerPixel);                 // 35
    u32 (*TextureGetType)(u32 textureId);                                                                // 36
    u32 (*TextureIsValid)(u32 textureId);                                                                // 37
    void (*FrustumGetData)(u32 frustumId, float view[16], float projection[16], Vec3* eye);              // 38
    void (*FrustumGetSubmodelMatrix)(u32 frustumId, u32 modelId, u32 submodel, const float (**out)[4]);  // 39
    void (*ModelGetSubmodelMatrix)(u32 modelId, u32 submodel, const GrMatrix** out);                     // 40
    void (*ModelGetGroupMatrices)(u32 modelId, u32 submodel, u32* count, const float** out);             // 41
    void (*ModelGetTexArrays)(u32 modelId, u32 count, const u32* indices, const float** out);            // 42
    void (*ModelGetTexTransforms)(u32 modelId, u32 count, const u32* indices, const u32* is3d,
                                  const float** out);                                                     // 43
};
constexpr u32 DDI_CORE_CALLBACKS = 44;
static_assert(sizeof(DdiCoreCallbacks) == DDI_CORE_CALLBACKS * sizeof(void*));
