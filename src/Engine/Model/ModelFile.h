// Model files: the loaded definitions of an expanded model file and the cache that keeps them.
//
//   Records     ModelGeometry (kind 1), ModelSkeleton (kind 0), their flags
//   Errors      MODEL_ERR_*: the load codes logged as "Model: load failed on '%S' (%u)"
//   Loading     ModelFileLoad, ModelFileOpenExpanded, ModelFileReadNameList
//   Parsing     ModelGeometryParse, ModelSkeletonParse, ModelCameraParse (bytes of one chunk)
//   Skeleton    ModelSkeletonCalcDistance, ModelSkeletonRelease
//   Cache       ModelDefCacheFind, ModelDefCacheClear, ModelFileSetRebloat
//
// A model file is a chunked container kept under an archive file id (the expanded form in
// stream 2, made from the compressed stream 0 when missing) or a loose file on disk. The loaded
// records stay in the cache keyed by kind and case-folded name, also when their load failed
// (then emptied). Every count and index of the file is checked before use: a damaged file takes
// its error code, never an assertion. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Riff.h"

#include "Engine/Gr/Gr.h"

#include <memory>
#include <string>
#include <vector>

constexpr u32 MODEL_FILE_KIND_SKELETON = 0;
constexpr u32 MODEL_FILE_KIND_GEOMETRY = 1;

// Load error codes.
constexpr u32 MODEL_ERR_SKELETON_FILE  = 2;   // a file of chunk 4008 did not load
constexpr u32 MODEL_ERR_HEADER         = 3;   // chunk shorter than its header
constexpr u32 MODEL_ERR_TRAILING       = 4;   // bytes after the last section; skeleton file without sequences
constexpr u32 MODEL_ERR_VERSION        = 6;
constexpr u32 MODEL_ERR_SEQUENCES      = 8;
constexpr u32 MODEL_ERR_ACTION_POINTS  = 9;
constexpr u32 MODEL_ERR_MATERIALS      = 11;
constexpr u32 MODEL_ERR_TRANSFORMS     = 12;
constexpr u32 MODEL_ERR_TEX_ANIMS      = 13;
constexpr u32 MODEL_ERR_GEOSETS        = 14;
constexpr u32 MODEL_ERR_CLOUDS         = 15;
constexpr u32 MODEL_ERR_CLOTHS         = 16;
constexpr u32 MODEL_ERR_VIS_TRACKS     = 17;
constexpr u32 MODEL_ERR_COLOUR_TRACKS  = 18;
constexpr u32 MODEL_ERR_BOUNDS         = 19;
constexpr u32 MODEL_ERR_LIGHTS         = 20;
constexpr u32 MODEL_ERR_SEQ_EVENTS     = 23;
constexpr u32 MODEL_ERR_SOUNDS         = 25;
constexpr u32 MODEL_ERR_CAMERAS        = 26;
constexpr u32 MODEL_ERR_LIGHTNING      = 27;
constexpr u32 MODEL_ERR_VISIBILITY     = 28;
constexpr u32 MODEL_ERR_STREAKS        = 29;
constexpr u32 MODEL_ERR_SCALAR_TRACKS  = 30;
constexpr u32 MODEL_ERR_BYTE_TRACKS    = 31;
constexpr u32 MODEL_ERR_FLOAT4_TRACKS  = 32;
constexpr u32 MODEL_ERR_TRANSFORM_REFS = 33;
constexpr u32 MODEL_ERR_ATTACH_EVENTS  = 34;

// Geometry flags.
constexpr u32 MODEL_GEOMETRY_FLAG_UNATTACHED                     = 0x01;
constexpr u32 MODEL_GEOMETRY_FLAG_EFFECTS                        = 0x02;
constexpr u32 MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM   = 0x04;
constexpr u32 MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x08;
constexpr u32 MODEL_GEOMETRY_FLAG_CLASS_1000                     = 0x20;
constexpr u32 MODEL_GEOMETRY_FLAG_LOOSE                          = 0x40;
// Skeleton flags.
constexpr u32 MODEL_SKELETON_FLAG_IMPOSTOR   = 0x01;
constexpr u32 MODEL_SKELETON_FLAG_ANIMATED   = 0x02;
constexpr u32 MODEL_SKELETON_FLAG_COMPOSITED = 0x04;

// ModelFileOpenExpanded flags.
constexpr u32 MODEL_OPEN_NO_REBLOAT = 2;

