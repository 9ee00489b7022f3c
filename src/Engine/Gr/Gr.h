// Graphics core: the device the whole program renders through, its settings and frames, and the
// performance counters and graphs. The device never draws: every request becomes a record of its
// command queues (Ddi.h), which it hands to the chosen back end's entry when it flushes.
//
//   HGrDevice, HGrPerfGraph, HGrModel, HGrMaterial, HGrTexture, ...   handle types (Handle.h)
//   GR_INTERFACE_*, GR_MODE_*, GR_METRIC_*, GR_CLEAR_*, GR_QUEUE_*     constants
//   Device      GrDeviceCreate, GrDeviceChooseInterface, GrDeviceGetAdapterInfo,
//               GrDeviceGetDisplayMode, GrDeviceInstallBackEnd, GrDeviceExists, IGrDeviceGetCount, GrDeviceSetDefault,
//               GrDeviceGetDefaultId, GrDeviceGetInterface
//   Settings    GrDeviceGetMode, GrDeviceSetMode, GrDeviceGetMetric, GrDeviceGetModeMetric,
//               GrDeviceSetModeMetric, GrDeviceApplySettings, GrDeviceSetTitle, GrDeviceGetWindow,
//               GrDeviceDisableCaps, GrDeviceImeCommand, GrDeviceGetShaderQualityById
//   Drawing     GrDeviceClear, GrDeviceSetViewport, GrDeviceSetClipPlanes, GrDeviceSetFog,
//               GrDeviceSetHaze, GrDevicePushFog, GrDevicePopFog, GrDeviceSetShaderConstant,
//               GrDeviceSetRenderTarget, GrDeviceCopyBackBuffer, GrDeviceReadPixels,
//               GrDeviceSetCursor, GrDeviceUseTextures, GrDevicePrepareMaterial, GrDeviceFlush,
//               GrDeviceEndFrame
//   Resets      GrDeviceReset, GrDeviceGetResetCount, GrDeviceSetDebugMode, GrDeviceGetDebugMode
//   Stream      GrDeviceQueueAllocById, QueueRecord (for modules that hold only a device id)
//   Counters    GrPerfAddCounter, GrPerfGetCounter, GrPerfEndFrame, GrPerfReportConversion
//   Graphs      GrPerfGraphCreate, GrPerfGraphSetValues
//   Materials   GrMaterialCreate, GrMaterialCreatePasses, GrMaterialCreateProgram,
//               GrMaterialCreateColor, GrMaterialIsReadyHandle (objects: GrMaterial.h),
//               GrMaterialCreateFromData, GrMaterialCreateFromFile
//   Tests       the test controls are GrTest.h's
//
// Every device function takes an HGrDevice; null means the default device (the first one made).
// A null handle with no default device asserts "ptr"; a handle of another kind logs "Unexpected
// type on id object.  Expected %u, got %u.\n" and asserts "ptr->m_type == type". Devices live on
// the game thread of the interactive context.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Ddi.h"

HANDLE_DECLARE(HGrDevice);
HANDLE_DECLARE(HGrPerfGraph);
HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrMaterial);
HANDLE_DECLARE(HGrTexture);
HANDLE_DECLARE(HGrFont);
HANDLE_DECLARE(HGrGeoset);
HANDLE_DECLARE(HGrMaterialProgram);

constexpr u32 GR_HANDLE_KEY_DEVICE     = HandleKey("grdv");
constexpr u32 GR_HANDLE_KEY_PERF_GRAPH = HandleKey("grpg");
constexpr u32 GR_HANDLE_KEY_TEXTURE    = HandleKey("grtx");
constexpr u32 GR_HANDLE_KEY_MATERIAL   = HandleKey("grmt");

// ---- Back ends -------------------------------------------------------------------------------------
constexpr u32 GR_INTERFACE_CHOOSE    = 0;  // GrDeviceCreate: the probe's choice
constexpr u32 GR_INTERFACE_DIRECT3D9 = 1;
constexpr u32 GR_INTERFACE_GLES3     = 2;
constexpr u32 GR_INTERFACE_NULL      = 3;
constexpr u32 GR_INTERFACES          = 4;  // ids are below this

