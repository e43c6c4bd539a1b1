// The connection service: configuration, the arena and the fixed table of connection slots.
#pragma once

#include "pen/pen.h"
#include "platform/event.h"
#include "platform/wide_format.h"
#include "platform/winsock.h"
#include "ram/arena.h"
#include "socket/thread_record.h"
#include "ws/ws.h"

#include <atomic>
#include <cstdint>

struct socket_config_t {
    uint8_t quiet;
    uint8_t listen;
    uint8_t print_once;
    uint8_t print;
    uint8_t verbose;
    uint8_t write;
    char addr_local[64];
    char addr_remote[64];
    uint16_t port_local;
    uint16_t port_remote;
    uint16_t connections;
    uint64_t packet_length_r;
    uint32_t so_type;
    uint32_t so_protocol;
};

struct slot_t {
    pen_t pen{};
    win::event_t ev_r;
    win::event_t ev_w;
    ws_t ws;
    std::atomic<uint8_t> working{0};
    std::atomic<uint8_t> upgraded{0};
    std::atomic<uint8_t> armed{0};
    thread_t thread_r{};
    thread_t thread_w{};
    uint32_t id = 0;
    uint64_t recv_size = 0;
    uint8_t log_connections = 0;
    uint8_t print_once = 0;
    uint8_t print = 0;
    uint8_t write = 0;
    uint8_t* recv_buf = nullptr;
    uint8_t* send_buf = nullptr;
    // Ticks (GetTickCount64) the warden judges the connection by: its accept while the opening
    // request is awaited (0 otherwise), the last bytes heard after its upgrade, and the heard_at
    // of a connection the writer is asked to free for a waiting client (0: none asked).
    std::atomic<uint64_t> opened_at{0};
    std::atomic<uint64_t> heard_at{0};
    std::atomic<uint64_t> free_heard_at{0};

    // Slot construction, once on a fresh slot (the values are the initialisers above): the pen
    // initialised, the connection state constructed and the next id taken.
    void construct();
    void teardown();
};

constexpr uint32_t k_slot_count = 1024;

// The answer to each batch of commands.
inline constexpr char k_ok_reply[] = "OK\r\n";

struct service_t {
    socket_config_t cfg{};
    ram_arena_t arena{};
    slot_t slots[k_slot_count];
    uint8_t configured = 0;
    win::sockaddr_in_t addr_local{};
    win::sockaddr_in_t addr_remote{};

    // Service construction, once on a fresh service: configuration, the slots of the configured
    // connections, arena, armed slots and their threads.
    void construct();
    // Destroys every constructed slot, the last first.
    void destroy_slots();
    int config();
    // Opens the listener, wakes the armed readers and waits for the quit event.
    int start(win::event_t* quit_event);
};

// The per-slot buffer stride for the configured packet length; caps packet_length_r.
uint64_t slot_stride(socket_config_t& cfg, uint64_t page_size);
// Large pages the arena needs for every slot's two buffers.
uint64_t arena_pages(uint64_t connections, uint64_t stride, uint64_t page_size);

// Process-wide state of the listener and the slots.
extern std::atomic<win::SOCKET> listen_sock;
extern std::atomic<int32_t> active;
extern std::atomic_flag listener_down;

// Copies the construction makes for the threads, which receive only their slot.
extern uint8_t service_listen;
extern uint16_t service_connections;
extern uint64_t service_stack_reserve;

// Closes the listener, once whichever thread comes first: shut down before it is closed, since a
// close alone does not wake the readers blocked in accept.
void close_listener();
int listener_options(const service_t& service, win::SOCKET so);
int keepalive_options(win::SOCKET so);
// Time limits of an accepted connection: its sends, and how long sent data may go unanswered.
int deadline_options(win::SOCKET so);
int accept_loop(slot_t& slot);
// Serves an upgraded connection; the first `held` bytes of recv_buf came with the request.
int receive_loop(slot_t& slot, uint64_t held = 0);
int write_loop(slot_t& slot);
int slot_loop(slot_t& slot, win::event_t& wake);

// The warden: ends connections whose opening request is late and frees the slot of the client
// quiet longest when another connection waits and every slot is taken. Runs while the listener
// is open; its parameter is the service.
win::DWORD run_warden(void* service);
// Shuts the slot's connection down from any thread when `mark` still holds `judged` (the same
// connection, unchanged since it was judged): every call on it returns, and its reader ends it.
// The line is printed first, with the slot's id, `seconds` and the socket. True when it was cut.
using cut_line_format = win::wide_format<uint32_t, unsigned, int>;
bool cut_connection(slot_t& slot, const std::atomic<uint64_t>& mark, uint64_t judged,
                    cut_line_format line, unsigned seconds);
// On the writer: frees the slot the warden asked for with a close frame, a line and a cut.
void free_for_waiting(slot_t& slot);
