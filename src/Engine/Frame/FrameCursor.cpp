// Frame cursors: the six system cursor images (a built-in arrow until the UI shell replaces them),
// the images of frames, the choice of the shown image by the frame under the pointer, shown as
// the device's hardware cursor or as a software cursor model drawn after the frame tree, the
// show counter and the drag frame that follows the pointer.
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameRoute.h"
#include "Engine/Frame/FrameTest.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <cmath>
#include <cstring>
#include <new>

// Keeps one active image for the pointer and shows it through the device's hardware cursor or as a
// textured quad. Images are FrameCursorArt records: system ones in the shared CursorState, plus
// one for a frame that was given its own. Select turns the frame under the pointer into the active
// record. A hardware image then waits behind its dirty flag until FrameCursorBeforeDraw hands it
// to the device, while the software quad is changed at once by ApplyArt. The first frame
// constructed starts the module and the last one torn down stops it.
struct FrameCursorArt {
    u32         hotspot[2] = {0, 0};  // texels from the image's top-left corner
    HGrMaterial material = nullptr;   // made on demand for the software cursor
    HGrTexture  texture = nullptr;    // 32 x 32
    // Nonzero while the device still has to be given this image and hotspot; the hardware path
    // clears it after the upload.
    u32         dirty = 1;
    // TellOverlay sends no texture for such art. Set for the built-in arrow and for a frame's copy
    // of system cursor 0.
    u32         isArrow = 0;
};

