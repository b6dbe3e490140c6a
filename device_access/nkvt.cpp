// Platform management handles and the `nkvt` driver calls.
//
// The start-up hook lives here, beside nkvt_open, so that every program that opens a device
// links this object and with it the hook (a static library drops unreferenced objects).
#include "device_access/nkvt.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

plat_mgmt_handle nkvt_mgmt_handle;
plat_mgmt_handle nic_mgmt_handle;
int nic_handle_valid;

namespace
{

int nkvt_handle_valid;
int mgmt_initialised;
unsigned mgmt_nesting;

constexpr uint32_t I = PLAT_MGMT_PARAM_IN, O = PLAT_MGMT_PARAM_OUT, IO = PLAT_MGMT_PARAM_INOUT;

constexpr plat_mgmt_callback cb(uint64_t id, uint32_t count, uint32_t s0, uint32_t d0, uint32_t s1,
                                uint32_t d1, uint32_t s2 = 0, uint32_t d2 = 0)
{
    return {PLAT_MGMT_CB_IN_DRIVER, nullptr, 1, count, {s0, s1, s2, 0}, {d0, d1, d2, 0}, id};
}

const plat_mgmt_callback nkvt_callbacks[] = {
    cb(16, 3, 4, O, 2048, O, 4, O), cb(17, 3, 32, I, 4, O, 4, O),   cb(18, 2, 4, I, 4, O),
    cb(19, 3, 4, I, 36, O, 4, O),   cb(20, 3, 4, I, 8, IO, 4, O),   cb(21, 3, 4, I, 8, IO, 4, O),
    cb(22, 3, 4, I, 4, IO, 4, O),   cb(23, 3, 4, I, 12, IO, 4, O),  cb(24, 3, 4, I, 12, I, 4, O),
    cb(25, 3, 4, I, 268, IO, 4, O), cb(26, 3, 4, I, 268, IO, 4, O), cb(27, 3, 4, I, 4, IO, 4, O),
};

const plat_mgmt_callback nic_callbacks[] = {
    cb(16, 2, 36, IO, 128, O), cb(17, 2, 36, IO, 6, O),     cb(18, 2, 36, IO, 4, O),
    cb(19, 2, 36, IO, 804, O), cb(20, 2, 36, IO, 24, O),    cb(21, 2, 36, IO, 64, O),
    cb(22, 2, 36, IO, 4, O),   cb(23, 2, 36, IO, 32772, O), cb(24, 2, 36, IO, 4100, O),
    cb(25, 2, 5, I, 69, O),    cb(26, 2, 36, IO, 5, O),
};

const plat_mgmt_signature NKVTManagementInterface = {0x01000000, "NKVTManagementInterface", "Quorvane", 12,
                                                     nkvt_callbacks};
const plat_mgmt_signature nqvr4_en_mgmtIF = {0x01010000, "nqvr4_en_mgmtIF", "Quorvane", 11, nic_callbacks};
const plat_mgmt_signature nqvr5_en_mgmtIF = {0x01010000, "nqvr5_en_mgmtIF", "Quorvane", 11, nic_callbacks};

static_assert(sizeof nkvt_callbacks / sizeof nkvt_callbacks[0] == 12, "nkvt signature");
static_assert(sizeof nic_callbacks / sizeof nic_callbacks[0] == 11, "NIC signature");

// One driver call on the nkvt handle: 0, or -1 after reporting a platform failure (errno left
// as it was) or setting errno from the driver status.
int invoke(const char *func, int line, uint64_t id, uint32_t count, void **params, const uint32_t &status)
{
    int rc = vmk_MgmtUserCallbackInvokeInt(nkvt_mgmt_handle, 0, id, count, params);
    if (rc != 0) {
        printf("failed vmk_MgmtUserCallbackInvoke [%s:%d], rc=0x%x\n", func, line, rc);
        return -1;
    }
    if (status != 0) {
        nkvt_status_to_errno(status);
        return -1;
    }
    return 0;
}

// Driver status -> errno; statuses not in the table leave errno as it was.
const struct {
    uint32_t status;
    int err;
} status_errno[] = {
    {0, 0},         {1, ENOENT}, {2, EBADF},  {3, EIO},       {4, ENOSYS},     {5, EBADF},
    {6, ECANCELED}, {7, EMFILE}, {8, ENOLCK}, {9, ECANCELED}, {10, ETIMEDOUT},
};

}  // namespace

