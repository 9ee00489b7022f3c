// The character kind page: two cards in the carousel, "Back", "Next" and the warnings.
#include "Ui/Pregame/UiCharKind.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameIds.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Services/UiArt.h"
#include "Ui/Services/UiServices.h"
#include "Ui/UiCardSelect.h"

namespace {

constexpr u32   KIND_TEXT_TITLE     = 379;
constexpr u32   KIND_TEXT_BACK      = 27;
constexpr u32   KIND_TEXT_NEXT      = 28;
constexpr u32   KIND_TEXT_ROLE_PLAY = 380;
constexpr u32   KIND_TEXT_PVP       = 382;
constexpr u32   KIND_TEXT_WARN_RP   = 384;
constexpr u32   KIND_TEXT_WARN_PVP  = 85988;
constexpr u32   KIND_STYLE_TITLE    = 0x24000;
constexpr u32   KIND_STYLE_CARDS    = 0x80;
constexpr u32   KIND_STYLE_BACK     = 0x42000;
constexpr u32   KIND_STYLE_NEXT     = 0x44000;
constexpr u32   KIND_STYLE_WARNING  = 0x24000;
constexpr u32   KIND_TEXT_STYLE_CARDS = 9;
constexpr u32   KIND_PICTURE_FLAGS  = 64;
constexpr u32   KIND_LAYER_OP       = 0;
constexpr u32   KIND_LAYER_FLAGS    = 384;
constexpr u32   KIND_MATERIAL_FLAGS = 256;
constexpr float KIND_WARNING_FADE   = 0.5f;
constexpr u32   KIND_NOTIFY_CLICK   = 7;
constexpr const char16_t* KIND_FORM = u"CharCreate-PvpPvm";

const UiCardParams s_kindCards = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};

const UiCharKindAccess  s_kindRealAccess = {MissionCliGetChapterAccess, MissionCliGetPvpChapterAccess};
const UiCharKindAccess* s_kindAccess     = &s_kindRealAccess;

// Builds a one-layer material from the picture, altering the texture's look first when the card is
// disabled. The adjustment is skipped if no texture was loaded. The caller owns the returned
// material and must close it.
HGrMaterial KindCardMaterial(u32 fileId, bool enabled) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, KIND_PICTURE_FLAGS);
    if (!enabled && texture)
        GrTextureAdjust(texture, 0.0f, 1.0f, 0.0f, 0.3f, 0.8f);
    const u32   op = KIND_LAYER_OP, flags = KIND_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, KIND_MATERIAL_FLAGS, 0);
    // This handle is needed only until the material has been created from the texture.
    HandleCloseSafe(texture);
    return material;
}

void KindClickSound() {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(UI_CHAR_KIND_SOUND_CLICK, path);
    UiPlaySound(path, 0);
}

// Offers two character kinds as cards and reports the outcome to the parent frame. Access is read
// once at creation and decides the look of the cards, the initial selection and which cards show a
// warning on hover. Selecting a card and pressing Next both end in Choose, while Back sends its
// own notification.
class CUiCharKind : public UiCtlClass<CUiCharKind> {
public:
    void OnFrameContentUpdate(const FrameMsgContentUpdate* msg) override {
        if (msg->dirtyLayers & 1)
            UiArtDrawPanel(m_frameId, &msg->frameRect, 0);
    }

    void OnFrameCreate(void**) override {
        // Stored for the life of the page: a change of access afterwards shows only when the page
        // is created again.
        m_access[UI_CHAR_KIND_ROLE_PLAY] = s_kindAccess->rolePlay() != 0;
        m_access[UI_CHAR_KIND_PVP]       = s_kindAccess->pvp() != 0;
        FrameCreate(m_frameId, KIND_STYLE_BACK, UI_CHAR_KIND_CHILD_BACK, UiCtlBtnProc, (void*)TextEncodeId(KIND_TEXT_BACK),
                    u"Back");
        FrameCreate(m_frameId, KIND_STYLE_NEXT, UI_CHAR_KIND_CHILD_NEXT, UiCtlBtnProc, (void*)TextEncodeId(KIND_TEXT_NEXT),
                    u"Next");
        const FrameId title = FrameCreate(m_frameId, KIND_STYLE_TITLE, UI_CHAR_KIND_CHILD_TITLE, UiCtlTitleProc,
                                          (void*)TextEncodeId(KIND_TEXT_TITLE), u"Title");
        FrameSetDepth(title, 1);
        // The message parameter is a non-const pointer, so a local copy is passed instead of the
        // shared constant.
        UiCardParams  params = s_kindCards;
        const FrameId cards  = FrameCreate(m_frameId, KIND_STYLE_CARDS, UI_CHAR_KIND_CHILD_CARDS, UiCardSelectProc,
                                           &params, nullptr);
        FrameSetDepth(cards, -1);
        FrameSetTextStyle(cards, KIND_TEXT_STYLE_CARDS);
        const u32 files[2] = {UI_CHAR_KIND_FILE_ROLE_PLAY, UI_CHAR_KIND_FILE_PVP};
        const u32 texts[2] = {KIND_TEXT_ROLE_PLAY, KIND_TEXT_PVP};
        // The index i is at once the card's number and the index into files, texts and m_access,
        // so the three must keep the same order as the UI_CHAR_KIND_ values.
        for (u32 i = 0; i < 2; ++i) {
            UiCardAdd add{m_access[i] ? 1u : 0u, KindCardMaterial(files[i], m_access[i]), {0, 0, 1, 1}};
            FrameSendMessage(cards, UI_CARD_MSG_ADD, &add, nullptr);
            // Closed after the add message has been handled; the page keeps no handle to the
            // picture.
            HandleCloseSafe(add.picture);
            UiCardCaption caption{i, 0, cards, TextEncodeId(texts[i])};
            FrameSendMessage(cards, UI_CARD_MSG_SET_CAPTION, &caption, nullptr);
        }
        // Prefers role-play, then PvP. With access to neither, (u32)-1 is sent, which matches no
        // card.
        const u32 selected = m_access[UI_CHAR_KIND_ROLE_PLAY] ? UI_CHAR_KIND_ROLE_PLAY
                             : m_access[UI_CHAR_KIND_PVP]     ? UI_CHAR_KIND_PVP
                                                              : (u32)-1;
        FrameSendMessage(cards, UI_CARD_MSG_SET_SELECTED, (void*)(uintptr_t)selected, nullptr);
        // Applied once the children above exist. A warning is created later, so Hover has to apply
        // the form again.
        FrameSetForm(m_frameId, KIND_FORM);
        FrameGamepadAddLayer(m_frameId);
    }

