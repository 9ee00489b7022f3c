// The loading screen.
#include "Ui/Loading/LdFrame.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstMission.h"
#include "Download/Dn.h"
#include "Engine/Controls/CtlImage.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/Img/ImgScale.h"
#include "Engine/Map/Map.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Services/UiArt.h"

#include <algorithm>
#include <vector>

namespace {

constexpr u32   STATE_PANEL          = 0x1;
// Set once the fade-out starts; from then on updates leave the address, bar and texts as they are.
constexpr u32   STATE_CLOSING        = 0x2;
constexpr u32   FRAME_RATE_METRIC    = 3;   // the display mode's frame-rate cap
constexpr u32   LOADING_FRAME_RATE   = 60;
constexpr u32   SHOT_CAPS_BIT        = 0x100000;
// 75 degrees in radians, applied to the vertical field of view.
constexpr float SHOT_FOV             = 1.308997f;
constexpr float SHOT_FAR             = 48000.0f;
constexpr u32   SHOT_TEXTURE_MAX     = 1024;
constexpr u32   PICTURE_TEX_FLAGS    = 16;
constexpr u32   HEADER_TEX_FLAGS     = 48;
constexpr u32   PICTURE_TEX_OP       = 7;
constexpr u32   PICTURE_LAYER        = 0x180;
constexpr u32   PICTURE_MATERIAL     = 0x20003E0;
constexpr float CLOSE_SECONDS        = 1.5f;
constexpr u32   ADDRESS_CHARS        = 32;

// Indexed by region - 1; the length has to match the bounds test in LdRegionPicture.
constexpr u32 REGION_PICTURES[26] = {134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516,
                                     164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969, 283975,
                                     283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352};

// State of the one loading screen. It outlives the frame, so the create message has to reset what
// an earlier screen left behind.
struct Module {
    u32     count = 0;
    FrameId frame = 0;
    u32     mapId = 0;
    u32     state = 0;
    u32     lastFigure = ~0u;
    u32     lastShownMs = 0;
    // Lets the first refresh of a screen through at once, when lastShownMs still holds nothing or
    // the time of an earlier screen.
    bool    shownOnce = false;
    u32     savedFrameRate = 0;
} s;

// Empty until LdSetShotProcs is called; without the camera and render procs the background is a
// region picture.
LdShotProcs s_shot;

void RealStatus(LdTrackStatus* out) {
    DownloadGetProgress(&out->figure, &out->barValue, &out->progress, &out->firstSize, &out->secondSize, &out->seconds);
}
// Refresh reads progress and time through these two pointers, so LdSetTrackSourceForTest can
// replace either one; a null there brings back the real source.
void (*s_status)(LdTrackStatus*) = RealStatus;
u32 (*s_clock)() = ExeTimeGetMs;

// Null for an id beyond the table. Callers go on without a row: the picture falls back to region 0
// and the map name gets no text.
const MissionClientData* RowOf(u32 mapId) {
    return mapId < CONST_MISSIONS ? ConstMissionGetClientData(mapId) : nullptr;
}

HGrMaterial MaterialOf(HGrTexture texture) {
    const u32 texOp = PICTURE_TEX_OP, texFlags = PICTURE_LAYER;
    return GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, PICTURE_MATERIAL, 0);
}

HGrTexture LoadArt(u32 fileId, u32 flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return GrTextureLoad(path, flags);
}