// ---- Modes and metrics -----------------------------------------------------------------------------
constexpr u32 GR_MODE_FULLSCREEN = 0;
constexpr u32 GR_MODE_HIDDEN     = 1;
constexpr u32 GR_MODE_WINDOWED   = 2;
constexpr u32 GR_MODES           = 3;  // also the mode of a device before one is chosen

constexpr u32 GR_METRIC_COLOR_BITS         = 0;
constexpr u32 GR_METRIC_DIALOG_MODE        = 2;
constexpr u32 GR_METRIC_FRAME_RATE_LIMIT   = 3;
constexpr u32 GR_METRIC_GAMMA              = 4;
constexpr u32 GR_METRIC_MULTISAMPLE        = 5;
constexpr u32 GR_METRIC_WINDOW_X           = 6;
constexpr u32 GR_METRIC_WINDOW_Y           = 7;
constexpr u32 GR_METRIC_REFRESH_RATE       = 8;   // full-screen refresh rate (0 = default)
constexpr u32 GR_METRIC_SHADER_QUALITY     = 9;
constexpr u32 GR_METRIC_WIDTH              = 10;
constexpr u32 GR_METRIC_HEIGHT             = 11;
constexpr u32 GR_METRIC_TEXTURE_FILTER     = 12;
constexpr u32 GR_METRIC_TEXTURE_LOD        = 13;
constexpr u32 GR_METRIC_MIP_FILTER         = 14;
constexpr u32 GR_METRIC_VSYNC              = 15;
constexpr u32 GR_METRIC_BORDERLESS         = 16;  // 0 framed, 1 work area, 2 whole monitor
constexpr u32 GR_METRIC_ADAPTER_DEVICE_ID  = 17;
constexpr u32 GR_METRIC_ADAPTER_VENDOR_ID  = 18;
constexpr u32 GR_METRIC_CAPS               = 19;
constexpr u32 GR_METRIC_ADAPTER_TIER_A     = 20;
constexpr u32 GR_METRIC_ADAPTER_TIER_B     = 21;
constexpr u32 GR_METRIC_DESKTOP_REFRESH    = 22;  // refresh rate of the desktop display mode
constexpr u32 GR_METRIC_TEXTURE_MAX_CX     = 23;
constexpr u32 GR_METRIC_TEXTURE_MAX_CY     = 24;
constexpr u32 GR_METRIC_VIDEO_MEMORY       = 25;
constexpr u32 GR_METRICS                   = 26;

// Pending-settings bits beside those of the metrics (GrMetricPendingBit).
constexpr u32 GR_SETTING_CLIP_PLANES = 0x2;
constexpr u32 GR_SETTING_FOG         = 0x40;
constexpr u32 GR_SETTING_TITLE       = 0x10000;
constexpr u32 GR_SETTING_VIEWPORT    = 0x40000;
constexpr u32 GR_SETTING_PLACEMENT   = 0x80000;
constexpr u32 GR_SETTINGS_ALL        = 0xFFF7FFFF;  // every bit but the placement

constexpr u32 GR_CLEAR_COLOR   = 0x1;
constexpr u32 GR_CLEAR_DEPTH   = 0x2;  // to 1.0
constexpr u32 GR_CLEAR_STENCIL = 0x4;  // to 0

constexpr u32 GR_QUEUE_RELEASE = 0;  // DDI_CMD_RELEASE
constexpr u32 GR_QUEUE_TEXTURE = 1;  // texture updates and the performance overlay switch
constexpr u32 GR_QUEUE_DRAW    = 2;  // everything else
constexpr u32 GR_QUEUES        = 3;  // also "no queue is being flushed"
constexpr u32 GR_QUEUE_GROWTH  = 65536;

constexpr u32 GR_DEBUGS = 6;

u32 GrMetricPendingBit(u32 metric);  // the settings bit a change of the metric marks; 0 for 17..25