struct ModelNameList {
    std::vector<std::u16string> names;
};

// One key track: times in 1/100000 s (ascending) and `width` bytes of value per key.
struct ModelTrack {
    u32              key = 0;
    std::vector<i32> times;
    std::vector<u8>  values;
};

struct ModelLayeredTex {
    u32 flags = 0;       // graphics texture flags (converted)
    i32 slot = 0;        // -3..-1 or a slot
    u32 transformHash = 0;
    u32 op = 0;          // converted texture operation
    u32 fileRef = 0;     // index into the texture file names, bit 7 a format modifier
    u32 format = 6;
    u32 transformIndex = 0;  // word B: the texture-transform slot, bound at the geometry's first build
};
struct ModelLayeredMtl {
    u32 flags = 0;       // graphics material flags
    u32 state = 0;
    u32 shader = 0;      // converted shader value
    u32 value = 0;       // colour track key, 0 for none
    u32 pixelShader = 0;
    u32 firstTex = 0, texCount = 0;
    u32 colourTrack = 0;  // bound: 1-based index of the skeleton's colour track of the key, 0 none
};
struct ModelBinaryTex {
    u32 flags = 0, fileRef = 0, format = 6;  // as a layer's: texture flags, file reference, blit word
};
struct ModelBinaryConst {
    u32         flags = 0;  // how an animated constant evaluates its track
    u32         key = 0;    // its track key
    std::string name;
    u32         constId = 0;  // the graphics core's material-constant id of the name
    u32         track = 0;    // bound: 1-based index into the track list its flags choose, 0 none
};
// A texture transform of a binary material: a texture animation by key, or with key 0 the
// identity (flag bit 0: the projection) transform.
struct ModelBinaryTransform {
    u32 flags = 0, key = 0;
    u32 result = 0;  // bound: the texture-transform slot handed to the material
};
// A binary material: a material file (one of the geometry's material file names) with its run of
// texture records, constants and texture-transform entries.
struct ModelBinaryMtl {
    u32 flags = 0, state = 0;
    u32 nameIndex = 0;  // into ModelGeometry::names (chunk 4013), checked
    u32 colourKey = 0;  // colour track key, 0 for none
    u32 firstTex = 0, texCount = 0;
    u32 firstConst = 0, constCount = 0;
    u32 firstTransform = 0, transformCount = 0;
    u32 colourTrack = 0;  // bound: 1-based index of the skeleton's colour track of the key, 0 none
};
struct ModelBinaryMtls {
    u32                           mtlCount = 0, constCount = 0;
    std::vector<ModelBinaryMtl>   mtls;
    std::vector<ModelBinaryTex>   textures;
    std::vector<ModelBinaryConst> consts;
    std::vector<ModelBinaryTransform> transforms;
};

struct ModelGeoset {
    u32              material = 0, flag = 0;
    std::vector<u16> indices[3];  // levels 0-2; a level equal to the one before keeps its own copy
    u32              vertexCount = 0, modelFvf = 0, grFvf = 0, stride = 0;
    std::vector<u8>  vertices;
    std::vector<u32> groupTransformCounts, groupTransforms;
    std::vector<u8>  seams;
};
struct ModelCollisionGeoset {
    std::vector<u16>   indices;
    std::vector<float> positions;
};
struct ModelLightAnim {
    u32        lightId = 0;
    ModelTrack tracks[4];  // colour (3 bytes), intensity, near, far (f32)
};

// The graphics core's geometry of a loaded geometry, made by the first model build: the three
// detail levels of every geoset (level 0 of all, then level 1, then level 2). Closed with it.
struct ModelGeomRender {
    bool                   geosetsMade = false;
    std::vector<HGrGeoset> geosets;
    bool                   collisionMade = false;
    std::vector<HGrGeoset> collisionSets;  // positions only; null for one the core cannot address
    // The debug views' geometry (MdlTexDebugModel.cpp), each made on first use; null entries
    // are views without content.
    bool                   shapesMade = false;
    std::vector<HGrGeoset> shapeSets;     // one per collision shape of the file
    std::vector<u32>       shapeColours;  // ARGB, one per shape
    bool                   pathsMade = false;
    HGrGeoset              pathSets[2] = {};  // outlines (kind 0), other kinds
    HGrGeoset              flatSets[3] = {};  // outlines, other kinds, marker points
    bool                   normalsMade = false;
    std::vector<HGrGeoset> normalSets;     // one per geoset
    bool                   influencesMade = false;
    std::vector<HGrGeoset> influenceSets;  // one per geoset
};
struct ModelGeomRenderFree {
    void operator()(ModelGeomRender* render) const;
};

