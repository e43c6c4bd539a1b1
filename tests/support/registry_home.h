// A private XDG_CONFIG_HOME, with or without a registry file, while alive.
#pragma once

#include <filesystem>
#include <string>

class registry_home {
  public:
    explicit registry_home(const std::string& registry = "");
    ~registry_home();
    registry_home(const registry_home&) = delete;
    registry_home& operator=(const registry_home&) = delete;

    // The registry file, whether it exists or not.
    std::filesystem::path registry_file() const { return root_ / "kinetrope" / "registry.reg"; }
    // Writes the registry file with this content.
    void write(const std::string& content) const { write_at(root_ / "kinetrope", content); }
    // Writes a registry file with this content into dir, made if missing.
    static void write_at(const std::filesystem::path& dir, const std::string& content);
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
    bool had_old_ = false;
    std::string old_;
};
