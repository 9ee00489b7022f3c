// Each frame: the props the camera and the reflection view can see, their models made on first
// need, animated once a frame and drawn into the frame's lists, and the fade of props that hide
// the camera's target; colours, paints and the debug view modes applied to models.
#include "Engine/Map/Props/PropsPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Services/PostProc/PostProc.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr u32 ENVIRONMENT_SURFACE = POST_SURFACE_SCENE;
constexpr u32 SLOT_TEXTURE        = 3;
constexpr u32 SLOT_MAP_TEXTURE    = 4;
constexpr u32 SLOT_ENVIRONMENT    = 5;
constexpr u32 RENDER_LAYER        = 3;
constexpr u32 MODEL_FLAG_FULL_LIGHT = 0x40;
constexpr f32 FADE_MIN_TOP        = 36.0f;
constexpr f32 FADE_FLOOR          = 0.2f;
constexpr f32 FADE_DELAY          = 1.5f;
constexpr f32 FADE_RETURN_DELAY   = 0.5f;
// Closer than this the camera has no usable direction to the target. PrUpdateVisible leaves the
// unit vector at zero for a distance of zero, which the length check in UpdateOpacity would report
// as an error.
constexpr f32 CAMERA_ON_TARGET    = 1e-3f;

const f32 TIME_FACTORS[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

// The blit slot a colour or paint changes: 2, else 1; null when the model has neither.
HGrTexture ColourTexture(HModel model, u32* slot) {
    HGrTexture texture = nullptr;
    ModelGetBlitTexture(model, 2, &texture, nullptr);
    *slot = 2;
    if (!texture) {
        ModelGetBlitTexture(model, 1, &texture, nullptr);
        *slot = 1;
    }
    // The caller owns a handle that is not null and closes it, as IPrApplyColor and IPrApplyPaint
    // do.
    return texture;
}

// Whether the 2-D segment from p along v meets the circle of radius r around c.
bool SegmentMeetsCircle(const Vec3& p, const Vec3& v, const Vec3& c, f32 r) {
    const f32 ox = p.x - c.x, oy = p.y - c.y;
    const f32 a  = v.x * v.x + v.y * v.y;
    f32       t  = 0.0f;
    // Finds the point of the segment nearest the centre and clamps it to the two ends. A segment
    // with no horizontal extent keeps t at 0, so its start point is tested and no division by zero
    // occurs.
    if (a > 0.0f)
        t = std::clamp(-(ox * v.x + oy * v.y) / a, 0.0f, 1.0f);
    const f32 dx = ox + t * v.x, dy = oy + t * v.y;
    return dx * dx + dy * dy <= r * r;
}

// Fades a prop standing between camera and target. From full opacity it must hide the target for
// 1.5 s, then falls by 2 per second to 0.2, taking 0.4 s. Once clear it waits 0.5 s, then rises by
// 4 per second and is back in 0.2 s. Needs this frame's grIndex and grCount, so PrRender calls it
// after ModelRender.
void UpdateOpacity(Props* props, f32 dt, IProps::Prop* prop) {
    bool               occluding = false;
    const PrModelData* data      = prop->modelData;
    if (!props->fadePaused && !(data->flags & PR_MODEL_DATA_NO_FADE) && data->top > FADE_MIN_TOP &&
        props->cameraDistance >= CAMERA_ON_TARGET) {
        const Vec3& u  = props->cameraUnit;
        const f32   sq = u.x * u.x + u.y * u.y + u.z * u.z;
        // The square of a unit vector's length should be near 1. The negated form also catches
        // components that are no numbers.
        if (!(sq >= 0.8f && sq <= 1.2f)) {
            const Vec3& c = props->cameraPosition;
            LogMsg(LOG_ERROR, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", (double)u.x, (double)u.y, (double)u.z,
                   (double)c.x, (double)c.y, (double)c.z, (double)props->cameraDistance);
            ASSERT_MSG(false, "Props::UpdateOpacity");
        }
        // The flat circle test is cheap and spares most of the scene the ray tests against each
        // drawn part.
        if (SegmentMeetsCircle(props->cameraPosition, props->cameraVector, prop->position, data->radius)) {
            for (u32 i = 0; i < prop->grCount && !occluding; ++i) {
                // Set afresh for each part, because the ray test receives it by pointer and may
                // change it.
                f32 distance = props->cameraDistance;
                occluding    = GrModelIntersectRay(props->grModels[prop->grIndex + i], &props->cameraPosition, &u, 0.0f,
                                                   &distance, 0) != 0;
            }
        }
    }
    const f32 before = prop->opacity;
    if (occluding) {
        if (prop->fadeDelay == 0.0f)
            prop->opacity = std::max(FADE_FLOOR, prop->opacity - 2.0f * dt);
        else
            prop->fadeDelay = std::max(0.0f, prop->fadeDelay - dt);
    } else if (prop->fadeDelay < FADE_RETURN_DELAY) {
        // The delay serves both directions. While clear it climbs to 0.5 before the opacity may
        // rise, and only full opacity raises it to 1.5 again. A prop hiding the target during its
        // return therefore starts to fade after at most 0.5 s.
        prop->fadeDelay = std::min(FADE_RETURN_DELAY, prop->fadeDelay + dt);
    } else {
        prop->opacity += 4.0f * dt;
        if (prop->opacity >= 1.0f) {
            prop->opacity   = 1.0f;
            prop->fadeDelay = FADE_DELAY;
        }
    }
    // The model is told only of a real change, in steps of 0 to 255: the floor of 0.2 becomes 51.
    if (prop->opacity != before)
        ModelSetOpacity(prop->model, MathRoundU(prop->opacity * 255.0f));
}

// The cell of a world point, clamped to the grid (a point off the map counts at its edge).
void CellOf(const Props* props, const CPartition& partition, const Vec3& point, s32 cell[2]) {
    // Clamping lets a value that is no number through, and converting that to an integer is
    // undefined, so it is replaced by the map's edge first.
    const f32 x  = std::isnan(point.x) ? props->mapRect[0] : std::clamp(point.x, props->mapRect[0], props->mapRect[2]);
    const f32 y  = std::isnan(point.y) ? props->mapRect[3] : std::clamp(point.y, props->mapRect[1], props->mapRect[3]);
    const s32 cx = (s32)std::floor((x - props->mapRect[0]) * props->cellsPerUnit);
    // Rows count from the map's upper y edge downwards, so y is subtracted from mapRect[3] while x
    // is measured from mapRect[0].
    const s32 cy = (s32)std::floor((props->mapRect[3] - y) * props->cellsPerUnit);
    cell[0]      = std::clamp(cx, 0, (s32)partition.GetColumns() - 1);
    cell[1]      = std::clamp(cy, 0, (s32)partition.GetRows() - 1);
}

// The first partition cell (column, row) of the visibility window around the camera: the window
// starts 12 terrain chunks before the camera's chunk, two partition cells a chunk.
void WindowOrigin(const Props* props, const Vec3& camera, s32 origin[2]) {
    const f32 x  = std::isnan(camera.x) ? props->mapRect[0] : std::clamp(camera.x, props->mapRect[0], props->mapRect[2]);
    const f32 y  = std::isnan(camera.y) ? props->mapRect[3] : std::clamp(camera.y, props->mapRect[1], props->mapRect[3]);
    const s32 tx = (s32)std::floor((x - props->mapRect[0]) / (f32)MAP_TILE_DIMS);
    const s32 ty = (s32)std::floor((props->mapRect[3] - y) / (f32)MAP_TILE_DIMS);
    const s32 cellsPerChunk = (s32)(MAP_CHUNK_SIZE / PR_PARTITION_TILES);
    // The shift turns tiles into chunks of 32. With the 12 chunks and two cells stated above, tile
    // 500 lies in chunk 15 and the window starts at column (15 - 12) * 2 = 6. Near the map's edge
    // the origin goes negative, which is fine as it is only subtracted from cell numbers.
    origin[0] = ((tx >> 5) - (s32)CAMERA_CHUNK_X) * cellsPerChunk;
    origin[1] = ((ty >> 5) - (s32)CAMERA_CHUNK_Y) * cellsPerChunk;
}

bool VisBit(const u32* rows, s32 column, s32 row) {
    constexpr s32 CELLS = (s32)(MAP_CX >> PR_PARTITION_LEVEL);
    // Cells outside the window count as hidden, and so does everything when there are no bits. The
    // test also keeps the read below inside the bit rows.
    if (!rows || column < 0 || row < 0 || column >= CELLS || row >= CELLS)
        return false;
    // Each row is a run of 32-bit words: column 37 is bit 5 of the row's second word.
    const u32 word = rows[(u32)row * MapVisRowWords(PR_PARTITION_LEVEL) + ((u32)column >> 5)];
    return (word >> ((u32)column & 31)) & 1;
}

}  // namespace

