// The connection stream of a slot: a socket, optionally carrying a TLS session over two memory
// BIOs, shared by the slot's reader and writer threads.
#pragma once

#include "platform/event.h"
#include "platform/win_types.h"

#include <atomic>
#include <cstdint>

typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct ssl_ctx_st SSL_CTX;

struct stream_t {
    std::atomic<SSL*> ssl{nullptr};
    std::atomic<int32_t> refs{0};
    win::event_t lock;
    std::atomic<BIO*> rbio{nullptr};
    std::atomic<BIO*> wbio{nullptr};
    std::atomic<win::SOCKET> last_sock{win::INVALID_SOCKET};
    std::atomic<win::SOCKET> sock{win::INVALID_SOCKET};
    std::atomic<uint8_t> abort{0};
    std::atomic<int32_t> sock_error{0};
    std::atomic<int32_t> send_error{0};
    std::atomic<int32_t> tls_error{0};
    uint8_t* p_recv = nullptr;
    uint64_t p_recv_size = 0;
    // Held by one TLS send from its first SSL_write to its last socket send, so that encrypted
    // records leave in the order the engine made them even when two threads send at once.
    win::event_t send_turn;
    // Threads inside a socket call on `sock`: close releases the descriptor only once none is, so
    // that it can never be handed to another connection under a call still using it.
    std::atomic<int32_t> sock_users{0};

    // Slot construction, once on a fresh stream (the values are the initialisers above): the lock
    // and the send turn are created signalled.
    void construct();
    int64_t recv(void* buffer, uint64_t size);
    int64_t send(const void* data, uint64_t size);
    // send, when the socket takes the data without waiting for the peer to read: 0 when nothing
    // was sent because it would have had to wait.
    int64_t send_at_once(const void* data, uint64_t size);
    void close();
    void destroy();

    // Starts a TLS session on the socket and runs its handshake. `first` holds the bytes of the
    // ClientHello already read from the socket, which the engine takes before reading on.
    int open_server(const uint8_t* first = nullptr, int first_size = 0);
    int handshake(const uint8_t* first = nullptr, int first_size = 0);

    // Loads a PEM chain and key (null keeps the path held now); 0 when TLS is usable.
    static int load_cer(const char16_t* cer_path, const char16_t* key_path);

    // The pieces the operations are made of.
    void take_lock();
    void give_lock();
    // The socket for one call, counted in sock_users until leave_socket. With a TLS object held,
    // INVALID_SOCKET once that object is no longer the stream's: the connection it belongs to
    // has been closed, and `sock` may already be the next one's.
    win::SOCKET enter_socket(SSL* held);
    void leave_socket();
    // One socket receive, retried while the call was only interrupted.
    int receive(char* buffer, int size, SSL* held);
    // One socket send of the whole span; send_error is set when it fails.
    int send_whole(const char* data, int size, SSL* held);
    // With the lock held: the object in `ssl` with a reference taken on it, or null when there is
    // no session or it is being closed.
    SSL* take_reference();
    // Drops a reference on the object taken by take_reference; the last holder frees it.
    void drop_reference(SSL* held);
    // Whether the socket takes a small send now, without waiting for the peer to read.
    bool has_send_room();
    int64_t recv_tls(uint8_t* buffer, uint64_t size);
    int64_t send_tls(const uint8_t* data, uint64_t size);
};

// The two certificate file names, tried in this order.
extern const char16_t* const tls_cer_file_1;
extern const char16_t* const tls_cer_file_2;

extern SSL_CTX* ssl_ctx_server;
extern std::atomic<uint8_t> tls_enabled;

// Prints the library's version line and creates and configures ssl_ctx_server.
void tls_server_context_setup();

// UTF-16 to UTF-8 into a 65536-byte buffer; the bytes written before the NUL, or 0.
uint64_t utf16_to_utf8(char* out, const char16_t* text);
