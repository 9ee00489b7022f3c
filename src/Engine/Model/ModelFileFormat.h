// Byte layouts of the expanded model file: the chunk ids of a model container and the fixed
// records of chunks 4000 (geometry), 4001 (skeleton) and 4009 (cameras). All integers are
// little-endian and the records packed; sections start at any offset, so records are copied out
// of the file bytes (memcpy), never read through cast pointers.
#pragma once

#include "Base/Os/Types.h"

#include <algorithm>
#include <bit>
#include <cstddef>

static_assert(std::endian::native == std::endian::little, "model records are read as stored");

constexpr u32 MODEL_FILE_VERSION = 38;

constexpr u32 MODEL_CHUNK_GEOMETRY            = 4000;
constexpr u32 MODEL_CHUNK_SKELETON            = 4001;
constexpr u32 MODEL_CHUNK_UI_IMPOSTOR         = 4003;
constexpr u32 MODEL_CHUNK_COLLISION_SHAPES    = 4004;
constexpr u32 MODEL_CHUNK_GEOMETRY_FILES      = 4005;
constexpr u32 MODEL_CHUNK_SOUND_PATHS         = 4006;
constexpr u32 MODEL_CHUNK_BOUNDING_CYLINDERS  = 4007;
constexpr u32 MODEL_CHUNK_SKELETON_FILES      = 4008;
constexpr u32 MODEL_CHUNK_CAMERAS             = 4009;
constexpr u32 MODEL_CHUNK_UI_IMPOSTOR_2       = 4010;
constexpr u32 MODEL_CHUNK_COLLISION_GROUPS    = 4011;
constexpr u32 MODEL_CHUNK_CLASS_FLAGS         = 4012;
constexpr u32 MODEL_CHUNK_GEOMETRY_NAMES      = 4013;
constexpr u32 MODEL_CHUNK_SKELETON_NAMES_2    = 4014;

// Streams of an archive model file id.
constexpr u32 MODEL_STREAM_COMPRESSED  = 0;
constexpr u32 MODEL_STREAM_UI_IMPOSTOR = 1;
constexpr u32 MODEL_STREAM_EXPANDED    = 2;
constexpr u32 MODEL_STREAM_COLLISION   = 11;
constexpr u32 MODEL_STREAM_UI_IMPOSTOR_2 = 12;

// Geometry section flags.
constexpr u32 MODEL_GEOM_SECTION_CLOTH     = 0x20;
constexpr u32 MODEL_GEOM_SECTION_LIGHTNING = 0x80;

