/*
 * Runs the echo peer: start binds a loopback listener on a kernel-chosen port and starts an
 * acceptor thread, which gives every accepted connection a thread running serve. Sessions live in
 * a std::list guarded by mutex_, so a serving thread can keep a reference to its own entry while
 * others are added or spliced out. The acceptor joins and closes finished sessions before adding
 * the next.
 */
#include "echo_peer.h"

#include "proc_stats.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

echo_peer::echo_peer(std::size_t command_size, std::string reply)
    : command_size_(command_size), reply_(std::move(reply)) {}

echo_peer::~echo_peer() {
    // Shutting down the listener makes the blocked accept4 fail, so accept_loop returns and
    // sessions_ stops growing before it is walked.
    if (listen_fd_ >= 0)
        ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (auto& s : sessions_)
            ::shutdown(s.fd, SHUT_RDWR);
    }
    // Joined outside the lock, since each serve takes mutex_ as it ends and would otherwise never
    // finish.
    for (auto& s : sessions_) {
        s.thread.join();
        ::close(s.fd);
    }
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}

bool echo_peer::start(std::string& error) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = std::string("echo peer: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

std::int64_t echo_peer::cpu_ns() const {
    std::lock_guard lock(mutex_);
    std::int64_t total = 0;
    for (const auto& s : sessions_) {
        // A zero tid means the thread has not recorded itself yet or has ended; negative readings
        // are left out, so only live serving threads add up.
        std::int64_t t = s.tid != 0 ? thread_cpu_ns(s.tid) : 0;
        if (t > 0)
            total += t;
    }
    return total;
}

void echo_peer::accept_loop() {
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reap_finished();
        std::lock_guard lock(mutex_);
        // List elements do not move, so the reference captured by the thread stays valid until
        // reap_finished splices the entry out.
        session& s = sessions_.emplace_back();
        s.fd = fd;
        s.thread = std::thread([this, &s] { serve(s); });
    }
}

void echo_peer::reap_finished() {
    std::list<session> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            auto next = std::next(it);
            if (it->finished)
                done.splice(done.end(), sessions_, it);
            it = next;
        }
    }
    for (auto& s : done) {
        s.thread.join();
        ::close(s.fd);
    }
}

void echo_peer::serve(session& s) {
    {
        std::lock_guard lock(mutex_);
        s.tid = ::gettid();
    }
    unsigned char buf[4096];
    std::size_t held = 0;
    for (;;) {
        ssize_t got = ::recv(s.fd, buf, sizeof buf, 0);
        if (got <= 0)
            break;
        held += static_cast<std::size_t>(got);
        // A command split over two reads is answered once, after its last byte.
        if (held >= command_size_) {
            // One reply per read however many commands it completes, keeping the remainder: with
            // 20-byte commands a 45-byte read sends one reply and holds 5.
            held %= command_size_;
            if (::send(s.fd, reply_.data(), reply_.size(), MSG_NOSIGNAL) < 0)
                break;
        }
    }
    std::lock_guard lock(mutex_);
    // Cleared under the lock so cpu_ns stops reading this thread before the reaper can join it.
    s.tid = 0;
    s.finished = true;
}
