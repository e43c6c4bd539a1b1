// The one input call each system's folder defines: the backend its desktop gets at start.
#pragma once

#include "platform/input.h"

#include <memory>

namespace win {

std::unique_ptr<input_backend> open_system_input();

} // namespace win