#pragma pack(push, 1)
struct ModelGeomHdr {           // chunk 4000
    u32   version;              // 0
    u32   unused4;              // 4
    u32   sectionFlags;         // 8
    u32   skelIdentity[2];      // 12
    u32   unused20;             // 20
    u8    layeredCount;         // 24
    u8    binaryCount;          // 25
    u16   binaryConstCount;     // 26
    u8    layeredTexCount;      // 28
    u8    binaryTexCount;       // 29
    u16   binaryTransformCount; // 30
    u32   texFormatFlag;        // 32
    u32   fileFlags;            // 36
    float reduce[2];            // 40
    u8    lightCount;           // 48
    u8    streakSystemCount;    // 49
    u8    streakCount;          // 50
    u8    pad51;                // 51
    u32   emitterBlockBytes;    // 52
    u32   cloudCount;           // 56
    u32   emitterCount;         // 60
    u32   obstacleCount;        // 64
    u32   geosetCount;          // 68
    u32   visRecordCount;       // 72
    u16   collisionCount;       // 76
    u16   extraBlockCount;      // 78: count of the 0x400 block
    u16   lightAnimCount;       // 80
    u16   lightningSystemCount; // 82
};
struct ModelLightRec {          // 28
    u8    kind, r, g, b;
    float intensity, nearDist, farDist;
    float vec[3];
};
struct ModelLightAnimHdr {      // 24
    u32 lightId;
    u32 unused;
    u32 counts[4];              // colour, intensity, near, far
};
struct ModelLayeredMtlRec {     // 8
    u8  flags;
    u8  shader;
    u32 value;
    u8  pixelShader;
    u8  texCount;
};
struct ModelBinaryMtlRec {      // 9
    u8  flags;
    u8  nameIndex;       // into the material file names (chunk 4013)
    u32 colourKey;       // colour track key, 0 for none
    u8  texCount;        // its run of the binary texture records
    u8  constCount;      // its run of the binary constants
    u8  transformCount;  // its run of the texture-transform entries
};
struct ModelGeosetHdr {         // 36
    u16 material;
    u16 flag;
    u32 indexCount[3];
    u32 vertexCount;
    u32 modelFvf;
    u32 groupCount;
    u32 groupTransformTotal;
    u32 seamCount;
};
struct ModelCloudRec {          // 88: an emitter system (a particle cloud)
    u32   flags;                // 0: the cloud's flags (GR_CLOUD_*)
    i32   transform;            // 4: -1 the geometry's extra transform
    u32   material;             // 8
    u32   scaleKey;             // 12: key of a cloud scale track, 0 none
    float scale;                // 16
    u32   word20;
    float drag;                 // 24
    float force[3];             // 28
    float acceleration[3];      // 40
    float lifetime[2];          // 52
    u32   flipbook[4];          // 60: columns (0: no flipbook), rows, first frame, frame count
    float flipbookFps;          // 76
    u32   emitterCount;         // 80
    u32   groupCount;           // 84: its collision planes (emitter groups), following those before
};
struct ModelEmitterRec {        // 80
    u32   transform;            // 0
    float position[3];          // 4
    u32   actionPoint;          // 16: sorted by its low byte
    u32   kind;                 // 20
    float period;               // 24
    float radius[2];            // 28
    float velocity[3];          // 36
    float inherit[2];           // 48
    float normal[2];            // 56
    float random[2];            // 64
    float mass[2];              // 72
};
struct ModelStreakSystemRec {   // 16
    u32 word0;
    u32 material;               // 4
    i32 transform;              // 8
    u32 word12;
};
struct ModelStreakRec {         // 84
    u32   flags;                // 0: bits 0-2 the emitter's flags, 0x8 its colour on the cursor's time
    u32   system;               // 4
    u32   emitter;              // 8: its index within its system
    u32   actionPoint[2];       // 12: the two end points; the first also places it
    float velocity[2][3];       // 20: the drift of each end, in the space of its action point
    u32   words[6];             // 44
    float lifeTime;             // 68
    float dropPeriod;           // 72
    float textureScale;         // 76
    u32   key;                  // 80: colour track key, 0 none
};
struct ModelClothColliderRec {  // 36
    u32   transform;
    u32   type;                 // GR_CLOTH_COLLIDER_*
    float position[3];
    float direction[3];
    float radius;
};
struct ModelLightningSystemRec {  // 48
    u32   flags;                // 0
    u32   material;             // 4
    float life[2];              // 8: a bolt's life range in seconds
    float frequency;            // 16
    u32   segments;             // 20: a bolt's inner nodes
    u8    tail[16];
    u32 sourceCount;            // 40
    u32 targetCount;            // 44
};
struct ModelClothHdr {          // 46: an expanded cloth
    u32   listA;                // 0
    u32   listB;                // 4
    u32   material;             // 8
    u8    flags;                // 12
    float weight;               // 13
    u8    rigidness;            // 17
    u8    bending;              // 18
    u8    texSets;              // 19
    u16   vertexCount;          // 20
    u32   indexCount;           // 22
    u32   lockedCount;          // 26
    u32   recordCount;          // 30: M records of 36 bytes
    u16   softCount;            // 34
    u16   edgeCount[2];         // 36
    u16   coarseVertexCount;    // 40
    u32   coarseIndexCount;     // 42
};

