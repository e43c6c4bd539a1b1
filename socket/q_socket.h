// The connection service: configuration, the arena and the fixed table of connection slots.
#pragma once

#include "pen/pen.h"
#include "platform/event.h"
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

struct task_t {
    pen_t pen{};
    win::event_pair_t ev_r;
    win::event_pair_t ev_w;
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

    void construct();
    void teardown();
};

constexpr uint32_t k_slot_count = 1024;

struct Q_SOCKET {
    socket_config_t cfg{};
    ram_arena_t arena{};
    task_t tasks[k_slot_count];
    uint8_t configured = 0;
    win::sockaddr_in_t addr_local{};
    win::sockaddr_in_t addr_remote{};

    // Service construction: slots, configuration, arena, armed slots and their threads.
    void construct();
    // Destroys every slot, the last first.
    void destroy_slots();
    int config();
    // Opens the listener, wakes the armed readers and waits for the quit event.
    int start(win::event_pair_t* quit_event);
};

// The per-slot buffer stride for the configured packet length; caps packet_length_r.
uint64_t slot_stride(socket_config_t& cfg, uint64_t page_size);
// Large pages the arena needs for every slot's two buffers.
uint64_t arena_pages(uint64_t connections, uint64_t stride, uint64_t page_size);

// Process-wide state of the listener and the slots.
extern std::atomic<win::SOCKET> so_listen;
extern std::atomic<int32_t> active;
extern std::atomic_flag listener_down;

// Copies the construction makes for the threads, which receive only their slot.
extern uint8_t service_listen;
extern uint16_t service_connections;
extern uint64_t service_stack_reserve;

int listener_options(const Q_SOCKET& service, win::SOCKET so);
int keepalive_options(win::SOCKET so);
int accept_loop(task_t& slot);
// Serves an upgraded connection; the first `held` bytes of recv_buf came with the request.
int receive_loop(task_t& slot, uint64_t held = 0);
int write_loop(task_t& slot);
int slot_loop(task_t& slot, win::event_pair_t& wake);
