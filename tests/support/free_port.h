#pragma once
// A TCP port for a test's server to open.

namespace test_support {

// A port where nobody listens now, just given back by a listener of this process's own; 0
// when none was found. Each test process searches from its own place, so tests running side
// by side do not take one port.
int free_tcp_port();

} // namespace test_support
