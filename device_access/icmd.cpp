#include "device_access/icmd.h"

#include <stdlib.h>
#include <unistd.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_debug.h"
#include "device_access/mdev_env.h"
#include "device_access/mdev_sleep.h"
#include "device_access/mib_semaphore.h"
#include "wire/dev_hw_ids.h"
#include "wire/dev_models.h"

namespace
{

constexpr int kSpaceCr = 2;
constexpr int kSpaceIcmd = 3;
constexpr int kSpaceSemaphore = 10;

constexpr uint32_t kMailboxSizeNoVsec = 0x300;
constexpr uint32_t kCtrlOffsetNoVsec = 0x3fc;
constexpr uint32_t kVsecCmdAddr = 0x100000;
constexpr uint32_t kVsecSizeAddr = 0x1000;  // VCR_CMD_SIZE_ADDR

constexpr uint32_t kCtrlBusy = 0x1;
constexpr uint32_t kCtrlDma = 0x2;

constexpr int kSemaphoreAttempts = 256;
constexpr int kPollLimit = 5120;
constexpr int kSlowPollSleepMs = 10;

// Firmware status of the control word -> library status.
const int icmd_status_codes[] = {
    ME_OK,        ME_ICMD_INVALID_OPCODE, ME_ICMD_INVALID_CMD,   ME_ICMD_OPERATIONAL_ERROR, ME_ICMD_BAD_PARAM,
    ME_ICMD_BUSY, ME_ICMD_ICM_NOT_AVAIL,  ME_ICMD_WRITE_PROTECT,
};

// Process-wide: the semaphore tickets, the last mailbox size read, the slow-poll flag.
uint32_t open_ticket = 0;
uint32_t take_ticket = 0;
uint32_t last_mailbox_size = 0;
int slow_poll = 0;

// The model whose ICMD interface sits at its row's addresses, or null.
const dev_model *find_row(uint32_t hw_word)
{
    const dev_model *model = dev_model_of(hw_word);
    return model && model->icmd == DEV_ICMD_AT_ROW ? model : nullptr;
}

// The hardware id word; a failed read leaves 0, which no row has.
uint32_t read_hw_word(mfile *mf)
{
    uint32_t word = 0;
    if (mread4(mf, HW_ID_ADDR, &word) != 4)
        word = 0;
    return word;
}

uint32_t ticket(uint32_t *slot)
{
    if (*slot == 0)
        *slot = uint32_t(getpid());
    return *slot;
}

bool vs_mad_path(const mfile *mf)
{
    if (!mf->icmd.vs_mad_sem)
        return false;
    for (const dev_model &model : dev_models)
        if (model.icmd_vs_mad && model.semaphore == mf->icmd.sem_addr)
            return true;
    return false;
}

// Runs one word access in `space` when the device has VSEC, then selects plain cr-space again.
// A space that cannot be selected fails the access instead of reaching plain cr-space.
template <typename Access>
int in_space(mfile *mf, int space, Access access)
{
    if (mf->vsec_supported && mset_addr_space(mf, space) != 0)
        return ME_ICMD_STATUS_CR_FAIL;
    int rc = access();
    if (mf->vsec_supported)
        mset_addr_space(mf, kSpaceCr);
    return rc;
}

void random_sleep_ms(int range)
{
    mdev_sleep_ms(uint64_t(rand() % range));
}

int take_vs_mad(mfile *mf, uint32_t want, bool *taken)
{
    mdev_debug("VS_MAD SEM LOCK .. ");
    int rc = mib_semaphore_op(mf, VS_MAD_SEM_LOCK, 0, 0, &mf->icmd.lock_key, nullptr, nullptr, 1);
    if (rc != ME_OK && rc != ME_MAD_TEMPORARILY_BUSY) {
        mdev_debug("Failed!\n");
        return ME_ICMD_STATUS_ICMD_NOT_READY;
    }
    uint32_t value = mf->icmd.lock_key == 0 ? 1 : uint32_t(rc);
    mdev_debug("Succeeded!\n");
    random_sleep_ms(20);
    *taken = value == want;
    return ME_OK;
}

// One attempt on the semaphore word. A read that fails is a failed attempt: without VSEC the
// ticket is 0, so reusing a stale value would count as a take of a semaphore never obtained.
bool take_register(mfile *mf, uint32_t want)
{
    if (mf->vsec_supported)
        mwrite4_semaphore(mf, mf->icmd.sem_addr, want);
    uint32_t value = 0;
    bool taken = mread4_semaphore(mf, mf->icmd.sem_addr, &value) == ME_OK && value == want;
    if (!taken)
        random_sleep_ms(20);
    return taken;
}

// The open without VSEC: the per-family addresses and the command pointer word.
int open_plain(mfile *mf)
{
    const dev_model *row = find_row(read_hw_word(mf));
    if (!row)
        return ME_REG_ACCESS_ICMD_NOT_SUPPORTED;
    mf->icmd.sem_addr = row->semaphore;
    mf->icmd.stat_cfg_not_done_addr = row->icmd_place.not_ready_addr;
    mf->icmd.stat_cfg_not_done_bit = row->icmd_place.not_ready_bit;
    mf->icmd.max_cmd_size = kMailboxSizeNoVsec;
    uint32_t ptr;
    if (mread4(mf, row->icmd_place.cmd_ptr_addr, &ptr) != 4)
        return ME_ICMD_STATUS_CR_FAIL;
    if ((ptr >> 24) != 1)
        return ME_ICMD_UNSUPPORTED_ICMD_VERSION;
    if (mread4(mf, row->icmd_place.cmd_ptr_addr, &ptr) != 4)
        return ME_ICMD_STATUS_CR_FAIL;
    mf->icmd.cmd_addr = ptr & 0xffffff;
    mf->icmd.ctrl_addr = mf->icmd.cmd_addr + kCtrlOffsetNoVsec;
    mdev_access_info access = {};
    if (mget_access_info(mf, &access) == 0 && access.vs_mad_semaphore && mib_semaphore_query(mf) == 1)
        mf->icmd.vs_mad_sem = 1;
    mf->icmd.opened = 1;
    return ME_OK;
}

// The open with VSEC: the mailbox size from space 3, the not-ready word from the family table.
// Each read takes the semaphore; the open releases it only when it took it, so a semaphore
// another process holds is never given away.
int open_vsec(mfile *mf)
{
    uint32_t me = ticket(&open_ticket);
    mf->icmd.cmd_addr = kVsecCmdAddr;
    mf->icmd.ctrl_addr = 0;
    mf->icmd.sem_addr = 0;
    mdev_debug("-D- Getting VCR_CMD_SIZE_ADDR\n");
    bool taken = icmd_take_semaphore(mf, me) == ME_OK;
    int rc = mread4_icmd(mf, kVsecSizeAddr, &mf->icmd.max_cmd_size);
    last_mailbox_size = mf->icmd.max_cmd_size;
    if (taken)
        icmd_release_semaphore(mf);
    if (rc != ME_OK)
        return rc;
    taken = icmd_take_semaphore(mf, me) == ME_OK;
    const dev_model *row = find_row(read_hw_word(mf));
    if (row) {
        mf->icmd.stat_cfg_not_done_addr = row->icmd_place.not_ready_addr;
        mf->icmd.stat_cfg_not_done_bit = row->icmd_place.not_ready_bit;
    }
    if (taken)
        icmd_release_semaphore(mf);
    if (!row)
        return ME_REG_ACCESS_ICMD_NOT_SUPPORTED;
    mf->icmd.opened = 1;
    mdev_debug("-D- iCMD command addr: 0x%x\n", mf->icmd.cmd_addr);
    mdev_debug("-D- iCMD ctrl addr: 0x%x\n", mf->icmd.ctrl_addr);
    mdev_debug("-D- iCMD semaphore addr(semaphore space): 0x%x\n", mf->icmd.sem_addr);
    mdev_debug("-D- iCMD max mailbox size: 0x%x  size %d\n", mf->icmd.max_cmd_size, int(last_mailbox_size));
    mdev_debug("-D- iCMD stat_cfg_not_done addr: 0x%x:%d\n", mf->icmd.stat_cfg_not_done_addr,
               int(mf->icmd.stat_cfg_not_done_bit));
    icmd_enable_dma(mf);
    return ME_OK;
}

// The firmware must have finished its configuration before it takes commands.
int check_ready(mfile *mf, int held)
{
    if (held && mf->icmd.ready_state == 1)
        return ME_OK;
    if (held && mf->icmd.ready_state == 2)
        return ME_ICMD_STATUS_ICMD_NOT_READY;
    uint32_t word;
    if (mread4(mf, mf->icmd.stat_cfg_not_done_addr, &word) != 4)
        return ME_ICMD_STATUS_CR_FAIL;
    if ((word >> mf->icmd.stat_cfg_not_done_bit) & 1) {
        mf->icmd.ready_state = 2;
        return ME_ICMD_STATUS_ICMD_NOT_READY;
    }
    mf->icmd.ready_state = 1;
    return ME_OK;
}

// The first pause in milliseconds (QTK_CMD_SLEEP, or 10 when slow polling); -1 for none.
int sleep_setting()
{
    return slow_poll ? 10 : mdev_env().cmd_sleep_ms;
}

// The pause before poll i: a first pause of s ms at poll 3 when s is set, else none before
// poll 6, then a back-off of 1, 2, 4, 8, 8 ... ms.
void poll_pause(int i, int s, int held, uint32_t *backoff)
{
    if (s > 0) {
        if (i == 3)
            mdev_sleep_ms(uint64_t(s));
        if (i > 3) {
            mdev_sleep_ms(*backoff);
            if (*backoff <= 7)
                *backoff *= 2;
        }
        if (slow_poll)
            mdev_sleep_ms(kSlowPollSleepMs);
    } else if (held) {
        mdev_sleep_us(1);
    } else if (i > 5) {
        mdev_sleep_ms(*backoff);
        if (*backoff <= 7)
            *backoff *= 2;
    }
}

int start_command(mfile *mf, int opcode, void *data, int write_size, int skip_write)
{
    uint32_t ctrl;
    int rc = mread4_icmd(mf, mf->icmd.ctrl_addr, &ctrl);
    if (rc != ME_OK)
        return rc;
    ctrl = (uint32_t(opcode & 0xffff) << 16) | (ctrl & 0xfffd) | (mf->icmd.dma_mode ? kCtrlDma : 0);
    if ((rc = mwrite4_icmd(mf, mf->icmd.ctrl_addr, ctrl)) != ME_OK)
        return rc;
    if (!skip_write) {
        mdev_debug("-D- Writing command to mailbox\n");
        mdev_debug("-D- MWRITE_BUF_ICMD: off: %x, addr_space: %x\n", mf->icmd.cmd_addr, mget_addr_space(mf));
        rc = in_space(mf, kSpaceIcmd, [&] {
            int n = mwrite4_block_swapped(mf, mf->icmd.cmd_addr, data, write_size);
            return n == write_size ? ME_OK : ME_ICMD_STATUS_CR_FAIL;
        });
        if (rc != ME_OK)
            return rc;
    }
    mdev_debug("Go()\n");
    if ((rc = mread4_icmd(mf, mf->icmd.ctrl_addr, &ctrl)) != ME_OK)
        return rc;
    if (ctrl & kCtrlBusy)
        return ME_ICMD_STATUS_IFC_BUSY;
    if ((rc = mwrite4_icmd(mf, mf->icmd.ctrl_addr, ctrl | kCtrlBusy)) != ME_OK)
        return rc;
    mdev_debug("Busy-bit raised. Waiting for command to exec...\n");
    return ME_OK;
}

int wait_done(mfile *mf, int held)
{
    int s = sleep_setting();
    uint32_t backoff = 1;
    for (int i = 1; i <= kPollLimit; i++) {
        mdev_debug("Waiting for busy-bit to clear (iteration #%d)...\n", i);
        poll_pause(i, s, held, &backoff);
        uint32_t ctrl;
        int rc = mread4_icmd(mf, mf->icmd.ctrl_addr, &ctrl);
        if (rc != ME_OK)
            return rc;
        if (!(ctrl & kCtrlBusy))
            return ME_OK;
    }
    mdev_debug("Execution timed-out\n");
    return ME_ICMD_STATUS_EXECUTE_TO;
}

int command_status(mfile *mf)
{
    mdev_debug("Command completed!\n");
    uint32_t ctrl;
    int rc = mread4_icmd(mf, mf->icmd.ctrl_addr, &ctrl);
    if (rc != ME_OK)
        return rc;
    uint32_t status = (ctrl >> 8) & 0xff;
    if (status >= sizeof icmd_status_codes / sizeof icmd_status_codes[0])
        return ME_ICMD_UNKNOWN_STATUS;
    return icmd_status_codes[status];
}

int read_answer(mfile *mf, void *data, int read_size)
{
    mdev_debug("-D- Reading command from mailbox");
    mdev_debug("-D- MREAD_BUF_ICMD: off: %x, addr_space: %x\n", mf->icmd.cmd_addr, mget_addr_space(mf));
    return in_space(mf, kSpaceIcmd, [&] {
        int n = mread4_block_swapped(mf, mf->icmd.cmd_addr, data, read_size);
        return n == read_size ? ME_OK : ME_ICMD_STATUS_CR_FAIL;
    });
}

// The mailbox write turned the request's words to host order in place and the read turns back
// only the answer's: the request words past the answer get their big-endian form again.
void restore_unread(void *data, int write_size, int read_size)
{
    int from = (read_size + 3) & ~3;
    if (write_size > from)
        swap_words_in_place(static_cast<uint8_t *>(data) + from, write_size - from);
}

// Steps from the control word on; the caller holds the semaphore.
int run_command(mfile *mf, int opcode, void *data, int write_size, int read_size, int skip_write, int held)
{
    int rc = start_command(mf, opcode, data, write_size, skip_write);
    if (rc == ME_OK)
        rc = wait_done(mf, held);
    if (rc == ME_OK)
        rc = command_status(mf);
    if (rc == ME_OK)
        rc = read_answer(mf, data, read_size);
    if (rc == ME_OK && !skip_write)
        restore_unread(data, write_size, read_size);
    return rc;
}

}  // namespace

