#pragma once

// The serial-to-Ethernet gateway: a listening TCP socket whose connections carry raw RTU
// frames in both directions, without any header.

#include <string>

namespace devsim {

class TcpGateway
{
public:
    TcpGateway() = default;
    ~TcpGateway();
    TcpGateway(const TcpGateway&) = delete;
    TcpGateway& operator=(const TcpGateway&) = delete;

    bool listen(const std::string& address, int port, std::string& error);
    int fd() const { return listener; }
    int port() const { return boundPort; }
    // A new connection, non-blocking, or -1; `peer` names it.
    int accept(std::string& peer);

private:
    int listener = -1;
    int boundPort = 0;
};

} // namespace devsim
