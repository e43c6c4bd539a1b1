// Connected TCP sockets over the loopback interface, and raw socket helpers for the far end.
#pragma once

#include "tests/support/wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Both ends of one accepted loopback connection; the ends still open are closed on destruction.
struct loopback_pair {
    int server = -1; // the accepted end, handed to the stream
    int client = -1; // the far end, driven by the test

    loopback_pair() {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(server, 0);
        ::close(listener);
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        limit_receive_waits(client);
    }
    ~loopback_pair() {
        close_client();
        if (server >= 0 && owns_server)
            ::close(server);
    }
    loopback_pair(const loopback_pair&) = delete;
    loopback_pair& operator=(const loopback_pair&) = delete;

    // The stream closes the server end itself once it has been handed over.
    int hand_over() {
        owns_server = false;
        return server;
    }
    void close_client() {
        if (client >= 0)
            ::close(client);
        client = -1;
    }
    // Closes the far end with a reset instead of an orderly close.
    void reset_client() {
        linger at_once{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
        close_client();
    }
    void write_client(const std::string& bytes) const {
        ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads until the far end has count bytes or the connection ends.
    std::string read_client(size_t count) const {
        std::string bytes(count, '\0');
        size_t got = 0;
        while (got < count) {
            ssize_t n = ::recv(client, bytes.data() + got, count - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    // What the far end's next receive reports: bytes read, 0 for an orderly end, -errno.
    ssize_t client_receive_result() const {
        char byte = 0;
        ssize_t n = ::recv(client, &byte, 1, 0);
        return n < 0 ? -errno : n;
    }

    // The far end's TCP state (TCP_CLOSE_WAIT after an orderly end, TCP_CLOSE after a reset).
    int client_tcp_state() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        EXPECT_EQ(::getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &length), 0);
        return info.tcpi_state;
    }

  private:
    bool owns_server = true;
};
