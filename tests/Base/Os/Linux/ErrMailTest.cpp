#include "Base/Os/ErrMail.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrMailPrivate.h"
#include "Base/Os/OsTest.h"

#include "Support/Loopback.h"
#include "Support/PyPeer.h"
#include "Support/RunCommand.h"
#include "Support/XServer.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vytest;

namespace {

// A mail relay standing in for the reporting service's: it listens on 127.0.0.1 (first line:
// its port), takes one connection, checks and strips the leading byte 8 and passes the rest to
// an aiosmtpd server, noting every command the client sends outside DATA. When the session is
// over it prints one line per fact: "byte8 <0|1>", "command <line>" for each command, "from
// <address>", "rcpt <address>" for each recipient, "message <hex of the message text>".
const char* const PY_MAIL_RELAY = R"PY(
import os, socket, sys, threading, time
threading.Timer(40, lambda: os._exit(3)).start()
from aiosmtpd.controller import Controller

messages = []
class Handler:
    async def handle_DATA(self, server, session, envelope):
        messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content or envelope.content))
        return "250 OK"

probe = socket.socket()
probe.bind(("127.0.0.1", 0))
smtp_port = probe.getsockname()[1]
probe.close()
controller = Controller(Handler(), hostname="127.0.0.1", port=smtp_port)
controller.start()

relay = socket.socket()
relay.bind(("127.0.0.1", 0))
relay.listen(1)
print(relay.getsockname()[1], flush=True)
client, _ = relay.accept()
first = client.recv(1)
byte8 = first == b"\x08"
upstream = socket.create_connection(("127.0.0.1", smtp_port))
sent = bytearray()
if not byte8:
    sent += first
    upstream.sendall(first)

def down():
    try:
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            client.sendall(data)
    except OSError:
        pass
    try:
        client.shutdown(socket.SHUT_WR)
    except OSError:
        pass

thread = threading.Thread(target=down, daemon=True)
thread.start()
try:
    while True:
        data = client.recv(65536)
        if not data:
            break
        sent += data
        upstream.sendall(data)
except OSError:
    pass
try:
    upstream.shutdown(socket.SHUT_WR)
except OSError:
    pass
thread.join(10)
time.sleep(0.2)
controller.stop()

print("byte8", int(byte8))
in_data = False
for line in bytes(sent).split(b"\r\n"):
    if in_data:
        if line == b".":
            in_data = False
        continue
    if line:
        print("command", line.decode("utf-8", "replace"))
    if line.lower() == b"data":
        in_data = True
for mail_from, rcpts, content in messages:
    print("from", mail_from)
    for rcpt in rcpts:
        print("rcpt", rcpt)
    print("message", content.hex())
print("end", flush=True)
)PY";

std::string MailFromHex(const std::string& hex) {
    std::string out;
    for (size_t index = 0; index + 1 < hex.size(); index += 2)
        out += (char)std::stoi(hex.substr(index, 2), nullptr, 16);
    return out;
}

// CR, LF and CR LF to CR LF.
std::string Normalise(const std::string& text) {
    std::string out;
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\r') {
            out += "\r\n";
            if (index + 1 < text.size() && text[index + 1] == '\n')
                ++index;
        } else if (text[index] == '\n') {
            out += "\r\n";
        } else {
            out += text[index];
        }
    }
    return out;
}

struct MailSettingsScope {
    ErrMailSettings saved;
    explicit MailSettingsScope(const ErrMailSettings& settings) {
        ErrGetMailSettings(&saved);
        ErrSetMailSettings(&settings);
    }
    ~MailSettingsScope() { ErrSetMailSettings(&saved); }
};

ErrMailSettings TestSettings(const std::string& relay, u32 timeoutMs) {
    ErrMailSettings settings = {};
    snprintf(settings.relay, sizeof(settings.relay), "%s", relay.c_str());
    settings.timeoutMs = timeoutMs;
    snprintf(settings.sender, sizeof(settings.sender), "reports@client.test");
    snprintf(settings.recipients, sizeof(settings.recipients), "first@lab.test; second@lab.test");
    snprintf(settings.domain, sizeof(settings.domain), "client.test");
    return settings;
}

