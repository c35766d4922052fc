/*
 * Opens the gateway's listening socket and hands out its connections. listen() binds once and
 * records the port that was actually bound. accept() is then called whenever the listener is
 * readable, and each call returns one new connection as a non-blocking descriptor together with a
 * printable peer name.
 */
#include "tcpgateway.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim {

TcpGateway::~TcpGateway()
{
    if (listener >= 0)
        close(listener);
}

bool TcpGateway::listen(const std::string& address, int port, std::string& error)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // A port of 0 lets bind pick a free port; getsockname below reads back the chosen one, so
    // port() always reports the real port.
    sa.sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        error = "bad IPv4 address " + address;
        return false;
    }
    // The listener is non-blocking, so accept4 with no pending connection fails at once instead of
    // waiting, and accept() returns -1.
    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listener, 8) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        return false;
    }
    socklen_t len = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    boundPort = ntohs(sa.sin_port);
    return true;
}

int TcpGateway::accept(std::string& peer)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int fd =
        accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    const int one = 1;
    // With TCP_NODELAY each reply frame is sent as soon as it is written, not held back to be
    // merged with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    peer = std::string(text) + ":" + std::to_string(ntohs(sa.sin_port));
    return fd;
}

} // namespace devsim
