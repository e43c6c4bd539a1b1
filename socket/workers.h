// The reader and writer thread procedures of a slot.
#pragma once

#include "platform/win_types.h"

win::DWORD run_reader(void* slot);
win::DWORD run_writer(void* slot);
