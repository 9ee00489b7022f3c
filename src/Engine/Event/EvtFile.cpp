/*
 * Replays a log by lending its locked bytes to a queue: creation stores only the path, Attach
 * opens, locks and checks the file, and Read offers the queue what lies between m_curr and m_term.
 * Members are set after the last check, so a refused file leaves the source as created.
 */
#include "Engine/Event/EvtFile.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRec.h"

#include <new>

EventPlaybackFile* EventPlaybackFileCreate(const char16_t* path) {
    ASSERT(path);
    void* mem = ALLOC(sizeof(EventPlaybackFile));
    EventPlaybackFile* source = ::new (mem) EventPlaybackFile;
    StrCopy(source->m_path, path, MAX_PATH);
    return source;
}

void EventPlaybackFile::Destroy() {
    if (m_data)
        FileUnlock(m_file, m_data);
    // The data was locked through this handle, so it is unlocked before the handle closes.
    if (m_file)
        HandleClose(m_file);
    this->~EventPlaybackFile();
    FREE(this);
}

int EventPlaybackFile::Attach(EventQueue* replayQueue) {
    ASSERT(!m_context);
    ASSERT(!m_file);
    ASSERT(replayQueue);

    HFile file = FileOpen(m_path, FILE_OPEN_READ, nullptr);
    if (!file) {
        LogMsg(LOG_ERROR, "Failed to open playback file '%S'", m_path);
        return 0;
    }
    u32 bytes = 0;
    const u8* data = (const u8*)FileLock(file, &bytes);
    if (!data) {
        // The file opened but its contents could not be read: nothing to replay from.
        LogMsg(LOG_ERROR, "Failed to open playback file '%S'", m_path);
        HandleClose(file);
        return 0;
    }

    const u8* curr = data;
    const u8* term = data + bytes;
    u32 buildId = 0;
    bool refused = true;
    // The position left in curr becomes m_curr, where the first Read starts.
    if (!EventLogReadHeader(&curr, term, &buildId)) {
        LogMsg(LOG_ERROR, "Invalid playback file '%S'", m_path);
    } else if (buildId != ProductGetBuild()) {
        LogMsg(LOG_ERROR, "Incorrect build id for playback file '%S': found %u, expected %u", m_path, buildId,
               ProductGetBuild());
    } else {
        refused = false;
    }
    if (refused) {
        FileUnlock(file, data);
        HandleClose(file);
        return 0;
    }

    m_context = replayQueue;
    m_file = file;
    m_data = data;
    m_curr = curr;
    m_term = term;
    return 1;
}

int EventPlaybackFile::Read() {
    ASSERT(m_context);
    ASSERT(m_file);
    ASSERT(m_curr <= m_term);
    u32 bytes = (u32)(m_term - m_curr);
    // bytes goes in as the size left and comes back as the size taken: with 100 left and 90 taken,
    // the next Read offers the last 10.
    m_context->AppendStream(m_curr, &bytes);
    m_curr += bytes;
    return bytes ? 1 : 0;
}
