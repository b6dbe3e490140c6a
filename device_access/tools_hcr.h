// Tools HCR: the firmware command interface of the older adapters. Seven cr-space words post
// one command (opcode, modifiers, 64-bit input) and return its 64-bit output and status; a
// 288-byte mailbox carries larger data, reached directly or through mailbox commands; a
// cr-space semaphore guards both.
//
// Results are me_status codes: 0, ME_BAD_PARAMS, ME_CR_ERROR, ME_SEMAPHORE_LOCKED or 768..776.
#ifndef DEVICE_ACCESS_TOOLS_HCR_H
#define DEVICE_ACCESS_TOOLS_HCR_H

#include <stdint.h>

#include "device_access/vdra.h"

#define TOOLS_HCR_MAILBOX_SIZE 288
#define TOOLS_HCR_OPCODE_MAILBOX_WRITE8 0x70
#define TOOLS_HCR_OPCODE_MAILBOX_READ8 0x71
#define TOOLS_HCR_OPCODE_REG_ACCESS 0x3b
// tools_hcr_execute's result when the firmware answered a non-zero status; the public
// operations turn it into that status's code.
#define TOOLS_HCR_STATUS_SET 770

typedef struct tools_hcr_cmd {
    uint32_t in_param_h;
    uint32_t in_param_l;
    uint32_t out_param_h;
    uint32_t out_param_l;
    uint32_t input_modifier;
    uint16_t token;
    uint16_t opcode;          // 12 bits
    uint8_t opcode_modifier;  // 4 bits
    uint8_t e;                // event flag
    uint8_t status;
} tools_hcr_cmd;

// One command without mailbox data; the output (when given) is stored whatever the result.
int tools_hcr_send_cmd(mfile *mf, uint64_t in_param, uint64_t *out_param, uint32_t input_modifier,
                       uint16_t opcode, uint8_t opcode_modifier);
// One command with `size` bytes of mailbox data at `offset` (a multiple of 8), written first
// unless skip_write and read back into data.
int tools_hcr_send_mailbox_cmd(mfile *mf, uint32_t input_modifier, uint16_t opcode, uint8_t opcode_modifier,
                               int offset, void *data, int size, int skip_write);
// The register-access frame as opcode 0x3b.
int tools_hcr_reg_access(mfile *mf, void *frame, int write_size, int read_size);
// 0 when the mailbox can be read and written directly, ME_TOOLS_HCR_NOT_SUPPORTED when not.
int tools_hcr_probe(mfile *mf);
// 0 when a tools HCR command goes through.
int tools_hcr_test(mfile *mf);
// 1 when the device takes register access by tools HCR.
int tools_hcr_supported(mfile *mf);

// The steps the operations above are made of: wait_idle, execute and mailbox_write8 expect the
// caller to hold the semaphore; mailbox_cmd takes it itself.
int tools_hcr_take_semaphore(mfile *mf);
int tools_hcr_release_semaphore(mfile *mf);
int tools_hcr_wait_idle(mfile *mf, int *busy_polls);
int tools_hcr_execute(mfile *mf, tools_hcr_cmd *cmd);
int tools_hcr_mailbox_write8(mfile *mf, uint32_t dword_offset, const uint8_t *bytes);
int tools_hcr_mailbox_cmd(mfile *mf, uint32_t input_modifier, uint16_t opcode, uint8_t opcode_modifier,
                          int offset, void *data, int write_size, int read_size, int skip_write, int direct);
// The library status of a firmware status byte.
int tools_hcr_status_to_me_status(uint8_t status);

#endif
