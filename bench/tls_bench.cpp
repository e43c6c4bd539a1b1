// TLS handshake time, and one command's round trip over TLS next to plain, on loopback.
#include "platform/print.h"
#include "tls/stream.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The server context the program builds, with a certificate made here.
void set_up_server_context() {
    // The context is built once per process; later calls reuse ssl_ctx_server.
    if (ssl_ctx_server != nullptr)
        return;
    // While the setup runs, its printed output goes to /dev/null; the descriptor is set back to -1
    // before the file is closed.
    int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    win::set_print_fd(win::std_stream::out, quiet);
    tls_server_context_setup();
    win::set_print_fd(win::std_stream::out, -1);
    ::close(quiet);
    // A P-256 key and a self-signed certificate valid from one day before now to one day after;
    // version value 2 means X.509 v3.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The issuer is the subject itself, and the certificate is signed with its own key.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    SSL_CTX_use_certificate(ssl_ctx_server, certificate);
    SSL_CTX_use_PrivateKey(ssl_ctx_server, key);
    // The context keeps its own references, so the local ones are released.
    X509_free(certificate);
    EVP_PKEY_free(key);
}

// A connected loopback pair: the listener binds port 0 so the kernel picks a free port, which
// getsockname reads back; TCP_NODELAY keeps small writes from being held back.
struct connection {
    int server = -1;
    int client = -1;
    connection() {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // Only the client descriptor is closed here.
    ~connection() { ::close(client); }
};

struct client_side {
    // A default client context does not verify the peer, so the self-signed certificate does not
    // stop the handshake.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = nullptr;
    explicit client_side(int fd) {
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
    }
    ~client_side() {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
};

// The server's stream of one slot, with its handshake buffer.
struct server_side {
    stream_t stream;
    uint8_t handshake_buffer[4096];
    // The server stream receives its handshake input into this slot's own buffer.
    explicit server_side(int fd) {
        stream.construct();
        stream.last_sock = stream.sock = fd;
        stream.p_recv = handshake_buffer;
        stream.p_recv_size = sizeof handshake_buffer;
    }
    ~server_side() { stream.destroy(); }
};

void tls_handshake(benchmark::State& state) {
    set_up_server_context();
    for (auto _ : state) {
        // Every iteration builds a new socket pair and both TLS ends, so the time includes connect
        // and accept as well as the handshake.
        connection sockets;
        server_side server(sockets.server);
        client_side client(sockets.client);
        // A handshake needs both ends to progress, so the client runs on its own thread while
        // open_server blocks on this one.
        std::thread far_end([&] { SSL_connect(client.ssl); });
        int opened = server.stream.open_server();
        far_end.join();
        if (opened != 0)
            state.SkipWithError("handshake failed");
        server.stream.close();
    }
}
BENCHMARK(tls_handshake)->UseRealTime();

// One command message in, one "OK\r\n" reply out, as the reader and writer of a slot see them.
void round_trip(benchmark::State& state) {
    // Argument 0 is plain TCP, 1 is TLS.
    const bool over_tls = state.range(0) != 0;
    set_up_server_context();
    connection sockets;
    server_side server(sockets.server);
    client_side client(sockets.client);
    if (over_tls) {
        std::thread far_end([&] { SSL_connect(client.ssl); });
        int opened = server.stream.open_server();
        far_end.join();
        if (opened != 0) {
            state.SkipWithError("handshake failed");
            return;
        }
    }
    // The echo thread answers each message with OK until recv returns nothing or fails.
    std::thread served([&] {
        char message[256];
        while (server.stream.recv(message, sizeof message) > 0)
            if (server.stream.send("OK\r\n", 4) != 4)
                break;
    });
    const char command[] = "touchmove 12,-7";
    char reply[4];
    for (auto _ : state) {
        if (over_tls) {
            SSL_write(client.ssl, command, sizeof command - 1);
            size_t got = 0;
            size_t n = 0;
            // The loop runs until all four reply bytes have arrived; a failed read stops it short.
            while (got < sizeof reply &&
                   SSL_read_ex(client.ssl, reply + got, sizeof reply - got, &n))
                got += n;
        } else {
            ::send(sockets.client, command, sizeof command - 1, MSG_NOSIGNAL);
            size_t got = 0;
            // Plain recv may return part of the reply, so it loops for the rest; end of stream or
            // an error ends it.
            while (got < sizeof reply) {
                ssize_t n = ::recv(sockets.client, reply + got, sizeof reply - got, 0);
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
        }
        benchmark::DoNotOptimize(reply);
    }
    ::shutdown(sockets.client, SHUT_WR);
    // The client's SHUT_WR makes the server's recv see end of stream, so the echo thread ends
    // before the join.
    served.join();
    // Clears the OpenSSL error queue left by the shutdown so it does not carry into the next run.
    ERR_clear_error();
}
BENCHMARK(round_trip)->Arg(0)->Arg(1)->ArgName("tls")->UseRealTime();

} // namespace
