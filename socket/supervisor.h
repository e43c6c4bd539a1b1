// The supervisor thread bootstrap_p: it waits on its own event for the whole run.
#pragma once

#include "platform/event.h"
#include "socket/thread_record.h"

extern win::event_pair_t supervisor_event;
extern thread_t supervisor_thread;

win::DWORD bootstrap_p(void* slot_zero);
