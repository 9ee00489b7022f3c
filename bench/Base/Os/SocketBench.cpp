// Moving bytes over loopback: a connection made with IoSocketConnect sends with IoSocketSend
// and takes the echo back through its data notifications (1,460-byte buffer), against a plain
// blocking client that sends from one thread and receives with recv into a buffer of the same
// 1,460 bytes on another. Both talk to the same echo thread; both keep at most 4 MiB in flight.
#include "Base/Os/IoSocket.h"

#include "Base/Os/Io.h"
#include "Support/Loopback.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

constexpr u32 PIECE = 64 * 1024;
// 64 pieces. The senders test the window before a whole piece, so the bytes not yet echoed can
// reach WINDOW + PIECE - 1, or 4,259,839.
constexpr u64 WINDOW = 4u << 20;

// Accepts connections one after another and sends back what each one sends.
class CEchoServer {
public:
    CEchoServer() {
        m_fd = vytest::LoopbackSocket(4, &m_port);
        // Started last, because Run reads m_fd as soon as it begins.
        m_thread = std::thread([this] { Run(); });
    }
    ~CEchoServer() {
        // The shutdown makes a waiting accept fail, which ends Run. Run gets back to accept only
        // when its current client is finished, so a connection left open would hold up the join.
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    u16 Port() const { return m_port; }

private:
    void Run() {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            int conn = accept(m_fd, nullptr, nullptr);
            if (conn < 0)
                return;
            // One client is served until its recv reports a close (0) or an error (negative); the
            // next waits to be accepted until then. Each benchmark iteration therefore has to
            // close its connection.
            for (;;) {
                ssize_t got = recv(conn, buffer.data(), buffer.size(), 0);
                if (got <= 0)
                    break;
                for (ssize_t sent = 0; sent < got;) {
                    // send may take only part of the data, so the loop goes on from where it
                    // stopped. MSG_NOSIGNAL turns a write to a closed peer into an error return,
                    // where SIGPIPE would end the process.
                    ssize_t put = send(conn, buffer.data() + sent, (size_t)(got - sent), MSG_NOSIGNAL);
                    if (put <= 0)
                        break;
                    sent += put;
                }
            }
            close(conn);
        }
    }

    int         m_fd;
    u16         m_port;
    std::thread m_thread;
};

CEchoServer& Echo() {
    static CEchoServer s_echo;
    return s_echo;
}

// Shared between OursNotify, which writes it as events arrive, and the benchmark thread, which
// polls it. It holds one connection at a time and is reset before each connect.
struct OursState {
    std::atomic<NtSocket*> sock{nullptr};
    std::atomic<u64>       received{0};
    std::atomic<bool>      gone{false};
};
OursState s_ours;

u32 OursNotify(NtSocket* sock, u32 code, const void* record, u32) {
    switch (code) {
        case IO_SOCKET_NOTIFY_CONNECTED:
            s_ours.sock.store(sock, std::memory_order_release);
            return 1;
        case IO_SOCKET_NOTIFY_READ: {
            auto* read = static_cast<IoSocketReadRecord*>(const_cast<void*>(record));
            // The whole record is marked as taken; its bytes are counted but not compared with
            // what was sent.
            read->consumed = read->bytes;
            s_ours.received.fetch_add(read->bytes, std::memory_order_release);
            return 1;
        }
        case IO_SOCKET_NOTIFY_DISCONNECTED:
            // Deleting comes before the store to gone, since that store lets the benchmark thread
            // go on to reset the state and connect again.
            IoSocketDelete(sock);
            s_ours.gone.store(true, std::memory_order_release);
            return 0;
        default:
            // Any other code counts as the end of the attempt. The connect wait then stops with
            // sock still null and reports the error.
            s_ours.gone.store(true, std::memory_order_release);
            return 0;
    }
}

