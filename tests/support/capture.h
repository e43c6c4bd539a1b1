// Reads what the program prints to a stream while a capture is alive.
#pragma once

#include <string>

#include "platform/print.h"

class print_capture {
  public:
    explicit print_capture(win::std_stream stream = win::std_stream::out);
    ~print_capture();
    print_capture(const print_capture&) = delete;
    print_capture& operator=(const print_capture&) = delete;

    // Everything printed so far.
    std::string text() const;

  private:
    win::std_stream stream_;
    int fd_;
};