// A picture of the map from its picture camera: drawn into the back buffer, read back and scaled
// into a texture of power-of-two sides of at most 1024. Null when it cannot be taken.
HGrTexture TakeShot() {
    const u32 w = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), h = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // An empty size is refused here because the height divides in the aspect ratio below and there
    // would be no pixels to read.
    if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & SHOT_CAPS_BIT) || !w || !h)
        return nullptr;
    // Up is negative z, so the starting eye at z -7000 lies above the origin.
    Vec3 eye{0, 0, -7000}, target{0, 1, 0};
    const Vec3 up{0, 0, -1};
    // Called without a test, as is mapRenderShot: BuildBackground checks both before it comes
    // here. The two agent view procs are optional and tested where they are used.
    s_shot.mapGetShotCamera(&eye, &target);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, SHOT_FOV, SHOT_FAR, (float)w / (float)h, GR_PERSPECTIVE_VERTICAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    if (s_shot.agentViewResume)
        s_shot.agentViewResume();
    s_shot.mapRenderShot(&eye, &target, &up, nullptr);
    // The drawing has to be flushed before the back buffer is read back.
    GrDeviceFlush(nullptr);
    // Widened before the multiplication so that the product is not formed in 32 bits.
    std::vector<u32> pixels((size_t)w * h);
    const u32        dims[2] = {w, h};
    GrDeviceReadPixels(nullptr, GR_FORMAT_A8R8G8B8, dims, pixels.data());
    // Each side doubles from 4 until it covers the screen or reaches 1024, independently of the
    // other: 640 x 400 gives 1024 x 512, and 1920 x 1080 gives 1024 x 1024. The picture's
    // proportions are lost here and come back through the size BuildBackground sets.
    u32 side[2] = {4, 4};
    for (u32 i = 0; i < 2; ++i)
        while (side[i] < dims[i] && side[i] < SHOT_TEXTURE_MAX)
            side[i] *= 2;
    std::vector<u32> scaled((size_t)side[0] * side[1]);
    const Coord2u    from{w, h}, to{side[0], side[1]};
    ImgScaleGeneral(scaled.data(), &to, pixels.data(), &from, 0.0f);
    if (s_shot.agentViewSuspend)
        s_shot.agentViewSuspend();
    void* level = scaled.data();
    return GrTextureCreate(&level, GR_FORMAT_A8R8G8B8, side, 1, 0);
}

void BuildBackground(FrameId id, const LdFrameCreate& create) {
    // The new picture takes the same child code, so an older one has to go first.
    if (const FrameId old = FrameGetChild(id, LD_FRAME_CHILD_BACKGROUND))
        FrameDestroy(old);
    const FrameId picture = FrameCreate(id, 0x2080, LD_FRAME_CHILD_BACKGROUND, CtlImgProc, nullptr, nullptr);
    // The lowest depth among the children: the map name, bar and status texts use 1 and the server
    // address 2.
    FrameSetDepth(picture, -1);
    FrameSetMouseFlags(picture, 0, 0xFFFFFFFF);

    // A null texture after the shot attempt is the signal for the region picture, whatever the
    // reason: no shot wanted, no map, no procs or a device that cannot take one.
    HGrTexture texture = nullptr;
    float2     texPos{0, 0}, texDims{1, 1}, size{1, 1};
    if (create.useShot && create.mapId != LD_FRAME_MAP_NO_SHOT) {
        if (!MapIsCreated())
            LogMsg(LOG_ERROR, "Loading screen: a shot of map %u was asked for with no map loaded", create.mapId);
        else if (s_shot.mapGetShotCamera && s_shot.mapRenderShot)
            texture = TakeShot();
    }
    if (texture) {
        // The screen's own size, not the texture's, undoes the stretch to power-of-two sides.
        size = {(float)GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), (float)GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT)};
    } else {
        const MissionClientData* row = RowOf(create.mapId);
        texture = LoadArt(LdRegionPicture(row ? row->region : 0), PICTURE_TEX_FLAGS);
        u32 dims[2] = {1, 1}, levels = 0, flags = 0;
        DdiTextureGetDesc(IGrTextureGetId(IGrTextureFromHandle(texture)), dims, &levels, &flags);
        // The sides divide below, so a zero is raised to 1.
        dims[0] = std::max(dims[0], 1u);
        dims[1] = std::max(dims[1], 1u);
        size = {(float)dims[0], (float)dims[1]};
        // Insets the picture by half a texel on each side so that filtering stays off the border:
        // at 512 wide it starts at 0.5 / 512 and spans 511 / 512 of the texture.
        texPos = {0.5f / size.x, 0.5f / size.y};
        texDims = {1 - 1 / size.x, 1 - 1 / size.y};
    }
    HGrMaterial material = MaterialOf(texture);
    HandleCloseSafe(texture);
    CtlImgSetImage(picture, material, size, texDims, texPos);
    HandleCloseSafe(material);
}

// A content update is answered here in full, so the base proc draws nothing for it; the other
// messages, create included, go on to the base.
u32 BandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
    } else if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
        const auto*  msg = (const FrameMsgContentUpdate*)p1;
        const float2 size{msg->width, msg->height};
        UiArtDrawBand(hdr->frameId, &size, 0);
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

