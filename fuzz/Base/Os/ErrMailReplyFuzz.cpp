// The relay's replies to the report mail: arbitrary server bytes in arbitrary chunks. Every line
// handed out lies inside the reader's buffer and holds no line feed, and an over-long line is
// dropped instead of written past the buffer.
#include "Base/Os/Err.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrMailPrivate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte sets the chunk sizes, so that lines are split at every place.
    u32 step = (u32)data[0] * 7 + 1;
    data += 1;
    size -= 1;
    CErrMailReplyReader reader;
    size_t at = 0;
    u32 turn = 0;
    while (at < size) {
        u32 room;
        char* space = reader.Space(&room);
        ASSERT(room > 0 && room <= ERR_MAIL_REPLY_BYTES);
        u32 chunk = 1 + (step * ++turn) % 1700;
        u32 take = (u32)(size - at) < chunk ? (u32)(size - at) : chunk;
        if (take > room)
            take = room;
        memcpy(space, data + at, take);
        reader.Commit(take);
        at += take;
        const char* line;
        u32 length;
        while (reader.NextLine(&line, &length)) {
            ASSERT(length < ERR_MAIL_REPLY_BYTES);
            ASSERT(!memchr(line, '\n', length));
            ErrMailReplyMatches(line, length, "2?? ");
            ErrMailReplyMatches(line, length, "354 ");
        }
    }
    return 0;
}