__attribute__((constructor)) void nkvt_con(void)
{
    syslog(LOG_INFO, "Initialize management interface\n");
    if (mgmt_initialised) {
        mgmt_nesting++;
        return;
    }
    mgmt_initialised = 1;
    int rc = vmk_MgmtUserInit(&NKVTManagementInterface, 0, &nkvt_mgmt_handle);
    if (rc != 0) {
        fprintf(stderr,
                "-E- Failed to initialize management interface (rc=0x%x), make sure that \"nkvt\" driver is "
                "loaded first\n",
                rc);
        exit(1);
    }
    nkvt_handle_valid = 1;
    rc = vmk_MgmtUserInit(&nqvr4_en_mgmtIF, NKVT_NIC_INSTANCE, &nic_mgmt_handle);
    if (rc != 0) {
        syslog(LOG_ERR,
               "-E- Failed to initialize nqvr4_en_MgmtSig [%s:%d], rc=0x%x .. Trying nqvr5_en_MgmtSig\n",
               "nkvt_con", 139, rc);
        rc = vmk_MgmtUserInit(&nqvr5_en_mgmtIF, NKVT_NIC_INSTANCE, &nic_mgmt_handle);
        if (rc != 0) {
            syslog(LOG_ERR, "-E- Failed to initialize nqvr5_en_MgmtSig [%s:%d], rc=0x%x\n", "nkvt_con", 142,
                   rc);
            return;
        }
    }
    nic_handle_valid = 1;
}

__attribute__((destructor)) void nkvt_destructor(void)
{
    syslog(LOG_INFO, "Destroy management interface\n");
    if (mgmt_nesting > 0) {
        mgmt_nesting--;
        return;
    }
    if (nkvt_handle_valid) {
        vmk_MgmtUserDestroy(nkvt_mgmt_handle);
        nkvt_handle_valid = 0;
    }
    if (nic_handle_valid) {
        syslog(LOG_INFO, "Destroy IFC interface\n");
        vmk_MgmtUserDestroy(nic_mgmt_handle);
        nic_handle_valid = 0;
    }
}

void nkvt_status_to_errno(uint32_t status)
{
    for (const auto &e : status_errno)
        if (e.status == status) {
            errno = e.err;
            return;
        }
}

int nkvt_ioctl(int fd, uint64_t callback_id, void *block)
{
    uint32_t fd32 = uint32_t(fd);
    uint32_t status = 0;
    void *params[3] = {&fd32, block, &status};
    return invoke("nkvt_ioctl", 223, callback_id, 3, params, status);
}

int nkvt_open(const char *name, int flags)
{
    (void)flags;  // the driver takes only the name
    // The driver reads exactly 32 bytes: hand it a zeroed block, and refuse what does not fit
    // rather than reading past the caller's string or opening a cut-off name.
    char node[NKVT_NODE_NAME_LEN] = {};
    size_t len = strnlen(name, NKVT_NODE_NAME_LEN);
    if (len >= NKVT_NODE_NAME_LEN) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(node, name, len);
    uint32_t fd = 0, status = 0;
    void *params[3] = {node, &fd, &status};
    return invoke("nkvt_open", 247, NKVT_CB_OPEN, 3, params, status) == 0 ? int(fd) : -1;
}

int nkvt_close(int fd)
{
    syslog(LOG_INFO, "Closing FD\n");
    uint32_t fd32 = uint32_t(fd), status = 0;
    void *params[2] = {&fd32, &status};
    return invoke("nkvt_close", 269, NKVT_CB_CLOSE, 2, params, status);
}

int driver_fd_flock(int fd, int operation)
{
    for (int tries = 0; tries < 4096; tries++) {
        if (flock(fd, operation | LOCK_NB) == 0)
            return 0;
        if (errno != EAGAIN)
            break;
        usleep(1);
    }
    printf("failed to perform lock operation. errno %d\n", errno);
    return -1;
}