// ---- The crash dialog ------------------------------------------------------------------------------------
// Waits up to ms for the process to end; its exit code, or -1 when it was still running (then killed).
int WaitExit(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The window of the dialog's process ("test_BaseOs", the crashed program's name), "" after ms.
std::string FindWindow(const char* name, int ms) {
    for (int waited = 0; waited < ms; waited += 100) {
        std::string id = RunCommand(std::string("xdotool search --name '^") + name + "$' 2>/dev/null | head -1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        if (!id.empty())
            return id;
        usleep(100000);
    }
    return "";
}

// The windows named like the dialog's process: the dialog and, while one is up, its message box.
u32 CountWindows(const char* name) {
    const std::string ids = RunCommand(std::string("xdotool search --name '^") + name + "$' 2>/dev/null");
    u32 count = 0;
    for (char c : ids)
        count += c == '\n';
    return count;
}

// Without a window system the crash path starts nothing: the crashed process ends with 1 at once.
TEST(ErrCrashDialogDeathTest, OffscreenDriverShowsNoDialog) {
    EXPECT_EXIT(
        {
            setenv("DISPLAY", ":99", 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ErrCrashDialogSetForTest(true);
            ErrAssert("no dialog here", "Base/Thing.cpp", 7);
        },
        testing::ExitedWithCode(1), "");
}

// The copy of the program started for the dialog reads its texts from standard input: anything
// but a complete message (nothing, a field cut short, a length beyond the limit) ends it with 1,
// without a dialog and without reading past what came.
TEST(ErrCrashDialog, TheDialogCopyRefusesIncompleteTexts) {
    const std::string huge("\xff\xff\xff\x7f", 4);
    const std::string cut = std::string("\x05\x00\x00\x00", 4) + "ab";
    for (const std::string& input : {std::string(), cut, huge}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(fds[0], 0);
            close(fds[0]);
            close(fds[1]);
            setenv("VY_CRASH_DIALOG", "1", 1);
            execl("/proc/self/exe", "test_BaseOs", (char*)nullptr);
            _exit(3);
        }
        close(fds[0]);
        EXPECT_EQ(write(fds[1], input.data(), input.size()), (ssize_t)input.size());
        close(fds[1]);
        EXPECT_EQ(WaitExit(pid, 20000), 1) << input.size() << " bytes";
    }
}

// A crash under a private X server: the dialog appears, notes typed into it and Send mail the
// report through the relay, the success box is dismissed, and the crashed process ends with 1.
TEST(ErrCrashDialogX, NotesTypedAndSentReachTheRelayAndTheCrashEndsWithOne) {
    XServer server;
    ASSERT_TRUE(server.Start());
    PyPeer relay;
    ASSERT_TRUE(relay.Start(PY_MAIL_RELAY));
    const std::string port = relay.ReadLine(20000);
    ASSERT_FALSE(port.empty());
    const pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
        const ErrMailSettings settings = TestSettings("127.0.0.1:" + port, 20000);
        ErrSetMailSettings(&settings);
        ErrSetReplyAddress(u"player@home.test");
        ErrCrashDialogSetForTest(true);
        ErrAssert("crash dialog test", "src/Base/Thing.cpp", 120);
    }
    const std::string window = FindWindow("test_BaseOs", 20000);
    ASSERT_FALSE(window.empty()) << "no crash dialog appeared";
    usleep(300000);
    // The notes have the focus; Tab twice reaches the send button.
    RunCommand("xdotool windowfocus --sync " + window + " type --delay 20 'it broke'");
    RunCommand("xdotool key --window " + window + " --delay 50 Tab Tab Return");
    // The success box: a second window of the dialog's process; it has the keyboard.
    bool dismissed = false;
    for (int i = 0; i < 100 && !dismissed; ++i) {
        usleep(100000);
        if (CountWindows("test_BaseOs") >= 2) {
            usleep(300000);
            RunCommand("xdotool key Return");
            dismissed = true;
        }
    }
    EXPECT_TRUE(dismissed) << "no message box after sending";
    EXPECT_EQ(WaitExit(crashed, 20000), 1);
    std::string message;
    for (std::string line = relay.ReadLine(20000); !line.empty() && line != "end"; line = relay.ReadLine(20000))
        if (line.rfind("message ", 0) == 0)
            message = MailFromHex(line.substr(8));
    EXPECT_NE(message.find("Subject: Error:Assertion test_BaseOs (Thing.cpp:120) (notes)\r\n"), std::string::npos)
        << message;
    EXPECT_NE(message.find("crash dialog test"), std::string::npos);
    EXPECT_NE(message.find("*--> Email from <--*\r\nplayer@home.test\r\n"), std::string::npos);
    EXPECT_NE(message.find("User notes:\r\nit broke\r\n"), std::string::npos);
}