namespace {

constexpr u32 SIDE = GR_TEXTURE_CURSOR_SIZE;
constexpr u32 CURSOR_TEXTURE_FLAGS = 0x44;
constexpr u32 HARDWARE_CURSOR_CAPS = 0x40;

// The entry owns both its copy of the name and its texture; Stop releases them.
struct CachedCursor {
    u32        hash;
    char16_t*  name;
    HGrTexture texture;
};

// Stop frees the images but leaves the counter, the default index and the pointer, so these carry
// over when a later first frame starts the module again.
struct CursorState {
    FrameCursorArt  sysArt[FRAME_CURSORS];
    // Borrowed: an element of sysArt, or the art of the frame in owner. Art that is active must be
    // deselected before it is freed.
    FrameCursorArt* activeArt = nullptr;
    // The frame last given to Select; it may have no art of its own.
    Frame*          owner = nullptr;
    u32             defaultIndex = 0;
    int             counter = 0;  // 0 = shown, below 0 hidden
    HGrModel        swModel = nullptr;
    bool            software = false;
    float2          pointer{0, 0};  // screen fractions
    // In UI units, unlike the pointer: the point of the drag frame that stays under the pointer.
    float2          dragHotspot{0, 0};
    TArray<CachedCursor> cache{16};
    // Frames constructed and not yet torn down; the module runs while this is above 0.
    u32             frames = 0;
    bool            started = false;
    bool            positioned = false;  // the model has its transform state (the root exists)
};

// Allocated on first use and not freed, so no destructor of it runs at program exit while frames
// might still call in.
CursorState& Cursor() {
    static CursorState* s_state = new (ALLOC(sizeof(CursorState))) CursorState;
    return *s_state;
}

bool HasDevice() {
    return GrDeviceExists() != 0;
}

// The arrow: X black, o white, anything else transparent; rows from the top.
const char* const ARROW[] = {
    "X",
    "XX",
    "XoX",
    "XooX",
    "XoooX",
    "XooooX",
    "XoooooX",
    "XooooooX",
    "XoooooooX",
    "XooooooooX",
    "XoooooooooX",
    "XooooooXXXXX",
    "XoooXooX",
    "XooXXooX",
    "XoX..XooX",
    "XX...XooX",
    "X.....XooX",
    "......XooX",
    ".......XooX",
    ".......XooX",
    "........XX",
};

// Encodes the picture as DXT1 by hand. Each 4 x 4 block takes 8 bytes: two 16-bit colours, then
// one byte a row with two bits a texel.
HGrTexture BuildArrow() {
    u8 blocks[(SIDE / 4) * (SIDE / 4)][8];
    for (u32 by = 0; by < SIDE / 4; ++by) {
        for (u32 bx = 0; bx < SIDE / 4; ++bx) {
            u8* block = blocks[by * (SIDE / 4) + bx];
            block[0] = block[1] = 0x00;  // colour 0: black
            block[2] = block[3] = 0xFF;  // colour 1: white (colour 0 <= colour 1: index 3 is transparent)
            for (u32 row = 0; row < 4; ++row) {
                u8 bits = 0;
                for (u32 col = 0; col < 4; ++col) {
                    const u32 x = bx * 4 + col, y = by * 4 + row;
                    u32 index = 3;
                    // The row test must come first, as ARROW has fewer rows than the image. Texels
                    // right of a string's end or below the last row keep index 3, transparent.
                    if (y < ARRAY_COUNT(ARROW) && x < std::strlen(ARROW[y]))
                        index = ARROW[y][x] == 'X' ? 0 : ARROW[y][x] == 'o' ? 1 : 3;
                    // The leftmost texel takes the lowest bits. Row 2, "XoX", has the indices 0,
                    // 1, 0, 3 in its first block: 0 + (1 << 2) + 0 + (3 << 6) = 0xC4.
                    bits |= (u8)(index << (2 * col));
                }
                block[4 + row] = bits;
            }
        }
    }
    void*     levels[1] = {blocks};
    const u32 dims[2] = {SIDE, SIDE};
    return GrTextureCreate(levels, GR_FORMAT_DXT1, dims, 1, CURSOR_TEXTURE_FLAGS);
}

// Loads a file once per name. The handle returned still belongs to the cache, so callers pass it
// to CopyImage and neither keep nor close it.
HGrTexture CachedTexture(const char16_t* name) {
    CursorState& s = Cursor();
    // The hash rules out most entries cheaply; StrCmpI still decides, since two names can share a
    // hash.
    const u32 hash = StrHashI(name);
    for (const CachedCursor& entry : s.cache)
        if (entry.hash == hash && !StrCmpI(entry.name, name))
            return entry.texture;
    HGrTexture texture = GrTextureLoad(name, CURSOR_TEXTURE_FLAGS);
    ASSERT_MSG(texture, "texture");
    s.cache.Add(CachedCursor{hash, StrDup(name), texture});
    return texture;
}

// The art's image becomes a copy of source.
void CopyImage(FrameCursorArt* art, HGrTexture source) {
    ASSERT_MSG(source, "texture");
    if (art->texture) {
        // The pixels are overwritten in place, which is why each art needs a texture of its own
        // and cannot share the cache's.
        const u32 origin[2] = {0, 0};
        GrTextureCopy(art->texture, origin, source, 0);
    } else {
        art->texture = GrTextureDuplicate(source);
    }
    ASSERT_MSG(art->texture, "m_texture");
    HandleCloseSafe(art->material);  // made again over the new image
    art->material = nullptr;
    // The active pointer may stay the same while the image changes, so this flag is what makes the
    // hardware path upload again.
    art->dirty = 1;
}

// Releases the handles but not the record, because system arts are array elements. For a frame's
// art the caller destroys and frees the record afterwards.
void FreeArt(FrameCursorArt* art) {
    HandleCloseSafe(art->material);
    HandleCloseSafe(art->texture);
    art->material = nullptr;
    art->texture = nullptr;
}

// Needs art->texture to be set. CopyImage drops the material, so the next call here builds one
// over the new image; with a hardware cursor none is made.
HGrMaterial MaterialOf(FrameCursorArt* art) {
    if (!art->material) {
        const u32 texOp = 7, flags = 0;
        art->material = GrMaterialCreate(1, &art->texture, &texOp, &flags, nullptr, nullptr, 0x20003E0, 11);
    }
    return art->material;
}

// Puts the software quad at the pointer. Without a quad or a root frame it leaves positioned
// false, and FrameCursorDraw tries again later.
void PositionModel() {
    CursorState& s = Cursor();
    FrameSystem& sys = FrameSys();
    s.positioned = false;
    if (!s.swModel || !sys.root)
        return;
    s.positioned = true;
    // Both stacks are saved because the root's drawing transform replaces their tops; the model
    // takes its state from them before they are popped.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetDrawTransform(sys.root, false);
    // Screen fractions become UI units: a pointer of (0.5, 0.25) on a 1600 x 900 UI gives (800,
    // 225).
    const Vec3 at{s.pointer.x * sys.uiSize.x, s.pointer.y * sys.uiSize.y, 0};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &at);
    GrModelSetFrustum(s.swModel);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// Gives the quad the art's material and shifts it so that the hotspot lies on the model's origin,
// which PositionModel then moves to the pointer. Does nothing while there is no quad.
void ApplyArt(FrameCursorArt* art) {
    CursorState& s = Cursor();
    if (!s.swModel)
        return;
    GrModelSetSubmodelMaterial(s.swModel, 0, MaterialOf(art));
    // The quad's side in UI units. At scale 1 it is 32, and hotspot (0, 0) gives the offset (-0.5,
    // -31.5): the quad then spans -0.5 to 31.5 across and -31.5 to 0.5 upwards, with the centre of
    // its top-left texel at the origin.
    const float size = FrameGetUiScale() * SIDE;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // The centre of the hotspot texel on the model's origin (the model's y axis points up).
    const Vec3 offset{-((float)art->hotspot[0] / SIDE + 1.0f / 64) * size,
                      -(1 - (float)art->hotspot[1] / SIDE - 1.0f / 64) * size, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
    GrModelSetTransform(s.swModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The UI scale is baked into the quad's size, so a scale change needs a new quad. activeArt must
// be set before the call.
void BuildModel() {
    CursorState& s = Cursor();
    HandleCloseSafe(s.swModel);
    const float  size = FrameGetUiScale() * SIDE;
    const float4 rect{0, 0, size, size};
    s.swModel = FrameModelQuad(rect, {0, 0}, {1, 1}, MaterialOf(s.activeArt ? s.activeArt : &s.sysArt[0]));
    ASSERT_MSG(s.swModel, "model");
    ASSERT_MSG(s.activeArt, "s_activeArt");
    // A new quad has neither the hotspot shift nor a place on the screen, so both are applied
    // again here.
    ApplyArt(s.activeArt);
    PositionModel();
}

// The gamepad pointer's overlay shows the cursor's own image: none for the arrow or system art.
void TellOverlay() {
    CursorState& s = Cursor();
    const FrameCursorArt* art = s.activeArt;
    // With a frame as owner the active art can still be system cursor 0; comparing it with the
    // owner's own art tells the two apart.
    const bool own = art && s.owner && s.owner->cursorArt == art && !art->isArrow;
    FrameGamepadSetOverlayTexture(own ? art->texture : nullptr);
}

// A frame without its own art shows system cursor 0, not the default one; the default index counts
// only when there is no frame. Moving between two frames without art changes just the owner.
void Select(Frame* candidate) {
    CursorState& s = Cursor();
    FrameCursorArt* art = candidate ? (candidate->cursorArt ? candidate->cursorArt : &s.sysArt[0])
                                    : &s.sysArt[s.defaultIndex];
    const bool changed = art != s.activeArt;
    if (changed) {
        // A software quad is updated at once, whereas a hardware image is only marked and goes up
        // before the next draw.
        s.activeArt = art;
        if (s.software)
            ApplyArt(art);
        else
            art->dirty = 1;
    }
    // Must be set before TellOverlay, which compares the active art with the owner's.
    s.owner = candidate;
    if (changed)
        TellOverlay();
}

void CursorStart() {
    CursorState& s = Cursor();
    HGrTexture arrow = BuildArrow();
    for (FrameCursorArt& art : s.sysArt) {
        // Each system cursor gets a separate copy of the arrow, so replacing one later leaves the
        // others alone.
        art = FrameCursorArt{};
        art.texture = GrTextureDuplicate(arrow);
        art.isArrow = 1;
    }
    HandleClose(arrow);
    // Stays false without a device, in which case no quad is built either.
    s.software = false;
    if (HasDevice()) {
        u32 flags = 0, extra = 0;
        GrDeviceGetAdapterInfo(GrDeviceGetInterface(nullptr), 0, 0, nullptr, &flags, &extra);
        // The software cursor is used when the adapter does not report the hardware cursor bit.
        s.software = !(flags & HARDWARE_CURSOR_CAPS);
    }
    // Comes before BuildModel, which asserts an active art.
    s.activeArt = &s.sysArt[s.defaultIndex];
    if (s.software)
        BuildModel();
    // The default art is already active, so this only clears the owner. The fresh record's dirty
    // flag brings about the first upload.
    Select(nullptr);
    s.started = true;
}

// Frames' own arts are not touched here: FrameCursorTeardown has freed each before the count
// reaches 0.
void Stop() {
    CursorState& s = Cursor();
    HandleCloseSafe(s.swModel);
    s.swModel = nullptr;
    for (FrameCursorArt& art : s.sysArt)
        FreeArt(&art);
    for (CachedCursor& entry : s.cache) {
        HandleClose(entry.texture);
        MemFree(entry.name);
    }
    s.cache.Free();
    s.activeArt = nullptr;
    s.owner = nullptr;
    s.started = false;
}

// Makes the frame's art on first need as a copy of system cursor 0, with hotspot (0, 0) whatever
// that cursor's hotspot is. The module must be started, or there is no texture to copy.
FrameCursorArt* OwnArt(Frame* frame) {
    if (!frame->cursorArt) {
        frame->cursorArt = new (ALLOC(sizeof(FrameCursorArt))) FrameCursorArt;
        CopyImage(frame->cursorArt, Cursor().sysArt[0].texture);
        frame->cursorArt->isArrow = 1;
    }
    return frame->cursorArt;
}

// After the image of a frame's own art changed.
void Changed(Frame* frame, bool hadArt) {
    CursorState& s = Cursor();
    // Any other frame needs nothing now; its art is picked up when Select is next called with it.
    if (s.owner != frame)
        return;
    // Until now the owner showed system cursor 0, so Select sees a different record and does the
    // whole switch.
    if (!hadArt) {
        Select(frame);
        return;
    }
    // The record is the same one, so Select would see no change. The quad still refers to the old
    // material and must get the new one; the hardware path relies on the dirty flag from
    // CopyImage.
    if (s.software && s.activeArt == frame->cursorArt)
        ApplyArt(frame->cursorArt);
    TellOverlay();
}

}  // namespace

// ---- Frame parts -------------------------------------------------------------------------------------------
void FrameCursorConstruct(Frame*) {
    // Each call must be matched by one FrameCursorTeardown, or the count never returns to 0.
    CursorState& s = Cursor();
    if (!s.frames++)
        CursorStart();
}

void FrameCursorTeardown(Frame* frame) {
    CursorState& s = Cursor();
    // Moves the active pointer off this frame's art before that art is freed. Only the owner's art
    // can be active, so other frames need no check.
    if (s.owner == frame)
        Select(nullptr);
    if (frame->cursorArt) {
        FreeArt(frame->cursorArt);
        // The record was built with placement new in ALLOC memory, so its destructor is called by
        // hand before FREE.
        frame->cursorArt->~FrameCursorArt();
        FREE(frame->cursorArt);
        frame->cursorArt = nullptr;
    }
    ASSERT(s.frames);
    if (!--s.frames)
        Stop();
}

void FrameCursorSelect(Frame* candidate) {
    Select(candidate);
}

// Takes effect at once only when no frame owns the cursor. Before the start the index is just
// stored, and CursorStart reads it.
void FrameCursorSetDefault(u32 cursor) {
    CursorState& s = Cursor();
    ASSERT_MSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    s.defaultIndex = cursor;
    if (!s.owner && s.started)
        Select(nullptr);
}

void FrameCursorSetPointer(const float2* pointer) {
    CursorState& s = Cursor();
    s.pointer = *pointer;
    PositionModel();
    FrameSystem& sys = FrameSys();
    if (Frame* drag = sys.dragFrame) {
        // The drag frame's corner, in UI units: pointer (0.5, 0.5) on an 800 x 600 UI with hotspot
        // (10, 20) gives (390, 280).
        const float2 pos{pointer->x * sys.uiSize.x - s.dragHotspot.x, pointer->y * sys.uiSize.y - s.dragHotspot.y};
        // A pointer so far off the screen that its place passes the float range stays unfollowed:
        // the pull of a popup back onto the screen would make an infinite place NaN.
        if (std::isfinite(pos.x) && std::isfinite(pos.y))
            FrameMoveTo(drag->id, &pos);
    }
}

void FrameCursorBeforeDraw() {
    CursorState& s = Cursor();
    // The dirty flag survives each of these early exits, so an image changed while the cursor is
    // hidden or the device is gone is uploaded once drawing can resume.
    if (s.software || !s.activeArt || s.counter < 0 || !s.activeArt->dirty || !HasDevice())
        return;
    GrDeviceSetCursor(nullptr, s.activeArt->texture, s.activeArt->hotspot);
    s.activeArt->dirty = 0;
}

void FrameCursorDraw() {
    CursorState& s = Cursor();
    // Catches a quad that was built before the root frame existed.
    if (s.swModel && !s.positioned)
        PositionModel();
    if (s.swModel && s.positioned && s.counter >= 0 && HasDevice())
        GrDeviceRenderModels(nullptr, 1, &s.swModel, GR_RENDER_KEEP_DISTANCES);
}

// Rebuilds the quad for the new scale and places it by the new UI size; a hardware cursor needs
// neither.
void FrameCursorFit() {
    CursorState& s = Cursor();
    if (s.software && s.started)
        BuildModel();
}

// ---- Entry points -------------------------------------------------------------------------------------------
void FrameSetSystemCursor(u32 cursor, const char16_t* filename, const int2* hotspot) {
    FRAME_THREAD();
    ASSERT_MSG(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
    ASSERT_MSG(filename, "filename");
    CursorState& s = Cursor();
    FrameCursorArt& art = s.sysArt[cursor];
    // Frames that copied this cursor through FrameSetCursor keep the old image. Frames without art
    // of their own refer to system record 0 itself and so follow a change to it.
    CopyImage(&art, CachedTexture(filename));
    // Without a hotspot the previous one stays.
    if (hotspot) {
        art.hotspot[0] = (u32)hotspot->x;
        art.hotspot[1] = (u32)hotspot->y;
    }
    art.isArrow = 0;
    if (s.software && s.activeArt == &art)
        ApplyArt(&art);
}

void FrameSetCursor(FrameId frameId, u32 cursor) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    // Must be read before OwnArt, which creates the art; Changed needs to know which case it was.
    const bool hadArt = frame->cursorArt != nullptr;
    FrameCursorArt* art = OwnArt(frame);
    const FrameCursorArt& sys = Cursor().sysArt[cursor];
    CopyImage(art, sys.texture);
    // Copied along with the image, since a record made by OwnArt starts at (0, 0).
    art->hotspot[0] = sys.hotspot[0];
    art->hotspot[1] = sys.hotspot[1];
    art->isArrow = cursor == 0;
    Changed(frame, hadArt);
}

void FrameSetCursorFile(FrameId frameId, const char16_t* filename) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(filename, "filename");
    const bool hadArt = frame->cursorArt != nullptr;
    // The hotspot is left as it was: (0, 0) for new art, otherwise the one set earlier.
    CopyImage(OwnArt(frame), CachedTexture(filename));
    frame->cursorArt->isArrow = 0;
    Changed(frame, hadArt);
}

void FrameSetCursorTexture(FrameId frameId, HGrTexture texture) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(texture, "texture");
    const bool hadArt = frame->cursorArt != nullptr;
    // The image is copied, and the caller's handle is not closed here.
    CopyImage(OwnArt(frame), texture);
    frame->cursorArt->isArrow = 0;
    Changed(frame, hadArt);
}

// Unlike the other setters this makes the frame the owner at once, even if the pointer is
// elsewhere.
void FrameSetCursorImage(FrameId frameId, const char16_t* filename, const int2* hotspot) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(filename, "filename");
    FrameCursorArt* art = OwnArt(frame);
    CopyImage(art, CachedTexture(filename));
    art->isArrow = 0;
    if (hotspot) {
        art->hotspot[0] = (u32)hotspot->x;
        art->hotspot[1] = (u32)hotspot->y;
    }
    Cursor().activeArt = nullptr;  // selected again even when it was the active one
    Select(frame);
}