int mread4_icmd(mfile *mf, unsigned int addr, uint32_t *value)
{
    return in_space(mf, kSpaceIcmd, [&] {
        mdev_debug("-D- MREAD4_ICMD: off: %x, addr_space: %x\r\n", addr, mget_addr_space(mf));
        return mread4(mf, addr, value) == 4 ? ME_OK : ME_ICMD_STATUS_CR_FAIL;
    });
}

int mwrite4_icmd(mfile *mf, unsigned int addr, uint32_t value)
{
    return in_space(mf, kSpaceIcmd, [&] {
        mdev_debug("-D- MWRITE4_ICMD: off: %x, addr_space: %x\n", addr, mget_addr_space(mf));
        return mwrite4(mf, addr, value) == 4 ? ME_OK : ME_ICMD_STATUS_CR_FAIL;
    });
}

int mread4_semaphore(mfile *mf, unsigned int addr, uint32_t *value)
{
    return in_space(mf, kSpaceSemaphore,
                    [&] { return mread4(mf, addr, value) == 4 ? ME_OK : ME_ICMD_STATUS_CR_FAIL; });
}

int mwrite4_semaphore(mfile *mf, unsigned int addr, uint32_t value)
{
    return in_space(mf, kSpaceSemaphore,
                    [&] { return mwrite4(mf, addr, value) == 4 ? ME_OK : ME_ICMD_STATUS_CR_FAIL; });
}