// ---- Device ----------------------------------------------------------------------------------------
// Makes a device on the interface (GR_INTERFACE_CHOOSE: the probe's choice) and adapter; with a
// template copies its metrics, mode and title. Null when the back end refuses the context. The
// first device becomes the default. Asserts "PropIsInteractive()".
HGrDevice GrDeviceCreate(u32 interfaceId, u32 adapterIndex, HGrDevice templateDevice);
// The back end, probed once per process in the order null, Direct3D 9, OpenGL ES 3: the first that
// answers an adapter query for adapter 0 with 0 and without DDI_ADAPTER_FLAG_UNUSABLE; else 1.
u32 GrDeviceChooseInterface();
// Installs the entry of a back end that lives above the graphics core (the OpenGL ES 3 back end);
// a new entry makes the probe ask again. Before it, that interface answers 4 (no device).
void GrDeviceInstallBackEnd(u32 interfaceId, DdiExecuteProc entry);
// Adapter query sent at once; outputs cleared first (name only when nameChars > 0). True on 0.
bool GrDeviceGetAdapterInfo(u32 interfaceId, u32 adapter, u32 nameChars, char16_t* name, u32* flags, u32* extra);
// Display mode query sent at once; every output required and cleared first. True when it exists.
bool GrDeviceGetDisplayMode(u32 interfaceId, u32 adapter, u32 modeIndex, u32* width, u32* height,
                            u32* colorBits, u32* refreshRate);
u32  GrDeviceExists();                     // nonzero while a default device exists
u32  IGrDeviceGetCount();                  // live devices
void GrDeviceSetDefault(HGrDevice device); // asserts "device"
u32  GrDeviceGetDefaultId();               // DDI id of the default device, DDI_INVALID_ID when none
u32  GrDeviceGetInterface(HGrDevice device);

// ---- Settings --------------------------------------------------------------------------------------
u32  GrDeviceGetMode(HGrDevice device);  // current mode, GR_MODES before one is chosen; sends pending settings outside a frame
bool GrDeviceSetMode(HGrDevice device, u32 mode);  // a change marks every setting pending; asserts "mode < GR_MODES"
u32  GrDeviceGetMetric(HGrDevice device, u32 metric);  // current mode's value, 0 when unset; sends pending settings outside a frame
u32  GrDeviceGetModeMetric(HGrDevice device, u32 mode, u32 metric);
// Stores the value; in the current mode also marks the metric's pending bit. Metrics 23 and 24
// assert ("metric != GR_METRIC_TEXTURE_MAX_CX", "metric != GR_METRIC_TEXTURE_MAX_CY").
bool GrDeviceSetModeMetric(HGrDevice device, u32 mode, u32 metric, u32 value);
// Sends pending settings now (DDI_CMD_UPDATE_SETTINGS, flushed) and clears them when the back end
// accepts; true at once when nothing is pending. Asserts "!ptr->InSubFrame()".
bool GrDeviceApplySettings(HGrDevice device);
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);  // asserts "title"; kept as UTF-8
void* GrDeviceGetWindow(HGrDevice device);  // the back end's native window (sends settings, flushes)
void GrDeviceDisableCaps(HGrDevice device, u32 caps);  // bits of GR_METRIC_CAPS; flushed
bool GrDeviceImeCommand(HGrDevice device, u32 subcommand, u32 a, u32 b);  // flushed
u32  GrDeviceGetShaderQualityById(u32 deviceId);  // metric 9 of the current mode, 3 when unset

// ---- Drawing ---------------------------------------------------------------------------------------
void GrDeviceClear(HGrDevice device, u32 clearFlags, const u32* argbColor);  // begins frame and sub-frame
void GrDeviceSetViewport(HGrDevice device, const float viewport[4]);  // {x0, y0, x1, y1} within 0..1
void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const float (*planes)[4]);
void GrDeviceSetFog(HGrDevice device, const u32* argbColor, float start, float end);  // also the top fog entry
void GrDeviceSetHaze(HGrDevice device, float start, float end);
void GrDevicePushFog(HGrDevice device);  // copies the top fog entry
void GrDevicePopFog(HGrDevice device);   // re-sends the new top; the base entry cannot be popped
void GrDeviceSetShaderConstant(HGrDevice device, u32 index, const float value[4]);
// Colour target (null: the back buffer) and depth texture; asserts "texture || useDepthBuffer"
// and "!depthTexture || useDepthBuffer".
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture colorTexture, bool useDepthBuffer, HGrTexture depthTexture);
bool GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture target);
// Reads the back buffer into bits (width x height in format, not compressed) during a flush;
// without pixels from the back end the destination is cleared.
void GrDeviceReadPixels(HGrDevice device, u32 format, const u32 dims[2], void* bits);
void GrDeviceSetCursor(HGrDevice device, HGrTexture cursor, const u32 hotspot[2]);
void GrDeviceUseTextures(HGrDevice device, u32 count, const HGrTexture* textures);
// Has the back end build the material's shader now (DDI_CMD_PREPARE_MATERIAL, flushed): true when
// it accepted it; false for a material with no shader to build (not valid) without sending
// anything. Asserts "!devicePtr->InSubFrame()".
bool GrDevicePrepareMaterial(HGrDevice device, HGrMaterial material);
bool GrDeviceFlush(HGrDevice device);  // submits everything queued; the flush result
void GrDeviceEndFrame(HGrDevice device);  // frame time, present, flush, end-of-frame work

