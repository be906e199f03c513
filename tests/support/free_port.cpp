#include "tests/support/free_port.h"

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

int free_tcp_port()
{
    const int base = 30000 + static_cast<int>(getpid() % 500) * 20;
    for (int port = base; port < base + 20; ++port) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0)
            return 0;
        // As a server opens its port: one left in TIME_WAIT by an earlier test is free.
        const int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool free = bind(s, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0 && listen(s, 1) == 0;
        close(s);
        if (free)
            return port;
    }
    return 0;
}

} // namespace test_support
