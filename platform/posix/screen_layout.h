// The desktop's outputs as the uinput backend sees them, and where that knowledge comes from.
// uinput can neither read the cursor nor ask for the screens, so the layout is learnt from the
// Wayland compositor, else from the kernel's DRM connectors, else assumed.
#pragma once

#include "platform/input.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace win {

// One output in the desktop's logical coordinates: a scaled output counts logical pixels, as the
// compositor lays it out and maps an absolute pointer onto it.
struct output_rect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;

    bool operator==(const output_rect&) const = default;
};

// The outputs of the desktop, the primary one first. Windows coordinates put the primary
// output's top-left pixel at (0, 0).
struct screen_layout {
    static constexpr size_t k_max_outputs = 16;

    output_rect outputs[k_max_outputs]{};
    size_t count = 0;

    // Ignores an empty output and any beyond the last place.
    void add(const output_rect& output);
    const output_rect& primary() const { return outputs[0]; }
    // The bounding box of every output, in Windows coordinates.
    RECT virtual_screen() const;
    // The pixel of an output nearest to a point in Windows coordinates: the gaps between outputs
    // of different sizes belong to no screen, and a compositor keeps its pointer out of them.
    POINT nearest_pixel(int64_t x, int64_t y) const;
};

// The logical rectangle of an output known only through wl_output: its mode divided by its
// scale, with width and height swapped when the output is turned by 90 or 270 degrees.
output_rect logical_output(int32_t x, int32_t y, int32_t mode_width, int32_t mode_height,
                           int32_t scale, int32_t transform);

// Where the layout comes from. layout() is asked before every use, so that a source that hears
// of changes can apply them; it always holds at least one output.
class screen_source {
  public:
    virtual ~screen_source() = default;
    virtual const screen_layout& layout() = 0;
};

std::unique_ptr<screen_source> make_fixed_screen(const screen_layout& layout);

// The compositor's outputs (wl_output, refined by xdg-output's logical position and size), kept
// up to date from its announcements. display_name as for wl_display_connect: null reads
// $WAYLAND_DISPLAY (or $WAYLAND_SOCKET), and looks for nothing when neither is set. Null when no
// compositor answers or it announces no output.
std::unique_ptr<screen_source> open_wayland_screen(const char* display_name);

// The connected connectors under a DRM class folder (normally /sys/class/drm), each at its
// preferred mode, side by side in name order; the first is the primary. False when none is
// connected.
bool read_drm_layout(const char* drm_dir, screen_layout* layout);

// The compositor, else the DRM connectors, else one 1920x1080 output with a "!! " line that
// says so.
std::unique_ptr<screen_source> open_screen_source(const char* wayland_display, const char* drm_dir);

} // namespace win
