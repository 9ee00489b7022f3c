// The report mail: its settings, the working block at the end of the report buffer, and the
// SMTP dialogue with the relay on the mail thread.
#include "Base/Os/ErrMail.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrMailPrivate.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"
#include "Base/Rtl/Str.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr u16 SMTP_PORT = 25;
constexpr char RELAY_BYTE = 8;  // what a relay on another port expects first

// Held while the settings are replaced or copied out as a whole, so that a copy never mixes old
// and new fields.
std::mutex      s_settingsLock;
ErrMailSettings s_settings = {
    "mail.quillfen.invalid:6112", ERR_MAIL_TIMEOUT_MS, "noreply@quillfen.invalid",
    "crash-reports@quillfen.invalid", "quillfen.invalid",
};

// Lives in the last bytes of the report buffer, which stays alive while the mail runs.
struct ErrMailBlock {
    // Start of the same buffer this block sits in; the byte just before the block ends the text.
    const char*      text;
    // 0 marks a port that could not be read; ErrMailSend then refuses to send.
    u32              port;
    u32              timeoutMs;
    char             host[ERR_MAIL_HOST_BYTES];
    char             reply[ERR_REPLY_ADDRESS_CHARS];
    char             subject[ERR_MAIL_SUBJECT_BYTES];
    char             notes[ERR_MAIL_NOTES_BLOCK_BYTES];
    char             sender[ERR_MAIL_FIELD_BYTES];
    char             recipients[ERR_MAIL_FIELD_BYTES];
    char             domain[ERR_MAIL_FIELD_BYTES];
    pthread_t        thread;
    // Set after exitCode with release order; a waiter that reads 1 with acquire order also sees
    // the final exitCode.
    std::atomic<u32> done;
    u32              exitCode;
};

// The monotonic clock keeps a deadline right when the system time is changed meanwhile.
i64 MailNowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (i64)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Clamped at 0 because poll takes a negative timeout as "wait without end".
int LeftMs(i64 deadline) {
    i64 left = deadline - MailNowMs();
    return left > 0 ? (int)left : 0;
}

