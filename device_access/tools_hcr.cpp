#include "device_access/tools_hcr.h"

#include <stdlib.h>
#include <string.h>

#include "device_access/mdev_sleep.h"
#include "wire/cr_space_words.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"
#include "wire/wire_be32.h"

namespace
{

constexpr uint32_t kHcrBase = 0x80780;
constexpr uint32_t kHcrCtrl = kHcrBase + 0x18;  // word 6
constexpr uint32_t kHcrBytes = 28;
constexpr uint32_t kGoBit = 0x800000;
constexpr int kReleaseAttempts = 3;
constexpr uint32_t kMailboxAddr = 0xe0000;
constexpr uint32_t kProbePattern = 0xbadb00f;

constexpr int kIdlePolls = 2000;
constexpr int kQuietBusyPolls = 6;  // busy reads before the back-off starts
constexpr int kSemaphoreAttempts = 1024;

// Firmware status byte -> library status; 10 and above are unknown too.
const int hcr_status_codes[] = {
    ME_OK,
    ME_TOOLS_HCR_BUSY,
    ME_TOOLS_HCR_OPERATION_NOT_SUPPORTED,
    ME_TOOLS_HCR_UNKNOWN_TLV,
    ME_TOOLS_HCR_BAD_SYSTEM_STATUS,
    ME_TOOLS_HCR_UNKNOWN_STATUS,
    ME_TOOLS_HCR_UNKNOWN_STATUS,
    ME_TOOLS_HCR_UNKNOWN_STATUS,
    ME_TOOLS_HCR_UNKNOWN_STATUS,
    ME_TOOLS_HCR_BAD_RESET_STATE,
};

// Commands run with the handle's access swapped; the second call puts it back.
void swap_access(mfile *mf)
{
    if (mf->switch_access)
        mf->switch_access(mf, 0);
}

int round8(int size)
{
    return (size + 7) & ~7;
}

int converted(int rc, const tools_hcr_cmd &cmd)
{
    return rc == TOOLS_HCR_STATUS_SET ? tools_hcr_status_to_me_status(cmd.status) : rc;
}

int execute_simple(mfile *mf, uint32_t input_modifier, uint16_t opcode, uint8_t opcode_modifier)
{
    tools_hcr_cmd cmd = {};
    cmd.input_modifier = input_modifier;
    cmd.opcode = opcode;
    cmd.opcode_modifier = opcode_modifier;
    return converted(tools_hcr_execute(mf, &cmd), cmd);
}

int write_image(mfile *mf, uint8_t *image, int direct)
{
    if (direct) {
        int n = mwrite4_block_swapped(mf, kMailboxAddr, image, TOOLS_HCR_MAILBOX_SIZE);
        return n == TOOLS_HCR_MAILBOX_SIZE ? ME_OK : ME_CR_ERROR;
    }
    for (int k = 0; k < TOOLS_HCR_MAILBOX_SIZE; k += 8) {
        int rc = tools_hcr_mailbox_write8(mf, uint32_t(k / 4), image + k);
        if (rc != ME_OK)
            return rc;
    }
    return ME_OK;
}

int read_image(mfile *mf, uint8_t *image, int offset, int read_size, int direct)
{
    int rounded = round8(read_size);
    if (direct) {
        int n = mread4_block_swapped(mf, kMailboxAddr + uint32_t(offset), image + offset, rounded);
        return n == rounded ? ME_OK : ME_CR_ERROR;
    }
    for (int k = offset; k < offset + rounded; k += 8) {
        tools_hcr_cmd cmd = {};
        cmd.opcode = TOOLS_HCR_OPCODE_MAILBOX_READ8;
        cmd.input_modifier = uint32_t(k / 4);
        int rc = tools_hcr_execute(mf, &cmd);
        wire_put_be32(image + k, cmd.out_param_l);
        wire_put_be32(image + k + 4, cmd.out_param_h);
        if (rc != ME_OK)
            return converted(rc, cmd);
    }
    return ME_OK;
}

// The mailbox command proper; the caller holds the semaphore.
int mailbox_cmd_held(mfile *mf, uint32_t input_modifier, uint16_t opcode, uint8_t opcode_modifier, int offset,
                     void *data, int write_size, int read_size, int skip_write, int direct)
{
    uint8_t image[TOOLS_HCR_MAILBOX_SIZE] = {};
    if (!skip_write) {
        memcpy(image + offset, data, size_t(write_size));
        int rc = write_image(mf, image, direct);
        if (rc != ME_OK)
            return rc;
    }
    int rc = execute_simple(mf, input_modifier, opcode, opcode_modifier);
    if (rc == ME_OK)
        rc = read_image(mf, image, offset, read_size, direct);
    if (rc == ME_OK)
        memcpy(data, image + offset, size_t(read_size));
    return rc;
}

}  // namespace

