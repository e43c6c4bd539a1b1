// The output layout guessed from the kernel's display connectors, for when no compositor can be
// asked: the connected ones at their preferred modes, side by side.
#include "platform/posix/screen_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace win {

namespace {

std::string first_line(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// A connector folder is named after its card and connector, as "card0-HDMI-A-1".
bool is_connector(const std::string& name) {
    if (name.rfind("card", 0) != 0)
        return false;
    size_t digits = name.find_first_not_of("0123456789", 4);
    return digits != 4 && digits != std::string::npos && name[digits] == '-';
}

// The mode list starts with the preferred mode, written as "1920x1080" (interlaced ones end in
// "i").
bool parse_mode(const std::string& mode, int32_t* width, int32_t* height) {
    unsigned long w = 0;
    unsigned long h = 0;
    char separator = 0;
    if (std::sscanf(mode.c_str(), "%5lu%c%5lu", &w, &separator, &h) != 3 || separator != 'x')
        return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return w > 0 && h > 0;
}

} // namespace

bool read_drm_layout(const char* drm_dir, screen_layout* layout) {
    std::error_code error;
    std::vector<std::string> connectors;
    for (const auto& entry : std::filesystem::directory_iterator(drm_dir, error)) {
        std::string name = entry.path().filename().string();
        if (is_connector(name))
            connectors.push_back(name);
    }
    std::sort(connectors.begin(), connectors.end());
    screen_layout found;
    int64_t x = 0;
    for (const std::string& name : connectors) {
        std::filesystem::path folder = std::filesystem::path(drm_dir) / name;
        int32_t width = 0;
        int32_t height = 0;
        if (first_line(folder / "status") != "connected" ||
            !parse_mode(first_line(folder / "modes"), &width, &height) || x + width > INT32_MAX)
            continue;
        found.add({static_cast<int32_t>(x), 0, width, height});
        x += width;
    }
    if (found.count == 0)
        return false;
    *layout = found;
    return true;
}

} // namespace win
