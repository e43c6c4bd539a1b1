// The path a request target names, reduced to the one form that the page's files are looked up
// by: whatever a peer writes, the result is an absolute path with no dot segments, no escapes
// and no control bytes, so it can only name an embedded file or nothing.
#pragma once

#include <cstddef>
#include <string_view>

// Longest path a request may name.
constexpr size_t k_max_path = 256;

// The target's path (without its query) percent-decoded, with "." and ".." segments resolved
// and never above the root. False for a target that is not an absolute path, a bad escape, a
// decoded NUL or control byte, or a path longer than k_max_path; out then holds nothing useful.
bool target_path(std::string_view target, char (&out)[k_max_path + 1], size_t& length);