// A window of the crashed program over the whole screen would cover the dialog: the dialog's process hides
// it before the dialog shows.
TEST(ErrCrashDialogX, TheCrashedProgramsScreenCoveringWindowIsHidden) {
    XServer server;
    ASSERT_TRUE(server.Start());
    const pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            _exit(3);
        // The game's default: a borderless window over the whole screen.
        SDL_Window* game = SDL_CreateWindow("Crashed game", 0, 0, 1024, 768, SDL_WINDOW_BORDERLESS);
        SDL_Window* small = SDL_CreateWindow("Small window", 10, 10, 200, 100, 0);
        if (!game || !small)
            _exit(4);
        for (int i = 0; i < 20; ++i) {
            SDL_PumpEvents();
            usleep(10000);
        }
        ErrCrashDialogSetForTest(true);
        ErrAssert("crash dialog test", "src/Base/Thing.cpp", 124);
    }
    const std::string window = FindWindow("test_BaseOs", 20000);
    ASSERT_FALSE(window.empty()) << "no crash dialog appeared";
    const std::string game = RunCommand("xwininfo -name 'Crashed game' 2>&1");
    EXPECT_NE(game.find("Map State: IsUnMapped"), std::string::npos) << game;
    const std::string small = RunCommand("xwininfo -name 'Small window' 2>&1");
    EXPECT_NE(small.find("Map State: IsViewable"), std::string::npos) << "a window that covers nothing stays";
    RunCommand("xdotool windowfocus --sync " + window + " key Escape");
    EXPECT_EQ(WaitExit(crashed, 20000), 1);
}

// Don't send closes the dialog: nothing is mailed and the crashed process ends with 1.
TEST(ErrCrashDialogX, DontSendEndsTheCrashWithOne) {
    XServer server;
    ASSERT_TRUE(server.Start());
    const pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
        ErrCrashDialogSetForTest(true);
        ErrAssert("crash dialog test", "src/Base/Thing.cpp", 121);
    }
    const std::string window = FindWindow("test_BaseOs", 20000);
    ASSERT_FALSE(window.empty()) << "no crash dialog appeared";
    usleep(300000);
    RunCommand("xdotool windowfocus --sync " + window + " key Escape");
    EXPECT_EQ(WaitExit(crashed, 20000), 1);
}

// A relay that takes the connection and never answers: the countdown runs; OK (now "Cancel
// send") ends the dialog at once, long before the minute's deadline.
TEST(ErrCrashDialogX, OkDuringTheCountdownEndsTheDialogAtOnce) {
    XServer server;
    ASSERT_TRUE(server.Start());
    uint16_t port = 0;
    const int silent = LoopbackSocket(4, &port);
    ASSERT_GE(silent, 0);
    const pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
        const ErrMailSettings settings = TestSettings("127.0.0.1:" + std::to_string(port), 60000);
        ErrSetMailSettings(&settings);
        ErrCrashDialogSetForTest(true);
        ErrAssert("crash dialog test", "src/Base/Thing.cpp", 122);
    }
    const std::string window = FindWindow("test_BaseOs", 20000);
    ASSERT_FALSE(window.empty()) << "no crash dialog appeared";
    usleep(300000);
    const auto start = std::chrono::steady_clock::now();
    RunCommand("xdotool windowfocus --sync " + window + " key --delay 50 Tab Tab Return");
    usleep(1500000);
    EXPECT_EQ(CountWindows("test_BaseOs"), 1u) << "the mail is still under way: no message box";
    RunCommand("xdotool key --window " + window + " Return");
    EXPECT_EQ(WaitExit(crashed, 20000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    close(silent);
}

// A relay that refuses the connection: the failure box appears, and after it the dialog stays
// until the user closes it, long after the report's watchdog time (1 s here): the watchdog
// guards the report, not the user's answer.
TEST(ErrCrashDialogX, AFailedMailIsReportedAndTheDialogStays) {
    XServer server;
    ASSERT_TRUE(server.Start());
    uint16_t port = 0;
    const int closed = LoopbackSocket(-1, &port);  // bound, not listening: connections are refused
    ASSERT_GE(closed, 0);
    const pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
        const ErrMailSettings settings = TestSettings("127.0.0.1:" + std::to_string(port), 20000);
        ErrSetMailSettings(&settings);
        ErrCrashDialogSetForTest(true);
        ErrReportWatchdogSetForTest(1);
        ErrAssert("crash dialog test", "src/Base/Thing.cpp", 123);
    }
    const std::string window = FindWindow("test_BaseOs", 20000);
    ASSERT_FALSE(window.empty()) << "no crash dialog appeared";
    usleep(300000);
    RunCommand("xdotool windowfocus --sync " + window + " key --delay 50 Tab Tab Return");
    bool boxShown = false;
    for (int i = 0; i < 100 && !boxShown; ++i) {
        usleep(100000);
        boxShown = CountWindows("test_BaseOs") >= 2;
    }
    ASSERT_TRUE(boxShown) << "no failure box";
    usleep(300000);
    RunCommand("xdotool key Return");
    usleep(1000000);
    EXPECT_EQ(CountWindows("test_BaseOs"), 1u);
    int status = 0;
    EXPECT_EQ(waitpid(crashed, &status, WNOHANG), 0) << "the crashed process ended while its dialog was open";
    RunCommand("xdotool windowfocus --sync " + window + " key Escape");
    EXPECT_EQ(WaitExit(crashed, 20000), 1);
    close(closed);
}

}  // namespace