void FrameResetCursor(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameGet(frameId);
    CursorState& s = Cursor();
    if (frame->cursorArt) {
        // Cleared before the art is freed, so that the pointer never refers to freed memory.
        if (s.activeArt == frame->cursorArt)
            s.activeArt = nullptr;
        FreeArt(frame->cursorArt);
        frame->cursorArt->~FrameCursorArt();
        FREE(frame->cursorArt);
        frame->cursorArt = nullptr;
    }
    if (s.owner == frame) {
        // Forces Select to see a change, so the image and the overlay are both refreshed.
        s.activeArt = nullptr;
        Select(frame);  // the frame stays the owner, showing system cursor 0
    }
}

// Visibility changes when the counter crosses between -1 and 0; only then does anything happen.
int FrameShowCursor(int show) {
    FRAME_THREAD();
    CursorState& s = Cursor();
    const bool wasShown = s.counter >= 0;
    // Calls nest: from 0, two hides give -1 and -2, and two shows give -1 and 0. Only the first
    // hide and the last show cross the border and send the message.
    s.counter += show ? 1 : -1;
    const bool isShown = s.counter >= 0;
    if (wasShown == isShown)
        return isShown;
    // The software cursor needs no step here, as FrameCursorDraw checks the counter itself.
    if (!s.software && HasDevice()) {
        if (isShown) {
            // Hiding took the image from the device, so it must be uploaded again although it did
            // not change.
            if (s.activeArt)
                s.activeArt->dirty = 1;
        } else {
            const u32 none[2] = {0, 0};
            GrDeviceSetCursor(nullptr, nullptr, none);
        }
    }
    FrameBroadcastInternal(FRAME_MSG_CURSOR_SHOW, (void*)(intptr_t)(isShown ? 1 : 0), nullptr);
    return isShown;
}