// Waits for events on fd until the deadline; false on the deadline or an error.
bool WaitFor(int fd, short events, i64 deadline) {
    // The time left is taken anew in each round, so interruptions by signals cannot stretch the
    // wait past the deadline.
    for (;;) {
        int left = LeftMs(deadline);
        if (!left)
            return false;
        pollfd entry = {fd, events, 0};
        int ready = poll(&entry, 1, left);
        // An error or hangup on the socket also counts as ready; the caller meets it in its next
        // call on fd.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

struct Connection {
    int fd;
    i64 deadline;
};

// Takes its connection as void* so that it can also serve as the output function of
// CErrMailBodyWriter in SendMessage. True means the system took all the bytes, not that the relay
// has read them.
bool SendAll(void* context, const char* data, u32 bytes) {
    Connection* conn = static_cast<Connection*>(context);
    while (bytes) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ssize_t sent = send(conn->fd, data, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        // The system may take a part: with 600 of 1000 bytes sent, the next round goes on with the
        // remaining 400.
        if (sent > 0) {
            data += sent;
            bytes -= (u32)sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(conn->fd, POLLOUT, conn->deadline))
            continue;
        return false;
    }
    return true;
}

bool SendText(Connection* conn, const char* text) {
    return SendAll(conn, text, StrLen(text));
}

// Tries the host's IPv4 addresses in turn until one accepts, and returns a non-blocking socket the
// caller must close, or -1. The attempts share one deadline: an address that does not answer uses
// up the time of those behind it.
int ConnectRelay(const ErrMailBlock* block, i64 deadline) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(block->host, nullptr, &hints, &found) || !found)
        return -1;
    int fd = -1;
    for (addrinfo* info = found; info && fd < 0; info = info->ai_next) {
        if (info->ai_family != AF_INET || info->ai_addrlen < sizeof(sockaddr_in))
            continue;
        sockaddr_in addr = *reinterpret_cast<const sockaddr_in*>(info->ai_addr);
        // The lookup was made without a service, so the port has to be filled in here.
        addr.sin_port = htons((u16)block->port);
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        // A non-blocking connect usually reports EINPROGRESS. Writable then means finished, not
        // successful: SO_ERROR tells which.
        if (!ok && errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
            int error = 0;
            socklen_t length = sizeof(error);
            ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && !error;
        }
        if (!ok) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// The message inside DATA, ended by the lone ".".
bool SendMessage(Connection* conn, const ErrMailBlock* block) {
    CErrMailBodyWriter out(SendAll, conn);
    // Header values were freed of CR and LF when the block was made: they go out as they are.
    const char* const header[] = {
        "From: ", block->sender, " <", block->sender, ">\r\n",
        "To: ", block->recipients, "\r\n",
        "Subject: ", block->subject, "\r\n",
        "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n",
    };
    for (const char* part : header)
        out.PutRaw(part);
    // The body's line ends become CR LF and a line's leading "." is doubled.
    const char* const body[] = {block->text, "\r\n*--> Email from <--*\r\n", block->reply, "\r\n\r\n",
                                block->notes};
    for (const char* part : body)
        out.Put(part);
    // Goes out raw, since Put would double the dot and the relay would wait on for the end of the
    // message. The leading CR LF closes the last body line, so that the dot stands alone.
    out.PutRaw("\r\n.\r\n");
    return out.Flush();
}

// Sends the command for the reply just matched in state; advances state and the recipient.
bool Answer(Connection* conn, const ErrMailBlock* block, u32* state, const char** recipient) {
    // The longest frame is "mail from:<" with ">" and CR LF, 14 characters; with a full field and
    // the final zero that still fits in the 16 extra bytes.
    char command[ERR_MAIL_FIELD_BYTES + 16];
    switch (*state) {
        case 0:
            StrPrintf(command, sizeof(command), "helo %s\r\n", block->domain);
            *state = 1;
            return SendText(conn, command);
        case 1:
            StrPrintf(command, sizeof(command), "mail from:<%s>\r\n", block->sender);
            *recipient = block->recipients;
            *state = 2;
            return SendText(conn, command);
        // Sends one recipient per reply and stays in state 2 until the last. With "a@x; b@y" the
        // first reply sends a@x and leaves the pointer behind the ';'; the next skips the space,
        // sends b@y and moves to state 3.
        case 2: {
            const char* at = *recipient;
            while (*at == ' ')
                ++at;
            const char* end = strchr(at, ';');
            u32 bytes = end ? (u32)(end - at) : StrLen(at);
            StrPrintf(command, sizeof(command), "rcpt to:<%.*s>\r\n", (int)bytes, at);
            if (end)
                *recipient = end + 1;
            else
                *state = 3;
            return SendText(conn, command);
        }
        case 3:
            *state = 4;
            return SendText(conn, "data\r\n");
        case 4:
            *state = 5;
            return SendMessage(conn, block);
        // State 5 is kept after quit; MailRun then reads on until the relay closes or the deadline
        // passes.
        default:
            return SendText(conn, "quit\r\n");
    }
}

// Runs the whole dialogue under one deadline and returns 0 when the relay took the message,
// otherwise 1.
u32 MailRun(ErrMailBlock* block) {
    i64 deadline = MailNowMs() + block->timeoutMs;
    Connection conn = {ConnectRelay(block, deadline), deadline};
    if (conn.fd < 0)
        return 1;
    u32 state = 0;
    const char* recipient = block->recipients;
    bool alive = block->port == SMTP_PORT || SendAll(&conn, &RELAY_BYTE, 1);
    CErrMailReplyReader reader;
    bool accepted = false;  // the relay answered the end of the message
    while (alive) {
        const char* line;
        u32 length;
        // One recv can bring several lines, so the buffered ones are used up before waiting for
        // more.
        if (reader.NextLine(&line, &length)) {
            // A reply that does not match is passed over without a command. A refused recipient
            // therefore stops the dialogue, and the mail fails once the relay hangs up or the time
            // is over.
            if (ErrMailReplyMatches(line, length, state == 4 ? "354 " : "2?? ")) {
                // Has to come before Answer, which moves state 4 to 5 while sending the message:
                // the other way round, the relay's 354 would already count as acceptance.
                accepted = accepted || state == 5;
                alive = Answer(&conn, block, &state, &recipient);
            }
            continue;
        }
        u32 room;
        char* space = reader.Space(&room);
        if (!WaitFor(conn.fd, POLLIN, deadline))
            break;
        ssize_t got = recv(conn.fd, space, room, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            break;
        reader.Commit((u32)got);
    }
    close(conn.fd);
    // The mail is delivered once the relay answered the end of the message; a relay that stays
    // silent or hangs up before that answer has not taken it.
    return accepted ? 0 : 1;
}

void* MailThreadProc(void* param) {
    ErrMailBlock* block = static_cast<ErrMailBlock*>(param);
    block->exitCode = MailRun(block);
    block->done.store(1, std::memory_order_release);
    return nullptr;
}

// dst must hold ERR_MAIL_FIELD_BYTES; a null src gives an empty field.
void CopyField(char* dst, const char* src) {
    StrCopy(dst, src ? src : "", ERR_MAIL_FIELD_BYTES);
}

}  // namespace

// Gives the live settings without taking the lock, so it cannot block; later changes show through
// the pointer.
const ErrMailSettings* ErrMailSettingsUnlocked() {
    return &s_settings;
}

void ErrSetMailSettings(const ErrMailSettings* settings) {
    ASSERT(settings);
    std::lock_guard<std::mutex> hold(s_settingsLock);
    CopyField(s_settings.relay, settings->relay);
    CopyField(s_settings.sender, settings->sender);
    CopyField(s_settings.recipients, settings->recipients);
    CopyField(s_settings.domain, settings->domain);
    s_settings.timeoutMs = settings->timeoutMs ? settings->timeoutMs : ERR_MAIL_TIMEOUT_MS;
}

void ErrGetMailSettings(ErrMailSettings* settings) {
    ASSERT(settings);
    std::lock_guard<std::mutex> hold(s_settingsLock);
    *settings = s_settings;
}

const char* ErrMailGetSender() {
    return s_settings.sender;
}

// Returns a handle only when the mail thread was started; null covers a synchronous run as well as
// a failure, and syncExitCode tells those apart. With a handle, the text buffer must stay alive
// and unchanged until ErrMailWait returns true.
ErrMailThread ErrMailSend(const char* moduleName, const char* relay, const char* title, const char* sourceFile,
                          int line, const char* notes, u32 textCapacity, char* text, bool synchronous,
                          bool includeReplyAddress, u32* syncExitCode) {
    ASSERT(text);
    ASSERT(relay);
    if (syncExitCode)
        *syncExitCode = 1;
    // The block takes the last bytes of the buffer, 8-byte aligned; the text ends before it.
    unsigned_ptr end = (unsigned_ptr)text + textCapacity;
    // Rounding down keeps the block inside the buffer: for a block of 5000 bytes and an end at
    // 100003, 95003 becomes 95000.
    unsigned_ptr place = (end - sizeof(ErrMailBlock)) & ~(unsigned_ptr)7;
    // Checked before anything is written, as the subtraction above can land before the buffer when
    // it is too small.
    if (textCapacity < sizeof(ErrMailBlock) + 16 || place <= (unsigned_ptr)text)
        return nullptr;
    ErrMailBlock* block = ::new ((void*)place) ErrMailBlock();
    // Cuts a text that reaches into the block.
    reinterpret_cast<char*>(place)[-1] = 0;
    block->text = text;

    // The mail works from its own copy; a later ErrSetMailSettings does not touch one under way.
    ErrMailSettings settings;
    ErrGetMailSettings(&settings);
    block->timeoutMs = settings.timeoutMs;
    // A CR or LF left in these values would start a new header or command line in the dialogue.
    ErrMailStripLineEnds(block->sender, settings.sender, sizeof(block->sender));
    ErrMailStripLineEnds(block->recipients, settings.recipients, sizeof(block->recipients));
    ErrMailStripLineEnds(block->domain, settings.domain, sizeof(block->domain));

    // Host up to the ':', the port after it in C notation, 25 without one.
    const char* colon = strchr(relay, ':');
    u32 hostBytes = colon ? (u32)(colon - relay) : StrLen(relay);
    if (hostBytes >= sizeof(block->host))
        hostBytes = sizeof(block->host) - 1;
    memcpy(block->host, relay, hostBytes);
    block->host[hostBytes] = 0;
    block->port = SMTP_PORT;
    if (colon) {
        char* after;
        // Base 0 accepts C notation: "2525" is 2525 and "0x1F" is 31. No digits, zero or a value
        // above 65535, such as 70000, gives 0.
        unsigned long port = strtoul(colon + 1, &after, 0);
        block->port = port && port <= 0xFFFF ? (u32)port : 0;
    }

    ErrMailStripLineEnds(block->reply, includeReplyAddress ? ErrGetReplyAddress() : block->sender,
                         sizeof(block->reply));
    char cutNotes[ERR_MAIL_NOTES_BYTES + 1];
    StrCopy(cutNotes, notes ? notes : "", sizeof(cutNotes));
    ErrMailSubject(block->subject, sizeof(block->subject), title, moduleName, sourceFile, line, cutNotes[0] != 0);
    ErrMailNotesBlock(block->notes, sizeof(block->notes), cutNotes);

    if (!block->port) {
        block->exitCode = 1;
        return nullptr;
    }
    if (synchronous) {
        u32 code = MailRun(block);
        if (syncExitCode)
            *syncExitCode = code;
        return nullptr;
    }
    if (pthread_create(&block->thread, nullptr, MailThreadProc, block))
        return nullptr;
    pthread_setname_np(block->thread, "ErrMail");
    return reinterpret_cast<ErrMailThread>(block);
}

// False means the time ran out with the mail still running: the handle stays valid for another
// call. After true the thread is joined and the handle must not be used again. A waitMs of 0 just
// checks.
bool ErrMailWait(ErrMailThread thread, u32 waitMs, u32* exitCode) {
    ASSERT(thread);
    ErrMailBlock* block = reinterpret_cast<ErrMailBlock*>(thread);
    i64 deadline = MailNowMs() + waitMs;
    while (!block->done.load(std::memory_order_acquire)) {
        if (MailNowMs() >= deadline)
            return false;
        usleep(5000);
    }
    // done is set shortly before the thread ends; the join makes sure it has left the block before
    // the caller reuses the buffer.
    pthread_join(block->thread, nullptr);
    if (exitCode)
        *exitCode = block->exitCode;
    return true;
}
