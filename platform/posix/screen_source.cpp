// Where the uinput backend's screen layout comes from, best source first.
#include "platform/posix/screen_layout.h"
#include "platform/print.h"

namespace win {

std::unique_ptr<screen_source> open_screen_source(const char* wayland_display,
                                                  const char* drm_dir) {
    if (std::unique_ptr<screen_source> compositor = open_wayland_screen(wayland_display))
        return compositor;
    screen_layout layout;
    if (!read_drm_layout(drm_dir, &layout)) {
        wprint(std_stream::out,
               L"!! screen size unknown: no Wayland compositor answered and no display is "
               L"connected under %hs; taking 1920x1080\n",
               drm_dir);
        layout.add({0, 0, 1920, 1080});
    }
    return make_fixed_screen(layout);
}

} // namespace win
