/*
 * Shows a map's picture in a square frame, with an optional caption. The frame procedure creates
 * an image child and, on creation or a later message, SetMap turns the map id into a file id, the
 * file id into a material, and hands that to the image child. A missing or out-of-range file id
 * ends in a solid colour instead of a texture, so the lookup needs no separate error path.
 */
#include "Ui/Dialog/UiMapPicture.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstMission.h"
#include "Download/Dn.h"
#include "Engine/Controls/CtlImage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlBtn.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr u32 CHILD_PICTURE = 0, CHILD_CAPTION = 1;
constexpr u32 PICTURE_STYLE = 0x80, CAPTION_STYLE = 0xA4080;
constexpr u32 CAPTION_TEXT = 691, CAPTION_TEXT_STYLE = 8, CAPTION_COLOR = 0xFFE6E6E6;
constexpr u32 PICTURE_TEXOP = 7, PICTURE_TEXFLAGS = 402, PICTURE_FLAGS = 0x20003E0;
constexpr u32 PICTURE_DOWNLOAD_FLAGS = 16;

void SetMap(FrameId id, u32 map) {
    const FrameId picture = FrameGetChild(id, CHILD_PICTURE);
    if (!picture)
        return;
    // Only logged, not rejected: the lookup below returns file 0 for such a map, and the picture
    // becomes the solid colour.
    if (map >= CONST_MISSIONS)
        LogMsg(LOG_ERROR, "Map picture: map %u is beyond the map table", map);
    HGrMaterial material = UiMakePictureMaterial(UiMapPictureFileOf(map));
    const CtlImgRecord record{material, {1, 1}, {0, 0}, {256, 256}};
    FrameSendMessage(picture, CTLIMG_MSG_SET_IMAGE, (void*)&record, nullptr);
    // UiMakePictureMaterial leaves closing to its caller, so the handle is released once the
    // message has returned.
    HandleCloseSafe(material);
}

}  // namespace

u32 UiMapPictureFileOf(u32 map) {
    if (map == 0)
        return MAP_PICTURE_FILE_MAP_0;
    return map < CONST_MISSIONS ? ConstMissionGetClientData(map)->mapFileId : 0;
}

HGrMaterial UiMakePictureMaterial(u32 fileId) {
    if (!fileId || fileId > FILE_ID_MAX) {
        const u32 colour = MAP_PICTURE_NONE_COLOR;
        return GrMaterialCreateColor(&colour, PICTURE_FLAGS, 0);
    }
    DownloadRequest(1, &fileId, PICTURE_DOWNLOAD_FLAGS);
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    const u32 texOp = PICTURE_TEXOP, texFlags = PICTURE_TEXFLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, PICTURE_FLAGS, 0);
    // Only the material is handed to the caller; the local texture handle is closed here.
    HandleCloseSafe(texture);
    return material;
}

u32 UiMapPictureProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // CONST_MISSIONS serves as "no map yet" because 0 is a real map id. A null p1 gives that
        // value, while a null pointer stored behind p1 selects map 0.
        const u32 map = p1 ? (u32)(uintptr_t)*(void**)p1 : CONST_MISSIONS;
        const FrameId picture = FrameCreate(id, PICTURE_STYLE, CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
        FrameSetDepth(picture, 1);
        if (!(hdr->style & MAP_PICTURE_STYLE_NO_PANEL))
            FrameAddClass(picture, UiCtlPanelProc, 1);
        if (!(hdr->style & MAP_PICTURE_STYLE_NO_CAPTION)) {
            const FrameId caption = FrameCreate(id, CAPTION_STYLE, CHILD_CAPTION, CtlTextProc, nullptr, nullptr);
            FrameSetTextStyle(caption, CAPTION_TEXT_STYLE);
            const u32 colour = CAPTION_COLOR;
            FrameSendMessage(caption, CTLTEXT_MSG_SET_COLOR, (void*)&colour, nullptr);
            CtlTextSetText(caption, TextEncodeId(CAPTION_TEXT));
        }
        if (map != CONST_MISSIONS)
            SetMap(id, map);
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        break;
    }
    case MAP_PICTURE_MSG_SET_MAP:
        SetMap(id, (u32)(uintptr_t)p1);
        return 0;
    case FRAME_MSG_MEASURE: {
        auto* measure = (FrameMsgMeasure*)p1;
        // The shorter side decides: 400 by 300 available gives 300 by 300.
        const float side = std::min(measure->availableWidth, measure->availableHeight);
        *measure->size = {side, side};
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