int FrameIsCursorShown() {
    FRAME_THREAD();
    return Cursor().counter >= 0 ? 1 : 0;
}

// ---- The drag frame -----------------------------------------------------------------------------------------
FrameId FrameDragFrameCreate(u32 style, FrameProc proc, void* createParam, const float2* size, const float2* hotspot) {
    // Creation and activation run the frame's handlers, which may destroy it, so the frame is
    // looked up or checked again after each. The id returned may therefore name a frame that is
    // already gone.
    FRAME_THREAD();
    FrameSystem& sys = FrameSys();
    ASSERT_MSG(proc && !sys.dragFrame, "frameProc && !s_dragFrame");
    ASSERT(size && hotspot);
    const FrameId id = FrameCreateRecord(sys.root, style | FRAME_STYLE_POPUP, 0xFFFFFFFE, proc, createParam, nullptr);
    Frame* frame = FrameFind(id);
    if (!frame)
        return id;  // its own handlers destroyed it while it was made
    FrameSetDragFrame(frame);
    FramePopupActivate(frame);
    if (!FrameAlive(frame, id))
        return id;  // its handler of the activation destroyed it
    Cursor().dragHotspot = *hotspot;
    FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
    // The same place FrameCursorSetPointer would compute, so the frame appears under the pointer
    // without waiting for a move.
    float2 pos{Cursor().pointer.x * sys.uiSize.x - hotspot->x, Cursor().pointer.y * sys.uiSize.y - hotspot->y};
    // A pointer whose place passes the float range puts the new frame at the screen's corner
    // instead, as FrameCursorSetPointer leaves it unfollowed.
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y))
        pos = {0, 0};
    FramePlace(id, &pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return id;
}

