// The supervisor thread run_supervisor: it waits on its own event for the whole run.
#pragma once

#include "platform/event.h"
#include "socket/thread_record.h"

extern win::event_t supervisor_event;
extern thread_t supervisor_thread;

win::DWORD run_supervisor(void* slot_zero);
