#include "platform/registry.h"

#include "platform/hex_digit.h"
#include "platform/last_error.h"
#include "platform/utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

struct reg_value {
    std::string name;
    DWORD type;
    std::vector<uint8_t> data;
};

struct open_key {
    std::string path;
    std::vector<reg_value> values;
};

std::mutex g_keys_mutex;
std::set<open_key*> g_keys;

const char k_root[] = "HKEY_CURRENT_USER";

std::string registry_file() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == 0) {
            passwd* user = getpwuid(getuid());
            home = user != nullptr ? user->pw_dir : "";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/kinetrope/registry.reg";
}

std::string to_utf8(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        char bytes[4];
        out.append(bytes, static_cast<size_t>(utf8_encode(static_cast<uint32_t>(*text), bytes)));
    }
    return out;
}

// UTF-16 little-endian with the terminating zero, as REG_SZ data is stored.
std::vector<uint8_t> to_utf16_sz(const std::string& text) {
    std::vector<uint8_t> out;
    auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<uint8_t>(text[i]);
        int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        uint32_t c = extra == 0 ? byte : byte & (0x3F >> extra);
        bool valid = byte < 0x80 || (byte >= 0xC2 && byte < 0xF5);
        for (int k = 1; k <= extra; ++k) {
            auto next = i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : 0;
            valid = valid && (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        i += valid ? 1 + extra : 1;
        if (!valid)
            c = 0xFFFD;
        if (c >= 0x10000) {
            unit(0xD800 | ((c - 0x10000) >> 10));
            unit(0xDC00 | ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    unit(0);
    return out;
}

// A name or text as the file quotes it.
std::string escape_name(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

bool same_name(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The key itself or one below it: a key exists while it has a subkey.
bool is_key_or_below(const std::string& section, const std::string& key) {
    if (section.size() < key.size() || strncasecmp(section.c_str(), key.c_str(), key.size()) != 0)
        return false;
    return section.size() == key.size() || section[key.size()] == '\\';
}

// A quoted text starting at text[pos] == '"'; pos ends behind the closing quote.
bool parse_quoted(const std::string& text, size_t& pos, std::string& out) {
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < text.size())
            c = text[++pos];
        out += c;
    }
    return false;
}

bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out) {
    int high = -1;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (high >= 0)
                return false;
            continue;
        }
        int digit = hex_digit_value(c);
        if (digit < 0)
            return false;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return high < 0;
}

// The data after '=': false when it is not a value this parser knows.
bool parse_data(const std::string& text, reg_value& value) {
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string content;
        if (!parse_quoted(text, pos, content) ||
            text.find_first_not_of(" \t", pos) != std::string::npos)
            return false;
        value.type = REG_SZ;
        value.data = to_utf16_sz(content);
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        std::string digits = text.substr(6);
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t number = 0;
        for (char c : digits) {
            int digit = hex_digit_value(c);
            if (digit < 0)
                return false;
            number = number * 16 + static_cast<uint32_t>(digit);
        }
        value.type = REG_DWORD;
        value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                      static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
        return true;
    }
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::string kind = text.substr(0, colon);
    if (kind == "hex") {
        value.type = REG_BINARY;
    } else if (kind.size() > 5 && kind.rfind("hex(", 0) == 0 && kind.back() == ')') {
        char* end = nullptr;
        std::string number = kind.substr(4, kind.size() - 5);
        value.type = static_cast<DWORD>(std::strtoul(number.c_str(), &end, 16));
        if (*end != 0)
            return false;
    } else {
        return false;
    }
    return parse_hex_bytes(text.substr(colon + 1), value.data);
}

void set_value(open_key& key, reg_value value) {
    for (reg_value& existing : key.values) {
        if (same_name(existing.name, value.name)) {
            existing = std::move(value);
            return;
        }
    }
    key.values.push_back(std::move(value));
}

void apply_value_line(open_key& key, const std::string& line) {
    reg_value value{};
    size_t pos = 0;
    if (line[0] == '@') {
        pos = 1;
    } else if (!parse_quoted(line, pos, value.name)) {
        return;
    }
    size_t equals = line.find_first_not_of(" \t", pos);
    if (equals == std::string::npos || line[equals] != '=')
        return;
    size_t start = line.find_first_not_of(" \t", equals + 1);
    std::string data = start == std::string::npos ? std::string() : line.substr(start);
    if (data == "-") {
        std::erase_if(key.values,
                      [&](const reg_value& v) { return same_name(v.name, value.name); });
        return;
    }
    if (parse_data(data, value))
        set_value(key, std::move(value));
}

// Reads the file for key.path; false when the key is not in it.
bool load_key(open_key& key) {
    std::ifstream file(registry_file());
    if (!file)
        return false;
    bool exists = false;
    bool in_key = false;
    std::string line;
    std::string logical;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        // A value may go on over several lines, each but the last ending with a backslash.
        size_t first = line.find_first_not_of(" \t");
        logical += first == std::string::npos ? std::string() : line.substr(first);
        if (!logical.empty() && logical.back() == '\\' && logical[0] != '[') {
            logical.pop_back();
            continue;
        }
        std::string entry;
        entry.swap(logical);
        if (entry.empty() || entry[0] == ';')
            continue;
        if (entry[0] == '[') {
            size_t close = entry.find(']');
            std::string section =
                entry.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            if (!section.empty() && section[0] == '-') {
                if (is_key_or_below(key.path, section.substr(1))) {
                    exists = false;
                    key.values.clear();
                }
                in_key = false;
                continue;
            }
            in_key = same_name(section, key.path);
            exists = exists || is_key_or_below(section, key.path);
            continue;
        }
        if (in_key)
            apply_value_line(key, entry);
    }
    return exists;
}