// ---- Resets and debug modes ------------------------------------------------------------------------
void GrDeviceReset(HGrDevice device);  // flushes, then DDI_CMD_RESET straight to the back end
u32  GrDeviceGetResetCount(HGrDevice device);
void GrDeviceSetDebugMode(HGrDevice device, u32 debugMode);  // asserts "debugMode < GR_DEBUGS"
u32  GrDeviceGetDebugMode(HGrDevice device);

// ---- Command stream for modules that hold only a device id -------------------------------------------
// A record of `bytes` bytes (its first word already set) in the queue (the next one while that
// queue is being flushed); valid until the next allocation in the same queue. Asserts
// "type < GR_QUEUES" and that the id names a device.
DdiCmd* GrDeviceQueueAllocById(u32 deviceId, u32 queue, u32 bytes);
// A record of T there with its header set: its fixed part and `extra` bytes for a struct of one
// type; a struct of several types takes the type (one of its own, asserted).
template <DdiOneType T>
T* QueueRecord(u32 deviceId, u32 queue, u32 extra = 0) {
    return DdiInitRecord<T>(GrDeviceQueueAllocById(deviceId, queue, DdiFixedBytes<T>() + extra), T::TYPES[0], extra);
}
template <class T>
    requires(!DdiOneType<T>)
T* QueueRecord(u32 deviceId, u32 queue, u32 type) {
    return DdiInitRecord<T>(GrDeviceQueueAllocById(deviceId, queue, DdiFixedBytes<T>()), type);
}

// ---- Performance counters ----------------------------------------------------------------------------
constexpr u32 GR_COUNTER_RENDER_CALLS                 = 0;
constexpr u32 GR_COUNTER_MODEL_MATRICES               = 1;
constexpr u32 GR_COUNTER_DRAW_CALLS                   = 2;
constexpr u32 GR_COUNTER_FONT_UPDATES                 = 3;
constexpr u32 GR_COUNTER_FRAMES                       = 4;
constexpr u32 GR_COUNTER_LIGHT_UPDATES                = 5;
constexpr u32 GR_COUNTER_MATERIALS                    = 6;
constexpr u32 GR_COUNTER_MATERIAL_PASSES              = 7;
constexpr u32 GR_COUNTER_MODELS                       = 8;
constexpr u32 GR_COUNTER_CLOUD_PARTICLES              = 9;
constexpr u32 GR_COUNTER_SUBMODELS                    = 10;
constexpr u32 GR_COUNTER_SUBMODELS_DRAWN              = 11;
constexpr u32 GR_COUNTER_TRIANGLES                    = 12;
constexpr u32 GR_COUNTER_VERTICES                     = 13;
constexpr u32 GR_COUNTER_VERTICES_HARDWARE_TRANSFORM  = 14;
constexpr u32 GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM  = 15;
constexpr u32 GR_COUNTER_VIDMEM_RESOURCES             = 16;
constexpr u32 GR_COUNTER_VIDMEM_TOTAL                 = 17;
constexpr u32 GR_COUNTERS                             = 18;