void IPrApplyColor(Props* props, IProps::Prop* prop) {
    ASSERT_MSG(prop->model, "prop->model");
    u32        slot    = 0;
    HGrTexture texture = ColourTexture(prop->model, &slot);
    if (!texture)
        return;
    // The source pixels are put back first, because the adjustment works on the texture itself;
    // without this, each new colour would be laid over the last one. With colour index 0 the
    // restore is all that happens.
    ModelUpdateBlitTexture(prop->model, slot);
    if (prop->colorIndex) {
        const PrColorRecord& record = props->colorTable[prop->colorIndex];
        GrTextureAdjust(texture, record.values[0], record.values[1], record.values[2], record.values[3],
                        record.values[4]);
    }
    HandleClose(texture);
}

void IPrApplyPaint(Props* props, IProps::Prop* prop) {
    ASSERT_MSG(prop->model, "prop->model");
    u32        slot    = 0;
    HGrTexture texture = ColourTexture(prop->model, &slot);
    if (!texture)
        return;
    ModelUpdateBlitTexture(prop->model, slot);
    if (prop->paintIndex) {
        const PrPaintRecord& record = props->paintTable[prop->paintIndex];
        // The last argument tells the procedure which slot the texture came from: 1 for slot 2, 0
        // for slot 1.
        if (record.procedure)
            record.procedure(texture, record.value, slot == 2 ? 1 : 0);
    }
    HandleClose(texture);
}