FrameId Text(FrameId id, u32 style, u32 code, const char16_t* coded, const char16_t* name) {
    const FrameId text = FrameCreate(id, style, code, CtlTextProc, (void*)coded, name);
    FrameSetDepth(text, 1);
    return text;
}

// Creates the children under fixed codes, by which Layout and Refresh look them up again on each
// call.
void BuildPanel(FrameId id, u32 mapId) {
    const MissionClientData* row = RowOf(mapId);
    const FrameId name = Text(id, 0x24000, LD_FRAME_CHILD_MAP_NAME, row ? TextEncodeId(row->nameId) : nullptr, u"Mission");
    FrameSetTextStyle(name, 8);
    const u32 white = 0xFFFFFFFF;
    // The colour travels by address, while the skin and the font flags below are integers cast to
    // a pointer; mixing up the two forms would make the receiver misread the value.
    FrameSendMessage(name, CTLTEXT_MSG_SET_COLOR, (void*)&white, nullptr);

    const FrameId bar = FrameCreate(id, 0x2100, LD_FRAME_CHILD_BAR, UiCtlProgressActionProc, nullptr, nullptr);
    FrameSetDepth(bar, 1);
    FrameSendMessage(bar, UI_CTL_PROGRESS_MSG_SET_SKIN, (void*)(uintptr_t)1, nullptr);

    // Both lines start with the connecting text and keep it until the first Refresh gets through.
    // Layout puts the first under the bar's left end and the second under its right end.
    for (u32 code : {LD_FRAME_CHILD_STATUS, LD_FRAME_CHILD_STATUS_2}) {
        const FrameId status = Text(id, code == LD_FRAME_CHILD_STATUS ? 0x80100 : 0x8100, code,
                                    TextEncodeId(LD_FRAME_TEXT_CONNECTING), nullptr);
        FrameSendMessage(status, CTLTEXT_MSG_SET_FONT_FLAGS, (void*)(uintptr_t)8, nullptr);
    }

    FrameCreate(id, 0x80, LD_FRAME_CHILD_BAND, BandProc, nullptr, nullptr);

    const FrameId header = FrameCreate(id, 0, LD_FRAME_CHILD_HEADER, CtlImgProc, nullptr, nullptr);
    HGrTexture  texture = LoadArt(LD_FRAME_ART_HEADER, HEADER_TEX_FLAGS);
    HGrMaterial material = MaterialOf(texture);
    HandleCloseSafe(texture);
    CtlImgSetImage(header, material, {1, 1}, {1, 1}, {0, 0});
    HandleCloseSafe(material);
    FrameSetForm(id, u"Loading");
}

float2 Measured(FrameId child) {
    float2 size{0, 0};
    FrameMeasure(&size, child);
    return size;
}