TEST(ErrMail, SubjectAndNotesBlock) {
    char subject[ERR_MAIL_SUBJECT_BYTES];
    char notes[ERR_MAIL_NOTES_BLOCK_BYTES];
    ErrMailSubject(subject, sizeof(subject), "Assertion", "Vy", "src\\Game\\Thing.cpp", 120, true);
    EXPECT_STREQ(subject, "Error:Assertion Vy (Thing.cpp:120) (notes)");
    ErrMailNotesBlock(notes, sizeof(notes), "abc");
    EXPECT_STREQ(notes, "User notes:\r\nabc\r\n");

    ErrMailSubject(subject, sizeof(subject), "Exception", "Vy", "/src/Base/Os/Err.cpp", 7, false);
    EXPECT_STREQ(subject, "Error:Exception Vy (Err.cpp:7)");
    EXPECT_EQ(ErrMailNotesBlock(notes, sizeof(notes), ""), 0u);
    EXPECT_STREQ(notes, "");

    // A title with line ends cannot start a second header.
    ErrMailSubject(subject, sizeof(subject), "Boom\r\nBcc: x@y.test", "Vy", "a.cpp", 1, false);
    EXPECT_STREQ(subject, "Error:BoomBcc: x@y.test Vy (a.cpp:1)");
}

TEST(ErrMail, ReplyReaderHandsOutFinalLinesAndDropsOverlongOnes) {
    struct Row {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {{"250-first\r\n250 last\r\n"}, {"250-first", "250 last"}},
        {{"25", "0 ok", "\r", "\n354 go\n"}, {"250 ok", "354 go"}},
        {{std::string(3000, 'x'), "\r\n220 ready\r\n"}, {"220 ready"}},   // too long: dropped whole
        {{std::string(1459, 'y') + "\n", "221 bye\r\n"}, {std::string(1459, 'y'), "221 bye"}},
        {{"no line end"}, {}},
    };
    for (const Row& row : rows) {
        CErrMailReplyReader reader;
        std::vector<std::string> got;
        auto drain = [&] {
            const char* line;
            u32 length;
            while (reader.NextLine(&line, &length)) {
                ASSERT_LE(length, ERR_MAIL_REPLY_BYTES);
                got.emplace_back(line, length);
            }
        };
        for (const std::string& chunk : row.chunks) {
            size_t at = 0;
            while (at < chunk.size()) {
                u32 room;
                char* space = reader.Space(&room);
                ASSERT_GT(room, 0u);
                u32 take = (u32)std::min<size_t>(room, chunk.size() - at);
                memcpy(space, chunk.data() + at, take);
                reader.Commit(take);
                at += take;
                drain();
            }
        }
        EXPECT_EQ(got, row.lines);
    }
    EXPECT_TRUE(ErrMailReplyMatches("250 ok", 6, "2?? "));
    EXPECT_TRUE(ErrMailReplyMatches("250", 3, "2?? "));
    EXPECT_FALSE(ErrMailReplyMatches("250-more", 8, "2?? "));
    EXPECT_FALSE(ErrMailReplyMatches("354 go", 6, "2?? "));
    EXPECT_TRUE(ErrMailReplyMatches("354 go", 6, "354 "));
    EXPECT_FALSE(ErrMailReplyMatches("25", 2, "2?? "));
}

