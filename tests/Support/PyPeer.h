// A Python program running beside a test as a network peer on loopback (a script given as text,
// or a peer of tests/Support/peers): started with its
// arguments, it prints lines on its standard output (the first usually the port it listens
// on) and is killed when the test no longer needs it. Every read has a time limit.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace vytest {

class PyPeer {
public:
    PyPeer() = default;
    PyPeer(const PyPeer&) = delete;
    PyPeer& operator=(const PyPeer&) = delete;
    ~PyPeer() { Stop(); }

    // Starts python3 -I with the script and args; false (with a test failure) when it cannot.
    bool Start(const std::string& script, const std::vector<std::string>& args = {}) {
        static int s_count = 0;
        m_path = testing::TempDir() + "peer_" + std::to_string(getpid()) + "_" + std::to_string(++s_count) + ".py";
        {
            std::ofstream file(m_path);
            file << script;
        }
        return Run(m_path, args);
    }

    // Starts python3 -I with a script file of the tree (tests/Support/peers) and args.
    bool StartFile(const std::string& path, const std::vector<std::string>& args = {}) { return Run(path, args); }

private:
    bool Run(const std::string& path, const std::vector<std::string>& args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) < 0) {
            ADD_FAILURE() << "pipe";
            return false;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            // The system's interpreter, which sees the Debian packages (aiosmtpd) that scripts/setup installs.
            const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
            std::vector<std::string> all = {python, "-I", path};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& arg : all)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execvp(python, argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        if (m_pid < 0) {
            ADD_FAILURE() << "fork";
            return false;
        }
        return true;
    }

public:
    // The next line of output without its line end; empty after timeoutMs or at the end.
    std::string ReadLine(int timeoutMs = 10000) {
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            int spent = (int)((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
            if (m_out < 0 || spent >= timeoutMs)
                return "";
            pollfd fd = {m_out, POLLIN, 0};
            if (poll(&fd, 1, timeoutMs - spent) <= 0)
                continue;
            char buf[4096];
            ssize_t got = read(m_out, buf, sizeof(buf));
            if (got <= 0) {
                close(m_out);
                m_out = -1;
                continue;
            }
            m_pending.append(buf, (size_t)got);
        }
    }

    // Waits up to timeoutMs for the program to end; its exit status, or -1 (then it is killed).
    int Wait(int timeoutMs) {
        for (int waited = 0; m_pid > 0; waited += 10) {
            int status;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (waited >= timeoutMs)
                break;
            usleep(10000);
        }
        Stop();
        return -1;
    }

    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_out >= 0) {
            close(m_out);
            m_out = -1;
        }
        if (!m_path.empty()) {
            unlink(m_path.c_str());
            m_path.clear();
        }
    }

private:
    pid_t       m_pid = -1;
    int         m_out = -1;
    std::string m_path;
    std::string m_pending;
};

// A TCP peer on 127.0.0.1 (first line: its port). Modes:
//   echo       every connection, on its own thread, sends back what it receives
//   slow N     one connection: reads N bytes in 64 KiB pieces with a pause after each 1 MiB,
//              then prints "<bytes> <sha256 hex>" and closes
//   send N     one connection: sends N bytes of 0..255 repeating, then waits for the close
// The program ends on its own after 60 seconds at the latest.
inline const char* const PY_SOCKET_PEER = R"PY(
import hashlib, socket, sys, threading, time, os
threading.Timer(60, lambda: os._exit(3)).start()
mode = sys.argv[1]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(64)
print(server.getsockname()[1], flush=True)

def echo(conn):
    with conn:
        try:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                conn.sendall(data)
        except OSError:
            return

if mode == "echo":
    while True:
        conn, _ = server.accept()
        threading.Thread(target=echo, args=(conn,), daemon=True).start()
elif mode == "slow":
    total = int(sys.argv[2])
    conn, _ = server.accept()
    digest = hashlib.sha256()
    got = 0
    since_pause = 0
    while got < total:
        data = conn.recv(65536)
        if not data:
            break
        digest.update(data)
        got += len(data)
        since_pause += len(data)
        if since_pause >= 1 << 20:
            since_pause = 0
            time.sleep(0.01)
    print(got, digest.hexdigest(), flush=True)
    conn.close()
elif mode == "send":
    total = int(sys.argv[2])
    conn, _ = server.accept()
    block = bytes(range(256)) * 256
    sent = 0
    while sent < total:
        piece = block[: min(len(block), total - sent)]
        conn.sendall(piece)
        sent += len(piece)
    conn.settimeout(20)
    try:
        conn.recv(1)
    except OSError:
        pass
    print("done", flush=True)
elif mode == "halfclose":
    # Small buffers, so that little can be on the way: once the other side has begun to send, lets
    # its data pile up, ends its own sending, then reads until the end (or a reset) and tells how
    # much came and its digest.
    total = int(sys.argv[2])
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    conn, _ = server.accept()
    conn.recv(1, socket.MSG_PEEK)  # the other side has begun to send
    time.sleep(0.5)
    conn.shutdown(socket.SHUT_WR)
    print("shut", flush=True)
    digest = hashlib.sha256()
    got = 0
    try:
        while got < total:
            data = conn.recv(65536)
            if not data:
                break
            digest.update(data)
            got += len(data)
    except OSError:
        pass
    print(got, digest.hexdigest(), flush=True)
    conn.close()
elif mode == "hold":
    # Takes the connection and never reads from it.
    conn, _ = server.accept()
    print("held", flush=True)
    time.sleep(50)
)PY";

}  // namespace vytest
