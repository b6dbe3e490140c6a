// The decoded destination slots of a halvor4 flow entry: each slot is a destination or a flow
// counter list, by its place in the answer. Needs the halvor4 layouts.
#pragma once

#include "device_services/icmd_halvor4.h"
#include "layouts/halvor4/halvor4_layouts.h"

union icmd_halvor4_fte_slot {
    halvor4_extended_dest_format destination;
    halvor4_extended_flow_counter_list counter;
};

struct icmd_halvor4_fte_slots {
    icmd_halvor4_fte_slot slot[ICMD_HALVOR4_FTE_SLOTS];
};
