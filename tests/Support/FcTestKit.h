// What the file client's tests share: a clock the test sets, a recorder of what the server side
// tells the API, file-server packets built from the byte layouts, and what the default archive
// holds under a base id.
#pragma once

#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Net/FileCli/FcSrv.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace fctest {

// Lets a test control the time the file client sees, record what it reports, and build the packets
// it is sent. The Recorder's static handlers reach the installed recorder through Current, append
// a notice under its mutex and wake WaitFor, so a test can wait for notices from another thread.
// The packet builders write their fields into a body with Put32 and hand it to Packet, which puts
// the header in front. Install has to run before a handler is called, since the handlers use
// Current without checking it.
struct TestClock {
    static std::atomic<u32>& Value() {
        static std::atomic<u32> s_value{0};
        return s_value;
    }
    static u32 Now() { return Value().load(); }
    static void Set(u32 ms) { Value().store(ms); }
    static void Advance(u32 ms) { Value().fetch_add(ms); }
};

struct ServerNotice {
    u32 programFileId, depTableFileId, serverValue;
    bool operator==(const ServerNotice& o) const {
        return std::tie(programFileId, depTableFileId, serverValue) ==
               std::tie(o.programFileId, o.depTableFileId, o.serverValue);
    }
};

struct FileNotice {
    // data holds the bytes as delivered, still compressed, so its size is the compressed size and
    // not outputBytes.
    u32             fileId, checkValue, outputBytes;
    std::vector<u8> data;
};

// Records the server side's notices; one at a time may be installed.
struct Recorder {
    std::mutex                mutex;
    std::condition_variable   changed;
    std::vector<ServerNotice> servers;
    std::vector<FileNotice>   files;
    std::vector<u32>          cancelReplies;
    // Makes OnFile return 0 instead of 1; the file is recorded either way. OnFile reads it under
    // the mutex.
    bool                      refuse = false;

    static Recorder*& Current() {
        static Recorder* s_current = nullptr;
        return s_current;
    }
    void Install() {
        // Set before the handlers are registered, so that a notice arriving at once already finds
        // its recorder.
        Current() = this;
        const FcSrvHandlers handlers = {&OnServer, &OnFile, &OnCancelReply};
        FcSrvSetHandlers(&handlers);
    }
    ~Recorder() {
        // A recorder that another has replaced must not clear its successor. The handlers stay
        // registered here, so they have to be removed with FcSrvSetHandlers(nullptr) before the
        // recorder goes.
        if (Current() == this)
            Current() = nullptr;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        servers.clear();
        files.clear();
        cancelReplies.clear();
    }
    // Waits up to ms for pred (called under the recorder's lock).
    bool WaitFor(const std::function<bool()>& pred, int ms = 10000) {
        std::unique_lock<std::mutex> hold(mutex);
        // The lock is released while waiting and held whenever pred runs, so pred may read the
        // vectors directly but must not call Clear, which would lock the same mutex again. The
        // result is pred's last value; false means the time ran out.
        return changed.wait_for(hold, std::chrono::milliseconds(ms), pred);
    }

    static void OnServer(u32 program, u32 dep, u32 value) {
        Recorder* r = Current();
        std::lock_guard<std::mutex> hold(r->mutex);
        r->servers.push_back({program, dep, value});
        r->changed.notify_all();
    }
    static u32 OnFile(u32 fileId, u32 checkValue, u32 outputBytes, u32 compressedBytes, u8* data) {
        Recorder* r = Current();
        std::lock_guard<std::mutex> hold(r->mutex);
        r->files.push_back({fileId, checkValue, outputBytes, std::vector<u8>(data, data + compressedBytes)});
        // The handler owns data: it is copied into the notice above and then released here, on
        // refusal too.
        FREE(data);
        r->changed.notify_all();
        return r->refuse ? 0 : 1;
    }
    static void OnCancelReply(u32 fileId) {
        Recorder* r = Current();
        std::lock_guard<std::mutex> hold(r->mutex);
        r->cancelReplies.push_back(fileId);
        r->changed.notify_all();
    }
};

// Low byte first, whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
inline void Put32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((u8)(v >> (8 * i)));
}

inline std::vector<u8> Packet(u8 seq, u8 type, const std::vector<u8>& body) {
    // The length counts the 4 header bytes as well: a 16-byte body gives 20, sent as 14 00 in hex.
    // It has 16 bits, so a body may hold at most 65531 bytes.
    const u32 bytes = 4 + (u32)body.size();
    std::vector<u8> out = {seq, type, (u8)bytes, (u8)(bytes >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<u8> ServerInfo(u8 seq, u32 value, u32 depTable, u32 program, u32 program2) {
    std::vector<u8> body;
    Put32(body, value);
    Put32(body, depTable);
    Put32(body, program);
    // Offsets count from the packet's start: 4 header bytes and three fields end at 16, these
    // fillers take 12 more, and program2 lands at 28.
    for (int i = 0; i < 3; ++i)
        Put32(body, 0xEEEEEEEE);  // bytes 16-27 are not read
    Put32(body, program2);
    return Packet(seq, FC_PKT_SERVER_INFO, body);
}

inline std::vector<u8> FileHeader(u8 seq, u32 fileId, u32 output, u32 compressed, u32 check) {
    std::vector<u8> body;
    Put32(body, fileId);
    Put32(body, output);
    Put32(body, compressed);
    Put32(body, check);
    return Packet(seq, FC_PKT_FILE_HEADER, body);
}

inline std::vector<u8> Ack(u8 seq, u32 bytes) {
    std::vector<u8> body;
    Put32(body, bytes);
    return Packet(seq, FC_PKT_ACK, body);
}

inline std::vector<u8> ChunkSize(u8 seq, u32 size) {
    std::vector<u8> body;
    Put32(body, 4);
    Put32(body, size);
    return Packet(seq, FC_PKT_CHUNK_SIZE, body);
}

// Each pair adds 8 bytes, so two files make a 20-byte packet and an empty list gives the bare
// header.
inline std::vector<u8> Request(u8 seq, const std::vector<std::pair<u32, u32>>& files) {
    std::vector<u8> body;
    for (const auto& f : files) {
        Put32(body, f.first);
        Put32(body, f.second);
    }
    return Packet(seq, FC_PKT_REQUEST, body);
}

inline std::vector<u8> Payload(u32 bytes, u32 seed) {
    std::vector<u8> out(bytes);
    // Seeds a xorshift generator, so equal bytes and seed give equal data. The + 1 keeps seed 0
    // from starting at state 0, which xorshift never leaves.
    u32 x = seed * 2654435761u + 1;
    for (u8& b : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = (u8)x;
    }
    return out;
}

// The bytes of the default archive's file of baseId (none when it has none).
inline std::vector<u8> ReadDefaultArchiveFile(u32 baseId) {
    HFile file = FileOpenId(baseId, FILE_OPEN_READ, nullptr);
    if (!file)
        return {};
    u32 bytes = 0;
    const u8* data = (const u8*)FileLock(file, &bytes);
    // Copied before the unlock and close, so the result does not depend on the locked memory. An
    // empty file and a missing one both return an empty vector.
    std::vector<u8> copy(data, data + bytes);
    FileUnlock(file, data);
    HandleClose(file);
    return copy;
}

}  // namespace fctest