int icmd_open(mfile *mf)
{
    if (!mf)
        return ME_BAD_PARAMS;
    if (mf->icmd.opened)
        return ME_OK;
    mf->icmd.sem_held = 0;
    mf->icmd.vs_mad_sem = 0;
    return mf->vsec_supported ? open_vsec(mf) : open_plain(mf);
}

int icmd_take_semaphore(mfile *mf, uint32_t ticket_value)
{
    mdev_debug("Taking semaphore...\n");
    for (int attempt = 0; attempt < kSemaphoreAttempts; attempt++) {
        bool taken = false;
        if (vs_mad_path(mf)) {
            int rc = take_vs_mad(mf, ticket_value, &taken);
            if (rc != ME_OK)
                return rc;
        } else {
            taken = take_register(mf, ticket_value);
        }
        if (taken) {
            mf->icmd.sem_held = 1;
            mdev_debug("Semaphore taken successfully...\n");
            return ME_OK;
        }
    }
    return ME_ICMD_STATUS_SEMAPHORE_TO;
}

int icmd_take_semaphore_open(mfile *mf)
{
    int rc = icmd_open(mf);
    if (rc != ME_OK)
        return rc;
    return icmd_take_semaphore(mf, mf->vsec_supported ? ticket(&take_ticket) : 0);
}