struct ModelSkelHdr {           // chunk 4001
    u32   version;              // 0
    u32   unused4;              // 4
    u32   sectionFlags;         // 8
    u32   modelSignature;       // 12
    u32   visSignature;         // 16
    u32   boundCount;           // 20
    u32   sequenceCount;        // 24
    u32   fileFlags;            // 28
    float impostorDistance;     // 32
    u32   kept36;               // 36
    u32   kept40;               // 40
    u32   transformCount;       // 44
    i32   lastPopCount;         // 48
    u32   actionPointCount;     // 52
    u32   visTrackCount;        // 56
    u16   seqEventCount;        // 60
    u16   attachEventCount;     // 62
    u32   soundEventCount;      // 64
    u32   soundFileCount;       // 68
    u32   texAnimCount;         // 72
    u32   texAnimWord;          // 76
    u16   colourTrackCount;     // 80
    u16   transformRefCount;    // 82
    u8    cloudScaleTrackCount; // 84
    u8    scalarTrackCount;     // 85
    u8    byteTrackCount;       // 86
    u8    float4TrackCount;     // 87
};
struct ModelBoundCylRec {       // 16
    u32   slot;
    float v[3];
};
struct ModelActionPointRec {    // 24
    u32   key;
    float position[3];
    u32   transform;
    u32   visTrack;
};
struct ModelTransformHead {     // 16
    float pivot[3];
    u32   flags;
};
struct ModelSequenceRec {       // 23
    u8    skelIndex;
    u32   key;
    u32   start;
    u32   end;
    u8    firstEvent;
    u8    endEvent;
    u32   loopOffset;
    float value;
};
struct ModelSoundEventRec {     // 18
    i32   time;
    u32   soundPath;
    float minDistance;
    i16   offset[3];
};
struct ModelSoundFileRec {      // 12
    u32 soundPath;
    u32 word;
    u32 key;
};
struct ModelTexAnimHead {       // 20
    float base[3];
    u32   flags;
    u32   key;
};
struct ModelCameraHead {        // 48
    u32   key;
    float position[3];
    float rotation[4];
    float value;
    u32   counts[3];            // position, rotation, value keys
};
#pragma pack(pop)

static_assert(sizeof(ModelGeomHdr) == 84 && offsetof(ModelGeomHdr, layeredCount) == 24 &&
              offsetof(ModelGeomHdr, reduce) == 40 && offsetof(ModelGeomHdr, emitterBlockBytes) == 52 &&
              offsetof(ModelGeomHdr, collisionCount) == 76 && offsetof(ModelGeomHdr, lightningSystemCount) == 82);
static_assert(sizeof(ModelLightRec) == 28 && sizeof(ModelLightAnimHdr) == 24);
static_assert(sizeof(ModelLayeredMtlRec) == 8 && offsetof(ModelLayeredMtlRec, texCount) == 7);
static_assert(sizeof(ModelBinaryMtlRec) == 9 && offsetof(ModelBinaryMtlRec, colourKey) == 2 &&
              offsetof(ModelBinaryMtlRec, constCount) == 7 && offsetof(ModelBinaryMtlRec, transformCount) == 8);
static_assert(sizeof(ModelGeosetHdr) == 36);
static_assert(sizeof(ModelCloudRec) == 88 && offsetof(ModelCloudRec, drag) == 24 && offsetof(ModelCloudRec, lifetime) == 52 &&
              offsetof(ModelCloudRec, flipbookFps) == 76 && offsetof(ModelCloudRec, emitterCount) == 80);
static_assert(sizeof(ModelEmitterRec) == 80 && offsetof(ModelEmitterRec, actionPoint) == 16 &&
              offsetof(ModelEmitterRec, velocity) == 36 && offsetof(ModelEmitterRec, mass) == 72);
