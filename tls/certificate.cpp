#include "platform/print.h"
#include "tls/stream.h"

#include <cstring>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>

const char16_t* const tls_cer_file_1 = u"localhost.pem";
const char16_t* const tls_cer_file_2 = u"kinetrope.local.pem";

namespace {

constexpr size_t path_units = 65536;

char16_t tls_cer[path_units];
char16_t tls_key[path_units];
char tls_cer_utf8[path_units];
char tls_key_utf8[path_units];

// Replaces the held path; one that does not fit leaves it empty.
void hold_path(char16_t (&held)[path_units], const char16_t* path, const char* format) {
    std::memset(held, 0, sizeof held);
    size_t length = std::char_traits<char16_t>::length(path);
    if (length + 1 > path_units) {
        win::nprint(win::std_stream::out, format, static_cast<unsigned>(length),
                    static_cast<unsigned>(path_units - 1));
        return;
    }
    std::memcpy(held, path, (length + 1) * sizeof(char16_t));
}

int refuse() {
    // What the library recorded about the failure must not be read later as the cause of an
    // unrelated failure on this thread.
    ERR_clear_error();
    return -1;
}

void warn_when_expired() {
    X509* certificate = SSL_CTX_get0_certificate(ssl_ctx_server);
    if (certificate == nullptr)
        return;
    const ASN1_TIME* not_after = X509_get0_notAfter(certificate);
    if (not_after == nullptr)
        return;
    int days = 0;
    int seconds = 0;
    if (ASN1_TIME_diff(&days, &seconds, nullptr, not_after) && days <= 0 && seconds <= 0)
        win::wprint(win::std_stream::out, L"certificate expired %i days ago\n\n", -days);
}

bool pair_loads(SSL_CTX* context, const char* cer, const char* key) {
    return context != nullptr && SSL_CTX_use_certificate_chain_file(context, cer) > 0 &&
           SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) > 0 &&
           SSL_CTX_check_private_key(context) != 0;
}

// Held for the process like the server's context, with its security level.
SSL_CTX* scratch_context() {
    static SSL_CTX* scratch = [] {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (context != nullptr)
            SSL_CTX_set_security_level(context, SSL_CTX_get_security_level(ssl_ctx_server));
        return context;
    }();
    return scratch;
}

} // namespace

int stream_t::load_cer(const char16_t* cer_path, const char16_t* key_path) {
    if (cer_path != nullptr)
        hold_path(tls_cer, cer_path, "q_tls_t::load_cer()  tls_cer too long  %u/%u\n");
    if (key_path != nullptr)
        hold_path(tls_key, key_path, "q_tls_t::load_cer()  tls_key too long  %u/%u\n");
    if (ssl_ctx_server == nullptr)
        return -1;
    if (utf16_to_utf8(tls_cer_utf8, tls_cer) == 0 || utf16_to_utf8(tls_key_utf8, tls_key) == 0)
        return -1;
    // A pair is tried on a scratch context first: loading a bad pair into the server's context
    // would replace a good pair loaded before it, and TLS would be announced but fail.
    if (!pair_loads(scratch_context(), tls_cer_utf8, tls_key_utf8))
        return refuse();
    if (!pair_loads(ssl_ctx_server, tls_cer_utf8, tls_key_utf8))
        return refuse();
    tls_enabled = 1;
    warn_when_expired();
    return 0;
}
