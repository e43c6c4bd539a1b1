/*
 * Sizes each slot's buffers, takes one arena for all of them and starts the reader, and the writer
 * when asked for, of every configured connection, then the supervisor. construct runs config first
 * and stops when it fails, so configured stays 0 and destroy_slots tears nothing down. The
 * service_ globals are set before any thread starts, since thread_t::start reads the stack reserve
 * from them.
 */
#include "socket/service.h"

#include "platform/locale.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "socket/supervisor.h"
#include "socket/workers.h"

#include <clocale>

uint8_t service_listen = 0;
uint16_t service_connections = 0;
uint64_t service_stack_reserve = 0;

namespace {

constexpr uint64_t k_stride_unit = 4096;
constexpr uint64_t k_datagram_limit = 65112;
constexpr uint64_t k_datagram_stride = 65536;

[[noreturn]] void thread_start_failed(const wchar_t* caption, int code) {
    win::print_error_line(win::std_stream::out, caption, static_cast<win::DWORD>(code));
    win::ExitProcess(static_cast<win::DWORD>(code));
}

} // namespace

// Example with a page_size of 2097152: a packet length of 5000 is kept and rounded up to a stride
// of 8192, and a length of 0 becomes 2097152. With a so_protocol other than 6, a length of 70000
// is capped to 65112 and the stride is 65536.
uint64_t slot_stride(socket_config_t& cfg, uint64_t page_size) {
    uint64_t length = cfg.packet_length_r;
    if (length == 0 || length > page_size) {
        length = page_size;
        cfg.packet_length_r = length;
    }
    if (cfg.so_protocol != 6 && length > k_datagram_limit) {
        cfg.packet_length_r = k_datagram_limit;
        return k_datagram_stride;
    }
    return (length + k_stride_unit - 1) / k_stride_unit * k_stride_unit;
}

// Rounds up: 3 connections with a stride of 8192 need 49152 bytes, which is one page of 2097152.
uint64_t arena_pages(uint64_t connections, uint64_t stride, uint64_t page_size) {
    uint64_t bytes = connections * 2 * stride;
    return bytes / page_size + (bytes % page_size != 0 ? 1 : 0);
}

void service_t::construct() {
    arena.page_size = get_page_size(&arena);
    win::system_info_t info{};
    win::GetSystemInfo(&info);
    arena.granularity = info.dwAllocationGranularity;

    if (config() != 0)
        return;
    configured = 1;

    // Only the slots that will serve are constructed: the others' memory is never touched.
    for (uint32_t i = 0; i < cfg.connections; ++i)
        slots[i].construct();

    win::_wsetlocale(LC_ALL, L"bg-BG");

    uint64_t stride = slot_stride(cfg, arena.page_size);
    arena.alloc(arena_pages(cfg.connections, stride, arena.page_size));
    if (arena.base == nullptr)
        win::ExitProcess(1);

    service_listen = cfg.listen;
    service_connections = cfg.connections;
    service_stack_reserve = arena.granularity;

    for (uint32_t i = 0; i < cfg.connections; ++i) {
        slot_t& slot = slots[i];
        slot.log_connections = cfg.quiet ? 0 : 1;
        slot.print_once = cfg.print_once;
        slot.print = cfg.print;
        slot.write = cfg.write;
        slot.recv_size = cfg.packet_length_r;
        // Slot i owns the 2 * stride bytes from base + i * 2 * stride: its receive buffer first,
        // its send buffer right after it.
        slot.recv_buf = static_cast<uint8_t*>(arena.base) + uint64_t{i} * 2 * stride;
        slot.send_buf = slot.recv_buf + stride;
        slot.ws.tls.p_recv = slot.recv_buf;
        slot.ws.tls.p_recv_size = cfg.packet_length_r;
        // Armed before its threads start, because slot_loop returns at once on a slot that is not
        // armed.
        slot.armed = 1;
        slot.ev_r.create(false, false);
        int failed = slot.thread_r.start(run_reader, &slot);
        // A writer and its event exist only when write is set; without them answer_batch sends no
        // reply.
        if (failed == 0 && slot.write) {
            slot.ev_w.create(false, false);
            failed = slot.thread_w.start(run_writer, &slot);
        }
        if (failed != 0)
            thread_start_failed(L"CreateThread(NULL, 0, bootstrap_r/w, this, 0, NULL)", failed);
    }

    supervisor_event.create(false, false);
    int failed = supervisor_thread.start(run_supervisor, &slots[0]);
    if (failed != 0)
        thread_start_failed(L"CreateThread(NULL, 0, bootstrap_p, this, 0, NULL)", failed);
}

void service_t::destroy_slots() {
    // The slots of the configured connections are the constructed ones.
    for (uint32_t i = configured ? cfg.connections : 0; i-- > 0;)
        slots[i].teardown();
}
