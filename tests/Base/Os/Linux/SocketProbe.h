// What the socket tests' notification procedure saw, one probe per connect, found by the
// connect's user value. Notifications run on pool workers; the test thread waits for them with
// time limits.
#pragma once

#include "Base/Os/IoSocket.h"
#include "Support/Loopback.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace vytest {

struct SocketProbe {
    std::mutex              lock;
    std::condition_variable changed;
    NtSocket*               sock = nullptr;
    int                     connected = 0;
    int                     failed = 0;
    int                     disconnected = 0;
    int                     reads = 0;
    u32                     failProtocol = 0;
    u32                     connectProtocol = 0;
    std::string             data;
    bool                    consumeNothing = false;  // data notifications take no bytes
    bool                    deleteOnDisconnect = true;
    u32                     bufferedMax = 0;

    template <class Pred>
    bool WaitFor(Pred pred, int ms = 10000) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return pred(*this); });
    }
};

constexpr u32 PROBE_SLOTS = 4096;
inline SocketProbe* g_probes[PROBE_SLOTS];
inline std::mutex   g_probeLock;

inline u32 ProbeAdd(SocketProbe* probe) {
    std::lock_guard<std::mutex> hold(g_probeLock);
    for (u32 slot = 1; slot < PROBE_SLOTS; ++slot) {
        if (!g_probes[slot]) {
            g_probes[slot] = probe;
            return slot;
        }
    }
    return 0;
}

inline void ProbeRemove(u32 slot) {
    std::lock_guard<std::mutex> hold(g_probeLock);
    g_probes[slot] = nullptr;
}

inline u32 ProbeNotify(NtSocket* sock, u32 code, const void* record, u32 userValue) {
    SocketProbe* probe;
    if (code == IO_SOCKET_NOTIFY_CONNECT_FAILED)
        userValue = static_cast<const IoSocketConnectRecord*>(record)->userValue;
    {
        std::lock_guard<std::mutex> hold(g_probeLock);
        probe = userValue < PROBE_SLOTS ? g_probes[userValue] : nullptr;
    }
    if (!probe)
        return 0;
    u32 result = 1;
    bool remove = false;
    {
        std::lock_guard<std::mutex> hold(probe->lock);
        switch (code) {
            case IO_SOCKET_NOTIFY_CONNECT_FAILED:
                ++probe->failed;
                probe->failProtocol = static_cast<const IoSocketConnectRecord*>(record)->protocol;
                break;
            case IO_SOCKET_NOTIFY_CONNECTED:
                ++probe->connected;
                probe->sock = sock;
                probe->connectProtocol = static_cast<const IoSocketConnectRecord*>(record)->protocol;
                break;
            case IO_SOCKET_NOTIFY_READ: {
                auto* read = static_cast<IoSocketReadRecord*>(const_cast<void*>(record));
                ++probe->reads;
                if (read->bytes > probe->bufferedMax)
                    probe->bufferedMax = read->bytes;
                if (!probe->consumeNothing) {
                    probe->data.append(reinterpret_cast<const char*>(read->buffer), read->bytes);
                    read->consumed = read->bytes;
                }
                break;
            }
            case IO_SOCKET_NOTIFY_DISCONNECTED:
                ++probe->disconnected;
                remove = probe->deleteOnDisconnect;
                break;
        }
        // Under the lock: once a waiter sees the change it may destroy the probe.
        probe->changed.notify_all();
    }
    if (remove)
        IoSocketDelete(sock);
    return result;
}

// A probe that holds a slot for as long as it lives: the slot is its connects' user value.
struct SlotProbe : SocketProbe {
    u32 slot = ProbeAdd(this);
    ~SlotProbe() { ProbeRemove(slot); }
};

inline NetAddress Loopback(u16 port) {
    NetAddress addr = {};
    addr.family = NET_ADDRESS_FAMILY_IPV4;
    addr.port = htons(port);
    addr.address = htonl(INADDR_LOOPBACK);
    return addr;
}

// A port on 127.0.0.1 that nothing listens on.
inline u16 ClosedPort() {
    u16 port = 0;
    close(LoopbackSocket(-1, &port));
    return port;
}

// A listener on 127.0.0.1 with listen(0) that never accepts, its accept queue filled by
// connects of its own, so that a further connect waits without an answer.
struct FullListener {
    int fd = -1;
    u16 port = 0;
    int fillers[8];
    int fillerCount = 0;

    FullListener() {
        fd = LoopbackSocket(0, &port);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (; fillerCount < 4; ++fillerCount) {
            int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
            fillers[fillerCount] = filler;
        }
        usleep(100000);  // the queue takes what it takes; the rest of the SYNs go unanswered
    }
    ~FullListener() {
        for (int index = 0; index < fillerCount; ++index)
            close(fillers[index]);
        close(fd);
    }
};

}  // namespace vytest