// x and y are the lower left corner, to match the left and bottom anchors.
void Place(FrameId child, float x, float y, float2 size) {
    const float2 pos{x, y};
    FramePlace(child, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Positions in the frame's client area, y growing upwards: "top" distances count from the top edge.
void Layout(FrameId id, const FrameMsgLayout* msg) {
    const float W = msg->clientSize.x, H = msg->clientSize.y;
    float barLeft = 0, barRight = 0, barBottom = 0;
    if (const FrameId bar = FrameGetChild(id, LD_FRAME_CHILD_BAR)) {
        const float2 own = Measured(bar);
        const float  width = 0.8f * W;
        barLeft = (W - width) / 2;
        barRight = barLeft + width;
        // Measured down from the top edge: in an area of 1600 x 960 with a bar 20 tall, the bar
        // spans 160 to 1440 and its bottom is at 960 - 20 - 20 = 920.
        barBottom = H - H / 48 - own.y;
        Place(bar, barLeft, barBottom, {width, own.y});
    }
    const FrameId first = FrameGetChild(id, LD_FRAME_CHILD_STATUS);
    const FrameId second = FrameGetChild(id, LD_FRAME_CHILD_STATUS_2);
    float firstRight = barLeft;
    if (first) {
        const float2 size = Measured(first);
        // Leaves 4 units under the bar: with the bottom at 920, a text 16 tall is placed at 900.
        Place(first, barLeft, barBottom - 4 - size.y, size);
        firstRight = barLeft + size.x;
    }
    if (second) {
        const float2 size = Measured(second);
        const float  left = barRight - size.x;
        Place(second, left, barBottom - 4 - size.y, size);
        // The right text gives way when the two would overlap. With the bar from 160 to 1440, a
        // first text 900 wide ends at 1060; a second 500 wide would start at 940 and is hidden,
        // one 300 wide starts at 1140 and is shown.
        FrameShow(second, first && left < firstRight ? 0 : 1);
    }
    if (const FrameId header = FrameGetChild(id, LD_FRAME_CHILD_HEADER)) {
        // 125/960 of the height, so the header is 125 tall in an area 960 high.
        const float height = 0.13020833f * H;
        Place(header, 0, H - height, {W, height});
    }
}

void ShowAddress(FrameId id) {
    const FrameId server = FrameGetChild(id, LD_FRAME_CHILD_SERVER);
    // Being shown doubles as the mark that the address is filled in, so the work below succeeds
    // once per screen.
    if (!server || FrameIsShown(server))
        return;
    NetAddress address;
    MissionCliGetServerAddress((u8*)&address);
    // A zero first byte is taken as no address yet; the next update tries again.
    if (!((const u8*)&address)[0])
        return;
    char16_t dotted[ADDRESS_CHARS + 1];
    AddrToString(&address, dotted, ADDRESS_CHARS, ADDR_FORMAT_HOST);
    CtlTextSetText(server, TextEncodeIdParams(LD_FRAME_TEXT_SERVER, {{TEXT_PARAM_LITERAL_1, dotted}}));
    FrameShow(server, 1);
}

void Refresh(FrameId id) {
    LdTrackStatus status = {};
    s_status(&status);
    const u32 now = s_clock();
    // Two gates: the refresh interval, and a figure that differs from the last one shown. The
    // unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 it is 32 ms.
    if ((s.shownOnce && now - s.lastShownMs < LD_FRAME_REFRESH_MS) || status.figure == s.lastFigure)
        return;
    s.shownOnce = true;
    s.lastShownMs = now;
    s.lastFigure = status.figure;
    if (const FrameId bar = FrameGetChild(id, LD_FRAME_CHILD_BAR))
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, (void*)(uintptr_t)status.barValue, nullptr);
    const char16_t* line = nullptr;
    const u32       kib = status.firstSize >> 10;
    // Rounded to the nearest unit where kib is cut off: 1536 bytes give a rate of 2 but a kib of
    // 1. The sum is formed in 64 bits so that adding 512 cannot wrap.
    const u32       rate = (u32)(((u64)status.secondSize + 512) >> 10);
    switch (status.progress) {
    case 0: line = TextEncodeId(LD_FRAME_TEXT_CONNECTING); break;
    case 2:
        // From 1000 on, the size is split into a whole part and one decimal, cut off and not
        // rounded: a kib of 2345 gives 2 and 3.
        line = kib < 1000 ? TextEncodeIdParams(LD_FRAME_TEXT_KILOBYTES, {{TEXT_PARAM_VALUE_1, kib}, {TEXT_PARAM_VALUE_1 + 1, rate}})
                          : TextEncodeIdParams(LD_FRAME_TEXT_MEGABYTES, {{TEXT_PARAM_VALUE_1, kib / 1000},
                                                                         {TEXT_PARAM_VALUE_1 + 1, (kib / 100) % 10},
                                                                         {TEXT_PARAM_VALUE_1 + 2, rate}});
        break;
    case 3: line = TextEncodeId(LD_FRAME_TEXT_EXPANDING); break;
    case 4: line = TextEncodeId(LD_FRAME_TEXT_DONE); break;
    case 5: line = TextEncodeId(LD_FRAME_TEXT_FAILED); break;
    // Progress has to be 0, 2, 3, 4 or 5; the return keeps a null line from reaching the status
    // text.
    default: ASSERT_MSG(false, "No valid case for switch variable 'progress'"); return;
    }
    if (const FrameId first = FrameGetChild(id, LD_FRAME_CHILD_STATUS))
        CtlTextSetText(first, line);
    // A seconds value of ~0u means there is no estimate and selects the fixed text.
    if (const FrameId second = FrameGetChild(id, LD_FRAME_CHILD_STATUS_2))
        CtlTextSetText(second, status.seconds == ~0u ? TextEncodeId(LD_FRAME_TEXT_NONE)
                                                     : TextEncodeIdParams(LD_FRAME_TEXT_REMAINING,
                                                                          {{TEXT_PARAM_VALUE_1, status.seconds}}));
}

}  // namespace

