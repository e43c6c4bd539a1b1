// The console: its record, the title, the quit keys and control events that set the quit event.
#pragma once

#include "platform/console.h"
#include "platform/event.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

struct console_t {
    // The streams returned when the standard streams are reopened.
    FILE* file_out = nullptr;
    FILE* file_err = nullptr;
    FILE* file_in = nullptr;
    // A control event has been received; written by the control handler, read at exit.
    std::atomic<uint8_t> ctrl_seen{0};
    // A console window existed when the console was prepared.
    uint8_t had_console = 0;
    // The registered wait on the console input; null when none is registered.
    win::HANDLE wait_input = nullptr;
    win::HANDLE std_in = nullptr;
    win::HANDLE std_out = nullptr;
    win::HANDLE std_err = nullptr;
    // Manual reset, created not set: once set, the run ends. Wait on it only while it is valid.
    win::event_t quit_event;
    win::HWND hwnd_console = 0;
};

// The one console record: zero until console_init runs, zeroed again by console_exit.
extern console_t console;

// Prepares the console and registers console_exit with the exit handlers; runs during static
// initialisation, before any other thread starts.
void console_init();
// 0, or the system error code when no console could be allocated (always so on a terminal: there
// is nothing to allocate, so this fails with 5 when a terminal is present and 50 when none is).
int console_attach();
// Installs the control handler and the console-input wait; -1 when there is no console window or
// no standard input handle.
int console_hooks();
win::BOOL on_ctrl(win::DWORD ctrl_type);
void on_console_input(void* context, win::BOOLEAN timed_out);
void console_exit();
void console_release();
