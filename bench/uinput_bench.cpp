// The uinput backend's share of a command: the pointer actions through it, over a fixed
// two-output layout, writing the event records to /dev/null (the write stands in for the one
// a device takes; the kernel's own work behind it is not counted).
#include "pen/pen.h"
#include "platform/posix/input_uinput.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

class null_device {
  public:
    null_device() : fd_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {
        win::screen_layout layout;
        layout.add({1280, 0, 1920, 1080});
        layout.add({0, 56, 1280, 1024});
        win::install_input_backend(win::make_uinput_input(fd_, win::make_fixed_screen(layout)));
    }
    ~null_device() {
        win::install_input_recorder({}, false);
        close(fd_);
    }

  private:
    int fd_;
};

void uinput_move(benchmark::State& state) {
    null_device device;
    use_mickeys = 1;
    int32_t step = 3;
    for (auto _ : state) {
        pen_move(step, -step);
        step = -step;
    }
    state.SetItemsProcessed(state.iterations());
}

void uinput_scroll(benchmark::State& state) {
    null_device device;
    pen_t pen{};
    pen.init();
    int32_t step = 40;
    for (auto _ : state) {
        pen_scroll(pen, 0, step);
        step = -step;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(uinput_move);
BENCHMARK(uinput_scroll);
