// The far end of a TLS connection: an OpenSSL client on a plain blocking socket.
#pragma once

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>

struct tls_client {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;

    explicit tls_client(int fd, int max_version = 0) {
        context = SSL_CTX_new(TLS_client_method());
        if (max_version != 0)
            SSL_CTX_set_max_proto_version(context, max_version);
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
    }
    ~tls_client() {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    tls_client(const tls_client&) = delete;
    tls_client& operator=(const tls_client&) = delete;

    bool connect() {
        bool connected = SSL_connect(ssl) == 1;
        ERR_clear_error();
        return connected;
    }
    void write(const std::string& bytes) {
        size_t written = 0;
        ASSERT_EQ(SSL_write_ex(ssl, bytes.data(), bytes.size(), &written), 1);
        ASSERT_EQ(written, bytes.size());
    }
    // Reads until count bytes of plaintext arrived or the connection ended.
    std::string read(size_t count) {
        std::string bytes(count, '\0');
        size_t got = 0;
        while (got < count) {
            size_t n = 0;
            if (SSL_read_ex(ssl, bytes.data() + got, count - got, &n) != 1)
                break;
            got += n;
        }
        ERR_clear_error();
        bytes.resize(got);
        return bytes;
    }
    // Bytes of ciphertext the client has received so far.
    uint64_t bytes_received() const { return BIO_number_read(SSL_get_rbio(ssl)); }
};