TEST(ErrMail, BodyWriterNormalisesLineEndsAndDoublesLeadingDots) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd"},
        {".\n.x\nQUIT\n", "..\r\n..x\r\nQUIT\r\n"},
        {"a.b\r\r\n.", "a.b\r\n\r\n.."},
        {"\n\n", "\r\n\r\n"},
    };
    for (const Row& row : rows) {
        std::string out;
        CErrMailBodyWriter writer(
            [](void* context, const char* data, u32 bytes) {
                static_cast<std::string*>(context)->append(data, bytes);
                return true;
            },
            &out);
        // Fed at the start of a line, as the report text is after the header block.
        writer.Put(row.in);
        writer.Flush();
        EXPECT_EQ(out, row.out) << row.in;
    }
}

TEST(ErrMail, ReportArrivesThroughRelayWithExactlyItsText) {
    PyPeer relay;
    ASSERT_TRUE(relay.Start(PY_MAIL_RELAY));
    std::string port = relay.ReadLine(20000);
    ASSERT_FALSE(port.empty()) << "the relay did not start (is python3-aiosmtpd installed? scripts/setup)";
    const std::string relayText = "localhost:" + port;
    MailSettingsScope scope(TestSettings(relayText, 20000));
    ErrSetReplyAddress(u"player@home.test\r\nrcpt to:<evil@x.test>");

    std::string report = "*--> Crash <--*\r\nAssertion: x\nline two\r.\r\n.x\nend";
    std::vector<char> buffer(64 * 1024, 0);
    memcpy(buffer.data(), report.data(), report.size());
    const char* notes = "first\n.\n.x\nQUIT\nlast";
    ErrMailThread thread = ErrMailSend("Vy", relayText.c_str(), "Assertion\r\nX-Bad: 1", "src/Base/Thing.cpp", 120, notes,
                                       (u32)buffer.size(), buffer.data(), false, true);
    ASSERT_NE(thread, nullptr);
    u32 exitCode = 99;
    ASSERT_TRUE(ErrMailWait(thread, 30000, &exitCode));
    EXPECT_EQ(exitCode, 0u);

    std::vector<std::string> commands, rcpts, froms, messages;
    std::string byte8;
    for (std::string line = relay.ReadLine(20000); !line.empty() && line != "end"; line = relay.ReadLine(20000)) {
        std::string key = line.substr(0, line.find(' '));
        std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : "";
        if (key == "byte8")
            byte8 = value;
        else if (key == "command")
            commands.push_back(value);
        else if (key == "rcpt")
            rcpts.push_back(value);
        else if (key == "from")
            froms.push_back(value);
        else if (key == "message")
            messages.push_back(MailFromHex(value));
    }
    EXPECT_EQ(byte8, "1");
    const std::vector<std::string> expectedCommands = {
        "helo client.test", "mail from:<reports@client.test>", "rcpt to:<first@lab.test>",
        "rcpt to:<second@lab.test>", "data", "quit"};
    ASSERT_GE(commands.size(), expectedCommands.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 6), expectedCommands);
    for (size_t index = 6; index < commands.size(); ++index)
        EXPECT_EQ(commands[index], "quit");  // one per final reply of the relay, nothing else
    EXPECT_EQ(froms, std::vector<std::string>{"reports@client.test"});
    EXPECT_EQ(rcpts, (std::vector<std::string>{"first@lab.test", "second@lab.test"}));
    ASSERT_EQ(messages.size(), 1u);
    std::string expected =
        "From: reports@client.test <reports@client.test>\r\n"
        "To: first@lab.test; second@lab.test\r\n"
        "Subject: Error:AssertionX-Bad: 1 Vy (Thing.cpp:120) (notes)\r\n"
        "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n" +
        Normalise(report) + "\r\n*--> Email from <--*\r\nplayer@home.testrcpt to:<evil@x.test>\r\n\r\n" +
        "User notes:\r\n" + Normalise(notes) + "\r\n\r\n";
    EXPECT_EQ(messages[0], expected);
    ErrSetReplyAddress(u"");
}

