// The virtual device behind the uinput backend, made through libevdev.
#include "platform/posix/input_uinput.h"

#include <cstring>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

namespace win {

class uinput_device {
  public:
    explicit uinput_device(libevdev_uinput* device) : device_(device) {}
    ~uinput_device() { libevdev_uinput_destroy(device_); }
    uinput_device(const uinput_device&) = delete;
    uinput_device& operator=(const uinput_device&) = delete;

    libevdev_uinput* get() const { return device_; }

  private:
    libevdev_uinput* device_;
};

namespace {

constexpr unsigned k_pointer_codes[] = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA};
constexpr unsigned k_wheel_codes[] = {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES};

// The shape of a virtual machine's tablet (absolute axes and mouse buttons, no touch), which
// udev classes as a mouse and every compositor follows without acceleration. The keys from Esc
// to S make udev class it as a keyboard too: compositors take keys only from keyboards.
void describe(libevdev* device) {
    libevdev_set_name(device, "kinetrope virtual pointer");
    libevdev_set_id_bustype(device, BUS_VIRTUAL);
    input_absinfo axis{};
    axis.maximum = k_uinput_abs_units - 1;
    libevdev_enable_event_type(device, EV_ABS);
    libevdev_enable_event_code(device, EV_ABS, ABS_X, &axis);
    libevdev_enable_event_code(device, EV_ABS, ABS_Y, &axis);
    libevdev_enable_event_type(device, EV_KEY);
    for (unsigned code : k_pointer_codes)
        libevdev_enable_event_code(device, EV_KEY, code, nullptr);
    for (unsigned code = KEY_ESC; code <= KEY_S; ++code)
        libevdev_enable_event_code(device, EV_KEY, code, nullptr);
    libevdev_enable_event_code(device, EV_KEY, KEY_LEFTSHIFT, nullptr);
    libevdev_enable_event_code(device, EV_KEY, KEY_LEFTALT, nullptr);
    libevdev_enable_event_type(device, EV_REL);
    for (unsigned code : k_wheel_codes)
        libevdev_enable_event_code(device, EV_REL, code, nullptr);
}

} // namespace

void uinput_device_deleter::operator()(uinput_device* device) const {
    delete device;
}

uinput_device_ptr create_uinput_device(std::string* why_not) {
    libevdev* description = libevdev_new();
    if (description == nullptr) {
        *why_not = "out of memory";
        return nullptr;
    }
    describe(description);
    libevdev_uinput* device = nullptr;
    int result =
        libevdev_uinput_create_from_device(description, LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
    libevdev_free(description);
    if (result < 0) {
        *why_not = std::string("cannot create the uinput device: ") + std::strerror(-result);
        return nullptr;
    }
    return uinput_device_ptr(new uinput_device(device));
}

int uinput_device_fd(const uinput_device& device) {
    return libevdev_uinput_get_fd(device.get());
}

std::string uinput_device_node(const uinput_device& device) {
    const char* node = libevdev_uinput_get_devnode(device.get());
    return node != nullptr ? node : "";
}

} // namespace win
