/*
 * Checks the server side of stream_t's TLS against a real OpenSSL client over a loopback socket
 * pair. The fixture hands the server end of the pair to the stream and gives it a receive buffer,
 * and open() runs the client's connect on a thread while the stream runs open_server. The tests
 * then cover delivery of whole and split records, large sends, handshakes that fail or lack a
 * buffer, output the reader's engine makes while another thread sends, and closes that race a
 * reader or writer. Several tests rely on refs counting the open connection plus each thread
 * inside recv or send.
 */
#include "platform/winsock.h"
#include "tests/support/capture.h"
#include "tests/support/wait.h"
#include "tests/tls/loopback.h"
#include "tests/tls/server_context.h"
#include "tests/tls/tls_client.h"
#include "tls/stream.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>

namespace {

// FIONREAD gives the bytes still unread in this socket's receive queue, so 0 shows the stream has
// taken everything and a nonzero count on the client shows something was sent; a failed ioctl
// leaves 0.
int queued_bytes(int fd) {
    int count = 0;
    ioctl(fd, FIONREAD, &count);
    return count;
}

// Builds count records, each made of the tag, a five-digit index, a colon, i % spread filler
// letters and a ';'. For example numbered('c', 3, 97) gives "c00000:;c00001:b;c00002:cc;". The
// only ';' in the text is the one ending each record, so tests can split on it and tell senders
// apart by the first character.
std::string numbered(char tag, int count, int spread) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "%c%05d:", tag, i);
        all += head;
        all.append(static_cast<size_t>(i % spread), static_cast<char>('a' + i % 26));
        all += ';';
    }
    return all;
}

// Members are built in declaration order, so pair already exists when client takes pair.client as
// its socket.
class tls_session : public ::testing::Test {
  protected:
    // Built once for the whole process and never freed, so every test shares the same plain
    // one-certificate context.
    static SSL_CTX* plain_chain_context() {
        static SSL_CTX* context = make_server_context();
        return context;
    }

    void SetUp() override {
        // Set again in every test because
        // handshake_flight_larger_than_the_handshake_buffer_is_sent_whole switches the global to
        // its long-chain context.
        ssl_ctx_server = plain_chain_context();
        stream.construct();
        server_fd = pair.hand_over();
        stream.last_sock = stream.sock = server_fd;
        // open_server refuses to run without both the buffer and its size, as
        // handshake_without_its_buffer_refuses shows.
        stream.p_recv = recv_buffer;
        stream.p_recv_size = sizeof recv_buffer;
    }
    void TearDown() override { stream.destroy(); }

    void open(tls_client& far_end) {
        bool connected = false;
        // Both ends block until the handshake ends, so the client must run on its own thread; it
        // is joined before the asserts so that it cannot outlive connected when an assert returns
        // early.
        std::thread client_side([&] { connected = far_end.connect(); });
        int opened = stream.open_server();
        client_side.join();
        ASSERT_EQ(opened, 0);
        ASSERT_TRUE(connected);
        // After a good handshake the open connection holds the only reference and no TLS error is
        // recorded.
        ASSERT_EQ(stream.refs.load(), 1);
        ASSERT_EQ(stream.tls_error.load(), 0);
    }

    std::string receive(uint64_t size) {
        std::string bytes(size, '\0');
        // A single recv call; a result of zero or below gives an empty string.
        int64_t n = stream.recv(bytes.data(), size);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }

    loopback_pair pair;
    stream_t stream;
    int server_fd = -1;
    uint8_t recv_buffer[4096];
    tls_client client{pair.client};
};

