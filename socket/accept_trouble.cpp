/*
 * Sorts failed accepts into a closed listener or a passing failure, and reports them for the
 * reader threads that share one listener. next_accept_backoff doubles the pause between retries.
 * report_accept_trouble and report_accept_recovery share g_accept_failing, so each run of failures
 * prints one start line and at most one end line across all readers. end_accepting uses
 * listener_down so that only the first reader to see the closed listener disarms its slot and
 * reports.
 */
#include "socket/accept_trouble.h"

#include "platform/print.h"

#include <algorithm>
#include <atomic>

namespace {

// Set while accepts fail; the reader that sets it reports the run, the one that clears it its end.
std::atomic<bool> g_accept_failing{false};

void print_accept_line(const slot_t& slot, win::SOCKET listener, int error,
                       const win::sockaddr_in_t* addr_listen, int addr_listen_size) {
    win::wprint(win::std_stream::out,
                L"!! server %02u  accept(so_listen:%i, (sockaddr *) "
                L"&addr_listen:%08llx, &addr_listen_size:%u)\n",
                slot.id, static_cast<int>(listener),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(addr_listen)),
                static_cast<unsigned>(addr_listen_size));
    win::print_error_line(win::std_stream::out, nullptr, static_cast<win::DWORD>(error));
}

} // namespace

bool listener_closed(int error) {
    // A listener already taken by close_listener counts as closed, whatever the error.
    if (listen_sock.load() == win::INVALID_SOCKET)
        return true;
    switch (error) {
    case 9:
    case win::WSAEBADF:
    case win::WSAEINTR:
    case win::WSAEINVAL:
    case win::WSAENOTSOCK:
        return true;
    default:
        return false;
    }
}

win::DWORD next_accept_backoff(win::DWORD previous_ms) {
    // Doubling from 5 ms gives 5, 10, 20, ..., 640; the next value, 1280, is capped to 1000 and
    // stays there.
    if (previous_ms == 0)
        return k_accept_backoff_first_ms;
    return std::min(previous_ms * 2, k_accept_backoff_most_ms);
}

void report_accept_trouble(const slot_t& slot, int error, const win::sockaddr_in_t* addr_listen,
                           int addr_listen_size) {
    // exchange returns the old value, so only the reader that flips the flag from false to true
    // prints.
    if (g_accept_failing.exchange(true))
        return;
    print_accept_line(slot, listen_sock.load(), error, addr_listen, addr_listen_size);
}

void report_accept_recovery(const slot_t& slot, bool was_failing) {
    if (was_failing && g_accept_failing.exchange(false))
        win::wprint(win::std_stream::out, L":: server %02u  accept works again\n", slot.id);
}

int end_accepting(slot_t& slot, int error, const win::sockaddr_in_t* addr_listen,
                  int addr_listen_size) {
    if (error == win::WSAEINTR)
        close_listener();
    if (listener_down.test_and_set())
        return -1;
    slot.armed = 0;
    win::SOCKET listener = listen_sock.load();
    if (listener != win::INVALID_SOCKET)
        print_accept_line(slot, listener, error, addr_listen, addr_listen_size);
    return -1;
}