int icmd_release_semaphore(mfile *mf)
{
    if (vs_mad_path(mf)) {
        if (mf->icmd.lock_key == 0)
            return ME_OK;
        mdev_debug("VS_MAD SEM Release .. ");
        int rc = mib_semaphore_op(mf, VS_MAD_SEM_RELEASE, 0, mf->icmd.lock_key, &mf->icmd.lock_key, nullptr,
                                  nullptr, 1);
        if (rc != ME_OK) {
            mdev_debug("Failed!\n");
            return ME_ICMD_STATUS_CR_FAIL;
        }
        if (mf->icmd.lock_key != 0)
            return ME_ICMD_STATUS_CR_FAIL;
        mdev_debug("Succeeded!\n");
        mf->icmd.sem_held = 0;
        return ME_OK;
    }
    // A release that does not reach the device leaves the semaphore taken: say so.
    if (mwrite4_semaphore(mf, mf->icmd.sem_addr, 0) != ME_OK)
        return ME_ICMD_STATUS_CR_FAIL;
    mf->icmd.sem_held = 0;
    return ME_OK;
}

int icmd_clear_semaphore(mfile *mf)
{
    mdev_debug("Clearing semaphore\n");
    int rc = icmd_open(mf);
    if (rc != ME_OK)
        return rc;
    return icmd_release_semaphore(mf);
}

