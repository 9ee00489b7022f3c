// What both authentication fuzz targets share: an event context and a data archive of their own
// (made once, in a fresh temporary folder), a key-agreement block whose server value is 1 in the
// configuration store, and a session brought up through the handler with a fixed handshake: the
// server's key record and its hello. Each input then feeds the session's decrypted stream.
#pragma once

#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcSrv.h"
#include "Net/Cli/GcTrans.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgRc4.h"

#include "Support/FuzzFileThreads.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace gcfuzz {

inline void OnStart(const EventInfo*, const void*) {}

inline EventContext*& Context() {
    static EventContext* s_context = nullptr;
    return s_context;
}

inline u32& Now() {
    static u32 s_now = 0;
    return s_now;
}

inline HArchive& Archive() {
    static HArchive s_archive = nullptr;
    return s_archive;
}

// At exit, before the worker pool's own teardown (registered earlier, so it runs later): the
// context ends and the archive is flushed and closed.
inline void TearDownAtExit() {
    GcAuthCmdUnregister();
    EventContextClose();
    PropContextSet(nullptr);
    for (int n = 0; n < 10 && EventContextPump(Context(), Now() += 16); ++n) {
    }
    FileArchiveFlush(Archive(), 1);
    HandleClose(Archive());
}

inline void SetUpOnce() {
    if (Context())
        return;
    char folder[] = "/tmp/vy_gcfuzz_XXXXXX";
    ASSERT(mkdtemp(folder));
    setenv("XDG_CONFIG_HOME", folder, 1);
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
    std::u16string hex;
    u8 block[MSG_KEY_BLOCK_BYTES] = {};
    block[0] = 1;
    block[4] = 2;
    std::memset(block + 8, 0xFF, 64);
    block[72] = 1;
    for (u8 b : block) {
        hex += u"0123456789abcdef"[b >> 4];
        hex += u"0123456789abcdef"[b & 15];
    }
    OsRegSetString(key, u"MsgKeyBlock", hex.c_str());
    OsRegCloseKey(key);
    std::u16string path;
    for (const char* c = folder; *c; ++c)
        path += (char16_t)*c;
    path += u"/Vy.dat";
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT(archive);
    ArchiveSetDefault(archive);
    Archive() = archive;
    EvtTestSetCreateBinding(0x7002);
    EventSetFrameRate(0);
    Context() = EventContextCreate(OnStart, 0, nullptr, nullptr);
    ASSERT(Context());
    Now() = Context()->createTime;
    EventContextPump(Context(), Now());
    PropContextSet(Context()->prop);
    GcSrvRegister();
    GcAuthCmdRegister();
    std::atexit(TearDownAtExit);
    // The archive's opening started the file layer's threads; they settle within the first input.
    FileArchiveFlush(archive, 1);
    vyfuzz::FuzzSettleFileThreads();
}

// The server's side of a session: the key record {1, 22, 20 zero bytes}; with the agreed value 1
// the RC4 key is {1, 0, ...}.
struct CSession {
    void*  session = nullptr;
    MsgRc4 server;

    CSession() {
        SetUpOnce();
        GcConnConnected connected = {};
        connected.protocol = GC_PROTOCOL_AUTH;
        connected.connId = 1;
        ASSERT(GcAuthCmdHandler(1, nullptr, sizeof(connected), &connected, &session) == 1);
        u8 key[20] = {1};
        MsgRc4Init(&server, 20, key);
        u8 record[22] = {1, 22};
        ASSERT(GcAuthCmdHandler(4, nullptr, sizeof(record), record, &session) == 1);
        const u8 hello[10] = {1, 0, 0x78, 0x56, 0x34, 0x12, 7, 0, 0, 0};
        ASSERT(Feed(hello, sizeof(hello)) == 1);
    }
    ~CSession() {
        GcAuthCmdHandler(2, nullptr, 0, nullptr, &session);
        GcAuthCmdHandler(3, nullptr, 0, nullptr, &session);
        GcTransDestroyAll();
        // The posted events go; timers of the session were removed with it.
        EventContextPump(Context(), Now() += 16);
        // What the input wrote to the archive (a file the server sent) is committed now, instead of
        // by the archive's own commit timer within whichever later input runs when it fires, which
        // changed the edges of a replay of one corpus from run to run by up to 300.
        FileArchiveFlush(Archive(), 1);
    }
    // Encrypts the plain bytes with the server's stream and feeds them: the handler's result.
    int Feed(const u8* plain, u32 bytes) {
        std::vector<u8> wire(bytes ? bytes : 1);
        MsgRc4Process(&server, wire.data(), plain, bytes);
        return GcAuthCmdHandler(4, nullptr, bytes, wire.data(), &session);
    }
    // Feeds the input cut into chunks of one length byte (0 means 256) and that many bytes, calling
    // afterEach (if any) behind each. Once the feed has failed the session is lost and the remaining
    // chunks are dropped, as the switchboard would.
    void FeedChunks(const uint8_t* data, size_t size, void (*afterEach)() = nullptr) {
        for (size_t at = 0; at < size;) {
            size_t bytes = data[at++];
            bytes = bytes ? bytes : 256;
            if (bytes > size - at)
                bytes = size - at;
            const int result = Feed(data + at, (u32)bytes);
            ASSERT(result == 0 || result == 1);
            at += bytes;
            if (afterEach)
                afterEach();
            if (!result)
                break;
        }
    }
};

}  // namespace gcfuzz