// The material side of a loaded geometry (MdlTexSet.cpp): its loaded textures and its material
// sets. Closed with it.
struct ModelMtlSets;
struct ModelMtlSetsFree {
    void operator()(ModelMtlSets* sets) const;
};

// Lifetime of a cached definition: instances holding it, and its place among the unused ones.
struct ModelDefLife {
    bool unused = false;  // waiting in the unused list
    u64  order  = 0;      // its place there
    u32  expiry = 0;      // wall-clock milliseconds after which it may be destroyed
    bool owned  = false;  // not cached: a composite model's own record, destroyed with its last user
};

struct ModelGeometry {
    u32            kind = MODEL_FILE_KIND_GEOMETRY;
    std::u16string fileName;
    u32            refs = 0;  // model instances holding the record
    ModelDefLife   life;
    std::unique_ptr<ModelGeomRender, ModelGeomRenderFree> render;
    std::unique_ptr<ModelMtlSets, ModelMtlSetsFree>       mtlSets;
    bool           loaded = false;  // false: emptied after a failed load (or never read)
    bool           bound = false;   // track keys and texture transforms bound to a skeleton (first build)
    u32            m_geometryFlags = 0;
    u32            skelIdentity[2] = {};
    u32            fileFlags = 0;
    float          reduce[2] = {};
    u32            transformCount = 0;
    u32            m_lightCount = 0;
    std::vector<u8> lights;  // m_lightCount × 28-byte records
    std::vector<ModelLightAnim> lightAnims;
    std::vector<ModelLayeredMtl> m_layeredMtls;
    std::vector<ModelLayeredTex> layeredTextures;
    ModelBinaryMtls m_binaryMtls;
    u32             m_clothCount = 0;
    std::vector<u8> cloths;  // the expanded cloth records one after another
    u32             m_lightningSystemCount = 0;
    std::vector<u8> lightningSystems, lightningSources, lightningTargets;
    u32             m_geoCount = 0;
    std::vector<ModelGeoset> geosets;
    u32             m_collisionCount = 0;
    std::vector<ModelCollisionGeoset> collisions;
    u32             m_streakSystemCount = 0, m_streakCount = 0;
    std::vector<u8> streakSystems, streaks;
    std::vector<std::vector<std::pair<u32, u32>>> visibility;  // {object type, object index}
    u32             cloudCount = 0, m_emitterCount = 0, obstacleCount = 0;
    std::vector<u8> clouds, emitters, obstacles;  // emitters in sorted order
    std::vector<u8> emitterCloud, emitterOrdinal;
    std::vector<u32> obstacleTypes;
    ModelNameList   textureFiles, names;  // names: the material file names of binary materials
};

struct ModelTransform {
    float      pivot[3] = {};
    u32        flags = 0;
    u16        keyCounts[3] = {};
    ModelTrack keys[3];  // position (12 bytes), rotation (16), scale (12)
};
struct ModelVisTrack {
    u32              channel = 0, initial = 0;
    std::vector<i32> times;
};
struct ModelSeqEvent {
    float time = 0;  // seconds
    u32   key = 0;
};
struct ModelSequence {
    u32   key = 0, skelIndex = 0, start = 0, end = 0;
    float value = 0;
    u32   loopOffset = 0, eventCount = 0, firstEvent = 0;
};
struct ModelTransformRef {
    u32              words[3] = {};
    std::vector<u32> transforms;
};
struct ModelTexAnim {
    float      base[3] = {};
    u32        flags = 0, key = 0;
    ModelTrack keys[2];  // translation, scale (12 bytes)
};
struct ModelCamera {
    u32        key = 0;
    float      position[3] = {}, rotation[4] = {}, value = 0;
    ModelTrack keys[3];  // position (12 bytes), rotation (16), value (4)
};
struct ModelAttachEvent {
    i32 time = 0;
    u32 kind = 0, index = 0;
};