void BM_SocketLoopback_ours(benchmark::State& state) {
    const u64 total = (u64)state.range(0) << 20;
    std::vector<char> piece(PIECE, 'v');
    u64 echoed = 0;
    for (auto _ : state) {
        // Reset before connecting, as a notification may come at any time afterwards. A pointer
        // left from the last iteration would end the wait below with a deleted socket.
        s_ours.sock.store(nullptr);
        s_ours.received.store(0);
        s_ours.gone.store(false);
        NetAddress remote = {};
        remote.family = NET_ADDRESS_FAMILY_IPV4;
        remote.port = htons(Echo().Port());
        remote.address = htonl(INADDR_LOOPBACK);
        u32 cancelId;
        IoSocketConnect(&cancelId, &remote, OursNotify, 1, nullptr, 0, 5000, 0, 0, 0, 0);
        NtSocket* sock;
        while (!(sock = s_ours.sock.load(std::memory_order_acquire)) && !s_ours.gone.load())
            std::this_thread::yield();
        if (!sock) {
            state.SkipWithError("connect failed");
            return;
        }
        IoSocketSetNoDelay(sock, 0);
        for (u64 sent = 0; sent < total;) {
            // sent already includes all that was handed over, and the server returns no more than
            // it received, so the unsigned difference does not wrap.
            if (sent - s_ours.received.load(std::memory_order_acquire) >= WINDOW) {
                std::this_thread::yield();
                continue;
            }
            u32 bytes = total - sent < PIECE ? (u32)(total - sent) : PIECE;
            // piece is not changed after it is filled, so every send can use the same bytes.
            IoSocketSend(sock, piece.data(), bytes);
            sent += bytes;
        }
        // Closing before the whole echo is back would cut it short.
        while (s_ours.received.load(std::memory_order_acquire) < total)
            std::this_thread::yield();
        echoed = s_ours.received.load(std::memory_order_acquire);
        IoSocketClose(sock);
        // Without this wait, the old connection's last notification could set gone after the next
        // iteration has cleared it.
        while (!s_ours.gone.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * total));
    BenchSetCheck(state, std::to_string(echoed) + " bytes echoed back");
}

void BM_SocketLoopback_blocking(benchmark::State& state) {
    const u64 total = (u64)state.range(0) << 20;
    std::vector<char> piece(PIECE, 'v');
    u64 echoed = 0;
    for (auto _ : state) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(Echo().Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
            state.SkipWithError("connect failed");
            return;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::atomic<u64> received{0};
        // Sending has its own thread because a blocking client that only sent could stall: with
        // its echo unread, the buffers fill both ways and neither end can go on.
        std::thread sender([&] {
            for (u64 sent = 0; sent < total;) {
                if (sent - received.load(std::memory_order_acquire) >= WINDOW) {
                    std::this_thread::yield();
                    continue;
                }
                u32 bytes = total - sent < PIECE ? (u32)(total - sent) : PIECE;
                for (u32 done = 0; done < bytes;) {
                    ssize_t put = send(fd, piece.data() + done, bytes - done, MSG_NOSIGNAL);
                    if (put <= 0)
                        return;
                    done += (u32)put;
                }
                sent += bytes;
            }
        });
        char buffer[IO_SOCKET_BUFFER_BYTES];
        // Relaxed is enough here, as this thread is the only one that writes the counter.
        while (received.load(std::memory_order_relaxed) < total) {
            ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            received.fetch_add((u64)got, std::memory_order_release);
        }
        // The sender uses fd and received by reference, so it must finish before the socket is
        // closed and the counter goes out of scope.
        sender.join();
        echoed = received.load();
        // Linger on with zero seconds makes close reset the connection, so repeated iterations
        // leave no ports in TIME_WAIT. After a full run nothing is lost, as the whole echo has
        // been read.
        linger abortive = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
        close(fd);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * total));
    BenchSetCheck(state, std::to_string(echoed) + " bytes echoed back");
}

}  // namespace

// 256 MiB an iteration, 4,096 full pieces. Wall time is used because much of the work happens on
// threads other than the benchmark's.
BENCHMARK(BM_SocketLoopback_ours)->Name("SocketLoopback/ours")->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SocketLoopback_blocking)
    ->Name("SocketLoopback/blocking")
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
