// Tool command requests: the configuration questions fourth-generation devices answer through the
// tools HCR rather than through registers. Each request sends one command and returns the device
// access library's status unchanged; outputs are written only on success.
#pragma once

#include <cstdint>

#include "device_access/vdra.h"
#include "layouts/common/common_layouts.h"

enum TcmdOpcode : uint16_t {
    TCMD_OPCODE_QUERY_DEV_CAP = 3,
    TCMD_OPCODE_SEND_CMD96 = 96,
    TCMD_OPCODE_MAILBOX_READ = 103,
    TCMD_OPCODE_MAILBOX_WRITE = 105,
    TCMD_OPCODE_QUERY_DEF_PARAMS = 115,
};

// The two capability words at a mailbox offset (a multiple of 8), in host order.
int tcmd_query_dev_cap(mfile *mf, int offset, uint32_t words[2]);
int tcmd_query_def_params_global(mfile *mf, tools_open_query_def_params_global *answer);
int tcmd_query_def_params_per_port(mfile *mf, int port, tools_open_query_def_params_per_port *answer);
// Data at a device address: an 8-bit space and the low 24 bits of the address.
int tcmd_mailbox_read(mfile *mf, uint32_t address, uint8_t space, void *data, int size);
int tcmd_mailbox_write(mfile *mf, uint32_t address, uint8_t space, void *data, int size);
int tcmd_send_cmd96(mfile *mf, uint64_t input, uint8_t opcodeModifier);
// 0 supported, ME_TOOLS_HCR_NOT_SUPPORTED, ME_CR_ERROR or ME_SEMAPHORE_LOCKED.
int tcmd_is_supported(mfile *mf);
const char *tcmd_err_str(int status);
