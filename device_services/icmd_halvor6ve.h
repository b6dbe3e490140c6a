// ICMD command wrappers of the halvor6ve family: steering resources and entries, with the
// decoder that finishes a steering entry's union by its format. The records are declared only:
// a user includes the halvor6ve layouts.
#pragma once

#include <stdint.h>

#include "device_access/vdra.h"
#include "device_services/icmd_status.h"

union halvor6ve_icmd_get_ste_open_resources;
union halvor6ve_icmd_get_ste_resources_list;
union halvor6ve_hw_ste_tag;
struct halvor6ve_icmd_access_ste;
struct halvor6ve_icmd_access_steering_root;
struct halvor6ve_hw_ste;

// The mailbox bytes a steering entry decoder reads.
constexpr unsigned ICMD_HALVOR6VE_STE_BYTES = 64;

icmd_cmd_status icmd_halvor6ve_get_ste_open_resources(mfile *mf,
                                                      halvor6ve_icmd_get_ste_open_resources *record);
icmd_cmd_status icmd_halvor6ve_get_ste_resources_list(mfile *mf,
                                                      halvor6ve_icmd_get_ste_resources_list *record);
icmd_cmd_status icmd_halvor6ve_access_ste(mfile *mf, halvor6ve_icmd_access_ste *record);
icmd_cmd_status icmd_halvor6ve_access_steering_root(mfile *mf, halvor6ve_icmd_access_steering_root *record);

// A 16-byte tag by the match definer and the entry's form (dws 1, bytes 0); definers without a
// tag leave `tag` as it is.
void icmd_halvor6ve_decode_ste_tag(halvor6ve_hw_ste_tag *tag, uint8_t definer, int dws, const uint8_t *buff);
// A steering entry unpacked by default finished by its format (ICMD_HALVOR6VE_STE_BYTES bytes).
void icmd_halvor6ve_decode_ste(halvor6ve_hw_ste *ste, const uint8_t *mailbox);