// Region 1 gives the first table entry and 26 the last; 0 and anything above 26 give the default
// picture.
u32 LdRegionPicture(u32 region) {
    return region >= 1 && region <= 26 ? REGION_PICTURES[region - 1] : LD_FRAME_ART_DEFAULT;
}

// The procs are copied, and null clears them. The background is built during the create message,
// so they have to be set before the frame is made.
void LdSetShotProcs(const LdShotProcs* procs) {
    s_shot = procs ? *procs : LdShotProcs{};
}

void LdSetTrackSourceForTest(void (*status)(LdTrackStatus* out), u32 (*clockMs)()) {
    s_status = status ? status : RealStatus;
    s_clock = clockMs ? clockMs : ExeTimeGetMs;
}

u32 LdFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // One loading screen at a time: the count goes from 0 to 1 here and back at destroy, so a
        // second create in between asserts.
        ASSERT_MSG(!s.count++, "!count++");
        const auto* create = p1 ? *(const LdFrameCreate* const*)p1 : nullptr;
        ASSERT_MSG(create, "createParam");
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        // Read before the loop below overwrites it; destroy writes it back.
        s.savedFrameRate = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, FRAME_RATE_METRIC);
        for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            GrDeviceSetModeMetric(nullptr, mode, FRAME_RATE_METRIC, LOADING_FRAME_RATE);
        const FrameId server = FrameCreate(id, 0, LD_FRAME_CHILD_SERVER, CtlTextProc, nullptr, u"ServerIp");
        const u32 grey = 0xFF7F7F7F;
        FrameSendMessage(server, CTLTEXT_MSG_SET_COLOR, (void*)&grey, nullptr);
        FrameSetTextStyle(server, 2);
        FrameSetDepth(server, 2);
        // Stays hidden until ShowAddress has an address to put in it.
        FrameShow(server, 0);
        s.frame = id;
        s.mapId = create->mapId;
        s.state = 0;
        // ~0u differs from any ordinary figure, so a figure left from an earlier screen cannot
        // hold back the first refresh.
        s.lastFigure = ~0u;
        s.shownOnce = false;
        // Only logged: the screen is still built, with the default picture and no map name.
        if (create->mapId >= CONST_MISSIONS)
            LogMsg(LOG_ERROR, "Loading screen: map %u is beyond the map table", create->mapId);
        BuildBackground(id, *create);
        FrameRegisterMessage(id, FRAME_MSG_UPDATE);
        // Earlier downloads are cancelled before tracking begins, so the order of these two calls
        // matters.
        DownloadCancelAll();
        DownloadTrackBegin(create->countsHidden != 0, true);
        BuildPanel(id, create->mapId);
        s.state |= STATE_PANEL;
        break;
    }
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(!--s.count, "!--count");
        for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
            GrDeviceSetModeMetric(nullptr, mode, FRAME_RATE_METRIC, s.savedFrameRate);
        DownloadTrackEnd();
        FrameUnregisterMessage(id, FRAME_MSG_UPDATE);
        s.frame = 0;
        s.state = 0;
        break;
    case FRAME_MSG_LAYOUT:
        Layout(id, (const FrameMsgLayout*)p1);
        return 0;
    case FRAME_MSG_UPDATE:
        // During the fade the contents stay frozen; the message still goes to the base proc.
        if (!(s.state & STATE_CLOSING)) {
            ShowAddress(id);
            Refresh(id);
        }
        break;
    case LD_FRAME_MSG_CLOSE:
        s.state |= STATE_CLOSING;
        // The frame is destroyed when the fade ends, and only then does the destroy case restore
        // the frame rate and end the tracking.
        FrameFadeOpacity(id, 1.0f, 0.0f, CLOSE_SECONDS, FRAME_FADE_DESTROY);
        return 0;
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
