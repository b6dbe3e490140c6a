// ICMD command wrappers of the halvor4 family: flow tables, flow groups and entries, steering
// resources and entries, ICM contexts, producer/consumer indexes and the tool PF tracer, with the
// decoders that finish the steering-entry and flow-entry unions the layouts leave open. The
// records are declared only: a user includes the halvor4 layouts.
#pragma once

#include <stdint.h>

#include "device_access/vdra.h"
#include "device_services/icmd_status.h"

union halvor4_icmd_get_ft_list;
union halvor4_icmd_get_ft_info;
union halvor4_icmd_get_fg_list;
union halvor4_icmd_get_fg;
union halvor4_icmd_get_fte_list;
union halvor4_icmd_get_fte;
union halvor4_icmd_get_ste_open_resources;
union halvor4_icmd_get_ste_resources_list;
union halvor4_hw_ste_tag;
struct halvor4_icmd_access_ste;
struct halvor4_icmd_access_steering_root;
struct halvor4_icmd_access_icm_ctx;
struct halvor4_icmd_get_pi_ci;
struct halvor4_hw_ste;
struct halvor4_extended_dest_format;
struct halvor4_extended_flow_counter_list;

// The destination slots of a flow entry answer.
constexpr unsigned ICMD_HALVOR4_FTE_SLOTS = 32;
// The mailbox bytes a steering entry decoder reads.
constexpr unsigned ICMD_HALVOR4_STE_BYTES = 64;
// The mailbox bytes of a flow entry answer.
constexpr unsigned ICMD_HALVOR4_FTE_BYTES = 768;

icmd_cmd_status icmd_halvor4_get_ft_list(mfile *mf, halvor4_icmd_get_ft_list *record);
icmd_cmd_status icmd_halvor4_get_ft_info(mfile *mf, halvor4_icmd_get_ft_info *record);
icmd_cmd_status icmd_halvor4_get_fg_list(mfile *mf, halvor4_icmd_get_fg_list *record);
icmd_cmd_status icmd_halvor4_get_fg(mfile *mf, halvor4_icmd_get_fg *record);
icmd_cmd_status icmd_halvor4_get_fte_list(mfile *mf, halvor4_icmd_get_fte_list *record);
// The flow entry's destination slots have no room in its record; `slots` (32 entries, may be
// null) receives them decoded.
struct icmd_halvor4_fte_slots;
icmd_cmd_status icmd_halvor4_get_fte(mfile *mf, halvor4_icmd_get_fte *record, icmd_halvor4_fte_slots *slots);
icmd_cmd_status icmd_halvor4_get_ste_open_resources(mfile *mf, halvor4_icmd_get_ste_open_resources *record);
icmd_cmd_status icmd_halvor4_get_ste_resources_list(mfile *mf, halvor4_icmd_get_ste_resources_list *record);
icmd_cmd_status icmd_halvor4_access_ste(mfile *mf, halvor4_icmd_access_ste *record);
icmd_cmd_status icmd_halvor4_access_steering_root(mfile *mf, halvor4_icmd_access_steering_root *record);
icmd_cmd_status icmd_halvor4_access_icm_ctx(mfile *mf, halvor4_icmd_access_icm_ctx *record);
icmd_cmd_status icmd_halvor4_get_pi_ci(mfile *mf, halvor4_icmd_get_pi_ci *record);
// Hands the tool PF tracer its buffer's physical address; the answer is not kept.
icmd_cmd_status icmd_halvor4_set_toolpf_tracer(mfile *mf, uint64_t pa);

// Decoders of device answers, each reading a fixed number of mailbox bytes.
// The ICM context answer: the whole layout, then its context area as HCA contexts, then as TOC.
void icmd_halvor4_access_icm_ctx_unpack_union(halvor4_icmd_access_icm_ctx *record, const uint8_t *mailbox);
// A 16-byte tag by the steering entry's sub type; other sub types leave `tag` as it is.
void icmd_halvor4_decode_ste_tag(halvor4_hw_ste_tag *tag, uint8_t sub_type, const uint8_t *buff);
// A steering entry unpacked by default finished by its type (ICMD_HALVOR4_STE_BYTES bytes).
void icmd_halvor4_decode_ste(halvor4_hw_ste *ste, const uint8_t *mailbox);
// The destination slots of a flow entry answer (ICMD_HALVOR4_FTE_BYTES bytes); wide when the
// request's partition asked for 128-bit slots.
void icmd_halvor4_decode_fte_slots(icmd_halvor4_fte_slots *slots, const uint8_t *mailbox, int wide,
                                   uint32_t destinations, uint32_t counters);
