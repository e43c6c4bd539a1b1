// The uinput backend: input reaches the desktop through a virtual device of the kernel, which
// every Wayland compositor (and X11, and the text console) reads like real hardware.
//
// The device is an absolute pointer over the whole virtual screen, with the left, middle, right,
// back and forward buttons, both wheels in high-resolution units (120 per notch) and in classic
// notches, and a keyboard with Shift, Ctrl and Alt. The backend keeps its own idea of where the
// pointer is, since the kernel cannot say: it starts at the centre of the primary output and
// moves only with what the program injects. Each injected call becomes one batch of event
// records, written with one write under the backend's lock, so that batches of different threads
// never interleave; each frame of a batch ends with SYN_REPORT, and a press and a release in one
// call go in two frames. Wayland tells no program which window lies under the pointer: every
// window question answers "none".
#pragma once

#include "platform/input.h"
#include "platform/posix/screen_layout.h"

#include <memory>
#include <string>

namespace win {

// Absolute positions count this many units across the virtual screen, whatever its size, so the
// device need not change when the outputs do.
constexpr int32_t k_uinput_abs_units = 65536;

// The virtual device; destroying it removes the device from the system.
class uinput_device;
struct uinput_device_deleter {
    void operator()(uinput_device* device) const;
};
using uinput_device_ptr = std::unique_ptr<uinput_device, uinput_device_deleter>;

// Null, with the reason, when /dev/uinput refuses.
uinput_device_ptr create_uinput_device(std::string* why_not);
// The descriptor the event records are written to.
int uinput_device_fd(const uinput_device& device);
// The device's event node (/dev/input/eventN), empty when the kernel has not named it yet.
std::string uinput_device_node(const uinput_device& device);

// Writes the event records to fd: the device's own descriptor, or a pipe in tests. The device,
// when one is given, lives as long as the backend.
std::unique_ptr<input_backend> make_uinput_input(int fd, std::unique_ptr<screen_source> screen,
                                                 uinput_device_ptr device = nullptr);

// A new device with the screen layout of the desktop. Null, with the reason, when the device
// cannot be created.
std::unique_ptr<input_backend> open_uinput_input(std::string* why_not);

} // namespace win
