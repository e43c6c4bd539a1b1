/*
 * Creates the server's single TLS context and holds it with the flag that says TLS is usable. When
 * creation fails, setup reports it and leaves the context null, so load_cer refuses every pair.
 */
#include "platform/print.h"
#include "tls/stream.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

SSL_CTX* ssl_ctx_server = nullptr;
std::atomic<uint8_t> tls_enabled{0};

namespace {

constexpr const char* cipher_list =
    "CHACHA20:ECDHE+AESGCM:ECDHE+SHA384:ECDHE+SHA1:!CAMELLIA:!AES128";
constexpr const char* cipher_suites = "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384";

} // namespace

void tls_server_context_setup() {
    win::wprint(win::std_stream::out, L"%hs\n", OpenSSL_version(OPENSSL_VERSION));
    ssl_ctx_server = SSL_CTX_new(TLS_server_method());
    if (ssl_ctx_server == nullptr) {
        win::wprint(win::std_stream::out, L"cannot create server SSL context\n\n");
        return;
    }
    SSL_CTX_set_min_proto_version(ssl_ctx_server, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ssl_ctx_server, cipher_list);
    SSL_CTX_set_ciphersuites(ssl_ctx_server, cipher_suites);
    SSL_CTX_set_options(ssl_ctx_server, SSL_OP_CIPHER_SERVER_PREFERENCE);
    // load_cer's scratch context copies this level when it is first made, so a pair it accepts is
    // judged as this context will judge it.
    SSL_CTX_set_security_level(ssl_ctx_server, 2);
}
