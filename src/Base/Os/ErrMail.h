// The crash report mail: a report sent through a mail relay with SMTP over plain TCP.
//
//   ErrMailSettings      relay, time-out, sender, recipients and the sender's mail domain
//   ErrSetMailSettings   replaces the settings (the defaults send nothing anywhere)
//   ErrGetMailSettings   the current settings
//   ErrMailSend          sends a report, on its own thread or on the caller's
//   ErrMailWait          waits for a mail thread and gives its exit code
//   ErrMailSubject, ErrMailNotesBlock   the mail's subject line and notes block
//
// The relay speaks the plain dialogue: a byte 8 first when its port is not 25, lower-case
// commands, no TLS. Only the text inside DATA is made safe: CR, LF and CR LF all become CR LF,
// a line starting with "." gets a second "." and the header values and addresses lose CR and LF,
// so no report text can end the message or add commands. Every connect and receive is bounded
// by the relay's time-out, so the routine always ends on its own.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 ERR_MAIL_FIELD_BYTES   = 256;    // each text of the settings, terminator included
constexpr u32 ERR_MAIL_TIMEOUT_MS    = 60000;  // the relay's default time-out
constexpr u32 ERR_MAIL_HOST_BYTES    = 128;
constexpr u32 ERR_MAIL_SUBJECT_BYTES = 512;
constexpr u32 ERR_MAIL_NOTES_BYTES   = 1536;   // notes taken into a mail, without terminator
constexpr u32 ERR_MAIL_NOTES_BLOCK_BYTES = 1554;
constexpr u32 ERR_MAIL_REPLY_BYTES   = 1460;   // received relay replies kept at once

// Defaults lie under the reserved domain "invalid", so no report leaves the machine until a
// relay is configured.
struct ErrMailSettings {
    char relay[ERR_MAIL_FIELD_BYTES];       // "host:port" (port in C notation; 25 without ':')
    u32  timeoutMs;                         // the whole dialogue's deadline
    char sender[ERR_MAIL_FIELD_BYTES];      // the no-reply address mails come from
    char recipients[ERR_MAIL_FIELD_BYTES];  // addresses separated by ";"
    char domain[ERR_MAIL_FIELD_BYTES];      // the sender's mail domain for the greeting
};

void ErrSetMailSettings(const ErrMailSettings* settings);  // texts are cut to their fields
void ErrGetMailSettings(ErrMailSettings* settings);
const char* ErrMailGetSender();  // the configured sender (fixed storage)

using ErrMailThread = struct ErrMailThreadOpaque*;

// Sends the report text (text, with textCapacity bytes of buffer) to the configured recipients
// through relay. The last bytes of the buffer hold the mail's working block, so the text is
// ended before them. notes are UTF-8 (cut to ERR_MAIL_NOTES_BYTES). With includeReplyAddress the
// reply address of ErrSetReplyAddress goes into the mail, else the sender. Asynchronous: returns
// the mail thread (null when it cannot start: exit code 1 without a thread); synchronous: runs
// on the caller, writes the exit code to *syncExitCode and returns null. Exit code 0: the relay
// accepted the mail; 1 otherwise.
ErrMailThread ErrMailSend(const char* moduleName, const char* relay, const char* title, const char* sourceFile,
                          int line, const char* notes, u32 textCapacity, char* text, bool synchronous,
                          bool includeReplyAddress, u32* syncExitCode = nullptr);
// True when the thread has ended within waitMs (0: only look); then *exitCode holds its code and
// the handle is gone. False leaves the handle valid.
bool ErrMailWait(ErrMailThread thread, u32 waitMs, u32* exitCode);

// "Error:<title> <module> (<file name>:<line>)" plus " (notes)" when notes is not empty; the file
// name is what follows the last '\' or '/'; CR and LF are dropped. Returns the bytes written.
u32 ErrMailSubject(char* dst, u32 dstBytes, const char* title, const char* moduleName, const char* sourceFile,
                   int line, bool hasNotes);
// "User notes:\r\n<notes>\r\n", or empty without notes. Returns the bytes written.
u32 ErrMailNotesBlock(char* dst, u32 dstBytes, const char* notes);