TEST(memory_bio, keeps_the_unread_bytes_at_the_start_of_its_buffer) {
    // The receive path appends network bytes behind the unread ones in the read BIO's buffer and
    // hands the buffer back; this holds only while the buffer starts with exactly those bytes.
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_EQ(BIO_write(bio, "0123456789", 10), 10);
    char head[4];
    ASSERT_EQ(BIO_read(bio, head, 4), 4);
    BUF_MEM* buffer = nullptr;
    BIO_get_mem_ptr(bio, &buffer);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->length, 6u);
    EXPECT_EQ(std::string(buffer->data, buffer->length), "456789");
    size_t length = buffer->length;
    // BUF_MEM_grow sets length to the new size, so the old length is put back before the new bytes
    // are appended behind it.
    ASSERT_NE(BUF_MEM_grow(buffer, 64), 0u);
    buffer->length = length;
    std::memcpy(buffer->data + buffer->length, "abc", 3);
    buffer->length += 3;
    // With BIO_NOCLOSE, BIO_set_mem_buf does not free the buffer it is being handed back, which is
    // the one it already holds.
    BIO_set_shutdown(bio, BIO_NOCLOSE);
    BIO_set_mem_buf(bio, buffer, BIO_CLOSE);
    char rest[16];
    // Asking for 16 bytes and getting 9 shows the BIO took the edited length and kept the unread
    // bytes at the start.
    ASSERT_EQ(BIO_read(bio, rest, sizeof rest), 9);
    EXPECT_EQ(std::string(rest, 9), "456789abc");
    BIO_free(bio);
}

TEST_F(tls_session, handshake_then_data_both_ways) {
    open(client);
    // The client offers its default suites, so this holds only while the stream's server context
    // ranks this suite first.
    EXPECT_STREQ(SSL_CIPHER_get_name(SSL_get_current_cipher(client.ssl)),
                 "TLS_CHACHA20_POLY1305_SHA256")
        << "the server's order decides";
    client.write("hello");
    EXPECT_EQ(receive(sizeof recv_buffer), "hello")
        << "a record shorter than the buffer is delivered at once";
    EXPECT_EQ(stream.send("OK\r\n", 4), 4);
    EXPECT_EQ(client.read(4), "OK\r\n");
}

TEST_F(tls_session, record_arriving_one_byte_at_a_time) {
    open(client);
    // The client's records are caught in memory and handed to the socket one byte at a time,
    // each byte only after the stream has taken the one before.
    BIO* caught = BIO_new(BIO_s_mem());
    // The client now encrypts into caught instead of the socket, and the SSL object owns the
    // memory BIO from here on.
    SSL_set0_wbio(client.ssl, caught);
    const std::string message = "one record, many segments";
    client.write(message);
    std::string ciphertext(static_cast<size_t>(BIO_ctrl_pending(caught)), '\0');
    ASSERT_EQ(BIO_read(caught, ciphertext.data(), static_cast<int>(ciphertext.size())),
              static_cast<int>(ciphertext.size()));
    std::string got;
    // recv blocks until a full record has arrived, so it runs on a thread while the bytes are fed
    // in.
    std::thread reader([&] { got = receive(sizeof recv_buffer); });
    for (char byte : ciphertext) {
        pair.write_client(std::string(1, byte));
        // Waiting for the queue to empty proves the stream took each byte while the record was
        // still incomplete, so it has to keep partial records between socket reads.
        ASSERT_TRUE(wait_until([&] { return queued_bytes(server_fd) == 0; },
                               "the stream to take the byte"));
    }
    reader.join();
    EXPECT_EQ(got, message);
}

TEST_F(tls_session, send_in_pieces_returns_the_whole_size) {
    open(client);
    // With pieces of 196608 bytes, these sizes are one byte over a single piece and three pieces
    // plus 5 bytes.
    for (uint64_t size : {uint64_t{196609}, uint64_t{3 * 196608 + 5}}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 31 + i / 7);
        std::string seen;
        // The client reads on its own thread because send blocks once the socket buffers fill.
        std::thread far_end([&] { seen = client.read(data.size()); });
        EXPECT_EQ(stream.send(data.data(), data.size()), static_cast<int64_t>(size));
        far_end.join();
        EXPECT_TRUE(seen == data);
    }
}

TEST_F(tls_session, handshake_flight_larger_than_the_handshake_buffer_is_sent_whole) {
    // Six extra certificates make the server's flight far larger than the 512-byte handshake
    // buffer set just below, before open uses it.
    static SSL_CTX* long_chain = make_server_context(6);
    ssl_ctx_server = long_chain;
    stream.p_recv_size = 512;
    open(client);
    // More than three buffers' worth reaching the client shows the stream sent its flight in
    // several passes rather than cutting it short.
    EXPECT_GT(client.bytes_received(), 3 * stream.p_recv_size);
    client.write("after a long flight");
    EXPECT_EQ(receive(sizeof recv_buffer), "after a long flight");
}

