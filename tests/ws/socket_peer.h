// A connected socket pair for the stream of a ws_t: the stream writes into one end, the test
// reads what arrived at the other.
#pragma once

#include "ws/ws.h"

#include <cstdint>
#include <vector>

class socket_peer {
  public:
    // Gives one end to ws.tls (after ws.construct()); the stream closes it.
    explicit socket_peer(ws_t& ws);
    ~socket_peer();
    socket_peer(const socket_peer&) = delete;
    socket_peer& operator=(const socket_peer&) = delete;

    // Everything that has arrived so far, without waiting.
    std::vector<uint8_t> take();
    // Exactly size bytes, waiting for them.
    std::vector<uint8_t> take(size_t size);
    // Closes the reading end: the stream's next send fails.
    void hang_up();

  private:
    int fd_ = -1;
};