void IPrApplyRenderMode(Props* props, IProps::Prop* prop) {
    ASSERT_MSG(prop, "prop");
    ASSERT_MSG(prop->model, "prop->model");
    const u32 m    = prop->flags;
    u32       mode = 0;
    switch (props->visMode) {
        case 0: mode = (m & PR_FLAG_VIS_MARK) ? 0 : 2; break;
        case 1: mode = (m & PR_FLAG_VIS_MARK2) ? 0 : 1; break;
        case 2: mode = (m & (PR_FLAG_VIS_MARK | PR_FLAG_VIS_MARK2)) ? 0 : 3; break;
        case 3: mode = 9; break;
        case 4: mode = 10; break;
        case 5:
            mode = 0;
            // This setting outlasts the mode, so PrCycleVisMode undoes it when it moves on from
            // mode 5.
            ModelSetTextureView(prop->model, 2);
            break;
        case 6: mode = 0; break;
        default: ASSERT_MSG(false, "No valid case for switch variable 'props->visMode'");
    }
    ModelSetRenderMode(prop->model, mode);
}

// Makes the model the first time a pass needs the prop and catches up on what was stored while it
// had none: sequence, paint or colour, view mode. Props of one file share its bounds, read by the
// first of them.
void IPrCreateModel(Props* props, IProps::Prop* prop) {
    ASSERT_MSG(prop->modelData, "prop->modelData");
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    if (prop->textureName)
        blits[SLOT_TEXTURE] = GrTextureLoad(prop->textureName, 0);
    if (prop->flags & PR_FLAG_MAP_TEXTURE) {
        // A cube handle is accepted wherever a texture handle is.
        if (HGrTextureCube cube = MapGetCubeMap(&prop->position))
            blits[SLOT_MAP_TEXTURE] = (HGrTexture)HandleDuplicate(cube);
    }
    if (prop->flags & PR_FLAG_REFLECTIVE) {
        if (HGrTexture surface = PostProcGetSurface(ENVIRONMENT_SURFACE))
            blits[SLOT_ENVIRONMENT] = (HGrTexture)HandleDuplicate(surface);
    }
    const ModelDesc desc = {prop->modelData->name, &prop->position,
                            (prop->flags & PR_FLAG_FULL_LIGHT) ? MODEL_FLAG_FULL_LIGHT : 0u, blits};
    prop->model = ModelCreate(desc);
    ModelPlaySequenceByKey(prop->model, prop->sequenceKey, prop->sequenceFlags);
    // Paint and colour change the same texture and each starts by restoring it, so only one can
    // show; paint wins.
    if (prop->paintIndex)
        IPrApplyPaint(props, prop);
    else if (prop->colorIndex)
        IPrApplyColor(props, prop);
    if (prop->flags & (PR_FLAG_NEVER_CULLED | PR_FLAG_KEYED))
        ModelSetCullDistance(prop->model, std::numeric_limits<f32>::infinity());
    IPrApplyRenderMode(props, prop);
    for (HGrTexture texture : blits)
        HandleCloseSafe(texture);

    PrModelData* data = prop->modelData;
    // The flag is set once per file, so a model with unusable bounds is logged once and not for
    // each of its props.
    if (!(data->flags & PR_MODEL_DATA_BOUNDS)) {
        data->flags |= PR_MODEL_DATA_BOUNDS;
        // Read before the prop's scale is set below. PrIntersectBounds and the filing further down
        // multiply by the scale themselves.
        ModelGetBounds(prop->model, 0, &data->radius, &data->top, &data->bottom);
        // Bounds come from the model file: one that is no number keeps the prop unfaded and
        // unmoved in the partition.
        if (!std::isfinite(data->radius) || !std::isfinite(data->top) || !std::isfinite(data->bottom) ||
            data->radius < 0.0f) {
            LogMsgW(LOG_ERROR, u"Props: model '%s' has bounds that are no numbers", data->name);
            data->radius = data->top = data->bottom = 0.0f;
        }
        if (ModelGetFileFlags(prop->model) & PR_MODEL_FILE_NO_FADE)
            data->flags |= PR_MODEL_DATA_NO_FADE;
    }
    ModelSetPosition(prop->model, &prop->position, &prop->forward, &prop->up);
    if (prop->scale != 1.0f)
        ModelSetScale(prop->model, prop->scale);
    // Replaces the radius used at import with the model's own: a model radius of 50 at scale 2
    // files the prop 100 units to each side. If the partition refuses, the earlier filing stays
    // and the prop is still drawn from there.
    if (!(prop->flags & PR_FLAG_NEVER_CULLED) && !IPrPartitionInsert(props, prop, data->radius * prop->scale))
        LogMsgW(LOG_ERROR, u"Props: model '%s' is too large to file prop %u by its bounds", data->name, prop->index);
    ModelSetRenderLayer(prop->model, RENDER_LAYER);
}