static_assert(sizeof(ModelStreakSystemRec) == 16 && offsetof(ModelStreakSystemRec, transform) == 8);
static_assert(sizeof(ModelStreakRec) == 84 && offsetof(ModelStreakRec, velocity) == 20 &&
              offsetof(ModelStreakRec, lifeTime) == 68 && offsetof(ModelStreakRec, key) == 80);
static_assert(sizeof(ModelClothColliderRec) == 36);
static_assert(sizeof(ModelLightningSystemRec) == 48 && offsetof(ModelLightningSystemRec, sourceCount) == 40);
static_assert(sizeof(ModelClothHdr) == 46 && offsetof(ModelClothHdr, weight) == 13 &&
              offsetof(ModelClothHdr, vertexCount) == 20 && offsetof(ModelClothHdr, coarseIndexCount) == 42);
static_assert(sizeof(ModelSkelHdr) == 88 && offsetof(ModelSkelHdr, impostorDistance) == 32 &&
              offsetof(ModelSkelHdr, seqEventCount) == 60 && offsetof(ModelSkelHdr, colourTrackCount) == 80 &&
              offsetof(ModelSkelHdr, float4TrackCount) == 87);
static_assert(sizeof(ModelBoundCylRec) == 16 && sizeof(ModelActionPointRec) == 24 && sizeof(ModelTransformHead) == 16);
static_assert(sizeof(ModelSequenceRec) == 23 && offsetof(ModelSequenceRec, loopOffset) == 15);
static_assert(sizeof(ModelSoundEventRec) == 18 && sizeof(ModelSoundFileRec) == 12);
static_assert(sizeof(ModelTexAnimHead) == 20 && sizeof(ModelCameraHead) == 48);

constexpr u32 MODEL_STREAK_BYTES          = 84;
constexpr u32 MODEL_LIGHTNING_SOURCE_BYTES = 24;
constexpr u32 MODEL_LIGHTNING_TARGET_BYTES = 16;
constexpr u32 MODEL_OBSTACLE_BYTES        = 20;
constexpr u32 MODEL_SEAM_BYTES            = 12;
constexpr u32 MODEL_COLLISION_SHAPE_BYTES = 16;
constexpr u32 MODEL_CLOTH_RECORD_BYTES    = 36;
// The bytes of an expanded cloth record, its head included.
inline u64 MdlClothRecordBytes(const ModelClothHdr& h) {
    const u64 n = h.vertexCount, V = (h.flags & 0x40) ? n : h.lockedCount;
    const u64 T = (h.flags & 0x02) ? 0 : n - std::min<u64>(n, h.coarseVertexCount);
    return sizeof(ModelClothHdr) + n * (12 + 8ull * h.texSets) +
           2 * ((T + 2ull * h.recordCount) * 9 +
                2 * (h.softCount + 2ull * (h.edgeCount[0] + h.edgeCount[1]) + h.listA + V + h.listB) +
                h.coarseIndexCount + h.indexCount);
}
constexpr u32 MODEL_STREAK_MAX_NODES      = 4096;  // a streak's life over its drop period
constexpr u32 MODEL_STREAK_MAX_VERTICES   = 65536;  // a system's trails' vertices, by 16-bit indices
constexpr u32 MODEL_LIGHTNING_MAX_SEGMENTS = 32767;  // a bolt's 2 n + 2 vertices take 16-bit indices
constexpr u32 MODEL_LIGHTNING_MAX_VERTICES = 65536;  // a system's bolts' vertices, by 16-bit indices
constexpr u32 MODEL_CLOUD_MAX_FRAMES       = 4096;   // the rows of a cloud flipbook's table
constexpr u32 MODEL_CLOUD_MAX_PARTICLES    = 16384;  // a cloud's quads' 4 vertices each take 16-bit indices

// Units of a path buffer the model files' names are copied into (terminator included).
constexpr u32 MDL_PATH_CHARS = 260;
// The bone flag the builder and the evaluator both test: the bone takes no transform of its own.
constexpr u32 MDL_BONE_NO_TRANSFORM = 0x10000000;
