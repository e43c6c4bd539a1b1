// The virtual device behind the uinput backend, made through libevdev.
#include "platform/posix/evdev_library.h"
#include "platform/posix/input_uinput.h"

#include <cstring>
#include <linux/input.h>

namespace win {

class uinput_device {
  public:
    uinput_device(const evdev_functions& evdev, libevdev_uinput* device)
        : evdev_(evdev), device_(device) {}
    ~uinput_device() { evdev_.libevdev_uinput_destroy(device_); }
    uinput_device(const uinput_device&) = delete;
    uinput_device& operator=(const uinput_device&) = delete;

    const evdev_functions& evdev() const { return evdev_; }
    libevdev_uinput* get() const { return device_; }

  private:
    const evdev_functions& evdev_;
    libevdev_uinput* device_;
};

namespace {

constexpr unsigned k_pointer_codes[] = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA};
constexpr unsigned k_wheel_codes[] = {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES};

// The shape of a virtual machine's tablet (absolute axes and mouse buttons, no touch), which
// udev classes as a mouse and every compositor follows without acceleration. The keys from Esc
// to S make udev class it as a keyboard too: compositors take keys only from keyboards.
void describe(const evdev_functions& evdev, libevdev* device) {
    evdev.libevdev_set_name(device, "kinetrope virtual pointer");
    evdev.libevdev_set_id_bustype(device, BUS_VIRTUAL);
    input_absinfo axis{};
    axis.maximum = k_uinput_abs_units - 1;
    evdev.libevdev_enable_event_type(device, EV_ABS);
    evdev.libevdev_enable_event_code(device, EV_ABS, ABS_X, &axis);
    evdev.libevdev_enable_event_code(device, EV_ABS, ABS_Y, &axis);
    evdev.libevdev_enable_event_type(device, EV_KEY);
    for (unsigned code : k_pointer_codes)
        evdev.libevdev_enable_event_code(device, EV_KEY, code, nullptr);
    for (unsigned code = KEY_ESC; code <= KEY_S; ++code)
        evdev.libevdev_enable_event_code(device, EV_KEY, code, nullptr);
    evdev.libevdev_enable_event_code(device, EV_KEY, KEY_LEFTSHIFT, nullptr);
    evdev.libevdev_enable_event_code(device, EV_KEY, KEY_LEFTALT, nullptr);
    evdev.libevdev_enable_event_type(device, EV_REL);
    for (unsigned code : k_wheel_codes)
        evdev.libevdev_enable_event_code(device, EV_REL, code, nullptr);
}

} // namespace

void uinput_device_deleter::operator()(uinput_device* device) const {
    delete device;
}

uinput_device_ptr create_uinput_device(std::string* why_not) {
    const evdev_functions* evdev = evdev_library(why_not);
    if (evdev == nullptr)
        return nullptr;
    libevdev* description = evdev->libevdev_new();
    if (description == nullptr) {
        *why_not = "out of memory";
        return nullptr;
    }
    describe(*evdev, description);
    libevdev_uinput* device = nullptr;
    int result = evdev->libevdev_uinput_create_from_device(description,
                                                           LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
    evdev->libevdev_free(description);
    if (result < 0) {
        *why_not = std::string("cannot create the uinput device: ") + std::strerror(-result);
        return nullptr;
    }
    return uinput_device_ptr(new uinput_device(*evdev, device));
}

int uinput_device_fd(const uinput_device& device) {
    return device.evdev().libevdev_uinput_get_fd(device.get());
}

std::string uinput_device_node(const uinput_device& device) {
    const char* node = device.evdev().libevdev_uinput_get_devnode(device.get());
    return node != nullptr ? node : "";
}

} // namespace win
