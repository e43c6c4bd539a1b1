// The output layout as the Wayland compositor announces it: wl_output for each output, and
// xdg-output for its logical position and size where the compositor offers it. The connection
// stays open and is read, without waiting, whenever the layout is asked for, so that outputs
// that come, go or change apply to the next move.
#include "platform/posix/screen_layout.h"
#include "platform/posix/wayland_protocol.h"
#include "platform/print.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <string_view>
#include <vector>

namespace win {

namespace {

// A compositor that does not answer within this time is taken as not there.
constexpr std::chrono::milliseconds k_answer_deadline{2000};

// Reads what has arrived within timeout_ms and runs its handlers; false when the connection is
// broken.
bool read_events(const wayland_functions& wl, wl_display* display, int timeout_ms) {
    while (wl.wl_display_prepare_read(display) != 0) {
        if (wl.wl_display_dispatch_pending(display) < 0)
            return false;
    }
    if (wl.wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl.wl_display_cancel_read(display);
        return false;
    }
    pollfd wanted{wl.wl_display_get_fd(display), POLLIN, 0};
    if (poll(&wanted, 1, timeout_ms) > 0) {
        if (wl.wl_display_read_events(display) < 0)
            return false;
    } else {
        wl.wl_display_cancel_read(display);
    }
    return wl.wl_display_dispatch_pending(display) >= 0;
}

void note_synced(void* data, wl_callback*, uint32_t) {
    *static_cast<bool*>(data) = true;
}
const wl_callback_listener k_sync_listener{note_synced};

// A round trip that gives up at the deadline: false when the compositor did not answer.
bool round_trip(const wayland_functions& wl, wl_display* display) {
    bool synced = false;
    wl_callback* callback = wl_display_sync(display);
    if (callback == nullptr)
        return false;
    wl_callback_add_listener(callback, &k_sync_listener, &synced);
    auto deadline = std::chrono::steady_clock::now() + k_answer_deadline;
    while (!synced) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_events(wl, display, static_cast<int>(left.count())))
            break;
    }
    wl_callback_destroy(callback);
    return synced;
}

class wayland_screen;

struct announced_output {
    wayland_screen* screen;
    uint32_t global_name;
    wl_output* output;
    zxdg_output_v1* xdg_output = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t mode_width = 0;
    int32_t mode_height = 0;
    int32_t scale = 1;
    int32_t transform = 0;
    bool has_logical_position = false;
    bool has_logical_size = false;
    output_rect logical{0, 0, 0, 0};

    output_rect rect() const {
        output_rect result = logical_output(x, y, mode_width, mode_height, scale, transform);
        if (has_logical_position) {
            result.x = logical.x;
            result.y = logical.y;
        }
        if (has_logical_size) {
            result.width = logical.width;
            result.height = logical.height;
        }
        return result;
    }
};