void FrameDragFrameDestroy() {
    FRAME_THREAD();
    FrameSystem& sys = FrameSys();
    if (Frame* drag = sys.dragFrame) {
        // Cleared first, so that code run by the close no longer finds the dying frame as the drag
        // frame.
        FrameSetDragFrame(nullptr);
        FrameCloseRecord(drag);
    }
}

int FrameIsDragFrame(FrameId frameId) {
    Frame* drag = FrameSys().dragFrame;
    return drag && drag->id == frameId ? 1 : 0;
}

// ---- Tests ---------------------------------------------------------------------------------------------------
HGrTexture FrameCursorGetSystemTextureForTest(u32 cursor) {
    return Cursor().sysArt[cursor].texture;
}

u32 FrameCursorCachedFilesForTest() {
    return Cursor().cache.Count();
}

int FrameCursorCounterForTest() {
    return Cursor().counter;
}

HGrTexture FrameCursorActiveTextureForTest() {
    return Cursor().activeArt ? Cursor().activeArt->texture : nullptr;
}

// For use once all frames are gone. Resets what Stop leaves behind, so one test's counter, default
// or pointer does not reach the next.
void FrameCursorResetForTest() {
    CursorState& s = Cursor();
    ASSERT(!s.frames);
    s.counter = 0;
    s.defaultIndex = 0;
    s.pointer = {0, 0};
}
