// The reader and writer thread procedures of a slot.
#pragma once

#include "platform/win_types.h"

win::DWORD bootstrap_r(void* slot);
win::DWORD bootstrap_w(void* slot);