class wayland_screen final : public screen_source {
  public:
    wayland_screen(const wayland_functions& wl, wl_display* display) : wl_(wl), display_(display) {
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &k_registry_listener, this);
    }

    ~wayland_screen() override {
        for (auto& output : outputs_)
            forget(*output);
        if (xdg_manager_ != nullptr)
            zxdg_output_manager_v1_destroy(xdg_manager_);
        wl_registry_destroy(registry_);
        wl_.wl_display_disconnect(display_);
    }

    // The globals first, then what each output says of itself.
    bool start() {
        if (!round_trip(wl_, display_))
            return false;
        for (auto& output : outputs_)
            ask_logical(*output);
        if (!round_trip(wl_, display_))
            return false;
        rebuild();
        return layout_.count > 0;
    }

    const screen_layout& layout() override {
        if (!lost_ && !read_events(wl_, display_, 0)) {
            lost_ = true;
            wprint(std_stream::out,
                   L"!! lost the Wayland compositor; the screen layout stays as it was\n");
        }
        if (changed_)
            rebuild();
        return layout_;
    }

    void changed() { changed_ = true; }

  private:
    static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                          uint32_t version) {
        auto* self = static_cast<wayland_screen*>(data);
        if (std::string_view(interface) == wl_output_interface.name) {
            auto* output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
            self->outputs_.push_back(
                std::make_unique<announced_output>(announced_output{self, name, output}));
            wl_output_add_listener(output, &k_output_listener, self->outputs_.back().get());
            self->ask_logical(*self->outputs_.back());
        } else if (std::string_view(interface) == zxdg_output_manager_v1_interface.name) {
            self->xdg_manager_ = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 1));
        }
    }

    static void on_global_remove(void* data, wl_registry*, uint32_t name) {
        auto* self = static_cast<wayland_screen*>(data);
        auto gone =
            std::find_if(self->outputs_.begin(), self->outputs_.end(),
                         [name](const auto& output) { return output->global_name == name; });
        if (gone == self->outputs_.end())
            return;
        forget(**gone);
        self->outputs_.erase(gone);
        self->changed_ = true;
    }

    static void on_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                            const char*, const char*, int32_t transform) {
        auto* output = static_cast<announced_output*>(data);
        output->x = x;
        output->y = y;
        output->transform = transform;
        output->screen->changed();
    }

    static void on_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                        int32_t) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) == 0)
            return;
        auto* output = static_cast<announced_output*>(data);
        output->mode_width = width;
        output->mode_height = height;
        output->screen->changed();
    }

    static void on_scale(void* data, wl_output*, int32_t factor) {
        auto* output = static_cast<announced_output*>(data);
        output->scale = factor;
        output->screen->changed();
    }

    static void on_logical_position(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* output = static_cast<announced_output*>(data);
        output->logical.x = x;
        output->logical.y = y;
        output->has_logical_position = true;
        output->screen->changed();
    }

    static void on_logical_size(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        auto* output = static_cast<announced_output*>(data);
        output->logical.width = width;
        output->logical.height = height;
        output->has_logical_size = true;
        output->screen->changed();
    }

    static void ignore_done(void*, wl_output*) {}
    static void ignore_text(void*, wl_output*, const char*) {}
    static void ignore_xdg_done(void*, zxdg_output_v1*) {}
    static void ignore_xdg_text(void*, zxdg_output_v1*, const char*) {}

    static constexpr wl_registry_listener k_registry_listener{on_global, on_global_remove};
    static constexpr wl_output_listener k_output_listener{on_geometry, on_mode,     ignore_done,
                                                          on_scale,    ignore_text, ignore_text};
    static constexpr zxdg_output_v1_listener k_xdg_output_listener{
        on_logical_position, on_logical_size, ignore_xdg_done, ignore_xdg_text, ignore_xdg_text};

    void ask_logical(announced_output& output) {
        if (xdg_manager_ == nullptr || output.xdg_output != nullptr)
            return;
        output.xdg_output = zxdg_output_manager_v1_get_xdg_output(xdg_manager_, output.output);
        zxdg_output_v1_add_listener(output.xdg_output, &k_xdg_output_listener, &output);
    }

    static void forget(announced_output& output) {
        if (output.xdg_output != nullptr)
            zxdg_output_v1_destroy(output.xdg_output);
        wl_output_destroy(output.output);
    }

    // The output at the desktop's origin is the primary one; else the first announced. A layout
    // with no usable output leaves the last one in place.
    void rebuild() {
        changed_ = false;
        auto primary = std::find_if(outputs_.begin(), outputs_.end(), [](const auto& output) {
            output_rect rect = output->rect();
            return rect.x == 0 && rect.y == 0;
        });
        screen_layout fresh;
        if (primary != outputs_.end())
            fresh.add((*primary)->rect());
        for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
            if (it != primary)
                fresh.add((*it)->rect());
        }
        if (fresh.count > 0)
            layout_ = fresh;
    }

    const wayland_functions& wl_;
    wl_display* display_;
    wl_registry* registry_;
    zxdg_output_manager_v1* xdg_manager_ = nullptr;
    std::vector<std::unique_ptr<announced_output>> outputs_;
    screen_layout layout_;
    bool changed_ = false;
    bool lost_ = false;
};

} // namespace

std::unique_ptr<screen_source> open_wayland_screen(const char* display_name) {
    // Only a compositor the environment names is looked for: without one, libwayland would guess
    // a socket name and, with no XDG_RUNTIME_DIR either (sudo without -E), complain on stderr.
    if (display_name == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("WAYLAND_SOCKET") == nullptr)
        return nullptr;
    // Without the library no compositor can be asked, as without a compositor.
    const wayland_functions* wl = wayland_library(nullptr);
    if (wl == nullptr)
        return nullptr;
    wl_display* display = wl->wl_display_connect(display_name);
    if (display == nullptr)
        return nullptr;
    auto screen = std::make_unique<wayland_screen>(*wl, display);
    if (!screen->start())
        return nullptr;
    return screen;
}

} // namespace win
