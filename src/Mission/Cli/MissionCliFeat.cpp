// The feat board's pages, kept as they arrive and served from memory for a minute after they
// completed.
#include "Mission/Cli/MissionCliPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstUiMsgIds.h"

namespace {

constexpr u32 FEAT_PAGE_FRESH_MS = 60000;  // a completed page is served from memory this long
constexpr u32 FEAT_NAMES = 8;

#pragma pack(push, 1)
// Packed because the handler casts the raw record to it: 24 bytes of numbers, 128 of text, 4 of
// name count and 320 of names make the 476 asserted below.
struct RecFeatRow {  // 0x192
    u32      id, board, valueByte, page, row, value;
    char16_t text[64];
    u32      nameCount;
    char16_t names[FEAT_NAMES][20];
};
struct RecFeatDone {  // 0x193
    u32 id, board, page;
};
#pragma pack(pop)
static_assert(sizeof(RecFeatRow) == 476);

// Board 2, page 3 gives 0x20003. Keys stay distinct only while the page number fits in the low 16
// bits.
u32 FeatKey(u32 board, u32 page) {
    return page | board << 16;
}

MissionFeatPage* FindPage(u32 board, u32 page) {
    auto& pages = MissionCliGetContext()->status.featPages;
    const auto at = pages.find(FeatKey(board, page));
    return at == pages.end() ? nullptr : at->second.get();
}

void BroadcastPage(u32 board, u32 page) {
    u32 payload[2] = {board, page};
    MissionCliBroadcast(UI_MSG_FEAT_PAGE, payload);
}

}  // namespace

// ---- Feat board ---------------------------------------------------------------------------------
int MissionCliOnFeatRow(const void* record, void*) {  // 0x192
    const RecFeatRow* r = (const RecFeatRow*)record;
    auto& pages = MissionCliGetContext()->status.featPages;
    // Pages stay until the reset, and the board and page numbers address some 16 million of them.
    if (pages.size() >= MISSION_FEAT_PAGES && !pages.count(FeatKey(r->board, r->page)))
        return MissionCliFail(r->id, "a new feat page past the client's bound, board", r->board);
    auto& slot = pages[FeatKey(r->board, r->page)];
    if (!slot) {
        slot = std::make_unique<MissionFeatPage>();
        slot->key = FeatKey(r->board, r->page);
        slot->board = r->board;
        slot->page = r->page;
    } else if (slot->complete) {  // a new edition of the page begins
        // Dropping the old rows frees them, so pointers handed out earlier by MissionCliGetFeatRow
        // end here.
        slot->rows.clear();
        slot->complete = 0;
    }
    auto row = std::make_unique<MissionCliFeatRow>();
    row->board = r->board;
    row->valueByte = r->valueByte;
    row->page = r->page;
    row->row = r->row;
    row->value = r->value;
    // The count comes from the record, so it is capped to keep the loops below inside offsets and
    // r->names.
    row->nameCount = r->nameCount < FEAT_NAMES ? r->nameCount : FEAT_NAMES;
    // Each append can move the block's storage, so offsets are kept until the last text is in, and
    // only then turned into pointers.
    size_t offsets[FEAT_NAMES];
    const size_t textAt = MissionCliAppendText(row->block, r->text);
    for (u32 n = 0; n < row->nameCount; ++n)
        offsets[n] = MissionCliAppendText(row->block, r->names[n]);
    row->text = row->block.data() + textAt;
    for (u32 n = 0; n < FEAT_NAMES; ++n)
        row->names[n] = n < row->nameCount ? row->block.data() + offsets[n] : nullptr;
    // Rows may come in any order: if row 4 is first, the page gets five entries and 0 to 3 stay
    // null until their records arrive.
    if (r->row >= slot->rows.size())
        slot->rows.resize(r->row + 1);
    slot->rows[r->row] = std::move(row);
    return 1;
}

int MissionCliOnFeatDone(const void* record, void*) {  // 0x193
    const RecFeatDone* r = (const RecFeatDone*)record;
    MissionFeatPage* page = FindPage(r->board, r->page);
    // Pages are created by their first row, so a completion for an unknown page changes nothing
    // and is not broadcast.
    if (!page)
        return 1;
    if (page->complete)  // completed twice without new rows: the page is empty
        page->rows.clear();
    page->complete = 1;
    page->completionTime = TimeGetMs();
    BroadcastPage(r->board, r->page);
    return 1;
}

void MissionCliRequestFeatPage(u32 board, u32 page) {
    const MissionFeatPage* p = FindPage(board, page);
    // A page 59999 ms old is answered with the same broadcast as a fresh completion, so callers
    // handle both alike; at 60000 ms, or while incomplete, it is asked for again.
    if (p && p->complete && TimeGetMs() - p->completionTime < FEAT_PAGE_FRESH_MS) {
        BroadcastPage(board, page);
        return;
    }
    const u32 record[3] = {MSG_C_FEAT_PAGE, board, page};
    MissionCliSend(sizeof(record), record);
}

// The page keeps ownership of the row. Null means an unknown page, a row past the end or a gap not
// yet filled.
const MissionCliFeatRow* MissionCliGetFeatRow(u32 board, u32 page, u32 row) {
    const MissionFeatPage* p = FindPage(board, page);
    return p && row < p->rows.size() ? p->rows[row].get() : nullptr;
}
