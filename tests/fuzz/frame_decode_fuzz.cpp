// The frame decoder fed the way the receive loop feeds it: reads of varying size into a receive
// buffer with one byte to spare, unfinished frames moved to the buffer start, and the next call
// at payload + m while more bytes follow. Every outcome is checked against a plain reading of
// the bytes as they arrived, in both framings.
//
// Input: one byte choosing the buffer size (bits 0-1) and the number of read-size bytes (bits
// 2-4), those read-size bytes, then the bytes of the connection.
#include "tests/fuzz/fuzz_support.h"
#include "ws/ws.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t k_recv_sizes[] = {4096, 512, 64, 16};
constexpr uint8_t k_unread = 0xEE;

// What the decoder must do with the bytes at a frame start, read without the decoder.
struct expected_t {
    enum kind_t { partial, message, refused } kind = refused;
    int64_t result = 0;
    int64_t header = 0;
    uint64_t length = 0;
    const uint8_t* key = nullptr;
    bool more = false;
    bool continued = false;
    bool closes = false;
    // A frame with nothing for the parser (a ping, a pong, an empty data frame).
    bool skip = false;
    // A ping refused after its payload was unmasked: the pong could not go out.
    bool unmasked = false;
};

uint64_t load_be(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

expected_t expect_rfc6455(const uint8_t* o, int64_t total, bool continued) {
    expected_t e;
    e.continued = continued;
    if (total == 0 || o[0] == 0x88) {
        e.result = frame_result::closed;
        e.closes = true;
        return e;
    }
    if ((o[0] & 0x70) != 0) {
        e.result = frame_result::malformed;
        return e;
    }
    uint8_t opcode = o[0] & 0x0F;
    bool fin = (o[0] & 0x80) != 0;
    bool keep_alive = fin && (opcode == 0x9 || opcode == 0xA);
    if (opcode > 2 && !keep_alive) {
        e.result = frame_result::refused_opcode;
        return e;
    }
    if (keep_alive) {
        if (total >= 2 && (o[1] & 0x7F) > 125) {
            e.result = frame_result::malformed;
            return e;
        }
    } else if (opcode != 0 && fin) {
        e.continued = false;
    } else if (opcode == 0 && !continued) {
        e.result = frame_result::stray_continuation;
        return e;
    } else if (!fin) {
        e.continued = true;
    }
    e.kind = expected_t::partial;
    if (total < 2)
        return e;
    e.length = o[1] & 0x7F;
    e.header = 2;
    if (e.length == 126) {
        if (total < 4)
            return e;
        e.length = load_be(o + 2, 2);
        e.header = 4;
    } else if (e.length == 127) {
        if (total < 10)
            return e;
        e.length = load_be(o + 2, 8);
        e.header = 10;
    }
    if ((o[1] & 0x80) != 0) {
        if (total - e.header < 4)
            return e;
        e.key = o + e.header;
        e.header += 4;
    }
    auto avail = static_cast<uint64_t>(total - e.header);
    if (e.length > avail)
        return e;
    if (opcode == 0x9 && keep_alive) {
        // There is no socket: the pong cannot go out, and the connection ends.
        e.kind = expected_t::refused;
        e.result = frame_result::malformed;
        e.unmasked = true;
        return e;
    }
    e.more = e.length < avail;
    e.kind = expected_t::message;
    e.result = static_cast<int64_t>(e.length);
    e.skip = keep_alive || e.length == 0;
    return e;
}

expected_t expect_draft76(const uint8_t* o, int64_t total) {
    expected_t e;
    if (o[0] != 0x00) {
        e.result = frame_result::malformed;
        return e;
    }
    if (total < 2) {
        e.result = frame_result::closed;
        e.closes = true;
        return e;
    }
    const uint8_t* end = o + total;
    const uint8_t* mark = std::find(o + 1, end, uint8_t{0xFF});
    if (mark == o + 1) {
        e.result = frame_result::closed;
        e.closes = true;
        return e;
    }
    if (mark == end) {
        e.kind = expected_t::partial;
        return e;
    }
    e.kind = expected_t::message;
    e.header = 1;
    e.result = mark - o;
    e.length = static_cast<uint64_t>(e.result - 1);
    e.more = e.result < total - 1;
    return e;
}

// One connection: the receive buffer, and beside it the bytes as they were received at the same
// positions, which is what the decoder is checked against.
struct connection {
    explicit connection(uint64_t recv_size)
        : size(recv_size), buf(new uint8_t[recv_size]), received(recv_size, k_unread),
          before(recv_size) {
        std::fill(buf.get(), buf.get() + size, k_unread);
    }

    enum step_t { ended, kept, read_on, next_frame };

    // One decode call on the total bytes at offset p. On next_frame, p and total are moved on to
    // the frame that follows the message.
    step_t decode(ws_t& ws, uint64_t& p, int64_t& total) {
        const uint8_t* o = received.data() + p;
        uint32_t framing = ws.version;
        expected_t e =
            framing < 13 ? expect_draft76(o, total) : expect_rfc6455(o, total, ws.message_open);
        std::copy(buf.get(), buf.get() + size, before.begin());

        uint8_t* data = buf.get() + p;
        uint8_t* payload = nullptr;
        int64_t m = ws.decode_frame(data, total, payload);

        // The decoder may touch the bytes it was given and the one spare byte behind them.
        uint64_t touched_end = p + static_cast<uint64_t>(total) + 1;
        FUZZ_CHECK(std::equal(buf.get(), data, before.begin()));
        FUZZ_CHECK(std::equal(buf.get() + touched_end, buf.get() + size,
                              before.begin() + static_cast<std::ptrdiff_t>(touched_end)));
        FUZZ_CHECK(!(ws.frame_incomplete && ws.frame_follows));
        if (framing >= 13)
            FUZZ_CHECK(ws.message_open == e.continued);

        // What the given bytes must hold now: as received, apart from the changes listed below.
        std::vector<uint8_t> image(o, o + total);
        image.push_back(before[touched_end - 1]);

        if (e.kind == expected_t::partial) {
            FUZZ_CHECK(ws.frame_incomplete);
            FUZZ_CHECK(ws.version == framing);
            FUZZ_CHECK(std::equal(image.begin(), image.end(), data));
            return kept;
        }
        FUZZ_CHECK(!ws.frame_incomplete);
        if (e.kind == expected_t::refused) {
            FUZZ_CHECK(m == e.result);
            FUZZ_CHECK(ws.version == (e.closes ? 0u : framing));
            for (uint64_t k = 0; e.unmasked && e.key != nullptr && k < e.length; ++k)
                image[static_cast<size_t>(e.header) + k] ^= e.key[k % 4];
            // The end mark of an empty draft-76 frame may be left or cleared: it is not read again.
            if (framing < 13 && e.closes && total >= 2)
                image[1] = data[1];
            FUZZ_CHECK(std::equal(image.begin(), image.end(), data));
            return ended;
        }

        FUZZ_CHECK(m == e.result);
        FUZZ_CHECK(payload == data + e.header);
        FUZZ_CHECK(ws.frame_follows == e.more);
        FUZZ_CHECK(ws.skip == e.skip);
        FUZZ_CHECK(ws.version == framing);
        // The message ends within the bytes held; its NUL may take the spare byte.
        FUZZ_CHECK((payload - data) + m <= total);
        if (framing >= 13) {
            FUZZ_CHECK(payload[m] == 0);
            if (e.more)
                FUZZ_CHECK(ws.next_byte == o[e.header + m]);
            for (uint64_t k = 0; e.key != nullptr && k < e.length; ++k)
                image[static_cast<size_t>(e.header) + k] ^= e.key[k % 4];
            image[static_cast<size_t>(e.header + m)] = 0;
        } else {
            FUZZ_CHECK(payload[m - 1] == 0);
            image[static_cast<size_t>(m)] = 0;
        }
        FUZZ_CHECK(std::equal(image.begin(), image.end(), data));

        // The receive loop hands the message on here, then goes on at payload + m.
        if (!ws.frame_follows)
            return read_on;
        total -= (payload + m) - data;
        p = static_cast<uint64_t>(payload + m - buf.get());
        FUZZ_CHECK(total > 0);
        return next_frame;
    }

    uint64_t size;
    std::unique_ptr<uint8_t[]> buf;
    std::vector<uint8_t> received;
    std::vector<uint8_t> before;
};

// A read-size byte: small reads cut frames anywhere, large ones fill the buffer.
uint64_t read_size(uint8_t code) {
    return code < 128 ? code + 1u : (code - 127u) * 32u;
}

void run_connection(ws_t& ws, uint32_t framing, uint64_t recv_size,
                    const std::vector<uint64_t>& reads, fuzz_input stream) {
    ws.frame_incomplete = false;
    ws.frame_follows = false;
    ws.message_open = false;
    ws.version = framing;

    connection c(recv_size);
    uint64_t held = 0;
    for (size_t read_index = 0;; ++read_index) {
        uint64_t room = recv_size - 1 - held;
        size_t r = reads.empty() ? room : std::min(room, reads[read_index % reads.size()]);
        const uint8_t* bytes = stream.take(r);
        // Nothing more to read, or no room for it: the read gives 0 and the connection ends.
        if (r == 0)
            return;
        std::memcpy(c.buf.get() + held, bytes, r);
        std::memcpy(c.received.data() + held, bytes, r);

        uint64_t p = 0;
        int64_t total = static_cast<int64_t>(held + r);
        connection::step_t step = connection::next_frame;
        while (step == connection::next_frame)
            step = c.decode(ws, p, total);
        if (step == connection::ended)
            return;
        held = 0;
        if (step == connection::kept) {
            if (p > 0) {
                std::memmove(c.buf.get(), c.buf.get() + p, static_cast<size_t>(total));
                std::memmove(c.received.data(), c.received.data() + p, static_cast<size_t>(total));
            }
            held = static_cast<uint64_t>(total);
        }
    }
}

ws_t& slot_ws() {
    // One state for every run, as a slot keeps its own across connections: events are made once.
    static ws_t* ws = [] {
        auto* made = new ws_t;
        made->construct();
        return made;
    }();
    return *ws;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t setup = in.byte();
    uint64_t recv_size = k_recv_sizes[setup & 3];
    std::vector<uint64_t> reads((setup >> 2) & 7);
    for (uint64_t& r : reads)
        r = read_size(in.byte());

    ws_t& ws = slot_ws();
    // No socket: the close reply fails to go out, as on a connection the peer has dropped.
    FUZZ_CHECK(ws.tls.sock == win::INVALID_SOCKET);
    run_connection(ws, 13, recv_size, reads, in);
    run_connection(ws, 8, recv_size, reads, in);
    return 0;
}
