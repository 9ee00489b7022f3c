/*
 * Turns an error's kind, code and record into coded text and opens the frame that shows it.
 * UiCreateError runs the whole path: UiErrorBuildText picks the text and may replace the code,
 * UiErrorAppendAddress adds addresses, and UiCreateErrorDialog adds the code's digits and chooses
 * a notice, a question or the login dialog by the code. These frames wrap a child with code 0,
 * answer their parent with notification 7 or 8 (an accepted restart reports nothing) and then
 * destroy themselves. The login dialog's procedure comes from s_frontEnd, which must be set before
 * one is opened. The re-login panel at the end opens that dialog from a button.
 */
#include "Ui/Dialog/UiError.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsPatch.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlMsgBox.h"
#include "Ui/Services/UiServices.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using ErrorText = std::u16string;

// While its authDialog is null, UiAuthDialogProc makes a frame with no dialog inside.
UiFrontEndProcs s_frontEnd;

ErrorText Id(u32 id) {
    return TextEncodeId(id);
}

ErrorText IdLiteral(u32 id, const char16_t* literal) {
    return TextEncodeIdParams(id, {{TEXT_PARAM_LITERAL_1, literal ? literal : u""}});
}

ErrorText IdCoded(u32 id, const ErrorText& a) {
    return TextEncodeIdParams(id, {{TEXT_PARAM_CODED_1, a.c_str()}});
}

ErrorText IdCoded2(u32 id, const ErrorText& a, const ErrorText& b) {
    return TextEncodeIdParams(id, {{TEXT_PARAM_CODED_1, a.c_str()}, {TEXT_PARAM_CODED_1 + 1, b.c_str()}});
}

ErrorText IdCoded3(u32 id, const ErrorText& a, const ErrorText& b, const ErrorText& c) {
    return TextEncodeIdParams(
        id, {{TEXT_PARAM_CODED_1, a.c_str()}, {TEXT_PARAM_CODED_1 + 1, b.c_str()}, {TEXT_PARAM_CODED_1 + 2, c.c_str()}});
}

constexpr u32 ERROR_TEXT_PLAIN = 8;  // one literal parameter: a plain string

// Coded parameters take text that is already encoded, so plain strings such as an address are
// wrapped in text 8 before they go into IdCoded2, IdCoded3 or TextConcatCoded.
ErrorText ErrorPlain(const char16_t* text) {
    return IdLiteral(ERROR_TEXT_PLAIN, text);
}

// The cast through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
// 0x00E9, not 0xFFE9.
ErrorText Wide(const char* narrow) {
    ErrorText out;
    for (const char* c = narrow; *c; ++c)
        out += (char16_t)(unsigned char)*c;
    return out;
}

// An address counts as set when one of its bytes is nonzero, so null and a zero-filled record
// field both mean that there is no address.
bool AddressSet(const NetAddress* address) {
    if (!address)
        return false;
    const u8* bytes = (const u8*)address;
    for (u32 i = 0; i < sizeof(NetAddress); ++i)
        if (bytes[i])
            return true;
    return false;
}

ErrorText AddressText(const NetAddress* address) {
    char16_t buffer[33] = {};
    AddrToString(address, buffer, 33, ADDR_FORMAT_HOST_PORT);
    return buffer;
}

const char16_t* AccountName(const char16_t* name) {
    return PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME) ? u"********" : name;
}

struct CodeText {
    u32 code, text;
};
// UiErrorGetText walks this from the top, so the rows need no sorting, but the first row of a code
// wins. A code without a row gets TEXT_GENERIC.
constexpr CodeText s_codeTexts[] = {
    {3, 1262},   {4, 1262},   {10, 1262},  {13, 1262},  {15, 1262},  {16, 1262},  {19, 1262},  {20, 1262},
    {24, 1262},  {40, 1262},  {42, 1262},  {46, 1262},  {48, 1262},  {50, 1262},  {56, 1262},  {57, 1262},
    {72, 1262},  {109, 1262}, {127, 1262}, {241, 1262}, {5, 1258},   {6, 1255},   {7, 1257},   {9, 1283},
    {11, 1265},  {12, 1256},  {17, 1279},  {26, 1264},  {34, 1302},  {35, 1282},  {41, 1266},  {43, 1267},
    {44, 1268},  {45, 1271},  {47, 1281},  {49, 1263},  {58, 79601}, {93, 1284},  {94, 1299},  {95, 1300},
    {102, 1244}, {103, 1243}, {104, 1246}, {105, 1247}, {107, 1254}, {116, 1288}, {119, 1250}, {120, 1248},
    {121, 1249}, {122, 1251}, {125, 1297}, {126, 1298}, {133, 1245}, {140, 1306}, {141, 1305}, {164, 1259},
    {165, 1260}, {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475}, {247, 99707}, {253, 79604},
};
constexpr u32 TEXT_GENERIC = 1272;

