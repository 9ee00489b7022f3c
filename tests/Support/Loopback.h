// A TCP socket on 127.0.0.1 at a port the system picks, for peers and probes on loopback.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vytest {

// Bound to 127.0.0.1 port 0 and, with a backlog of 0 or more, listening; the port it got goes
// to *port. -1 when any step fails.
inline int LoopbackSocket(int backlog, uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 || (backlog >= 0 && listen(fd, backlog) < 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) < 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace vytest