open_key* as_key(HKEY handle) {
    auto* key = static_cast<open_key*>(handle);
    return g_keys.count(key) != 0 ? key : nullptr;
}

} // namespace

LONG RegOpenKeyExW(HKEY parent, const wchar_t* sub_key, DWORD, REGSAM, HKEY* result) {
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string path;
    if (parent == HKEY_CURRENT_USER) {
        path = k_root;
    } else {
        std::lock_guard lock(g_keys_mutex);
        open_key* base = as_key(parent);
        if (base == nullptr)
            return static_cast<LONG>(ERROR_INVALID_HANDLE);
        path = base->path;
    }
    std::string sub = to_utf8(sub_key);
    while (!sub.empty() && sub.back() == '\\')
        sub.pop_back();
    if (!sub.empty())
        path += "\\" + sub;
    auto* key = new open_key{path, {}};
    if (!load_key(*key)) {
        delete key;
        return ERROR_FILE_NOT_FOUND;
    }
    std::lock_guard lock(g_keys_mutex);
    g_keys.insert(key);
    *result = key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY handle, const wchar_t* value_name, DWORD*, DWORD* type, uint8_t* data,
                      DWORD* data_size) {
    if (data != nullptr && data_size == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(g_keys_mutex);
    open_key* key = as_key(handle);
    if (key == nullptr)
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    std::string name = to_utf8(value_name);
    for (const reg_value& value : key->values) {
        if (!same_name(value.name, name))
            continue;
        auto size = static_cast<DWORD>(value.data.size());
        if (type != nullptr)
            *type = value.type;
        if (data_size == nullptr)
            return ERROR_SUCCESS;
        if (data != nullptr && *data_size < size) {
            *data_size = size;
            return ERROR_MORE_DATA;
        }
        if (data != nullptr)
            std::memcpy(data, value.data.data(), size);
        *data_size = size;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG RegSetValueExW(HKEY handle, const wchar_t* value_name, DWORD, DWORD type, const uint8_t* data,
                    DWORD data_size) {
    if (data == nullptr || (type == REG_DWORD && data_size != 4) ||
        (type == REG_SZ && (data_size < 2 || data_size % 2 != 0)) ||
        (type != REG_DWORD && type != REG_SZ))
        return ERROR_INVALID_PARAMETER;
    std::string line = "\"";
    line += escape_name(to_utf8(value_name));
    line += "\"=";
    if (type == REG_DWORD) {
        char digits[16];
        uint32_t number = 0;
        std::memcpy(&number, data, 4);
        std::snprintf(digits, sizeof digits, "dword:%08x", number);
        line += digits;
    } else {
        std::wstring text;
        for (DWORD i = 0; i + 1 < data_size; i += 2) {
            auto unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
            if (unit == 0)
                break;
            // The file keeps one value to a line.
            if (unit == L'\n' || unit == L'\r')
                return ERROR_INVALID_PARAMETER;
            text += unit;
        }
        line += '"';
        line += escape_name(to_utf8(text.c_str()));
        line += '"';
    }
    std::string path;
    {
        std::lock_guard lock(g_keys_mutex);
        open_key* key = as_key(handle);
        if (key == nullptr)
            return static_cast<LONG>(ERROR_INVALID_HANDLE);
        path = key->path;
    }
    std::string section = "\n[";
    section += path;
    section += "]\n";
    section += line;
    section += '\n';
    int fd = ::open(registry_file().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return static_cast<LONG>(errno);
    ::fchmod(fd, 0600);
    bool written =
        ::write(fd, section.data(), section.size()) == static_cast<ssize_t>(section.size());
    int error = errno;
    ::close(fd);
    return written ? ERROR_SUCCESS : static_cast<LONG>(error);
}

LONG RegCloseKey(HKEY handle) {
    std::lock_guard lock(g_keys_mutex);
    open_key* key = as_key(handle);
    if (key == nullptr)
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    g_keys.erase(key);
    delete key;
    return ERROR_SUCCESS;
}

} // namespace win
