#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/seed_*.

The seeds are the unit tests' cases in each target's input layout (see the comment at the top of
each *_fuzz.cpp). Regression inputs found by fuzzing sit beside them as crash_* files and are not
touched here. Run from anywhere: python3 tests/fuzz/seed_corpus.py
"""

import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
KEY = bytes([0x37, 0xFA, 0x21, 0x3D])

RFC6455_REQUEST = (
    b"GET /chat HTTP/1.1\r\n"
    b"Host: server.example.com\r\n"
    b"Upgrade: websocket\r\n"
    b"Connection: Upgrade\r\n"
    b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    b"Origin: http://example.com\r\n"
    b"Sec-WebSocket-Version: 13\r\n"
    b"\r\n"
)

DRAFT76_REQUEST = (
    b"GET /demo HTTP/1.1\r\n"
    b"Host: example.com\r\n"
    b"Connection: Upgrade\r\n"
    b"Sec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\n"
    b"Sec-WebSocket-Protocol: sample\r\n"
    b"Upgrade: WebSocket\r\n"
    b"Sec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\n"
    b"Origin: http://example.com\r\n"
    b"\r\n"
    b"^n:ds[4U"
)


def frame(first, payload, masked=True, form=None, key=KEY):
    """A client frame of the RFC 6455 framing; form forces the 16 or 64 bit length."""
    n = len(payload)
    mask_bit = 0x80 if masked else 0
    if form is None:
        form = 7 if n < 126 else 16 if n < 65536 else 64
    out = bytes([first])
    if form == 7:
        out += bytes([mask_bit | n])
    elif form == 16:
        out += bytes([mask_bit | 126]) + struct.pack(">H", n)
    else:
        out += bytes([mask_bit | 127]) + struct.pack(">Q", n)
    if masked:
        out += key
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return out + payload


def draft76(text):
    return b"\x00" + text + b"\xff"


def connection(stream, reads=(), recv_size_code=0):
    """Frame decoder input: the set-up byte, the read-size bytes, the stream."""
    assert len(reads) < 8
    return bytes([recv_size_code | len(reads) << 2]) + bytes(reads) + stream


def frame_decode_seeds():
    hello = bytes([0x81, 0x85, 0x37, 0xFA, 0x21, 0x3D, 0x7F, 0x9F, 0x4D, 0x51, 0x58])
    commands = (frame(0x81, b"down L") + frame(0x81, b"touchmove 12,-7")
                + frame(0x81, b"scroll 0,-40") + frame(0x81, b"zoom 120") + frame(0x81, b"up L"))
    return {
        "rfc_hello": connection(hello),
        "rfc_unmasked": connection(frame(0x81, b"Hello", masked=False)),
        "rfc_two_frames": connection(frame(0x81, b"down L") + frame(0x81, b"up L")),
        "rfc_commands_byte_by_byte": connection(commands, reads=[0]),
        "rfc_commands_in_3_and_7": connection(commands, reads=[2, 6]),
        "rfc_second_cut": connection(frame(0x81, b"scroll 0,-40") + frame(0x81, b"zoom 120"),
                                     reads=[18, 100]),
        "rfc_16bit": connection(frame(0x81, b"w" * 300), reads=[3, 140]),
        "rfc_16bit_short": connection(frame(0x81, b"abc", form=16)),
        "rfc_64bit_short": connection(frame(0x82, b"abc", form=64)),
        "rfc_64bit_unmasked": connection(frame(0x82, b"abc", masked=False, form=64)),
        "rfc_huge_length": connection(bytes([0x82, 0xFF]) + b"\xff" * 8 + KEY + b"p" * 20,
                                      recv_size_code=3),
        "rfc_frame_over_buffer": connection(frame(0x81, b"x" * 100), recv_size_code=2),
        "rfc_every_kind": connection(frame(0x81, b"a") + frame(0x82, b"", masked=False)
                                     + frame(0x81, b"b" * 200) + frame(0x82, b"cc", form=64)
                                     + frame(0x81, b"d", masked=False)),
        "rfc_fragments": connection(frame(0x01, b"abc") + frame(0x00, b"def")
                                    + frame(0x80, b"ghi") + frame(0x80, b"again")
                                    + frame(0x82, b"bin")),
        "rfc_late_continuation": connection(frame(0x82, b"bin") + frame(0x80, b"late")),
        "rfc_close_after_message": connection(frame(0x81, b"down L") + frame(0x88, b"\x03\xe9")),
        "rfc_close_alone": connection(b"\x88"),
        "rfc_ping": connection(frame(0x81, b"zoom 1") + frame(0x89, b"ping")),
        "rfc_close_without_fin": connection(frame(0x08, b"\x03\xe8")),
        "rfc_reserved_bit": connection(frame(0xC1, b"hello")),
        "rfc_empty_text": connection(frame(0x81, b"") + frame(0x81, b"up L")),
        "d76_hello": connection(draft76(b"hello")),
        "d76_two_frames": connection(draft76(b"down L") + draft76(b"up L")),
        "d76_last_then_more": connection(draft76(b"zoom 120") + b"\x00", reads=[9, 50]),
        "d76_one_byte_follows": connection(draft76(b"zoom 120") + b"\x00"),
        "d76_split": connection(draft76(b"touchmove 5,3") + draft76(b"a"), reads=[4]),
        "d76_empty_closes": connection(draft76(b"a") + b"\x00\xff"),
        "d76_bad_start": connection(b"\xff\x00"),
        "d76_lone_zero": connection(b"\x00"),
        "d76_no_end_small_buffer": connection(b"\x00" + b"z" * 40, recv_size_code=3),
    }


def handshake_seeds():
    protocol = RFC6455_REQUEST[:-2] + b"Sec-WebSocket-Protocol: chat, superchat\r\n\r\n"
    accept_size = 129  # the response without a protocol line
    return {
        "rfc6455_sample": RFC6455_REQUEST,
        "rfc6455_protocol": protocol,
        "rfc6455_protocol_fits": RFC6455_REQUEST + b"Sec-WebSocket-Protocol: "
        + b"p" * (2048 - 28 - accept_size) + b"\r\n\r\n",
        "rfc6455_protocol_too_long": RFC6455_REQUEST + b"Sec-WebSocket-Protocol: "
        + b"p" * (2048 - 27 - accept_size) + b"\r\n\r\n",
        "rfc6455_empty_key_value": b"GET / HTTP/1.1\r\nSec-WebSocket-Key:\r\n\r\n",
        "rfc6455_lower_case_key": RFC6455_REQUEST.replace(b"Sec-WebSocket-Key", b"sec-websocket-key"),
        "both_forms": DRAFT76_REQUEST.replace(b"Origin:", b"Sec-WebSocket-Key: abc\r\nOrigin:"),
        "draft76_sample": DRAFT76_REQUEST,
        "draft76_origin_127": DRAFT76_REQUEST.replace(b"http://example.com",
                                                      b"http://" + b"o" * 120),
        "draft76_origin_128": DRAFT76_REQUEST.replace(b"http://example.com",
                                                      b"http://" + b"o" * 121),
        "draft76_key_no_spaces": DRAFT76_REQUEST.replace(b"4 @1  46546xW%0l 1 5", b"4146546015"),
        "draft76_saturating_key": DRAFT76_REQUEST.replace(b"4 @1  46546xW%0l 1 5",
                                                          b"99999 99999999999 9"),
        "draft76_key_no_digits": DRAFT76_REQUEST.replace(b"4 @1  46546xW%0l 1 5", b"x @y  z"),
    }


def parse_msg_seeds():
    messages = [
        b"down L\nup L", b"up Left", b"down M\ndown R\ndown X\nup M\nup R\nup X",
        b"down l\ndown Q\nup x", b"touchmove 5,3, touchmove -2,1", b"touchmove 5,3,touchmove -2,1",
        b"touchmove 5,3 touchmove -2,1", b"touchmove 5\ntouchmove 1,2", b"scroll 5\nzoom 1,2",
        b"touchmove 1, 2", b"scroll 7,", b"touchmove 5\ndown L", b"down L,\ndown R",
        b"zoom 5,   zoom 6", b"zoom 120\r\nzoom -120", b"zoom", b"zoom ", b"hello",
        b"down L\nzoom", b" down L\ndown R", b"foo\ndown L", b"Down L\nDOWN L\nUP L",
        b"down L\n\ndown R", b"xyz 1,2\nzoom 3", b"touchmove 3,4,\nzoom 1", b"down L\n   ",
        b"down L\n\x00down R", b"zoom 2147483648\nzoom -2147483649", b"zoom \t+42x", b"zoom abc",
        b"touchmove 2147483648,-2147483649", b"scroll 0,-40", b"scroll -300,120\nscroll 1,1",
        b"zoom 1" + b" " * 60,
    ]
    seeds = {}
    for i, message in enumerate(messages):
        # Alternate the pointer mode; the last one also carries the length notice flags.
        settings = (i & 1) | (0b110 if len(message) > 64 else 0)
        seeds[f"message_{i:02}"] = bytes([settings]) + message
    return seeds


def frames(*payloads, settings=0):
    out = bytes([settings])
    for payload in payloads:
        out += bytes([len(payload)]) + payload
    return out


def utf8_opcode_seeds():
    return {
        "ok": frames(b"OK\r\n", b"OK\r\n"),
        "two_byte_character": frames(b"\xc3\xa9", b"OK\r\n"),
        "continuation_first": frames(b"\xa9", b"OK\r\n"),
        "invalid_lead": frames(b"\xdb\x80", b"OK\r\n"),
        "character_split_by_ascii": frames(b"\xc3", b"a", b"\xc3\xa9"),
        "character_across_frames": frames(b"\xe2\x82", b"\xac", b"\xf0\x9f", b"\x98\x80"),
        "end_marks": frames(b"\xff", b"\x00\xff", b"\xc3", b"\xff"),
        "lead_f8": frames(b"\xf8abc", b"\xf8"),
        "excluded_leads": frames(b"\xe0\xa0\x80", b"\xc1\xbf", b"\xf5\x80\x80\x80"),
        "forced_text": frames(b"\xff\xfe", b"OK\r\n", settings=0x80),
        "forced_binary": frames(b"OK\r\n", settings=0xC0),
    }


def utf16(units, repeat_to=None):
    body = b"".join(struct.pack("<H", u) for u in units)
    if repeat_to is None:
        return b"\x00" + body
    settings = 1 | (2 if repeat_to >> 16 else 0)
    return bytes([settings, repeat_to & 0xFF, repeat_to >> 8 & 0xFF]) + body


def utf16_to_utf8_seeds():
    a = ord("A")
    return {
        "latin": utf16([a, 0xE9]),
        "surrogate_pair": utf16([0xD83D, 0xDE00]),
        "lone_low_surrogate": utf16([a, 0xDC00, a]),
        "high_surrogate_at_end": utf16([a, 0xD83D]),
        "high_surrogate_unpaired": utf16([0xD83D, a, 0x20AC]),
        "embedded_zero": utf16([a, 0, a]),
        "empty": utf16([]),
        "ascii_65535": utf16([a], repeat_to=65535),
        "ascii_65536": utf16([a], repeat_to=65536),
        "euro_fits": utf16([0x20AC], repeat_to=21845),
        "euro_crosses_end": utf16([0x20AC], repeat_to=21846),
        "pairs_fit": utf16([a, 0xD83D, 0xDE00], repeat_to=3 * 13107),
        "pairs_fill_buffer": utf16([a, 0xD83D, 0xDE00], repeat_to=3 * 13107 + 1),
        "pair_crosses_end": utf16([a, a, 0xD83D, 0xDE00], repeat_to=4 * 10922 + 4),
    }


def page_request_seeds():
    return {
        "index": b"GET / HTTP/1.1\r\nHost: desk:81\r\n\r\n",
        "head": b"HEAD /app.js HTTP/1.0\r\n\r\n",
        "status_with_key": b"GET /status?key=0123456789abcdef0123456789abcdef HTTP/1.1\r\n"
                           b"Host: desk:81\r\nOrigin: http://desk:8080\r\n\r\n",
        "not_modified": b"GET /index.html HTTP/1.1\r\nIf-None-Match: \"x\"\r\n\r\n",
        "dot_segments": b"GET /a/./b/../../%2e%2e/app.js?x#y HTTP/1.1\r\n\r\n",
        "escapes": b"GET /%00%1b%2f%5c%zz HTTP/1.1\r\n\r\n",
        "post": b"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
        "rfc6455_upgrade": RFC6455_REQUEST,
        "draft76_upgrade": DRAFT76_REQUEST,
        "not_http": b"\x16\x03\x01\x00\x05hello",
    }


def main():
    targets = {
        "page_request": page_request_seeds(),
        "frame_decode": frame_decode_seeds(),
        "handshake": handshake_seeds(),
        "parse_msg": parse_msg_seeds(),
        "utf8_opcode": utf8_opcode_seeds(),
        "utf16_to_utf8": utf16_to_utf8_seeds(),
    }
    for target, seeds in targets.items():
        folder = HERE / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("seed_*"):
            old.unlink()
        for name, data in seeds.items():
            (folder / f"seed_{name}").write_bytes(data)


if __name__ == "__main__":
    main()