int icmd_execute(mfile *mf, int opcode, void *data, int write_size, int read_size, int skip_write, int held)
{
    if (!mf || write_size < 0 || read_size < 0 || (!data && (write_size > 0 || read_size > 0)))
        return ME_BAD_PARAMS;
    if (int(mf->icmd.max_cmd_size) < write_size || int(mf->icmd.max_cmd_size) < read_size) {
        mdev_debug("write_data_size <%x-%x> mf->icmd.max_cmd_size .. ", unsigned(write_size),
                   mf->icmd.max_cmd_size);
        mdev_debug("read_data_size <%x-%x> mf->icmd.max_cmd_size\n", unsigned(read_size),
                   mf->icmd.max_cmd_size);
        return ME_ICMD_SIZE_EXCEEDS_LIMIT;
    }
    int rc = check_ready(mf, held);
    if (rc != ME_OK)
        return rc;
    if (!held && (rc = icmd_take_semaphore_open(mf)) != ME_OK)
        return rc;
    rc = run_command(mf, opcode, data, write_size, read_size, skip_write, held);
    if (!held)
        icmd_clear_semaphore(mf);
    return rc;
}

int icmd_send_command_sizes(mfile *mf, int opcode, void *data, int write_size, int read_size, int skip_write)
{
    int rc = icmd_open(mf);
    if (rc != ME_OK)
        return rc;
    return icmd_execute(mf, opcode, data, write_size, read_size, skip_write, 0);
}

int icmd_send_command(mfile *mf, int opcode, void *data, int size, int skip_write)
{
    return icmd_send_command_sizes(mf, opcode, data, size, size, skip_write);
}

int icmd_send_command_held(mfile *mf, int opcode, void *data, int write_size, int read_size, int skip_write)
{
    int rc = icmd_open(mf);
    if (rc != ME_OK)
        return rc;
    return icmd_execute(mf, opcode, data, write_size, read_size, skip_write, 1);
}

int icmd_close(mfile *mf)
{
    if (!mf)
        return 0;
    if (mf->icmd.sem_held && icmd_clear_semaphore(mf) != ME_OK)
        mdev_debug("Failed to clear semaphore!\n");
    mf->icmd.opened = 0;
    return 0;
}

// The platform has no DMA pages, so commands always move their data through the mailbox.
void icmd_enable_dma(mfile *mf)
{
    mf->icmd.dma_mode = 0;
}

void icmd_set_slow_poll(int flag)
{
    slow_poll = flag;
}

int icmd_supported(mfile *mf)
{
    uint32_t word;
    mdev_access_info access = {};
    mget_access_info(mf, &access);
    if (access.switch_driver_device || mread4(mf, HW_ID_ADDR, &word) != 4)
        return 0;
    const dev_model *model = dev_model_of(word);
    return model && model->icmd == DEV_ICMD_NONE ? 0 : 1;
}
