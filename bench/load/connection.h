#pragma once

#include <cstddef>
#include <cstdint>
#include <openssl/ssl.h>
#include <string>

// One client socket to 127.0.0.1, optionally wrapped in a TLS session. Blocking while it is set
// up; non-blocking once the load runs, when reads and writes report "would block" as 0.
class connection {
  public:
    connection() = default;
    ~connection();
    connection(connection&& other) noexcept;
    connection& operator=(connection&& other) noexcept;
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    bool connect_tcp(std::uint16_t port, std::string& error);
    bool start_tls(SSL_CTX* ctx, std::string& error);
    bool set_nonblocking(std::string& error);

    // Bytes moved, 0 when the socket would block, -1 when the peer closed or the call failed.
    long write_some(const void* data, std::size_t size);
    long read_some(void* data, std::size_t size);
    bool write_all(const void* data, std::size_t size);
    // Whether the TLS session holds bytes already taken from the socket but not yet read.
    bool has_buffered() const { return ssl_ != nullptr && SSL_has_pending(ssl_) == 1; }

    int fd() const { return fd_; }
    // "TLSv1.3 TLS_AES_256_GCM_SHA384", or empty on a plain connection.
    std::string tls_description() const;

  private:
    void close();

    int fd_ = -1;
    SSL* ssl_ = nullptr;
};