// Store sub-codes: ranges mapped in order onto ranges of text ids.
struct SubCodeRange {
    u32 first, last, text;
};
// Text ids run on with the sub-codes of a row, so 1010 gives 39388 + (1010 - 1009) = 39389. A
// sub-code whose text lies elsewhere needs a row of its own, as 1022 does between the rows ending
// at 39400 and starting at 39401. Numbers in the gaps, such as 1033, have no text.
constexpr SubCodeRange s_storeSubCodes[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
    {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
    {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// Support links of a notice's text (link number - 1).
constexpr u32 s_noticeLinks[] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// ---- Frames -----------------------------------------------------------------------------------
constexpr u32 FRAME_STYLE_ERROR        = 0xA0;   // popup 0x20 with 0x80
constexpr u32 FRAME_STYLE_ERROR_CHILD  = 0x80;
// These bits belong to the notice's own frame; UiNoticeProc translates them into styles of the
// message box inside it.
constexpr u32 NOTICE_STYLE_DROP_ICON   = 0x1000;
constexpr u32 NOTICE_STYLE_WIDE        = 0x2000;
constexpr u32 NOTICE_BOX_STYLE         = DLG_MSG_STYLE_BTN_5 | DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_STAY_OPEN;
constexpr u32 QUESTION_BOX_STYLE       = DLG_MSG_STYLE_BTN_5 | DLG_MSG_STYLE_BTN_2 | DLG_MSG_STYLE_ICON_1;
constexpr u32 AUTH_DIALOG_STYLE        = 0x30;
constexpr u32 ERROR_TEXT_OK = 23, TEXT_CANCEL = 24, TEXT_RESTART = 79557, TEXT_WITH_CODE = 1240;

// The parent's handler of the notification sent just before may already have destroyed the frame,
// hence the check.
void DestroySelf(FrameId id) {
    if (FrameIsValid(id))
        FrameDestroy(id);
}

// The box gets child code 0, which the notify handlers test before they read a notification as one
// of its buttons.
FrameId MakeBox(FrameId id, u32 style, const char16_t* text) {
    UiMsgBoxCreate create{{text}, nullptr, nullptr};
    const FrameId box = FrameCreate(id, style, 0, UiMsgBoxProc, &create, nullptr);
    if (FrameIsValid(box))
        FrameAddClass(box, UiCtlDlgProc, 0);
    return box;
}

void SetButtonText(FrameId box, u32 msg, u32 textId) {
    if (FrameIsValid(box))
        FrameSendMessage(box, msg, (void*)TextEncodeId(textId), nullptr);
}

// p1 holds the address of the create parameter, so the text that the opener handed to FrameCreate
// is one dereference away.
const char16_t* CreateText(void* p1) {
    return p1 ? *(const char16_t* const*)p1 : nullptr;
}

// A question of two buttons: button 5 answers acceptNotify, button 2 cancels (7).
u32 QuestionProc(const FrameMsgHdr* hdr, void* p1, void* p2, u32 acceptText, bool restart) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const FrameId box = MakeBox(id, QUESTION_BOX_STYLE, CreateText(p1));
        SetButtonText(box, DLG_MSG_MSG_SET_BTN5_TEXT, acceptText);
        SetButtonText(box, DLG_MSG_MSG_SET_BTN2_TEXT, TEXT_CANCEL);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->childCode != 0)
            break;
        if (n->notifyId == DLG_MSG_NOTIFY_BTN5) {
            // On acceptance a restart question tells its parent nothing. The program is asked to
            // end only if OsPatchRestart answers nonzero, and the question closes in either case.
            // The plain question reports 8.
            if (restart) {
                if (OsPatchRestart())
                    EventPostQuit();
            } else {
                FrameNotifyParent(id, 8, nullptr, nullptr);
            }
            DestroySelf(id);
            return 0;
        }
        if (n->notifyId == DLG_MSG_NOTIFY_BTN2) {
            FrameNotifyParent(id, 7, nullptr, nullptr);
            DestroySelf(id);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Pads to three digits, so code 7 shows as 007, while a longer one such as 1751003 stays whole.
// The digits are a literal in the second parameter slot, as the coded text takes the first.
ErrorText WithCode(const ErrorText& text, u32 code) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%03u", (unsigned)code);
    const ErrorText codeText = Wide(digits);
    return TextEncodeIdParams(TEXT_WITH_CODE, {{TEXT_PARAM_CODED_1, text.c_str()}, {TEXT_PARAM_LITERAL_1 + 1, codeText.c_str()}});
}

FrameProc ProcOf(u32 code) {
    return code == UI_ERROR_RESTART ? UiErrorRestartProc : code == UI_ERROR_CONFIRM ? UiErrorConfirmProc : UiNoticeProc;
}

}  // namespace

// ---- Texts ----------------------------------------------------------------------------------------
std::u16string UiErrorGetText(u32 code, const NetAddress*, u32* consumed) {
    // None of the texts here contains the address, so the caller still has to append it.
    if (consumed)
        *consumed = 0;
    switch (code) {
    // These two nest one text inside another, which a row of s_codeTexts with its single id cannot
    // express.
    case 128: return IdCoded(81872, Id(81862));
    case 167: return IdCoded(31413, Id(31412));
    default: break;
    }
    for (const CodeText& row : s_codeTexts)
        if (row.code == code)
            return Id(row.text);
    return Id(TEXT_GENERIC);
}

// Answers 0 when no range holds the sub-code; UiErrorStoreText then falls back to the text of the
// main code.
u32 UiErrorStoreSubCodeText(u32 subCode) {
    for (const SubCodeRange& range : s_storeSubCodes)
        if (subCode >= range.first && subCode <= range.last)
            return range.text + (subCode - range.first);
    return 0;
}

// Sets consumed only when the address is already part of the sentence and otherwise leaves it
// untouched, so the caller must start it at 0.
std::u16string UiErrorTerritoryText(u32 territory, const NetAddress* address, u32* consumed) {
    const ErrorText t = Id(UiGetTerritoryTextId((i32)territory));
    const ErrorText u = Id(17);
    if (AddressSet(address)) {
        if (consumed)
            *consumed = 1;
        const ErrorText a = AddressText(address);
        return IdCoded3(1296, t, ErrorPlain(a.c_str()), u);
    }
    return IdCoded2(1295, t, u);
}

// Rounds up to whole hours: 61 minutes give (61 + 59) / 60 = 2, and 1 minute gives 1. From 8760
// hours (365 days) on, the text is chosen by type alone and gets no hour count. Zero minutes give
// text 1271, the one that code 45 also has in s_codeTexts.
std::u16string UiErrorDurationText(u32 minutes, u32 type) {
    if (!minutes)
        return Id(1271);
    // Hours in 64 bits: minutes near the top of the range must not wrap to a few hours.
    u64 hours = ((u64)minutes + 59) / 60;
    if (hours < 1)
        hours = 1;
    if (hours >= 8760) {
        switch (type) {
        case 4: return Id(1315);
        case 5: return Id(1309);
        case 6: return Id(1308);
        case 7: return Id(1307);
        case 16: return Id(1311);
        case 17: return Id(1312);
        case 18: return Id(1313);
        case 19: return Id(1314);
        case 20: return Id(81870);
        case 26: return Id(81875);
        case 27: return Id(81874);
        case 29: case 30: return Id(88053);
        default: return Id(1310);
        }
    }
    // Below 8760 at this point, so narrowing from 64 bits loses nothing.
    const u32 h = (u32)hours;
    auto n = [h](u32 id) { return ErrorText(TextEncodeIdParams(id, {{TEXT_PARAM_VALUE_1, h}})); };
    switch (type) {
    case 1: return n(1319);
    case 2: return n(1321);
    case 4: return n(1322);
    case 5: return n(1318);
    case 6: return n(1317);
    case 7: return n(1316);
    case 10: return n(1320);
    case 12: return n(1324);
    case 13: return n(1325);
    case 14: return n(1326);
    case 15: return n(1327);
    case 16: return n(1328);
    case 17: return n(1329);
    case 18: return n(1330);
    case 19: return n(1331);
    case 21: return n(1333);
    case 22: return n(1334);
    // Type 25 needs a coded parameter beside the hours, which the helper n cannot pass.
    case 25: {
        const ErrorText inner = Id(81877);
        return TextEncodeIdParams(79423, {{TEXT_PARAM_CODED_1, inner.c_str()}, {TEXT_PARAM_VALUE_1, h}});
    }
    case 28: return n(85985);
    case 29: case 30: return n(88053);
    default: return n(1323);
    }
}

std::u16string UiErrorAppendAddress(u32 code, const NetAddress* address, const std::u16string& text) {
    ErrorText a, b;
    const bool given = AddressSet(address);
    if (given)
        a = AddressText(address);
    // Code 7 also reports the saved reconnect address. Without a given address it stands alone; if
    // it differs from the given one, both show; if it is the same, it is left out so that it does
    // not appear twice. The test of given must come before memcmp, since address may be null.
    if (code == 7) {
        NetAddress saved{};
        // MissionCliGetReconnectAddress fills the struct through a byte pointer, so both sizes
        // must agree.
        static_assert(sizeof(saved) == MISSION_ADDRESS_BYTES);
        MissionCliGetReconnectAddress((u8*)&saved);
        if (AddressSet(&saved) && (!given || std::memcmp(&saved, address, sizeof(saved)) != 0)) {
            if (given)
                b = AddressText(&saved);
            else
                a = AddressText(&saved);
        }
    }
    if (!a.empty() && !b.empty())
        return IdCoded3(38864, text, ErrorPlain(a.c_str()), ErrorPlain(b.c_str()));
    if (!a.empty())
        return IdCoded2(1241, text, ErrorPlain(a.c_str()));
    return text;
}

std::u16string UiErrorStoreText(const UiErrorRecord* record, u32* code) {
    ASSERT_MSG(code, "errorCode");
    *code = record->code;
    if (record->code == 173 || record->code == 174)
        return UiErrorAppendAddress(*code, nullptr, Id(record->code == 173 ? 40825 : 41252));
    if (record->code == 175 || record->code == 179) {
        // The sub-code is the store server's: a dialog code past 32 bits would wrap onto another,
        // such as 58 (the restart question) or 14 (the re-login), so such a one keeps the store's.
        const u64 combined = (u64)record->code * 10000 + record->subCode;
        *code = combined <= UINT32_MAX ? (u32)combined : record->code;
        // Code 175 with sub-code 1003 gives *code 1751003 and text 39379 + 2 = 39381. If the
        // sub-code has no text, the main code's text is used, yet *code keeps the combined number.
        const u32 textId = UiErrorStoreSubCodeText(record->subCode);
        return UiErrorAppendAddress(*code, nullptr, textId ? Id(textId) : UiErrorGetText(record->code, nullptr, nullptr));
    }
    return UiErrorAppendAddress(*code, nullptr, UiErrorGetText(record->code, nullptr, nullptr));
}

// The same code can read differently by kind: 25 puts the record's name into text 1273 for kinds
// 37 and 203 but gets the generic 1272 for others. The record is read without a check, so it must
// not be null. *code starts as the record's code, and only the store kinds 55 and 59 can change
// it.
std::u16string UiErrorBuildText(u32 kind, const UiErrorRecord* record, u32* code) {
    ASSERT_MSG(code, "errorCode");
    *code = record->code;
    u32 consumed = 0;
    const u32 c = record->code;
    ErrorText text;
    auto generic = [&] { return UiErrorGetText(c, &record->address, nullptr); };
    switch (kind) {
    case 13: text = c == 22 ? IdLiteral(1270, record->name) : generic(); break;
    case 14: {
        switch (c) {
        case 8: text = UiErrorTerritoryText(record->territory, &record->address, &consumed); break;
        case 18: text = Id(1280); break;
        case 21: text = IdLiteral(1277, AccountName(record->name)); break;
        case 32: text = Id(1261); break;
        case 45: text = UiErrorDurationText(record->minutes, record->restriction); break;
        case 128: text = IdCoded(81872, Id(81862)); break;
        case 224: text = Id(81871); break;
        case 225: text = IdCoded(81873, Id(81864)); break;
        case 226: text = Id(82873); break;
        case 227: text = Id(89055); break;
        case 244: text = IdLiteral(99708, AccountName(record->name)); break;
        case 249: text = Id(1272); break;
        case 250: text = Id(79602); break;
        case 252: text = Id(79603); break;
        default: text = generic(); break;
        }
        // A zero diag0 hides the other three numbers as well. With all four at full length the
        // suffix has 49 characters, so the 64-byte buffer does not cut it.
        if (record->diag0) {
            char suffix[64];
            std::snprintf(suffix, sizeof(suffix), "\n\n[%d:%u:%u:%d]", (int)record->diag0, (unsigned)record->diag1,
                          (unsigned)record->diag2, (int)record->diag3);
            const ErrorText wide = Wide(suffix);
            text = TextConcatCoded(text.c_str(), ErrorPlain(wide.c_str()).c_str());
        }
        break;
    }
    case 16: text = c == 22 ? IdLiteral(1270, record->name) : c == 70 ? Id(1252) : generic(); break;
    case 18: text = c == 21 ? IdLiteral(1277, record->name) : c == 67 ? IdLiteral(1278, record->name) : c == 68 ? Id(1269) : generic(); break;
    case 29: text = c == 19 ? Id(record->flag ? 1290 : 1289) : c == 33 ? Id(1291) : generic(); break;
    // Takes the territory from the game client, where kind 14 reads it from the record.
    case 35: text = c == 8 ? UiErrorTerritoryText(NetGameClientGetTerritory(), &record->address, &consumed) : generic(); break;
    case 37:
    case 203:
        switch (c) {
        case 25: text = IdLiteral(1273, record->name); break;
        case 29: text = IdLiteral(1274, record->name); break;
        case 31: text = IdLiteral(1275, record->name); break;
        case 232: text = kind == 203 ? IdLiteral(88054, record->name) : generic(); break;
        case 235: text = kind == 203 ? IdLiteral(87738, record->name) : generic(); break;
        default: text = generic(); break;
        }
        break;
    case 55:
    // Returns at once, because UiErrorStoreText sets *code itself and has already been through
    // UiErrorAppendAddress.
    case 59: return UiErrorStoreText(record, code);
    default: text = generic(); break;
    }
    // Only these kinds show the record's address. consumed is 1 when the territory text already
    // contains it, which keeps it from being printed twice. Code 7 can add the saved reconnect
    // address even when null is passed here.
    const bool withAddress = kind == 13 || kind == 14 || kind == 22 || kind == 29 || kind == 30 || kind == 35 || kind == 209;
    return UiErrorAppendAddress(*code, withAddress && !consumed ? &record->address : nullptr, text);
}

// ---- Frames -----------------------------------------------------------------------------------
u32 UiNoticeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        u32 style = NOTICE_BOX_STYLE;
        if (hdr->style & NOTICE_STYLE_DROP_ICON)
            style &= ~DLG_MSG_STYLE_ICON_0;
        if (hdr->style & NOTICE_STYLE_WIDE)
            style |= DLG_MSG_STYLE_WIDE;
        const FrameId box = MakeBox(id, style, CreateText(p1));
        SetButtonText(box, DLG_MSG_MSG_SET_BTN5_TEXT, ERROR_TEXT_OK);
        break;
    }
    case FRAME_MSG_ACTIVATE:
        // Passes activation on to the message box, if there is one.
        if (p1 && FrameGetChild(id, 0))
            FrameActivate(FrameGetChild(id, 0));
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->childCode != 0)
            break;
        if (n->notifyId == DLG_MSG_NOTIFY_BTN5) {
            FrameNotifyParent(id, 7, nullptr, nullptr);
            DestroySelf(id);
            return 0;
        }
        if (n->notifyId == DLG_MSG_NOTIFY_TEXT) {
            // Links count from 1: link 2 opens s_noticeLinks[1], which is 8. A number outside the
            // table does nothing, and the notice itself stays open after a click.
            const u32 link = (u32)(uintptr_t)n->p1;
            if (link >= 1 && link <= sizeof(s_noticeLinks) / sizeof(s_noticeLinks[0]))
                UiOpenUrlId(s_noticeLinks[link - 1]);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

u32 UiErrorConfirmProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return QuestionProc(hdr, p1, p2, ERROR_TEXT_OK, false);
}