// The first flight of a real client, caught in memory.
std::string client_hello() {
    // With no socket, the memory BIOs set next take the place of the fd BIO.
    tls_client hello_maker(-1);
    SSL_set_bio(hello_maker.ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    // The handshake stops once it wants the server's reply, leaving the hello in the write BIO.
    SSL_do_handshake(hello_maker.ssl);
    // Clears the error the stalled handshake queued, since handshake_that_does_not_complete checks
    // that the error queue is empty.
    ERR_clear_error();
    BIO* out = SSL_get_wbio(hello_maker.ssl);
    std::string bytes(static_cast<size_t>(BIO_ctrl_pending(out)), '\0');
    BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

TEST_F(tls_session, handshake_that_does_not_complete) {
    struct {
        const char* name;
        std::string first_bytes;
        int tls_error;
    } cases[] = {
        {"client closes after its hello", client_hello(), 0},
        {"client sends no TLS", std::string("\x16\x03\x01\x00\x08garbage!", 13), SSL_ERROR_SSL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own pair and stream, so the fixture's stream stays untouched.
        loopback_pair other;
        stream_t attempt;
        attempt.construct();
        attempt.last_sock = attempt.sock = other.hand_over();
        attempt.p_recv = recv_buffer;
        attempt.p_recv_size = sizeof recv_buffer;
        other.write_client(c.first_bytes);
        ::shutdown(other.client, SHUT_WR);
        EXPECT_EQ(attempt.open_server(), -1);
        // A peer that just closes leaves tls_error at 0, while bytes that are not TLS record
        // SSL_ERROR_SSL.
        EXPECT_EQ(attempt.tls_error.load(), c.tls_error);
        EXPECT_EQ(ERR_peek_error(), 0u) << "no stale error left for the next connection";
        // A failed open still holds its reference until close drops it to 0 and releases the SSL
        // object.
        EXPECT_EQ(attempt.refs.load(), 1);
        attempt.close();
        EXPECT_EQ(attempt.refs.load(), 0);
        EXPECT_EQ(attempt.ssl.load(), nullptr);
        attempt.destroy();
    }
}

TEST_F(tls_session, handshake_without_its_buffer_refuses) {
    for (bool missing_buffer : {true, false}) {
        stream_t attempt;
        attempt.construct();
        attempt.p_recv = missing_buffer ? nullptr : recv_buffer;
        // Covers both halves of the rule: a null buffer with a size, and a buffer with a size of
        // 0.
        attempt.p_recv_size = missing_buffer ? sizeof recv_buffer : 0;
        print_capture out;
        EXPECT_EQ(attempt.open_server(), -1);
        EXPECT_EQ(out.text(), "p_recv or p_recv_size not set\n");
        attempt.destroy();
    }
}

TEST_F(tls_session, operations_on_a_stream_without_references_fail_without_a_socket_call) {
    SSL* object = SSL_new(ssl_ctx_server);
    stream.ssl = object;
    // refs of 0 with ssl still set stands for a session already closed while its engine remains.
    stream.refs = 0;
    pair.write_client("waiting");
    char byte = 0;
    EXPECT_EQ(stream.recv(&byte, 1), -1);
    EXPECT_EQ(stream.tls_error.load(), -1);
    // The 7 bytes of "waiting" remain queued, so recv failed before reading the socket.
    EXPECT_EQ(queued_bytes(server_fd), 7) << "nothing was received";
    stream.tls_error = 0;
    EXPECT_EQ(stream.send("x", 1), -1);
    EXPECT_EQ(stream.tls_error.load(), -1);
    EXPECT_EQ(queued_bytes(pair.client), 0) << "nothing was sent";
    EXPECT_EQ(stream.refs.load(), 0);
    // The stream's pointer is cleared before SSL_free so it no longer holds the freed object.
    stream.ssl = nullptr;
    SSL_free(object);
}

// A TLS 1.2 client asks to renegotiate, which the server refuses with a warning alert made by
// the reader's engine. The client's hello is caught in memory and handed to the socket.
void ask_to_renegotiate(tls_client& far_end, const loopback_pair& sockets) {
    // Both ends in memory for the moment, so that the client reads nothing from the socket.
    BIO* caught = BIO_new(BIO_s_mem());
    // Both BIOs are in memory, so the renegotiation hello is caught and the client's read of the
    // server's answer waits for the socket.
    SSL_set_bio(far_end.ssl, BIO_new(BIO_s_mem()), caught);
    // Renegotiation exists only up to TLS 1.2, which is why the callers make version-capped
    // clients.
    ASSERT_EQ(SSL_renegotiate(far_end.ssl), 1);
    SSL_do_handshake(far_end.ssl);
    ERR_clear_error();
    std::string hello(static_cast<size_t>(BIO_ctrl_pending(caught)), '\0');
    ASSERT_GT(hello.size(), 0u);
    BIO_read(caught, hello.data(), static_cast<int>(hello.size()));
    // Gives the client its socket back so that its next read sees the server's refusal.
    SSL_set_fd(far_end.ssl, sockets.client);
    sockets.write_client(hello);
}

// Bytes the reader's engine has queued for the peer, read under the stream's lock.
size_t output_waiting(stream_t& stream) {
    // The reader's engine and its write BIO are shared with senders, so its pending output is read
    // under the stream's lock.
    stream.take_lock();
    size_t waiting = BIO_ctrl_pending(stream.wbio.load());
    stream.give_lock();
    return waiting;
}

// The client's next read fails on the server's refusal.
bool refusal_arrives(tls_client& far_end) {
    char byte = 0;
    size_t n = 0;
    // Counts as refused only when the read fails and the last queued error's reason is
    // SSL_R_NO_RENEGOTIATION; the queue is cleared either way.
    bool refused = SSL_read_ex(far_end.ssl, &byte, 1, &n) != 1 &&
                   ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_NO_RENEGOTIATION;
    ERR_clear_error();
    return refused;
}

TEST_F(tls_session, output_of_the_readers_engine_leaves_with_the_next_send) {
    tls_client v12(pair.client, TLS1_2_VERSION);
    open(v12);
    // Starting at 1 means a reader that never stored its result fails the final check.
    std::atomic<int64_t> got{1};
    std::thread reader([&] {
        char buffer[64];
        got = stream.recv(buffer, sizeof buffer);
    });
    ask_to_renegotiate(v12, pair);
    ASSERT_TRUE(wait_until([&] { return output_waiting(stream) != 0; },
                           "the reader's engine to make its alert"));
    // The reader's engine has made the alert, but recv left it in the write BIO instead of writing
    // to the socket.
    EXPECT_EQ(queued_bytes(pair.client), 0) << "receiving never sends";
    EXPECT_EQ(stream.send("pong", 4), 4);
    EXPECT_TRUE(refusal_arrives(v12)) << "the alert leaves first, with the send";
    // Closing wakes the reader still blocked in recv, which then returns 0 or below.
    stream.close();
    reader.join();
    EXPECT_LE(got.load(), 0);
}

TEST_F(tls_session, output_made_while_a_send_is_on_the_socket_does_not_touch_it) {
    // Small socket buffers keep the 196608-byte send from fitting, so the writer stays blocked on
    // the socket.
    int small = 16384;
    ::setsockopt(server_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    tls_client v12(pair.client, TLS1_2_VERSION);
    open(v12);
    // One piece, so that everything the writer has encrypted is on the socket at once.
    std::string data(196608, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i ^ (i >> 9));
    std::atomic<int64_t> sent{0};
    std::thread writer([&] { sent = stream.send(data.data(), data.size()); });
    std::atomic<int64_t> got{1};
    std::thread reader([&] {
        char buffer[64];
        got = stream.recv(buffer, sizeof buffer);
    });
    // The writer is on the socket (the client reads nothing yet) when the reader's engine
    // makes its alert.
    ASSERT_TRUE(
        wait_until([&] { return stream.refs.load() == 3 && queued_bytes(pair.client) != 0; },
                   "the writer to be on the socket beside the waiting reader"));
    ask_to_renegotiate(v12, pair);
    ASSERT_TRUE(wait_until([&] { return output_waiting(stream) != 0; },
                           "the reader's engine to make its alert"));
    // The client reads all the data before the alert can reach it, since the alert must not be put
    // in the middle of a send already on the socket.
    std::string seen = v12.read(data.size());
    writer.join();
    EXPECT_EQ(sent.load(), static_cast<int64_t>(data.size()));
    EXPECT_TRUE(seen == data);
    EXPECT_TRUE(refusal_arrives(v12)) << "the alert follows the data it was made beside";
    stream.close();
    reader.join();
}

// The client's side of a two-way exchange: it writes everything, reads everything, and asks
// for key updates as it goes, so that the server's reader makes output while the writer sends.
std::string run_client_exchange(tls_client& far_end, int fd, const std::string& to_send,
                                size_t to_receive) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Partial writes let SSL_write_ex report what fit, and a moving buffer lets a retried write
    // pass its data at a different address.
    SSL_set_mode(far_end.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    std::string received;
    size_t sent = 0;
    int writes = 0;
    char buffer[16384];
    auto done = [&] { return sent == to_send.size() && received.size() >= to_receive; };
    auto one_round = [&] {
        if (done())
            return true;
        bool progress = false;
        if (sent < to_send.size()) {
            // Every 16th write asks for a key update when none is pending, which forces the
            // server's reader to answer with output of its own while its writer sends.
            if (writes % 16 == 0 && SSL_get_key_update_type(far_end.ssl) == SSL_KEY_UPDATE_NONE)
                SSL_key_update(far_end.ssl, SSL_KEY_UPDATE_REQUESTED);
            size_t n = 0;
            size_t chunk = std::min<size_t>(to_send.size() - sent, 700);
            if (SSL_write_ex(far_end.ssl, to_send.data() + sent, chunk, &n) == 1) {
                sent += n;
                ++writes;
                progress = true;
            }
        }
        size_t n = 0;
        if (SSL_read_ex(far_end.ssl, buffer, sizeof buffer, &n) == 1) {
            received.append(buffer, n);
            progress = true;
        } else {
            // WANT_READ and WANT_WRITE are ordinary on a non-blocking socket; any other error
            // fails the test and ends the loop.
            int error = SSL_get_error(far_end.ssl, 0);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                ADD_FAILURE() << "client failed with " << error;
                return true;
            }
        }
        ERR_clear_error();
        // When nothing moved, waits up to 50 ms for readability, and for writability only while
        // data remains to send.
        if (!progress) {
            pollfd wait{fd, static_cast<short>(POLLIN | (sent < to_send.size() ? POLLOUT : 0)), 0};
            ::poll(&wait, 1, 50);
        }
        return done();
    };
    EXPECT_TRUE(wait_until(one_round, "the client to send and receive everything"));
    return received;
}

TEST_F(tls_session, reader_and_writer_at_once_with_key_updates) {
    open(client);
    const std::string from_client = numbered('c', 3000, 97);
    const std::string from_server = numbered('s', 3000, 301);
    std::string server_got;
    std::thread reader([&] {
        char buffer[4096];
        // Stops early on a result of 0 or below, so a failed recv cannot spin forever.
        while (server_got.size() < from_client.size()) {
            int64_t n = stream.recv(buffer, sizeof buffer);
            if (n <= 0)
                break;
            server_got.append(buffer, static_cast<size_t>(n));
        }
    });
    std::thread writer([&] {
        size_t at = 0;
        while (at < from_server.size()) {
            // Each send carries one ';'-ended record; find never misses because every record ends
            // in ';'.
            size_t end = from_server.find(';', at) + 1;
            ASSERT_EQ(stream.send(from_server.data() + at, end - at),
                      static_cast<int64_t>(end - at));
            at = end;
        }
    });
    std::string client_got =
        run_client_exchange(client, pair.client, from_client, from_server.size());
    reader.join();
    writer.join();
    EXPECT_TRUE(server_got == from_client);
    EXPECT_TRUE(client_got == from_server);
}

TEST_F(tls_session, two_senders_at_once_keep_their_records_whole_and_in_order) {
    open(client);
    const std::string first = numbered('A', 400, 50);
    const std::string second = numbered('B', 400, 50);
    // The two threads' sends interleave; each send must arrive as one contiguous run, and each
    // sender's runs in order.
    auto sender = [&](const std::string& all) {
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find(';', at) + 1;
            ASSERT_EQ(stream.send(all.data() + at, end - at), static_cast<int64_t>(end - at));
            at = end;
        }
    };
    std::string got;
    std::thread far_end([&] { got = client.read(first.size() + second.size()); });
    std::thread one(sender, std::cref(first));
    std::thread two(sender, std::cref(second));
    one.join();
    two.join();
    far_end.join();
    ASSERT_EQ(got.size(), first.size() + second.size());
    std::string only_a;
    std::string only_b;
    for (size_t at = 0; at < got.size();) {
        size_t end = got.find(';', at) + 1;
        // An end of 0 means find failed and npos + 1 wrapped, so a record was cut or merged.
        ASSERT_NE(end, 0u);
        (got[at] == 'A' ? only_a : only_b) += got.substr(at, end - at);
        at = end;
    }
    EXPECT_TRUE(only_a == first);
    EXPECT_TRUE(only_b == second);
}

TEST_F(tls_session, close_while_the_writer_is_inside_send_leaves_the_object_to_the_writer) {
    int small = 16384;
    ::setsockopt(server_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    open(client);
    // 4 MiB far exceeds the 16384-byte socket buffers, so the writer is certain to block.
    std::string data(4 << 20, 'w');
    std::atomic<int64_t> sent{1};
    std::thread writer([&] { sent = stream.send(data.data(), data.size()); });
    // The client reads nothing: once bytes reach it, the writer holds its reference and waits
    // for room in the socket.
    ASSERT_TRUE(
        wait_until([&] { return stream.refs.load() == 2 && queued_bytes(pair.client) != 0; },
                   "the writer to wait for room in the socket"));
    stream.close();
    writer.join();
    EXPECT_LE(sent.load(), 0);
    // The SSL object is released only after the writer leaves, leaving no references behind.
    EXPECT_EQ(stream.refs.load(), 0);
    EXPECT_EQ(stream.ssl.load(), nullptr);

    // The stream serves the slot's next connection.
    loopback_pair next;
    // The same stream is reused without construct, so close must leave it ready for another open.
    stream.last_sock = stream.sock = next.hand_over();
    tls_client next_client(next.client);
    open(next_client);
    next_client.write("next");
    EXPECT_EQ(receive(sizeof recv_buffer), "next");
}

TEST_F(tls_session, a_call_of_a_closed_session_never_reaches_the_next_connections_socket) {
    open(client);
    SSL* closed_one = stream.ssl.load();
    // Each enter_socket is paired with leave_socket; while its session is current, a session's
    // call gets the live socket.
    EXPECT_EQ(stream.enter_socket(closed_one), server_fd);
    stream.leave_socket();
    stream.close();
    loopback_pair next;
    stream.last_sock = stream.sock = next.hand_over();
    // After close, the old session's pointer is refused the next connection's socket.
    EXPECT_EQ(stream.enter_socket(closed_one), win::INVALID_SOCKET);
    stream.leave_socket();
    EXPECT_EQ(stream.enter_socket(nullptr), next.server) << "plain calls use the current socket";
    stream.leave_socket();
}

TEST_F(tls_session, close_while_the_reader_waits_in_recv_leaves_the_object_to_the_reader) {
    open(client);
    std::atomic<int64_t> got{1};
    std::thread reader([&] {
        char buffer[64];
        got = stream.recv(buffer, sizeof buffer);
    });
    // Two references mean the reader is blocked in recv beside the open connection's reference.
    ASSERT_TRUE(wait_until([&] { return stream.refs.load() == 2; }, "the reader to wait in recv"));
    stream.close();
    reader.join();
    EXPECT_LE(got.load(), 0);
    EXPECT_EQ(stream.refs.load(), 0);
}

} // namespace
