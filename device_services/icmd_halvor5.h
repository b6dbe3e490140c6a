// ICMD command wrappers of the halvor5 family: host memory reached through the device (what the
// host-memory engine reads and writes with) and the PHY microcontroller's per-lane array
// properties. The records are declared only: a user includes the halvor5 layouts.
#pragma once

#include <stdint.h>

#include "device_access/vdra.h"
#include "device_services/icmd_status.h"

struct halvor5_icmd_access_host_mem;
struct halvor5_icmd_phy_uc_get_array_prop_px;

// What one host-memory command moves at most.
constexpr uint32_t ICMD_HOST_MEM_MAX_DWORDS = 64;

// Reads (read 1) or writes (read 0) `num_dwords` words of host memory as the record describes;
// on success `data` gets the mailbox's first num_dwords x 4 bytes, the memory's bytes in their
// order. More than 64 words are refused with 4 before anything is sent.
icmd_cmd_status icmd_halvor5_access_host_mem(mfile *mf, halvor5_icmd_access_host_mem *record, void *data,
                                             int read, uint8_t addr_type);
icmd_cmd_status icmd_halvor5_access_host_mem_alt(mfile *mf, halvor5_icmd_access_host_mem *record, void *data,
                                                 int read, uint8_t addr_type);

icmd_cmd_status icmd_read_host_mem(mfile *mf, uint16_t gvmi, uint64_t address, uint64_t key_or_ptr,
                                   uint32_t num_dwords, uint8_t addr_type, uint16_t capi_pasid, void *out);
icmd_cmd_status icmd_read_host_mem_simple(mfile *mf, uint16_t gvmi, uint64_t address, uint32_t num_dwords,
                                          uint16_t capi_pasid, void *out);
// `data` holds the words to write; after a successful write it holds the mailbox's answer bytes.
icmd_cmd_status icmd_write_host_mem(mfile *mf, uint16_t gvmi, uint64_t address, uint64_t key_or_ptr,
                                    uint32_t num_dwords, uint8_t addr_type, uint16_t capi_pasid,
                                    uint32_t *data);

icmd_cmd_status icmd_halvor5_phy_uc_get_array_prop_px(mfile *mf,
                                                      halvor5_icmd_phy_uc_get_array_prop_px *record);
