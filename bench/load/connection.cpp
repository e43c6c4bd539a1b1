#include "connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

connection::~connection() {
    close();
}

connection::connection(connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), ssl_(std::exchange(other.ssl_, nullptr)) {}

connection& connection::operator=(connection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        ssl_ = std::exchange(other.ssl_, nullptr);
    }
    return *this;
}

void connection::close() {
    if (ssl_ != nullptr)
        SSL_free(ssl_);
    ssl_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool connection::connect_tcp(std::uint16_t port, std::string& error) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // A browser's WebSocket sends each message at once; so does every client here.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "connect 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool connection::start_tls(SSL_CTX* ctx, std::string& error) {
    ssl_ = SSL_new(ctx);
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1 ||
        SSL_set_tlsext_host_name(ssl_, "localhost") != 1) {
        error = "SSL_new/SSL_set_fd failed";
        return false;
    }
    int r = SSL_connect(ssl_);
    if (r != 1) {
        error =
            "TLS handshake failed (SSL_get_error " + std::to_string(SSL_get_error(ssl_, r)) + ")";
        return false;
    }
    return true;
}

bool connection::set_nonblocking(std::string& error) {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = std::string("fcntl O_NONBLOCK: ") + std::strerror(errno);
        return false;
    }
    return true;
}

long connection::write_some(const void* data, std::size_t size) {
    if (ssl_ != nullptr) {
        std::size_t written = 0;
        if (SSL_write_ex(ssl_, data, size, &written) == 1)
            return static_cast<long>(written);
        int e = SSL_get_error(ssl_, 0);
        return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ ? 0 : -1;
    }
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n >= 0)
        return n;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

long connection::read_some(void* data, std::size_t size) {
    if (ssl_ != nullptr) {
        std::size_t got = 0;
        if (SSL_read_ex(ssl_, data, size, &got) == 1)
            return static_cast<long>(got);
        int e = SSL_get_error(ssl_, 0);
        return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }
    ssize_t n = ::recv(fd_, data, size, 0);
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    return -1;
}

bool connection::write_all(const void* data, std::size_t size) {
    auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        long n = write_some(p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string connection::tls_description() const {
    if (ssl_ == nullptr)
        return {};
    return std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_);
}
