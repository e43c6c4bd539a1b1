// A recorder as the input backend, over a 1920x1080 primary screen unless a test says otherwise.
#pragma once

#include "pen/pen.h"
#include "platform/input.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

class recorder_test : public ::testing::Test {
  protected:
    void SetUp() override { install({}); }

    void install(const win::screen_metrics_t& metrics) {
        recorder_ = &win::install_input_recorder(metrics);
        use_mickeys = 1;
        pen_ = {};
        pen_.init();
    }

    std::vector<std::string> calls() { return recorder_->take_calls(); }

    win::input_recorder* recorder_ = nullptr;
    pen_t pen_{};
};

using lines = std::vector<std::string>;
