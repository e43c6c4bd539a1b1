#include "tls/stream.h"

#include "platform/last_error.h"
#include "platform/winsock.h"
#include "tls/engine.h"

#include <thread>

void stream_t::construct() {
    lock.create(false, true);
    send_turn.create(false, true);
}

void stream_t::take_lock() {
    lock.wait();
}

void stream_t::give_lock() {
    lock.set();
}

win::SOCKET stream_t::enter_socket(SSL* held) {
    sock_users.fetch_add(1);
    win::SOCKET socket = sock.load();
    if (held != nullptr && ssl.load() != held)
        return win::INVALID_SOCKET;
    return socket;
}

void stream_t::leave_socket() {
    sock_users.fetch_sub(1);
}

int stream_t::receive(char* buffer, int size, SSL* held) {
    for (;;) {
        int r = win::recv(enter_socket(held), buffer, size, 0);
        int error = win::WSAGetLastError();
        leave_socket();
        if (r > 0)
            return r;
        sock_error = error;
        // A return of 0 is the peer's orderly close; only a failed call can have been interrupted.
        if (r == 0 || error != win::WSAEINTR)
            return r;
        win::WSASetLastError(0);
    }
}

int64_t stream_t::recv(void* buffer, uint64_t size) {
    if (ssl.load() != nullptr)
        return recv_tls(static_cast<uint8_t*>(buffer), size);
    return receive(static_cast<char*>(buffer), call_count(size), nullptr);
}

int64_t stream_t::send(const void* data, uint64_t size) {
    if (ssl.load() != nullptr)
        return send_tls(static_cast<const uint8_t*>(data), size);
    const char* next = static_cast<const char*>(data);
    uint64_t left = size;
    // One socket send carries at most a 32-bit count; larger data leaves in as many as it needs.
    do {
        int r = send_whole(next, call_count(left), nullptr);
        if (r <= 0)
            return r;
        next += r;
        left -= static_cast<uint64_t>(r);
    } while (left > 0);
    return static_cast<int64_t>(size);
}

int64_t stream_t::send_at_once(const void* data, uint64_t size) {
    // A record, once encrypted, must leave whole: the room is asked for before the engine runs.
    if (ssl.load() != nullptr)
        return has_send_room() ? send_tls(static_cast<const uint8_t*>(data), size) : 0;
    const char* bytes = static_cast<const char*>(data);
    int count = call_count(size);
    int r = win::send_if_room(enter_socket(nullptr), bytes, count);
    int error = win::WSAGetLastError();
    leave_socket();
    if (r == win::SOCKET_ERROR) {
        if (error == win::WSAEWOULDBLOCK)
            return 0;
        send_error = error;
        return r;
    }
    // The room ran out within the data: the rest follows as any send, so the frame stays whole.
    if (r < count) {
        int rest = send_whole(bytes + r, count - r, nullptr);
        if (rest <= 0)
            return rest;
    }
    return count;
}

bool stream_t::has_send_room() {
    win::WSAPOLLFD watched{enter_socket(nullptr), win::opt::pollwrnorm, 0};
    bool room = watched.fd != win::INVALID_SOCKET && win::WSAPoll(&watched, 1, 0) == 1 &&
                (watched.revents & win::opt::pollwrnorm) != 0;
    leave_socket();
    return room;
}

int stream_t::send_whole(const char* data, int size, SSL* held) {
    int r = win::send(enter_socket(held), data, size, 0);
    int error = win::WSAGetLastError();
    leave_socket();
    if (r <= 0)
        send_error = error;
    return r;
}

void stream_t::close() {
    if (ssl.load() != nullptr) {
        // Taken under the lock, so that no operation can take a reference on the object after
        // the stream has let it go.
        take_lock();
        SSL* taken = ssl.exchange(nullptr);
        rbio = nullptr;
        wbio = nullptr;
        give_lock();
        if (taken != nullptr)
            drop_reference(taken);
    }
    if (sock.load() == win::INVALID_SOCKET)
        return;
    bool reset = abort.exchange(0) != 0;
    win::SOCKET taken = sock.exchange(win::INVALID_SOCKET);
    if (taken == win::INVALID_SOCKET)
        return;
    if (reset) {
        // The program itself ends this connection: the peer learns at once, and nothing
        // unsent is kept for it.
        win::linger_t at_once{1, 0};
        win::setsockopt(taken, win::opt::sol_socket, win::opt::so_linger, &at_once, sizeof at_once);
    }
    win::shutdown(taken, win::opt::sd_both);
    // The shutdown ends every call still inside on this socket at once; wait for them to leave.
    while (sock_users.load() != 0)
        std::this_thread::yield();
    win::closesocket(taken);
}

void stream_t::destroy() {
    if (lock.is_valid())
        lock.close();
    if (send_turn.is_valid())
        send_turn.close();
    abort = 1;
    close();
}