int tools_hcr_status_to_me_status(uint8_t status)
{
    if (status >= sizeof hcr_status_codes / sizeof hcr_status_codes[0])
        return ME_TOOLS_HCR_UNKNOWN_STATUS;
    return hcr_status_codes[status];
}

int tools_hcr_wait_idle(mfile *mf, int *busy_polls)
{
    uint32_t backoff = 1;
    for (int busy = 0; busy < kIdlePolls;) {
        uint32_t word;
        if (mread4(mf, kHcrCtrl, &word) != 4)
            return ME_CR_ERROR;
        if (!(word & kGoBit)) {
            if (busy_polls)
                *busy_polls = busy;
            return ME_OK;
        }
        busy++;
        if (busy > kQuietBusyPolls && busy < kIdlePolls) {
            mdev_sleep_ms(backoff);
            if (backoff <= 7)
                backoff *= 2;
        }
    }
    return ME_TOOLS_HCR_BUSY;
}

int tools_hcr_execute(mfile *mf, tools_hcr_cmd *cmd)
{
    if (tools_hcr_wait_idle(mf, nullptr) != ME_OK)
        return ME_TOOLS_HCR_BUSY;
    uint32_t words[7] = {
        cmd->in_param_h,
        cmd->in_param_l,
        cmd->input_modifier,
        0,
        0,
        uint32_t(cmd->token) << 16,
        (cmd->opcode & 0xfffu) | (uint32_t(cmd->opcode_modifier & 0xf) << 12) | (uint32_t(cmd->e & 1) << 22),
    };
    if (mwrite4_block(mf, kHcrBase, words, kHcrBytes) != int(kHcrBytes))
        return ME_CR_ERROR;
    if (mwrite4(mf, kHcrCtrl, words[6] | kGoBit) != 4)
        return ME_CR_ERROR;
    if (tools_hcr_wait_idle(mf, nullptr) != ME_OK)
        return ME_TOOLS_HCR_TIMEOUT;
    if (mread4_block(mf, kHcrBase, words, kHcrBytes) != int(kHcrBytes))
        return ME_CR_ERROR;
    memset(cmd, 0, sizeof *cmd);
    cmd->in_param_h = words[0];
    cmd->in_param_l = words[1];
    cmd->input_modifier = words[2];
    cmd->out_param_h = words[3];
    cmd->out_param_l = words[4];
    cmd->opcode = uint16_t(words[6] & 0xfff);
    cmd->opcode_modifier = uint8_t((words[6] >> 12) & 0xf);
    cmd->status = uint8_t(words[6] >> 24);
    return cmd->status ? TOOLS_HCR_STATUS_SET : ME_OK;
}

int tools_hcr_take_semaphore(mfile *mf)
{
    for (int attempt = 0; attempt < kSemaphoreAttempts; attempt++) {
        uint32_t value;
        if (mread4(mf, CR_TOOLS_SEMAPHORE_ADDR, &value) != 4)
            return ME_CR_ERROR;
        if (value == 0)
            return ME_OK;
        mdev_sleep_ms(uint64_t(rand() % 5));
    }
    return ME_SEMAPHORE_LOCKED;
}

int tools_hcr_release_semaphore(mfile *mf)
{
    // The operations ignore the release's result, so one failed write would leave the semaphore
    // held for every later run; the write is idempotent and is tried again a few times.
    for (int attempt = 0; attempt < kReleaseAttempts; attempt++)
        if (mwrite4(mf, CR_TOOLS_SEMAPHORE_ADDR, 0) == 4)
            return ME_OK;
    return ME_CR_ERROR;
}

int tools_hcr_send_cmd(mfile *mf, uint64_t in_param, uint64_t *out_param, uint32_t input_modifier,
                       uint16_t opcode, uint8_t opcode_modifier)
{
    if (!mf)
        return ME_BAD_PARAMS;
    tools_hcr_cmd cmd = {};
    cmd.in_param_h = uint32_t(in_param >> 32);
    cmd.in_param_l = uint32_t(in_param);
    cmd.input_modifier = input_modifier;
    cmd.opcode = opcode;
    cmd.opcode_modifier = opcode_modifier;
    swap_access(mf);
    if (tools_hcr_take_semaphore(mf) != ME_OK) {
        swap_access(mf);
        return ME_SEMAPHORE_LOCKED;
    }
    int rc = tools_hcr_execute(mf, &cmd);
    tools_hcr_release_semaphore(mf);
    swap_access(mf);
    if (out_param)
        *out_param = uint64_t(cmd.out_param_h) << 32 | cmd.out_param_l;
    return converted(rc, cmd);
}