// Collects the props in partition cells that are within reach of the camera and marked visible,
// into one list for the main view and one for the reflection. It must run before PrRender, which
// draws these lists and uses the camera values stored here for fading.
void PrUpdateVisible(Props* props, const Vec3* camera, const Vec3* target, f32 viewDistance) {
    ASSERT_MSG(props, "props");
    props->cameraPosition = *camera;
    props->cameraVector   = {target->x - camera->x, target->y - camera->y, target->z - camera->z};
    const Vec3& v         = props->cameraVector;
    props->cameraDistance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (props->cameraDistance > 0.0f)
        props->cameraUnit = {v.x / props->cameraDistance, v.y / props->cameraDistance, v.z / props->cameraDistance};
    else
        props->cameraUnit = {0.0f, 0.0f, 0.0f};
    const f32 distance = std::min(props->maxDistance, viewDistance);
    // The reach is rounded up to whole cells so that a partly covered cell is searched. A distance
    // of zero or less leaves the camera's own cell.
    const u32 radius   = MathCeilU(props->cellsPerUnit * (distance > 0.0f ? distance : 0.0f));
    props->visibleList.Clear();
    props->reflectionList.Clear();

    CPartition& partition = props->partition;
    s32         cell[2], origin[2];
    CellOf(props, partition, *camera, cell);
    WindowOrigin(props, *camera, origin);
    const u32* rows[2] = {MapVisGetBits(0, PR_PARTITION_LEVEL, nullptr), MapVisGetBits(1, PR_PARTITION_LEVEL, nullptr)};
    const s32  r       = (s32)std::min(radius, 255u);
    // The square of cells is cut at the grid's edges: for cell 1 and a reach of 3 the columns run
    // from 0 to 4.
    const s32  x0 = std::max(0, cell[0] - r), x1 = std::min((s32)partition.GetColumns() - 1, cell[0] + r);
    const s32  y0 = std::max(0, cell[1] - r), y1 = std::min((s32)partition.GetRows() - 1, cell[1] + r);
    // A prop can be filed in several cells. The new stamp marks those already listed in this
    // search, so none is added twice and no flags need clearing between frames.
    const s32  stamp = ++partition.m_queryStamp;
    for (s32 row = y0; row <= y1; ++row) {
        for (s32 column = x0; column <= x1; ++column) {
            // Bit 1 is the main view and bit 2 the reflection. Each has its own stamp on the prop,
            // because a prop may enter one list from one cell and the other list from another.
            const u32 mark = (VisBit(rows[0], column - origin[0], row - origin[1]) ? 1u : 0u) |
                             (VisBit(rows[1], column - origin[0], row - origin[1]) ? 2u : 0u);
            if (!mark)
                continue;
            CPartition::Cell* c = partition.GetCell((u32)column, (u32)row);
            for (IPartition::Tag* tag = c->tags.Head(); tag; tag = c->tags.Next(tag)) {
                IProps::Prop* prop = (IProps::Prop*)tag->object;
                if ((mark & 1) && prop->part.stamp[0] != stamp) {
                    prop->part.stamp[0] = stamp;
                    props->visibleList.Add(prop);
                }
                if ((mark & 2) && prop->part.stamp[1] != stamp) {
                    prop->part.stamp[1] = stamp;
                    props->reflectionList.Add(prop);
                }
            }
        }
    }
    // These props are not filed in the partition, so the search above cannot have found them and
    // they appear once in each list.
    props->visibleList.Append(props->alwaysList.Ptr(), props->alwaysList.Count());
    props->reflectionList.Append(props->alwaysList.Ptr(), props->alwaysList.Count());
}

