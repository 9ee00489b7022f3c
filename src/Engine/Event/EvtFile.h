// Replay source: feeds the records of an event-log file into a playback context's replay queue.
//
//   EventPlaybackFileCreate   a source for a log file, not yet attached
//   EventPlaybackFile::Destroy  unlocks the data, closes the file and frees the source
//   EventPlaybackFile::Attach   opens and checks the file; 0 (message logged) when it cannot be replayed
//   EventPlaybackFile::Read     appends the complete records not yet delivered to the replay queue
//
// The log is outside data: a file that cannot be opened, is not an event log or comes from
// another build is refused by Attach with an Error message in the log ("Failed to open playback
// file '%S'", "Invalid playback file '%S'", "Incorrect build id for playback file '%S': found
// %u, expected %u"); the caller then ends the playback context without replaying. Records are
// read in place from the locked file data, and a record with an invalid id ends the replay there.
#pragma once

#include "Base/Os/Path.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Exe/File.h"

class EventQueue;

class EventPlaybackFile {
public:
    // Unlocks the data and closes the file (when attached) and frees the source.
    virtual void Destroy();
    // Opens the file for reading, locks its whole data and checks the header and build id; on
    // success the replay queue receives the records from the next Read, and the caller marks
    // its context as having a log attached. 1 on success; 0 after logging the message (the
    // source stays unattached; Destroy it). Asserts "!m_context" and "!m_file" (attached
    // twice) and a null queue. Blocks until the file's data is read.
    virtual int  Attach(EventQueue* replayQueue);
    // Appends every complete record between the read position and the end of the data to the
    // replay queue in one go (each with its logged source mark), moving the read position past
    // them; stops early when the queue is closed. 1 when it consumed bytes, 0 at the end of the
    // usable data (the caller then destroys the source). Asserts "m_context" and "m_file".
    virtual int  Read();

    const char16_t* Path() const { return m_path; }
    u32             BytesLeft() const { return (u32)(m_term - m_curr); }  // not yet delivered

protected:
    friend EventPlaybackFile* EventPlaybackFileCreate(const char16_t* path);
    EventPlaybackFile() = default;
    virtual ~EventPlaybackFile() = default;

    EventQueue* m_context = nullptr;  // the replay queue fed by this source
    char16_t    m_path[MAX_PATH]{};
    HFile       m_file = nullptr;
    const u8*   m_data = nullptr;     // the locked file data
    const u8*   m_curr = nullptr;     // read position
    const u8*   m_term = nullptr;     // end of the data
};

// A source for the log at path (cut to MAX_PATH - 1 characters); asserts "path". Attach it next.
EventPlaybackFile* EventPlaybackFileCreate(const char16_t* path);
