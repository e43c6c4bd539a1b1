// The uinput backend as the program's input backend, writing its event records into a pipe the
// test reads, over two outputs: the primary 1920x1080 and, left of it and 56 pixels lower, a
// 1280x1024 one. In Windows coordinates the virtual screen runs from (-1280, 0) to (1920, 1080),
// and the strip above the left output, 56 pixels high, is on no screen.
#pragma once

#include "pen/pen.h"
#include "platform/posix/input_uinput.h"
#include "tests/wayland/event_records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

inline win::screen_layout two_outputs() {
    win::screen_layout layout;
    layout.add({1280, 0, 1920, 1080});
    layout.add({0, 56, 1280, 1024});
    return layout;
}

class uinput_pipe_test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
        ASSERT_EQ(fcntl(pipe_[0], F_SETFL, O_NONBLOCK), 0);
        win::install_input_backend(
            win::make_uinput_input(pipe_[1], win::make_fixed_screen(two_outputs())));
        use_mickeys = 1;
    }

    // The backend lets go of what is held when it is replaced: its pipe stays open until then.
    void TearDown() override {
        win::install_input_recorder({}, false);
        close(pipe_[0]);
        close(pipe_[1]);
    }

    std::vector<event_record> records() { return take_records(pipe_[0]); }

    int pipe_[2] = {-1, -1};
};
