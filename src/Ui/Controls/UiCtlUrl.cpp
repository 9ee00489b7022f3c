// The URL link: a text button labelled and linked by one row of the link table.
#include "Ui/Controls/UiCtlUrl.h"

#include "Base/Os/Err.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Ui/Services/UiServices.h"

namespace uictl_url {

// One link: urlId is what a click hands to UiOpenUrlId, textId is encoded as the label. Rows may
// share a text, as rows 0 and 5 do with 40153, so only the row identifies a link.
struct UrlInfo {
    u32 urlId;
    u32 textId;
};

// Callers pass a position in this array, so reordering or inserting rows changes what existing
// callers open.
constexpr UrlInfo s_urlInfo[] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};
static_assert(ARRAY_COUNT(s_urlInfo) == UI_CTL_URL_ROWS);

// Compares the pointer-sized value before narrowing it, so a value whose low 32 bits alone look
// like a row is still caught.
u32 CheckedRow(unsigned_ptr row) {
    ASSERT_MSG(row < ARRAY_COUNT(s_urlInfo), "url < arrsize(s_urlInfo)");
    return (u32)row;
}

}  // namespace uictl_url

u32 UiCtlUrlProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictl_url;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    // The base expects coded text as its create parameter, so the row number is swapped for the
    // row's label here.
    case FRAME_MSG_CLASS_CREATE: {
        auto* msg = (FrameMsgClassCreate*)p1;
        const u32 row = CheckedRow((unsigned_ptr)msg->createParam);
        *msg->baseProc = CtlTextBtnProc;
        *msg->baseCreateParam = (void*)TextEncodeId(s_urlInfo[row].textId);
        return 0;
    }
    case FRAME_MSG_CREATE:
        // The row itself lives in the class's slot.
        *hdr->param = (void*)(unsigned_ptr)CheckedRow((unsigned_ptr) * (void* const*)p1);
        break;
    case FRAME_MSG_NOTIFY_SELF: {
        const auto* notify = (const FrameMsgNotify*)p1;
        if (notify->notifyId == CTL_TEXTBTN_NOTIFY_CLICK)
            UiOpenUrlId(s_urlInfo[CheckedRow((unsigned_ptr)*hdr->param)].urlId);
        break;
    }
    case UI_CTL_URL_MSG_SET_ROW: {
        const u32 row = CheckedRow((unsigned_ptr)p1);
        CtlTextBtnSetCodedText(id, TextEncodeId(s_urlInfo[row].textId));
        // Setting the text can end the frame, and its slot with it, so the row is stored only
        // after this check.
        if (!FrameIsValid(id))
            return 0;
        *hdr->param = (void*)(unsigned_ptr)row;
        return 0;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