TEST(ErrMail, SilentRelayEndsAtTheDeadline) {
    // Accepts through its backlog and never says a word.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    listen(listener, 4);
    socklen_t length = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    std::string relay = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    MailSettingsScope scope(TestSettings(relay, 2000));

    std::vector<char> buffer(16 * 1024, 0);
    strcpy(buffer.data(), "report");
    auto start = std::chrono::steady_clock::now();
    u32 exitCode = 99;
    EXPECT_EQ(ErrMailSend("Vy", relay.c_str(), "Assertion", "a.cpp", 1, "", (u32)buffer.size(), buffer.data(), true,
                          false, &exitCode),
              nullptr);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(exitCode, 1u);
    EXPECT_GE(took, 1900);
    EXPECT_LT(took, 3500);
    close(listener);
}

// A relay of its own dialogue that takes everything up to the end of the message and then acts
// as its argument says: "silent" says nothing more, "hangup" closes, "accept" answers and closes
// after the client's quit, "acceptsilent" answers and then says nothing more.
const char* const PY_SCRIPTED_RELAY = R"PY(
import os, socket, sys, threading, time
threading.Timer(30, lambda: os._exit(3)).start()
mode = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
conn, _ = server.accept()
conn.recv(1)
buf = b""
def more():
    global buf
    data = conn.recv(65536)
    if not data:
        os._exit(0)
    buf += data
def line():
    global buf
    while b"\n" not in buf:
        more()
    text, buf = buf.split(b"\n", 1)
    return text.strip().lower()
conn.sendall(b"220 ready\r\n")
while line() != b"data":
    conn.sendall(b"250 ok\r\n")
conn.sendall(b"354 go ahead\r\n")
while b"\r\n.\r\n" not in buf:
    more()
if mode == "hangup":
    conn.close()
elif mode in ("accept", "acceptsilent"):
    conn.sendall(b"250 queued\r\n")
    if mode == "accept":
        line()
        conn.sendall(b"221 bye\r\n")
        conn.close()
print("end", flush=True)
time.sleep(25)
)PY";

TEST(ErrMail, DeliveredOnlyWhenTheRelayAnswersTheEndOfTheMessage) {
    struct Row {
        const char* mode;
        u32         exitCode;
    } rows[] = {{"silent", 1}, {"hangup", 1}, {"accept", 0}, {"acceptsilent", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        PyPeer relay;
        ASSERT_TRUE(relay.Start(PY_SCRIPTED_RELAY, {row.mode}));
        const std::string relayText = "127.0.0.1:" + relay.ReadLine(20000);
        MailSettingsScope scope(TestSettings(relayText, 2000));
        std::vector<char> buffer(16 * 1024, 0);
        strcpy(buffer.data(), "report");
        u32 exitCode = 99;
        ErrMailSend("Vy", relayText.c_str(), "Assertion", "a.cpp", 1, "", (u32)buffer.size(), buffer.data(), true,
                    false, &exitCode);
        EXPECT_EQ(exitCode, row.exitCode);
        EXPECT_EQ(relay.ReadLine(5000), "end");  // the message reached its end before the relay acted
    }
}

TEST(ErrMail, DefaultsSendNothingAndBadRelaysFail) {
    ErrMailSettings settings;
    ErrGetMailSettings(&settings);
    std::string relay = settings.relay;
    EXPECT_NE(relay.find(".invalid:"), std::string::npos);
    EXPECT_NE(std::string(settings.sender).find(".invalid"), std::string::npos);
    EXPECT_NE(std::string(settings.recipients).find(".invalid"), std::string::npos);
    EXPECT_EQ(settings.timeoutMs, ERR_MAIL_TIMEOUT_MS);

    struct Row {
        const char* relay;
    };
    const Row rows[] = {{"127.0.0.1:0"}, {"127.0.0.1:70000"}, {":25"}};
    std::vector<char> buffer(16 * 1024, 0);
    for (const Row& row : rows) {
        u32 exitCode = 99;
        ErrMailSend("Vy", row.relay, "Assertion", "a.cpp", 1, "", (u32)buffer.size(), buffer.data(), true, false,
                    &exitCode);
        EXPECT_EQ(exitCode, 1u) << row.relay;
    }
    // A buffer too small for the mail's working block fails without touching anything.
    char small[64] = "tiny";
    u32 exitCode = 99;
    EXPECT_EQ(ErrMailSend("Vy", "127.0.0.1:1", "t", "a.cpp", 1, "", sizeof(small), small, true, false, &exitCode),
              nullptr);
    EXPECT_EQ(exitCode, 1u);
    EXPECT_STREQ(small, "tiny");
}