constexpr u32 GR_PERIOD_FRAME_AVERAGE = 0;  // per frame over the history, rounded
constexpr u32 GR_PERIOD_CURRENT       = 1;  // so far in the frame being built
constexpr u32 GR_PERIOD_LAST_FRAME    = 2;
constexpr u32 GR_PERIOD_LAST_SECOND   = 3;
constexpr u32 GR_PERIOD_TOTAL         = 4;
constexpr u32 GR_PERIODS              = 5;

// For the back ends (core callback slot 20): only counters 2, 6, 7 and 14-17.
void GrPerfAddCounter(u32 counter, s32 delta);
void IGrPerfAdd(u32 counter, u32 delta);  // the core's own modules: any counter
u32  GrPerfGetCounter(u32 counter, u32 period);  // asserts "counter < GR_COUNTERS", "period < GR_PERIODS"
void GrPerfEndFrame();  // counts the frame and snapshots the counters (called by GrDeviceEndFrame)
// A pixel conversion without a direct converter: builds the warning and hands it to the
// performance-warning sink, which discards it.
void GrPerfReportConversion(const char* file, u32 line, const char* name, u32 destFormat, u32 sourceFormat,
                            u32 bltFlags);
// The warning text GrPerfReportConversion builds (for tests): "%s: No direct blitter for ...".
u32 GrPerfFormatConversion(char* out, u32 chars, const char* name, u32 destFormat, u32 sourceFormat, u32 bltFlags);

// ---- Performance graphs ------------------------------------------------------------------------------
// Asserts "title", "seriesCount", "seriesName", "seriesColor" and "toggleCount <= 32".
HGrPerfGraph GrPerfGraphCreate(const char16_t* title, u32 seriesCount, const char16_t* const* seriesNames,
                               const u32* seriesColors, const float range[2], u32 toggleCount,
                               const char16_t* const* toggleNames);
// Copies seriesCount values and queues DDI_CMD_PERF_GRAPH on the default device.
void GrPerfGraphSetValues(HGrPerfGraph graph, const float* values);

// ---- Materials ---------------------------------------------------------------------------------------
// How a piece of geometry is coloured: a texture set and a shader (GrShaderStage.h) with the
// caller's flags and a sort order (the device's draw bucket). Equal creations share one material
// object; each call returns a new handle (key GR_HANDLE_KEY_MATERIAL) that HandleClose drops.
// Created on the game thread ("PropIsInteractive()"); texture handles must resolve ("tex").

// Material flags (the caller's `flags`). The shader flags each becomes are the table of
// GrMaterial.cpp (GrMaterialFlagsToShaderFlags, GrMaterial.h); the CARRIED ones mean something to
// the back ends only, which receive them as the GR_SHADER_CARRIED_* of the same letter.
constexpr u32 GR_MATERIAL_ALLOW_ANISOTROPIC  = 0x1;
constexpr u32 GR_MATERIAL_WAIT_FOR_TEXTURES  = 0x2;        // not ready while a texture is not loaded
constexpr u32 GR_MATERIAL_DEPTH_EQUAL        = 0x4;        // every pass tests depth for equality
constexpr u32 GR_MATERIAL_CARRIED_A          = 0x8;
constexpr u32 GR_MATERIAL_CARRIED_B          = 0x10;
constexpr u32 GR_MATERIAL_NO_DEPTH_TEST      = 0x20;
constexpr u32 GR_MATERIAL_NO_DEPTH_WRITE     = 0x40;
constexpr u32 GR_MATERIAL_DISABLE_CULLING    = 0x80;
constexpr u32 GR_MATERIAL_VERTEX_PROGRAM_A   = 0x400;      // a vertex program of the back end's (A)
constexpr u32 GR_MATERIAL_HALF_COLOR         = 0x2000;     // the device halves the draw colour
constexpr u32 GR_MATERIAL_BINARY_VERTEX_FLAG = 0x4000;     // material data only: a vertex-flag bit of each pass
constexpr u32 GR_MATERIAL_VERTEX_PROGRAM_B   = 0x8000;     // a vertex program of the back end's (B)
constexpr u32 GR_MATERIAL_CARRIED_D          = 0x10000;    // only without a stencil mode
constexpr u32 GR_MATERIAL_SORT_MASK          = 0xE0000;    // kept for order-dependent shaders only
constexpr u32 GR_MATERIAL_STENCIL_INCR       = 0x100000;
constexpr u32 GR_MATERIAL_STENCIL_DECR       = 0x200000;   // also culls clockwise faces
constexpr u32 GR_MATERIAL_STENCIL_TEST       = 0x400000;
constexpr u32 GR_MATERIAL_USES_CONST_COLOR   = 0x800000;
constexpr u32 GR_MATERIAL_USES_DIFFUSE       = 0x1000000;
constexpr u32 GR_MATERIAL_CARRIED_C          = 0x2000000;

