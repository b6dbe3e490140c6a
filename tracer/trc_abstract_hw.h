// The hardware abstraction of the tracer unit. So far only what the parser needs of it: the
// test for the synchronisation events that the tracer inserts to align timestamps.
#pragma once

#include "tracer/trc_event.h"

/* The value written to the tracer unit's sync address; its event carries it in data bits 0..31. */
#define TRC_SYNC_MARKER 0x19283746u

/* 1 when the event (of the current event layout's device type) is a sync event. */
int trc_abstract_hw_is_sync_event(const trc_event *event);