int tools_hcr_mailbox_write8(mfile *mf, uint32_t dword_offset, const uint8_t *bytes)
{
    tools_hcr_cmd cmd = {};
    cmd.opcode = TOOLS_HCR_OPCODE_MAILBOX_WRITE8;
    cmd.input_modifier = dword_offset;
    cmd.in_param_h = wire_get_be32(bytes + 4);
    cmd.in_param_l = wire_get_be32(bytes);
    return converted(tools_hcr_execute(mf, &cmd), cmd);
}

int tools_hcr_test(mfile *mf)
{
    if (!mf)
        return ME_BAD_PARAMS;
    swap_access(mf);
    if (tools_hcr_take_semaphore(mf) != ME_OK) {
        swap_access(mf);
        return ME_SEMAPHORE_LOCKED;
    }
    const uint8_t zeros[8] = {};
    int rc = tools_hcr_mailbox_write8(mf, 0, zeros);
    tools_hcr_release_semaphore(mf);
    swap_access(mf);
    return rc;
}

int tools_hcr_probe(mfile *mf)
{
    swap_access(mf);
    int rc = tools_hcr_take_semaphore(mf);
    if (rc != ME_OK) {
        swap_access(mf);
        return rc;
    }
    uint32_t value = 0;
    bool ok = mwrite4(mf, kMailboxAddr, kProbePattern) == 4 && mread4(mf, kMailboxAddr, &value) == 4;
    tools_hcr_release_semaphore(mf);
    swap_access(mf);
    if (!ok)
        return ME_CR_ERROR;
    return value == kProbePattern ? ME_OK : ME_TOOLS_HCR_NOT_SUPPORTED;
}

int tools_hcr_mailbox_cmd(mfile *mf, uint32_t input_modifier, uint16_t opcode, uint8_t opcode_modifier,
                          int offset, void *data, int write_size, int read_size, int skip_write, int direct)
{
    if (!mf || !data || offset < 0 || offset % 8 || write_size < 0 || read_size < 0 ||
        offset + round8(read_size) > TOOLS_HCR_MAILBOX_SIZE ||
        offset + round8(write_size) > TOOLS_HCR_MAILBOX_SIZE)
        return ME_BAD_PARAMS;
    swap_access(mf);
    if (tools_hcr_take_semaphore(mf) != ME_OK) {
        swap_access(mf);
        return ME_SEMAPHORE_LOCKED;
    }
    int rc = mailbox_cmd_held(mf, input_modifier, opcode, opcode_modifier, offset, data, write_size,
                              read_size, skip_write, direct);
    tools_hcr_release_semaphore(mf);
    swap_access(mf);
    return rc;
}

int tools_hcr_send_mailbox_cmd(mfile *mf, uint32_t input_modifier, uint16_t opcode, uint8_t opcode_modifier,
                               int offset, void *data, int size, int skip_write)
{
    return tools_hcr_mailbox_cmd(mf, input_modifier, opcode, opcode_modifier, offset, data, size, size,
                                 skip_write, 0);
}

int tools_hcr_reg_access(mfile *mf, void *frame, int write_size, int read_size)
{
    if (!mf)
        return ME_BAD_PARAMS;
    if (mf->hcr_direct_mailbox == 0) {
        int rc = tools_hcr_probe(mf);
        if (rc == ME_OK)
            mf->hcr_direct_mailbox = 1;
        else if (rc == ME_TOOLS_HCR_NOT_SUPPORTED)
            mf->hcr_direct_mailbox = -1;
        else
            return rc;
    }
    int direct = mf->hcr_direct_mailbox == 1;
    return tools_hcr_mailbox_cmd(mf, direct ? 1 : 0, TOOLS_HCR_OPCODE_REG_ACCESS, 0, 0, frame, write_size,
                                 read_size, 0, direct);
}

int tools_hcr_supported(mfile *mf)
{
    uint32_t word = 0;
    mdev_access_info access = {};
    mget_access_info(mf, &access);
    if (access.switch_driver_device || mread4(mf, HW_ID_ADDR, &word) < 0)
        return 0;
    const dev_model *model = dev_model_of(word);
    if (!model || !model->tools_hcr)
        return 0;
    return tools_hcr_test(mf) == ME_OK;
}
