/*
 * XDG_CONFIG_HOME points at a new temporary directory for the object's lifetime, optionally
 * holding a registry file. On destruction the previous value, or its absence, is restored and the
 * directory removed.
 */
#include "tests/support/registry_home.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

registry_home::registry_home(const std::string& registry) {
    char name[] = "/tmp/kt-config-XXXXXX";
    root_ = mkdtemp(name);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Kept apart from old_ because an unset variable is restored by unsetting it, not by setting
    // it empty.
    had_old_ = old != nullptr;
    old_ = had_old_ ? old : "";
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    if (!registry.empty())
        write(registry);
}

void registry_home::write_at(const fs::path& dir, const std::string& content) {
    fs::create_directories(dir);
    std::ofstream(dir / "registry.reg") << content;
}

registry_home::~registry_home() {
    if (had_old_)
        setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
}