    void OnFrameShow(u32 shown) override {
        if (shown)
            FrameSendMessage(FrameGetChild(m_frameId, UI_CHAR_KIND_CHILD_CARDS), UI_CARD_MSG_RESTART, nullptr, nullptr);
    }

    void OnFrameNotify(const FrameMsgNotify* n) override {
        switch (n->childCode) {
            case UI_CHAR_KIND_CHILD_CARDS: {
                // For a hover, the first word tells whether the pointer entered or left and the
                // second is the card. For a select, only a nonzero first word counts. A null
                // pointer is ignored in both cases.
                const u32* words = (const u32*)n->p1;
                if (n->notifyId == UI_CARD_NOTIFY_HOVER && words)
                    Hover(words[1], words[0] != 0);
                else if (n->notifyId == UI_CARD_NOTIFY_SELECT && words && words[0]) {
                    KindClickSound();
                    Choose();
                }
                break;
            }
            case UI_CHAR_KIND_CHILD_BACK:
                if (n->notifyId != KIND_NOTIFY_CLICK)
                    break;
                KindClickSound();
                // The page is disabled before the parent hears of it, so it takes no further input
                // while the parent reacts. Choose leaves the page enabled.
                FrameEnable(m_frameId, 0);
                FrameNotifyParent(m_frameId, UI_CHAR_KIND_NOTIFY_BACK, nullptr, nullptr);
                break;
            case UI_CHAR_KIND_CHILD_NEXT:
                if (n->notifyId != KIND_NOTIFY_CLICK)
                    break;
                KindClickSound();
                Choose();
                break;
            default: break;
        }
    }

private:
    void Choose() {
        // Starts as "no card", so the parent receives 0xFFFFFFFF if the carousel writes nothing,
        // and must be ready for that value.
        u32 selected = (u32)-1;
        FrameSendMessage(FrameGetChild(m_frameId, UI_CHAR_KIND_CHILD_CARDS), UI_CARD_MSG_GET_SELECTED, nullptr,
                         &selected);
        FrameNotifyParent(m_frameId, UI_CHAR_KIND_NOTIFY_CHOSEN, (void*)(uintptr_t)selected, nullptr);
    }

    void Hover(u32 card, bool hovered) {
        // The range test has to come first, as it guards the array read. Cards the player may use
        // have no warning.
        if (card > UI_CHAR_KIND_PVP || m_access[card])
            return;
        const u32 code    = card == UI_CHAR_KIND_ROLE_PLAY ? UI_CHAR_KIND_CHILD_WARN_RP : UI_CHAR_KIND_CHILD_WARN_PVP;
        FrameId   warning = FrameGetChild(m_frameId, code);
        // Leaving a card never creates a warning; it fades out one that exists. The frame stays as
        // a child, so the next hover finds it by its code and reuses it.
        if (!hovered) {
            if (warning)
                FrameFadeOpacity(warning, 1.0f, 0.0f, KIND_WARNING_FADE, 0);
            return;
        }
        u32 fadeFlags = 0;
        if (!warning) {
            const u32 text = card == UI_CHAR_KIND_ROLE_PLAY ? KIND_TEXT_WARN_RP : KIND_TEXT_WARN_PVP;
            warning = FrameCreate(m_frameId, KIND_STYLE_WARNING, code, CtlTextProc, (void*)TextEncodeId(text),
                                  card == UI_CHAR_KIND_ROLE_PLAY ? u"TxtPvmRestrict" : u"TxtPvpRestrict");
            FrameAddClass(warning, UiCtlTipProc, 0);
            FrameSetForm(m_frameId, KIND_FORM);  // places the new warning
            // Set only for a warning made just now; one that already exists fades in with flags 0.
            fadeFlags = FRAME_FADE_FROM_SOURCE;
        }
        FrameFadeOpacity(warning, 0.0f, 1.0f, KIND_WARNING_FADE, fadeFlags);
    }

    bool m_access[2] = {};
};

}  // namespace

u32 UiCharKindProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CUiCharKind::FrameProc(hdr, p1, p2);
}

void UiCharKindSetAccessForTest(const UiCharKindAccess* access) {
    // The page reads this table while being created, so it must be set before then to take effect.
    s_kindAccess = access ? access : &s_kindRealAccess;
}
