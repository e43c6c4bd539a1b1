// The connection stream of a slot: a socket, optionally carrying a TLS session over two memory
// BIOs, shared by the slot's reader and writer threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/event.h"
#include "platform/win_types.h"

typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct ssl_ctx_st SSL_CTX;

struct q_tls_t {
    std::atomic<SSL*> ssl{nullptr};
    std::atomic<int32_t> refs{0};
    win::event_pair_t lock;
    std::atomic<BIO*> rbio{nullptr};
    std::atomic<BIO*> wbio{nullptr};
    std::atomic<win::SOCKET> so_last{win::INVALID_SOCKET};
    std::atomic<win::SOCKET> so{win::INVALID_SOCKET};
    std::atomic<uint8_t> abort{0};
    std::atomic<int32_t> so_error{0};
    std::atomic<int32_t> send_error{0};
    std::atomic<int32_t> tls_error{0};
    uint8_t* p_recv = nullptr;
    uint64_t p_recv_size = 0;

    // Slot construction: the lock is created signalled, the socket fields set to none.
    void construct();
    int64_t recv(void* buffer, uint64_t size);
    int64_t send(const void* data, uint64_t size);
    void close();
    void destroy();

    int open_server();
    int handshake();

    // Loads a PEM chain and key (null keeps the path held now); 0 when TLS is usable.
    static int load_cer(const char16_t* cer_path, const char16_t* key_path);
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
