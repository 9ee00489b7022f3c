// The props context's records, shared by the files of the props module.
#pragma once

#include "Engine/Map/Props/Props.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Spare.h"
#include "Engine/Services/Partition.h"

#include <cstring>

// The shared record of one model file.
struct PrModelData : CHashKeyStr {
    virtual ~PrModelData();
    char16_t*               name   = nullptr;  // own copy
    f32                     radius = 0.0f;
    f32                     top    = 0.0f;
    f32                     bottom = 0.0f;
    u32                     flags  = 0;
    THashLink<PrModelData>  hashLink;
};
constexpr u32 PR_MODEL_DATA_BOUNDS   = 0x1;  // radius, top and bottom read from a model
constexpr u32 PR_MODEL_DATA_NO_FADE  = 0x2;  // the model file's flags have 0x40
constexpr u32 PR_MODEL_FILE_NO_FADE  = 0x40;

struct PrKeyRecord : THashKeyVal<u32> {
    u32                    propIndex = 0;
    THashLink<PrKeyRecord> hashLink;
};

struct PrColorRecord {
    u32 check;  // XOR of the five value words
    f32 values[5];
};

struct PrPaintRecord {
    u32         value;
    PrPaintProc procedure;
};

namespace IProps {
struct Prop {
    u16                   colorIndex = 0;
    u16                   paintIndex = 0;
    PartitionObjectRecord part;  // tags, and the main (0) and reflection (1) list stamps
    u32                   index = 0;
    Vec3                  position{};
    Vec3                  forward{};
    Vec3                  up{};
    f32                   scale = 1.0f;
    PrModelData*          modelData = nullptr;
    HModel                model     = nullptr;
    u32                   animationStamp = 0;
    u32                   renderStamp    = 0;
    u32                   grIndex = 0, grCount = 0;
    u32                   sequenceKey = 0, sequenceFlags = 0;
    u32                   flags        = 0;
    f32                   opacity      = 1.0f;
    f32                   fadeDelay    = 1.5f;
    u32                   outlineCount = 0;
    u32                   outlineStart = 0;
    PrKeyRecord*          keyRecord    = nullptr;
    char16_t*             textureName  = nullptr;
};
}  // namespace IProps

struct Props {
    Props();
    ~Props();

    TArrayExact<PrKeyRecord>         keyRecords;
    THash<PrKeyRecord, THashKeyVal<u32>> keyHash;
    THash<PrModelData, CHashKeyStr>  modelDataHash;
    TArray<PrColorRecord>            colorTable{10};
    TArray<PrPaintRecord>            paintTable{32};
    f32                              cameraDistance = 0.0f;
    Vec3                             cameraPosition{};
    Vec3                             cameraVector{};
    Vec3                             cameraUnit{};
    TArray<float2>                   m_vertexArray{64};
    f32                              maxDistance = 0.0f;
    u32                              fadePaused  = 0;
    u32                              visMode     = 6;
    TArray<IProps::Prop*>            alwaysList{64};
    CPartition                       partition;
    u64                              filings = 0;  // the props' tags in the partition's cells
    f32                              mapRect[4] = {};
    f32                              cellsPerUnit = 0.0f;
    u32                              queryRadius  = 0;  // in cells
    TArray<IProps::Prop*>            propArray{64};
    CSpare                           propPool;
    TArray<HGrModel>                 grModels{64};
    TArray<IProps::Prop*>            reflectionList{64};
    u32                              frameCounter = 1;
    TArray<IProps::Prop*>            visibleList{64};
    TArray<PrCollisionPoint>         collisionPoints{10};
    TArray<u16>                      groupTable{128};
    TArray<float2>                   portalPoints{32};
    HGrTexture                       environmentSurface = nullptr;
    u32                              environmentSerial  = 0;  // PostProcGetSurfaceSerial when it was taken
};

constexpr const char* PR_PROP_TAG = "IProps::Prop";

// ---- Between the module's files -------------------------------------------------------------------
IProps::Prop* IPrNewProp(Props* props);                      // from the pool, constructed
PrModelData*  IPrFindModelData(Props* props, const char16_t* fileName);  // found or made
// Files the prop in the cells its circle covers; false, leaving its filing as it was, when the
// props would then take more than PARTITION_FILINGS_MAX cells together.
bool          IPrPartitionInsert(Props* props, IProps::Prop* prop, f32 radius);
void          IPrCreateModel(Props* props, IProps::Prop* prop);        // PrVisible.cpp
void          IPrApplyColor(Props* props, IProps::Prop* prop);
void          IPrApplyPaint(Props* props, IProps::Prop* prop);
void          IPrApplyRenderMode(Props* props, IProps::Prop* prop);
bool          IPrFinite(const Vec3& v);

// A cursor over layer data that never reads past its end.
struct PrReader {
    const u8* cur;
    const u8* end;

    bool Has(u64 bytes) const { return (u64)(end - cur) >= bytes; }
    template <class T>
    bool Take(T* out) {
        if (!Has(sizeof(T)))
            return false;
        std::memcpy((void*)out, cur, sizeof(T));
        cur += sizeof(T);
        return true;
    }
    bool Skip(u64 bytes) {
        if (!Has(bytes))
            return false;
        cur += bytes;
        return true;
    }
};

// The character offset of each name of a dependency-name list (none for a null list).
void IPrIndexNames(const char16_t* names, TArray<u32>* charIndex);