// Sort orders: the device's draw buckets. GR_SORT_DEFAULT lets the material choose.
constexpr u32 GR_SORT_DEFAULT = 0;
constexpr u32 GR_SORTS        = 17;

// Layers bottom first: layer 0 meets the frame by its operation, each later one the result below
// it. Operations below GR_TEXOP_FIRST_EFFECT ("texOp[layer] < GR_TEXOP_FIRST_EFFECT"); a LOAD above
// layer 0 drops every layer below it. texFlags, texArray and texTransform may be null (all 0).
// Asserts "layerCount", "texture", "texOp" and "sortOrder < GR_SORTS".
HGrMaterial GrMaterialCreate(u32 layerCount, const HGrTexture* texture, const u32* texOp, const u32* texFlags,
                             const s32* texArray, const s32* texTransform, u32 flags, u32 sortOrder);
// Explicit passes: per pass its frame blend and stageCount[pass] stages; the per-stage arrays
// (stageTotalCount entries) run over all passes. A null texture: the stage samples none.
HGrMaterial GrMaterialCreatePasses(u32 passCount, const u32* bufferOp, const u32* stageCount, u32 stageTotalCount,
                                   const u32* stageArgs, const HGrTexture* texture, const u32* texColorOp,
                                   const u32* texAlphaOp, const u32* texFlags, const s32* texArray,
                                   const s32* texTransform, u32 flags, u32 sortOrder);
// Program passes: per pass a pixel program, an optional vertex program (null array or entry:
// none), textureCount[pass] textures (never null) and a frame blend.
HGrMaterial GrMaterialCreateProgram(u32 passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram, const u32* textureCount,
                                    const HGrTexture* texture, const u32* texFlags, const s32* texArray,
                                    const s32* texTransform, const u32* frameBlend, u32 flags, u32 sortOrder);
// One layer over a texture of one colour (GrTextureCreateColor): LOAD when the alpha byte is 255,
// else BLEND; sort order chosen. The material keeps the texture.
HGrMaterial GrMaterialCreateColor(const u32* argbColor);
HGrMaterial GrMaterialCreateColor(const u32* argbColor, u32 materialFlags, u32 textureFlags);
// GrMaterialIsReady (GrMaterial.h) of the handle's material; asserts "ptr".
bool        GrMaterialIsReadyHandle(HGrMaterial material);

// ---- Materials from material data ("QMAT" files and blocks) ------------------------------------------
// The data says the rest: its textures, transforms, sort order and shader flags are checked against
// the caller's at the material's first use (GrMaterialGetRenderInfo and the other queries); a
// mismatch is logged, and fewer textures or transforms than the data expects make the material
// invalid. flags & 0xFFFFFF must hold none of 0x718418 ("!(materialFlags & invalidFlags)").
// From memory: the bytes are copied (an equal block shares one copy); asserts "bytes && data".
HGrMaterial GrMaterialCreateFromData(u32 bytes, const void* data, u32 textureCount, const HGrTexture* texture,
                                     u32 texTransformCount, const u32* texTransform, u32 flags);
// From a file (a disk path or an archive file-id path), read in the background; one read per name.
// Asserts "filename". A missing loose file is logged; the material is then invalid.
HGrMaterial GrMaterialCreateFromFile(const char16_t* fileName, u32 textureCount, const HGrTexture* texture,
                                     u32 texTransformCount, const u32* texTransform, u32 flags);

// ---- Queues ----------------------------------------------------------------------------------------
u32  IGrDeviceGetQueueFlushing(u32 deviceId);  // the queue being flushed, GR_QUEUES when none