struct ModelSkeleton {
    u32            kind = MODEL_FILE_KIND_SKELETON;
    std::u16string fileName;
    u32            refs = 0;  // model instances and skeletons (chunk 4008) holding the record
    ModelDefLife   life;
    std::vector<ModelCamera> cameras;
    bool           camerasRead = false;
    u32            m_skeletonFlags = 0;
    u32            modelSignature = 0, visSignature = 0, fileFlags = 0;
    float          bounds[3][3] = {{36, 72, 0}, {36, 72, 0}, {36, 72, 0}};
    float          impostorDistance = 0;
    u32            kept[2] = {};
    u32            animCount = 0;
    i32            lastPopCount = 0;
    std::vector<u8> actionPoints;  // 24-byte records
    std::vector<ModelTransform> transforms;
    u32             m_visTrackCount = 0;
    std::vector<ModelVisTrack> visTracks;
    std::vector<ModelSeqEvent> seqEvents;
    u32             m_seqCount = 0;
    std::vector<ModelSequence> sequences;
    std::vector<ModelTransformRef> transformRefs;
    u32             soundEventCount = 0, soundFileCount = 0;
    std::vector<u8> sounds;  // sequence indices, sound events, sound-file records, as one block
    std::vector<ModelTexAnim> texAnims;
    std::vector<ModelTrack> colourTracks, cloudScaleTracks, scalarTracks, byteTracks, float4Tracks;
    std::vector<ModelAttachEvent> attachEvents;
    u32             m_soundPathCount = 0;
    ModelNameList   soundPaths, names2, skeletonFiles;
    std::vector<ModelSkeleton*> skeletonRecords;  // one per name of chunk 4008, referenced
    ModelSkeleton*  m_parent = nullptr;  // a composite model's copy: the cached skeleton it copies
    bool Valid() const { return !sequences.empty(); }
};

// The rebloat of an archive model file id: expands the locked bytes of stream 0 into streams 2 and
// 11 and returns 1 when every chunk expanded. The default is ModelFileRebloat; tests install
// their own. Null restores the default.
using ModelRebloatProc = u32 (*)(u32 fileId, const void* data, u32 bytes);
void ModelFileSetRebloat(ModelRebloatProc proc);

// Fills the requested records (null: not asked) from the cache or the file; *file (optional) gets
// the open expanded file for the caller to close, or null. A skeleton's files (chunk 4008) load
// with it, theirs with them, at most 1,024 files deep: a skeleton naming one deeper fails.
void ModelFileLoad(const char16_t* path, ModelGeometry** geometry, ModelSkeleton** skeleton, HFile* file);
// The expanded file of path: stream 2 of an archive id (rebloated from stream 0 when missing,
// unless MODEL_OPEN_NO_REBLOAT), or the loose file. Null when nothing opens.
HFile ModelFileOpenExpanded(const char16_t* path, u32 flags);
// A name list chunk; an absent or truncated one gives an empty list.
void  ModelFileReadNameList(HRiff riff, u32 chunkId, ModelNameList* list);
void  ModelFileParseNameList(const void* data, u32 bytes, ModelNameList* list);

// Parses the bytes of chunk 4000 / 4001 into an empty record; returns 0 or the error code. The
// name lists of the record (texture files; skeleton files) must be filled first.
u32 ModelGeometryParse(ModelGeometry* geom, const void* data, u32 bytes);
u32 ModelSkeletonParse(ModelSkeleton* skel, const void* data, u32 bytes);
// Chunk 4009: 0 (also when absent), 4, 6 or 26. The cameras' times are converted while copied.
u32 ModelCameraParse(std::vector<ModelCamera>* cameras, HRiff riff);
u32 ModelCameraParseBytes(std::vector<ModelCamera>* cameras, const void* data, u32 bytes);

// Texture flags of a model file as graphics texture flags.
u32   MdlTexFlagsFromFile(u32 fileFlags);
// A texture operation of a model file as the graphics core's: 0..12 mapped, larger values 0.
u32   MdlTexOpFromFile(u32 op);

float ModelSkeletonCalcDistance(const ModelSkeleton* skel);
void  ModelGeometryEmpty(ModelGeometry* geom);  // keeps name, kind and references
void  ModelSkeletonEmpty(ModelSkeleton* skel);

// The cached record of (kind, path), or null.
void* ModelDefCacheFind(u32 kind, const char16_t* path);
// Destroys every cached record (tests and shutdown).
void  ModelDefCacheClear();
// Removes one record from the cache and destroys it (its lineage is released first).
void  ModelDefCacheDestroy(void* record);
// Enters a record made in code under its file name (tests); replaces nothing.
void  ModelDefCacheAdd(ModelGeometry* geom);
void  ModelDefCacheAdd(ModelSkeleton* skel);
