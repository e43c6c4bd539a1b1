#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// The floor: a TCP peer on its own loopback port that serves each connection with a thread of
// its own blocked in recv, as the server's readers are, and answers every read that completes
// one or more commands with one copy of the server's reply bytes, as the server answers a
// batch. What a row costs here is what loopback TCP and the wake-ups cost, and nothing else.
class echo_peer {
  public:
    echo_peer(std::size_t command_size, std::string reply);
    ~echo_peer();
    echo_peer(const echo_peer&) = delete;
    echo_peer& operator=(const echo_peer&) = delete;

    bool start(std::string& error);
    std::uint16_t port() const { return port_; }
    // CPU time of the threads serving connections now, for the floor rows.
    std::int64_t cpu_ns() const;

  private:
    struct session {
        int fd;
        pid_t tid = 0;
        bool finished = false;
        std::thread thread;
    };

    void accept_loop();
    void reap_finished();
    void serve(session& s);

    std::size_t command_size_;
    std::string reply_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::list<session> sessions_;
};
