// Event logs from arbitrary bytes replayed into a context whose start handler starts the frame
// system on the recording back end with a dialog of lists open: a drop list, a list with a header
// row and two columns, and a one-column list whose rows grow from the bottom with its scroll bar
// at the left. The replayed keys (arrows, pages, type-ahead characters), mouse, wheel and touch
// events reach them and the drop list's popup; posted records add, select, move, delete and clear
// rows and items, open and close the popup, sort it, and destroy and rebuild the dialog, also from
// inside the lists' notifications (a row's deletion, a selection, a press, the popup's closing).
// The host covers the screen, so the lists draw. A rebuilt dialog's bottom list may be owner-drawn:
// the dialog measures its cells by their values and draws each with a quad, and once armed changes
// the list from inside a measure or a draw (deletes, replaces, inserts, moves or selects the row
// asked about, clears the list, destroys it).
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Event/EvtTest.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Text/Text.h"

#include "Support/FuzzReplay.h"

#include <cstdlib>
#include <string>

namespace {

constexpr u32 MAX_PUMPS = 4000;
constexpr u32 DROP = 1, TABLE = 2, BOTTOM = 3, LISTS = 3;

vyfuzz::ReplayHost s_host;
u32     s_destroyOn;  // a notification id that makes the host destroy the dialog
u32     s_deleteOn;   // a notification id that makes the host delete the notifying list's first row
bool    s_ownerDraw;  // the next dialog's bottom list is owner-drawn
u32     s_ownerChange;  // what a measure or draw notification named by s_deleteOn does, once armed
bool    s_ownerArmed;
u32     s_ownerSum, s_ownerTarget;  // the arming record's, for a row it inserts

int ByValue(const char16_t*, u32 a, const char16_t*, u32 b) {
    return a > b ? 1 : 0;
}

class CFuzzDialog : public CtlInstance<CFuzzDialog> {
public:
    static void OnClassCreate(FrameMsgClassCreate* info) { *info->baseProc = CtlDefDlgProc; }
    void OnFrameCreate(void**) {
        const FrameId id = m_frameId;
        FrameCreate(id, CTL_STYLE_TAB_STOP, DROP, CtlDropListProc, nullptr, nullptr);
        static const float widths[1] = {0.4f};
        CtlListItem header[2]{};
        for (CtlListItem& item : header) {
            item.fieldMask = CtlListItem::FIELD_TEXT;
            item.text = (char16_t*)TextEncodeId(1);
        }
        const CtlListCreate table{2, widths, header};
        FrameCreate(id, CTL_STYLE_TAB_STOP | CTL_LIST_STYLE_HEADER, TABLE, CtlListProc, (void*)&table, nullptr);
        const CtlListCreate bottom{1, nullptr, nullptr};
        FrameCreate(id,
                    CTL_STYLE_TAB_STOP | CTL_LIST_STYLE_ORIGIN_BOTTOM | CTL_LIST_STYLE_SCROLL_LEFT |
                        (s_ownerDraw ? CTL_LIST_STYLE_OWNER_DRAW : 0),
                    BOTTOM, CtlListProc, (void*)&bottom, nullptr);
    }
    void BuildLayout(Ui::CLayout& layout) override {
        layout.BeginColumn(3, 3, true);
        layout.AddFrame(DROP, 0, 0, true);
        layout.AddFrame(TABLE, 3, 3, true);
        layout.AddFrame(BOTTOM, 3, 3, true);
        layout.End();
    }
    void OnFrameNotify(FrameMsgNotify* n) {
        if (n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL || n->notifyId == CTL_LIST_NOTIFY_DRAW_CELL)
            OwnerAnswer(n);
        if (s_destroyOn && n->notifyId == s_destroyOn) {
            FrameDestroy(m_frameId);
            return;
        }
        if (s_deleteOn && n->notifyId == s_deleteOn && s_ownerChange && FrameHasClass(n->frameId, CtlListProc) &&
            (n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL || n->notifyId == CTL_LIST_NOTIFY_DRAW_CELL)) {
            if (s_ownerArmed) {
                s_ownerArmed = false;
                OwnerChange(n->frameId, n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL
                                            ? ((const CtlListNotifyMeasureCell*)n->p1)->row
                                            : ((const CtlListNotifyDrawCell*)n->p1)->row);
            }
            return;
        }
        if (s_deleteOn && n->notifyId == s_deleteOn && FrameHasClass(n->frameId, CtlListProc)) {
            u32 rows = 0;
            FrameSendMessage(n->frameId, CTL_LIST_MSG_GET_ROW_COUNT, &rows, nullptr);
            const u32 first = FrameTestStyles(n->frameId, CTL_LIST_STYLE_HEADER) ? 1 : 0;
            if (rows > first)
                FrameSendMessage(n->frameId, CTL_LIST_MSG_DELETE_ROW, CtlArg(first), nullptr);
        }
    }
    static void OwnerAnswer(const FrameMsgNotify* n);
    static void OwnerChange(FrameId list, u32 row);
};

u32 Rows(FrameId list);
u32 ValueAt(FrameId list, u32 row);
void InsertRow(FrameId list, u32 sum, u32 target, u32 index = CTL_LIST_INDEX_NULL);

// The answer to an owner-drawn cell: a size from its value, or a quad over its rectangle.
void CFuzzDialog::OwnerAnswer(const FrameMsgNotify* n) {
    if (n->notifyId == CTL_LIST_NOTIFY_MEASURE_CELL) {
        const auto* m = (const CtlListNotifyMeasureCell*)n->p1;
        const u32 value = ValueAt(n->frameId, m->row);
        *m->size = {20 + (float)(value % 7) * 10, 4 + (float)(value % 23)};
        return;
    }
    const auto* d = (const CtlListNotifyDrawCell*)n->p1;
    const u32 colour = 0xFF000000 | ValueAt(n->frameId, d->row);
    HGrMaterial material = GrMaterialCreateColor(&colour, 0x20003E0, 0);
    const float2 texSize{1, 1}, texPos{0, 0};
    HGrModel model = nullptr;
    FrameContentAddQuad(n->frameId, &d->rect, material, &texSize, &texPos, 0, &model);
    HandleClose(material);
    if (model)
        d->models->Add(model);
}

// A change to the list from inside its measure or draw of the row.
void CFuzzDialog::OwnerChange(FrameId list, u32 row) {
    switch (s_ownerChange) {
        case 1: FrameSendMessage(list, CTL_LIST_MSG_DELETE_ROW, CtlArg(row), nullptr); break;
        case 2:
            FrameSendMessage(list, CTL_LIST_MSG_DELETE_ROW, CtlArg(row), nullptr);
            if (FrameIsValid(list))
                InsertRow(list, s_ownerSum, s_ownerTarget, row);
            break;
        case 3: FrameSendMessage(list, CTL_LIST_MSG_CLEAR, nullptr, nullptr); break;
        case 4: InsertRow(list, s_ownerSum, s_ownerTarget, row); break;
        case 5:
            if (row < Rows(list)) {
                const CtlListMove move{row, (s_ownerSum & 1) ? 0 : Rows(list) - 1};
                FrameSendMessage(list, CTL_LIST_MSG_MOVE_ROW, (void*)&move, nullptr);
            }
            break;
        case 6: FrameSendMessage(list, CTL_LIST_MSG_SELECT, CtlArg(row < Rows(list) ? row : CTL_LIST_INDEX_NULL), nullptr); break;
        default: FrameDestroy(list); break;
    }
}

FrameId Dialog() {
    return s_host.Window();
}

void MakeDialog() {
    if (const FrameId dialog = s_host.Open(CFuzzDialog::FrameProc, {420, 420}))
        FrameSetKeyFocus(dialog);
}

u32 Rows(FrameId list) {
    u32 rows = 0;
    FrameSendMessage(list, CTL_LIST_MSG_GET_ROW_COUNT, &rows, nullptr);
    return rows;
}

// A row of a list in range (never the header), or none when there is none.
u32 RowOf(FrameId list, u32 n) {
    const u32 first = FrameTestStyles(list, CTL_LIST_STYLE_HEADER) ? 1 : 0;
    const u32 rows = Rows(list);
    return rows > first ? first + n % (rows - first) : CTL_LIST_INDEX_NULL;
}

u32 ValueAt(FrameId list, u32 row) {
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_VALUE;
    item.index = row;
    FrameSendMessage(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
    return item.index == CTL_LIST_INDEX_NULL ? 0 : item.value;
}

// At the index given, else anywhere after the header: an index past the rows appends.
void InsertRow(FrameId list, u32 sum, u32 target, u32 index) {
    CtlListItem items[2]{};
    for (u32 col = 0; col < 2; ++col) {
        CtlListItem& item = items[col];
        item.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_FLAGS;
        item.value = sum + col;
        item.flags = (target >> (2 * col)) & 3;
        if (target & 16) {
            item.fieldMask |= CtlListItem::FIELD_TEXT;
            item.text = (char16_t*)TextEncodeId(1 + (sum + col) % 7);
        }
    }
    items[0].fieldMask |= CtlListItem::FIELD_INDEX;
    const u32 first = FrameTestStyles(list, CTL_LIST_STYLE_HEADER) ? 1 : 0;
    items[0].index = index != CTL_LIST_INDEX_NULL ? index : first + sum % (Rows(list) + 2);
    FrameSendMessage(list, CTL_LIST_MSG_INSERT_ROW, items, nullptr);
}

u32 HostProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId != FRAME_MSG_POST)
        return 0;
    const auto* post = (const FrameMsgPost*)p1;
    const u32 sum = vyfuzz::PostSum(post);
    const FrameId dialog = Dialog();
    const FrameId drop = dialog ? FrameGetChild(dialog, DROP) : 0;
    const FrameId list = dialog ? FrameGetChild(dialog, TABLE + post->target % (LISTS - 1)) : 0;
    switch (post->code % 14) {
        case 0:
            s_ownerDraw = (post->target & 0x100) != 0;
            MakeDialog();
            break;
        case 1:
            if (dialog)
                FrameDestroy(dialog);
            break;
        case 2: s_destroyOn = post->target % 21; break;
        case 3:
            s_deleteOn = post->target % 21;
            s_ownerChange = post->target / 21 % 8;  // 0: as for any other notification
            s_ownerArmed = true;
            s_ownerSum = sum;
            s_ownerTarget = post->target;
            break;
        case 4:
            if (drop) {
                if (post->target & 1)
                    CtlDropListAddDisabledItem(drop, TextEncodeId(1 + sum % 7), sum);
                else
                    CtlDropListAddItem(drop, TextEncodeId(1 + sum % 7), sum);
            }
            break;
        case 5:
            if (drop) {
                const u32 count = CtlDropListGetCount(drop);
                // An index in range, none, or the last item (0xFFFFFFFF).
                CtlDropListSetSelection(drop, count ? (sum % (count + 1) == count ? 0xFFFFFFFF : sum % (count + 1))
                                                    : 0xFFFFFFFF);
            }
            break;
        case 6:
            if (drop) {
                if (post->target & 1)
                    CtlDropListOpen(drop);
                else
                    FrameSendMessage(drop, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
            }
            break;
        case 7:
            if (drop) {
                if (post->target & 2)
                    FrameSendMessage(drop, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
                else
                    FrameSendMessage(drop, CTL_DROPLIST_MSG_SET_SORT, (sum & 1) ? (void*)&ByValue : nullptr, nullptr);
            }
            break;
        case 8:
            if (list)
                InsertRow(list, sum, post->target);
            break;
        case 9:
            if (list)
                FrameSendMessage(list, CTL_LIST_MSG_DELETE_ROW,
                                 CtlArg((post->target & 4) ? CTL_LIST_INDEX_NULL : RowOf(list, sum)), nullptr);
            break;
        case 10:
            if (list)
                FrameSendMessage(list, CTL_LIST_MSG_SELECT,
                                 CtlArg((post->target & 4) ? CTL_LIST_INDEX_NULL : RowOf(list, sum)), nullptr);
            break;
        case 11:
            if (list) {
                const u32 from = RowOf(list, sum), to = RowOf(list, post->target >> 1);
                if (from != CTL_LIST_INDEX_NULL) {
                    const CtlListMove move{from, to};
                    FrameSendMessage(list, CTL_LIST_MSG_MOVE_ROW, (void*)&move, nullptr);
                }
            }
            break;
        case 12:
            if (list) {
                if (post->target & 4) {
                    FrameSendMessage(list, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
                } else if (Rows(list)) {
                    FrameSendMessage(list, CTL_LIST_MSG_SET_TOP, CtlArg(sum % Rows(list)), nullptr);
                }
            }
            break;
        default:
            if (dialog) {
                if (const FrameId child = FrameGetChild(dialog, 1 + post->target % LISTS))
                    FrameSetKeyFocus(child);
                FrameEnable(dialog, (sum & 7) != 0);
            }
            break;
    }
    return 0;
}

void Start() {
    s_destroyOn = 0;
    s_deleteOn = 0;
    s_ownerDraw = false;
    s_ownerChange = 0;
    s_ownerArmed = false;
    s_host.Start(HostProc);
    MakeDialog();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyfuzz::ReplayFrameLog(data, size, {Start, nullptr}, MAX_PUMPS);
    return 0;
}