u32 UiErrorRestartProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return QuestionProc(hdr, p1, p2, TEXT_RESTART, true);
}

u32 UiAuthDialogProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        if (s_frontEnd.authDialog) {
            const FrameId dialog = FrameCreate(id, AUTH_DIALOG_STYLE, 0, s_frontEnd.authDialog, nullptr, nullptr);
            if (FrameIsValid(dialog))
                FrameAddClass(dialog, UiCtlDlgProc, 0);
        }
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        // The inner dialog's numbers are swapped on the way up: its 7 becomes 8 and its 8 becomes
        // 7. The parent thus sees the same meaning as from QuestionProc, where 8 accepts and 7
        // cancels.
        if (n->childCode == 0 && (n->notifyId == 7 || n->notifyId == 8)) {
            FrameNotifyParent(id, n->notifyId == 7 ? 8 : 7, nullptr, nullptr);
            DestroySelf(id);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Copies the table, so the caller's own need not outlive the call; null clears it again.
void UiSetFrontEndProcs(const UiFrontEndProcs* procs) {
    s_frontEnd = procs ? *procs : UiFrontEndProcs{};
}

// Shows the text as passed, without the code digits that UiCreateErrorDialog adds.
FrameId UiCreateNotice(FrameId parent, u32 childId, const char16_t* codedText, u32 dropBit, u32 wide) {
    const u32 style = FRAME_STYLE_ERROR | (dropBit ? NOTICE_STYLE_DROP_ICON : 0) | (wide ? NOTICE_STYLE_WIDE : 0);
    return FrameCreate(parent, style, childId, UiNoticeProc, (void*)codedText, nullptr);
}

FrameId UiAuthDialogCreate(FrameId parent, u32 childId) {
    return FrameCreate(parent, FRAME_STYLE_ERROR_CHILD, childId, UiAuthDialogProc, nullptr, nullptr);
}

FrameId UiCreateErrorDialog(FrameId parent, u32 childId, const char16_t* codedText, u32 code) {
    // The login dialog takes no text, so codedText is dropped for this code.
    if (code == UI_ERROR_RELOGIN)
        return UiAuthDialogCreate(parent, childId);
    // This string ends with the function, so the pointer passed below is good only while
    // FrameCreate runs; a frame must not hold on to it.
    ErrorText text = codedText ? codedText : u"";
    if (code != UI_ERROR_CONFIRM)
        text = WithCode(text, code);
    const u32 style = code == UI_ERROR_WIDE ? FRAME_STYLE_ERROR | NOTICE_STYLE_WIDE : FRAME_STYLE_ERROR;
    return FrameCreate(parent, style, childId, ProcOf(code), (void*)text.c_str(), nullptr);
}

// Unlike UiCreateErrorDialog, this adds the digits for every code, opens a child without the popup
// bit, and gives the re-login code a plain notice, because ProcOf does not know it.
FrameId UiCreateErrorDialogWithName(FrameId parent, u32 childId, u32 code, const char16_t* name) {
    ErrorText text;
    switch (code) {
    case 25: text = IdLiteral(1273, name); break;
    case 29: text = IdLiteral(1274, name); break;
    case 31: text = IdLiteral(1275, name); break;
    default: text = UiErrorGetText(code, nullptr, nullptr); break;
    }
    text = WithCode(text, code);
    return FrameCreate(parent, FRAME_STYLE_ERROR_CHILD, childId, ProcOf(code), (void*)text.c_str(), nullptr);
}

FrameId UiCreateError(FrameId parent, u32 childId, u32 kind, const UiErrorRecord* record) {
    u32 code = record->code;
    // The code is read back here: a store error 175 with sub-code 1003 returns as 1751003, and
    // that number, not the record's, chooses the frame and appears in the digits.
    const ErrorText text = UiErrorBuildText(kind, record, &code);
    return UiCreateErrorDialog(parent, childId, text.c_str(), code);
}

FrameId UiCreateErrorCode(FrameId parent, u32 childId, u32 code) {
    // The text does not pass through UiErrorAppendAddress, so code 7 opened this way lists no
    // reconnect address.
    const ErrorText text = UiErrorGetText(code, nullptr, nullptr);
    return UiCreateErrorDialog(parent, childId, text.c_str(), code);
}

// ---- Re-login panel ---------------------------------------------------------------------------
namespace {

constexpr u32 REAUTH_BUTTON_STYLE = 0x644000, REAUTH_LABEL_STYLE = 0x24000;
constexpr u32 REAUTH_TEXT_LABEL = 484, REAUTH_TEXT_BUTTON = 485;

struct Reauth {
    FrameId id;
};

}  // namespace

u32 UiReauthProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The record made here is freed on FRAME_MSG_DESTROY, and both asserts hold the two
        // messages to strict pairs.
        ASSERT_MSG(!*hdr->param, "!obj");
        *hdr->param = new Reauth{id};
        const FrameId button = FrameCreate(id, REAUTH_BUTTON_STYLE, UI_REAUTH_CHILD_BUTTON, UiCtlBtnProc, nullptr, nullptr);
        CtlBtnSetText(button, TextEncodeId(REAUTH_TEXT_BUTTON));
        const FrameId label = FrameCreate(id, REAUTH_LABEL_STYLE, UI_REAUTH_CHILD_LABEL, CtlTextProc, nullptr, nullptr);
        CtlTextSetText(label, TextEncodeId(REAUTH_TEXT_LABEL));
        break;
    }
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(*hdr->param, "obj");
        delete (Reauth*)*hdr->param;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        // From the button 7 is the click; from the dialog it is the cancel answer of
        // UiAuthDialogProc. The dialog's 8 is not handled here and goes to the base, so the button
        // stays disabled after it.
        if (n->notifyId != 7)
            break;
        if (n->childCode == UI_REAUTH_CHILD_BUTTON) {
            // Disabled while the dialog is open, so that a second click cannot create another one
            // under the same child code.
            FrameEnable(FrameGetChild(id, UI_REAUTH_CHILD_BUTTON), 0);
            UiAuthDialogCreate(id, UI_REAUTH_CHILD_DIALOG);
            return 0;
        }
        if (n->childCode == UI_REAUTH_CHILD_DIALOG) {
            FrameEnable(FrameGetChild(id, UI_REAUTH_CHILD_BUTTON), 1);
            return 0;
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const float2 size = ((const FrameMsgLayout*)p1)->clientSize;
        const float w = size.x, h = size.y;
        if (const FrameId label = FrameGetChild(id, UI_REAUTH_CHILD_LABEL)) {
            // Fractions of the client size, from the bottom left: a panel of 400 x 200 puts the
            // label at (50, 90) with a size of 300 x 100.
            const float2 pos{0.125f * w, 0.45f * h}, labelSize{0.75f * w, 0.5f * h};
            FramePlaceBottomLeft(label, &pos, &labelSize);
        }
        if (const FrameId button = FrameGetChild(id, UI_REAUTH_CHILD_BUTTON)) {
            float2 wanted{0, 0};
            FrameMeasureIn(&wanted, button, &size);
            // The button keeps the size it asks for and is centred across: one 100 wide in a panel
            // of 400 starts at x = 150. Its lower edge lies a quarter of the way up.
            const float2 pos{(w - wanted.x) / 2, 0.25f * h};
            FramePlaceBottomLeft(button, &pos, &wanted);
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