// Draws one of the two lists made by PrUpdateVisible. Whichever pass reaches a prop first in a
// frame advances its animation; the other passes a time step of 0, so it does not run at double
// speed.
void PrRender(Props* props, u32 reflection, f32 dt, u32 frameId, TArray<HGrModel>* models,
              TArray<HGrModel>* reflectionModels) {
    ASSERT_MSG(props, "props");
    ASSERT_MSG(models, "models");
    // A surface made again after a shutdown may come back under the number the released one had.
    HGrTexture surface = PostProcGetSurface(ENVIRONMENT_SURFACE);
    const u32  serial  = PostProcGetSurfaceSerial();
    if (surface != props->environmentSurface || (surface && serial != props->environmentSerial)) {
        props->environmentSurface = surface;
        props->environmentSerial  = serial;
        // Goes through all props and not just the visible ones, because a model out of view would
        // otherwise come back with the old surface. Models made later in this call take the
        // current one in IPrCreateModel.
        for (u32 i = 0; i < props->propArray.Count(); ++i) {
            IProps::Prop* prop = props->propArray[i];
            if (prop && prop->model && (prop->flags & PR_FLAG_REFLECTIVE))
                ModelSetBlitTexture(prop->model, SLOT_ENVIRONMENT, surface);
        }
    }

    if (reflection) {
        for (u32 i = 0; i < props->reflectionList.Count(); ++i) {
            IProps::Prop* prop = props->reflectionList[i];
            if (!prop->model)
                IPrCreateModel(props, prop);
            ModelRender(prop->model, prop->animationStamp == frameId ? 0.0f : dt, models, 2);
            prop->animationStamp = frameId;
        }
        // The reflection pass leaves frameCounter, grModels and the fade alone, so the ranges
        // recorded by the last main pass stay valid for PrIntersectModels.
        return;
    }

    // Advancing the counter marks the ranges of the previous main pass as stale, which has to go
    // with clearing the list they point into.
    ++props->frameCounter;
    props->grModels.Clear();
    // Neighbours in the list get slightly different time steps, so copies of one model drift
    // apart. In frame 9 the first prop uses factor 2, which is 1.01, and the next 1.05. The start
    // shifts each frame, so a prop keeping its place gets all seven in turn, 1.03 on average.
    u32 f = frameId % 7;
    for (u32 i = 0; i < props->visibleList.Count(); ++i) {
        IProps::Prop* prop = props->visibleList[i];
        if (!prop->model)
            IPrCreateModel(props, prop);
        // The range is kept as an index and a count, since grModels may move in memory while later
        // props add to it.
        prop->grIndex = props->grModels.Count();
        const f32 t   = prop->animationStamp == frameId ? 0.0f : dt * TIME_FACTORS[f];
        ModelRender(prop->model, t, &props->grModels, 0);
        prop->grCount        = props->grModels.Count() - prop->grIndex;
        prop->animationStamp = frameId;
        prop->renderStamp    = props->frameCounter;
        UpdateOpacity(props, dt, prop);
        f = f == 6 ? 0 : f + 1;
        if (prop->grCount) {
            models->Append(props->grModels.Ptr() + prop->grIndex, prop->grCount);
            if (reflectionModels && (prop->flags & PR_FLAG_REFLECTIVE))
                reflectionModels->Append(props->grModels.Ptr() + prop->grIndex, prop->grCount);
        }
    }
}
